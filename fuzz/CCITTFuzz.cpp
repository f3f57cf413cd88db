// Decodes the input as CCITTFaxDecode data. The first four bytes choose the
// parameters: K, the option flags, and Columns and Rows.
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzRun.h"
#include "pdf/core/CCITTFaxStream.h"
#include "pdf/core/LibraryError.h"
#include "pdf/core/MemStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzRun run(16 << 20);
    if (size < 4) return 0;
    const int k = static_cast<int8_t>(data[0]) % 5;  // -4..4
    const uint8_t flags = data[1];
    // Columns: mostly small, sometimes fax width or wider; 0 and "negative"
    // values exercise the clamp.
    int columns = data[2] * 8 + (flags >> 5);
    if (flags & 0x10) columns *= 16;
    if (data[2] == 255) columns = -columns;
    const int rows = data[3] % 64;
    auto* base = new MemStream(reinterpret_cast<const char*>(data + 4), 0,
                               static_cast<uint32_t>(size - 4), nullptr);
    CCITTFaxStream s(base, k, flags & 1, flags & 2, columns, rows, flags & 4, flags & 8);
    s.reset();
    for (int i = 0; i < (4 << 20) && s.readByte() >= 0; ++i) {
    }
    s.reset();
    (void)s.peekByte();
    (void)s.readByte();
    s.close();
    return 0;
}
