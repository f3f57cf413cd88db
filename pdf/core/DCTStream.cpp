/*
 * Decodes baseline and progressive JPEG data into rows of interleaved 8-bit samples and serves
 * them through the stream's byte and block readers. reset reads the headers up to the first scan,
 * and Prepare sizes the per-component buffers. NextRow then works in one of two ways. With one
 * sequential scan that holds every component (row mode), it decodes a single MCU row at a time.
 * Otherwise every scan's coefficients are first gathered into per-component planes, and the
 * inverse DCT runs one MCU row at a time as rows are asked for. BuildRow enlarges subsampled
 * components and converts colour into the single output row that readByte, ReadBlock and PeekBlock
 * walk.
 */
#include "pdf/core/DCTStream.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

#include "pdf/core/ByteString.h"
#include "pdf/core/LibraryError.h"
#include "pdf/core/RunAllocator.h"

namespace {

// Zigzag position -> natural (row-major) index.
constexpr uint8_t kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                 12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The reference luminance table of the quality scale, natural order.
constexpr int kReferenceLuma[64] = {16,  11,  10,  16,  24, 40, 51,  61,  12,  12,  14,  19,  26,
                                    58,  60,  55,  14,  13, 16, 24,  40,  57,  69,  56,  14,  17,
                                    22,  29,  51,  87,  80, 62, 18,  22,  37,  56,  68,  109, 103,
                                    77,  24,  35,  55,  64, 81, 104, 113, 92,  49,  64,  78,  87,
                                    103, 121, 120, 101, 72, 92, 95,  98,  112, 100, 103, 99};

// Width of the Huffman lookup prefix, giving 512-entry tables. Codes of up to 9 bits resolve with
// one index. So do AC coefficients whose code bits and value bits together fit in 9 bits. Longer
// codes fall through to the per-length search in Decode.
constexpr int kFastBits = 9;
// Scans per frame: real progressive files use a dozen or two; the bound keeps a
// hostile file from rescanning a large image without end.
constexpr int kMaxScans = 1000;

inline uint8_t Clamp255(int v) {
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}
inline int ClampInt(int v, int lo, int hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}
// Keeps only the low 16 bits as a signed value, so DC sums and shifted coefficients wrap rather
// than grow: 32768 becomes -32768, and 65537 becomes 1.
inline int16_t Wrap16(int v) {
    return static_cast<int16_t>(static_cast<uint16_t>(v));
}

// Canonical Huffman table built from the 16 per-length counts and the symbol list of one table
// definition; Decode and DecodeSequential read it.
struct HuffTable {
    bool defined = false;
    // count[len] is the number of codes of length len; firstCode[len] is the numerically first
    // code of that length; firstIndex[len] is where that length's symbols start in symbols.
    uint16_t count[17] = {};
    int32_t firstCode[17] = {};
    uint16_t firstIndex[17] = {};
    uint8_t symbols[256] = {};
    // (length << 8) | symbol for every kFastBits-bit prefix whose code is that
    // short; 0 where the code is longer (or absent).
    uint16_t fast[1 << kFastBits] = {};
    // For AC tables: a prefix that holds a whole nonzero coefficient (code and
    // value bits): its bit count (0 when not), zero run and value.
    uint8_t acBits[1 << kFastBits] = {};
    uint8_t acRun[1 << kFastBits] = {};
    int16_t acValue[1 << kFastBits] = {};

