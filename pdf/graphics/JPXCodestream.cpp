/*
 * Parses and decodes a JPEG 2000 codestream into one sample plane per component. Parser::Run reads
 * the main header (SIZ, then COD and QCD with optional per-component COC and QCC), then each
 * tile-part: header overrides, SetUpTile on a tile's first part to build resolutions, subbands,
 * code-block grids, precincts and tag trees, and ReadPackets, which decodes only packet headers
 * and records where each code-block's bytes lie. After EOC, FinishTile decodes every code-block
 * with JPXCodeBlockDecoder, dequantises, runs the inverse wavelet, undoes the component transform,
 * then level-shifts and clamps into the planes. Budgets on samples, code-blocks and coefficient
 * visits, fixed before the first tile, bound the work a short input can cause.
 */
#include "pdf/graphics/JPXCodestream.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>

#include "pdf/core/LibraryError.h"
#include "pdf/core/RunAllocator.h"
#include "pdf/graphics/JPXCodeBlock.h"
#include "pdf/graphics/JPXWavelet.h"

namespace {

// Marker codes (second byte).
enum : int {
    kSOC = 0x4F,
    kSIZ = 0x51,
    kCOD = 0x52,
    kCOC = 0x53,
    kTLM = 0x55,
    kPLM = 0x57,
    kPLT = 0x58,
    kQCD = 0x5C,
    kQCC = 0x5D,
    kRGN = 0x5E,
    kPOC = 0x5F,
    kPPM = 0x60,
    kPPT = 0x61,
    kCRG = 0x63,
    kCOM = 0x64,
    kSOT = 0x90,
    kSOP = 0x91,
    kEPH = 0x92,
    kSOD = 0x93,
    kEOC = 0xD9,
};

// Bounds the levels of COD and COC; ppx and ppy need one entry per resolution, hence kMaxLevels +
// 1.
constexpr int kMaxLevels = 32;

// Rounds the quotient up and narrows it to 32 bits, e.g. CeilDiv(10, 4) = 3.
uint32_t CeilDiv(uint64_t a, uint64_t b) {
    return static_cast<uint32_t>((a + b - 1) / b);
}
// a / 2^s rounded up, e.g. CeilShift(5, 1) = 3.
uint32_t CeilShift(uint64_t a, int s) {
    return static_cast<uint32_t>((a + (uint64_t(1) << s) - 1) >> s);
}

// Big-endian reads inside [pos, end).
struct Reader {
    const uint8_t* data;
    size_t pos, end;
    // The pos <= end test makes a cursor pushed past end read as having no bytes, instead of a
    // huge unsigned difference.
    bool Has(size_t n) const { return end - pos >= n && pos <= end; }
    // The U* readers do no bounds checks; every caller tests Has first.
    int U8() { return data[pos++]; }
    int U16() {
        const int v = (data[pos] << 8) | data[pos + 1];
        pos += 2;
        return v;
    }
    uint32_t U32() {
        const uint32_t v = (uint32_t(data[pos]) << 24) | (uint32_t(data[pos + 1]) << 16) |
                           (uint32_t(data[pos + 2]) << 8) | data[pos + 3];
        pos += 4;
        return v;
    }
};

struct CodingStyle {
    bool precincts = false;
    int levels = 0;
    // Exponents of the code-block sides, e.g. 6 for 64.
    int xcb = 6, ycb = 6;  // exponents, 2 already added
    int blockStyle = 0;
    int transform = 0;  // 0 the 9-7, 1 the 5-3
    // Precinct size exponents per resolution; 15 each when the segment gives no precinct sizes.
    uint8_t ppx[kMaxLevels + 1] = {}, ppy[kMaxLevels + 1] = {};
};

struct Quantization {
    int style = 0;  // 0 none, 1 scalar derived, 2 scalar expounded
    int guard = 0;
    // Style 0 puts its 5-bit exponent at the same bit 11 as the scalar styles, so FinishTile reads
    // every exponent as step >> 11.
    std::vector<uint16_t> steps;  // style 0: exponent << 11; else exponent << 11 | mantissa
};

// The COD segment's tile-wide values.
struct CodingDefaults {
    int scod = 0;
    // Progression order 0-4, the layer count (at least 1) and whether the component transform is
    // used (0 or 1).
    int order = 0;
    int layers = 1;
    int mct = 0;
};

// A tag tree whose levels[0] holds the leaves, with each coarser level half as wide and high
// (rounded up) down to a 1x1 root. value is INT_MAX until decoded; low is the lower bound proven
// so far.
struct TagTree {
    struct Node {
        int value = INT_MAX;
        int low = 0;
    };
    std::vector<std::vector<Node>> levels;  // levels[0] the leaves
    std::vector<int> widths;

    // For example, Init(3, 2) builds levels of 3x2, 2x1 and 1x1.
    void Init(int w, int h) {
        levels.clear();
        widths.clear();
        while (true) {
            levels.emplace_back(static_cast<size_t>(w) * h);
            widths.push_back(w);
            if (w <= 1 && h <= 1) break;
            w = (w + 1) / 2;
            h = (h + 1) / 2;
        }
    }
};

// Bounds in subband coordinates. zeroPlanes counts the missing most significant bit planes, lblock
// is the length-field width that grows as packets signal, and passes is the total number of coding
// passes received.
struct CodeBlock {
    uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool included = false;
    int zeroPlanes = 0;
    // Starts at 3 bits; each signalled increase in a packet header adds one, never resetting.
    int lblock = 3;
    int passes = 0;
    // Data pieces in the codestream, in order; lengths of codeword segments.
    std::vector<std::pair<uint32_t, uint32_t>> pieces;
    // One entry per pass with kJPXTerminateAll, else a single entry that grows with each packet.
    std::vector<uint32_t> segments;
};

struct Subband {
    JPXBounds b;
    int orientation = kJPXLL;
    // Decomposition level: nl for LL, nl - r + 1 for a resolution r > 0.
    int level = 0;  // decomposition level nb
    int blocksAcross = 0, blocksDown = 0;
    std::vector<CodeBlock> blocks;
};

// The code-blocks of one subband inside one precinct, in raster order, with
// their tag trees.
struct PrecinctBand {
    std::vector<int> blocks;  // indices into the subband's blocks; leaf i is blocks[i]
    TagTree inclusion, zeroPlanes;
};

struct Resolution {
    JPXBounds b;
    std::vector<Subband> bands;
    // Precinct count (across times down); 0 for an empty resolution, whose bands then have no
    // packets.
    int precincts = 0;  // precincts across x down; 0 for an empty level
    int precAcross = 0;
    // Indexed by precinct and band; an entry stays empty when the band has no code-block in that
    // precinct.
    std::vector<PrecinctBand> parts;  // precinct p, band i at p * bands.size() + i
};

struct TileComponent {
    CodingStyle cs;
    Quantization q;
    JPXBounds b;
    std::vector<Resolution> res;
};

// Packet header bits with the stuffing rule: after 0xFF only 7 bits follow.
struct BitReader {
    // bits counts the bits left in byte. After a 0xFF byte only the low 7 bits of the next byte
    // are read; for example, 0xFF then 0x7F yields eight ones and then seven ones.
    const uint8_t* data;
    size_t pos, end;
    int byte = 0, bits = 0;
    // Sticky once set; Bit returns 0 from then on, so callers test it after reading.
    bool overrun = false;
    int Bit() {
        if (bits == 0) {
            if (pos >= end) {
                overrun = true;
                return 0;
            }
            // The test uses the byte just used up, before it is replaced.
            bits = byte == 0xFF ? 7 : 8;
            byte = data[pos++];
        }
        --bits;
        return (byte >> bits) & 1;
    }
    uint32_t Bits(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) v = (v << 1) | static_cast<uint32_t>(Bit());
        return v;
    }
    // Ends the header on a byte boundary; a 0xFF last byte is followed by a
    // stuffed byte that belongs to the header.
    void Align() {
        if (byte == 0xFF) {
            if (pos >= end) {
                overrun = true;
            } else {
                ++pos;
            }
        }
        // Clears the state so the next packet starts on a fresh byte, without the 7-bit rule
        // carrying over.
        byte = 0;
        bits = 0;
    }
};

// True when the leaf's value is below threshold.
bool DecodeTag(TagTree& t, int leaf, int threshold, BitReader& br) {
    // path holds the node index at each level, from leaf to root.
    int path[40];
    int depth = 0;
    int idx = leaf;
    for (size_t l = 0; l < t.levels.size(); ++l) {
        path[depth++] = idx;
        const int w = t.widths[l];
        const int x = idx % w, y = idx / w;
        const int nextW = (w + 1) / 2;
        // Parent index in the next level. For example, leaf 5 in width 3 is x = 2, y = 1, so its
        // parent is 0 * 2 + 1 = 1.
        idx = (y / 2) * nextW + x / 2;
    }
    int low = 0;
    // Walking from root to leaf, each node's bound is raised to at least its parent's, and low
    // carries the larger bound down.
    for (int l = depth - 1; l >= 0; --l) {
        TagTree::Node& n = t.levels[l][path[l]];
        if (low > n.low) {
            n.low = low;
        } else {
            low = n.low;
        }
        // Each 0 bit raises the bound by one and a 1 bit fixes the value at the current bound.
        // Reading stops at threshold, or at once when the value is already known, so no bit is
        // read twice.
        while (low < threshold) {
            if (low >= n.value) break;
            if (br.Bit()) {
                n.value = low;
            } else {
                ++low;
            }
            if (br.overrun) return false;
        }
        // Saves the progress, so a later call with a higher threshold resumes here.
        n.low = low;
    }
    return t.levels[0][leaf].value < threshold;
}

