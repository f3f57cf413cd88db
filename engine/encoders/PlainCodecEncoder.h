// The coder of uncompressed data: each row goes to the stream as it is.
#pragma once

#include <memory>

#include "engine/encoders/ImageCodecEncoder.h"

std::unique_ptr<ImageCodecEncoder> ets_make_plain_encoder();