    // Codes of one length are consecutive from firstCode, and the next length starts at twice one
    // past the last code. With counts 0, 2, 1 for lengths 1 to 3, length 2 gets codes 00 and 01,
    // and length 3 starts at (0+2)*2 = 4, giving code 100.
    void Build() {
        int code = 0, index = 0;
        for (int len = 1; len <= 16; ++len) {
            firstCode[len] = code;
            firstIndex[len] = static_cast<uint16_t>(index);
            code = (code + count[len]) * 2;
            index += count[len];
        }
        std::memset(fast, 0, sizeof fast);
        // Shorter lengths first: the bit-by-bit match takes the shortest code.
        for (int len = 1; len <= kFastBits; ++len) {
            for (int i = 0; i < count[len]; ++i) {
                int c = firstCode[len] + i;
                // Counts that claim more codes than len bits can hold stop the fill here, so the
                // prefix index below stays inside fast.
                if (c >= (1 << len)) break;
                int shift = kFastBits - len;
                uint16_t entry = static_cast<uint16_t>((len << 8) | symbols[firstIndex[len] + i]);
                // A code of length len owns every prefix that starts with it: 2^(9-len) entries. A
                // 3-bit code, for example, fills 64 consecutive slots.
                for (int j = 0; j < (1 << shift); ++j) {
                    uint16_t& e = fast[(c << shift) | j];
                    // The first entry written wins; because lengths run upward, a slot keeps the
                    // shortest code, as a bit-by-bit match would.
                    if (!e) e = entry;
                }
            }
        }
        // Second pass for AC use: when the value bits follow the code inside the same 9-bit
        // prefix, the whole coefficient is stored. Symbols with size 0 (end of band and the
        // 16-zero run) are left to the slow path.
        for (int i = 0; i < (1 << kFastBits); ++i) {
            acBits[i] = 0;
            if (!fast[i]) continue;
            int len = fast[i] >> 8, sym = fast[i] & 0xFF;
            int size = sym & 0x0F;
            if (!size || len + size > kFastBits) continue;
            // The value bits sit right after the code. For a 3-bit code with size 2, v = (i >> 4)
            // & 3.
            int v = (i >> (kFastBits - len - size)) & ((1 << size) - 1);
            acBits[i] = static_cast<uint8_t>(len + size);
            acRun[i] = static_cast<uint8_t>(sym >> 4);
            // Same sign rule as Extend: with size 2, v = 1 gives 1 - 4 + 1 = -2, and v = 2 stays
            // 2.
            acValue[i] = static_cast<int16_t>(v < (1 << (size - 1)) ? v - (1 << size) + 1 : v);
        }
        defined = true;
    }
};

// Fixed-point colour conversion terms, 16 fraction bits. As luma enters whole
// (Y * 65536), (Y * 65536 + t + 32768) >> 16 equals Y + ((t + 32768) >> 16), so
// the chroma terms are rounded once here (red, blue) or once per chroma sample
// (green), and a pixel costs three additions and three clamps by table.
struct ColorTables {
    // Chroma contributions per sample value, centred on 128 and scaled by 65536; they are used as
    // they stand by the general conversion path in BuildRow.
    int crR[256], cbG[256], crG[256], cbB[256];
    // Red and blue terms already rounded to whole samples for the fast path, where luma is added
    // unscaled.
    int red[256], blue[256];
    // Sums range over -227..481; limit[v + kLimitBias] clamps them to 0..255.
    static constexpr int kLimitBias = 256;
    // 768 entries cover sums from -256 to 511, wider than the -227..481 the three terms can reach.
    uint8_t limit[768];
    ColorTables() {
        for (int i = 0; i < 256; ++i) {
            crR[i] = 91881 * (i - 128);
            cbG[i] = -22553 * (i - 128);
            crG[i] = -46802 * (i - 128);
            cbB[i] = 116130 * (i - 128);
            red[i] = (crR[i] + 32768) >> 16;
            blue[i] = (cbB[i] + 32768) >> 16;
        }
        for (int v = 0; v < 768; ++v) limit[v] = Clamp255(v - kLimitBias);
    }
    // Rounds the two green terms once, as a sum, so a pixel's green is not rounded twice.
    int Green(int cb, int cr) const { return (cbG[cb] + crG[cr] + 32768) >> 16; }
};
// Built on first call and shared by every decoder after that.
const ColorTables& Colors() {
    static const ColorTables tables;
    return tables;
}

// Multiplying by 0x0101010101010101 copies v into every byte of the word; memcpy stores it without
// needing dst to be aligned.
inline void Fill8(uint8_t* dst, uint8_t v) {
    const uint64_t word = 0x0101010101010101ull * v;
    std::memcpy(dst, &word, 8);
}

// Inverse DCT of one block of coefficients (natural order) into 8x8 samples;
// the coefficients are cleared as they are read, so the block is ready for the
// next unit. With kDequant the block holds quantised values that are scaled
// here; without it they were scaled (and clamped) while being decoded.
//
// Separable flow with 12 multiplications per 8-point pass (even part: one
// rotation; odd part: the shared-sum factorisation), constants scaled by 8192.
// Rows keep 2 extra fraction bits; the columns are rounded to a sample at the
// end. Dequantised values are clamped to +-16383 and row results to +-8191
// (with their 2 fraction bits +-32767); real 8-bit data stays far inside both,
// and the bounds keep every 32-bit sum of either pass below 2^31 (at most
// about 61300 times the largest input).
constexpr int kDequantLimit = 16383;
// Row-pass results are clamped to this bound, which is 8191 in whole units times 4 for the two
// fraction bits.
constexpr int kRowLimit = 32767;
// Clamps the product, so a coefficient of 200 with quantiser 99 gives 16383, not 19800.
inline int16_t Dequantise(int c, int q) {
    return static_cast<int16_t>(ClampInt(c * q, -kDequantLimit, kDequantLimit));
}

constexpr int k0298 = 2446, k0390 = 3196, k0541 = 4433, k0765 = 6270, k0899 = 7373, k1175 = 9633,
              k1501 = 12299, k1847 = 15137, k1961 = 16069, k2053 = 16819, k2562 = 20995,
              k3072 = 25172;

// One 8-point pass of the inverse DCT (13 fraction bits in the constants): the
// same butterfly serves the row and the column pass; out[i] is output i unscaled.
__attribute__((always_inline)) inline void Idct8(int d0, int d1, int d2, int d3, int d4, int d5,
                                                 int d6, int d7, int* out) {
    // Even part: d2 and d6 share one rotation through z1; d0 and d4 are scaled by 8192 to match
    // the 13-bit constants.
    int z1 = (d2 + d6) * k0541;
    int t2 = z1 - d6 * k1847, t3 = z1 + d2 * k0765;
    int t0 = (d0 + d4) * 8192, t1 = (d0 - d4) * 8192;
    int e0 = t0 + t3, e3 = t0 - t3, e1 = t1 + t2, e2 = t1 - t2;
    // Odd part: z5 is shared by all four odd outputs, and za to zd are each used by two of them,
    // which keeps the multiplications to 12.
    int z5 = (d7 + d3 + d5 + d1) * k1175;
    int za = -(d7 + d1) * k0899, zb = -(d5 + d3) * k2562;
    int zc = -(d7 + d3) * k1961 + z5, zd = -(d5 + d1) * k0390 + z5;
    int p0 = d7 * k0298 + za + zc, p1 = d5 * k2053 + zb + zd;
    int p2 = d3 * k3072 + zb + zc, p3 = d1 * k1501 + za + zd;
    // Outputs pair as butterflies: out[i] and out[7-i] share the even term and differ in the sign
    // of the odd term.
    out[0] = e0 + p3;
    out[7] = e0 - p3;
    out[1] = e1 + p2;
    out[6] = e1 - p2;
    out[2] = e2 + p1;
    out[5] = e2 - p1;
    out[3] = e3 + p0;
    out[4] = e3 - p0;
}

// The column pass over the row results; kLowRows when rows 4 to 7 are all 0
// (common for chroma and smooth areas), which drops their terms.
template <bool kLowRows>
inline void IdctColumns(const int* w, uint8_t* out, int stride) {
    // 13 + 2 fraction bits and the factor 8 of the two passes come off at the end.
    constexpr int kBias = (1 << 17) + (128 << 18);
    // The shift of 18 removes 13 constant bits, 2 row fraction bits and the factor 8; 2^17 rounds,
    // and 128 << 18 adds the level shift. An all-zero column gives 128.
    auto put = [](int s) { return Clamp255((s + kBias) >> 18); };
    for (int col = 0; col < 8; ++col) {
        const int* in = w + col;
        uint8_t* o = out + col;
        int d0 = in[0], d1 = in[8], d2 = in[16], d3 = in[24];
        // With kLowRows the compiler drops these loads and every term that multiplies them.
        int d4 = kLowRows ? 0 : in[32], d5 = kLowRows ? 0 : in[40];
        int d6 = kLowRows ? 0 : in[48], d7 = kLowRows ? 0 : in[56];
        int v[8];
        Idct8(d0, d1, d2, d3, d4, d5, d6, d7, v);
#pragma GCC unroll 8
        // Column results land one stride apart, so each column writes down the output block.
        for (int n = 0; n < 8; ++n) o[n * stride] = put(v[n]);
    }
}

template <bool kDequant>
void InverseDct(int16_t* coef, const uint16_t* quant, uint8_t* out, int stride) {
    int w[64];
    // Bit r is set when row r feeds anything into the column pass; the two shortcuts below test
    // it.
    unsigned nonzeroRows = 0;
    for (int r = 0; r < 8; ++r) {
        int16_t* in = coef + r * 8;
        int* o = w + r * 8;
        const int off = r * 8;
        // A row with only its first coefficient has eight equal outputs. Idct8 would give d0 *
        // 8192, and after the >> 11 with rounding that is d0 * 4, so the pass is skipped.
        if (!(in[1] | in[2] | in[3] | in[4] | in[5] | in[6] | in[7])) {
            int v = 0;
            if (in[0]) {
                v = ClampInt((kDequant ? Dequantise(in[0], quant[off]) : in[0]) * 4, -kRowLimit,
                             kRowLimit);
                // The other seven entries are already zero, so clearing the first one leaves the
                // row clean for the next block.
                in[0] = 0;
                nonzeroRows |= 1u << r;
            }
            for (int n = 0; n < 8; ++n) o[n] = v;
            continue;
        }
        nonzeroRows |= 1u << r;
        int d0, d1, d2, d3, d4, d5, d6, d7;
        if (kDequant) {
            const uint16_t* q = quant + off;
            d0 = Dequantise(in[0], q[0]);
            d1 = Dequantise(in[1], q[1]);
            d2 = Dequantise(in[2], q[2]);
            d3 = Dequantise(in[3], q[3]);
            d4 = Dequantise(in[4], q[4]);
            d5 = Dequantise(in[5], q[5]);
            d6 = Dequantise(in[6], q[6]);
            d7 = Dequantise(in[7], q[7]);
        } else {
            d0 = in[0], d1 = in[1], d2 = in[2], d3 = in[3];
            d4 = in[4], d5 = in[5], d6 = in[6], d7 = in[7];
        }
        // Clears the eight 16-bit coefficients of this row once they are held in d0 to d7.
        std::memset(in, 0, 16);
        int v[8];
        Idct8(d0, d1, d2, d3, d4, d5, d6, d7, v);
        constexpr int kRound = 1 << 10;
        // Dropping 11 of the 13 constant bits leaves the 2 fraction bits the column pass expects.
        auto keep = [](int v) { return ClampInt((v + kRound) >> 11, -kRowLimit, kRowLimit); };
#pragma GCC unroll 8
        for (int n = 0; n < 8; ++n) o[n] = keep(v[n]);
    }
    // With only row 0 nonzero, each column has one input w[col]. The column result (w * 8192 +
    // 2^17 + 128 * 2^18) >> 18 reduces to ((w + 16) >> 5) + 128. A dequantised DC of 160 gives w =
    // 640, then (656 >> 5) + 128 = 148 for all 64 samples. An all-zero block also ends here, as
    // 128.
    if ((nonzeroRows & ~1u) == 0) {
        // Only the first row: every column is flat; one output row repeated.
        uint8_t line[8];
        for (int col = 0; col < 8; ++col) line[col] = Clamp255(((w[col] + 16) >> 5) + 128);
        for (int n = 0; n < 8; ++n) std::memcpy(out + n * stride, line, 8);
        return;
    }
    // Bits 4 to 7 clear means rows 4 to 7 are all zero, so the shorter column pass is used.
    if ((nonzeroRows & 0xF0) == 0)
        IdctColumns<true>(w, out, stride);
    else
        IdctColumns<false>(w, out, stride);
}

// Mid-grey 128 stands in for blocks that could not be decoded.
void FillFlat(uint8_t* out, int stride) {
    for (int r = 0; r < 8; ++r) Fill8(out + r * stride, 128);
}

}  // namespace