// Set up by the tile's first tile-part and filled across all its parts; FinishTile consumes it
// after EOC.
struct Tile {
    bool initialized = false;
    int lastPart = -1;
    JPXBounds b;
    CodingDefaults cod;
    int maxRes = 0;
    std::vector<TileComponent> comps;
    // Packet position: counters of the progression's three loops, and the
    // precinct (innermost; only layer- and resolution-major orders have more
    // than one).
    int layer = 0, res = 0, comp = 0, prec = 0;
    // Position-driven orders (RPCL, PCRL, CPRL): every precinct in visiting
    // order; layers are the innermost loop.
    struct Visit {
        int comp, res, prec;
    };
    std::vector<Visit> visits;
    // Index into visits; only orders 2-4 use it.
    size_t visit = 0;
    bool done = false;
};

class Parser {
public:
    Parser(const uint8_t* data, size_t size, long long basePos, JPXImageSize& size_out)
        : data_(data), size_(size), base_(basePos), img_(size_out) {}

    JPXCodestream::Result Run(int expectedComponents, uint64_t budget,
                              std::vector<JPXPlane>& planes);
    JPXCodestream::Result ReadMainHeaderSize();

private:
    using Result = JPXCodestream::Result;

    Result Fail(Result r, const char* message) {
        ReportLibraryError(errSyntaxError, base_ + static_cast<long long>(pos_), message);
        return r;
    }
    Result Unsupported(const char* message) {
        ReportLibraryError(errUnimplemented, -1, message);
        return JPXCodestream::kUnsupported;
    }

    // The next marker's second byte at pos_, with its segment in seg (after
    // the length); -1 when the data ends.
    int NextMarker();
    Result ReadSIZ(Reader r, int expectedComponents);
    // The layout of a segment the decoder otherwise skips (TLM, PLM, PLT,
    // CRG, COM) or refuses (RGN, POC, PPM, PPT): a segment too short for its
    // fields, with a partial entry or with a value out of range fails the
    // image; kOk when the segment is well formed.
    Result CheckSegment(int m, Reader r);
    Result ReadCOD(Reader r, CodingDefaults* cod, CodingStyle* cs);
    Result ReadCOC(Reader r, std::vector<CodingStyle>& styles, std::vector<bool>& have);
    bool ReadStyleParams(Reader& r, bool precincts, CodingStyle* cs);
    bool ReadQuant(Reader& r, Quantization* q);
    Result SetUpTile(Tile& t, int index, const CodingDefaults& cod,
                     const std::vector<CodingStyle>& styles,
                     const std::vector<Quantization>& quants);
    Result ReadPackets(Tile& t, size_t from, size_t to);
    bool AdvancePacket(Tile& t);
    Result OrderByPosition(Tile& t);
    // Whether the packet position names a precinct that exists.
    bool HasPackets(const Tile& t) const;
    Result FinishTile(Tile& t, std::vector<JPXPlane>& planes);

    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    long long base_;
    JPXImageSize& img_;
    uint32_t tilesAcross_ = 0, tilesDown_ = 0;
    bool haveSIZ_ = false;
    // SetUpTile subtracts precinct counts here as well as code-block counts.
    uint64_t blocksLeft_ = 0;  // code-blocks the image may still set up
    // Coefficient visits (passes x block area) still allowed: a few bytes must
    // not make the decoder run many passes over many large blocks.
    uint64_t workLeft_ = 0;
};

int Parser::NextMarker() {
    // Skip to a 0xFF; fill bytes 0xFF are skipped, 0xFF 0x00 is not a marker.
    while (true) {
        while (pos_ < size_ && data_[pos_] != 0xFF) ++pos_;
        while (pos_ + 1 < size_ && data_[pos_ + 1] == 0xFF) ++pos_;
        // -1 when fewer than two bytes are left.
        if (pos_ + 1 >= size_) return -1;
        const int m = data_[pos_ + 1];
        pos_ += 2;
        // 0xFF 0x00 is passed over and scanning continues after it.
        if (m != 0x00) return m;
    }
}

// SOC, SOD, EOC, EPH and the 0x30-0x3F range are bare markers; every other marker is followed by a
// 2-byte length.
bool HasLength(int m) {
    return !(m == kSOC || m == kSOD || m == kEOC || m == kEPH || (m >= 0x30 && m <= 0x3F));
}

JPXCodestream::Result Parser::ReadSIZ(Reader r, int expectedComponents) {
    // 36 bytes: the 2-byte capabilities, eight 32-bit sizes and offsets, and the 2-byte component
    // count.
    if (!r.Has(36)) return Fail(JPXCodestream::kCorrupt, "Error in JPX SIZ marker segment");
    r.U16();  // capabilities
    img_.width = r.U32();
    img_.height = r.U32();
    img_.x0 = r.U32();
    img_.y0 = r.U32();
    img_.tileWidth = r.U32();
    img_.tileHeight = r.U32();
    img_.tileX0 = r.U32();
    img_.tileY0 = r.U32();
    const int n = r.U16();
    if (expectedComponents >= 0 && n != expectedComponents) {
        return Fail(JPXCodestream::kCorrupt,
                    "Different number of components in JPX SIZ marker segment");
    }
    // Requires the image area to be non-empty and the first tile to cover the image origin: tileX0
    // <= x0 < tileX0 + tileWidth, and likewise for y.
    if (img_.width == 0 || img_.height == 0 || img_.x0 >= img_.width || img_.y0 >= img_.height ||
        img_.tileWidth == 0 || img_.tileHeight == 0 || img_.tileX0 > img_.x0 ||
        img_.tileY0 > img_.y0 || uint64_t(img_.tileX0) + img_.tileWidth <= img_.x0 ||
        uint64_t(img_.tileY0) + img_.tileHeight <= img_.y0 || n < 1 ||
        n > JPXCodestream::kMaxComponents || !r.Has(static_cast<size_t>(n) * 3)) {
        return Fail(JPXCodestream::kCorrupt, "Error in JPX SIZ marker segment");
    }
    // For example, width 1000 with tileX0 0 and tileWidth 256 gives 4 tiles across.
    tilesAcross_ = CeilDiv(uint64_t(img_.width) - img_.tileX0, img_.tileWidth);
    tilesDown_ = CeilDiv(uint64_t(img_.height) - img_.tileY0, img_.tileHeight);
    if (uint64_t(tilesAcross_) * tilesDown_ == 0 ||
        uint64_t(tilesAcross_) * tilesDown_ > JPXCodestream::kMaxTiles) {
        return Fail(JPXCodestream::kCorrupt, "Bad tile count in JPX SIZ marker segment");
    }
    img_.components.resize(n);
    for (auto& c : img_.components) {
        // Low 7 bits are precision minus 1; the top bit marks a signed component. 0x07 is 8-bit
        // unsigned and 0x8F 16-bit signed.
        const int s = r.U8();
        c.precision = (s & 0x7F) + 1;
        c.isSigned = (s & 0x80) != 0;
        c.dx = r.U8();
        c.dy = r.U8();
        // Precision up to 38 parses; SetUpTile refuses more than kMaxPrecision as unsupported.
        if (c.dx == 0 || c.dy == 0 || c.precision > 38) {
            return Fail(JPXCodestream::kCorrupt, "Error in JPX SIZ marker segment");
        }
    }
    haveSIZ_ = true;
    return JPXCodestream::kOk;
}

