#include "pdf/graphics/JBIG2MMRDecoder.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "pdf/core/LibraryError.h"
#include "pdf/graphics/JBIG2Segment.h"

namespace {

struct CodeWord {
    const char* bits;
    int value;
};

// Two-dimensional mode codes.
enum Mode { kPass, kHorizontal, kV0, kVR1, kVR2, kVR3, kVL1, kVL2, kVL3, kExtension };

constexpr CodeWord kModeCodes[] = {
    {"0001", kPass},   {"001", kHorizontal},    {"1", kV0},    {"011", kVR1},
    {"000011", kVR2},  {"0000011", kVR3},       {"010", kVL1}, {"000010", kVL2},
    {"0000010", kVL3}, {"0000001", kExtension},
};

// Make-up codes of 1792 and more, shared by both colours.
constexpr CodeWord kExtendedMakeUp[] = {
    {"00000001000", 1792},  {"00000001100", 1856},  {"00000001101", 1920},  {"000000010010", 1984},
    {"000000010011", 2048}, {"000000010100", 2112}, {"000000010101", 2176}, {"000000010110", 2240},
    {"000000010111", 2304}, {"000000011100", 2368}, {"000000011101", 2432}, {"000000011110", 2496},
    {"000000011111", 2560},
};

constexpr CodeWord kWhiteCodes[] = {
    {"00110101", 0},     {"000111", 1},       {"0111", 2},         {"1000", 3},
    {"1011", 4},         {"1100", 5},         {"1110", 6},         {"1111", 7},
    {"10011", 8},        {"10100", 9},        {"00111", 10},       {"01000", 11},
    {"001000", 12},      {"000011", 13},      {"110100", 14},      {"110101", 15},
    {"101010", 16},      {"101011", 17},      {"0100111", 18},     {"0001100", 19},
    {"0001000", 20},     {"0010111", 21},     {"0000011", 22},     {"0000100", 23},
    {"0101000", 24},     {"0101011", 25},     {"0010011", 26},     {"0100100", 27},
    {"0011000", 28},     {"00000010", 29},    {"00000011", 30},    {"00011010", 31},
    {"00011011", 32},    {"00010010", 33},    {"00010011", 34},    {"00010100", 35},
    {"00010101", 36},    {"00010110", 37},    {"00010111", 38},    {"00101000", 39},
    {"00101001", 40},    {"00101010", 41},    {"00101011", 42},    {"00101100", 43},
    {"00101101", 44},    {"00000100", 45},    {"00000101", 46},    {"00001010", 47},
    {"00001011", 48},    {"01010010", 49},    {"01010011", 50},    {"01010100", 51},
    {"01010101", 52},    {"00100100", 53},    {"00100101", 54},    {"01011000", 55},
    {"01011001", 56},    {"01011010", 57},    {"01011011", 58},    {"01001010", 59},
    {"01001011", 60},    {"00110010", 61},    {"00110011", 62},    {"00110100", 63},
    {"11011", 64},       {"10010", 128},      {"010111", 192},     {"0110111", 256},
    {"00110110", 320},   {"00110111", 384},   {"01100100", 448},   {"01100101", 512},
    {"01101000", 576},   {"01100111", 640},   {"011001100", 704},  {"011001101", 768},
    {"011010010", 832},  {"011010011", 896},  {"011010100", 960},  {"011010101", 1024},
    {"011010110", 1088}, {"011010111", 1152}, {"011011000", 1216}, {"011011001", 1280},
    {"011011010", 1344}, {"011011011", 1408}, {"010011000", 1472}, {"010011001", 1536},
    {"010011010", 1600}, {"011000", 1664},    {"010011011", 1728},
};

constexpr CodeWord kBlackCodes[] = {
    {"0000110111", 0},
    {"010", 1},
    {"11", 2},
    {"10", 3},
    {"011", 4},
    {"0011", 5},
    {"0010", 6},
    {"00011", 7},
    {"000101", 8},
    {"000100", 9},
    {"0000100", 10},
    {"0000101", 11},
    {"0000111", 12},
    {"00000100", 13},
    {"00000111", 14},
    {"000011000", 15},
    {"0000010111", 16},
    {"0000011000", 17},
    {"0000001000", 18},
    {"00001100111", 19},
    {"00001101000", 20},
    {"00001101100", 21},
    {"00000110111", 22},
    {"00000101000", 23},
    {"00000010111", 24},
    {"00000011000", 25},
    {"000011001010", 26},
    {"000011001011", 27},
    {"000011001100", 28},
    {"000011001101", 29},
    {"000001101000", 30},
    {"000001101001", 31},
    {"000001101010", 32},
    {"000001101011", 33},
    {"000011010010", 34},
    {"000011010011", 35},
    {"000011010100", 36},
    {"000011010101", 37},
    {"000011010110", 38},
    {"000011010111", 39},
    {"000001101100", 40},
    {"000001101101", 41},
    {"000011011010", 42},
    {"000011011011", 43},
    {"000001010100", 44},
    {"000001010101", 45},
    {"000001010110", 46},
    {"000001010111", 47},
    {"000001100100", 48},
    {"000001100101", 49},
    {"000001010010", 50},
    {"000001010011", 51},
    {"000000100100", 52},
    {"000000110111", 53},
    {"000000111000", 54},
    {"000000100111", 55},
    {"000000101000", 56},
    {"000001011000", 57},
    {"000001011001", 58},
    {"000000101011", 59},
    {"000000101100", 60},
    {"000001011010", 61},
    {"000001100110", 62},
    {"000001100111", 63},
    {"0000001111", 64},
    {"000011001000", 128},
    {"000011001001", 192},
    {"000001011011", 256},
    {"000000110011", 320},
    {"000000110100", 384},
    {"000000110101", 448},
    {"0000001101100", 512},
    {"0000001101101", 576},
    {"0000001001010", 640},
    {"0000001001011", 704},
    {"0000001001100", 768},
    {"0000001001101", 832},
    {"0000001110010", 896},
    {"0000001110011", 960},
    {"0000001110100", 1024},
    {"0000001110101", 1088},
    {"0000001110110", 1152},
    {"0000001110111", 1216},
    {"0000001010010", 1280},
    {"0000001010011", 1344},
    {"0000001010100", 1408},
    {"0000001010101", 1472},
    {"0000001011010", 1536},
    {"0000001011011", 1600},
    {"0000001100100", 1664},
    {"0000001100101", 1728},
};

constexpr int kModeBits = 7;
constexpr int kWhiteBits = 12;
constexpr int kBlackBits = 13;
constexpr uint32_t kEndOfBlock = 0x001001;

// A lookup over a fixed number of bits: length 0 marks a prefix of no code.
struct Entry {
    uint8_t length;
    int16_t value;
};

template <int Bits>
struct LookupTable {
    Entry entries[1 << Bits] = {};
    template <size_t N>
    void Add(const CodeWord (&codes)[N]) {
        for (const CodeWord& c : codes) {
            const int len = static_cast<int>(std::strlen(c.bits));
            int code = 0;
            for (int i = 0; i < len; ++i) code = code * 2 + (c.bits[i] - '0');
            const int shift = Bits - len;
            for (int j = 0; j < (1 << shift); ++j) {
                entries[(code << shift) | j] = {static_cast<uint8_t>(len),
                                                static_cast<int16_t>(c.value)};
            }
        }
    }
};

struct Tables {
    LookupTable<kModeBits> mode;
    LookupTable<kWhiteBits> white;
    LookupTable<kBlackBits> black;
    Tables() {
        mode.Add(kModeCodes);
        white.Add(kWhiteCodes);
        white.Add(kExtendedMakeUp);
        black.Add(kBlackCodes);
        black.Add(kExtendedMakeUp);
    }
};

const Tables& CodeTables() {
    static const Tables tables;
    return tables;
}

}  // namespace

