// The streaming resampler: contributions and weights, the horizontal pass into a ring of
// filtered rows, vertical sums, and output packing.
#include "engine/scale/Scale.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>

namespace {

// Weights are 14-bit fixed point: 16383 is 2^14 - 1, and the row and column passes divide by about
// 2^14 again, so a full-weight sample keeps its value.
constexpr int32_t kOne = 16383;  // the sum of a contribution's weights
// Largest accepted width or height, input or output, whether given or derived by ResolveAxis:
// 1048576 samples.
constexpr int kMaxSide = 1 << 20;
// A single normalised weight above this magnitude makes MakeWeights give up on the window and use
// the centre sample alone.
constexpr double kMaxWeight = 4.0 * kOne;
// Cap on the shared pool, in int32 entries (2^26, which is 256 MiB); ShareWeights fails past it
// and scale_init then fails.
constexpr size_t kMaxPoolWeights = size_t(1) << 26;

}  // namespace

// Everything scale_init derives once (geometry, filter, contributions, weight pool, integer
// widths) plus the rolling state that scale_do and scale_flush advance row by row.
struct scale_state {
    // Added to each output sample's centre in input coordinates, shifting the sampled window.
    int xOrigin = 0, yOrigin = 0;
    // Input depths in bits; inBpr is a multiple of 8 and, for run-length forms, is only the byte
    // budget of one encoded row.
    int inBps = 0, inBpp = 0, inBpr = 0;
    // The input form (0 packed, 1 run-length, 3 run-length over a colour table) and the
    // bytes of a run's count field.
    int form = 0;
    // runBits / 8, so 1 to 4 bytes of big-endian count per run.
    int runBytes = 0;
    // Form 3: `planes` bytes per entry.
    std::vector<uint8_t> colourTable;
    // Run-length forms: the current row unpacked into the packed layout of form 0.
    std::vector<uint8_t> unpacked;
    // Sizes after ResolveAxis has filled in any that were given as zero; all are 1 to kMaxSide.
    int inW = 0, inH = 0, outW = 0, outH = 0;
    // Output size over input size per axis, as resolved; also the compression factor handed to
    // MakeWeights.
    double hScale = 0, vScale = 0;
    int outBps = 0, outBpp = 0, outBpr = 0;
    // Samples per pixel, 1 to 32; every per-plane vector below has this many entries.
    int planes = 0;
    // Owned filter from scale_find_filter; MakeWeights calls its kernel with its param and uses
    // its support.
    std::unique_ptr<scale_filter> filter;
    // Set from the filter name after the ptbox-to-box substitution; isPtbox switches MakeWeights
    // to its three-tap construction.
    bool isBox = false, isPoint = false, isPtbox = false;
    // One contribution per output column: a window of input columns [first, end) and the pool
    // offset of its weights.
    std::vector<scale_contrib> cols;
    std::vector<scale_contrib> rows;  // outH rows and an empty sentinel
    // Every distinct weight list stored end to end; a contribution's weights field is an offset
    // into it, and equal lists share one offset.
    std::vector<int32_t> pool;
    // Content-keyed lookup used only while scale_init builds contributions; cleared once they are
    // built.
    std::map<std::vector<int32_t>, size_t> poolIndex;
    // Filtered input rows kept at once: the largest overlap between consecutive output rows'
    // windows, at least 1.
    int ringSize = 1;
    bool wideH = false;  // 64-bit horizontal sums (the weights could overflow 32 bits)
    bool wide = false;   // 64-bit vertical sums
    // Per plane: ringSize slots of outW filtered values, and the vertical sums.
    std::vector<std::vector<int32_t>> ring;
    // Only one of sums32 and sums64 is allocated, chosen by wide; each holds outW running column
    // sums per plane.
    std::vector<std::vector<int32_t>> sums32;
    std::vector<std::vector<int64_t>> sums64;
    std::vector<int> slotRow;  // input row of each ring slot, -1 when empty
    // Slot of the most recently stored row; -1 so that the first increment lands on slot 0.
    int ringHead = -1;
    int pending = 0;  // the output row being gathered
    // Set by ResetRows; scale_init and scale_flush clear it so the next scale_do starts a fresh
    // image whatever its firstRow.
    bool started = false;
    // Scratch of inW ints that ReadRow fills before the non-straight horizontal paths.
    std::vector<int32_t> decoded;
    // Output storage used when the caller passes a null *out; reassigned by later calls, which
    // moves the rows a previous call returned.
    std::vector<uint8_t> ownBuffer;
};

