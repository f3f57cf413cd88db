// Tells which format an embedded font program has, reading it forward through
// a byte callback and a 1024-byte window (the program is never held whole).
#pragma once

#include <cstdint>

enum FontFileFormat {
    kFontType1Pfa = 0,
    kFontType1Pfb = 1,
    kFontCff8Bit = 2,
    kFontCffCid = 3,
    kFontTrueType = 4,
    kFontTrueTypeCollection = 5,
    kFontOpenTypeCff8Bit = 6,
    kFontOpenTypeCffCid = 7,
    kFontUnknown = 8,
    kFontError = 9,
};

// The next byte 0-255, or a negative value at the end.
using FontByteFunc = int (*)(void* data);

namespace FontFileIdentifier {
FontFileFormat IdentifyStream(FontByteFunc next, void* data);
// The same over bytes in memory.
FontFileFormat IdentifyBytes(const unsigned char* data, int length);
}  // namespace FontFileIdentifier
