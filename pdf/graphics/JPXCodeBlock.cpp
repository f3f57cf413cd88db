/*
 * Decodes one JPEG 2000 code-block's coefficients from its MQ-coded bytes. Decode sizes the
 * per-block state in Impl and then runs the passes in a fixed cycle from the top bit plane down:
 * one cleanup pass, then significance, refinement and cleanup for each lower plane. When every
 * pass is terminated, it switches to a new codeword segment before each pass. All passes share one
 * set of context statistics and the per-coefficient flag words; BecomeSignificant keeps the
 * neighbour and sign bits in those words current, so the precomputed Tables can be indexed with
 * them directly, and a per-stripe-column summary lets a pass skip whole columns. The signed values
 * built up in mag are copied row by row into the caller's buffer at the end.
 */
#include "pdf/graphics/JPXCodeBlock.h"

#include <cstring>

#include "pdf/core/MemStream.h"
#include "pdf/graphics/MQDecoder.h"

namespace {

// Per-coefficient flags. The low byte says which of the eight neighbours are
// significant; the next nibble which of the four direct ones are negative.
constexpr uint32_t kN = 1u << 0;
constexpr uint32_t kS = 1u << 1;
constexpr uint32_t kW = 1u << 2;
constexpr uint32_t kE = 1u << 3;
constexpr uint32_t kNW = 1u << 4;
constexpr uint32_t kNE = 1u << 5;
constexpr uint32_t kSW = 1u << 6;
constexpr uint32_t kSE = 1u << 7;
constexpr uint32_t kNegN = 1u << 8;
constexpr uint32_t kNegS = 1u << 9;
constexpr uint32_t kNegW = 1u << 10;
constexpr uint32_t kNegE = 1u << 11;
// Bits 0-11 describe the neighbours and bits 12-14 the coefficient itself, so one word answers
// every context question a pass asks.
constexpr uint32_t kSig = 1u << 12;
constexpr uint32_t kVisit = 1u << 13;    // coded in this bit plane's significance pass
constexpr uint32_t kRefined = 1u << 14;  // refined at least once
// Masks the eight neighbour-significance bits, which is both the zero-coding table index and the
// test for whether any neighbour is significant.
constexpr uint32_t kNeighbours = 0xFFu;

// Context numbering: 0-8 zero coding, 9-13 sign coding, 14-16 magnitude refinement, then the run
// context and the uniform context, 19 in all.
constexpr int kRunContext = 17;
constexpr int kUniformContext = 18;
constexpr int kContexts = 19;

// Contexts of the zero coding (by orientation and neighbour byte) and of sign
// coding (by direct neighbours' significance and signs: context, and the bit
// that flips the decoded sign in the top bit).
struct Tables {
    // zero[o][f] is the zero-coding context for orientation o and neighbour byte f; sign is
    // indexed by SignIndex of a flag word.
    uint8_t zero[4][256];
    uint8_t sign[256];