namespace {

// Fills an axis's missing value: with both sizes and no scale, s = m/n; with a scale, m =
// round(s*n) when n is known (a given m is replaced), else n = m/s truncated. Example: n = 200, s
// = 0.5 gives m = int(100.5) = 100. Leaves everything as is when the scale is zero and a size is
// missing, and returns false only when a derived size exceeds kMaxSide.
bool ResolveAxis(int* n, int* m, double* s) {
    if (*n > 0 && *m > 0 && *s == 0.0) {
        *s = double(*m) / double(*n);
    } else if (*s != 0.0) {
        if (*n > 0) {
            const double v = *s * *n + 0.5;
            // The negated comparison also rejects a NaN or infinite product.
            if (!(v < double(kMaxSide) + 1)) return false;
            *m = int(v);
        } else if (*m > 0) {
            const double v = *m / *s;
            if (!(v < double(kMaxSide) + 1)) return false;
            *n = int(v);
        }
    }
    return true;
}

// Adds a weight list to the pool, or finds an equal one already there.
bool ShareWeights(scale_state* s, const std::vector<int32_t>& w, scale_contrib* c) {
    // Lookup by the whole list's contents, so two windows with equal weights end up with the same
    // offset, which SameContribution relies on.
    auto it = s->poolIndex.find(w);
    if (it != s->poolIndex.end()) {
        c->weights = it->second;
        return true;
    }
    // Refuses to grow the pool past kMaxPoolWeights; the contribution is then left unset and the
    // caller fails.
    if (s->pool.size() + w.size() > kMaxPoolWeights) return false;
    // The offset is the pool's size before the append, which is where the list begins.
    c->weights = s->pool.size();
    s->pool.insert(s->pool.end(), w.begin(), w.end());
    s->poolIndex.emplace(w, c->weights);
    return true;
}

// The weights of one output sample centred at c over an input axis of n samples, with the
// filter compressed by the factor f.
bool MakeWeights(scale_state* s, double c, int n, double f, scale_contrib* out) {
    // Evaluates the kernel at f*(i + 0.5 - c) over input samples within support/f of c, scales
    // them so the positive values sum to kOne, trims zero ends, spreads the rounding residual near
    // the centre, then stores the list through ShareWeights. Returns false only for a centre past
    // the axis or a full pool.
    const scale_filter& flt = *s->filter;
    // A centre beyond the axis end is refused; c == n is still accepted and clamped below.
    if (c > n) return false;
    const double r = flt.support / f;
    const double lo = std::max(0.0, c - r);
    double hi = c + r;
    // Clamps the window to the last sample; then end = int(hi + 1) = n. Example: n = 10, c = 9.7,
    // r = 1.5 gives hi = 11.2, clamped to 9, so end = 10.
    if (n != 0 && hi >= n) hi = n - 1;
    int first = int(lo);
    int end = int(hi + 1);
    // The fallback sample: int(c) clamped into [0, n-1], so it is a valid index even for a centre
    // outside the axis.
    const int centre = std::min(std::max(int(c), 0), std::max(n - 1, 0));
    if (end < first) end = first;
    // One spare entry beyond the window; indices are always taken relative to windowFirst.
    std::vector<int32_t> scratch(size_t(end - first) + 1, 0);
    auto k = [&](double x) { return flt.kernel(x, flt.param); };
    int64_t total = 0;
    int lastNonZero = -1;
    // Fixed base for scratch indexing, since first moves forward as leading zeros are trimmed.
    const int windowFirst = first;
    // Three taps at c - e, c and c + e, each scaled by 5461, a third of kOne (3 * 5461 = 16383),
    // instead of every sample in the window.
    if (s->isPtbox && end > first) {
        const double h = 5461.0;
        // The tap spacing: a third of the window width, in whole samples.
        const int e = (end - first) / 3;
        const double frac = c - std::floor(c);
        const int taps[3] = {int(c - e), int(c), int(c + e)};
        const double xs[3] = {frac - e - 0.5, frac - 0.5, e + frac - 0.5};
        for (int t = 0; t < 3; ++t) {
            // A tap that falls on the same sample as an earlier one is skipped, so no sample is
            // weighted twice.
            if ((t == 1 && taps[1] == taps[0]) ||
                (t == 2 && (taps[2] == taps[0] || taps[2] == taps[1])))
                continue;
            // Taps outside the window get no weight.
            if (taps[t] < first || taps[t] >= end) continue;
            const int32_t w = int32_t(h * k(f * xs[t]));
            scratch[size_t(taps[t] - windowFirst)] = w;
            total += w;
        }
        while (first < end && scratch[size_t(first - windowFirst)] == 0) ++first;
        for (int i = end - 1; i >= first; --i) {
            if (scratch[size_t(i - windowFirst)] != 0) {
                lastNonZero = i;
                break;
            }
        }
    } else if (end > first) {
        // Only positive kernel values count, so negative lobes lower the integer total and come
        // back as residual below.
        double sum = 0;
        for (int i = first; i < end; ++i) {
            const double v = k(f * (i + 0.5 - c));
            if (v > 0) sum += v;
        }
        // With no positive value the kernel values are scaled by kOne directly; the total test
        // below catches a result that is all zero.
        const double h = sum == 0.0 ? double(kOne) : kOne / sum;
        // A window that catches only the far lobes of a kernel has a tiny positive sum and
        // weights too large to add up in integers: the centre sample alone serves instead.
        for (int i = first; i < end; ++i) {
            if (std::fabs(h * k(f * (i + 0.5 - c))) > kMaxWeight) {
                out->first = centre;
                out->end = centre + 1;
                return ShareWeights(s, std::vector<int32_t>(1, kOne), out);
            }
        }
        // Leading zero weights advance first; once a nonzero weight is seen, interior zeros are
        // stored but do not move lastNonZero.
        bool seen = false;
        for (int i = windowFirst; i < end; ++i) {
            const int32_t w = int32_t(h * k(f * (i + 0.5 - c)));
            if (!seen && w == 0) {
                ++first;
                continue;
            }
            seen = true;
            scratch[size_t(i - windowFirst)] = w;
            if (w != 0) {
                total += w;
                lastNonZero = i;
            }
        }
    }
    if (total == 0) {
        // Nothing landed in the window: the centre sample alone, which the residual rule
        // below gives the whole weight.
        out->first = centre;
        out->end = centre + 1;
        return ShareWeights(s, std::vector<int32_t>(1, kOne), out);
    }
    // Drops trailing zero weights so the stored window ends at the last nonzero one.
    end = lastNonZero + 1;
    auto at = [&](int i) -> int32_t& { return scratch[size_t(i - windowFirst)]; };
    // What truncation to int and negative lobes left short of kOne; it can be negative. Example:
    // truncated weights summing to 16380 leave 3.
    const int64_t residual = kOne - total;
    if (residual != 0) {
        // The residual target is int(c) clamped into the trimmed window.
        int t = std::min(std::max(int(c), first), end - 1);
        if (s->isPtbox) {
            // For ptbox the residual must land on a nonzero tap: at each distance the lower
            // candidate is checked before the upper one.
            if (end - first > 1 && at(t) == 0) {
                for (int d = 1; d < end - first + 1; ++d) {
                    if (t - d > 0 && t - d >= first && at(t - d) != 0) {
                        t -= d;
                        break;
                    }
                    if (t + d < end && at(t + d) != 0) {
                        t += d;
                        break;
                    }
                }
            }
            at(t) += int32_t(residual);
        } else if ((end - first) % 2 == 1) {
            at(t) += int32_t(residual);
        } else if (t - 1 >= first) {
            // An even window has two middle samples: half of the residual to each.
            const int64_t half = residual / 2;
            at(t - 1) += int32_t(half);
            at(t) += int32_t(residual - half);
        } else {
            // The centre is the window's first sample: it takes the whole residual, so that
            // the weights still sum to 16383.
            at(t) += int32_t(residual);
        }
    }
    out->first = first;
    out->end = end;
    // Only the trimmed window [first, end) goes into the pool.
    std::vector<int32_t> w(scratch.begin() + (first - windowFirst),
                           scratch.begin() + (end - windowFirst));
    return ShareWeights(s, w, out);
}

// Weight of input index i in contribution c; zero for any index outside its window, including the
// sentinel row's empty window.
inline int32_t WeightOf(const scale_state* s, const scale_contrib& c, int i) {
    if (i < c.first || i >= c.end) return 0;
    return s->pool[c.weights + size_t(i - c.first)];
}

// Pool offsets stand for contents here, since ShareWeights gives equal lists one offset.
bool SameContribution(const scale_contrib& a, const scale_contrib& b) {
    return a.first == b.first && a.end == b.end && a.weights == b.weights;
}

// Writes the low `bits` bits of v at a bit position, most significant first.
void PutBits(uint8_t* row, size_t bit, int bits, uint32_t v) {
    for (int k = bits - 1; k >= 0; --k, ++bit) {
        const uint8_t m = uint8_t(0x80 >> (bit & 7));
        if ((v >> k) & 1)
            row[bit >> 3] |= m;
        else
            row[bit >> 3] &= uint8_t(~m);
    }
}

// Reads the samples of one plane of a row into ints.
void ReadRow(scale_state* s, const uint8_t* row, int bitOffset, int32_t* dst) {
    const int bits = s->inBps;
    const int bpp = s->inBpp;
    const int n = s->inW;
    if (bpp % 8 == 0 && bits == 8 && bitOffset % 8 == 0) {
        const uint8_t* p = row + bitOffset / 8;
        const int step = bpp / 8;
        for (int j = 0; j < n; ++j) dst[j] = p[size_t(j) * step];
        return;
    }
    if (bpp % 8 == 0 && bits == 16 && bitOffset % 8 == 0) {
        const uint8_t* p = row + bitOffset / 8;
        const int step = bpp / 8;
        for (int j = 0; j < n; ++j) {
            const uint8_t* q = p + size_t(j) * step;
            // 16-bit samples are read big-endian.
            dst[j] = (q[0] << 8) | q[1];
        }
        return;
    }
    if (bits == 1 && bpp == 1 && bitOffset == 0) {
        for (int j = 0; j < n; ++j) dst[j] = (row[j >> 3] >> (7 - (j & 7))) & 1;
        return;
    }
    // Keeps only the sample's bits.
    const uint32_t mask = bits >= 32 ? 0xFFFFFFFFu : ((1u << bits) - 1);
    for (int j = 0; j < n; ++j) {
        const size_t pos = size_t(j) * bpp + bitOffset;
        uint32_t v = 0;
        size_t bit = pos;
        for (int b = 0; b < bits; ++b, ++bit)
            v = (v << 1) | ((row[bit >> 3] >> (7 - (bit & 7))) & 1);
        dst[j] = int32_t(v & mask);
    }
}

// One plane of one input row through the horizontal filter into dst (outW values).
void FilterRow(scale_state* s, const uint8_t* row, int bitOffset, int32_t* dst) {
    const int b = s->inBps, o = s->outBps;
    const int32_t* pool = s->pool.data();
    const bool straight = s->planes == 1 && b == 8 && s->inBpp == 8 && bitOffset == 0;
    // Needs a single 8-bit plane at offset 0, sums known to fit 32 bits and no depth increase, so
    // c.first is a byte index into the row.
    if (straight && !s->wideH && b >= o) {
        // One byte per pixel: straight from the row, no clamp of negative sums.
        for (int j = 0; j < s->outW; ++j) {
            const scale_contrib& c = s->cols[size_t(j)];
            const int32_t* w = pool + c.weights;
            const uint8_t* p = row + c.first;
            int32_t a = 0;
            for (int i = 0, n = c.end - c.first; i < n; ++i) a += w[i] * p[i];
            dst[j] = a >> 8;
        }
        return;
    }
    int32_t* in = s->decoded.data();
    ReadRow(s, row, bitOffset, in);
    // Shift that leaves about 14 fractional bits for shallow samples; samples of 15 or 16 bits are
    // shifted by 14.
    const int shift = std::min(b, 14);
    // Same 32-bit sum as the straight path, but over decoded samples and with zero and negative
    // sums clamped to 0.
    if (b <= 8 && b >= o && !s->wideH) {
        for (int j = 0; j < s->outW; ++j) {
            const scale_contrib& c = s->cols[size_t(j)];
            const int32_t* w = pool + c.weights;
            const int32_t* p = in + c.first;
            int32_t a = 0;
            for (int i = 0, n = c.end - c.first; i < n; ++i) a += w[i] * p[i];
            dst[j] = a <= 0 ? 0 : a >> shift;
        }
        return;
    }
    // The general path in 64 bits: deeper samples, a depth increase, or weights whose sums
    // could leave 32 bits.
    const int64_t factor = b < o ? ((int64_t(1) << o) - 1) / ((int64_t(1) << b) - 1) : 1;
    for (int j = 0; j < s->outW; ++j) {
        const scale_contrib& c = s->cols[size_t(j)];
        const int32_t* w = pool + c.weights;
        const int32_t* p = in + c.first;
        int64_t a = 0;
        for (int i = 0, n = c.end - c.first; i < n; ++i) a += int64_t(w[i]) * p[i];
        int64_t h;
        // Zero or negative sums become 0 except on a straight single-plane row at no depth
        // increase, where they keep their sign through the shift.
        if (a <= 0 && (b < o || !straight))
            h = 0;
        else if (b < o)
            h = (factor * a) >> (o - b);
        else
            h = a >> shift;
        // Saturated into int32, the range of a ring slot.
        dst[j] = int32_t(std::min<int64_t>(std::max<int64_t>(h, INT32_MIN), INT32_MAX));
    }
}

// Zeroes whichever width of sums is active, for every plane.
void ClearSums(scale_state* s) {
    for (int p = 0; p < s->planes; ++p) {
        if (s->wide)
            std::fill(s->sums64[size_t(p)].begin(), s->sums64[size_t(p)].end(), 0);
        else
            std::fill(s->sums32[size_t(p)].begin(), s->sums32[size_t(p)].end(), 0);
    }
}

// Adds one filtered row, scaled by its vertical weight, into a plane's column sums; a zero weight
// adds nothing. The 32-bit branch relies on scale_init having set wide when the bound could pass
// INT32_MAX.
void AddToSums(scale_state* s, int plane, const int32_t* h, int32_t weight) {
    if (weight == 0) return;
    if (s->wide) {
        int64_t* q = s->sums64[size_t(plane)].data();
        for (int j = 0; j < s->outW; ++j) q[j] += int64_t(weight) * h[j];
    } else {
        int32_t* q = s->sums32[size_t(plane)].data();
        for (int j = 0; j < s->outW; ++j) q[j] += weight * h[j];
    }
}

// Recomputes the pending output row's sums from scratch, using the ring slots whose stored input
// rows fall inside its window; scale_do calls it when the next row's window differs from the one
// just written.
void RebuildSums(scale_state* s) {
    ClearSums(s);
    const scale_contrib& c = s->rows[size_t(s->pending)];
    for (int slot = 0; slot < s->ringSize; ++slot) {
        const int y = s->slotRow[size_t(slot)];
        if (y < c.first || y >= c.end) continue;
        const int32_t w = WeightOf(s, c, y);
        for (int p = 0; p < s->planes; ++p)
            AddToSums(s, p, s->ring[size_t(p)].data() + size_t(slot) * s->outW, w);
    }
}

// An output sample of o bits from a column sum q of row values from samples of b bits.
inline int64_t OutputValue(int b, int o, int64_t q) {
    const int64_t maxV = (int64_t(1) << o) - 1;
    int64_t v;
    if (b < o)
        v = q >> (b - o + 28);
    else if (o < 15)
        v = ((q >> (std::max(b, 14) - o)) + 8191) >> 14;
    else
        v = q >> std::min(b, 14);
    // Clamped into [0, 2^o - 1], which absorbs negative lobes and rounding overshoot.
    return v < 0 ? 0 : (v > maxV ? maxV : v);
}

inline int64_t OutputValue(const scale_state* s, int64_t q) {
    return OutputValue(s->inBps, s->outBps, q);
}

// Writes the pending row's sums of every plane into the output row at dst.
void WriteRow(scale_state* s, uint8_t* dst, int outBitStep) {
    const int o = s->outBps;
    const bool bytes = o % 8 == 0 && s->outBpp % 8 == 0 && outBitStep % 8 == 0;
    for (int p = 0; p < s->planes; ++p) {
        const int offset = p * outBitStep;
        for (int j = 0; j < s->outW; ++j) {
            const int64_t q = s->wide ? s->sums64[size_t(p)][size_t(j)]
                                      : int64_t(s->sums32[size_t(p)][size_t(j)]);
            uint32_t v = uint32_t(OutputValue(s, q));
            // Over a colour table the last plane is a coverage: two levels only.
            if (s->form == 3 && p == s->planes - 1)
                v = std::min<uint32_t>(v < 121 ? 0 : 240, uint32_t((int64_t(1) << o) - 1));
            const size_t pos = size_t(j) * s->outBpp + offset;
            if (bytes) {
                uint8_t* d = dst + pos / 8;
                // Multi-byte samples are written most significant byte first.
                for (int k = o / 8 - 1; k >= 0; --k) *d++ = uint8_t(v >> (8 * k));
            } else {
                PutBits(dst, pos, o, v);
            }
        }
    }
}

// Restarts the vertical state for a new image: no output row gathered, every ring slot empty, sums
// zeroed.
void ResetRows(scale_state* s) {
    s->pending = 0;
    s->ringHead = -1;
    std::fill(s->slotRow.begin(), s->slotRow.end(), -1);
    ClearSums(s);
    s->started = true;
}

// Output bytes per row; outBpr is checked to be a multiple of 8 in scale_init.
size_t OutRowBytes(const scale_state* s) {
    return size_t(s->outBpr) / 8;
}

// Unpacks one run-length row from [*in, end) into s->unpacked (the layout of form 0) and
// moves *in past it. Each run is a count field of runBytes big-endian bytes and one value
// byte: the pixel itself (form 1) or an index into the colour table (form 3).
bool UnpackRunRow(scale_state* s, const uint8_t** in, const uint8_t* end, int y, int bitStep) {
    const uint8_t* p = *in;
    uint8_t* row = s->unpacked.data();
    long sample = 0;
    // Runs are read until they cover exactly inW pixels, because each count is checked against
    // what is left.
    for (int run = 0; sample < s->inW; ++run) {
        // A run needs its count field plus the value byte.
        if (end - p < s->runBytes + 1) {
            std::fprintf(stderr, "scale: run-length row %d runs past the end of the input\n", y);
            return false;
        }
        uint32_t count = 0;
        // Big-endian count of runBytes bytes.
        for (int b = 0; b < s->runBytes; ++b) count = (count << 8) | *p++;
        const uint8_t value = *p++;
        // A zero-length run is refused.
        if (count == 0) {
            std::fprintf(stderr, "ERROR: run=%d sample=%ld\n", run, sample);
            return false;
        }
        if (count > uint32_t(s->inW - sample)) {
            std::fprintf(stderr, "scale: run %d of row %d runs past its %d pixels\n", run, y,
                         s->inW);
            return false;
        }
        if (s->form == 1) {
            // In form 1 a pixel is exactly one byte (scale_init requires an 8-bit value there), so
            // a run is a plain byte fill.
            std::memset(row + sample, value, count);
        } else {
            // The entry must lie wholly inside the table, which holds planes bytes per entry.
            if (size_t(value) * size_t(s->planes) >= s->colourTable.size()) {
                std::fprintf(stderr, "scale: colour %d is not in the colour table\n", value);
                return false;
            }
            const uint8_t* entry = s->colourTable.data() + size_t(value) * size_t(s->planes);
            // Each pixel of the run receives the entry's bytes, one 8-bit sample per plane,
            // bitStep bits apart.
            for (long j = sample; j < sample + long(count); ++j)
                for (int plane = 0; plane < s->planes; ++plane)
                    PutBits(row, size_t(j) * size_t(s->inBpp) + size_t(plane) * size_t(bitStep), 8,
                            entry[plane]);
        }
        sample += long(count);
    }
    *in = p;
    return true;
}

// The last sample of the last pixel must end within the row, and one pixel must hold every plane.
// Example: width 10, 24 bits per pixel, three 8-bit planes 8 bits apart needs 9*24 + 16 + 8 = 240
// bits, and 24 >= 2*8 + 8.
bool LayoutFits(int width, int bitsPerPixel, int bitsPerSample, int planes, int bitStep,
                int bitsPerRow) {
    if (bitStep < 0 || (planes > 1 && bitStep < bitsPerSample)) return false;
    const int64_t need =
        int64_t(width - 1) * bitsPerPixel + int64_t(planes - 1) * bitStep + bitsPerSample;
    return need <= bitsPerRow && bitsPerPixel >= int64_t(planes - 1) * bitStep + bitsPerSample;
}

}  // namespace