// Per-component state of the frame: sampling factors, table choices, DC predictor, and the sample
// or coefficient buffers sized by Prepare and DecodeFrame.
struct Component {
    // h and v are the sampling factors from the frame header (1 to 4); tq selects one of the four
    // quantisation tables.
    int id = 0, h = 1, v = 1, tq = 0;
    int dcTable = 0, acTable = 0;
    // DC prediction: each block's DC is coded as a difference from this value, which is reset at
    // every scan start and restart marker.
    int prevDc = 0;
    int blocksAcross = 0, blocksDown = 0;  // over the padded MCU grid
    int fx = 1, fy = 1;                    // enlargement to full resolution
    int stride = 0;                        // of rows
    // Holds v * 8 sample rows of stride bytes, which is one MCU row of this component; BuildRow
    // reads row r / fy from it.
    RunVector<uint8_t> rows;               // one MCU row of samples
    RunVector<uint8_t> expanded;           // one row enlarged horizontally
    RunVector<int16_t> coefs;              // frame mode: every block, natural order
};

struct DCTStream::Decoder {
    DCTStream* owner;
    Stream* src;

    // Frame and tables.
    bool frameSeen = false, progressive = false;
    int width = 0, height = 0, ncomp = 0;
    Component comp[4];
    int hmax = 1, vmax = 1, mcuW = 8, mcuH = 8, mcusAcross = 0, mcusDown = 0;
    // Quantisation tables in natural order; ReadQuant reorders the zigzag input through kZigzag.
    uint16_t quant[4][64] = {};
    // Counts tables defined in order from 0. Defining 0 and then 1 gives 2, while defining table 1
    // first leaves it at 0; only these tables feed EstimateQuality.
    int quantCount = 0;
    HuffTable dcTables[4], acTables[4];
    bool jfif = false, adobe = false;
    // -1 means undecided; reset copies the caller's value here, an Adobe segment overrides it, and
    // Prepare chooses one if it is still -1.
    int colorTransform = -1;
    // Number of MCUs between restart markers; 0 means the data has none.
    int restartInterval = 0;

    // Current scan.
    int scanComp[4] = {};
    // Component indices in the order the scan header lists them; only the first scanCount entries
    // are used.
    int scanCount = 0;
    // ss..se is the coefficient band of the scan (zigzag positions); ah and al are the previous
    // and current bit positions of successive approximation.
    int ss = 0, se = 63, ah = 0, al = 0;

    // Entropy-coded input: bitCount bits, right-aligned in bitBuf. Once a marker
    // or the end of the data is met, zero bytes are appended; padBits counts
    // them, so taking more bits than were real shows as bitCount < padBits.
    uint64_t bitBuf = 0;
    int bitCount = 0, padBits = 0;
    // A marker code already taken from the source but not yet handled; NextMarker returns it
    // before reading further.
    int pendingMarker = -1;
    bool srcEnded = false;
    // restartsLeft counts MCUs until the next marker, nextRestart cycles through 0xD0..0xD7, and
    // eobrun is how many more blocks of the band end with no further coefficients.
    int restartsLeft = 0, nextRestart = 0xD0, eobrun = 0;

    // Output.
    bool rowMode = false, frameDecoded = false, finished = false;
    bool dataError = false, trailerChecked = false, ready = false;
    // mcuRow is the next MCU row to load, rowInMcu the next sample row within the loaded one, and
    // outY the count of image rows produced.
    int mcuRow = 0, rowInMcu = 0, outY = 0;
    bool mcuLoaded = false;
    RunVector<uint8_t> outRow;

    Decoder(DCTStream* o, Stream* s) : owner(o), src(s) {}

    template <typename... Args>
    void Error(unsigned damage, const char* format, const Args&... args) {
        // Reports at the source's current position and records the damage kind on the owning
        // stream.
        ReportLibraryError(errSyntaxError, src->currentPos(), format, args...);
        owner->MarkDamaged(damage);
    }

    // Returns -1 at the end of the source data.
    int Byte() { return src->readByte(); }
    int Read16() {
        int a = Byte();
        int b = Byte();
        // Big-endian pair; -1 if either byte is missing.
        return (a < 0 || b < 0) ? -1 : (a << 8) | b;
    }
    // Table segments (DHT, DQT): the length less its own two bytes, and one byte of the
    // table; both report a truncated header and answer false when the data ends.
    bool SegmentLength(int* remaining) {
        int len = Read16();
        if (len < 0) {
            Error(kDamageTruncated, "Bad DCT header");
            return false;
        }
        *remaining = len - 2;
        return true;
    }
    bool SegmentByte(int* value) {
        *value = Byte();
        if (*value < 0) {
            Error(kDamageTruncated, "Bad DCT header");
            return false;
        }
        return true;
    }
    // Skips n bytes; false when the data ends first.
    bool Skip(int n) {
        for (int i = 0; i < n; ++i)
            if (Byte() < 0) return false;
        return true;
    }

    // Skips to the next 0xFF, then past any run of 0xFF fill bytes. A following 0 is a stuffed
    // data byte, not a marker, so the search goes on. Returns the marker code, or -1 when the data
    // ends.
    int NextMarker() {
        if (pendingMarker >= 0) {
            int m = pendingMarker;
            pendingMarker = -1;
            return m;
        }
        for (;;) {
            int c = Byte();
            while (c != 0xFF) {
                if (c < 0) return -1;
                c = Byte();
            }
            do {
                c = Byte();
            } while (c == 0xFF);
            if (c != 0) return c;
        }
    }

    // Header segments; each answers false after reporting.
    bool ReadHeaders();
    bool ReadFrame(bool isProgressive);
    bool ReadHuffman();
    bool ReadQuant();
    bool ReadRestartInterval();
    bool ReadJfif();
    bool ReadAdobe();
    bool ReadScan();
    bool Prepare();

