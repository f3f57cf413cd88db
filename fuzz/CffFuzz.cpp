// Parses the input as a CFF program and identifies its format; reads the name
// and every encoding entry.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "pdf/graphics/FoFiType1C.h"
#include "pdf/graphics/FontFileIdentifier.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1 << 20)) return 0;
    const int n = static_cast<int>(size);
    volatile size_t sink = FontFileIdentifier::IdentifyBytes(data, n);
    auto font = FoFiType1C::Make(data, n);
    if (font) {
        if (const char* name = font->GetName()) sink = sink + std::strlen(name);
        if (const char* const* enc = font->GetEncoding()) {
            for (int c = 0; c < 256; ++c) {
                if (enc[c]) sink = sink + std::strlen(enc[c]);
            }
        }
    }
    (void)sink;
    return 0;
}
