// Decodes the input as JPXDecode data (a JP2 file or a bare codestream): the
// image parameters first, then the whole image through ReadBlock, then a
// second pass byte by byte up to a bound.
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzRun.h"
#include "pdf/core/LibraryError.h"
#include "pdf/core/MemStream.h"
#include "pdf/graphics/JPXStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzRun run(16 << 20);
    auto* base =
        new MemStream(reinterpret_cast<const char*>(data), 0, static_cast<uint32_t>(size), nullptr);
    JPXStream jpx(base);
    // Keep the fuzzer's memory small.
    jpx.SetSampleBudget(uint64_t(1) << 22);
    int bits = 0, mode = 0;
    jpx.imageParams(&bits, &mode);
    jpx.reset();
    uint8_t buf[4096];
    while (jpx.ReadBlock(buf, sizeof buf) > 0) {
    }
    jpx.reset();
    for (int i = 0; i < 100000 && jpx.readByte() >= 0; ++i) {
    }
    (void)jpx.peekByte();
    jpx.close();
    return 0;
}
