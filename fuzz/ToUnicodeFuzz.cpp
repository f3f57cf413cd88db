// Parses the input as ToUnicode CMap text with a code width chosen by its
// first byte, and looks up codes around every table boundary.
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzRun.h"
#include "pdf/core/LibraryError.h"
#include "pdf/core/ToUnicodeMap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzRun run(0);
    if (size < 1 || size > (1 << 20)) return 0;
    const int bits = data[0] % 3 == 0 ? 8 : data[0] % 3 == 1 ? 16 : 32;
    ToUnicodeMap* map =
        ToUnicodeMap::ParseToUnicodeCMap(data + 1, static_cast<long long>(size - 1), bits);
    volatile uint32_t sink = 0;
    uint32_t u[8];
    for (uint32_t code :
         {0u, 0x20u, 0xFFu, 0x100u, 0xFFFFu, map->GetLength() - 1, map->GetLength(), 0xFFFFFFFFu}) {
        int n = map->MapToUnicode(code, u, 8);
        for (int i = 0; i < n; ++i) sink = sink + u[i];
    }
    (void)sink;
    map->Release();
    return 0;
}