    Tables() {
        for (int o = 0; o < 4; ++o) {
            for (int f = 0; f < 256; ++f) {
                // h, v and d count the significant horizontal, vertical and diagonal neighbours:
                // 0-2, 0-2 and 0-4.
                int h = !!(f & kW) + !!(f & kE);
                int v = !!(f & kN) + !!(f & kS);
                const int d = !!(f & kNW) + !!(f & kNE) + !!(f & kSW) + !!(f & kSE);
                int cx;
                // HH bands are ruled by the diagonal count first. For example, d = 1 with one
                // horizontal or vertical neighbour gives context 4.
                if (o == kJPXHH) {
                    const int hv = h + v;
                    if (d >= 3) {
                        cx = 8;
                    } else if (d == 2) {
                        cx = hv >= 1 ? 7 : 6;
                    } else if (d == 1) {
                        cx = hv >= 2 ? 5 : (hv == 1 ? 4 : 3);
                    } else {
                        cx = hv >= 2 ? 2 : hv;
                    }
                } else {
                    // HL swaps the horizontal and vertical counts so that one rule set serves all
                    // three other orientations. For example, in LL with h = 1, v = 0 and d = 1 the
                    // context is 6, and HL gets 6 when v = 1 instead.
                    if (o == kJPXHL) {
                        const int t = h;
                        h = v;
                        v = t;
                    }
                    if (h == 2) {
                        cx = 8;
                    } else if (h == 1) {
                        cx = v >= 1 ? 7 : (d >= 1 ? 6 : 5);
                    } else if (v == 2) {
                        cx = 4;
                    } else if (v == 1) {
                        cx = 3;
                    } else {
                        cx = d >= 2 ? 2 : d;
                    }
                }
                zero[o][f] = static_cast<uint8_t>(cx);
            }
        }
        // Index: bits 0-3 significance of N, S, W, E; bits 4-7 their signs.
        for (int i = 0; i < 256; ++i) {
            // Each direct neighbour contributes +1 when significant and positive, -1 when
            // significant and negative, and 0 otherwise. neg >> 4 moves a kNeg bit (8-11) down to
            // the 4-7 position used by this index.
            auto part = [&](uint32_t sig, uint32_t neg) {
                if (!(i & sig)) return 0;
                return (i & (neg >> 4)) ? -1 : 1;
            };
            int h = part(kW, kNegW) + part(kE, kNegE);
            int v = part(kN, kNegN) + part(kS, kNegS);
            // Each sum is clamped to -1..1, since two same-signed neighbours count the same as
            // one.
            h = h > 1 ? 1 : (h < -1 ? -1 : h);
            v = v > 1 ? 1 : (v < -1 ? -1 : v);
            int cx, flip = 0;
            // Mirror-image cases share a context by negating h and v and flipping the decoded bit.
            // For example, W negative alone gives h = -1, becomes h = 1, v = 0 and context 12,
            // with the flip set.
            if (h < 0) {
                flip = 1;
                h = -h;
                v = -v;
            } else if (h == 0 && v < 0) {
                flip = 1;
                v = -v;
            }
            if (h == 1) {
                cx = v == 1 ? 13 : (v == 0 ? 12 : 11);
            } else {
                cx = v == 1 ? 10 : 9;
            }
            // The context sits in the low seven bits and the sign flip in bit 7; DecodeSign splits
            // them again.
            sign[i] = static_cast<uint8_t>(cx | (flip << 7));
        }
    }
};

// Built once, on first use, as a function-local static shared by every decoder.
const Tables& ContextTables() {
    static const Tables tables;
    return tables;
}

// Keeps kN, kS, kW and kE (bits 0-3) and moves kNegN..kNegE (bits 8-11) down to bits 4-7, giving
// the 0-255 index of the sign table.
inline int SignIndex(uint32_t f) {
    return static_cast<int>((f & 0xF) | ((f >> 4) & 0xF0));
}

}  // namespace

// One set of statistics for all passes. flags has a one-coefficient border on every side so
// neighbour updates at the edges need no bounds checks; mag holds each coefficient's signed value,
// row-major, w per row.
struct JPXCodeBlockDecoder::Impl {
    MQDecoderStats stats{kContexts};
    std::vector<uint32_t> flags;
    std::vector<int32_t> mag;
    int w = 0, h = 0, fstride = 0;
    bool causal = false;

    // Every context goes back to reset()'s state, except context 0, the run context and the
    // uniform context, which get their own starting states.
    void ResetStats() {
        stats.reset();
        stats.setEntry(0, 4, 0);
        stats.setEntry(kRunContext, 3, 0);
        stats.setEntry(kUniformContext, 46, 0);
    }

    // The +1 offsets skip the border row and column, so F(-1, y) and F(w, y) land in the border.
    uint32_t* F(int x, int y) { return &flags[(y + 1) * fstride + x + 1]; }

