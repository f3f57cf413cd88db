// The coder of baseline JPEG data, through libjpeg (JpegStreamEncoder): one complete stream per
// image, RGB converted to YCbCr with luma sampling chosen by the image's size when the colour
// transform switch is on.
#pragma once

#include <memory>

#include "engine/encoders/ImageCodecEncoder.h"

std::unique_ptr<ImageCodecEncoder> ets_make_jpeg_encoder();