// Packs the arguments into a scale_geometry and defers to the other overload; the two unnamed ints
// are ignored.
scale_state* scale_init(int xOrigin, int yOrigin, int inBitsPerSample, int inBitsPerPixel,
                        int inBitsPerRow, int runBits, int inForm, int inHeight, int inWidth,
                        int outHeight, int outWidth, double hScale, double vScale,
                        const char* filterName, int /*reserved*/, int /*firstOutRow*/,
                        int outBitsPerSample, int outBitsPerPixel, int outBitsPerRow, int samples) {
    scale_geometry g;
    g.xOrigin = xOrigin;
    g.yOrigin = yOrigin;
    g.inBitsPerSample = inBitsPerSample;
    g.inBitsPerPixel = inBitsPerPixel;
    g.inBitsPerRow = inBitsPerRow;
    g.runBits = runBits;
    g.inForm = inForm;
    g.inHeight = inHeight;
    g.inWidth = inWidth;
    g.outHeight = outHeight;
    g.outWidth = outWidth;
    g.hScale = hScale;
    g.vScale = vScale;
    g.filterName = filterName;
    g.outBitsPerSample = outBitsPerSample;
    g.outBitsPerPixel = outBitsPerPixel;
    g.outBitsPerRow = outBitsPerRow;
    g.samples = samples;
    return scale_init(g);
}