    // Per stripe column (one entry per column of each stripe of four rows, with
    // a border column each side): kColumnNeighbours when some coefficient there
    // has a significant neighbour, kColumnSig when some is significant. Flags
    // only ever gain bits, so these summaries stay exact and let the passes
    // skip columns with nothing to code.
    static constexpr uint8_t kColumnNeighbours = 1, kColumnSig = 2;
    std::vector<uint8_t> columns;
    int cstride = 0;

    // Stripe y >> 2; the +1 skips the left border column, so x = -1 and x = w are valid too.
    uint8_t& Column(int x, int y) { return columns[(y >> 2) * cstride + x + 1]; }
    uint8_t ColumnFlags(int x, int y0) { return columns[(y0 >> 2) * cstride + x + 1]; }

    // Rows outside the block are ignored. Otherwise it marks the coefficient's column and the one
    // on each side, with the border columns absorbing x = -1 and x = w.
    void MarkNeighbours(int x, int y) {
        if (y < 0 || y >= h) return;
        uint8_t* c = &Column(x, y);
        c[-1] |= kColumnNeighbours;
        c[0] |= kColumnNeighbours;
        c[1] |= kColumnNeighbours;
    }

    void BecomeSignificant(int x, int y, bool negative) {
        uint32_t* f = F(x, y);
        *f |= kSig;
        // In vertical-causal mode, a coefficient on a stripe's top row does not update the stripe
        // above, so that stripe's contexts never depend on a later stripe.
        const bool noUp = causal && (y & 3) == 0;
        Column(x, y) |= kColumnSig;
        MarkNeighbours(x, y);
        if (!noUp) MarkNeighbours(x, y - 1);
        MarkNeighbours(x, y + 1);
        if (!noUp) {
            // Neighbours learn that this coefficient is now significant, each from its own
            // direction; only the four direct neighbours also get the sign, as sign coding looks
            // at nothing else.
            uint32_t* up = f - fstride;
            up[-1] |= kSE;
            up[0] |= kS | (negative ? kNegS : 0);
            up[1] |= kSW;
        }
        uint32_t* down = f + fstride;
        down[-1] |= kNE;
        down[0] |= kN | (negative ? kNegN : 0);
        down[1] |= kNW;
        f[-1] |= kE | (negative ? kNegE : 0);
        f[1] |= kW | (negative ? kNegW : 0);
    }

    // Zero coding, then the sign when the coefficient became significant.
    void CodeSignificance(MQDecoder& mq, const uint8_t* zero, int x, int y, int plane) {
        uint32_t* f = F(x, y);
        // The neighbour byte alone picks the zero-coding context; a 0 bit leaves the coefficient
        // insignificant.
        if (!mq.DecodeBit(zero[*f & kNeighbours], &stats)) return;
        DecodeSign(mq, x, y, plane);
    }

    void DecodeSign(MQDecoder& mq, int x, int y, int plane) {
        const uint8_t s = ContextTables().sign[SignIndex(*F(x, y))];
        // Decoded bit XOR the table's flip bit gives the sign.
        const bool negative = (mq.DecodeBit(s & 0x7F, &stats) ^ (s >> 7)) != 0;
        // 3 << plane sets the value bit (plane + 1) together with the half bit (plane), so an
        // unrefined coefficient sits mid-interval.
        mag[y * w + x] = (negative ? -3 : 3) * (1 << plane);
        BecomeSignificant(x, y, negative);
    }

    void SignificancePass(MQDecoder& mq, const uint8_t* zero, int plane) {
        for (int y0 = 0; y0 < h; y0 += 4) {
            const int y1 = y0 + 4 < h ? y0 + 4 : h;
            for (int x = 0; x < w; ++x) {
                // A column with no significant neighbour anywhere in its stripe has nothing this
                // pass would code.
                if (!(ColumnFlags(x, y0) & kColumnNeighbours)) continue;
                for (int y = y0; y < y1; ++y) {
                    uint32_t* f = F(x, y);
                    // Only insignificant coefficients with at least one significant neighbour are
                    // coded. kVisit is set whether or not they turn significant, so refinement and
                    // cleanup skip them in this plane.
                    if ((*f & kSig) || !(*f & kNeighbours)) continue;
                    CodeSignificance(mq, zero, x, y, plane);
                    *f |= kVisit;
                }
            }
        }
    }

