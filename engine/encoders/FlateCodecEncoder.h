// The coder of zlib-format deflate data, through zlib (FlateStreamEncoder), with TIFF
// predictor 2 where the predictor switch asks for it.
#pragma once

#include <memory>

#include "engine/encoders/ImageCodecEncoder.h"

std::unique_ptr<ImageCodecEncoder> ets_make_flate_encoder();
