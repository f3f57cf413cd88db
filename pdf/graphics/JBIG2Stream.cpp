/*
 * Decodes a JBIG2 embedded stream into one page bitmap and serves it as PDF image bytes. reset
 * reads the optional globals stream and then the source data whole, and parses each as a run of
 * segment headers. Each segment is dispatched by type to the page-information, region, dictionary
 * or code-table readers. Intermediate results are kept in the segment lists and found by number,
 * while immediate regions are combined into pageBitmap_. The MQ decoder arith_, the bit reader
 * bits_ and the context statistics are shared, and each segment reader resets the ones it uses
 * before decoding. After parsing, the page is inverted into page_, which ReadBlock, PeekBlock and
 * SkipBytes deliver. Errors are reported with the stream position and mark the stream damaged;
 * some of them also stop the segment parsing.
 */
#include "pdf/graphics/JBIG2Stream.h"

#include <algorithm>
#include <cstring>

#include "pdf/core/ByteString.h"
#include "pdf/core/LibraryError.h"
#include "pdf/core/MemStream.h"
#include "pdf/graphics/JBIG2MMRDecoder.h"

namespace {

// Segment types.
enum : uint32_t {
    kSymbolDict = 0,
    kTextRegionIntermediate = 4,
    kTextRegion = 6,
    kTextRegionLossless = 7,
    kPatternDict = 16,
    kHalftoneIntermediate = 20,
    kHalftone = 22,
    kHalftoneLossless = 23,
    kGenericIntermediate = 36,
    kGeneric = 38,
    kGenericLossless = 39,
    kRefinementIntermediate = 40,
    kRefinement = 42,
    kRefinementLossless = 43,
    kPageInfo = 48,
    kEndOfPage = 49,
    kEndOfStripe = 50,
    kEndOfFile = 51,
    kProfiles = 52,
    kCodeTable = 53,
    kExtension = 62,
};

// Every region type named above falls in these ranges; ReadSegments refuses such segments until a
// page bitmap exists.
bool IsRegionType(uint32_t t) {
    return (t >= 4 && t <= 7) || (t >= 20 && t <= 43);
}

// A codeword that has had this many bytes made up past its data is taken as
// exhausted: a sound one needs two or three.
constexpr int kMaxMadeUpBytes = 16;

// Symbols one dictionary may hold together with its input symbols: far beyond
// any real page, and it keeps the symbol-ID statistics (two bytes a symbol)
// and the symbol list within reason.
constexpr uint64_t kMaxSymbols = 1u << 24;

// Patterns one dictionary may hold.
constexpr uint32_t kMaxPatterns = 1u << 16;

// Context values of the typical-prediction pseudo pixels, in the bit order
// of the context words built below (for refinement: template 0's context of
// the reference pixel under the pixel alone, template 1's of the one right of it).
constexpr uint32_t kSltpContext[4] = {0x9b25, 0x0795, 0x00e5, 0x0195};
constexpr uint32_t kTprgContext[2] = {0x0100, 0x0040};

// The smallest bit count with 2^bits >= n: 0 and 1 give 0, 5 gives 3 and 8 gives 3.
int CeilLog2(uint64_t n) {
    int bits = 0;
    while ((uint64_t(1) << bits) < n) ++bits;
    return bits;
}

// Pixel of row data (bounds checked in x only; row may be null for rows
// outside the bitmap).
inline uint32_t Px(const uint8_t* row, int64_t x, int64_t w) {
    // Pixels off the row, or on a row outside the bitmap, read as 0.
    if (!row || x < 0 || x >= w) return 0;
    return (row[x >> 3] >> (7 - (x & 7))) & 1;
}

// Generic region arithmetic decoding for template T: the fixed pixels of the
// template come from windows shifted along the rows, the adaptive ones are
// read where they are.
template <int T>
void DecodeGenericArith(MQDecoder& mq, MQDecoderStats* stats, JBIG2Bitmap* b, bool tpgdOn,
                        const JBIG2Bitmap* skip, const int* atx, const int* aty,
                        int (*exhausted)(MQDecoder&)) {
    const int w = b->getWidth();
    const int h = b->getHeight();
    const int line = b->getLineSize();
    // Right-most offsets of the windows over rows y-2 and y-1.
    constexpr int r2 = T == 1 ? 2 : 1;
    constexpr int r1 = T == 0 || T == 1 ? 2 : 1;
    constexpr uint32_t m2 = T == 1 ? 0xf : 0x7;
    constexpr uint32_t m1 = T == 2 ? 0xf : 0x1f;
    constexpr uint32_t m0 = T == 0 || T == 3 ? 0xf : (T == 1 ? 0x7 : 0x3);
    // The number of adaptive pixels: 4 for template 0 and 1 for the others.
    const int nat = T == 0 ? 4 : 1;
    // ltp is toggled by each decoded typical-prediction bit. While it is set, a row copies the row
    // above; row 0 stays white.
    int ltp = 0;
    for (int y = 0; y < h; ++y) {
        uint8_t* cur = b->row(y);
        if (tpgdOn) {
            ltp ^= mq.DecodeBit(kSltpContext[T], stats);
            if (ltp) {
                if (y > 0) std::memcpy(cur, b->row(y - 1), static_cast<size_t>(line));
                continue;
            }
        }
        // Checked once a row and every 4096 pixels. Once the decoder has made up too many bytes,
        // decoding stops and the remaining pixels stay 0.
        if (exhausted(mq)) return;
        const uint8_t* p1 = y >= 1 ? b->row(y - 1) : nullptr;
        const uint8_t* p2 = y >= 2 ? b->row(y - 2) : nullptr;
        const uint8_t* atRow[4];
        for (int i = 0; i < nat; ++i) {
            const int ay = y + aty[i];
            // Adaptive pixels on rows outside the bitmap read as 0.
            atRow[i] = ay >= 0 && ay < h ? b->row(ay) : nullptr;
        }
        uint32_t w2 = 0, w1 = 0, w0 = 0;
        for (int p = 0; p < r2; ++p) w2 = (w2 << 1) | Px(p2, p, w);
        for (int p = 0; p < r1; ++p) w1 = (w1 << 1) | Px(p1, p, w);
        for (int x = 0; x < w; ++x) {
            if ((x & 0xfff) == 0xfff && exhausted(mq)) return;
            w2 = (w2 << 1) | Px(p2, x + r2, w);
            w1 = (w1 << 1) | Px(p1, x + r1, w);
            // The row windows are shifted before this check, so they stay aligned for skipped
            // pixels. A skipped pixel is not decoded, stays 0 and enters w0 as 0.
            if (skip && skip->getPixel(x, y)) {
                w0 <<= 1;
                continue;
            }
            uint32_t cx;
            if (T == 0) {
                // The context widths are 16 bits for T = 0, 13 for T = 1 and 10 for T = 2 and T =
                // 3, matching the statistics sizes in ResetGenericStats.
                cx = ((w2 & m2) << 12) | ((w1 & m1) << 5) | (w0 & m0);
                cx |= Px(atRow[0], x + atx[0], w) << 4;
                cx |= Px(atRow[1], x + atx[1], w) << 10;
                cx |= Px(atRow[2], x + atx[2], w) << 11;
                cx |= Px(atRow[3], x + atx[3], w) << 15;
            } else if (T == 1) {
                cx = ((w2 & m2) << 9) | ((w1 & m1) << 4) | (w0 & m0);
                cx |= Px(atRow[0], x + atx[0], w) << 3;
            } else if (T == 2) {
                cx = ((w2 & m2) << 7) | ((w1 & m1) << 3) | (w0 & m0);
                cx |= Px(atRow[0], x + atx[0], w) << 2;
            } else {
                cx = ((w1 & m1) << 5) | (w0 & m0);
                cx |= Px(atRow[0], x + atx[0], w) << 4;
            }
            const int bit = mq.DecodeBit(cx, stats);
            w0 = (w0 << 1) | static_cast<uint32_t>(bit);
            if (bit) cur[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        }
    }
}

// A reference coordinate kept where its neighbours (at most 128 away) cannot
// overflow; beyond the clamp every pixel is outside any bitmap anyway.
int ClampCoord(int64_t v) {
    // The result lies in [-4096, INT32_MAX - 4096].
    return static_cast<int>(std::min<int64_t>(std::max<int64_t>(v, -4096), INT32_MAX - 4096));
}

// Passed to DecodeGenericArith as its exhaustion test.
int MqExhausted(MQDecoder& mq) {
    return mq.GetMadeUpBytes() > kMaxMadeUpBytes;
}

}  // namespace

// Reads the fields of one segment's data.
struct JBIG2Stream::Reader {
    // All reads are big-endian and fail rather than cross end, which ReadSegments narrows to the
    // current segment.
    const uint8_t* data;
    size_t pos;
    size_t end;

