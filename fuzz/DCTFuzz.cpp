// Decodes the input as DCTDecode data: the whole image through ReadBlock, then
// a second pass byte by byte up to a bound. Byte 0 picks /ColorTransform.
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzRun.h"
#include "pdf/core/DCTStream.h"
#include "pdf/core/LibraryError.h"
#include "pdf/core/MemStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzRun run(16 << 20);
    if (size < 1) return 0;
    const int transforms[] = {-1, 0, 1, -1};
    auto* base = new MemStream(reinterpret_cast<const char*>(data + 1), 0,
                               static_cast<uint32_t>(size - 1), nullptr);
    DCTStream dct(base, transforms[data[0] & 3]);
    // Whole-frame images keep every coefficient: keep the fuzzer's memory small.
    dct.SetPixelBudget(uint64_t(1) << 22);
    dct.reset();
    (void)dct.jpegQuality();
    uint8_t buf[4096];
    while (dct.ReadBlock(buf, sizeof buf) > 0) {
    }
    dct.reset();
    for (int i = 0; i < 100000 && dct.readByte() >= 0; ++i) {
    }
    (void)dct.peekByte();
    dct.close();
    return 0;
}