    // Entropy decoding.
    void Fill() {
        // Keeps bitBuf filled past 56 bits: the loop adds a byte only while bitCount <= 56, so 64
        // bits is never exceeded. Once a marker or the end is met, zero bytes are appended instead
        // and counted in padBits.
        while (bitCount <= 56) {
            if (pendingMarker >= 0 || srcEnded) {
                bitBuf <<= 8;
                bitCount += 8;
                padBits += 8;
                continue;
            }
            // Runs of plain bytes straight from the source's buffer.
            const uint8_t* p;
            int avail = src->PeekBlock(&p);
            if (avail > 0) {
                int used = 0;
                // Fast run: copies bytes from the source's block until the buffer is full or a
                // 0xFF appears, because 0xFF needs the stuffing check below.
                while (bitCount <= 56 && used < avail && p[used] != 0xFF) {
                    bitBuf = (bitBuf << 8) | p[used++];
                    bitCount += 8;
                }
                src->SkipBytes(used);
                // Stopped by a full buffer with a plain byte next: the continue lets the while
                // test end the loop.
                if (used < avail && p[used] != 0xFF) continue;
                if (bitCount > 56) break;
                // The block ran out with no 0xFF met: ask for the next block.
                if (used == avail) continue;
            }
            int b = Byte();
            if (b < 0) {
                srcEnded = true;
                continue;
            }
            // 0xFF followed by 00 is a data byte of 0xFF: the inner loop leaves c at 0, and b is
            // appended below.
            if (b == 0xFF) {
                int c;
                do {
                    c = Byte();
                } while (c == 0xFF);
                // Any other code is a marker. It is kept pending for the header reader, and from
                // here on Fill pads with zeros.
                if (c != 0) {
                    if (c < 0)
                        srcEnded = true;
                    else
                        pendingMarker = c;
                    continue;
                }
            }
            bitBuf = (bitBuf << 8) | static_cast<unsigned>(b);
            bitCount += 8;
        }
    }
    int GetBits(int n) {
        if (bitCount < n) Fill();
        // Fill leaves at least 57 bits, so bitCount - n is never negative for the n of at most 16
        // used here.
        int v = static_cast<int>((bitBuf >> (bitCount - n)) & ((uint64_t(1) << n) - 1));
        bitCount -= n;
        return v;
    }
    int Decode(const HuffTable& t) {
        if (bitCount < 16) Fill();
        // Takes 16 bits of lookahead, enough for the longest code; the top 9 bits index the fast
        // table.
        unsigned look = static_cast<unsigned>(bitBuf >> (bitCount - 16)) & 0xFFFF;
        unsigned e = t.fast[look >> (16 - kFastBits)];
        if (e) {
            bitCount -= static_cast<int>(e >> 8);
            return static_cast<int>(e & 0xFF);
        }
        // Canonical search: the first len bits minus firstCode[len], when inside count[len], is
        // the symbol's offset within that length.
        for (int len = kFastBits + 1; len <= 16; ++len) {
            int code = static_cast<int>(look >> (16 - len)) - t.firstCode[len];
            if (code >= 0 && code < t.count[len]) {
                bitCount -= len;
                return t.symbols[t.firstIndex[len] + code];
            }
        }
        // No code of any length matched these bits.
        return -1;
    }
    // Turns s raw bits into a signed value: a clear top bit means negative. With s = 3, v = 2
    // gives 2 - 8 + 1 = -5, and v = 5 stays 5.
    static int Extend(int v, int s) { return v < (1 << (s - 1)) ? v - (1 << s) + 1 : v; }
    // Drops buffered bits at a scan start or a restart, where the data before a marker ends on a
    // byte boundary.
    void ClearBits() {
        bitBuf = 0;
        bitCount = 0;
        padBits = 0;
    }
    // False (reported) when the unit used bits past a marker or the data end.
    bool CheckOverrun() {
        // bitCount < padBits means some consumed bits were padding. With 16 pad bits appended and
        // 10 bits left, 6 pad bits were used.
        if (bitCount >= padBits) return true;
        if (pendingMarker >= 0)
            Error(kDamageCorrupt, "Bad DCT data: missing 00 after ff");
        else
            Error(kDamageTruncated, "Bad DCT data: unexpected end of data");
        return false;
    }
    bool BadHuffman() {
        Error(kDamageCorrupt, "Bad Huffman code in DCT stream");
        return false;
    }

    // Every scan starts with empty bits, a full restart count, the first restart code, no
    // end-of-band run and zero DC predictors.
    void StartScan() {
        ClearBits();
        restartsLeft = restartInterval;
        nextRestart = 0xD0;
        eobrun = 0;
        for (auto& c : comp) c.prevDc = 0;
    }
    // Before every MCU: consumes the restart marker when one is due.
    bool RestartCheck() {
        if (!restartInterval) return true;
        // restartsLeft reaches 0 after restartInterval MCUs, and the marker must then come next in
        // the data.
        if (restartsLeft == 0) {
            ClearBits();
            int m = NextMarker();
            if (m != nextRestart) {
                // A wrong marker stays pending so that ReadHeaders, in frame mode, can still act
                // on it.
                if (m >= 0) pendingMarker = m;
                Error(kDamageCorrupt, "Bad DCT data: incorrect restart marker");
                return false;
            }
            // Restart codes run 0xD0 to 0xD7 and then wrap back to 0xD0.
            nextRestart = nextRestart == 0xD7 ? 0xD0 : nextRestart + 1;
            restartsLeft = restartInterval;
            eobrun = 0;
            for (auto& c : comp) c.prevDc = 0;
        }
        --restartsLeft;
        return true;
    }

    // With q the values are dequantised as they are placed (row mode).
    bool DecodeSequential(Component& c, int16_t* blk, const uint16_t* q = nullptr);
    bool DecodeDcFirst(Component& c, int16_t* blk);
    bool DecodeDcRefine(int16_t* blk);
    bool DecodeAcFirst(Component& c, int16_t* blk);
    bool DecodeAcRefine(Component& c, int16_t* blk);
    // A band starting at 0 is a DC scan, otherwise an AC scan; ah == 0 marks the first pass over
    // those bits, and other values a refinement.
    bool DecodeProgressive(Component& c, int16_t* blk) {
        if (ss == 0) return ah == 0 ? DecodeDcFirst(c, blk) : DecodeDcRefine(blk);
        return ah == 0 ? DecodeAcFirst(c, blk) : DecodeAcRefine(c, blk);
    }

    bool DecodeMcuRow();
    bool DecodeFrame();
    void DecodeScanIntoPlanes();
    void LoadMcuRowFromPlanes();
    void BuildRow(int rowInMcu, uint8_t* out);
    void CheckTrailer();
};

// Reads marker segments until a scan header, then returns ReadScan's result. It runs at reset for
// the first scan and again in DecodeFrame after each scan.
bool DCTStream::Decoder::ReadHeaders() {
    for (;;) {
        int m = NextMarker();
        switch (m) {
            case -1:
                Error(kDamageTruncated, "Bad DCT header");
                return false;
            // 0xC0 and 0xC1 read a sequential frame header, 0xC2 a progressive one.
            case 0xC0:
            case 0xC1:
                if (!ReadFrame(false)) return false;
                break;
            case 0xC2:
                if (!ReadFrame(true)) return false;
                break;
            case 0xC4:
                if (!ReadHuffman()) return false;
                break;
            // 0xD8 has no segment to read.
            case 0xD8:
                break;
            case 0xD9:
                // 0xD9 answers false without a report; DecodeFrame's scan loop ends on it.
                return false;
            case 0xDA:
                return ReadScan();
            case 0xDB:
                if (!ReadQuant()) return false;
                break;
            case 0xDD:
                if (!ReadRestartInterval()) return false;
                break;
            case 0xE0:
                if (!ReadJfif()) return false;
                break;
            case 0xE2: {
                int len = Read16();
                if (len < 0 || !Skip(len - 2)) {
                    Error(kDamageTruncated, "Bad DCT APP1 marker");
                    return false;
                }
                break;
            }
            case 0xEE:
                if (!ReadAdobe()) return false;
                break;
            default:
                // Remaining codes from 0xE0 up are skipped by their length field; anything below
                // that not listed is reported as unsupported.
                if (m >= 0xE0) {
                    int len = Read16();
                    if (len > 2) Skip(len - 2);
                    break;
                }
                // Arithmetic coding (SOF9..), lossless and hierarchical frames.
                Error(kDamageUnsupported, "Unknown DCT marker <{0:02x}>", m);
                return false;
        }
    }
}

bool DCTStream::Decoder::ReadFrame(bool isProgressive) {
    if (frameSeen) {
        // Buffers are sized from the first frame header; a second one would
        // describe a different image.
        Error(kDamageCorrupt, "Bad DCT header: second frame header");
        return false;
    }
    // The segment length is read and not checked.
    Read16();
    int precision = Byte();
    int h = Read16();
    int w = Read16();
    int n = Byte();
    if (n < 0 || w < 0 || h < 0 || precision < 0) {
        Error(kDamageTruncated, "Bad DCT header");
        return false;
    }
    if (n < 1 || n > 4) {
        ncomp = 0;
        Error(kDamageCorrupt, "Bad number of components in DCT stream");
        return false;
    }
    if (precision != 8) {
        Error(kDamageUnsupported, "Bad DCT precision {0:d}", precision);
        return false;
    }
    for (int i = 0; i < n; ++i) {
        int id = Byte(), hv = Byte(), tq = Byte();
        if (tq < 0) {
            Error(kDamageTruncated, "Bad DCT header");
            return false;
        }
        comp[i].id = id;
        // High nibble is horizontal sampling, low nibble vertical.
        comp[i].h = hv >> 4;
        comp[i].v = hv & 0x0F;
        comp[i].tq = tq;
        if (comp[i].h < 1 || comp[i].h > 4 || comp[i].v < 1 || comp[i].v > 4) {
            Error(kDamageCorrupt, "Bad DCT sampling factors");
            return false;
        }
        if (tq > 3) {
            Error(kDamageCorrupt, "Bad DCT quantization table");
            return false;
        }
    }
    // The frame is recorded only after every component has passed its checks.
    width = w;
    height = h;
    ncomp = n;
    progressive = isProgressive;
    frameSeen = true;
    return true;
}

