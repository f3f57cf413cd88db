#include "pdf/graphics/JPXWavelet.h"

#include <cstddef>

namespace {

// 9-7 lifting constants.
constexpr float kAlpha = -1.586134342059924f;
constexpr float kBeta = -0.052980118572961f;
constexpr float kGamma = 0.882911075530934f;
constexpr float kDelta = 0.443506852043971f;
constexpr float kK = 1.230174104914001f;

constexpr int kPad = 4;  // extension on each side; the 9-7 filter needs four samples

// Mirrors index i into [0, n) (whole-sample symmetric, period 2n - 2).
inline int Reflect(int i, int n) {
    if (n == 1) return 0;
    const int period = 2 * (n - 1);
    i %= period;
    if (i < 0) i += period;
    return i < n ? i : period - i;
}

// Gathers one line of n samples, low-pass ones first (nLow of them), into
// natural order inside ext (offset kPad), with symmetric extension around it.
// first is the parity of the line's first absolute coordinate.
template <typename T>
void Interleave(const T* src, ptrdiff_t step, int n, int first, T* ext) {
    const int nLow = (n + (first ? 0 : 1)) / 2;
    for (int i = 0; i < n; ++i) {
        // Sample i has absolute parity (first + i) & 1.
        const bool low = ((first + i) & 1) == 0;
        const int k = low ? (i - first) / 2 : nLow + (i - (1 - first)) / 2;
        ext[kPad + i] = src[k * step];
    }
    for (int j = 1; j <= kPad; ++j) {
        ext[kPad - j] = ext[kPad + Reflect(-j, n)];
        ext[kPad + n - 1 + j] = ext[kPad + Reflect(n - 1 + j, n)];
    }
}

// ext index m holds absolute parity (first + m - kPad) & 1.
void Lift53(int32_t* ext, int n, int first) {
    const int len = n + 2 * kPad;
    // Even (low-pass) samples first, over every position whose neighbours exist.
    for (int m = 1; m < len - 1; ++m) {
        if (((first + m - kPad) & 1) == 0) {
            ext[m] -= (ext[m - 1] + ext[m + 1] + 2) >> 2;
        }
    }
    for (int m = 2; m < len - 2; ++m) {
        if (((first + m - kPad) & 1) != 0) {
            ext[m] += (ext[m - 1] + ext[m + 1]) >> 1;
        }
    }
}

void Lift97(float* ext, int n, int first) {
    const int len = n + 2 * kPad;
    const int evenStart = ((first - kPad) & 1) == 0 ? 0 : 1;  // first m with even parity
    const int oddStart = 1 - evenStart;
    for (int m = evenStart; m < len; m += 2) ext[m] *= kK;
    for (int m = oddStart; m < len; m += 2) ext[m] *= 1.0f / kK;
    auto step = [&](int start, int from, float c) {
        int m = start;
        while (m < from) m += 2;
        for (; m < len - from; m += 2) ext[m] -= c * (ext[m - 1] + ext[m + 1]);
    };
    step(evenStart, 1, kDelta);
    step(oddStart, 2, kGamma);
    step(evenStart, 3, kBeta);
    step(oddStart, 4, kAlpha);
}

template <typename T, typename Lift>
void Inverse(T* data, int stride, const JPXBounds& level, std::vector<T>& work, Lift lift,
             bool integer) {
    const int w = static_cast<int>(level.Width());
    const int h = static_cast<int>(level.Height());
    if (w == 0 || h == 0) return;
    const int longest = w > h ? w : h;
    if (work.size() < static_cast<size_t>(longest + 2 * kPad)) work.resize(longest + 2 * kPad);
    T* ext = work.data();
    const int fx = static_cast<int>(level.x0 & 1);
    const int fy = static_cast<int>(level.y0 & 1);
    // A line of one sample: a high-pass sample alone is halved, a low-pass one kept.
    auto single = [&](T v, int first) -> T {
        if (!first) return v;
        if (integer) return static_cast<T>(static_cast<int32_t>(v) / 2);
        return static_cast<T>(v / 2);
    };
    for (int y = 0; y < h; ++y) {
        T* row = data + static_cast<ptrdiff_t>(y) * stride;
        if (w == 1) {
            row[0] = single(row[0], fx);
            continue;
        }
        Interleave(row, 1, w, fx, ext);
        lift(ext, w, fx);
        for (int x = 0; x < w; ++x) row[x] = ext[kPad + x];
    }
    for (int x = 0; x < w; ++x) {
        T* col = data + x;
        if (h == 1) {
            col[0] = single(col[0], fy);
            continue;
        }
        Interleave(col, stride, h, fy, ext);
        lift(ext, h, fy);
        for (int y = 0; y < h; ++y) col[static_cast<ptrdiff_t>(y) * stride] = ext[kPad + y];
    }
}

}  // namespace

void JPXInverse53(int32_t* data, int stride, const JPXBounds& level, std::vector<int32_t>& work) {
    Inverse(data, stride, level, work, Lift53, true);
}

void JPXInverse97(float* data, int stride, const JPXBounds& level, std::vector<float>& work) {
    Inverse(data, stride, level, work, Lift97, false);
}
