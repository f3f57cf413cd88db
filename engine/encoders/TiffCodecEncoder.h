// The coder of RunLength (PackBits), CCITT Group 3 and 4 and LZW data: libtiff's codecs on a
// handle that writes only the codec's data (TIFFSubvertOpen).
#pragma once

#include <memory>

#include "engine/encoders/EtsCodecs.h"
#include "engine/encoders/ImageCodecEncoder.h"

std::unique_ptr<ImageCodecEncoder> ets_make_tiff_encoder();

// CCITT data's /DecodeParms (K by the group, the size, no end-of-block code) and its /Decode:
// the data codes black as 1.
void ets_ccitt_parms(EtsCodecParms& image);