bool DCTStream::Decoder::ReadHuffman() {
    int remaining;
    if (!SegmentLength(&remaining)) return false;
    // One segment may define several tables; each costs 17 bytes of header plus its symbol count.
    while (remaining > 0) {
        int index;
        if (!SegmentByte(&index)) return false;
        if ((index & 0x0F) > 3) {
            Error(kDamageCorrupt, "Bad DCT Huffman table");
            return false;
        }
        // The low nibble is the table number and bit 4 chooses the AC set.
        HuffTable& t = (index & 0x10) ? acTables[index & 0x0F] : dcTables[index & 0x0F];
        int total = 0;
        uint16_t counts[17] = {};
        for (int l = 1; l <= 16; ++l) {
            int c;
            if (!SegmentByte(&c)) return false;
            counts[l] = static_cast<uint16_t>(c);
            total += c;
        }
        // More than 256 symbols would overrun symbols.
        if (total > 256) {
            Error(kDamageCorrupt, "Bad DCT Huffman table");
            return false;
        }
        // Counts are copied only once their total has passed the check.
        std::memcpy(t.count, counts, sizeof counts);
        for (int i = 0; i < total; ++i) {
            int s;
            if (!SegmentByte(&s)) return false;
            t.symbols[i] = static_cast<uint8_t>(s);
        }
        t.Build();
        remaining -= 17 + total;
    }
    return true;
}

bool DCTStream::Decoder::ReadQuant() {
    int remaining;
    if (!SegmentLength(&remaining)) return false;
    while (remaining > 0) {
        int pt;
        if (!SegmentByte(&pt)) return false;
        // Precision 0 means 8-bit entries, 1 means 16-bit entries; t is the table number.
        int prec = pt >> 4, t = pt & 0x0F;
        if (prec > 1 || t > 3) {
            Error(kDamageCorrupt, "Bad DCT quantization table");
            return false;
        }
        if (t == quantCount) quantCount = t + 1;
        for (int i = 0; i < 64; ++i) {
            int q = prec ? Read16() : Byte();
            if (q < 0) {
                Error(kDamageTruncated, "Bad DCT header");
                return false;
            }
            // Entries arrive in zigzag order and are stored in natural order.
            quant[t][kZigzag[i]] = static_cast<uint16_t>(q);
        }
        // One selector byte plus 128 or 64 bytes of entries.
        remaining -= prec ? 129 : 65;
    }
    // The estimate is redone after every quantisation segment, so the last one decides.
    if (quantCount > 0) owner->jpegQuality_ = EstimateQuality(quant, quantCount);
    return true;
}

bool DCTStream::Decoder::ReadRestartInterval() {
    int len = Read16();
    // This segment is always 4 bytes: the length field and one 16-bit interval.
    if (len != 4) {
        Error(kDamageCorrupt, "Bad DCT restart interval");
        return false;
    }
    int ri = Read16();
    if (ri < 0) {
        Error(kDamageTruncated, "Bad DCT restart interval");
        return false;
    }
    restartInterval = ri;
    return true;
}

bool DCTStream::Decoder::ReadJfif() {
    int len = Read16();
    if (len < 0) {
        Error(kDamageTruncated, "Bad DCT APP0 marker");
        return false;
    }
    int payload = len - 2;
    // Only a payload of at least five bytes is compared against the identifier; the rest is
    // skipped.
    if (payload >= 5) {
        uint8_t buf[5];
        for (auto& b : buf) {
            int c = Byte();
            if (c < 0) {
                Error(kDamageTruncated, "Bad DCT APP0 marker");
                return false;
            }
            b = static_cast<uint8_t>(c);
        }
        if (std::memcmp(buf, "JFIF\0", 5) == 0) jfif = true;
        payload -= 5;
    }
    if (payload > 0 && !Skip(payload)) {
        Error(kDamageTruncated, "Bad DCT APP0 marker");
        return false;
    }
    return true;
}

bool DCTStream::Decoder::ReadAdobe() {
    int len = Read16();
    // 14 covers the length field plus the 12 bytes read below.
    if (len < 14) {
        Error(kDamageCorrupt, "Bad DCT Adobe APP14 marker");
        return false;
    }
    uint8_t buf[12];
    for (auto& b : buf) {
        int c = Byte();
        if (c < 0) {
            Error(kDamageTruncated, "Bad DCT Adobe APP14 marker");
            return false;
        }
        b = static_cast<uint8_t>(c);
    }
    if (std::memcmp(buf, "Adobe", 5) != 0) {
        Error(kDamageCorrupt, "Bad DCT Adobe APP14 marker");
        return false;
    }
    // Byte 11 of the segment body holds the transform flag, which overrides both the caller's
    // value and Prepare's default.
    colorTransform = buf[11];
    adobe = true;
    if (!Skip(len - 2 - 12)) {
        Error(kDamageTruncated, "Bad DCT Adobe APP14 marker");
        return false;
    }
    return true;
}

bool DCTStream::Decoder::ReadScan() {
    int len = Read16();
    int n = Byte();
    if (n < 0) {
        Error(kDamageTruncated, "Bad DCT header");
        return false;
    }
    if (n < 1 || n > 4) {
        Error(kDamageCorrupt, "Bad number of components in DCT stream");
        return false;
    }
    // Length field (2), count byte (1), two bytes per component and three trailing bytes.
    if (len != 2 * n + 6) {
        Error(kDamageCorrupt, "Bad DCT scan info block");
        return false;
    }
    bool used[4] = {};
    for (int i = 0; i < n; ++i) {
        int id = Byte();
        int sel = Byte();
        int j = -1;
        if (id >= 0) {
            // Tries the same position first, since scans usually list components in frame order.
            if (i < ncomp && comp[i].id == id) {
                j = i;
            } else {
                for (int k = 0; k < ncomp; ++k)
                    if (comp[k].id == id) {
                        j = k;
                        break;
                    }
            }
        }
        // A component named twice would leave another one undecoded while the
        // scan counts as holding all of them.
        if (j < 0 || used[j] || sel < 0) {
            Error(kDamageCorrupt, "Bad DCT component ID in scan info block");
            return false;
        }
        used[j] = true;
        if ((sel >> 4) > 3 || (sel & 0x0F) > 3) {
            Error(kDamageCorrupt, "Bad DCT Huffman table");
            return false;
        }
        // High nibble selects the DC table, low nibble the AC table.
        comp[j].dcTable = sel >> 4;
        comp[j].acTable = sel & 0x0F;
        scanComp[i] = j;
    }
    int first = Byte();
    int last = Byte();
    if (first < 0 || last < 0 || last > 63 || last < first) {
        Error(kDamageCorrupt, "Bad DCT coefficient numbers in scan info block");
        return false;
    }
    int approx = Byte();
    if (approx < 0) {
        Error(kDamageTruncated, "Bad DCT header");
        return false;
    }
    if (progressive) {
        // DC and AC bands never share a scan, AC scans hold one component, and
        // the bit positions stay within what 16-bit coefficients can hold.
        if ((first == 0 && last != 0) || (first > 0 && n != 1) || (approx >> 4) > 13 ||
            (approx & 0x0F) > 13) {
            Error(kDamageCorrupt, "Bad DCT scan info block");
            return false;
        }
    }
    scanCount = n;
    ss = first;
    se = last;
    ah = approx >> 4;
    al = approx & 0x0F;
    return true;
}