    void RefinementPass(MQDecoder& mq, int plane) {
        const int32_t step = 1 << plane;
        for (int y0 = 0; y0 < h; y0 += 4) {
            const int y1 = y0 + 4 < h ? y0 + 4 : h;
            for (int x = 0; x < w; ++x) {
                if (!(ColumnFlags(x, y0) & kColumnSig)) continue;
                for (int y = y0; y < y1; ++y) {
                    uint32_t* f = F(x, y);
                    // Only coefficients that were significant before this plane: significant and
                    // not visited in this plane's significance pass.
                    if ((*f & (kSig | kVisit)) != kSig) continue;
                    // Context 16 after a first refinement; otherwise 15 with some significant
                    // neighbour, else 14.
                    const int cx = (*f & kRefined) ? 16 : ((*f & kNeighbours) ? 15 : 14);
                    const int bit = mq.DecodeBit(cx, &stats);
                    int32_t& m = mag[y * w + x];
                    // The half bit is replaced by the decoded bit and a new half is set one plane
                    // lower. Example with plane 2 value 3·2^2 = 12 and step 2: a 1 gives 14 (bits
                    // 3, 2, 1); a 0 gives 10 (bits 3, 1). Both work on the magnitude, whatever the
                    // sign.
                    const int32_t delta = bit ? step : -step;
                    m += m < 0 ? -delta : delta;
                    *f |= kRefined;
                }
            }
        }
    }

    void CleanupPass(MQDecoder& mq, const uint8_t* zero, int plane) {
        for (int y0 = 0; y0 < h; y0 += 4) {
            const int y1 = y0 + 4 < h ? y0 + 4 : h;
            for (int x = 0; x < w; ++x) {
                int y = y0;
                // Run mode needs a full stripe of four rows; a shorter last stripe is always coded
                // coefficient by coefficient.
                if (y1 - y0 == 4) {
                    // No significant coefficient and no significant neighbour (so none
                    // was coded in the significance pass either).
                    if (ColumnFlags(x, y0) == 0) {
                        // A 0 run bit means all four stay insignificant.
                        if (!mq.DecodeBit(kRunContext, &stats)) continue;
                        int r = mq.DecodeBit(kUniformContext, &stats) << 1;
                        r |= mq.DecodeBit(kUniformContext, &stats);
                        // Two uniform bits give the first row that turns significant. For example,
                        // bits 1, 0 give r = 2: rows 0-1 stay zero, row 2 gets its sign, and row 3
                        // is zero coded below.
                        y = y0 + r;
                        DecodeSign(mq, x, y, plane);
                        ++y;
                    }
                }
                for (; y < y1; ++y) {
                    uint32_t* f = F(x, y);
                    // Coefficients visited in this plane's significance pass are skipped here, and
                    // the mark is cleared for the next plane.
                    if (*f & kVisit) {
                        *f &= ~kVisit;
                        continue;
                    }
                    if (*f & kSig) continue;
                    CodeSignificance(mq, zero, x, y, plane);
                }
            }
        }
    }
};

JPXCodeBlockDecoder::JPXCodeBlockDecoder() : impl_(std::make_unique<Impl>()) {}
JPXCodeBlockDecoder::~JPXCodeBlockDecoder() = default;

