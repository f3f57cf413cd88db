// Drives the resampler with geometry, depths, filter, bit steps and batches taken from the
// input, and rows from the rest of it. The first eight bytes choose the parameters.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/scale/Scale.h"

namespace {

const char* const kFilters[] = {"box",     "ptbox",    "triangle",       "LWbox",        "point",
                                "bicubic", "blackman", "blackmanbessel", "blackmansinc", "catrom",
                                "cubic",   "gaussian", "hamming",        "hanning",      "hermite",
                                "lanczos", "mitchell", "quadratic",      "nosuchfilter"};
const int kBits[] = {1, 2, 4, 8, 16};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    const int inW = 1 + data[0] % 70, inH = 1 + data[1] % 70;
    const int outW = data[2] % 90, outH = data[3] % 90;  // 0: from the scale
    const int samples = 1 + data[4] % 4;
    const int inBits = kBits[(data[4] >> 2) % 5], outBits = kBits[(data[4] >> 5) % 5];
    const char* filter = kFilters[data[5] % (sizeof(kFilters) / sizeof(kFilters[0]))];
    const double scale = (outW == 0 || outH == 0) ? 0.05 + (data[6] % 64) / 16.0 : 0;
    const int batch = 1 + data[7] % 9;
    const int inBpp = inBits * samples, outBpp = outBits * samples;
    const int inBpr = (inW * inBpp + 7) / 8 * 8;
    // The output row size must hold the width that the scale gives; take the largest.
    const int maxOutW = outW ? outW : int(scale * inW + 0.5) + 1;
    const int outBpr = (maxOutW * outBpp + 7) / 8 * 8 + 8;
    scale_state* s = scale_init(0, 0, inBits, inBpp, inBpr, 0, 0, inH, inW, outH, outW, scale, 0,
                                filter, 0, 0, outBits, outBpp, outBpr, samples);
    if (!s) return 0;
    const int inStep = samples > 1 ? inBits : 0, outStep = samples > 1 ? outBits : 0;
    std::vector<uint8_t> rows(size_t(inBpr / 8) * inH, 0);
    for (size_t i = 0; i < rows.size() && 8 + i < size; ++i) rows[i] = data[8 + i];
    const size_t rowOut = size_t(outBpr / 8);
    std::vector<uint8_t> out(rowOut * size_t(scale_max_rows_per_input(s) * batch + 1));
    for (int y = 0; y < inH; y += batch) {
        const int n = y + batch > inH ? inH - y : batch;
        uint8_t* buf = out.data();
        int first = -1, count = 0;
        if (!scale_do(s, rows.data() + size_t(y) * (inBpr / 8), inStep, y, n, &buf, outStep, &first,
                      &count))
            break;
        if (size_t(count) * rowOut > out.size()) __builtin_trap();
    }
    uint8_t* own = nullptr;
    int first = -1, count = 0;
    // A flush yields at most the one pending row, and a failed one none.
    const bool flushed = scale_flush(s, &own, outStep, &first, &count) == 1;
    if (flushed ? count > 1 : count != 0) __builtin_trap();
    scale_free(s);
    return 0;
}
