// The coder of JPEG 2000 data: the whole image is buffered (colour pixels in four bytes) and
// coded at Finish by ets_encode_jpx.
#pragma once

#include <memory>

#include "engine/encoders/ImageCodecEncoder.h"

std::unique_ptr<ImageCodecEncoder> ets_make_jpx_encoder();