bool JPXCodeBlockDecoder::Decode(const JPXCodeBlockData& block, int32_t* out, int stride) {
    Impl& s = *impl_;
    badSegSymbol_ = false;
    const int w = block.width, h = block.height;
    // An empty block decodes to nothing and leaves out untouched.
    if (w <= 0 || h <= 0) return true;
    // The same limits as ReadStyleParams in the codestream parser: sides up to 1024 and area up to
    // 4096.
    if (w > kMaxSide || h > kMaxSide || w * h > kMaxArea) return false;
    s.w = w;
    s.h = h;
    // flags and columns both carry a border column on each side; flags also carries a border row
    // above and below.
    s.fstride = w + 2;
    s.flags.assign(static_cast<size_t>(w + 2) * (h + 2), 0);
    s.cstride = w + 2;
    s.columns.assign(static_cast<size_t>((h + 3) / 4) * s.cstride, 0);
    s.mag.assign(static_cast<size_t>(w) * h, 0);
    s.causal = (block.style & kJPXVerticalCausal) != 0;

    bool ok = true;
    int passes = block.passes;
    if (passes > 0) {
        // The first plane has only a cleanup pass; every later one has three.
        if (block.planes <= 0 || block.planes > 30) return false;
        // For example, 3 planes allow cleanup, then (significance, refinement, cleanup) twice: 7
        // passes. Extra passes are dropped and the block is reported false after still being
        // decoded.
        const int maxPasses = 3 * block.planes - 2;
        if (passes > maxPasses) {
            passes = maxPasses;
            ok = false;
        }
        const bool perPass = (block.style & kJPXTerminateAll) != 0;
        // With per-pass termination each pass needs its own length; otherwise one segment covers
        // every pass.
        if (block.segments.size() < (perPass ? static_cast<size_t>(passes) : 1u)) return false;
        uint64_t total = 0;
        for (uint32_t len : block.segments) total += len;
        // The segments must fit the 32-bit length given to MemStream.
        if (total > 0x7FFFFFFF) return false;

        MemStream source(reinterpret_cast<const char*>(block.data), 0, static_cast<uint32_t>(total),
                         nullptr);
        source.reset();
        MQDecoder mq;
        mq.SetStream(&source);
        s.ResetStats();
        const uint8_t* zero = ContextTables().zero[block.orientation & 3];
        // Starts at block.planes so that the first pass's half bit is planes - 1.
        int plane = block.planes - 1 + 1;  // bit of `mag` holding the top plane's value
        size_t segment = 0;
        int kind = 2;  // 0 significance, 1 refinement, 2 cleanup
        for (int pass = 0; pass < passes; ++pass) {
            // Starts the first segment, and with per-pass termination a new one before every pass;
            // Cleanup ends the previous segment first.
            if (pass == 0 || perPass) {
                if (pass > 0) mq.Cleanup();
                mq.SetLimit(true);
                mq.SetDataLen(static_cast<int>(block.segments[segment++]));
                mq.Start();
            }
            // The value bit of plane p sits at bit p + 1 of mag; its half at bit p.
            const int half = plane - 1;
            switch (kind) {
                case 0:
                    s.SignificancePass(mq, zero, half);
                    break;
                case 1:
                    s.RefinementPass(mq, half);
                    break;
                default:
                    s.CleanupPass(mq, zero, half);
                    // After each cleanup pass, four uniform-context bits must read 1010; anything
                    // else only sets the warning flag.
                    if (block.style & kJPXSegmentationSymbols) {
                        int sym = 0;
                        for (int i = 0; i < 4; ++i) {
                            sym = (sym << 1) | mq.DecodeBit(kUniformContext, &s.stats);
                        }
                        if (sym != 0xA) badSegSymbol_ = true;
                    }
                    break;
            }
            // With this style, every pass starts from fresh statistics.
            if (block.style & kJPXResetContexts) s.ResetStats();
            // Only a cleanup pass finishes a plane, so the plane drops after it and the cycle
            // returns to significance.
            if (kind == 2) --plane;
            kind = kind == 2 ? 0 : kind + 1;
        }
        mq.Cleanup();
    }
    // Copies the w-wide rows of mag into out, whose rows are stride apart.
    for (int y = 0; y < h; ++y) {
        std::memcpy(out + static_cast<ptrdiff_t>(y) * stride, &s.mag[static_cast<size_t>(y) * w],
                    sizeof(int32_t) * w);
    }
    return ok;
}