JPXCodestream::Result Parser::CheckSegment(int m, Reader r) {
    const size_t nc = img_.components.size();
    // Component indices take one byte with up to 256 components, else two.
    const size_t idxBytes = nc < 257 ? 1 : 2;
    // Bytes after the length field.
    const size_t n = r.end - r.pos;
    bool ok = true;
    const char* message = nullptr;
    switch (m) {
        case kTLM: {
            // Ztlm, Stlm, then entries of a tile index (0, 1 or 2 bytes) and a
            // tile-part length (2 or 4 bytes).
            message = "Error in JPX TLM marker segment";
            if (!r.Has(2)) {
                ok = false;
                break;
            }
            r.U8();
            const int stlm = r.U8();
            // Bits 4-5 give the tile-index size (0-2 bytes; 3 is invalid) and bit 6 chooses a 4-
            // or 2-byte length; bits 7 and 0-3 must be zero. For example, 0x50 gives 5-byte
            // entries, so n - 2 must be a multiple of 5.
            const int st = (stlm >> 4) & 3;
            const size_t entry = static_cast<size_t>(st) + ((stlm & 0x40) ? 4 : 2);
            ok = (stlm & 0x8F) == 0 && st != 3 && n > 2 && (n - 2) % entry == 0;
            break;
        }
        case kPLM:
            // Zplm, then runs of Nplm and Nplm bytes of packet lengths.
            message = "Error in JPX PLM marker segment";
            ok = n >= 2;
            if (ok) r.U8();
            // Each run is a count byte and that many bytes; a count running past the segment fails
            // it.
            while (ok && r.pos < r.end) {
                const size_t count = static_cast<size_t>(r.U8());
                ok = r.Has(count);
                r.pos += ok ? count : 0;
            }
            break;
        case kPLT:
            // Zplt and at least one byte of packet lengths.
            message = "Error in JPX PLT marker segment";
            ok = n >= 2;
            break;
        case kCRG:
            // Xcrg and Ycrg for every component.
            message = "Error in JPX CRG marker segment";
            // After SIZ, exactly four bytes per component; before it, any non-empty multiple of
            // four.
            ok = haveSIZ_ ? n == 4 * nc : n > 0 && n % 4 == 0;
            break;
        case kCOM:
            // Rcme (0 binary, 1 Latin text), then the comment's bytes.
            message = "Error in JPX COM marker segment";
            ok = n >= 2;
            break;
        case kRGN: {
            // Crgn, Srgn (0: implicit, the only style), SPrgn.
            message = "Error in JPX RGN marker segment";
            if (n != idxBytes + 2) {
                ok = false;
                break;
            }
            const size_t c = idxBytes == 1 ? r.U8() : r.U16();
            // The component index can only be checked once SIZ is known; Srgn must be 0.
            ok = (!haveSIZ_ || c < nc) && r.U8() == 0;
            break;
        }
        case kPOC: {
            // Entries of RSpoc, CSpoc, LYEpoc, REpoc, CEpoc and Ppoc.
            message = "Error in JPX POC marker segment";
            // Each entry is 5 bytes plus two component indices, and its last byte, the progression
            // order, must be at most 4.
            const size_t entry = 5 + 2 * idxBytes;
            ok = n > 0 && n % entry == 0;
            for (; ok && r.pos < r.end; r.pos += entry) ok = r.data[r.pos + entry - 1] <= 4;
            break;
        }
        case kPPM:
            // Zppm, then packet headers.
            message = "Error in JPX PPM marker segment";
            ok = n >= 1;
            break;
        case kPPT:
            message = "Error in JPX PPT marker segment";
            ok = n >= 1;
            break;
        default:
            break;
    }
    if (!ok) return Fail(JPXCodestream::kCorrupt, message);
    return JPXCodestream::kOk;
}

bool Parser::ReadStyleParams(Reader& r, bool precincts, CodingStyle* cs) {
    // Five fixed bytes: levels, the two block exponents, the block style and the transform.
    if (!r.Has(5)) return false;
    cs->precincts = precincts;
    cs->levels = r.U8();
    cs->xcb = r.U8() + 2;
    cs->ycb = r.U8() + 2;
    cs->blockStyle = r.U8();
    cs->transform = r.U8();
    // A block side of at most 2^10 and an area of at most 2^12 match JPXCodeBlockDecoder's
    // kMaxSide and kMaxArea.
    if (cs->levels > kMaxLevels || cs->xcb > 10 || cs->ycb > 10 || cs->xcb + cs->ycb > 12 ||
        cs->transform > 1) {
        return false;
    }
    // One byte per resolution (levels + 1), PPx in the low nibble and PPy in the high one.
    for (int i = 0; i <= cs->levels; ++i) {
        int v = 0xFF;
        if (precincts) {
            if (!r.Has(1)) return false;
            v = r.U8();
        }
        cs->ppx[i] = static_cast<uint8_t>(precincts ? (v & 0xF) : 15);
        cs->ppy[i] = static_cast<uint8_t>(precincts ? (v >> 4) : 15);
    }
    return true;
}

JPXCodestream::Result Parser::ReadCOD(Reader r, CodingDefaults* cod, CodingStyle* cs) {
    if (!r.Has(5)) return Fail(JPXCodestream::kCorrupt, "Error in JPX COD marker segment");
    // Bit 0 of Scod says whether precinct sizes follow; ReadPackets tests bit 1 for SOP and bit 2
    // for EPH.
    cod->scod = r.U8();
    cod->order = r.U8();
    cod->layers = r.U16();
    cod->mct = r.U8();
    // Rejects orders other than the five known ones, zero layers, and component-transform values
    // above 1.
    if (cod->order > 4 || cod->layers < 1 || cod->mct > 1 ||
        !ReadStyleParams(r, (cod->scod & 1) != 0, cs)) {
        return Fail(JPXCodestream::kCorrupt, "Error in JPX COD marker segment");
    }
    return JPXCodestream::kOk;
}

JPXCodestream::Result Parser::ReadCOC(Reader r, std::vector<CodingStyle>& styles,
                                      std::vector<bool>& have) {
    const size_t n = img_.components.size();
    const int idxBytes = n < 257 ? 1 : 2;
    // The component index plus Scoc.
    if (!r.Has(idxBytes + 1))
        return Fail(JPXCodestream::kCorrupt, "Error in JPX COC marker segment");
    const size_t c = idxBytes == 1 ? r.U8() : r.U16();
    const int scoc = r.U8();
    CodingStyle cs;
    if (c >= n || !ReadStyleParams(r, (scoc & 1) != 0, &cs)) {
        return Fail(JPXCodestream::kCorrupt, "Error in JPX COC marker segment");
    }
    // A later COC for the same component replaces the earlier one.
    styles[c] = cs;
    have[c] = true;
    return JPXCodestream::kOk;
}

bool Parser::ReadQuant(Reader& r, Quantization* q) {
    if (!r.Has(1)) return false;
    const int s = r.U8();
    // Low 5 bits are the style and the top 3 the guard-bit count; every remaining byte of the
    // segment becomes a step.
    q->style = s & 0x1F;
    q->guard = s >> 5;
    q->steps.clear();
    if (q->style == 0) {
        while (r.Has(1)) q->steps.push_back(static_cast<uint16_t>((r.U8() >> 3) << 11));
    } else if (q->style == 1 || q->style == 2) {
        while (r.Has(2)) q->steps.push_back(static_cast<uint16_t>(r.U16()));
    } else {
        return false;
    }
    // The derived style must give exactly one step; other styles must give at least one, and
    // SetUpTile checks the count against the bands.
    return !q->steps.empty() && (q->style != 1 || q->steps.size() == 1);
}