// Decodes one sequential block into blk, which must be all zero on entry; InverseDct leaves it
// cleared. Runs of zeros are skipped without writing.
bool DCTStream::Decoder::DecodeSequential(Component& c, int16_t* blk, const uint16_t* q) {
    int s = Decode(dcTables[c.dcTable]);
    // The DC category is a bit count; categories above 16 would ask GetBits for more than it
    // serves.
    if (s < 0 || s > 16) return BadHuffman();
    int diff = s ? Extend(GetBits(s), s) : 0;
    c.prevDc = Wrap16(c.prevDc + diff);
    blk[0] = q ? Dequantise(c.prevDc, q[0]) : static_cast<int16_t>(c.prevDc);
    const HuffTable& act = acTables[c.acTable];
    for (int k = 1; k < 64;) {
        if (bitCount < 16) Fill();
        unsigned prefix =
            static_cast<unsigned>(bitBuf >> (bitCount - kFastBits)) & ((1u << kFastBits) - 1);
        // Fast path: the 9-bit prefix holds the code and value bits of one nonzero coefficient, so
        // one lookup yields run, value and bit count.
        if (act.acBits[prefix]) {
            bitCount -= act.acBits[prefix];
            k += act.acRun[prefix];
            // A run past the last coefficient ends the block.
            if (k > 63) break;
            int z = kZigzag[k];
            blk[z] = q ? Dequantise(act.acValue[prefix], q[z]) : act.acValue[prefix];
            ++k;
            continue;
        }
        int rs = Decode(act);
        if (rs < 0) return BadHuffman();
        int r = rs >> 4, sz = rs & 0x0F;
        // Size 0 with run 15 skips 16 zero coefficients; size 0 with any other run ends the block.
        if (sz == 0) {
            if (r != 15) break;
            k += 16;
            continue;
        }
        k += r;
        if (k > 63) break;
        int z = kZigzag[k], v = Extend(GetBits(sz), sz);
        blk[z] = q ? Dequantise(v, q[z]) : static_cast<int16_t>(v);
        ++k;
    }
    return CheckOverrun();
}

bool DCTStream::Decoder::DecodeDcFirst(Component& c, int16_t* blk) {
    int s = Decode(dcTables[c.dcTable]);
    if (s < 0 || s > 16) return BadHuffman();
    int diff = s ? Extend(GetBits(s), s) : 0;
    c.prevDc = Wrap16(c.prevDc + diff);
    // DC first pass: the value is shifted up by al, leaving the lower bits to later refinement
    // scans.
    blk[0] = Wrap16(c.prevDc * (1 << al));
    return CheckOverrun();
}

bool DCTStream::Decoder::DecodeDcRefine(int16_t* blk) {
    // Refinement sends one bit per block: the DC's bit at position al.
    if (GetBits(1)) blk[0] = Wrap16(blk[0] | (1 << al));
    return CheckOverrun();
}

bool DCTStream::Decoder::DecodeAcFirst(Component& c, int16_t* blk) {
    // Inside an end-of-band run this block has nothing in the band and reads no bits.
    if (eobrun > 0) {
        --eobrun;
        return true;
    }
    const HuffTable& act = acTables[c.acTable];
    for (int k = ss; k <= se;) {
        int rs = Decode(act);
        if (rs < 0) return BadHuffman();
        int r = rs >> 4, s = rs & 0x0F;
        if (s == 0) {
            if (r < 15) {
                // An end-of-band code covers 2^r blocks plus r extra bits, and this block is one
                // of them. With r = 2 and bits 01 the run is 5, so eobrun = 3 + 1 = 4 blocks
                // remain.
                eobrun = (1 << r) - 1;
                if (r) eobrun += GetBits(r);
                break;
            }
            k += 16;
            continue;
        }
        k += r;
        if (k > 63) break;
        // The new coefficient is shifted up by al, like the DC first pass.
        blk[kZigzag[k]] = Wrap16(Extend(GetBits(s), s) * (1 << al));
        ++k;
    }
    return CheckOverrun();
}

bool DCTStream::Decoder::DecodeAcRefine(Component& c, int16_t* blk) {
    // p1 is the bit being refined; m1 is used for negative values.
    const int p1 = 1 << al, m1 = -p1;
    auto refine = [&](int z) {
        // A correction bit moves an already nonzero coefficient one step of p1 away from zero, and
        // only when that bit is not yet set.
        if (GetBits(1) && (blk[z] & p1) == 0) blk[z] = Wrap16(blk[z] + (blk[z] >= 0 ? p1 : m1));
    };
    const HuffTable& act = acTables[c.acTable];
    int k = ss;
    if (eobrun == 0) {
        while (k <= se) {
            int rs = Decode(act);
            if (rs < 0) return BadHuffman();
            int r = rs >> 4, s = rs & 0x0F;
            int value = 0;
            if (s) {
                // A new coefficient in a refinement scan is always plus or minus p1; one bit gives
                // its sign.
                value = GetBits(1) ? p1 : m1;
            } else if (r != 15) {
                // Unlike the first pass, eobrun here includes this block; it is counted down after
                // the rest of this block's band is refined below.
                eobrun = 1 << r;
                if (r) eobrun += GetBits(r);
                break;
            }
            // Skip r coefficients that are still zero (refining the others on
            // the way), then place the new one at the next zero.
            while (k <= se) {
                int z = kZigzag[k++];
                if (blk[z] != 0) {
                    refine(z);
                } else if (r == 0) {
                    if (value) blk[z] = static_cast<int16_t>(value);
                    break;
                } else {
                    --r;
                }
            }
        }
    }
    // Inside an end-of-band run, the remaining nonzero coefficients of the band still get their
    // correction bits.
    if (eobrun > 0) {
        for (; k <= se; ++k) {
            int z = kZigzag[k];
            if (blk[z] != 0) refine(z);
        }
        --eobrun;
    }
    return CheckOverrun();
}

bool DCTStream::Decoder::Prepare() {
    if (!frameSeen) {
        Error(kDamageCorrupt, "Bad DCT header");
        return false;
    }
    // A single-component image is coded one block at a time whatever its factors say, so they are
    // treated as 1 by 1.
    if (ncomp == 1) comp[0].h = comp[0].v = 1;
    hmax = vmax = 1;
    for (int i = 0; i < ncomp; ++i) {
        hmax = std::max(hmax, comp[i].h);
        vmax = std::max(vmax, comp[i].v);
    }
    for (int i = 0; i < ncomp; ++i) {
        // Samples are enlarged by whole factors only.
        if (hmax % comp[i].h || vmax % comp[i].v) {
            Error(kDamageUnsupported, "Bad DCT sampling factors");
            return false;
        }
    }
    if (width <= 0 || height <= 0) {
        Error(kDamageCorrupt, "Invalid image size in DCT stream");
        return false;
    }
    mcuW = 8 * hmax;
    mcuH = 8 * vmax;
    // Rounds up to whole MCUs: width 100 with mcuW 16 gives 7 MCUs, 112 columns wide.
    mcusAcross = (width + mcuW - 1) / mcuW;
    mcusDown = (height + mcuH - 1) / mcuH;
    if (colorTransform == -1) {
        bool rgbIds = ncomp == 3 && comp[0].id == 82 && comp[1].id == 71 && comp[2].id == 66;
        // Three components get the colour transform when a JFIF marker was seen, or unless their
        // ids are 82, 71 and 66.
        colorTransform = (ncomp == 3 && (jfif || !rgbIds)) ? 1 : 0;
    }
    // Row mode needs a sequential first scan that holds every component; anything else decodes the
    // whole frame into planes first.
    rowMode = !progressive && scanCount == ncomp;
    uint64_t samples = 0;
    for (int i = 0; i < ncomp; ++i) {
        Component& c = comp[i];
        c.fx = hmax / c.h;
        c.fy = vmax / c.v;
        c.blocksAcross = mcusAcross * c.h;
        c.blocksDown = mcusDown * c.v;
        c.stride = c.blocksAcross * 8;
        samples += uint64_t(c.blocksAcross) * c.blocksDown * 64;
    }
    if (!rowMode) {
        uint64_t padded = uint64_t(mcusAcross) * mcuW * uint64_t(mcusDown) * mcuH;
        // Only frame mode stores whole planes, so only it is held to the size bound and the sample
        // budget.
        if (padded * 4 > 2147483647u) {
            Error(kDamageLimit, "Invalid image size in DCT stream");
            return false;
        }
        if (samples > owner->pixelBudget_) {
            Error(kDamageLimit, "Invalid image size in DCT stream");
            return false;
        }
    }
    try {
        for (int i = 0; i < ncomp; ++i) {
            Component& c = comp[i];
            // Rows start at 128, so blocks never decoded read as mid-grey.
            c.rows.assign(size_t(c.stride) * c.v * 8, 128);
            if (c.fx > 1) c.expanded.assign(size_t(mcusAcross) * mcuW, 0);
        }
        // One output row: width pixels of ncomp bytes each.
        outRow.assign(size_t(width) * ncomp, 0);
    } catch (const std::bad_alloc&) {
        Error(kDamageLimit, "Invalid image size in DCT stream");
        return false;
    }
    StartScan();
    return true;
}

