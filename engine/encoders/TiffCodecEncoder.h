// The coder of RunLength (PackBits), CCITT Group 3 and 4 and LZW data: libtiff's codecs on a
// handle that writes only the codec's data (TIFFSubvertOpen).
#pragma once

#include <memory>

#include "engine/encoders/ImageCodecEncoder.h"

std::unique_ptr<ImageCodecEncoder> ets_make_tiff_encoder();