// Validates the formats, resolves sizes and scales, builds the column and row contributions, picks
// 32- or 64-bit sums, and allocates the ring. Returns nullptr on any failure; the caller owns the
// result and releases it with scale_free.
scale_state* scale_init(const scale_geometry& geometry) {
    // Sizes and scales are resolved in place.
    const int xOrigin = geometry.xOrigin;
    const int yOrigin = geometry.yOrigin;
    const int inBitsPerSample = geometry.inBitsPerSample;
    const int inBitsPerPixel = geometry.inBitsPerPixel;
    const int inBitsPerRow = geometry.inBitsPerRow;
    const int runBits = geometry.runBits;
    const int inForm = geometry.inForm;
    int inHeight = geometry.inHeight;
    int inWidth = geometry.inWidth;
    int outHeight = geometry.outHeight;
    int outWidth = geometry.outWidth;
    double hScale = geometry.hScale;
    double vScale = geometry.vScale;
    const char* filterName = geometry.filterName;
    const int outBitsPerSample = geometry.outBitsPerSample;
    const int outBitsPerPixel = geometry.outBitsPerPixel;
    const int outBitsPerRow = geometry.outBitsPerRow;
    const int samples = geometry.samples;
    // Only packed rows (0) and the two run-length forms (1 and 3) are accepted.
    if (inForm != 0 && inForm != 1 && inForm != 3) {
        std::fprintf(stderr, "scale: input form %d is not supported\n", inForm);
        return nullptr;
    }
    const bool runs = inForm != 0;
    if (runs) {
        // A run is a count field and one value byte: the pixel (form 1) or a colour index
        // whose table gives 8-bit samples (form 3).
        const int valueBits = inForm == 1 ? inBitsPerPixel : 8;
        if (runBits < 8 || runBits % 8 != 0 || valueBits % 8 != 0) {
            std::fprintf(stderr,
                         "RLE format where the size of the run and value is not a "
                         "multiple of 8 bits\nis not yet supported.\n");
            return nullptr;
        }
        if (valueBits > 8 || (inForm == 3 && inBitsPerSample != 8)) {
            std::fprintf(stderr,
                         "RLE format where the size of the value is not 8 bits is not yet "
                         "supported.\n");
            return nullptr;
        }
        if (runBits > 32) {
            std::fprintf(stderr, "RLE run counts wider than 32 bits are not supported.\n");
            return nullptr;
        }
    }
    // Depths of 1 to 16 bits, 1 to 32 planes, pixels at least one sample wide, and byte-multiple
    // row widths.
    if (inBitsPerSample < 1 || inBitsPerSample > 16 || outBitsPerSample < 1 ||
        outBitsPerSample > 16 || samples < 1 || samples > 32 || inBitsPerPixel < inBitsPerSample ||
        outBitsPerPixel < outBitsPerSample || inBitsPerRow < 1 || outBitsPerRow < 8 ||
        outBitsPerRow % 8 != 0 || inBitsPerRow % 8 != 0)
        return nullptr;
    // A zero scale means derive it; negative or non-finite scales are refused.
    if (!std::isfinite(hScale) || !std::isfinite(vScale) || hScale < 0 || vScale < 0)
        return nullptr;
    // A zero size means derive it; negatives and sizes over kMaxSide are refused before any
    // resolution.
    if (inWidth < 0 || inHeight < 0 || outWidth < 0 || outHeight < 0 || inWidth > kMaxSide ||
        inHeight > kMaxSide || outWidth > kMaxSide || outHeight > kMaxSide)
        return nullptr;
    try {
        std::unique_ptr<scale_state> s(new scale_state);
        // Two passes let one axis borrow the other's scale. Example: width 200 with no output
        // width or scale, height 100 to 50: the first pass gives vScale 0.5, hScale copies it, and
        // the second pass gives outWidth int(100.5) = 100.
        if (!ResolveAxis(&inWidth, &outWidth, &hScale)) return nullptr;
        if (!ResolveAxis(&inHeight, &outHeight, &vScale)) return nullptr;
        if (vScale == 0.0) vScale = hScale;
        if (hScale == 0.0) hScale = vScale;
        // An axis whose scale came from the other one finds its size now.
        if (!ResolveAxis(&inWidth, &outWidth, &hScale)) return nullptr;
        if (!ResolveAxis(&inHeight, &outHeight, &vScale)) return nullptr;
        // Neither axis produced a scale.
        if (hScale == 0.0) return nullptr;
        if (inWidth < 1 || inHeight < 1 || outWidth < 1 || outHeight < 1 || inWidth > kMaxSide ||
            inHeight > kMaxSide || outWidth > kMaxSide || outHeight > kMaxSide)
            return nullptr;
        // The output row must have room for outW pixels.
        if (int64_t(outWidth) * outBitsPerPixel > outBitsPerRow) return nullptr;
        // Run-length rows are as long as their runs; bits per row is the room of one.
        if (!runs && int64_t(inWidth - 1) * inBitsPerPixel + inBitsPerSample > inBitsPerRow)
            return nullptr;
        std::string name = filterName ? filterName : "";
        // ptbox is used only when both scales are at most 0.2; otherwise box takes its place.
        if (name == "ptbox" && (hScale > 0.2 || vScale > 0.2)) name = "box";
        s->filter.reset(scale_find_filter(name.c_str()));
        if (!s->filter) return nullptr;
        s->isBox = name == "box";
        s->isPoint = name == "point";
        s->isPtbox = name == "ptbox";
        s->xOrigin = xOrigin;
        s->yOrigin = yOrigin;
        s->inBps = inBitsPerSample;
        s->inBpp = inBitsPerPixel;
        s->inBpr = inBitsPerRow;
        s->form = inForm;
        s->runBytes = runBits / 8;
        if (runs) s->unpacked.assign((size_t(inWidth) * size_t(inBitsPerPixel) + 7) / 8, 0);
        s->inW = inWidth;
        s->inH = inHeight;
        s->outW = outWidth;
        s->outH = outHeight;
        s->hScale = hScale;
        s->vScale = vScale;
        s->outBps = outBitsPerSample;
        s->outBpp = outBitsPerPixel;
        s->outBpr = outBitsPerRow;
        s->planes = samples;
        // Deep samples always sum in 64 bits; the bounds below can set wide for shallow ones too.
        s->wide = inBitsPerSample > 8 || outBitsPerSample > 8;

        s->cols.resize(size_t(outWidth));
        for (int j = 0; j < outWidth; ++j) {
            // Centre of output column j in input coordinates. Example: hScale 0.5, j = 0, no
            // origin gives c = 1.0.
            const double c = (j + 0.5) / hScale + xOrigin;
            if (!MakeWeights(s.get(), c, inWidth, hScale, &s->cols[size_t(j)])) return nullptr;
        }
        // One extra entry for the sentinel, so the loops in scale_do always have a next
        // contribution to read.
        s->rows.resize(size_t(outHeight) + 1);
        for (int k = 0; k < outHeight; ++k) {
            const double c = (k + 0.5) / vScale + yOrigin;
            if (!MakeWeights(s.get(), c, inHeight, vScale, &s->rows[size_t(k)])) return nullptr;
        }
        // The sentinel: empty, after every input row.
        s->rows[size_t(outHeight)].first = inHeight + 1;
        s->rows[size_t(outHeight)].end = inHeight + 1;
        // Whether the sums fit 32 bits, from the largest absolute weight sums of each axis.
        auto absSum = [&](const std::vector<scale_contrib>& list, size_t count) {
            double best = 0;
            for (size_t i = 0; i < count; ++i) {
                double sum = 0;
                for (int t = 0; t < list[i].end - list[i].first; ++t)
                    sum += std::fabs(double(s->pool[list[i].weights + size_t(t)]));
                best = std::max(best, sum);
            }
            return best;
        };
        const double colSum = absSum(s->cols, size_t(outWidth));
        const double rowSum = absSum(s->rows, size_t(outHeight));
        // Largest possible horizontal sum, reached when every sample is at its maximum.
        const double aMax = double((int64_t(1) << inBitsPerSample) - 1) * colSum;
        // Largest row value after FilterRow's rescale, capped at INT32_MAX because FilterRow
        // saturates there.
        const double hMax =
            std::min(double(INT32_MAX),
                     inBitsPerSample < outBitsPerSample
                         ? double(((int64_t(1) << outBitsPerSample) - 1) /
                                  ((int64_t(1) << inBitsPerSample) - 1)) *
                               aMax / double(int64_t(1) << (outBitsPerSample - inBitsPerSample))
                         : aMax / double(int64_t(1) << std::min(inBitsPerSample, 14)));
        // Horizontal sums that could pass INT32_MAX take FilterRow's 64-bit path.
        s->wideH = aMax > double(INT32_MAX);
        s->wide = s->wide || hMax * rowSum > double(INT32_MAX);
        // The index is needed only to share weights while contributions are built.
        s->poolIndex.clear();
        s->pool.shrink_to_fit();
        // Rows the ring must still hold when moving to the next output row: the previous window's
        // end minus the next window's first. Example: windows [0,4) then [2,6) need 2 slots.
        int ring = 1;
        for (int k = 1; k < outHeight; ++k)
            ring = std::max(ring, s->rows[size_t(k - 1)].end - s->rows[size_t(k)].first);
        s->ringSize = ring;
        // Refuses a ring of more than 2^28 values.
        if (int64_t(ring) * outWidth * samples > (int64_t(1) << 28)) return nullptr;
        s->ring.assign(size_t(samples), std::vector<int32_t>(size_t(ring) * outWidth));
        if (s->wide)
            s->sums64.assign(size_t(samples), std::vector<int64_t>(size_t(outWidth)));
        else
            s->sums32.assign(size_t(samples), std::vector<int32_t>(size_t(outWidth)));
        s->slotRow.assign(size_t(ring), -1);
        s->decoded.resize(size_t(inWidth));
        ResetRows(s.get());
        // Cleared after the reset so the first scale_do resets again whatever its firstRow.
        s->started = false;
        return s.release();
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "scale: out of memory\n");
        return nullptr;
    }
}