// Decodes and transforms one MCU row of an interleaved sequential scan into the component rows.
// After the first failure the rest of the row is filled flat, and dataError makes NextRow stop
// once the rows already decoded are out.
bool DCTStream::Decoder::DecodeMcuRow() {
    int16_t blk[64] = {};
    bool ok = !dataError;
    for (int mx = 0; mx < mcusAcross; ++mx) {
        if (ok && !RestartCheck()) ok = false;
        for (int i = 0; i < scanCount; ++i) {
            Component& c = comp[scanComp[i]];
            const uint16_t* q = quant[c.tq];
            for (int by = 0; by < c.v; ++by) {
                for (int bx = 0; bx < c.h; ++bx) {
                    // Block (bx, by) of MCU mx sits at column (mx*h + bx)*8 and row by*8 within
                    // this component's rows.
                    uint8_t* dst = c.rows.data() + size_t(by) * 8 * c.stride + (mx * c.h + bx) * 8;
                    if (ok) ok = DecodeSequential(c, blk, q);
                    if (ok) {
                        InverseDct<false>(blk, q, dst, c.stride);  // leaves blk cleared
                    } else {
                        // A failed block may be partly filled, so it is cleared for the next one.
                        std::memset(blk, 0, sizeof blk);
                        FillFlat(dst, c.stride);
                    }
                }
            }
        }
    }
    if (!ok) dataError = true;
    return true;
}

// Decodes one scan's units into the coefficient planes. On the first failure the scan stops, and
// its remaining blocks keep what earlier scans left.
void DCTStream::Decoder::DecodeScanIntoPlanes() {
    StartScan();
    if (scanCount == 1) {
        Component& c = comp[scanComp[0]];
        // A single-component scan covers only the blocks the image touches.
        int compW = (width * c.h + hmax - 1) / hmax;
        int compH = (height * c.v + vmax - 1) / vmax;
        int bw = (compW + 7) / 8, bh = (compH + 7) / 8;
        for (int by = 0; by < bh; ++by) {
            for (int bx = 0; bx < bw; ++bx) {
                if (!RestartCheck()) return;
                int16_t* blk = c.coefs.data() + (size_t(by) * c.blocksAcross + bx) * 64;
                bool ok = progressive ? DecodeProgressive(c, blk) : DecodeSequential(c, blk);
                if (!ok) return;
            }
        }
        return;
    }
    for (int my = 0; my < mcusDown; ++my) {
        for (int mx = 0; mx < mcusAcross; ++mx) {
            if (!RestartCheck()) return;
            for (int i = 0; i < scanCount; ++i) {
                Component& c = comp[scanComp[i]];
                for (int by = 0; by < c.v; ++by) {
                    for (int bx = 0; bx < c.h; ++bx) {
                        // The same MCU-to-block mapping as row mode, but into whole planes, with
                        // rows counted from the top of the image.
                        size_t bi = size_t(my * c.v + by) * c.blocksAcross + mx * c.h + bx;
                        int16_t* blk = c.coefs.data() + bi * 64;
                        bool ok =
                            progressive ? DecodeProgressive(c, blk) : DecodeSequential(c, blk);
                        if (!ok) return;
                    }
                }
            }
        }
    }
}

// Frame mode: allocates zeroed coefficient planes, then decodes scans until ReadHeaders meets the
// end marker, an error or the scan limit. The first scan's header was already read by reset.
bool DCTStream::Decoder::DecodeFrame() {
    frameDecoded = true;
    try {
        for (int i = 0; i < ncomp; ++i) {
            Component& c = comp[i];
            c.coefs.assign(size_t(c.blocksAcross) * c.blocksDown * 64, 0);
        }
    } catch (const std::bad_alloc&) {
        Error(kDamageLimit, "Invalid image size in DCT stream");
        return false;
    }
    int scans = 0;
    do {
        DecodeScanIntoPlanes();
        if (++scans >= kMaxScans) {
            Error(kDamageLimit, "Too many scans in DCT stream");
            break;
        }
        // A sequential scan after a damaged one would decode against a
        // position that is no longer known; the header reader resynchronises
        // on the next marker.
    } while (ReadHeaders());
    return true;
}

// Dequantises and transforms one MCU row of every component from its planes; InverseDct clears the
// coefficients it reads, and each block is read only once.
void DCTStream::Decoder::LoadMcuRowFromPlanes() {
    for (int i = 0; i < ncomp; ++i) {
        Component& c = comp[i];
        const uint16_t* q = quant[c.tq];
        for (int by = 0; by < c.v; ++by) {
            size_t row = size_t(mcuRow) * c.v + by;
            for (int bx = 0; bx < c.blocksAcross; ++bx) {
                int16_t* blk = c.coefs.data() + (row * c.blocksAcross + bx) * 64;
                InverseDct<true>(blk, q, c.rows.data() + size_t(by) * 8 * c.stride + bx * 8,
                                 c.stride);
            }
        }
    }
}

