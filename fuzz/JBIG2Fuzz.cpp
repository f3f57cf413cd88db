// Decodes the input as a JBIG2Decode stream. When byte 0 is odd, bytes 1-2
// (big-endian) give the length of a globals stream that follows them; the
// rest is the embedded stream. The page is read twice (reset decodes again).
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzRun.h"
#include "pdf/core/LibraryError.h"
#include "pdf/core/MemStream.h"
#include "pdf/graphics/JBIG2Stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Pages and regions beyond 1 MiB are refused: many more runs a second.
    FuzzRun run(1 << 20);
    if (size < 1) return 0;
    const char* bytes = reinterpret_cast<const char*>(data);
    size_t pos = 1;
    PdfObject globals;
    globals.InitNull();
    if ((data[0] & 1) && size >= 3) {
        const size_t n = std::min<size_t>((size_t{data[1]} << 8) | data[2], size - 3);
        globals.Free();
        globals.InitStream(new MemStream(bytes, 3, static_cast<uint32_t>(n), nullptr));
        pos = 3 + n;
    }
    auto* base = new MemStream(bytes, static_cast<uint32_t>(pos), static_cast<uint32_t>(size - pos),
                               nullptr);
    JBIG2Stream s(base, &globals);
    globals.Free();
    for (int pass = 0; pass < 2; ++pass) {
        s.reset();
        uint8_t buf[4096];
        while (s.ReadBlock(buf, sizeof buf) > 0) {
        }
        (void)s.peekByte();
        (void)s.readByte();
    }
    s.close();
    return 0;
}