JPXCodestream::Result Parser::SetUpTile(Tile& t, int index, const CodingDefaults& cod,
                                        const std::vector<CodingStyle>& styles,
                                        const std::vector<Quantization>& quants) {
    // The tile's column and row; for example, index 5 with 4 tiles across is p = 1, q = 1.
    const uint32_t p = static_cast<uint32_t>(index) % tilesAcross_;
    const uint32_t q = static_cast<uint32_t>(index) / tilesAcross_;
    // Tile bounds on the reference grid, clipped to the image area.
    t.b.x0 = static_cast<uint32_t>(
        std::max<uint64_t>(uint64_t(img_.tileX0) + uint64_t(p) * img_.tileWidth, img_.x0));
    t.b.y0 = static_cast<uint32_t>(
        std::max<uint64_t>(uint64_t(img_.tileY0) + uint64_t(q) * img_.tileHeight, img_.y0));
    t.b.x1 = static_cast<uint32_t>(
        std::min<uint64_t>(uint64_t(img_.tileX0) + uint64_t(p + 1) * img_.tileWidth, img_.width));
    t.b.y1 = static_cast<uint32_t>(
        std::min<uint64_t>(uint64_t(img_.tileY0) + uint64_t(q + 1) * img_.tileHeight, img_.height));
    t.cod = cod;
    if (cod.mct && img_.components.size() < 3) {
        return Fail(JPXCodestream::kCorrupt, "Error in JPX COD marker segment");
    }
    t.comps.resize(img_.components.size());
    t.maxRes = 0;
    for (size_t c = 0; c < t.comps.size(); ++c) {
        TileComponent& tc = t.comps[c];
        const JPXComponentInfo& info = img_.components[c];
        tc.cs = styles[c];
        tc.q = quants[c];
        const CodingStyle& cs = tc.cs;
        if (cs.blockStyle & kJPXBypass) {
            return Unsupported("JPX selective arithmetic-coding bypass is not supported");
        }
        // The derived style needs one step; others need one per subband, 3 per level plus LL, e.g.
        // 16 for 5 levels.
        const size_t bandsNeeded = tc.q.style == 1 ? 1 : static_cast<size_t>(3 * cs.levels + 1);
        if (tc.q.steps.size() < bandsNeeded) {
            return Fail(JPXCodestream::kCorrupt, "Error in JPX QCD marker segment");
        }
        if (info.precision > JPXCodestream::kMaxPrecision) {
            return Unsupported("JPX component precision above 16 bits is not supported");
        }
        // The component's own sample grid: reference coordinates divided by the sampling step,
        // rounded up.
        tc.b.x0 = CeilDiv(t.b.x0, info.dx);
        tc.b.y0 = CeilDiv(t.b.y0, info.dy);
        tc.b.x1 = CeilDiv(t.b.x1, info.dx);
        tc.b.y1 = CeilDiv(t.b.y1, info.dy);
        const int nl = cs.levels;
        tc.res.resize(nl + 1);
        t.maxRes = std::max(t.maxRes, nl + 1);
        for (int r = 0; r <= nl; ++r) {
            Resolution& res = tc.res[r];
            const int shift = nl - r;
            // Resolution r is the component reduced by 2^(nl - r). For example, nl = 2 and x1 =
            // 100 give 25 at r = 0, 50 at r = 1 and 100 at r = 2.
            res.b.x0 = CeilShift(tc.b.x0, shift);
            res.b.y0 = CeilShift(tc.b.y0, shift);
            res.b.x1 = CeilShift(tc.b.x1, shift);
            res.b.y1 = CeilShift(tc.b.y1, shift);
            const int ppx = cs.ppx[r], ppy = cs.ppy[r];
            uint64_t precAcross = 0, precDown = 0;
            if (res.b.Width() > 0 && res.b.Height() > 0) {
                // Precincts sit on multiples of 2^ppx. For example, x0 = 10, x1 = 100, ppx = 5
                // gives ceil(100/32) - (10 >> 5) = 4 across.
                precAcross = CeilShift(res.b.x1, ppx) - (uint64_t(res.b.x0) >> ppx);
                precDown = CeilShift(res.b.y1, ppy) - (uint64_t(res.b.y0) >> ppy);
            }
            if (precAcross * precDown > blocksLeft_) {
                ReportLibraryError(errSyntaxError, base_ + static_cast<long long>(pos_),
                                   "JPX image is too large");
                return JPXCodestream::kTooLarge;
            }
            blocksLeft_ -= precAcross * precDown;
            res.precincts = static_cast<int>(precAcross * precDown);
            res.precAcross = static_cast<int>(precAcross);
            // The block exponent is capped by the precinct size; for r > 0 the precinct is one
            // exponent smaller in subband coordinates. For example, xcb 6 with ppx 6 at r = 1
            // gives 5.
            const int xcb = std::min<int>(cs.xcb, r > 0 ? cs.ppx[r] - 1 : cs.ppx[r]);
            const int ycb = std::min<int>(cs.ycb, r > 0 ? cs.ppy[r] - 1 : cs.ppy[r]);
            // Only reachable with a precinct exponent of 0 above resolution 0.
            if (xcb < 0 || ycb < 0) {
                return Fail(JPXCodestream::kCorrupt, "Error in JPX COD marker segment");
            }
            const int nb = r == 0 ? nl : nl - r + 1;
            // Resolution 0 has only LL (orientation 0); others have HL, LH and HH (1-3).
            const int first = r == 0 ? 0 : 1;
            const int count = r == 0 ? 1 : 3;
            res.bands.resize(count);
            res.parts.resize(static_cast<size_t>(res.precincts) * count);
            // Precinct sides in subband coordinates.
            const int bandPpx = r > 0 ? ppx - 1 : ppx, bandPpy = r > 0 ? ppy - 1 : ppy;
            for (int i = 0; i < count; ++i) {
                Subband& band = res.bands[i];
                band.orientation = first + i;
                band.level = nb;
                // Bit 0 of the orientation marks horizontal high-pass and bit 1 vertical; a
                // high-pass band's coordinates drop by 2^(nb-1) before the 2^nb reduction. For
                // example, nb = 1 and x1 = 101 give HL x1 = ceil(100 / 2) = 50.
                const uint64_t xo = (band.orientation & 1) ? uint64_t(1) << (nb - 1) : 0;
                const uint64_t yo = (band.orientation & 2) ? uint64_t(1) << (nb - 1) : 0;
                if (r == 0) {
                    band.b = res.b;
                } else {
                    band.b.x0 = CeilShift(tc.b.x0 >= xo ? tc.b.x0 - xo : 0, nb);
                    band.b.x1 = CeilShift(tc.b.x1 >= xo ? tc.b.x1 - xo : 0, nb);
                    band.b.y0 = CeilShift(tc.b.y0 >= yo ? tc.b.y0 - yo : 0, nb);
                    band.b.y1 = CeilShift(tc.b.y1 >= yo ? tc.b.y1 - yo : 0, nb);
                }
                // An empty band gets no blocks and no parts entries, and ReadPackets finds nothing
                // to read for it.
                if (band.b.Width() == 0 || band.b.Height() == 0) continue;
                // The block grid is anchored at multiples of 2^xcb in band coordinates, and edge
                // blocks are clipped to the band.
                const uint32_t bx0 = band.b.x0 >> xcb, by0 = band.b.y0 >> ycb;
                const uint32_t bx1 = CeilShift(band.b.x1, xcb), by1 = CeilShift(band.b.y1, ycb);
                band.blocksAcross = static_cast<int>(bx1 - bx0);
                band.blocksDown = static_cast<int>(by1 - by0);
                const uint64_t nBlocks = uint64_t(band.blocksAcross) * band.blocksDown;
                if (nBlocks > blocksLeft_) {
                    ReportLibraryError(errSyntaxError, base_ + static_cast<long long>(pos_),
                                       "JPX image is too large");
                    return JPXCodestream::kTooLarge;
                }
                blocksLeft_ -= nBlocks;
                band.blocks.resize(static_cast<size_t>(nBlocks));
                for (int by = 0; by < band.blocksDown; ++by) {
                    for (int bx = 0; bx < band.blocksAcross; ++bx) {
                        CodeBlock& cb =
                            band.blocks[static_cast<size_t>(by) * band.blocksAcross + bx];
                        cb.x0 = std::max(band.b.x0, (bx0 + bx) << xcb);
                        cb.y0 = std::max(band.b.y0, (by0 + by) << ycb);
                        cb.x1 = static_cast<uint32_t>(
                            std::min<uint64_t>(band.b.x1, uint64_t(bx0 + bx + 1) << xcb));
                        cb.y1 = static_cast<uint32_t>(
                            std::min<uint64_t>(band.b.y1, uint64_t(by0 + by + 1) << ycb));
                    }
                }
                // Each block lies in one precinct; the precinct's blocks form a
                // rectangle of the band's block grid.
                std::vector<int> minX(res.precincts, INT_MAX), minY(res.precincts, INT_MAX);
                std::vector<int> maxX(res.precincts, -1), maxY(res.precincts, -1);
                // Shifting a block column by bandPpx - xcb (never negative, given the cap above)
                // gives its absolute precinct column, made relative to the resolution's first. For
                // example, xcb 5 with bandPpx 6 puts two blocks in each precinct column.
                auto precinctOf = [&](int bx, int by) {
                    int64_t px = int64_t((uint64_t(bx0) + bx) >> (bandPpx - xcb)) -
                                 int64_t(uint64_t(res.b.x0) >> ppx);
                    int64_t py = int64_t((uint64_t(by0) + by) >> (bandPpy - ycb)) -
                                 int64_t(uint64_t(res.b.y0) >> ppy);
                    px = std::min<int64_t>(std::max<int64_t>(px, 0), int64_t(precAcross) - 1);
                    py = std::min<int64_t>(std::max<int64_t>(py, 0), int64_t(precDown) - 1);
                    return static_cast<int>(py * int64_t(precAcross) + px);
                };
                // First pass: the bounding rectangle of each precinct's blocks.
                for (int by = 0; by < band.blocksDown; ++by) {
                    for (int bx = 0; bx < band.blocksAcross; ++bx) {
                        const int p = precinctOf(bx, by);
                        minX[p] = std::min(minX[p], bx);
                        maxX[p] = std::max(maxX[p], bx);
                        minY[p] = std::min(minY[p], by);
                        maxY[p] = std::max(maxY[p], by);
                    }
                }
                // Precincts without a block in this band keep an empty parts entry and empty tag
                // trees.
                for (int p = 0; p < res.precincts; ++p) {
                    if (maxX[p] < 0) continue;
                    PrecinctBand& part = res.parts[static_cast<size_t>(p) * count + i];
                    const int across = maxX[p] - minX[p] + 1, down = maxY[p] - minY[p] + 1;
                    // Cells no block maps to stay -1, and ReadPackets skips them.
                    part.blocks.assign(static_cast<size_t>(across) * down, -1);
                    part.inclusion.Init(across, down);
                    part.zeroPlanes.Init(across, down);
                }
                for (int by = 0; by < band.blocksDown; ++by) {
                    for (int bx = 0; bx < band.blocksAcross; ++bx) {
                        const int p = precinctOf(bx, by);
                        PrecinctBand& part = res.parts[static_cast<size_t>(p) * count + i];
                        const int across = maxX[p] - minX[p] + 1;
                        // Leaf i of the tag trees is the precinct's i-th block in raster order,
                        // and the entry holds that block's index in band.blocks.
                        part.blocks[static_cast<size_t>(by - minY[p]) * across + (bx - minX[p])] =
                            by * band.blocksAcross + bx;
                    }
                }
            }
        }
    }
    t.layer = t.res = t.comp = t.prec = 0;
    t.done = false;
    t.initialized = true;
    // Position-driven orders follow the visit list; a tile without any precinct has no packets at
    // all.
    if (t.cod.order >= 2) {
        const Result r = OrderByPosition(t);
        if (r != JPXCodestream::kOk) return r;
        if (t.visits.empty()) {
            t.done = true;
        } else {
            t.comp = t.visits[0].comp;
            t.res = t.visits[0].res;
            t.prec = t.visits[0].prec;
        }
        return JPXCodestream::kOk;
    }
    // For the other orders, moves on from a first position that has no precinct.
    if (!HasPackets(t)) AdvancePacket(t);
    return JPXCodestream::kOk;
}

