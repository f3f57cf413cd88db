// The coder of JPEG 2000 data: the whole image is buffered (colour pixels in four bytes) and
// coded at Finish by ets_encode_jpx.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/encoders/EtsCodecs.h"
#include "engine/encoders/ImageCodecEncoder.h"

std::unique_ptr<ImageCodecEncoder> ets_make_jpx_encoder();

// JPEG 2000 data's /Decode: a full flip (every component's pair 1 0) is folded into the data,
// which is inverted on its way to the coder; any other /Decode is kept as it is.
void ets_jpx_parms(EtsCodecParms& image);

// The bytes the coder holds of an image of width x height pixels of samples components, and the
// most it holds: the image plan keeps a larger image as it is (its codec row says both).
uint64_t ets_jpx_held_bytes(int32_t width, int32_t height, int32_t samples);
constexpr uint64_t kJpxMaxHeldBytes = uint64_t(256) << 20;