    bool U8(uint32_t* v) {
        if (pos + 1 > end) return false;
        *v = data[pos++];
        return true;
    }
    bool S8(int* v) {
        uint32_t u;
        if (!U8(&u)) return false;
        *v = static_cast<int8_t>(u);
        return true;
    }
    bool U16(uint32_t* v) {
        if (pos + 2 > end) return false;
        *v = (static_cast<uint32_t>(data[pos]) << 8) | data[pos + 1];
        pos += 2;
        return true;
    }
    bool S16(int* v) {
        uint32_t u;
        if (!U16(&u)) return false;
        *v = static_cast<int16_t>(u);
        return true;
    }
    bool U32(uint32_t* v) {
        if (pos + 4 > end) return false;
        *v = (static_cast<uint32_t>(data[pos]) << 24) |
             (static_cast<uint32_t>(data[pos + 1]) << 16) |
             (static_cast<uint32_t>(data[pos + 2]) << 8) | data[pos + 3];
        pos += 4;
        return true;
    }
    bool S32(int32_t* v) {
        uint32_t u;
        if (!U32(&u)) return false;
        *v = static_cast<int32_t>(u);
        return true;
    }
    // Gives 0 rather than wrapping when pos has been moved past end.
    size_t Left() const { return end > pos ? end - pos : 0; }
    // The region information field: width, height, x, y and a flag byte, whose low 3 bits callers
    // use as the combination operator.
    bool RegionInfo(uint32_t* w, uint32_t* h, uint32_t* x, uint32_t* y, uint32_t* flags) {
        return U32(w) && U32(h) && U32(x) && U32(y) && U8(flags);
    }
};

JBIG2Stream::JBIG2Stream(Stream* source, const PdfObject* globals) : FilterStream(source) {
    // Anything other than a stream leaves globals_ null, and reset then skips it.
    if (globals && globals->IsStream()) {
        globals->Copy(&globals_);
    } else {
        globals_.InitNull();
    }
}

JBIG2Stream::~JBIG2Stream() {
    globals_.Free();
}

Stream* JBIG2Stream::Make(Stream* source, const PdfObject* globals) {
    return new JBIG2Stream(source, globals);
}

// Every decoding error is both reported at the current position and marked as corruption.
void JBIG2Stream::Error(const char* msg) {
    ReportLibraryError(errSyntaxError, currentPos(), msg);
    MarkDamaged(kDamageCorrupt);
}

template <typename... Args>
void JBIG2Stream::Error(const char* format, const Args&... args) {
    ReportLibraryError(errSyntaxError, currentPos(), format, args...);
    MarkDamaged(kDamageCorrupt);
}

namespace {

// Reads 4096-byte blocks until a nonpositive count. A block that would take the total past
// DecodedSizeLimit is dropped, and *limited is set.
std::vector<uint8_t> ReadAll(Stream* s, bool* limited) {
    std::vector<uint8_t> out;
    uint8_t buf[4096];
    const uint64_t limit = Stream::DecodedSizeLimit();
    *limited = false;
    for (;;) {
        const int n = s->ReadBlock(buf, sizeof buf);
        if (n <= 0) break;
        if (out.size() + static_cast<size_t>(n) > limit) {
            *limited = true;
            break;
        }
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

}  // namespace

// Decodes the whole page at once. The globals are parsed before the page data so page segments can
// refer to global ones through FindSegment. Thirteen statistics start with 1 << 9 contexts;
// iaidStats_ is resized later by ResetIntStats.
void JBIG2Stream::reset() {
    StartBudget();
    page_.clear();
    pos_ = end_ = 0;
    pageBitmap_.reset();
    pageW_ = pageH_ = curPageH_ = 0;
    globalSegments_.clear();
    segments_.clear();
    genericRegionStats_.reset();
    refinementRegionStats_.reset();
    iadhStats_ = std::make_unique<MQDecoderStats>(1 << 9);
    iadwStats_ = std::make_unique<MQDecoderStats>(1 << 9);
    iaexStats_ = std::make_unique<MQDecoderStats>(1 << 9);
    iaaiStats_ = std::make_unique<MQDecoderStats>(1 << 9);
    iadtStats_ = std::make_unique<MQDecoderStats>(1 << 9);
    iaitStats_ = std::make_unique<MQDecoderStats>(1 << 9);
    iafsStats_ = std::make_unique<MQDecoderStats>(1 << 9);
    iadsStats_ = std::make_unique<MQDecoderStats>(1 << 9);
    iardxStats_ = std::make_unique<MQDecoderStats>(1 << 9);
    iardyStats_ = std::make_unique<MQDecoderStats>(1 << 9);
    iardwStats_ = std::make_unique<MQDecoderStats>(1 << 9);
    iardhStats_ = std::make_unique<MQDecoderStats>(1 << 9);
    iariStats_ = std::make_unique<MQDecoderStats>(1 << 9);
    iaidStats_ = std::make_unique<MQDecoderStats>(1 << 1);

    bool limited = false;
    if (globals_.IsStream()) {
        Stream* g = globals_.GetStream();
        g->reset();
        std::vector<uint8_t> data = ReadAll(g, &limited);
        // Damage in the globals stream carries over to this stream.
        if (g->IsDamaged()) MarkDamaged(kDamageCorrupt);
        g->close();
        ReadSegments(data, &globalSegments_);
    }
    source_->reset();
    std::vector<uint8_t> data = ReadAll(source_, &limited);
    if (limited) MarkDamaged(kDamageLimit);
    ReadSegments(data, &segments_);

    // Set only when a page information segment was read.
    if (pageBitmap_) {
        // Delivered inverted: PDF's 1 is white.
        const size_t n = static_cast<size_t>(curPageH_) * pageBitmap_->getLineSize();
        // When ChargeOutput refuses, end_ stays 0 and nothing is delivered.
        if (ChargeOutput(n)) {
            const uint8_t* d = pageBitmap_->getDataPtr();
            page_.resize(n);
            // Inverting each byte turns JBIG2's 1 = black into PDF's 1 = white.
            for (size_t i = 0; i < n; ++i) page_[i] = static_cast<uint8_t>(d[i] ^ 0xff);
            end_ = n;
        }
        pageBitmap_.reset();
    }
    // Only the inverted page bytes outlive reset.
    globalSegments_.clear();
    segments_.clear();
}

void JBIG2Stream::close() {
    page_.clear();
    // shrink_to_fit gives back the page memory that clear() alone would keep.
    page_.shrink_to_fit();
    pos_ = end_ = 0;
    pageBitmap_.reset();
    globalSegments_.clear();
    segments_.clear();
    FilterStream::close();
}

int JBIG2Stream::ReadBlock(uint8_t* buf, int n) {
    // Copies up to n bytes and advances pos_; returns 0 at the end.
    if (n <= 0 || pos_ >= end_) return 0;
    const size_t k = std::min(end_ - pos_, static_cast<size_t>(n));
    std::memcpy(buf, page_.data() + pos_, k);
    pos_ += k;
    return static_cast<int>(k);
}

int JBIG2Stream::PeekBlock(const uint8_t** data) {
    if (pos_ >= end_) return 0;
    *data = page_.data() + pos_;
    // Capped at 1 << 30 so the count fits the int result; pos_ is not moved.
    return static_cast<int>(std::min<size_t>(end_ - pos_, 1u << 30));
}

void JBIG2Stream::SkipBytes(int n) {
    // The skip is clamped to the bytes left.
    if (n > 0) pos_ += std::min(end_ - pos_, static_cast<size_t>(n));
}

ByteString* JBIG2Stream::psFilterText(int, const char*) {
    return nullptr;
}

ByteString* JBIG2Stream::FilterNames() {
    return AppendFilterName("JBIG2Decode");
}

// Global segments are searched first, so a global segment wins over a page segment with the same
// number; within a list the first match wins.
std::shared_ptr<JBIG2Segment> JBIG2Stream::FindSegment(uint32_t segNum) {
    for (const auto& s : globalSegments_)
        if (s->getSegNum() == segNum) return s;
    for (const auto& s : segments_)
        if (s->getSegNum() == segNum) return s;
    return nullptr;
}

bool JBIG2Stream::ArithExhausted() const {
    return arith_.GetMadeUpBytes() > kMaxMadeUpBytes;
}

// Parses headers one after another. Each body is handed to its reader with r.end narrowed to the
// segment's end, and the next header starts at segEnd.
void JBIG2Stream::ReadSegments(const std::vector<uint8_t>& data, SegmentList* list) {
    Reader r{data.data(), 0, data.size()};
    for (;;) {
        // Readers narrow r.end, so it is widened again before each header.
        r.end = data.size();
        uint32_t segNum, flags, refFlags;
        if (!r.U32(&segNum)) break;
        if (!r.U8(&flags) || !r.U8(&refFlags)) {
            ReportLibraryError(errSyntaxError, currentPos(), "Unexpected EOF in JBIG2 stream");
            MarkDamaged(kDamageTruncated);
            break;
        }
        // The low 6 bits of the flags give the segment type; bit 0x40 chooses a 4-byte page
        // association below.
        const uint32_t type = flags & 0x3f;
        uint32_t nRefs = refFlags >> 5;
        bool eof = false;
        // A count of 7 is the long form: the count is in the low 29 bits of a 4-byte field
        // starting at the byte just read. The retention flags that follow take one bit for this
        // segment and one per reference. For example, nRefs = 9 needs 10 bits, so (9 + 8) / 8 = 2
        // bytes are skipped.
        if (nRefs == 7) {
            r.pos -= 1;
            uint32_t v;
            if (!r.U32(&v)) {
                eof = true;
            } else {
                nRefs = v & 0x1fffffff;
                // One retention bit for this segment and one per referred segment.
                const uint64_t skip = (static_cast<uint64_t>(nRefs) + 8) / 8;
                if (skip > r.Left()) {
                    eof = true;
                } else {
                    r.pos += skip;
                }
            }
        } else if (nRefs > 4) {
            Error("Bad referred-segment count in JBIG2 stream");
            break;
        }
        // The width of each reference follows this segment's number. For example, segment 300 uses
        // 2-byte references.
        const int refSize = segNum <= 256 ? 1 : segNum <= 65536 ? 2 : 4;
        std::vector<uint32_t> refs;
        // The whole list is checked against the bytes left before reading, so a huge long-form
        // count ends as EOF without reading it entry by entry.
        if (!eof && static_cast<uint64_t>(nRefs) * refSize > r.Left()) eof = true;
        for (uint32_t i = 0; i < nRefs && !eof; ++i) {
            uint32_t v = 0;
            if (refSize == 1) {
                eof = !r.U8(&v);
            } else if (refSize == 2) {
                eof = !r.U16(&v);
            } else {
                eof = !r.U32(&v);
            }
            refs.push_back(v);
        }
        uint32_t page, length;
        if (!eof) eof = (flags & 0x40) ? !r.U32(&page) : !r.U8(&page);
        if (!eof) eof = !r.U32(&length);
        if (eof) {
            ReportLibraryError(errSyntaxError, currentPos(), "Unexpected EOF in JBIG2 stream");
            MarkDamaged(kDamageTruncated);
            break;
        }
        // A region segment needs the page bitmap made by the page information segment; otherwise
        // parsing stops.
        if (!pageBitmap_ && IsRegionType(type)) {
            Error("First JBIG2 segment associated with a page must be a page information segment");
            break;
        }
        const size_t start = r.pos;
        size_t segEnd;
        bool unknownLength = false;
        if (length == 0xffffffff) {
            // Only an immediate generic region may leave its length open.
            if (type != kGeneric && type != kGenericLossless) {
                Error("Unknown length of JBIG2 segment");
                break;
            }
            unknownLength = true;
            segEnd = data.size();
        } else if (length > r.Left()) {
            MarkDamaged(kDamageTruncated);
            segEnd = data.size();
        } else {
            segEnd = start + length;
        }
        // From here on, field reads cannot run into the next segment.
        r.end = segEnd;
        bool stop = false;
        switch (type) {
            case kSymbolDict:
                stop = !ReadSymbolDict(r, segNum, refs, list);
                break;
            case kTextRegionIntermediate:
                ReadTextRegionSeg(r, segNum, false, refs, list);
                break;
            case kTextRegion:
            case kTextRegionLossless:
                ReadTextRegionSeg(r, segNum, true, refs, list);
                break;
            case kPatternDict:
                ReadPatternDict(r, segNum, length, list);
                break;
            case kHalftoneIntermediate:
                ReadHalftoneRegionSeg(r, segNum, false, refs, list);
                break;
            case kHalftone:
            case kHalftoneLossless:
                ReadHalftoneRegionSeg(r, segNum, true, refs, list);
                break;
            case kGenericIntermediate:
                ReadGenericRegionSeg(r, segNum, false, length, list);
                break;
            case kGeneric:
            case kGenericLossless:
                ReadGenericRegionSeg(r, segNum, true, length, list);
                // The generic region reader has set r.end to just after the row count that closes
                // the data, which is where the next header starts.
                if (unknownLength) segEnd = r.end;
                break;
            case kRefinementIntermediate:
                ReadGenericRefinementRegionSeg(r, segNum, false, refs, list);
                break;
            case kRefinement:
            case kRefinementLossless:
                ReadGenericRefinementRegionSeg(r, segNum, true, refs, list);
                break;
            case kPageInfo:
                stop = !ReadPageInfo(r);
                break;
            case kEndOfStripe:
            case kProfiles:
            case kExtension:
                break;
            case kCodeTable:
                ReadCodeTable(r, segNum, list);
                break;
            default:
                ReportLibraryError(errSyntaxError, currentPos(),
                                   "Unknown segment type ({0:02x}) in JBIG2 stream", type);
                // End of page and end of file are harmless in an embedded stream.
                if (type != kEndOfPage && type != kEndOfFile) MarkDamaged(kDamageUnsupported);
                break;
        }
        // The next header starts at segEnd, whatever the reader consumed. A failed page
        // information or symbol dictionary segment stops parsing.
        if (stop || segEnd >= data.size()) break;
        r.pos = segEnd;
    }
}

bool JBIG2Stream::ReadPageInfo(Reader& r) {
    uint32_t w, h, xRes, yRes, flags, striping;
    if (!r.U32(&w) || !r.U32(&h) || !r.U32(&xRes) || !r.U32(&yRes) || !r.U8(&flags) ||
        !r.U16(&striping)) {
        ReportLibraryError(errSyntaxError, currentPos(), "Unexpected EOF in JBIG2 stream");
        MarkDamaged(kDamageTruncated);
        return false;
    }
    // A height of 0xffffffff means unknown. The page starts with the low 15 bits of the striping
    // field as its height (0x8040 gives 64 rows) and grows in PlaceIntoPage.
    const uint32_t curH = h == 0xffffffff ? (striping & 0x7fff) : h;
    const uint64_t bytes = static_cast<uint64_t>(curH) * ((static_cast<uint64_t>(w) + 7) / 8);
    // A page of width 0, or one too large for SizeOk or the decoded size limit, stops parsing with
    // no page bitmap.
    if (w == 0 || !JBIG2Bitmap::SizeOk(w, curH) || bytes > DecodedSizeLimit()) {
        Error("Bad page size in JBIG2 page information segment");
        return false;
    }
    pageW_ = w;
    pageH_ = h;
    curPageH_ = curH;
    // Flag bit 2 is the default pixel; bits 3–4 go to defCombOp_.
    pageDefPixel_ = (flags >> 2) & 1;
    defCombOp_ = (flags >> 3) & 3;
    pageBitmap_ = std::make_unique<JBIG2Bitmap>(0, static_cast<int>(w), static_cast<int>(curH));
    pageBitmap_->fill(pageDefPixel_);
    return true;
}

// Combines a region into the page, clipped. On a page of unknown height a region reaching below
// the current rows first extends the page. For example, curPageH_ = 64 with a region at y = 60, 10
// rows high, grows the page to 70 rows filled with the default pixel.
void JBIG2Stream::PlaceIntoPage(const JBIG2Bitmap& bitmap, int64_t x, int64_t y, unsigned combOp) {
    if (!pageBitmap_) return;
    if (pageH_ == 0xffffffff && y + bitmap.getHeight() > curPageH_) {
        const int64_t newH = y + bitmap.getHeight();
        const uint64_t bytes = static_cast<uint64_t>(newH) * pageBitmap_->getLineSize();
        if (JBIG2Bitmap::SizeOk(pageW_, newH) && bytes <= DecodedSizeLimit()) {
            pageBitmap_->expand(static_cast<int>(newH), pageDefPixel_);
            curPageH_ = static_cast<uint32_t>(newH);
        } else {
            // When growth is refused, the region is still combined, clipped to the existing rows.
            Error("Bad page size in JBIG2 page information segment");
        }
    }
    pageBitmap_->combine(bitmap, x, y, combOp);
}

// Context counts are 16, 13, 10 and 10 bits by template. With prev of the same size the statistics
// continue prev's; otherwise they start afresh. An existing object of the right size is reused
// instead of allocated.
void JBIG2Stream::ResetGenericStats(int templ, const MQDecoderStats* prev) {
    static constexpr int kSizes[4] = {1 << 16, 1 << 13, 1 << 10, 1 << 10};
    const int size = kSizes[templ & 3];
    if (prev && prev->getContextSize() == size) {
        if (genericRegionStats_ && genericRegionStats_->getContextSize() == size) {
            genericRegionStats_->copyFrom(*prev);
        } else {
            genericRegionStats_.reset(prev->copy());
        }
    } else if (genericRegionStats_ && genericRegionStats_->getContextSize() == size) {
        genericRegionStats_->reset();
    } else {
        genericRegionStats_ = std::make_unique<MQDecoderStats>(size);
    }
}

// Template 0 uses 13-bit contexts and template 1 uses 10-bit ones, as built in
// ReadGenericRefinement; prev is handled as in ResetGenericStats.
void JBIG2Stream::ResetRefinementStats(int templ, const MQDecoderStats* prev) {
    const int size = templ ? 1 << 10 : 1 << 13;
    if (prev && prev->getContextSize() == size) {
        if (refinementRegionStats_ && refinementRegionStats_->getContextSize() == size) {
            refinementRegionStats_->copyFrom(*prev);
        } else {
            refinementRegionStats_.reset(prev->copy());
        }
    } else if (refinementRegionStats_ && refinementRegionStats_->getContextSize() == size) {
        refinementRegionStats_->reset();
    } else {
        refinementRegionStats_ = std::make_unique<MQDecoderStats>(size);
    }
}

// Resets the thirteen fixed integer statistics. iaidStats_ needs 1 << (symCodeLen + 1) contexts
// (16 for a 3-bit code) and is reallocated only when that size changes.
void JBIG2Stream::ResetIntStats(int symCodeLen) {
    for (auto* s :
         {&iadhStats_, &iadwStats_, &iaexStats_, &iaaiStats_, &iadtStats_, &iaitStats_, &iafsStats_,
          &iadsStats_, &iardxStats_, &iardyStats_, &iardwStats_, &iardhStats_, &iariStats_}) {
        (*s)->reset();
    }
    const int size = 1 << (symCodeLen + 1);
    if (iaidStats_->getContextSize() == size) {
        iaidStats_->reset();
    } else {
        iaidStats_ = std::make_unique<MQDecoderStats>(size);
    }
}

// ---- Generic regions ----

std::unique_ptr<JBIG2Bitmap> JBIG2Stream::ReadGenericBitmap(Reader& r, bool mmr, int w, int h,
                                                            int templ, bool tpgdOn, bool useSkip,
                                                            const JBIG2Bitmap* skip, const int* atx,
                                                            const int* aty, bool mmrEnd) {
    auto bitmap = std::make_unique<JBIG2Bitmap>(0, w, h);
    // An empty bitmap has no pixels to decode (and its row count may be huge).
    if (w == 0 || h == 0) return bitmap;
    // The MMR path reads through bits_ between r.pos and r.end, and leaves r.pos at the byte after
    // the last bit consumed. The arithmetic path needs arith_ already started on the data and
    // genericRegionStats_ reset by the caller.
    if (mmr) {
        JBIG2MMRDecoder mmrDecoder(currentPos());
        bits_.Init(r.data, r.end, r.pos);
        if (!mmrDecoder.Decode(&bits_, bitmap.get(), mmrEnd)) MarkDamaged(kDamageCorrupt);
        r.pos = bits_.BytePos();
        return bitmap;
    }
    // The skip bitmap is passed on only when useSkip is set.
    const JBIG2Bitmap* skipMap = useSkip ? skip : nullptr;
    switch (templ) {
        case 0:
            DecodeGenericArith<0>(arith_, genericRegionStats_.get(), bitmap.get(), tpgdOn, skipMap,
                                  atx, aty, &MqExhausted);
            break;
        case 1:
            DecodeGenericArith<1>(arith_, genericRegionStats_.get(), bitmap.get(), tpgdOn, skipMap,
                                  atx, aty, &MqExhausted);
            break;
        case 2:
            DecodeGenericArith<2>(arith_, genericRegionStats_.get(), bitmap.get(), tpgdOn, skipMap,
                                  atx, aty, &MqExhausted);
            break;
        // Template values other than 0 to 2 decode with template 3.
        default:
            DecodeGenericArith<3>(arith_, genericRegionStats_.get(), bitmap.get(), tpgdOn, skipMap,
                                  atx, aty, &MqExhausted);
            break;
    }
    // Checked once after the whole bitmap, so a short run of data is reported a single time.
    if (ArithExhausted()) {
        ReportLibraryError(errSyntaxError, currentPos(), "Unexpected EOF in JBIG2 stream");
        MarkDamaged(kDamageTruncated);
    }
    return bitmap;
}

namespace {

// Starts the arithmetic decoder on a segment's remaining data; the stream
// object must live while decoding goes on.
std::unique_ptr<MemStream> StartArith(MQDecoder& mq, const uint8_t* data, size_t pos, size_t end) {
    // The MemStream covers [pos, end) of data. The caller keeps the returned object until it has
    // detached arith_ with SetStream(nullptr).
    auto ms =
        std::make_unique<MemStream>(reinterpret_cast<const char*>(data), static_cast<uint32_t>(pos),
                                    static_cast<uint32_t>(end - pos), nullptr);
    ms->reset();
    mq.SetStream(ms.get());
    mq.SetLimit(false);
    mq.Start();
    return ms;
}

}  // namespace

void JBIG2Stream::ReadGenericRegionSeg(Reader& r, uint32_t segNum, bool imm, uint32_t length,
                                       SegmentList* list) {
    uint32_t w, h, x, y, segInfoFlags, flags;
    if (!r.RegionInfo(&w, &h, &x, &y, &segInfoFlags) || !r.U8(&flags)) {
        ReportLibraryError(errSyntaxError, currentPos(), "Unexpected EOF in JBIG2 stream");
        MarkDamaged(kDamageTruncated);
        return;
    }
    // Flag bit 0 selects MMR, bits 1–2 the template and bit 3 typical prediction; bit 4 (extended
    // templates) is refused.
    const bool mmr = flags & 1;
    const int templ = (flags >> 1) & 3;
    const bool tpgdOn = (flags >> 3) & 1;
    if (flags & 0x10) {
        ReportLibraryError(errUnimplemented, currentPos(),
                           "Extended templates in JBIG2 generic regions are not supported");
        MarkDamaged(kDamageUnsupported);
        return;
    }
    int atx[4] = {0, 0, 0, 0}, aty[4] = {0, 0, 0, 0};
    // Adaptive pixels exist only with arithmetic coding: 4 pairs for template 0 and 1 pair
    // otherwise.
    if (!mmr) {
        const int n = templ == 0 ? 4 : 1;
        for (int i = 0; i < n; ++i) {
            if (!r.S8(&atx[i]) || !r.S8(&aty[i])) {
                ReportLibraryError(errSyntaxError, currentPos(), "Unexpected EOF in JBIG2 stream");
                MarkDamaged(kDamageTruncated);
                return;
            }
        }
    }
    // Where the coded data stops; the segment may go on past it.
    size_t codedEnd = r.end;
    const bool unknownLength = length == 0xffffffff;
    if (unknownLength) {
        // The coded data is followed by a marker and the 4-byte row count: 0xFF 0xAC after
        // arithmetic data, which holds no other 0xFF 0xAC; 0x00 0x00 after MMR data, which
        // ends with its end-of-block code and never holds 16 zero bits in a row. Until the
        // marker is found the segment has no known end, so a region refused before this
        // point ends the reading of the stream (its data is never read as segments).
        const uint8_t first = mmr ? 0x00 : 0xff;
        const uint8_t second = mmr ? 0x00 : 0xac;
        size_t i = r.pos;
        while (i + 1 < r.end && !(r.data[i] == first && r.data[i + 1] == second)) ++i;
        if (i + 6 > r.end) {
            ReportLibraryError(errSyntaxError, currentPos(), "Unexpected EOF in JBIG2 stream");
            MarkDamaged(kDamageTruncated);
            return;
        }
        const uint32_t rows = (static_cast<uint32_t>(r.data[i + 2]) << 24) |
                              (static_cast<uint32_t>(r.data[i + 3]) << 16) |
                              (static_cast<uint32_t>(r.data[i + 4]) << 8) | r.data[i + 5];
        // The row count can only lower the height from the region information.
        if (rows < h) h = rows;
        // MMR decoding stops before the marker; arithmetic data runs to the end of the row count,
        // which becomes the segment's end.
        codedEnd = mmr ? i : i + 6;
        r.end = i + 6;
    }
    const uint64_t bytes = static_cast<uint64_t>(h) * ((static_cast<uint64_t>(w) + 7) / 8);
    // Checked after any lowering of h by the row count.
    if (!JBIG2Bitmap::SizeOk(w, h) || bytes > DecodedSizeLimit()) {
        Error("Bad bitmap size in JBIG2 generic region");
        return;
    }
    std::unique_ptr<MemStream> ms;
    if (!mmr) {
        ResetGenericStats(templ, nullptr);
        ms = StartArith(arith_, r.data, r.pos, r.end);
    }
    // MMR data of unknown length is read up to its end-of-block code.
    const size_t segEnd = r.end;
    // The bitmap decoder sees only the coded bytes; the segment end is restored afterwards.
    r.end = codedEnd;
    std::unique_ptr<JBIG2Bitmap> bitmap =
        ReadGenericBitmap(r, mmr, static_cast<int>(w), static_cast<int>(h), templ, tpgdOn, false,
                          nullptr, atx, aty, mmr && unknownLength);
    r.end = segEnd;
    // Detaches arith_ before ms is destroyed at return.
    arith_.SetStream(nullptr);
    // An immediate region goes onto the page at (x, y) with the operator from the flags' low 3
    // bits. An intermediate one is kept under segNum for later references.
    if (imm) {
        PlaceIntoPage(*bitmap, x, y, segInfoFlags & 7);
    } else {
        bitmap->setSegNum(segNum);
        list->push_back(std::shared_ptr<JBIG2Bitmap>(std::move(bitmap)));
    }
}

// ---- Generic refinement ----

std::unique_ptr<JBIG2Bitmap> JBIG2Stream::ReadGenericRefinement(Reader&, int w, int h, int templ,
                                                                bool tpgrOn, const JBIG2Bitmap& ref,
                                                                int refDX, int refDY,
                                                                const int* atx, const int* aty) {
    // Each pixel is decoded in a context built from pixels already decoded in this bitmap and from
    // the reference around (x - refDX, y - refDY). The caller must have started arith_ and reset
    // refinementRegionStats_. Pixels off either bitmap read as 0.
    auto b = std::make_unique<JBIG2Bitmap>(0, w, h);
    if (w == 0 || h == 0) return b;
    MQDecoderStats* stats = refinementRegionStats_.get();
    int ltp = 0;
    for (int y = 0; y < h; ++y) {
        if (ArithExhausted()) break;
        // One typical-prediction bit per row toggles ltp.
        if (tpgrOn) ltp ^= arith_.DecodeBit(kTprgContext[templ ? 1 : 0], stats);
        const int ry = ClampCoord(int64_t(y) - refDY);
        for (int x = 0; x < w; ++x) {
            if ((x & 0xfff) == 0xfff && ArithExhausted()) break;
            const int rx = ClampCoord(int64_t(x) - refDX);
            if (ltp) {
                // Typical prediction: a pixel whose reference neighbourhood is
                // all one colour takes that colour.
                const int v = ref.getPixel(rx, ry);
                bool same = true;
                for (int dy = -1; dy <= 1 && same; ++dy)
                    for (int dx = -1; dx <= 1 && same; ++dx)
                        same = ref.getPixel(rx + dx, ry + dy) == v;
                // For example, nine black reference pixels give a black pixel without decoding a
                // bit.
                if (same) {
                    if (v) b->setPixel(x, y);
                    continue;
                }
            }
            // Template 0 makes a 13-bit context, with one adaptive pixel in this bitmap and one in
            // the reference. Template 1 makes a 10-bit context from fixed pixels only.
            uint32_t cx;
            if (templ == 0) {
                cx = static_cast<uint32_t>(b->getPixel(x - 1, y)) |
                     static_cast<uint32_t>(b->getPixel(x + 1, y - 1)) << 1 |
                     static_cast<uint32_t>(b->getPixel(x, y - 1)) << 2 |
                     static_cast<uint32_t>(b->getPixel(x + atx[0], y + aty[0])) << 3 |
                     static_cast<uint32_t>(ref.getPixel(rx + 1, ry + 1)) << 4 |
                     static_cast<uint32_t>(ref.getPixel(rx, ry + 1)) << 5 |
                     static_cast<uint32_t>(ref.getPixel(rx - 1, ry + 1)) << 6 |
                     static_cast<uint32_t>(ref.getPixel(rx + 1, ry)) << 7 |
                     static_cast<uint32_t>(ref.getPixel(rx, ry)) << 8 |
                     static_cast<uint32_t>(ref.getPixel(rx - 1, ry)) << 9 |
                     static_cast<uint32_t>(ref.getPixel(rx + 1, ry - 1)) << 10 |
                     static_cast<uint32_t>(ref.getPixel(rx, ry - 1)) << 11 |
                     static_cast<uint32_t>(ref.getPixel(rx + atx[1], ry + aty[1])) << 12;
            } else {
                cx = static_cast<uint32_t>(b->getPixel(x - 1, y)) |
                     static_cast<uint32_t>(b->getPixel(x + 1, y - 1)) << 1 |
                     static_cast<uint32_t>(b->getPixel(x, y - 1)) << 2 |
                     static_cast<uint32_t>(b->getPixel(x - 1, y - 1)) << 3 |
                     static_cast<uint32_t>(ref.getPixel(rx + 1, ry + 1)) << 4 |
                     static_cast<uint32_t>(ref.getPixel(rx, ry + 1)) << 5 |
                     static_cast<uint32_t>(ref.getPixel(rx + 1, ry)) << 6 |
                     static_cast<uint32_t>(ref.getPixel(rx, ry)) << 7 |
                     static_cast<uint32_t>(ref.getPixel(rx - 1, ry)) << 8 |
                     static_cast<uint32_t>(ref.getPixel(rx, ry - 1)) << 9;
            }
            if (arith_.DecodeBit(cx, stats)) b->setPixel(x, y);
        }
    }
    return b;
}

void JBIG2Stream::ReadGenericRefinementRegionSeg(Reader& r, uint32_t segNum, bool imm,
                                                 const std::vector<uint32_t>& refs,
                                                 SegmentList* list) {
    uint32_t w, h, x, y, segInfoFlags, flags;
    if (!r.RegionInfo(&w, &h, &x, &y, &segInfoFlags) || !r.U8(&flags)) {
        ReportLibraryError(errSyntaxError, currentPos(), "Unexpected EOF in JBIG2 stream");
        MarkDamaged(kDamageTruncated);
        return;
    }
    // Bit 0 is the template and bit 1 typical prediction; adaptive pixels are read only for
    // template 0.
    const int templ = flags & 1;
    const bool tpgrOn = (flags >> 1) & 1;
    int atx[2] = {0, 0}, aty[2] = {0, 0};
    if (templ == 0) {
        if (!r.S8(&atx[0]) || !r.S8(&aty[0]) || !r.S8(&atx[1]) || !r.S8(&aty[1])) {
            ReportLibraryError(errSyntaxError, currentPos(), "Unexpected EOF in JBIG2 stream");
            MarkDamaged(kDamageTruncated);
            return;
        }
    }
    // At most one reference is allowed: an intermediate bitmap, or with none the page itself.
    if (refs.size() > 1) {
        Error("Bad reference in JBIG2 generic refinement segment");
        return;
    }
    const uint64_t bytes = static_cast<uint64_t>(h) * ((static_cast<uint64_t>(w) + 7) / 8);
    if (!JBIG2Bitmap::SizeOk(w, h) || bytes > DecodedSizeLimit()) {
        Error("Bad bitmap size in JBIG2 generic refinement segment");
        return;
    }
    // The reference stays alive here even when its list lets go of it.
    std::shared_ptr<JBIG2Bitmap> refBitmap;
    const JBIG2Bitmap* ref = nullptr;
    int refDX = 0, refDY = 0;
    if (refs.size() == 1) {
        std::shared_ptr<JBIG2Segment> seg = FindSegment(refs[0]);
        if (!seg || seg->getType() != jbig2SegBitmap) {
            Error("Bad bitmap reference in JBIG2 generic refinement segment");
            return;
        }
        refBitmap = std::static_pointer_cast<JBIG2Bitmap>(seg);
        ref = refBitmap.get();
    } else {
        // The page under the region, read in place.
        if (!pageBitmap_) return;
        ref = pageBitmap_.get();
        // Negated region offsets make the page pixel under each region pixel the reference, so ry
        // = y + region y. They are clamped to fit an int.
        refDX = -static_cast<int>(std::min<uint32_t>(x, INT32_MAX));
        refDY = -static_cast<int>(std::min<uint32_t>(y, INT32_MAX));
    }
    ResetRefinementStats(templ, nullptr);
    // ms stays alive until arith_ is detached below.
    auto ms = StartArith(arith_, r.data, r.pos, r.end);
    std::unique_ptr<JBIG2Bitmap> bitmap = ReadGenericRefinement(
        r, static_cast<int>(w), static_cast<int>(h), templ, tpgrOn, *ref, refDX, refDY, atx, aty);
    arith_.SetStream(nullptr);
    if (ArithExhausted()) {
        ReportLibraryError(errSyntaxError, currentPos(), "Unexpected EOF in JBIG2 stream");
        MarkDamaged(kDamageTruncated);
    }
    if (imm) {
        PlaceIntoPage(*bitmap, x, y, segInfoFlags & 7);
    } else {
        bitmap->setSegNum(segNum);
        list->push_back(std::shared_ptr<JBIG2Bitmap>(std::move(bitmap)));
    }
    // A refined intermediate bitmap is used up.
    if (refBitmap) {
        // The bitmap is found by pointer and its first entry in each list is erased.
        for (SegmentList* l : {&globalSegments_, &segments_}) {
            for (auto it = l->begin(); it != l->end(); ++it) {
                if (it->get() == refBitmap.get()) {
                    l->erase(it);
                    break;
                }
            }
        }
    }
}

// ---- Code tables ----

void JBIG2Stream::ReadCodeTable(Reader& r, uint32_t segNum, SegmentList* list) {
    // The table header is a flag byte followed by the signed low and high bounds of the range
    // lines.
    uint32_t flags;
    int32_t low, high;
    if (!r.U8(&flags) || !r.S32(&low) || !r.S32(&high)) {
        ReportLibraryError(errSyntaxError, currentPos(), "Unexpected EOF in JBIG2 stream");
        MarkDamaged(kDamageTruncated);
        return;
    }
    const bool oob = flags & 1;
    // Both widths are the 3-bit field plus one, so 1 to 8 bits each.
    const int prefixBits = static_cast<int>((flags >> 1) & 7) + 1;
    const int rangeBits = static_cast<int>((flags >> 4) & 7) + 1;
    if (low > high) {
        Error("Bad code table in JBIG2 stream");
        return;
    }
    bits_.Init(r.data, r.end, r.pos);
    std::vector<JBIG2HuffmanLine> lines;
    // Each range line covers 2^rangeLen values from val. For example, low 0 and high 10 with range
    // lengths 2 and 3 give lines at 0 (0–3) and 4 (4–11), and the loop then stops because 12 >=
    // 10. val is 64-bit so adding 1 << 32 cannot overflow.
    int64_t val = low;
    // Each line takes at least prefixBits + rangeBits bits, which bounds the lines.
    while (val < high) {
        if (bits_.Ended() || bits_.AtEnd()) {
            ReportLibraryError(errSyntaxError, currentPos(), "Unexpected EOF in JBIG2 stream");
            MarkDamaged(kDamageTruncated);
            return;
        }
        const uint32_t prefixLen = bits_.ReadBits(prefixBits);
        const uint32_t rangeLen = bits_.ReadBits(rangeBits);
        // Range lengths above 32 are refused.
        if (rangeLen > 32) {
            Error("Bad code table in JBIG2 stream");
            return;
        }
        lines.push_back({static_cast<int32_t>(val), prefixLen, rangeLen, jbig2LineNormal, 0});
        val += int64_t(1) << rangeLen;
    }
    const uint32_t lowPrefix = bits_.ReadBits(prefixBits);
    // The lower line covers values below low, counting down from low - 1. INT32_MIN has no smaller
    // value, so it stays INT32_MIN.
    lines.push_back({low == INT32_MIN ? INT32_MIN : low - 1, lowPrefix, 32, jbig2LineLower, 0});
    const uint32_t highPrefix = bits_.ReadBits(prefixBits);
    // The upper line covers values from high upward, with a 32-bit range.
    lines.push_back({high, highPrefix, 32, jbig2LineNormal, 0});
    if (oob) {
        const uint32_t oobPrefix = bits_.ReadBits(prefixBits);
        lines.push_back({0, oobPrefix, 0, jbig2LineOOB, 0});
    }
    // Ended is set once any read above ran past the data, including the final prefixes.
    if (bits_.Ended()) {
        ReportLibraryError(errSyntaxError, currentPos(), "Unexpected EOF in JBIG2 stream");
        MarkDamaged(kDamageTruncated);
        return;
    }
    list->push_back(std::make_shared<JBIG2CodeTable>(segNum, std::move(lines)));
}

// ---- Symbol dictionaries ----

// How a symbol dictionary codes its new symbols: Huffman or arithmetic coding, refinement and
// aggregate coding, the templates and their adaptive pixels, the Huffman tables, and the input
// symbols from referred dictionaries that new symbols may refine.
struct JBIG2Stream::SymbolDictCoding {
    bool huff = false;
    bool refAgg = false;
    int sdTemplate = 0;
    int sdrTemplate = 0;
    int atx[4] = {0, 0, 0, 0}, aty[4] = {0, 0, 0, 0};
    int ratx[2] = {0, 0}, raty[2] = {0, 0};
    // The bit width of symbol IDs over the input and new symbols together.
    int symCodeLen = 0;
    uint32_t numNewSyms = 0;
    const JBIG2HuffmanTable* dhTable = nullptr;
    const JBIG2HuffmanTable* dwTable = nullptr;
    const JBIG2HuffmanTable* bmSizeTable = nullptr;
    const JBIG2HuffmanTable* aggInstTable = nullptr;
    // The input symbols in the order the dictionaries are referred to; new symbols follow them
    // when IDs are resolved.
    std::vector<const JBIG2Bitmap*> inputSyms;
    MemStream* arithStream = nullptr;  // the arithmetic decoder's data; null with Huffman coding
};

bool JBIG2Stream::UnexpectedEof() {
    ReportLibraryError(errSyntaxError, currentPos(), "Unexpected EOF in JBIG2 stream");
    MarkDamaged(kDamageTruncated);
    return false;
}

// A false result stops the segment parsing in ReadSegments. The steps run in a fixed order: flags
// and adaptive pixels, referred segments, tables, decoder start, new symbols, export flags, then
// assembling the exported list.
bool JBIG2Stream::ReadSymbolDict(Reader& r, uint32_t segNum, const std::vector<uint32_t>& refs,
                                 SegmentList* list) {
    SymbolDictCoding c;
    uint32_t flags;
    if (!r.U16(&flags)) return UnexpectedEof();
    // Flag bits: 0 Huffman, 1 refinement/aggregate, 2–3 DH, 4–5 DW, 6 BMSIZE and 7 AGGINST table
    // selection, 8 contexts used, 9 contexts retained, 10–11 template, 12 refinement template.
    c.huff = flags & 1;
    c.refAgg = (flags >> 1) & 1;
    const int huffDH = (flags >> 2) & 3;
    const int huffDW = (flags >> 4) & 3;
    const int huffBMSize = (flags >> 6) & 1;
    const int huffAggInst = (flags >> 7) & 1;
    const bool contextUsed = (flags >> 8) & 1;
    const bool contextRetained = (flags >> 9) & 1;
    c.sdTemplate = (flags >> 10) & 3;
    c.sdrTemplate = (flags >> 12) & 1;
    const bool huff = c.huff, refAgg = c.refAgg;
    // Adaptive pixels are present only with arithmetic coding.
    if (!huff) {
        const int n = c.sdTemplate == 0 ? 4 : 1;
        for (int i = 0; i < n; ++i)
            if (!r.S8(&c.atx[i]) || !r.S8(&c.aty[i])) return UnexpectedEof();
    }
    if (refAgg && c.sdrTemplate == 0) {
        for (int i = 0; i < 2; ++i)
            if (!r.S8(&c.ratx[i]) || !r.S8(&c.raty[i])) return UnexpectedEof();
    }
    uint32_t numExSyms;
    if (!r.U32(&numExSyms) || !r.U32(&c.numNewSyms)) return UnexpectedEof();

    // Input symbols and custom tables from the referred segments.
    std::vector<std::shared_ptr<JBIG2Segment>> keep;  // holds the referred segments
    std::vector<const JBIG2HuffmanTable*> codeTables;
    const JBIG2SymbolDict* lastDict = nullptr;
    uint64_t numInputSyms = 0;
    for (uint32_t ref : refs) {
        std::shared_ptr<JBIG2Segment> seg = FindSegment(ref);
        // Unlike text regions, a missing referred segment is skipped here.
        if (!seg) continue;
        keep.push_back(seg);
        if (seg->getType() == jbig2SegSymbolDict) {
            auto* dict = static_cast<const JBIG2SymbolDict*>(seg.get());
            numInputSyms += dict->symbols.size();
            // The last referred dictionary is the only one whose contexts may be continued.
            lastDict = dict;
        } else if (seg->getType() == jbig2SegCodeTable) {
            codeTables.push_back(&static_cast<const JBIG2CodeTable*>(seg.get())->table);
        }
    }
    if (numInputSyms > UINT32_MAX) {
        Error("Too many input symbols in JBIG2 symbol dictionary");
        return false;
    }
    // Input and new symbols together must stay below kMaxSymbols.
    if (numInputSyms + c.numNewSyms >= kMaxSymbols) {
        Error("Too many symbols in JBIG2 symbol dictionary");
        return false;
    }
    for (const auto& seg : keep) {
        if (seg->getType() != jbig2SegSymbolDict) continue;
        for (const auto& b : static_cast<const JBIG2SymbolDict*>(seg.get())->symbols)
            c.inputSyms.push_back(b.get());
    }
    // For example, 3 input and 5 new symbols give 3 bits and 9 give 4. Huffman coding needs at
    // least 1 bit, even for a single symbol.
    c.symCodeLen = CeilLog2(numInputSyms + c.numNewSyms);
    if (huff && c.symCodeLen == 0) c.symCodeLen = 1;

    // Huffman tables: standard ones, or the referred custom tables in order.
    if (huff) {
        size_t nextTable = 0;
        // Each selector that picks a custom table takes the next referred code table, in the order
        // below. Null when none is left.
        auto custom = [&]() -> const JBIG2HuffmanTable* {
            return nextTable < codeTables.size() ? codeTables[nextTable++] : nullptr;
        };
        // DH: 0 is B.4, 1 is B.5; DW: 0 is B.2, 1 is B.3; BMSIZE and AGGINST: 0 is B.1. Any other
        // value takes a custom table.
        c.dhTable = huffDH == 0   ? &JBIG2StandardTable(4)
                    : huffDH == 1 ? &JBIG2StandardTable(5)
                                  : custom();
        c.dwTable = huffDW == 0   ? &JBIG2StandardTable(2)
                    : huffDW == 1 ? &JBIG2StandardTable(3)
                                  : custom();
        c.bmSizeTable = huffBMSize == 0 ? &JBIG2StandardTable(1) : custom();
        c.aggInstTable = huffAggInst == 0 ? &JBIG2StandardTable(1) : custom();
        if (!c.dhTable || !c.dwTable || !c.bmSizeTable || !c.aggInstTable) {
            Error("Missing code table in JBIG2 symbol dictionary");
            return false;
        }
    }

    // The decoders' start; the contexts may continue those the last input dictionary retained.
    std::unique_ptr<MemStream> ms;
    if (!huff) {
        // Contexts are continued only when the flag asks for it, a dictionary was referred to, and
        // that dictionary retained its contexts.
        if (contextUsed && lastDict && lastDict->genericRegionStats) {
            ResetGenericStats(c.sdTemplate, lastDict->genericRegionStats.get());
        } else {
            ResetGenericStats(c.sdTemplate, nullptr);
        }
        ResetIntStats(c.symCodeLen);
        ms = StartArith(arith_, r.data, r.pos, r.end);
        // Kept so that ReadRefinedSymbol can restore arith_ after a refinement.
        c.arithStream = ms.get();
    } else {
        bits_.Init(r.data, r.end, r.pos);
    }
    if (refAgg) {
        if (contextUsed && lastDict && lastDict->refinementRegionStats) {
            ResetRefinementStats(c.sdrTemplate, lastDict->refinementRegionStats.get());
        } else {
            ResetRefinementStats(c.sdrTemplate, nullptr);
        }
    }

    std::vector<std::shared_ptr<JBIG2Bitmap>> newSyms;
    if (!ReadNewSymbols(r, c, &newSyms)) {
        arith_.SetStream(nullptr);
        return false;
    }
    // One flag per symbol, input symbols first, then new ones.
    std::vector<bool> exported(numInputSyms + newSyms.size(), false);
    uint64_t numExported = 0;
    if (!ReadExportFlags(huff, &exported, &numExported)) {
        arith_.SetStream(nullptr);
        return false;
    }
    // Fewer exported symbols than the header gives is an error; extra ones are dropped at
    // numExSyms below.
    if (numExported < numExSyms) {
        Error("Too few symbols in JBIG2 symbol dictionary");
        arith_.SetStream(nullptr);
        return false;
    }

    // The exported symbols, input ones first, up to the count the header gives.
    auto dict = std::make_shared<JBIG2SymbolDict>(segNum);
    size_t k = 0;
    for (const auto& seg : keep) {
        if (seg->getType() != jbig2SegSymbolDict) continue;
        for (const auto& b : static_cast<const JBIG2SymbolDict*>(seg.get())->symbols) {
            if (exported[k++] && dict->symbols.size() < numExSyms) dict->symbols.push_back(b);
        }
    }
    for (const auto& b : newSyms) {
        if (exported[k++] && dict->symbols.size() < numExSyms) dict->symbols.push_back(b);
    }
    // Retained contexts are copied into the dictionary, where a later dictionary's context-used
    // flag can pick them up.
    if (!huff && contextRetained) {
        dict->genericRegionStats.reset(genericRegionStats_->copy());
        if (refAgg) dict->refinementRegionStats.reset(refinementRegionStats_->copy());
    }
    arith_.SetStream(nullptr);
    list->push_back(dict);
    return true;
}

// One integer of the symbol dictionary, through its Huffman table or arithmetic context. False
// for an out-of-band value or a failure; *ok tells which (false on a failure).
bool JBIG2Stream::DecodeSymbolDictInt(const SymbolDictCoding& c, MQDecoderStats* stats,
                                      const JBIG2HuffmanTable* table, int32_t* v, bool* ok) {
    *ok = true;
    // A Huffman decode failure without OOB sets *ok false. An arithmetic false result counts as
    // OOB; exhaustion is checked by callers.
    if (c.huff) {
        bool oob;
        if (table->Decode(&bits_, v, &oob)) return true;
        if (!oob) *ok = false;
        return false;
    }
    int x = 0;
    const bool got = arith_.DecodeInt(&x, stats);
    *v = x;
    return got;
}

// The new symbols, by height classes; false once an error is reported.
bool JBIG2Stream::ReadNewSymbols(Reader& r, const SymbolDictCoding& c,
                                 std::vector<std::shared_ptr<JBIG2Bitmap>>* newSyms) {
    // Each height class starts with a height delta added to the running height, so deltas 10 then
    // -3 give classes of height 10 and 7.
    std::vector<uint32_t> widths;  // Huffman collective bitmaps: widths in the class
    int64_t height = 0;
    while (newSyms->size() < c.numNewSyms) {
        int32_t dh;
        bool ok;
        if (!DecodeSymbolDictInt(c, iadhStats_.get(), c.dhTable, &dh, &ok) || !ok ||
            (!c.huff && ArithExhausted()) || (c.huff && bits_.Ended())) {
            return UnexpectedEof();
        }
        height += dh;
        // The height must stay within 1 to INT32_MAX.
        if (height <= 0 || height > INT32_MAX) {
            Error("Bad delta-height value in JBIG2 symbol dictionary");
            return false;
        }
        const size_t firstSym = newSyms->size();
        int64_t totalWidth = 0;
        widths.clear();
        if (!ReadHeightClass(r, c, height, newSyms, &widths, &totalWidth)) return false;
        // Huffman coding without refinement follows each class with the collective bitmap that
        // fills the class's null entries.
        if (c.huff && !c.refAgg &&
            !ReadCollectiveBitmap(r, c, height, totalWidth, widths, firstSym, newSyms)) {
            return false;
        }
    }
    return true;
}

// The symbols of one height class, up to the out-of-band width delta that ends it. Huffman
// coding without refinement only records the widths (with null symbols): the class's bitmap
// follows as one collective bitmap.
bool JBIG2Stream::ReadHeightClass(Reader& r, const SymbolDictCoding& c, int64_t height,
                                  std::vector<std::shared_ptr<JBIG2Bitmap>>* newSyms,
                                  std::vector<uint32_t>* widths, int64_t* totalWidth) {
    // Widths restart at 0 in each class and add up the deltas, so deltas 5 and 2 give widths 5 and
    // 7.
    int64_t symWidth = 0;
    for (;;) {
        int32_t dw;
        bool ok;
        if (!DecodeSymbolDictInt(c, iadwStats_.get(), c.dwTable, &dw, &ok)) {
            if (!ok) return UnexpectedEof();
            return true;  // OOB ends the height class
        }
        if ((!c.huff && ArithExhausted()) || (c.huff && bits_.Ended())) return UnexpectedEof();
        // More symbols than the header announced is an error.
        if (newSyms->size() >= c.numNewSyms) {
            Error("Too many symbols in JBIG2 symbol dictionary");
            return false;
        }
        symWidth += dw;
        if (symWidth < 0 || !JBIG2Bitmap::SizeOk(symWidth, height) ||
            static_cast<uint64_t>(symWidth * height) / 8 > DecodedSizeLimit()) {
            Error("Bad symbol size in JBIG2 symbol dictionary");
            return false;
        }
        *totalWidth += symWidth;
        const int sw = static_cast<int>(symWidth), sh = static_cast<int>(height);
        if (c.huff && !c.refAgg) {
            widths->push_back(static_cast<uint32_t>(sw));
            newSyms->push_back(nullptr);
        } else if (!c.refAgg) {
            // ReadGenericBitmap gets a copy so r is left unchanged. The symbol is decoded with the
            // dictionary's template and adaptive pixels, with no typical prediction and no skip
            // bitmap.
            Reader dummy = r;
            newSyms->push_back(std::shared_ptr<JBIG2Bitmap>(ReadGenericBitmap(
                dummy, false, sw, sh, c.sdTemplate, false, false, nullptr, c.atx, c.aty, false)));
        } else if (!ReadRefinedSymbol(r, c, sw, sh, newSyms)) {
            return false;
        }
    }
}

// A symbol by refinement or aggregate coding: one instance refines one earlier symbol (input or
// new); more instances make a text region of earlier symbols.
bool JBIG2Stream::ReadRefinedSymbol(Reader& r, const SymbolDictCoding& c, int sw, int sh,
                                    std::vector<std::shared_ptr<JBIG2Bitmap>>* newSyms) {
    int32_t refAggNum;
    bool ok;
    if (!DecodeSymbolDictInt(c, iaaiStats_.get(), c.aggInstTable, &refAggNum, &ok) ||
        refAggNum < 1) {
        // ok is false only when a Huffman decode failed; otherwise the count was OOB or below 1.
        Error(ok ? "Bad aggregate instance count in JBIG2 symbol dictionary"
                 : "Unexpected EOF in JBIG2 stream");
        return false;
    }
    // Symbol IDs index input symbols first, then the new symbols decoded so far.
    std::vector<const JBIG2Bitmap*> allSyms = c.inputSyms;
    for (const auto& b : *newSyms) allSyms.push_back(b.get());
    if (refAggNum > 1) {
        // More than one instance decodes a text region of the symbol's size with refinement on:
        // one strip, top-left corner, OR, sOffset 0 and the fixed standard tables. In Huffman mode
        // the symbol IDs are read as plain symCodeLen-bit values, since no ID table is passed.
        std::unique_ptr<JBIG2Bitmap> b = ReadTextRegion(
            r, c.huff, true, sw, sh, static_cast<uint32_t>(refAggNum), 0, allSyms, c.symCodeLen,
            nullptr, false, 1, 0, 0, 0, &JBIG2StandardTable(6), &JBIG2StandardTable(8),
            &JBIG2StandardTable(11), &JBIG2StandardTable(15), &JBIG2StandardTable(15),
            &JBIG2StandardTable(15), &JBIG2StandardTable(15), &JBIG2StandardTable(1), c.sdrTemplate,
            c.ratx, c.raty);
        if (!b) return false;
        newSyms->push_back(std::shared_ptr<JBIG2Bitmap>(std::move(b)));
        return true;
    }

    uint32_t symID;
    int32_t refDX = 0, refDY = 0, bmSize = 0;
    // Huffman coding reads the ID as symCodeLen plain bits, the offsets with B.15 and the
    // refinement data size with B.1, then moves to a byte boundary.
    if (c.huff) {
        symID = bits_.ReadBits(c.symCodeLen);
        bool oob;
        if (!JBIG2StandardTable(15).Decode(&bits_, &refDX, &oob) ||
            !JBIG2StandardTable(15).Decode(&bits_, &refDY, &oob) ||
            !JBIG2StandardTable(1).Decode(&bits_, &bmSize, &oob)) {
            return UnexpectedEof();
        }
        bits_.AlignToByte();
    } else {
        // Arithmetic coding reads the ID through the IAID contexts and the offsets through their
        // own statistics.
        symID = arith_.DecodeIAID(c.symCodeLen, iaidStats_.get());
        int x;
        arith_.DecodeInt(&x, iardxStats_.get());
        refDX = x;
        arith_.DecodeInt(&x, iardyStats_.get());
        refDY = x;
    }
    if (symID >= allSyms.size()) {
        Error("Invalid symbol ID in JBIG2 symbol dictionary");
        return false;
    }
    // With Huffman coding the refinement is arithmetic-coded in its own bmSize bytes, after
    // which the Huffman reading goes on.
    std::unique_ptr<MemStream> rms;
    size_t after = 0;
    if (c.huff) {
        const size_t start = bits_.BytePos();
        // The refinement bytes are clipped to the segment's end.
        const size_t end = std::min<size_t>(r.end, start + static_cast<uint32_t>(bmSize));
        rms = StartArith(arith_, r.data, start, end);
        after = end;
    }
    newSyms->push_back(std::shared_ptr<JBIG2Bitmap>(ReadGenericRefinement(
        r, sw, sh, c.sdrTemplate, false, *allSyms[symID], refDX, refDY, c.ratx, c.raty)));
    if (c.huff) {
        // arith_ goes back to c.arithStream (null with Huffman coding), and the bit reader resumes
        // after the refinement bytes.
        arith_.SetStream(c.arithStream);
        bits_.SetBytePos(after);
    }
    return true;
}

// A Huffman-coded height class's bitmap: stored uncompressed or MMR-coded as one collective
// bitmap, which the recorded widths cut into the class's symbols.
bool JBIG2Stream::ReadCollectiveBitmap(Reader& r, const SymbolDictCoding& c, int64_t height,
                                       int64_t totalWidth, const std::vector<uint32_t>& widths,
                                       size_t firstSym,
                                       std::vector<std::shared_ptr<JBIG2Bitmap>>* newSyms) {
    // bmSize 0 means the rows are stored uncompressed; otherwise they are MMR-coded in bmSize
    // bytes with no end-of-block code.
    int32_t bmSize;
    bool oob;
    if (!c.bmSizeTable->Decode(&bits_, &bmSize, &oob) || bmSize < 0) return UnexpectedEof();
    bits_.AlignToByte();
    if (!JBIG2Bitmap::SizeOk(totalWidth, height) ||
        static_cast<uint64_t>(totalWidth * height) / 8 > DecodedSizeLimit()) {
        Error("Bad symbol size in JBIG2 symbol dictionary");
        return false;
    }
    auto collective =
        std::make_unique<JBIG2Bitmap>(0, static_cast<int>(totalWidth), static_cast<int>(height));
    const size_t start = bits_.BytePos();
    if (bmSize == 0) {
        const size_t line = static_cast<size_t>(collective->getLineSize());
        const size_t need = line * static_cast<size_t>(height);
        // The stored rows must fit in what is left of the segment.
        if (need > r.end - std::min(r.end, start)) return UnexpectedEof();
        std::memcpy(collective->getDataPtr(), r.data + start, need);
        bits_.SetBytePos(start + need);
    } else {
        const size_t end = std::min<size_t>(r.end, start + static_cast<uint32_t>(bmSize));
        JBIG2BitReader mmrBits;
        mmrBits.Init(r.data, end, start);
        JBIG2MMRDecoder mmrDecoder(currentPos());
        if (!mmrDecoder.Decode(&mmrBits, collective.get(), false)) MarkDamaged(kDamageCorrupt);
        // Huffman reading resumes bmSize bytes after the start, whatever the MMR decoder consumed.
        bits_.SetBytePos(end);
    }
    int64_t x = 0;
    // The recorded widths cut the collective bitmap left to right, so widths 3 and 5 give slices
    // at x 0 and 3.
    for (size_t i = firstSym; i < newSyms->size(); ++i) {
        const int sw = static_cast<int>(widths[i - firstSym]);
        (*newSyms)[i] = std::shared_ptr<JBIG2Bitmap>(
            collective->getSlice(static_cast<int>(x), 0, sw, static_cast<int>(height)));
        x += sw;
    }
    return true;
}

// Which input and new symbols the dictionary exports: alternating runs over them all, starting
// with symbols not exported.
bool JBIG2Stream::ReadExportFlags(bool huff, std::vector<bool>* exported, uint64_t* numExported) {
    // Runs alternate, starting with symbols not exported. For example, 5 symbols with runs 2 and 3
    // export symbols 2, 3 and 4; a first run of 0 exports from symbol 0.
    const uint64_t total = exported->size();
    uint64_t i = 0;
    bool ex = false;
    while (i < total) {
        int32_t run;
        if (huff) {
            bool oob;
            if (!JBIG2StandardTable(1).Decode(&bits_, &run, &oob)) return UnexpectedEof();
        } else {
            int x = 0;
            arith_.DecodeInt(&x, iaexStats_.get());
            run = x;
            if (ArithExhausted()) return UnexpectedEof();
        }
        // A run reaching past the last symbol is an error.
        if (run < 0 || i + static_cast<uint64_t>(run) > total) {
            Error("Too many exported symbols in JBIG2 symbol dictionary");
            return false;
        }
        if (ex) {
            for (uint64_t k = 0; k < static_cast<uint64_t>(run); ++k) (*exported)[i + k] = true;
            *numExported += static_cast<uint64_t>(run);
        }
        i += static_cast<uint64_t>(run);
        ex = !ex;
    }
    return true;
}

// ---- Text regions ----

void JBIG2Stream::ReadTextRegionSeg(Reader& r, uint32_t segNum, bool imm,
                                    const std::vector<uint32_t>& refs, SegmentList* list) {
    auto eofFail = [&]() {
        ReportLibraryError(errSyntaxError, currentPos(), "Unexpected EOF in JBIG2 stream");
        MarkDamaged(kDamageTruncated);
    };
    uint32_t w, h, x, y, segInfoFlags, flags;
    if (!r.RegionInfo(&w, &h, &x, &y, &segInfoFlags) || !r.U16(&flags)) return eofFail();
    // Flag bits: 0 Huffman, 1 refinement, 2–3 log of strip size, 4–5 reference corner, 6
    // transposed, 7–8 combination operator, 9 default pixel, 10–14 signed S offset, 15 refinement
    // template.
    const bool huff = flags & 1;
    const bool refine = (flags >> 1) & 1;
    const int logStrips = (flags >> 2) & 3;
    const int refCorner = (flags >> 4) & 3;
    const bool transposed = (flags >> 6) & 1;
    const int combOp = (flags >> 7) & 3;
    const int defPixel = (flags >> 9) & 1;
    int sOffset = (flags >> 10) & 0x1f;
    // Sign-extends the 5-bit field: 0x1f becomes -1 and 0x10 becomes -16.
    if (sOffset & 0x10) sOffset |= -1 - 0x0f;
    const int templ = (flags >> 15) & 1;
    uint32_t huffFlags = 0;
    if (huff && !r.U16(&huffFlags)) return eofFail();
    int atx[2] = {0, 0}, aty[2] = {0, 0};
    if (refine && templ == 0) {
        if (!r.S8(&atx[0]) || !r.S8(&aty[0]) || !r.S8(&atx[1]) || !r.S8(&aty[1])) return eofFail();
    }
    uint32_t numInstances;
    if (!r.U32(&numInstances)) return eofFail();

    std::vector<std::shared_ptr<JBIG2Segment>> keep;
    std::vector<const JBIG2Bitmap*> syms;
    std::vector<const JBIG2HuffmanTable*> codeTables;
    // Unlike symbol dictionaries, any missing reference fails the whole region. Symbols are
    // numbered across the referred dictionaries in reference order.
    for (uint32_t ref : refs) {
        std::shared_ptr<JBIG2Segment> seg = FindSegment(ref);
        if (!seg) {
            Error("Invalid segment reference in JBIG2 text region");
            return;
        }
        keep.push_back(seg);
        if (seg->getType() == jbig2SegSymbolDict) {
            for (const auto& b : static_cast<const JBIG2SymbolDict*>(seg.get())->symbols)
                syms.push_back(b.get());
        } else if (seg->getType() == jbig2SegCodeTable) {
            codeTables.push_back(&static_cast<const JBIG2CodeTable*>(seg.get())->table);
        }
    }
    int symCodeLen = CeilLog2(syms.size());

    size_t nextTable = 0;
    auto custom = [&]() -> const JBIG2HuffmanTable* {
        return nextTable < codeTables.size() ? codeTables[nextTable++] : nullptr;
    };
    const JBIG2HuffmanTable *fsTab = nullptr, *dsTab = nullptr, *dtTab = nullptr, *rdwTab = nullptr,
                            *rdhTab = nullptr, *rdxTab = nullptr, *rdyTab = nullptr,
                            *rsizeTab = nullptr;
    std::unique_ptr<JBIG2HuffmanTable> symCodeTab;
    if (huff) {
        // FS: 0 is B.6, 1 is B.7; DS 0–2 are B.8–B.10; DT 0–2 are B.11–B.13; the refinement
        // tables: 0 is B.14, 1 is B.15; RSIZE: 0 is B.1. Other values take custom tables in this
        // order.
        const int fs = huffFlags & 3, ds = (huffFlags >> 2) & 3, dt = (huffFlags >> 4) & 3;
        const int rdw = (huffFlags >> 6) & 3, rdh = (huffFlags >> 8) & 3;
        const int rdx = (huffFlags >> 10) & 3, rdy = (huffFlags >> 12) & 3;
        const int rsize = (huffFlags >> 14) & 1;
        fsTab = fs == 0 ? &JBIG2StandardTable(6) : fs == 1 ? &JBIG2StandardTable(7) : custom();
        dsTab = ds < 3 ? &JBIG2StandardTable(8 + ds) : custom();
        dtTab = dt < 3 ? &JBIG2StandardTable(11 + dt) : custom();
        auto rd = [&](int v) -> const JBIG2HuffmanTable* {
            return v == 0 ? &JBIG2StandardTable(14) : v == 1 ? &JBIG2StandardTable(15) : custom();
        };
        rdwTab = rd(rdw);
        rdhTab = rd(rdh);
        rdxTab = rd(rdx);
        rdyTab = rd(rdy);
        rsizeTab = rsize == 0 ? &JBIG2StandardTable(1) : custom();
        if (!fsTab || !dsTab || !dtTab || !rdwTab || !rdhTab || !rdxTab || !rdyTab || !rsizeTab) {
            Error("Missing code table in JBIG2 text region");
            return;
        }
        // The symbol ID code lengths, themselves run-length coded.
        bits_.Init(r.data, r.end, r.pos);
        std::vector<JBIG2HuffmanLine> runLines;
        // 35 run codes, each with a 4-bit prefix length. Codes 0–31 are code lengths, 32 repeats
        // the previous length 3–6 times, 33 gives 3–10 zero lengths and 34 gives 11–138.
        for (int i = 0; i < 35; ++i) {
            runLines.push_back({i, bits_.ReadBits(4), 0, jbig2LineNormal, 0});
        }
        JBIG2HuffmanTable runTab(runLines);
        std::vector<JBIG2HuffmanLine> symLines;
        symLines.reserve(syms.size());
        uint32_t prevLen = 0;
        while (symLines.size() < syms.size()) {
            int32_t code;
            bool oob;
            if (!runTab.Decode(&bits_, &code, &oob)) {
                eofFail();
                return;
            }
            int64_t repeat = 1;
            uint32_t len = 0;
            if (code < 32) {
                len = static_cast<uint32_t>(code);
            } else if (code == 32) {
                if (symLines.empty()) {
                    Error("Bad symbol code lengths in JBIG2 text region");
                    return;
                }
                len = prevLen;
                repeat = 3 + bits_.ReadBits(2);
            } else if (code == 33) {
                repeat = 3 + bits_.ReadBits(3);
            } else {
                repeat = 11 + bits_.ReadBits(7);
            }
            // Each symbol gets a line with its length as the prefix, and value equal to its ID;
            // length 0 gives it no code. Repeats past the last symbol are dropped.
            for (int64_t k = 0; k < repeat && symLines.size() < syms.size(); ++k) {
                symLines.push_back(
                    {static_cast<int32_t>(symLines.size()), len, 0, jbig2LineNormal, 0});
            }
            prevLen = len;
        }
        if (bits_.Ended()) {
            eofFail();
            return;
        }
        // The arithmetic decoder or bit reader below starts on the byte after the ID table.
        bits_.AlignToByte();
        symCodeTab = std::make_unique<JBIG2HuffmanTable>(std::move(symLines));
        r.pos = bits_.BytePos();
    }

    // Checked after the ID table, whose bits have to be read past anyway.
    const uint64_t bytes = static_cast<uint64_t>(h) * ((static_cast<uint64_t>(w) + 7) / 8);
    if (!JBIG2Bitmap::SizeOk(w, h) || bytes > DecodedSizeLimit()) {
        Error("Bad bitmap size in JBIG2 text region");
        return;
    }
    std::unique_ptr<MemStream> ms;
    if (!huff) {
        ResetIntStats(symCodeLen);
        ms = StartArith(arith_, r.data, r.pos, r.end);
    } else {
        bits_.Init(r.data, r.end, r.pos);
    }
    if (refine) ResetRefinementStats(templ, nullptr);
    std::unique_ptr<JBIG2Bitmap> bitmap = ReadTextRegion(
        r, huff, refine, static_cast<int>(w), static_cast<int>(h), numInstances, logStrips, syms,
        symCodeLen, symCodeTab.get(), transposed, refCorner, defPixel, combOp, sOffset, fsTab,
        dsTab, dtTab, rdwTab, rdhTab, rdxTab, rdyTab, rsizeTab, templ, atx, aty);
    arith_.SetStream(nullptr);
    if (!bitmap) return;
    if (imm) {
        PlaceIntoPage(*bitmap, x, y, segInfoFlags & 7);
    } else {
        bitmap->setSegNum(segNum);
        list->push_back(std::shared_ptr<JBIG2Bitmap>(std::move(bitmap)));
    }
}

// Places symbol instances strip by strip. Each strip starts with a DT step and an FS step relative
// to the previous strip's first S. Later instances add DS plus sOffset to where the previous one
// ended. An instance's T is the strip's T plus a CURT offset within the strip, and its symbol may
// be refined first. The bitmap is returned even when decoding stopped, holding whatever was
// placed.
std::unique_ptr<JBIG2Bitmap> JBIG2Stream::ReadTextRegion(
    Reader& r, bool huff, bool refine, int w, int h, uint32_t numInstances, int logStrips,
    const std::vector<const JBIG2Bitmap*>& syms, int symCodeLen,
    const JBIG2HuffmanTable* symCodeTab, bool transposed, int refCorner, int defPixel, int combOp,
    int sOffset, const JBIG2HuffmanTable* fsTab, const JBIG2HuffmanTable* dsTab,
    const JBIG2HuffmanTable* dtTab, const JBIG2HuffmanTable* rdwTab,
    const JBIG2HuffmanTable* rdhTab, const JBIG2HuffmanTable* rdxTab,
    const JBIG2HuffmanTable* rdyTab, const JBIG2HuffmanTable* rsizeTab, int templ, const int* atx,
    const int* aty) {
    enum { kBottomLeft = 0, kTopLeft = 1, kBottomRight = 2, kTopRight = 3 };
    auto bitmap = std::make_unique<JBIG2Bitmap>(0, w, h);
    bitmap->fill(defPixel);
    const int strips = 1 << logStrips;
    bool broken = false;
    bool badSymbolReported = false;
    // Answers false for OOB; sets broken when the data ended or no code matched.
    auto decodeInt = [&](MQDecoderStats* stats, const JBIG2HuffmanTable* table,
                         int64_t* v) -> bool {
        if (huff) {
            int32_t x;
            bool oob;
            if (table->Decode(&bits_, &x, &oob)) {
                *v = x;
                return true;
            }
            if (!oob) broken = true;
            return false;
        }
        int x = 0;
        const bool got = arith_.DecodeInt(&x, stats);
        if (ArithExhausted()) broken = true;
        *v = x;
        return got;
    };

    int64_t stripT;
    if (!decodeInt(iadtStats_.get(), dtTab, &stripT) || broken) {
        ReportLibraryError(errSyntaxError, currentPos(), "Unexpected EOF in JBIG2 stream");
        MarkDamaged(kDamageTruncated);
        return bitmap;
    }
    // The initial T is scaled by -strips. For example, with 4 strips a first DT of 3 gives -12,
    // and a following DT of 5 moves it to 8.
    stripT *= -strips;
    int64_t firstS = 0;
    uint64_t inst = 0;
    while (inst < numInstances && !broken) {
        int64_t dt;
        if (!decodeInt(iadtStats_.get(), dtTab, &dt)) break;
        stripT += dt * strips;
        bool first = true;
        int64_t curS = 0;
        for (;;) {
            if (first) {
                int64_t dfs;
                if (!decodeInt(iafsStats_.get(), fsTab, &dfs)) {
                    broken = true;
                    break;
                }
                firstS += dfs;
                curS = firstS;
                first = false;
            } else {
                // A strip ends when the instances run out or DS decodes OOB.
                if (inst >= numInstances) break;
                int64_t ids;
                if (!decodeInt(iadsStats_.get(), dsTab, &ids)) break;  // OOB ends the strip
                curS += ids + sOffset;
            }
            if (broken) break;
            int64_t curT = 0;
            // CURT is coded only when strips hold more than one row: in logStrips plain bits with
            // Huffman coding, or through its own statistics.
            if (strips > 1) {
                if (huff) {
                    curT = bits_.ReadBits(logStrips);
                } else {
                    int x = 0;
                    arith_.DecodeInt(&x, iaitStats_.get());
                    curT = x;
                }
            }
            const int64_t tI = stripT + curT;
            uint32_t symID;
            if (huff) {
                // Text region segments pass their decoded ID table; aggregate symbols pass none,
                // and IDs are then plain bits.
                if (symCodeTab) {
                    int32_t v;
                    bool oob;
                    if (!symCodeTab->Decode(&bits_, &v, &oob)) {
                        broken = true;
                        break;
                    }
                    symID = static_cast<uint32_t>(v);
                } else {
                    symID = bits_.ReadBits(symCodeLen);
                }
            } else {
                symID = arith_.DecodeIAID(symCodeLen, iaidStats_.get());
            }
            if (huff ? bits_.Ended() : ArithExhausted()) {
                broken = true;
                break;
            }
            std::unique_ptr<JBIG2Bitmap> refined;
            const JBIG2Bitmap* sym = nullptr;
            bool skipInstance = false;
            // An invalid ID still counts as an instance, and its refinement fields are still read
            // so decoding stays in step; nothing is placed for it.
            if (symID >= syms.size()) {
                // Once per region: broken data could repeat it for every instance.
                if (!badSymbolReported) Error("Invalid symbol number in JBIG2 text region");
                badSymbolReported = true;
                skipInstance = true;
            }
            int ri = 0;
            // The refinement flag is one plain bit with Huffman coding, or a decoded integer that
            // is nonzero.
            if (refine) {
                if (huff) {
                    ri = bits_.ReadBit();
                } else {
                    int x = 0;
                    arith_.DecodeInt(&x, iariStats_.get());
                    ri = x != 0;
                }
            }
            if (ri) {
                int64_t rdw = 0, rdh = 0, rdx = 0, rdy = 0, bmSize = 0;
                if (!decodeInt(iardwStats_.get(), rdwTab, &rdw) ||
                    !decodeInt(iardhStats_.get(), rdhTab, &rdh) ||
                    !decodeInt(iardxStats_.get(), rdxTab, &rdx) ||
                    !decodeInt(iardyStats_.get(), rdyTab, &rdy) ||
                    (huff && !decodeInt(nullptr, rsizeTab, &bmSize)) || broken) {
                    broken = true;
                    break;
                }
                if (!skipInstance) {
                    const JBIG2Bitmap* base = syms[symID];
                    // The refined size is the base size plus the deltas. The reference offsets are
                    // half the delta plus the decoded offset: a 10×12 base with rdw = 2 and rdx =
                    // 1 gives width 12 and refDX 2.
                    const int64_t rw = base->getWidth() + rdw;
                    const int64_t rh = base->getHeight() + rdh;
                    if (rw < 0 || rh < 0 || !JBIG2Bitmap::SizeOk(rw, rh) ||
                        static_cast<uint64_t>(rw * rh) / 8 > DecodedSizeLimit()) {
                        Error("Bad refinement size in JBIG2 text region");
                        broken = true;
                        break;
                    }
                    std::unique_ptr<MemStream> rms;
                    size_t after = 0;
                    if (huff) {
                        // With Huffman coding the refinement is arithmetic-coded in bmSize bytes
                        // from the next byte boundary, and the Huffman reading resumes after them.
                        bits_.AlignToByte();
                        const size_t start = bits_.BytePos();
                        const size_t end =
                            std::min<size_t>(r.end, start + static_cast<uint64_t>(bmSize));
                        rms = StartArith(arith_, r.data, start, end);
                        after = end;
                    }
                    refined = ReadGenericRefinement(
                        r, static_cast<int>(rw), static_cast<int>(rh), templ, false, *base,
                        ClampCoord((rdw >> 1) + rdx), ClampCoord((rdh >> 1) + rdy), atx, aty);
                    if (huff) {
                        arith_.SetStream(nullptr);
                        bits_.SetBytePos(after);
                    }
                    sym = refined.get();
                }
            } else if (!skipInstance) {
                sym = syms[symID];
            }
            ++inst;
            if (!sym) continue;
            const int64_t wi = sym->getWidth(), hi = sym->getHeight();
            // For right corners, S marks the symbol's right edge, so it advances by the width
            // before placement. For left corners it advances after placement. Transposed regions
            // use the height and bottom corners instead. For example, top-left with width 5 and
            // curS 10 places the symbol at x 10 and leaves curS at 14.
            if (!transposed && (refCorner == kTopRight || refCorner == kBottomRight)) {
                curS += wi - 1;
            } else if (transposed && (refCorner == kBottomLeft || refCorner == kBottomRight)) {
                curS += hi - 1;
            }
            const int64_t sI = curS;
            int64_t px, py;
            if (!transposed) {
                // The corner turns S and T into the top-left position. For example, bottom-left
                // with tI = 20 and height 8 gives py = 13.
                px = (refCorner == kTopRight || refCorner == kBottomRight) ? sI - wi + 1 : sI;
                py = (refCorner == kBottomLeft || refCorner == kBottomRight) ? tI - hi + 1 : tI;
            } else {
                px = (refCorner == kTopRight || refCorner == kBottomRight) ? tI - wi + 1 : tI;
                py = (refCorner == kBottomLeft || refCorner == kBottomRight) ? sI - hi + 1 : sI;
            }
            bitmap->combine(*sym, px, py, static_cast<unsigned>(combOp));
            if (!transposed && (refCorner == kTopLeft || refCorner == kBottomLeft)) {
                curS += wi - 1;
            } else if (transposed && (refCorner == kTopLeft || refCorner == kTopRight)) {
                curS += hi - 1;
            }
            // Keep the coordinates far from overflow; a real region never gets there.
            if (curS > INT32_MAX || curS < INT32_MIN || stripT > INT32_MAX || stripT < INT32_MIN) {
                broken = true;
                break;
            }
        }
    }
    // Fewer instances than announced are reported as truncation too.
    if (broken || inst < numInstances) {
        ReportLibraryError(errSyntaxError, currentPos(), "Unexpected EOF in JBIG2 stream");
        MarkDamaged(kDamageTruncated);
    }
    return bitmap;
}

// ---- Pattern dictionaries and halftone regions ----

void JBIG2Stream::ReadPatternDict(Reader& r, uint32_t segNum, uint32_t length, SegmentList* list) {
    (void)length;
    uint32_t flags, pw, ph, grayMax;
    if (!r.U8(&flags) || !r.U8(&pw) || !r.U8(&ph) || !r.U32(&grayMax)) {
        ReportLibraryError(errSyntaxError, currentPos(), "Unexpected EOF in JBIG2 stream");
        MarkDamaged(kDamageTruncated);
        return;
    }
    // Bit 0 selects MMR and bits 1–2 the template. grayMax + 1 patterns lie side by side in one
    // collective bitmap: pw = 4 and grayMax = 3 give 16 pixels, with patterns at x 0, 4, 8 and 12.
    const bool mmr = flags & 1;
    const int templ = (flags >> 1) & 3;
    const int64_t cw = (static_cast<int64_t>(grayMax) + 1) * pw;
    // Gray levels: a halftone uses a few hundred; each pattern is an object of its own.
    if (pw == 0 || ph == 0 || grayMax >= kMaxPatterns || !JBIG2Bitmap::SizeOk(cw, ph) ||
        static_cast<uint64_t>(cw * ph) / 8 > DecodedSizeLimit()) {
        Error("Bad size in JBIG2 pattern dictionary");
        return;
    }
    // Fixed adaptive pixels, the first pw pixels to the left on the same row.
    int atx[4] = {-static_cast<int>(pw), -3, 2, -2};
    int aty[4] = {0, -1, -2, -2};
    std::unique_ptr<MemStream> ms;
    if (!mmr) {
        ResetGenericStats(templ, nullptr);
        ms = StartArith(arith_, r.data, r.pos, r.end);
    }
    std::unique_ptr<JBIG2Bitmap> collective =
        ReadGenericBitmap(r, mmr, static_cast<int>(cw), static_cast<int>(ph), templ, false, false,
                          nullptr, atx, aty, false);
    arith_.SetStream(nullptr);
    auto dict = std::make_shared<JBIG2PatternDict>(segNum);
    // One pattern per gray value, from 0 to grayMax.
    for (uint32_t i = 0; i <= grayMax; ++i) {
        dict->patterns.push_back(collective->getSlice(static_cast<int>(i * pw), 0,
                                                      static_cast<int>(pw), static_cast<int>(ph)));
    }
    list->push_back(dict);
}

void JBIG2Stream::ReadHalftoneRegionSeg(Reader& r, uint32_t segNum, bool imm,
                                        const std::vector<uint32_t>& refs, SegmentList* list) {
    uint32_t w, h, x, y, segInfoFlags, flags, gridW, gridH;
    int32_t gridX, gridY;
    uint32_t stepX, stepY;
    if (!r.RegionInfo(&w, &h, &x, &y, &segInfoFlags) || !r.U8(&flags) || !r.U32(&gridW) ||
        !r.U32(&gridH) || !r.S32(&gridX) || !r.S32(&gridY) || !r.U16(&stepX) || !r.U16(&stepY)) {
        ReportLibraryError(errSyntaxError, currentPos(), "Unexpected EOF in JBIG2 stream");
        MarkDamaged(kDamageTruncated);
        return;
    }
    // Bits: 0 MMR, 1–2 template, 3 skip, 4–6 combination operator, 7 default pixel. The grid steps
    // are read as signed 16-bit values.
    const bool mmr = flags & 1;
    const int templ = (flags >> 1) & 3;
    const bool enableSkip = (flags >> 3) & 1;
    const int combOp = (flags >> 4) & 7;
    const int defPixel = (flags >> 7) & 1;
    const int rx = static_cast<int16_t>(stepX), ry = static_cast<int16_t>(stepY);
    if (w == 0 || h == 0 || static_cast<uint64_t>(w) * h >= INT32_MAX ||
        !JBIG2Bitmap::SizeOk(w, h) || static_cast<uint64_t>(w) * h / 8 > DecodedSizeLimit()) {
        Error("Bad bitmap size in JBIG2 halftone segment");
        return;
    }
    // A grid with more cells than the region has pixels is no halftone.
    if (gridW == 0 || gridH == 0 || static_cast<uint64_t>(gridW) * gridH >= INT32_MAX ||
        static_cast<uint64_t>(gridW) * gridH > std::max<uint64_t>(uint64_t(w) * h, 1u << 16) ||
        static_cast<uint64_t>(gridW) * gridH / 8 > DecodedSizeLimit()) {
        Error("Bad grid size in JBIG2 halftone segment");
        return;
    }
    // Exactly one reference, which must be a pattern dictionary.
    std::shared_ptr<JBIG2Segment> seg = refs.size() == 1 ? FindSegment(refs[0]) : nullptr;
    if (!seg || seg->getType() != jbig2SegPatternDict) {
        Error("Bad symbol dictionary reference in JBIG2 halftone segment");
        return;
    }
    auto* patternDict = static_cast<const JBIG2PatternDict*>(seg.get());
    const size_t numPatterns = patternDict->patterns.size();
    // Planes hold the gray value's bits: 16 patterns need 4 planes, and a single pattern needs
    // none, leaving every gray value 0.
    const int bpp = CeilLog2(numPatterns);
    if (numPatterns == 0) {
        Error("Bad symbol dictionary reference in JBIG2 halftone segment");
        return;
    }
    // The first pattern's size is used for every cell; all patterns of a dictionary are slices of
    // one size.
    const int patW = patternDict->patterns[0]->getWidth();
    const int patH = patternDict->patterns[0]->getHeight();

    auto bitmap = std::make_unique<JBIG2Bitmap>(segNum, static_cast<int>(w), static_cast<int>(h));
    bitmap->fill(defPixel);
    const int gw = static_cast<int>(gridW), gh = static_cast<int>(gridH);
    // Cells whose pattern lies wholly outside the region.
    std::unique_ptr<JBIG2Bitmap> skip;
    if (enableSkip) {
        skip = std::make_unique<JBIG2Bitmap>(0, gw, gh);
        for (int m = 0; m < gh; ++m) {
            for (int n = 0; n < gw; ++n) {
                // Grid positions are in 1/256 pixel. For example, gridX = 512 with n = 1 and a
                // step of 1024 gives x = (512 + 1024) >> 8 = 6.
                const int64_t xx =
                    (static_cast<int64_t>(gridX) + int64_t(m) * ry + int64_t(n) * rx) >> 8;
                const int64_t yy =
                    (static_cast<int64_t>(gridY) + int64_t(m) * rx - int64_t(n) * ry) >> 8;
                // A cell is skipped when its pattern box misses the region; its bits are not
                // decoded in any plane.
                if (xx + patW <= 0 || xx >= w || yy + patH <= 0 || yy >= h) skip->setPixel(n, m);
            }
        }
    }
    // Gray-scale values from bit planes, most significant first, Gray-coded.
    std::vector<uint32_t> gray(static_cast<size_t>(gw) * gh, 0);
    // The first adaptive pixel depends on the template; the rest are fixed.
    int atx[4] = {templ <= 1 ? 3 : 2, -3, 2, -2};
    int aty[4] = {-1, -1, -2, -2};
    std::unique_ptr<MemStream> ms;
    if (!mmr) {
        ResetGenericStats(templ, nullptr);
        ms = StartArith(arith_, r.data, r.pos, r.end);
    } else {
        bits_.Init(r.data, r.end, r.pos);
    }
    std::unique_ptr<JBIG2Bitmap> prev;
    for (int j = bpp - 1; j >= 0; --j) {
        std::unique_ptr<JBIG2Bitmap> plane;
        if (mmr) {
            plane = std::make_unique<JBIG2Bitmap>(0, gw, gh);
            JBIG2MMRDecoder mmrDecoder(currentPos());
            // Each MMR plane must end with its end-of-block code.
            if (!mmrDecoder.Decode(&bits_, plane.get(), true)) MarkDamaged(kDamageCorrupt);
            // The next plane starts on a byte boundary.
            bits_.AlignToByte();
        } else {
            plane = ReadGenericBitmap(r, false, gw, gh, templ, false, enableSkip, skip.get(), atx,
                                      aty, false);
        }
        if (prev) {
            // Gray decoding: each plane is XORed with the one above it.
            uint8_t* d = plane->getDataPtr();
            const uint8_t* p = prev->getDataPtr();
            const size_t n = static_cast<size_t>(plane->getLineSize()) * gh;
            for (size_t i = 0; i < n; ++i) d[i] ^= p[i];
        }
        // Plane j gives bit j of every cell's gray value.
        for (int m = 0; m < gh; ++m)
            for (int n = 0; n < gw; ++n)
                gray[static_cast<size_t>(m) * gw + n] |=
                    static_cast<uint32_t>(plane->getPixel(n, m)) << j;
        prev = std::move(plane);
    }
    arith_.SetStream(nullptr);
    uint64_t work = 0;
    // The bound is 64 times the region's bytes plus 2^20, and each placed pattern costs its rows
    // times (patW / 8 + 2). For example, 100 rows of 13 bytes allow 1,131,776.
    const uint64_t workLimit = 64 * static_cast<uint64_t>(h) * bitmap->getLineSize() + (1u << 20);
    for (int m = 0; m < gh; ++m) {
        for (int n = 0; n < gw; ++n) {
            if (skip && skip->getPixel(n, m)) continue;
            const uint32_t v = gray[static_cast<size_t>(m) * gw + n];
            // A value beyond the dictionary selects no pattern.
            if (v >= numPatterns) continue;
            const int64_t xx =
                (static_cast<int64_t>(gridX) + int64_t(m) * ry + int64_t(n) * rx) >> 8;
            const int64_t yy =
                (static_cast<int64_t>(gridY) + int64_t(m) * rx - int64_t(n) * ry) >> 8;
            // Cells whose pattern misses the region place nothing and cost no work.
            if (xx + patW <= 0 || xx >= w || yy + patH <= 0 || yy >= h) continue;
            // Cells may overlap, but not without bound: a sound grid paints
            // the region a few times over at most.
            work += static_cast<uint64_t>(patH) * (static_cast<uint64_t>(patW) / 8 + 2);
            if (work > workLimit) {
                Error("Bad grid size in JBIG2 halftone segment");
                // Setting m to gh ends the outer loop as well.
                m = gh;
                break;
            }
            bitmap->combine(*patternDict->patterns[v], xx, yy, static_cast<unsigned>(combOp));
        }
    }
    if (imm) {
        PlaceIntoPage(*bitmap, x, y, segInfoFlags & 7);
    } else {
        // The bitmap was made with segNum, so an intermediate halftone can be referred to by
        // number.
        list->push_back(std::shared_ptr<JBIG2Bitmap>(std::move(bitmap)));
    }
}