// Moves to the next packet position of the tile's progression order; false
// when every packet has been read. Positions of resolutions a component lacks
// are passed over.
bool Parser::HasPackets(const Tile& t) const {
    const TileComponent& tc = t.comps[t.comp];
    return t.res < static_cast<int>(tc.res.size()) && tc.res[t.res].precincts > 0;
}

// Lists the tile's precincts in the order a position-driven progression
// visits them: each precinct at the first grid point of its area that the
// walk over the tile (in steps of the smallest precinct period) reaches.
JPXCodestream::Result Parser::OrderByPosition(Tile& t) {
    struct Entry {
        uint64_t y, x;
        int comp, res, prec;
    };
    std::vector<Entry> entries;
    uint64_t stepX = UINT64_MAX, stepY = UINT64_MAX;
    std::vector<std::pair<uint64_t, uint64_t>> periods;
    for (size_t c = 0; c < t.comps.size(); ++c) {
        const TileComponent& tc = t.comps[c];
        const JPXComponentInfo& info = img_.components[c];
        const int nl = tc.cs.levels;
        for (int r = 0; r < static_cast<int>(tc.res.size()); ++r) {
            const Resolution& res = tc.res[r];
            if (res.precincts == 0) continue;
            const int ppx = tc.cs.ppx[r], ppy = tc.cs.ppy[r];
            const int shift = nl - r;
            // A precinct's period on the reference grid is dx · 2^(ppx + nl - r). For example, dx
            // 1, ppx 15, nl 5, r 0 gives 2^20.
            const uint64_t periodX = uint64_t(info.dx) << (ppx + shift);
            const uint64_t periodY = uint64_t(info.dy) << (ppy + shift);
            periods.emplace_back(periodX, periodY);
            stepX = std::min(stepX, periodX);
            stepY = std::min(stepY, periodY);
            for (int p = 0; p < res.precincts; ++p) {
                const uint64_t kx = static_cast<uint64_t>(p % res.precAcross);
                const uint64_t ky = static_cast<uint64_t>(p / res.precAcross);
                const uint64_t gx = (((uint64_t(res.b.x0) >> ppx) + kx) << (ppx + shift)) * info.dx;
                const uint64_t gy = (((uint64_t(res.b.y0) >> ppy) + ky) << (ppy + shift)) * info.dy;
                entries.push_back({std::max<uint64_t>(gy, t.b.y0), std::max<uint64_t>(gx, t.b.x0),
                                   static_cast<int>(c), r, p});
            }
        }
    }
    // The walk reaches every precinct's corner only when each period is a
    // multiple of the step (always so unless separations mix, say, 2 and 3).
    for (const auto& pr : periods) {
        if (pr.first % stepX != 0 || pr.second % stepY != 0) {
            return Unsupported("JPX precinct layout with these separations is not supported");
        }
    }
    const int order = t.cod.order;
    // stable_sort keeps component, resolution and precinct raster order among entries whose keys
    // tie.
    std::stable_sort(entries.begin(), entries.end(), [order](const Entry& a, const Entry& b) {
        if (order == 2) {  // RPCL
            if (a.res != b.res) return a.res < b.res;
            if (a.y != b.y) return a.y < b.y;
            if (a.x != b.x) return a.x < b.x;
            return a.comp < b.comp;
        }
        if (order == 3) {  // PCRL
            if (a.y != b.y) return a.y < b.y;
            if (a.x != b.x) return a.x < b.x;
            if (a.comp != b.comp) return a.comp < b.comp;
            return a.res < b.res;
        }
        // CPRL
        if (a.comp != b.comp) return a.comp < b.comp;
        if (a.y != b.y) return a.y < b.y;
        if (a.x != b.x) return a.x < b.x;
        return a.res < b.res;
    });
    t.visits.clear();
    t.visits.reserve(entries.size());
    for (const Entry& e : entries) t.visits.push_back({e.comp, e.res, e.prec});
    t.visit = 0;
    return JPXCodestream::kOk;
}

// Position-driven orders repeat each visit once per layer before moving on. The other orders step
// the precinct innermost, then run the three progression counters like an odometer, skipping
// positions without packets. It returns false and sets done once every counter has wrapped.
bool Parser::AdvancePacket(Tile& t) {
    if (t.cod.order >= 2) {
        if (++t.layer < t.cod.layers) return true;
        t.layer = 0;
        if (++t.visit >= t.visits.size()) {
            t.done = true;
            return false;
        }
        t.comp = t.visits[t.visit].comp;
        t.res = t.visits[t.visit].res;
        t.prec = t.visits[t.visit].prec;
        return true;
    }
    // The first precinct index advances within the current resolution, if the component has it.
    if (t.res < static_cast<int>(t.comps[t.comp].res.size()) &&
        ++t.prec < t.comps[t.comp].res[t.res].precincts) {
        return true;
    }
    t.prec = 0;
    const int nc = static_cast<int>(t.comps.size());
    const int nl = t.cod.layers;
    const int nr = t.maxRes;
    // Counters from the fastest to the slowest.
    int* ctr[3];
    int lim[3];
    switch (t.cod.order) {
        // Counter 0 runs fastest. LRCP, for example, runs components inside resolutions inside
        // layers.
        case 0:  // LRCP
            ctr[0] = &t.comp, lim[0] = nc, ctr[1] = &t.res, lim[1] = nr, ctr[2] = &t.layer,
            lim[2] = nl;
            break;
        case 1:  // RLCP
            ctr[0] = &t.comp, lim[0] = nc, ctr[1] = &t.layer, lim[1] = nl, ctr[2] = &t.res,
            lim[2] = nr;
            break;
        case 2:  // RPCL
            ctr[0] = &t.layer, lim[0] = nl, ctr[1] = &t.comp, lim[1] = nc, ctr[2] = &t.res,
            lim[2] = nr;
            break;
        default:  // PCRL, CPRL
            ctr[0] = &t.layer, lim[0] = nl, ctr[1] = &t.res, lim[1] = nr, ctr[2] = &t.comp,
            lim[2] = nc;
            break;
    }
    do {
        int i = 0;
        while (i < 3) {
            // A counter that reaches its limit goes back to 0 and carries into the next.
            if (++*ctr[i] < lim[i]) break;
            *ctr[i] = 0;
            ++i;
        }
        if (i == 3) {
            t.done = true;
            return false;
        }
    } while (!HasPackets(t));
    return true;
}

JPXCodestream::Result Parser::ReadPackets(Tile& t, size_t from, size_t to) {
    size_t pos = from;
    while (pos < to && !t.done) {
        TileComponent& tc = t.comps[t.comp];
        if (HasPackets(t)) {
            Resolution& res = tc.res[t.res];
            // With Scod bit 1, a 6-byte SOP marker segment may open the packet and is skipped.
            if ((t.cod.scod & 2) && pos + 6 <= to && data_[pos] == 0xFF && data_[pos + 1] == kSOP) {
                pos += 6;
            }
            BitReader br{data_, pos, to};
            // Blocks with data in this packet and their new byte counts.
            struct Contribution {
                CodeBlock* cb;
                uint32_t length;
            };
            std::vector<Contribution> contribs;
            // A 0 first bit is an empty packet: header only, no contributions.
            if (br.Bit()) {
                for (size_t b = 0; b < res.bands.size(); ++b) {
                    Subband& band = res.bands[b];
                    PrecinctBand& part =
                        res.parts[static_cast<size_t>(t.prec) * res.bands.size() + b];
                    for (size_t i = 0; i < part.blocks.size(); ++i) {
                        if (part.blocks[i] < 0) continue;
                        CodeBlock& cb = band.blocks[part.blocks[i]];
                        bool in;
                        // A block not yet included reads its inclusion tag tree against layer + 1,
                        // which is true when it first appears in this layer or earlier; after that
                        // a single bit says whether this packet adds to it.
                        if (!cb.included) {
                            in = DecodeTag(part.inclusion, static_cast<int>(i), t.layer + 1, br);
                        } else {
                            in = br.Bit() != 0;
                        }
                        if (br.overrun)
                            return Fail(JPXCodestream::kTruncated, "Error in JPX stream");
                        if (!in) continue;
                        if (!cb.included) {
                            // The threshold rises until the leaf value is known. For example, a
                            // value of 2 first succeeds at th = 3, giving zeroPlanes 2. More than
                            // 64 fails.
                            int th = 1;
                            while (!DecodeTag(part.zeroPlanes, static_cast<int>(i), th, br)) {
                                if (br.overrun || ++th > 64) {
                                    return Fail(JPXCodestream::kCorrupt, "Error in JPX stream");
                                }
                            }
                            cb.zeroPlanes = th - 1;
                            cb.included = true;
                        }
                        // Number of new coding passes.
                        int n = 1;
                        if (br.Bit()) {
                            n = 2;
                            if (br.Bit()) {
                                const int two = static_cast<int>(br.Bits(2));
                                if (two < 3) {
                                    n = 3 + two;
                                } else {
                                    const int five = static_cast<int>(br.Bits(5));
                                    n = five < 31 ? 6 + five : 37 + static_cast<int>(br.Bits(7));
                                }
                            }
                        }
                        // Each 1 bit widens the length field by one; a 0 ends the run.
                        while (br.Bit()) {
                            if (br.overrun || ++cb.lblock > 32) {
                                return Fail(JPXCodestream::kCorrupt, "Error in JPX stream");
                            }
                        }
                        if (tc.cs.blockStyle & kJPXTerminateAll) {
                            for (int k = 0; k < n; ++k) {
                                // One length per new pass, each lblock bits wide.
                                const uint32_t len = br.Bits(cb.lblock);
                                cb.segments.push_back(len);
                                contribs.push_back({&cb, len});
                            }
                        } else {
                            int bits = cb.lblock;
                            // The field is lblock + floor(log2 n) bits; for example, lblock 3 and
                            // n = 5 give 5 bits.
                            for (int v = n; v > 1; v >>= 1) ++bits;
                            if (bits > 32)
                                return Fail(JPXCodestream::kCorrupt, "Error in JPX stream");
                            const uint32_t len = br.Bits(bits);
                            // All passes share segment 0, and its length accumulates over the
                            // block's packets.
                            if (cb.segments.empty()) cb.segments.push_back(0);
                            if (uint64_t(cb.segments[0]) + len > 0x7FFFFFFF) {
                                return Fail(JPXCodestream::kCorrupt, "Error in JPX stream");
                            }
                            cb.segments[0] += len;
                            contribs.push_back({&cb, len});
                        }
                        cb.passes += n;
                        if (br.overrun)
                            return Fail(JPXCodestream::kTruncated, "Error in JPX stream");
                    }
                }
            }
            // The header ends on a byte boundary, after which the body starts.
            br.Align();
            if (br.overrun) return Fail(JPXCodestream::kTruncated, "Error in JPX stream");
            pos = br.pos;
            if ((t.cod.scod & 4) && pos + 2 <= to && data_[pos] == 0xFF && data_[pos + 1] == kEPH) {
                pos += 2;
            }
            // The bodies follow in header order, back to back; a length past the tile-part's end
            // fails as truncated, with pos_ left at its end.
            for (const Contribution& c : contribs) {
                if (c.length > to - pos) {
                    pos_ = to;
                    return Fail(JPXCodestream::kTruncated, "Error in JPX tile-part codestream");
                }
                if (c.length) c.cb->pieces.emplace_back(static_cast<uint32_t>(pos), c.length);
                pos += c.length;
            }
        }
        // Advances even over positions without packets, so the walk always makes progress.
        AdvancePacket(t);
    }
    return JPXCodestream::kOk;
}