// Takes rowCount input rows starting at row firstRow, filters each into the ring and the pending
// row's sums, and writes every output row whose window ends in the batch to consecutive rows of
// *out. Reports the first output row and the count; returns 1 on success, 0 on invalid arguments,
// bad run-length data or lack of memory.
int scale_do(scale_state* s, const uint8_t* rows, int inBitStep, int firstRow, int rowCount,
             uint8_t** out, int outBitStep, int* firstOutRow, int* outRowCount) {
    if (!s || !out || !firstOutRow || !outRowCount || rowCount < 0 || firstRow < 0) return 0;
    *firstOutRow = -1;
    *outRowCount = 0;
    // Run-length rows are checked against the layout of the unpacked buffer, not the encoded
    // bytes.
    const int packedBpr = s->form == 0 ? s->inBpr : int(s->unpacked.size() * 8);
    if (!LayoutFits(s->inW, s->inBpp, s->inBps, s->planes, inBitStep, packedBpr) ||
        !LayoutFits(s->outW, s->outBpp, s->outBps, s->planes, outBitStep, s->outBpr))
        return 0;
    if (rowCount > 0 && !rows) return 0;
    if (s->form == 3 && s->colourTable.empty()) {
        std::fprintf(stderr, "scale: run-length rows over a colour table need the table first\n");
        return 0;
    }
    try {
        // Row 0 or a fresh state starts a new image; otherwise the rows continue the previous
        // batch.
        if (firstRow == 0 || !s->started) ResetRows(s);
        // Counts the output rows from pending whose last input row falls before firstRow +
        // rowCount, allocating at least one byte.
        if (!*out) {
            // Room for every output row whose last input row is in this batch.
            const int64_t last = int64_t(firstRow) + rowCount;
            int count = 0;
            for (int k = s->pending; k < s->outH && s->rows[size_t(k)].end - 1 < last; ++k) ++count;
            s->ownBuffer.assign(std::max<size_t>(1, size_t(count) * OutRowBytes(s)), 0);
            *out = s->ownBuffer.data();
        }
        const size_t rowBytes = OutRowBytes(s);
        int written = 0;
        const uint8_t* in = rows;
        // For run-length input the byte budget is rowCount times inBpr / 8, the room of one
        // encoded row each.
        const uint8_t* const inEnd = rows + size_t(rowCount) * size_t(s->inBpr / 8);
        for (int r = 0; r < rowCount; ++r) {
            const int y = firstRow + r;
            const uint8_t* row = in;
            if (s->form == 0) {
                in += s->inBpr / 8;
            } else {
                if (!UnpackRunRow(s, &in, inEnd, y, inBitStep)) return 0;
                row = s->unpacked.data();
            }
            // Once every output row is written, remaining input rows are still decoded but
            // otherwise ignored.
            if (s->pending >= s->outH) continue;
            const scale_contrib& pc = s->rows[size_t(s->pending)];
            const int32_t w = WeightOf(s, pc, y);
            // Rows before the pending window are not stored; with a one-slot ring a zero-weight
            // row is skipped too, since no later row could need it.
            const bool skip = y < pc.first || (w == 0 && s->ringSize == 1);
            if (!skip) {
                // The ring overwrites its oldest slot.
                s->ringHead = (s->ringHead + 1) % s->ringSize;
                s->slotRow[size_t(s->ringHead)] = y;
                for (int p = 0; p < s->planes; ++p) {
                    int32_t* slot = s->ring[size_t(p)].data() + size_t(s->ringHead) * s->outW;
                    FilterRow(s, row, p * inBitStep, slot);
                    AddToSums(s, p, slot, w);
                }
            }
            // An output row is complete at the last input row of its window.
            if (y != pc.end - 1) continue;
            WriteRow(s, *out + size_t(written) * rowBytes, outBitStep);
            if (written == 0) *firstOutRow = s->pending;
            ++written;
            // Several output rows can end on the same input row when upscaling: each one equal to
            // its predecessor is copied, a different one is rebuilt and written, and the first one
            // that needs later rows is rebuilt and left pending.
            for (;;) {
                ++s->pending;
                if (s->pending >= s->outH) break;
                const scale_contrib& next = s->rows[size_t(s->pending)];
                const scale_contrib& prev = s->rows[size_t(s->pending - 1)];
                if (next.end - 1 > y) {
                    RebuildSums(s);
                    break;
                }
                uint8_t* dst = *out + size_t(written) * rowBytes;
                if (SameContribution(next, prev)) {
                    // The previous output row is still at dst - rowBytes, since every row of this
                    // call is written consecutively.
                    std::memcpy(dst, dst - rowBytes, rowBytes);
                } else {
                    RebuildSums(s);
                    WriteRow(s, dst, outBitStep);
                }
                ++written;
            }
        }
        *outRowCount = written;
        return 1;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "scale: out of memory\n");
        return 0;
    }
}