// Builds output row r of the current MCU row. Sample row r of a component comes from its row r /
// fy, since vertical enlargement repeats rows.
void DCTStream::Decoder::BuildRow(int r, uint8_t* out) {
    const int w = width;
    // YCbCr with both chroma components at full or half width: converted
    // straight from the component rows, each chroma sample serving its pixels.
    if (ncomp == 3 && colorTransform != 0 && comp[0].fx == 1 && comp[1].fx == comp[2].fx &&
        comp[1].fx <= 2) {
        const ColorTables& t = Colors();
        const uint8_t* y = comp[0].rows.data() + size_t(r / comp[0].fy) * comp[0].stride;
        const uint8_t* cb = comp[1].rows.data() + size_t(r / comp[1].fy) * comp[1].stride;
        const uint8_t* cr = comp[2].rows.data() + size_t(r / comp[2].fy) * comp[2].stride;
        const uint8_t* lim = t.limit + ColorTables::kLimitBias;
        auto pixel = [lim](uint8_t* o, int luma, int rr, int gg, int bb) {
            o[0] = lim[luma + rr];
            o[1] = lim[luma + gg];
            o[2] = lim[luma + bb];
        };
        // Full-width chroma: every pixel has its own chroma pair.
        if (comp[1].fx == 1) {
            for (int x = 0; x < w; ++x, out += 3)
                pixel(out, y[x], t.red[cr[x]], t.Green(cb[x], cr[x]), t.blue[cb[x]]);
        } else {
            int x = 0;
            // Half-width chroma: one chroma pair serves pixels x and x + 1.
            for (; x + 1 < w; x += 2, out += 6) {
                int h = x >> 1;
                int rr = t.red[cr[h]], gg = t.Green(cb[h], cr[h]), bb = t.blue[cb[h]];
                pixel(out, y[x], rr, gg, bb);
                pixel(out + 3, y[x + 1], rr, gg, bb);
            }
            // With an odd width the last pixel uses its chroma pair alone.
            if (x < w) {
                int h = x >> 1;
                pixel(out, y[x], t.red[cr[h]], t.Green(cb[h], cr[h]), t.blue[cb[h]]);
            }
        }
        return;
    }
    const uint8_t* line[4];
    for (int i = 0; i < ncomp; ++i) {
        Component& c = comp[i];
        const uint8_t* src = c.rows.data() + size_t(r / c.fy) * c.stride;
        if (c.fx == 1) {
            line[i] = src;
            continue;
        }
        uint8_t* e = c.expanded.data();
        const int n = c.stride;
        if (c.fx == 2) {
            // Horizontal enlargement repeats each sample fx times; this covers the whole padded
            // row, so any width is in range.
            for (int x = 0; x < n; ++x) e[2 * x] = e[2 * x + 1] = src[x];
        } else {
            for (int x = 0; x < n; ++x) std::memset(e + x * c.fx, src[x], c.fx);
        }
        line[i] = e;
    }
    if (ncomp == 1) {
        std::memcpy(out, line[0], w);
    } else if (ncomp >= 3 && colorTransform != 0) {
        const ColorTables& t = Colors();
        const uint8_t *y = line[0], *cb = line[1], *cr = line[2];
        if (ncomp == 3) {
            for (int x = 0; x < w; ++x) {
                int yy = (y[x] << 16) + 32768;
                out[0] = Clamp255((yy + t.crR[cr[x]]) >> 16);
                out[1] = Clamp255((yy + t.cbG[cb[x]] + t.crG[cr[x]]) >> 16);
                out[2] = Clamp255((yy + t.cbB[cb[x]]) >> 16);
                out += 3;
            }
        } else {
            const uint8_t* k = line[3];
            for (int x = 0; x < w; ++x) {
                int yy = (y[x] << 16) + 32768;
                // Four components with the transform: the first three are converted as for three
                // components and then inverted; the fourth is passed through.
                out[0] = static_cast<uint8_t>(255 - Clamp255((yy + t.crR[cr[x]]) >> 16));
                out[1] =
                    static_cast<uint8_t>(255 - Clamp255((yy + t.cbG[cb[x]] + t.crG[cr[x]]) >> 16));
                out[2] = static_cast<uint8_t>(255 - Clamp255((yy + t.cbB[cb[x]]) >> 16));
                out[3] = k[x];
                out += 4;
            }
        }
    } else {
        // No colour transform (including two components): samples are interleaved as they stand.
        for (int x = 0; x < w; ++x)
            for (int i = 0; i < ncomp; ++i) *out++ = line[i][x];
    }
}

// Runs once, after the last row. Only a row-mode decode without data errors checks that the
// image's end marker comes next.
void DCTStream::Decoder::CheckTrailer() {
    if (trailerChecked) return;
    trailerChecked = true;
    if (!rowMode || dataError) return;
    ClearBits();
    if (NextMarker() != 0xD9) Error(kDamageCorrupt, "Bad DCT trailer");
}

DCTStream::DCTStream(Stream* source, int colorTransform)
    : FilterStream(source), colorTransformParam_(colorTransform) {}

DCTStream::~DCTStream() = default;

// Restarts the source and the output budget and builds a new Decoder. A failure in the headers or
// in Prepare leaves it finished, so reads return -1 at once.
void DCTStream::reset() {
    source_->reset();
    StartBudget();
    rowPos_ = rowEnd_ = nullptr;
    dec_ = std::make_unique<Decoder>(this, source_);
    dec_->colorTransform = colorTransformParam_;
    if (!dec_->ReadHeaders() || !dec_->Prepare())
        dec_->finished = true;
    else
        dec_->ready = true;
}

void DCTStream::close() {
    dec_.reset();
    rowPos_ = rowEnd_ = nullptr;
    FilterStream::close();
}

bool DCTStream::NextRow() {
    if (!dec_) return false;
    Decoder& d = *dec_;
    if (d.finished) return false;
    // Frame mode decodes every scan on the first row request.
    if (!d.rowMode && !d.frameDecoded && !d.DecodeFrame()) {
        d.finished = true;
        return false;
    }
    if (d.outY >= d.height) {
        d.CheckTrailer();
        d.finished = true;
        return false;
    }
    // A fresh MCU row is needed at the start, and again after mcuH rows have been handed out.
    if (!d.mcuLoaded || d.rowInMcu == d.mcuH) {
        if (d.dataError) {
            d.finished = true;
            return false;
        }
        if (d.rowMode)
            d.DecodeMcuRow();
        else
            d.LoadMcuRowFromPlanes();
        ++d.mcuRow;
        d.rowInMcu = 0;
        d.mcuLoaded = true;
    }
    // Each row is charged against the output budget before it is built; a refused charge ends the
    // stream.
    if (!ChargeOutput(d.outRow.size())) {
        d.finished = true;
        return false;
    }
    d.BuildRow(d.rowInMcu, d.outRow.data());
    ++d.rowInMcu;
    ++d.outY;
    rowPos_ = d.outRow.data();
    rowEnd_ = rowPos_ + d.outRow.size();
    return true;
}

int DCTStream::readByte() {
    // Fetches the next row only when the current one is used up; -1 at the end.
    if (rowPos_ == rowEnd_ && !NextRow()) return -1;
    return *rowPos_++;
}

int DCTStream::peekByte() {
    if (rowPos_ == rowEnd_ && !NextRow()) return -1;
    return *rowPos_;
}

int DCTStream::ReadBlock(uint8_t* buf, int n) {
    int done = 0;
    while (done < n) {
        if (rowPos_ == rowEnd_ && !NextRow()) break;
        // Copies at most the rest of the current row, then loops for the next one.
        int k = static_cast<int>(std::min<ptrdiff_t>(rowEnd_ - rowPos_, n - done));
        std::memcpy(buf + done, rowPos_, k);
        rowPos_ += k;
        done += k;
    }
    return done;
}

int DCTStream::PeekBlock(const uint8_t** data) {
    // Exposes the rest of the current row without consuming it; 0 at the end.
    if (rowPos_ == rowEnd_ && !NextRow()) return 0;
    *data = rowPos_;
    return static_cast<int>(rowEnd_ - rowPos_);
}

void DCTStream::SkipBytes(int n) {
    // Never moves past the end of the current row; the next read fetches the next row.
    if (n > 0) rowPos_ += std::min<ptrdiff_t>(n, rowEnd_ - rowPos_);
}

int DCTStream::Width() const {
    // 0 until the headers and Prepare have succeeded.
    return dec_ && dec_->ready ? dec_->width : 0;
}
int DCTStream::Height() const {
    return dec_ && dec_->ready ? dec_->height : 0;
}
int DCTStream::Components() const {
    return dec_ && dec_->ready ? dec_->ncomp : 0;
}

ByteString* DCTStream::psFilterText(int psLevel, const char* indent) {
    return PsFilterTextWith(psLevel, 2, indent, "<< >> /DCTDecode filter\n");
}

ByteString* DCTStream::FilterNames() {
    return AppendFilterName("DCTDecode");
}

bool DCTStream::mayHoldBinary(bool) {
    // Asks the source; with no source the answer is true.
    return source_ ? source_->mayHoldBinary(true) : true;
}

// Each table entry is turned back into a quality on the reference scale and the 64 results are
// averaged. Quantiser 16 against reference 16 gives s = 1550 / 16 = 96 and (200 - 96) / 2 = 52.
// Quantiser 32 gives s = 196 and 5000 / 196 = 25. The value returned is the average for the last
// table counted.
int DCTStream::EstimateQuality(const uint16_t (*tables)[64], int count) {
    int quality = 0;
    for (int t = 0; t < count; ++t) {
        int sum = 0;
        for (int k = 0; k < 64; ++k) {
            int s = (100 * int(tables[t][k]) - 50) / kReferenceLuma[k];
            sum += s <= 100 ? (200 - s) / 2 : 5000 / s;
        }
        quality = sum / 64;
    }
    return quality;
}