JPXCodestream::Result Parser::FinishTile(Tile& t, std::vector<JPXPlane>& planes) {
    JPXCodeBlockDecoder decoder;
    std::vector<uint8_t> blockData;
    std::vector<int32_t> blockOut;
    const size_t nc = t.comps.size();
    // Reversible components are built in ints, the others in floats.
    std::vector<RunVector<int32_t>> ints(nc);
    std::vector<RunVector<float>> floats(nc);
    bool badSymbol = false;
    for (size_t c = 0; c < nc; ++c) {
        TileComponent& tc = t.comps[c];
        const JPXComponentInfo& info = img_.components[c];
        const bool reversible = tc.cs.transform == 1;
        const uint32_t w = tc.b.Width(), h = tc.b.Height();
        const size_t area = static_cast<size_t>(w) * h;
        if (reversible) {
            ints[c].assign(area, 0);
        } else {
            floats[c].assign(area, 0.f);
        }
        const int nl = tc.cs.levels;
        for (int r = 0; r <= nl && area; ++r) {
            Resolution& res = tc.res[r];
            // Offsets of the level's subbands inside the quadrant layout.
            const uint32_t lowW = r == 0 ? 0 : tc.res[r - 1].b.Width();
            const uint32_t lowH = r == 0 ? 0 : tc.res[r - 1].b.Height();
            for (Subband& band : res.bands) {
                const uint32_t ox = (band.orientation & 1) ? lowW : 0;
                const uint32_t oy = (band.orientation & 2) ? lowH : 0;
                // Step-size exponent and mantissa of this band.
                const int bandIndex = r == 0 ? 0 : 3 * (r - 1) + band.orientation;
                int eps, mant;
                if (tc.q.style == 1) {
                    // The derived style shifts the single exponent by level. For example, exponent
                    // 10 with nl 3 at band level 1 gives 8.
                    eps = (tc.q.steps[0] >> 11) - (nl - band.level);
                    mant = tc.q.steps[0] & 0x7FF;
                } else {
                    eps = tc.q.steps[bandIndex] >> 11;
                    mant = tc.q.steps[bandIndex] & 0x7FF;
                }
                // Magnitude bit planes the band can hold: guard bits plus exponent minus one.
                const int mb = tc.q.guard + eps - 1;
                // Log2 of the band's nominal gain: LL 0, HL and LH 1, HH 2.
                const int gain =
                    band.orientation == kJPXLL ? 0 : (band.orientation == kJPXHH ? 2 : 1);
                float delta = 1.f;
                if (!reversible && tc.q.style != 0) {
                    // Step = 2^(precision + gain - eps) · (1 + mant / 2048). For example, 8 bits,
                    // HH, eps 10 and mant 0 give 1.
                    delta = std::ldexp(1.f + mant / 2048.f, info.precision + gain - eps);
                }
                for (CodeBlock& cb : band.blocks) {
                    // A block never included keeps zero coefficients.
                    if (cb.pieces.empty() && cb.passes == 0) continue;
                    JPXCodeBlockData d;
                    d.width = static_cast<int>(cb.x1 - cb.x0);
                    d.height = static_cast<int>(cb.y1 - cb.y0);
                    d.orientation = band.orientation;
                    d.style = tc.cs.blockStyle;
                    d.planes = mb - cb.zeroPlanes;
                    d.passes = cb.passes;
                    blockData.clear();
                    for (const auto& piece : cb.pieces) {
                        blockData.insert(blockData.end(), data_ + piece.first,
                                         data_ + piece.first + piece.second);
                    }
                    blockData.push_back(0xFF);  // never read: keeps data() valid when empty
                    d.data = blockData.data();
                    d.segments = cb.segments;
                    // mb above 30 is more than the block decoder accepts; fewer planes than
                    // missing planes is inconsistent.
                    if (mb > 30 || d.planes < 0) {
                        return Fail(JPXCodestream::kCorrupt, "Error in JPX codestream");
                    }
                    if (d.planes == 0) continue;
                    // Blocks are charged passes times area against workLeft_ before decoding.
                    const uint64_t work = uint64_t(d.passes) * d.width * d.height;
                    if (work > workLeft_) {
                        ReportLibraryError(errSyntaxError, base_ + static_cast<long long>(pos_),
                                           "JPX image is too large");
                        return JPXCodestream::kTooLarge;
                    }
                    workLeft_ -= work;
                    blockOut.resize(static_cast<size_t>(d.width) * d.height);
                    if (!decoder.Decode(d, blockOut.data(), d.width)) {
                        return Fail(JPXCodestream::kCorrupt, "Error in JPX codestream");
                    }
                    badSymbol |= decoder.badSegmentationSymbol();
                    // The block's place in the component array: quadrant offset plus its offset
                    // inside the band.
                    const uint32_t bx = ox + (cb.x0 - band.b.x0), by = oy + (cb.y0 - band.b.y0);
                    for (int y = 0; y < d.height; ++y) {
                        const int32_t* src = &blockOut[static_cast<size_t>(y) * d.width];
                        const size_t row = static_cast<size_t>(by + y) * w + bx;
                        if (reversible) {
                            int32_t* dst = &ints[c][row];
                            for (int x = 0; x < d.width; ++x) {
                                const int32_t v = src[x];
                                // Output is twice the index plus a half bit; reversible data drops
                                // the half by halving toward zero, e.g. -7 gives -3.
                                dst[x] = v < 0 ? -((-v) >> 1) : v >> 1;
                            }
                        } else {
                            float* dst = &floats[c][row];
                            // Irreversible data keeps the half: 7 becomes 3.5 times the step.
                            const float scale = delta * 0.5f;
                            for (int x = 0; x < d.width; ++x) dst[x] = src[x] * scale;
                        }
                    }
                }
            }
        }
        std::vector<int32_t> iwork;
        std::vector<float> fwork;
        // One inverse step per resolution from 1 to nl, each merging the quadrants inside res[r].b
        // into that resolution's samples; the order must be low to high.
        for (int r = 1; r <= nl && area; ++r) {
            if (reversible) {
                JPXInverse53(ints[c].data(), static_cast<int>(w), tc.res[r].b, iwork);
            } else {
                JPXInverse97(floats[c].data(), static_cast<int>(w), tc.res[r].b, fwork);
            }
        }
        // Cut the code-blocks' bookkeeping loose: the samples are all that is left.
        tc.res.clear();
        tc.res.shrink_to_fit();
    }
    if (badSymbol) {
        ReportLibraryError(errSyntaxWarning, base_ + static_cast<long long>(pos_),
                           "Missing or invalid segmentation symbol in JPX stream");
    }
    if (t.cod.mct) {
        const auto& c = img_.components;
        // The transform combines the first three components sample by sample, so they must share
        // sampling and wavelet.
        if (nc < 3 || c[1].dx != c[0].dx || c[2].dx != c[0].dx || c[1].dy != c[0].dy ||
            c[2].dy != c[0].dy || t.comps[0].cs.transform != t.comps[1].cs.transform ||
            t.comps[0].cs.transform != t.comps[2].cs.transform) {
            return Fail(JPXCodestream::kCorrupt, "Error in JPX codestream");
        }
        const size_t area = static_cast<size_t>(t.comps[0].b.Width()) * t.comps[0].b.Height();
        if (t.comps[0].cs.transform == 1) {
            int32_t *y0 = ints[0].data(), *y1 = ints[1].data(), *y2 = ints[2].data();
            for (size_t i = 0; i < area; ++i) {
                // Inverse reversible transform. For example, 100, 4, -8 gives g = 100 - (-4 >> 2)
                // = 101, r = 93, b = 105.
                const int32_t g = y0[i] - ((y1[i] + y2[i]) >> 2);
                const int32_t r = y2[i] + g, b = y1[i] + g;
                y0[i] = r;
                y1[i] = g;
                y2[i] = b;
            }
        } else {
            float *y0 = floats[0].data(), *y1 = floats[1].data(), *y2 = floats[2].data();
            for (size_t i = 0; i < area; ++i) {
                const float r = y0[i] + 1.402f * y2[i];
                const float g = y0[i] - 0.34413f * y1[i] - 0.71414f * y2[i];
                const float b = y0[i] + 1.772f * y1[i];
                y0[i] = r;
                y1[i] = g;
                y2[i] = b;
            }
        }
    }
    for (size_t c = 0; c < nc; ++c) {
        const TileComponent& tc = t.comps[c];
        const JPXComponentInfo& info = img_.components[c];
        JPXPlane& plane = planes[c];
        // The clamp range of the component. Unsigned data also gets the level shift 2^(precision -
        // 1): 8 bits give 128 added and a range of 0-255.
        const int64_t lo = info.isSigned ? -(int64_t(1) << (info.precision - 1)) : 0;
        const int64_t hi = info.isSigned ? (int64_t(1) << (info.precision - 1)) - 1
                                         : (int64_t(1) << info.precision) - 1;
        const int64_t shift = info.isSigned ? 0 : int64_t(1) << (info.precision - 1);
        const uint32_t w = tc.b.Width(), h = tc.b.Height();
        if (w == 0 || h == 0) continue;
        // A reversible tile component that is exactly its plane is clamped in place and handed
        // over by swap, instead of being copied.
        if (tc.cs.transform == 1 && tc.b.x0 == plane.x0 && tc.b.y0 == plane.y0 &&
            w == plane.width && h == plane.height) {
            RunVector<int32_t>& v = ints[c];
            for (int32_t& x : v) {
                const int64_t s = x + shift;
                x = static_cast<int32_t>(s < lo ? lo : (s > hi ? hi : s));
            }
            plane.samples.swap(v);
            continue;
        }
        // The first tile writing to a plane allocates it, zero-filled.
        if (plane.samples.empty()) {
            plane.samples.assign(static_cast<size_t>(plane.width) * plane.height, 0);
        }
        for (uint32_t y = 0; y < h; ++y) {
            int32_t* dst =
                &plane.samples[static_cast<size_t>(tc.b.y0 - plane.y0 + y) * plane.width +
                               (tc.b.x0 - plane.x0)];
            for (uint32_t x = 0; x < w; ++x) {
                const size_t i = static_cast<size_t>(y) * w + x;
                int64_t v = tc.cs.transform == 1
                                ? ints[c][i]
                                : static_cast<int64_t>(std::floor(floats[c][i] + 0.5f));
                v += shift;
                dst[x] = static_cast<int32_t>(v < lo ? lo : (v > hi ? hi : v));
            }
        }
    }
    // Releases the tile's component data once its samples are in the planes.
    t.comps.clear();
    return JPXCodestream::kOk;
}

