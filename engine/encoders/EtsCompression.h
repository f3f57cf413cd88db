// The engine's compression codes, shared by the option reader, the image rewriting and the
// image encoder.
#pragma once

#include <cstdint>

enum EtsCompression : int32_t {
    ETS_COMPRESSION_NONE = 1,
    ETS_COMPRESSION_RUNLENGTH = 2,
    ETS_COMPRESSION_CCITT_G3 = 3,
    ETS_COMPRESSION_CCITT_G4 = 4,
    ETS_COMPRESSION_LZW = 5,
    ETS_COMPRESSION_DCT = 7,
    ETS_COMPRESSION_FLATE = 8,
    ETS_COMPRESSION_JPX = 34712,
    ETS_COMPRESSION_JBIG2 = 34715,
};
