// Image headers as icon files bring them: the kind and size read before any decoding.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "config/ImageHeader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    Orvane::ImageHeader header;
    std::string why;
    if (Orvane::ReadImageHeader(bytes, header, &why)) {
        // A header read gives a kind and a size of at least one pixel.
        if (header.kind == Orvane::ImageKind::kUnknown || header.width == 0 || header.height == 0 ||
            header.pixels == 0 || !why.empty())
            std::abort();
    } else if (why.empty() || header.kind != Orvane::ImageKind::kUnknown || header.pixels != 0) {
        std::abort();
    }
    return 0;
}