int JBIG2MMRDecoder::ReadRun(JBIG2BitReader* reader, bool black) {
    const Tables& t = CodeTables();
    long long run = 0;
    for (;;) {
        const int bits = black ? kBlackBits : kWhiteBits;
        const uint32_t v = reader->PeekBits(bits);
        const Entry& e = black ? t.black.entries[v] : t.white.entries[v];
        if (e.length == 0 || reader->AtEnd()) {
            ReportLibraryError(errSyntaxError, errorPos_,
                               black ? "Bad black code in JBIG2 MMR stream"
                                     : "Bad white code in JBIG2 MMR stream");
            broken_ = true;
            reader->SkipBits(1);
            return static_cast<int>(std::min<long long>(run + 1, 1 << 30));
        }
        reader->SkipBits(e.length);
        run += e.value;
        if (e.value < 64 || run >= (1 << 30)) {
            return static_cast<int>(std::min<long long>(run, 1 << 30));
        }
    }
}

bool JBIG2MMRDecoder::Decode(JBIG2BitReader* reader, JBIG2Bitmap* bitmap, bool endOfBlock) {
    const Tables& t = CodeTables();
    const int w = bitmap->getWidth();
    const int h = bitmap->getHeight();
    broken_ = false;
    if (w > 2147483645) {
        ReportLibraryError(errSyntaxError, errorPos_, "Bad width in JBIG2 generic bitmap");
        return false;
    }
    // Changing elements: even entries start black runs, odd ones white runs;
    // the reference line is closed by two entries at the row end.
    std::vector<int> ref(static_cast<size_t>(w) + 3), cur(static_cast<size_t>(w) + 3);
    int refCount = 0;
    int bi = 0;
    ref[0] = ref[1] = w;
    bool ended = false;
    for (int y = 0; y < h && !ended; ++y) {
        int curCount = 0;
        long long a0 = -1;
        int color = 0;
        bi = 0;
        auto addChange = [&](long long pos) -> long long {
            if (pos > w) {
                ReportLibraryError(errSyntaxError, errorPos_,
                                   "JBIG2 MMR row is wrong length ({0:d})", pos);
                broken_ = true;
                pos = w;
            } else if (pos < 0 || (curCount > 0 && pos < cur[static_cast<size_t>(curCount) - 1])) {
                ReportLibraryError(errSyntaxError, errorPos_, "Invalid JBIG2 MMR code");
                broken_ = true;
                pos = curCount > 0 ? cur[static_cast<size_t>(curCount) - 1] : 0;
            }
            if (curCount >= w + 2) {
                // More changes than pixels: the row can only be garbage.
                ReportLibraryError(errSyntaxError, errorPos_, "Invalid JBIG2 MMR code");
                broken_ = true;
                return w;
            }
            cur[static_cast<size_t>(curCount++)] = static_cast<int>(pos);
            return pos;
        };
        while (a0 < w) {
            // b1: the first change right of a0 to the colour opposite a0's.
            while (bi > 0 && ref[static_cast<size_t>(bi) - 1] > a0) --bi;
            while (bi < refCount && ref[static_cast<size_t>(bi)] <= a0) ++bi;
            if ((bi & 1) != color) ++bi;
            const long long b1 = ref[static_cast<size_t>(std::min(bi, refCount))];
            const long long b2 = ref[static_cast<size_t>(std::min(bi + 1, refCount + 1))];
            const uint32_t v = reader->PeekBits(kModeBits);
            const Entry e = reader->AtEnd() ? Entry{0, 0} : t.mode.entries[v];
            if (e.length == 0 || e.value == kExtension) {
                if (e.length == 0) {
                    ReportLibraryError(errSyntaxError, errorPos_,
                                       "Bad two dim code in JBIG2 MMR stream");
                }
                ReportLibraryError(errSyntaxError, errorPos_,
                                   "Illegal code in JBIG2 MMR bitmap data");
                broken_ = true;
                ended = reader->AtEnd();
                if (!reader->AtEnd()) reader->SkipBits(1);
                break;
            }
            reader->SkipBits(e.length);
            switch (e.value) {
                case kPass:
                    if (b2 >= w) {
                        a0 = w;
                    } else {
                        a0 = b2;
                    }
                    break;
                case kHorizontal: {
                    const int run1 = ReadRun(reader, color == 1);
                    const int run2 = ReadRun(reader, color == 0);
                    long long a1 = addChange(std::max<long long>(a0, 0) + run1);
                    if (a1 < w)
                        a1 = addChange(a1 + run2);
                    else
                        addChange(w);
                    a0 = a1;
                    break;
                }
                default: {
                    static constexpr int kOffset[] = {0, 0, 0, 1, 2, 3, -1, -2, -3};
                    a0 = addChange(b1 + kOffset[e.value]);
                    color ^= 1;
                    break;
                }
            }
            if (broken_ && reader->Ended()) {
                ended = true;
                break;
            }
        }
        // Paint the black runs.
        uint8_t* row = bitmap->row(y);
        for (int i = 0; i + 1 <= curCount; i += 2) {
            const int from = cur[static_cast<size_t>(i)];
            const int to = i + 1 < curCount ? cur[static_cast<size_t>(i) + 1] : w;
            for (int x = from; x < to; ++x) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        }
        // The coding line becomes the reference, closed by two row ends; a
        // run of length 0 is no change at all.
        refCount = 0;
        for (int i = 0; i < curCount; ++i) {
            const int p = cur[static_cast<size_t>(i)];
            if (p >= w) break;
            if (refCount > 0 && ref[static_cast<size_t>(refCount) - 1] == p) {
                --refCount;
            } else {
                ref[static_cast<size_t>(refCount++)] = p;
            }
        }
        ref[static_cast<size_t>(refCount)] = w;
        ref[static_cast<size_t>(refCount) + 1] = w;
        bi = 0;
    }
    if (endOfBlock) {
        if (reader->PeekBits(24) == kEndOfBlock) {
            reader->SkipBits(24);
        } else {
            ReportLibraryError(errSyntaxError, errorPos_, "Missing EOFB in JBIG2 MMR bitmap data");
            broken_ = true;
        }
    }
    return !broken_;
}