// Ends an image: writes the pending row with whatever input rows reached its sums, if at least one
// row was already written and rows remain, then resets so the next scale_do starts over. Returns 0
// only on bad arguments or layout, or lack of memory.
int scale_flush(scale_state* s, uint8_t** out, int outBitStep, int* firstOutRow, int* outRowCount) {
    if (!s || !out || !firstOutRow || !outRowCount) return 0;
    *firstOutRow = -1;
    *outRowCount = 0;
    if (!LayoutFits(s->outW, s->outBpp, s->outBps, s->planes, outBitStep, s->outBpr)) return 0;
    try {
        if (s->started && s->pending > 0 && s->pending < s->outH) {
            if (!*out) {
                s->ownBuffer.assign(OutRowBytes(s), 0);
                *out = s->ownBuffer.data();
            }
            WriteRow(s, *out, outBitStep);
            *firstOutRow = s->pending;
            *outRowCount = 1;
        }
        ResetRows(s);
        s->started = false;
        return 1;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

// Releases a state from scale_init, together with its filter and buffers.
void scale_free(scale_state* s) {
    delete s;
}

// Copies entries * planes bytes; only form 3 states accept it, and scale_do refuses form 3 rows
// until a table is set. A later call replaces the table.
int scale_set_colour_table(scale_state* s, const uint8_t* table, int entries) {
    if (!s || s->form != 3 || !table || entries < 1 || entries > 256) return 0;
    try {
        s->colourTable.assign(table, table + size_t(entries) * size_t(s->planes));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return 1;
}

int scale_max_rows_per_input(const scale_state* s) {
    // A row is written when its own last input row and those of every row before it have
    // arrived: at the running maximum of the last rows (near the bottom edge a later row can
    // end before an earlier one). Count the rows sharing each completion.
    int best = 1, run = 0, done = -1;
    // Example: last rows 3, 5, 5, 4 complete at 3, 5, 5, 5, giving runs 1, 1, 2, 3, so 3.
    for (int k = 0; k < s->outH; ++k) {
        const int at = std::max(done, s->rows[size_t(k)].end - 1);
        run = at == done ? run + 1 : 1;
        done = at;
        best = std::max(best, run);
    }
    return best;
}

int scale_out_width(const scale_state* s) {
    return s->outW;
}
int scale_out_height(const scale_state* s) {
    return s->outH;
}
// j is a column index in [0, outW).
const scale_contrib& scale_column(const scale_state* s, int j) {
    return s->cols[size_t(j)];
}
// k runs up to outH, where the sentinel row sits.
const scale_contrib& scale_row(const scale_state* s, int k) {
    return s->rows[size_t(k)];
}
// The value one input sample gives when it alone carries the whole weight on both axes, by the
// same integer steps as FilterRow and OutputValue; depths outside 1 to 16 give 0 and v is clamped
// to the input range. Example: 8 to 8 bits maps 255 to 255.
int64_t scale_point_sample(int inBitsPerSample, int outBitsPerSample, int64_t v) {
    const int b = inBitsPerSample, o = outBitsPerSample;
    if (b < 1 || b > 16 || o < 1 || o > 16) return 0;
    v = std::min<int64_t>(std::max<int64_t>(v, 0), (int64_t(1) << b) - 1);
    // The row pass (FilterRow) with the one sample at the whole weight...
    const int64_t a = int64_t(kOne) * v;
    int64_t h = 0;
    if (a > 0 && b < o)
        h = ((((int64_t(1) << o) - 1) / ((int64_t(1) << b) - 1)) * a) >> (o - b);
    else if (a > 0)
        h = a >> std::min(b, 14);
    // ... and the column pass with that row value at the whole weight.
    return OutputValue(b, o, int64_t(kOne) * h);
}

// Points at the weight of input index c.first; there are c.end - c.first entries, and the pool
// stays fixed after scale_init.
const int32_t* scale_weights(const scale_state* s, const scale_contrib& c) {
    return s->pool.data() + c.weights;
}