JPXCodestream::Result Parser::ReadMainHeaderSize() {
    // Reads marker segments only as far as SIZ; a tile-part before SIZ fails.
    if (NextMarker() != kSOC) return Fail(JPXCodestream::kCorrupt, "Error in JPX codestream");
    while (true) {
        const int m = NextMarker();
        if (m < 0) return Fail(JPXCodestream::kTruncated, "Unexpected EOF in JPX stream");
        if (!HasLength(m)) continue;
        if (pos_ + 2 > size_)
            return Fail(JPXCodestream::kTruncated, "Unexpected EOF in JPX stream");
        // The length counts its own two bytes; the Reader covers the bytes after it.
        const size_t len = (data_[pos_] << 8) | data_[pos_ + 1];
        if (len < 2 || len > size_ - pos_) {
            return Fail(JPXCodestream::kTruncated, "Unexpected EOF in JPX stream");
        }
        Reader r{data_, pos_ + 2, pos_ + len};
        pos_ += len;
        if (m == kSIZ) return ReadSIZ(r, -1);
        if (m == kSOT)
            return Fail(JPXCodestream::kCorrupt, "Missing SIZ marker segment in JPX stream");
    }
}

JPXCodestream::Result Parser::Run(int expectedComponents, uint64_t budget,
                                  std::vector<JPXPlane>& planes) {
    using R = JPXCodestream;
    if (NextMarker() != kSOC) return Fail(R::kCorrupt, "Error in JPX codestream");
    CodingDefaults mainCod;
    CodingStyle mainStyle;
    Quantization mainQuant;
    std::vector<CodingStyle> cocStyles;
    std::vector<bool> haveCoc;
    std::vector<Quantization> qccQuants;
    std::vector<bool> haveQcc;
    bool haveCOD = false, haveQCD = false;
    std::vector<Tile> tiles;
    // Main header.
    int m;
    while (true) {
        m = NextMarker();
        if (m < 0) return Fail(R::kTruncated, "Unexpected EOF in JPX stream");
        // The main header ends at the first SOT, which the tile-part loop below then handles.
        if (m == kSOT) break;
        if (!HasLength(m)) continue;
        if (pos_ + 2 > size_) return Fail(R::kTruncated, "Unexpected EOF in JPX stream");
        const size_t len = (data_[pos_] << 8) | data_[pos_ + 1];
        if (len < 2 || len > size_ - pos_)
            return Fail(R::kTruncated, "Unexpected EOF in JPX stream");
        Reader r{data_, pos_ + 2, pos_ + len};
        pos_ += len;
        Result res = R::kOk;
        switch (m) {
            case kSIZ:
                if (haveSIZ_)
                    return Fail(R::kCorrupt, "Duplicate SIZ marker segment in JPX stream");
                res = ReadSIZ(r, expectedComponents);
                if (res == R::kOk) {
                    const size_t n = img_.components.size();
                    // The per-component override tables are sized once SIZ gives the count; the
                    // ordering checks below keep COC and QCC from arriving before them.
                    cocStyles.resize(n);
                    haveCoc.assign(n, false);
                    qccQuants.resize(n);
                    haveQcc.assign(n, false);
                }
                break;
            case kCOD:
                if (!haveSIZ_)
                    return Fail(R::kCorrupt, "JPX COD marker segment before SIZ segment");
                res = ReadCOD(r, &mainCod, &mainStyle);
                haveCOD = true;
                break;
            case kCOC:
                if (!haveCOD) return Fail(R::kCorrupt, "JPX COC marker segment before COD segment");
                res = ReadCOC(r, cocStyles, haveCoc);
                break;
            case kQCD:
                if (!haveSIZ_)
                    return Fail(R::kCorrupt, "JPX QCD marker segment before SIZ segment");
                if (!ReadQuant(r, &mainQuant))
                    return Fail(R::kCorrupt, "Error in JPX QCD marker segment");
                haveQCD = true;
                break;
            case kQCC: {
                if (!haveQCD) return Fail(R::kCorrupt, "JPX QCC marker segment before QCD segment");
                const size_t n = img_.components.size();
                const int idxBytes = n < 257 ? 1 : 2;
                if (!r.Has(idxBytes)) return Fail(R::kCorrupt, "Error in JPX QCC marker segment");
                const size_t c = idxBytes == 1 ? r.U8() : r.U16();
                if (c >= n || !ReadQuant(r, &qccQuants[c])) {
                    return Fail(R::kCorrupt, "Error in JPX QCC marker segment");
                }
                haveQcc[c] = true;
                break;
            }
            // Region of interest, progression changes and packed packet
            // headers are not decoded: a well-formed segment is reported and
            // the image refused (its samples would come out wrong).
            case kRGN:
                res = CheckSegment(m, r);
                if (res == R::kOk) return Unsupported("got a JPX RGN segment");
                break;
            case kPOC:
                res = CheckSegment(m, r);
                if (res == R::kOk) return Unsupported("got a JPX POC segment");
                break;
            case kPPM:
                res = CheckSegment(m, r);
                if (res == R::kOk) return Unsupported("Got a JPX PPM segment");
                break;
            case kTLM:
            case kPLM:
            case kCRG:
            case kCOM:
                res = CheckSegment(m, r);
                break;
            default:
                // Unknown segments are reported and skipped, as their length has already been
                // consumed.
                ReportLibraryError(errSyntaxError, base_ + static_cast<long long>(pos_),
                                   "Unknown marker segment {0:02x} in JPX stream", m);
                break;
        }
        if (res != R::kOk) return res;
    }
    if (!haveSIZ_) return Fail(R::kCorrupt, "Missing SIZ marker segment in JPX stream");
    if (!haveCOD) return Fail(R::kCorrupt, "Missing COD marker segment in JPX stream");
    if (!haveQCD) return Fail(R::kCorrupt, "Missing QCD marker segment in JPX stream");

    // The component planes, within the sample budget.
    const size_t nc = img_.components.size();
    // All component planes together must fit the caller's sample budget; for example, 1000x800
    // with three full-resolution components is 2.4 million.
    uint64_t total = 0;
    planes.assign(nc, JPXPlane());
    for (size_t c = 0; c < nc; ++c) {
        const JPXComponentInfo& info = img_.components[c];
        JPXPlane& p = planes[c];
        p.x0 = CeilDiv(img_.x0, info.dx);
        p.y0 = CeilDiv(img_.y0, info.dy);
        // Plane size on the component's own grid: ceil(width / dx) - ceil(x0 / dx).
        p.width = CeilDiv(img_.width, info.dx) - p.x0;
        p.height = CeilDiv(img_.height, info.dy) - p.y0;
        total += uint64_t(p.width) * p.height;
    }
    if (total > budget) {
        ReportLibraryError(errSyntaxError, base_ + static_cast<long long>(pos_),
                           "JPX image is too large");
        return R::kTooLarge;
    }
    // Code-blocks plus precincts allowed grow with the sample budget and never fall below 65536.
    blocksLeft_ = budget / 64 + 65536;
    // Coefficient visits allowed are 2^24 plus 65536 for each byte of input.
    workLeft_ = (uint64_t(1) << 24) + (uint64_t(size_) << 16);
    // Plane buffers are made by the first tile that needs them (a tile that
    // covers a whole plane hands over its own buffer).
    tiles.resize(static_cast<size_t>(tilesAcross_) * tilesDown_);

    // Tile-parts until EOC.
    while (true) {
        if (m != kSOT) {
            if (m == kEOC) break;
            return Fail(R::kCorrupt, "Missing EOC marker in JPX codestream");
        }
        // Psot is measured from the first byte of the SOT marker.
        const size_t sotStart = pos_ - 2;
        // Lsot, Isot, Psot, TPsot and TNsot: 10 bytes.
        if (pos_ + 10 > size_) return Fail(R::kTruncated, "Error in JPX SOT marker segment");
        Reader r{data_, pos_, size_};
        const int lsot = r.U16();
        const int index = r.U16();
        const uint32_t psot = r.U32();
        const int part = r.U8();
        r.U8();
        if (lsot != 10) return Fail(R::kCorrupt, "Error in JPX SOT marker segment");
        pos_ = r.pos;
        if (static_cast<size_t>(index) >= tiles.size()) {
            return Fail(R::kCorrupt, "Weird tile index in JPX stream");
        }
        Tile& t = tiles[index];
        // Part 0 must come first and set the tile up; later parts need a tile that is already set
        // up.
        if ((part > 0 && !t.initialized) || (part == 0 && t.initialized)) {
            return Fail(R::kCorrupt, "Weird tile index in JPX stream");
        }
        // A length of 0: the last tile-part, running up to the EOC marker.
        size_t end = sotStart + psot;
        if (psot == 0) {
            // A last tile-part stops before a trailing EOC, if there is one.
            end = size_ >= 2 && data_[size_ - 2] == 0xFF && data_[size_ - 1] == kEOC ? size_ - 2
                                                                                     : size_;
        }
        bool truncated = false;
        // Under 14 bytes cannot even hold SOT and SOD. A length past the data is read up to the
        // data's end and then reported as truncated.
        if (psot != 0 && (psot < 14 || end > size_)) {
            if (psot < 14) return Fail(R::kCorrupt, "Error in JPX SOT marker segment");
            end = size_;
            truncated = true;
        }
        // Tile-part header.
        CodingDefaults cod = mainCod;
        std::vector<CodingStyle> styles(nc);
        std::vector<Quantization> quants(nc);
        for (size_t c = 0; c < nc; ++c) {
            styles[c] = haveCoc[c] ? cocStyles[c] : mainStyle;
            quants[c] = haveQcc[c] ? qccQuants[c] : mainQuant;
        }
        std::vector<bool> tileCoc(nc, false), tileQcc(nc, false);
        std::vector<CodingStyle> tileCocStyles(nc);
        std::vector<Quantization> tileQccQuants(nc);
        bool tileCod = false, tileQcd = false;
        CodingStyle tileStyle;
        Quantization tileQuant;
        while (true) {
            const size_t save = pos_;
            // The tile-part header must be marker segments up to SOD.
            if (pos_ + 2 > end || data_[pos_] != 0xFF) {
                pos_ = save;
                return Fail(R::kCorrupt, "Error in JPX tile-part codestream");
            }
            const int tm = data_[pos_ + 1];
            pos_ += 2;
            if (tm == kSOD) break;
            if (pos_ + 2 > end) return Fail(R::kTruncated, "Error in JPX tile-part codestream");
            const size_t len = (data_[pos_] << 8) | data_[pos_ + 1];
            if (len < 2 || len > end - pos_)
                return Fail(R::kTruncated, "Error in JPX tile-part codestream");
            Reader tr{data_, pos_ + 2, pos_ + len};
            pos_ += len;
            Result res = R::kOk;
            switch (tm) {
                case kCOD:
                    res = ReadCOD(tr, &cod, &tileStyle);
                    tileCod = true;
                    break;
                case kCOC:
                    res = ReadCOC(tr, tileCocStyles, tileCoc);
                    break;
                case kQCD:
                    if (!ReadQuant(tr, &tileQuant))
                        return Fail(R::kCorrupt, "Error in JPX QCD marker segment");
                    tileQcd = true;
                    break;
                case kQCC: {
                    const int idxBytes = nc < 257 ? 1 : 2;
                    if (!tr.Has(idxBytes))
                        return Fail(R::kCorrupt, "Error in JPX QCC marker segment");
                    const size_t c = idxBytes == 1 ? tr.U8() : tr.U16();
                    if (c >= nc || !ReadQuant(tr, &tileQccQuants[c])) {
                        return Fail(R::kCorrupt, "Error in JPX QCC marker segment");
                    }
                    tileQcc[c] = true;
                    break;
                }
                case kRGN:
                    res = CheckSegment(tm, tr);
                    if (res == R::kOk) return Unsupported("Got a JPX RGN segment");
                    break;
                case kPOC:
                    res = CheckSegment(tm, tr);
                    if (res == R::kOk) return Unsupported("Got a JPX POC segment");
                    break;
                case kPPT:
                    res = CheckSegment(tm, tr);
                    if (res == R::kOk) return Unsupported("Got a JPX PPT segment");
                    break;
                case kPLT:
                case kCOM:
                    res = CheckSegment(tm, tr);
                    break;
                default:
                    ReportLibraryError(errSyntaxError, base_ + static_cast<long long>(pos_),
                                       "Unknown marker segment {0:02x} in JPX tile-part stream",
                                       tm);
                    break;
            }
            if (res != R::kOk) return res;
        }
        // Overrides are only used when the tile is set up on its first part; later parts' headers
        // are parsed and checked, but not applied.
        if (!t.initialized) {
            for (size_t c = 0; c < nc; ++c) {
                if (tileCoc[c]) {
                    styles[c] = tileCocStyles[c];
                } else if (tileCod) {
                    styles[c] = tileStyle;
                }
                if (tileQcc[c]) {
                    quants[c] = tileQccQuants[c];
                } else if (tileQcd) {
                    quants[c] = tileQuant;
                }
            }
            const Result res = SetUpTile(t, index, cod, styles, quants);
            if (res != R::kOk) return res;
        }
        // Packets from after SOD to the tile-part's end, resuming at the tile's saved position.
        const Result res = ReadPackets(t, pos_, end);
        if (res != R::kOk) return res;
        if (truncated) {
            pos_ = size_;
            return Fail(R::kTruncated, "Unexpected EOF in JPX stream");
        }
        // The next tile-part begins at this part's end, and NextMarker then expects SOT or EOC.
        pos_ = end;
        m = NextMarker();
        if (m < 0) return Fail(R::kTruncated, "Missing EOC marker in JPX codestream");
    }
    // Every tile must have had a tile-part.
    for (Tile& t : tiles) {
        if (!t.initialized) return Fail(R::kCorrupt, "Uninitialized tile in JPX codestream");
    }
    // Tiles are only finished after EOC, because a tile's packets can be spread over tile-parts
    // interleaved with other tiles'.
    for (Tile& t : tiles) {
        const Result res = FinishTile(t, planes);
        if (res != R::kOk) return res;
    }
    return R::kOk;
}

}  // namespace

JPXCodestream::Result JPXCodestream::ReadSize(const uint8_t* data, size_t size, JPXImageSize* out) {
    JPXImageSize s;
    Parser p(data, size, 0, s);
    const Result r = p.ReadMainHeaderSize();
    // out is only written on success.
    if (r == kOk) *out = s;
    return r;
}

JPXCodestream::Result JPXCodestream::Decode(const uint8_t* data, size_t size,
                                            int expectedComponents, uint64_t sampleBudget,
                                            long long basePos) {
    size_ = JPXImageSize();
    planes_.clear();
    Parser p(data, size, basePos, size_);
    const Result r = p.Run(expectedComponents, sampleBudget, planes_);
    // A failure leaves no planes, so callers see either every plane or none.
    if (r != kOk) planes_.clear();
    return r;
}
