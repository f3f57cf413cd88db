// The coder of baseline JPEG data, through libjpeg (JpegStreamEncoder): one complete stream per
// image, RGB converted to YCbCr with luma sampling chosen by the image's size when the colour
// transform switch is on.
#pragma once

#include <memory>

#include "engine/encoders/EtsCodecs.h"
#include "engine/encoders/ImageCodecEncoder.h"

std::unique_ptr<ImageCodecEncoder> ets_make_jpeg_encoder();

// JPEG data's /DecodeParms: for three components, whether they were coded as YCbCr.
void ets_jpeg_parms(EtsCodecParms& image);
