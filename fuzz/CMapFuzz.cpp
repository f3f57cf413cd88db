// Parses the input as CMap text and decodes the input itself through it.
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzRun.h"
#include "pdf/core/CMapTable.h"
#include "pdf/core/LibraryError.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A full-size tree costs 32 MiB per input; the bound itself is what
    // matters here.
    FuzzRun run(0, 300);
    if (size > (1 << 20)) return 0;
    CMapTable* cmap = CMapTable::ParseText("Adobe-Japan1", data, static_cast<long long>(size));
    const char* p = reinterpret_cast<const char*>(data);
    int left = static_cast<int>(size > 4096 ? 4096 : size);
    volatile uint32_t sink = 0;
    while (left > 0) {
        uint32_t code;
        int used;
        sink = sink + cmap->GetCid(p, left, &code, &used);
        if (used < 1) break;
        p += used;
        left -= used;
    }
    (void)sink;
    cmap->Release();
    return 0;
}
