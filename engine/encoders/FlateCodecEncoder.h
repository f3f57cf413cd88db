// The coder of zlib-format deflate data, through zlib (FlateStreamEncoder), with TIFF
// predictor 2 where the predictor switch asks for it.
#pragma once

#include <memory>

#include "engine/encoders/EtsCodecs.h"
#include "engine/encoders/ImageCodecEncoder.h"

std::unique_ptr<ImageCodecEncoder> ets_make_flate_encoder();

// The predictor an image gets (1 none, 2 horizontal differencing): 8-bit rows of three or four
// samples are differenced when the predictor switch is on.
int ets_flate_predictor(bool predictorSwitch, int bits, int samples);
// Flate data's /DecodeParms: the predictor's, when there is one.
void ets_flate_parms(EtsCodecParms& image);
