// The JBIG2Decode filter: decodes an embedded JBIG2 stream, with the segments
// of an optional globals stream, into the rows of one bi-level page (0 bits
// black, as PDF images have them).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "pdf/core/RunAllocator.h"
#include "pdf/core/Stream.h"
#include "pdf/graphics/JBIG2Huffman.h"
#include "pdf/graphics/JBIG2Segment.h"
#include "pdf/graphics/MQDecoder.h"

// All decoding happens in reset(). Afterwards the byte readers only hand out bytes of page_
// between pos_ and end_, so before reset(), while both are 0, every read reports the end.
class JBIG2Stream : public FilterStream {
public:
    // globals: the /JBIG2Globals value (copied; anything but a stream is ignored).
    JBIG2Stream(Stream* source, const PdfObject* globals);
    ~JBIG2Stream() override;

    StreamKind getStreamKind() override { return kindJBIG2; }
    // Decodes the whole page.
    void reset() override;
    void close() override;
    // Returns the byte at pos_ and advances it; -1 once pos_ reaches end_. peekByte returns the
    // same byte without advancing.
    int readByte() override { return pos_ < end_ ? page_[pos_++] : -1; }
    int peekByte() override { return pos_ < end_ ? page_[pos_] : -1; }
    int ReadBlock(uint8_t* buf, int n) override;
    int PeekBlock(const uint8_t** data) override;
    void SkipBytes(int n) override;
    ByteString* psFilterText(int psLevel, const char* indent) override;
    ByteString* FilterNames() override;
    // Always true, as the argument is ignored.
    bool mayHoldBinary(bool) override { return true; }
    // Leaves both outputs untouched.
    void imageParams(int*, int*) override {}

    // The factory that builds this filter for "JBIG2Decode" (RunContext::jbig2Factory).
    static Stream* Make(Stream* source, const PdfObject* globals);

private:
    using SegmentList = std::vector<std::shared_ptr<JBIG2Segment>>;
    // Only declared here. The segment readers all take it by reference, so one read position is
    // shared along a chain of calls.
    struct Reader;

    void ReadSegments(const std::vector<uint8_t>& data, SegmentList* list);
    struct SymbolDictCoding;

    bool ReadSymbolDict(Reader& r, uint32_t segNum, const std::vector<uint32_t>& refs,
                        SegmentList* list);
    bool DecodeSymbolDictInt(const SymbolDictCoding& c, MQDecoderStats* stats,
                             const JBIG2HuffmanTable* table, int32_t* v, bool* ok);
    bool ReadNewSymbols(Reader& r, const SymbolDictCoding& c,
                        std::vector<std::shared_ptr<JBIG2Bitmap>>* newSyms);
    bool ReadHeightClass(Reader& r, const SymbolDictCoding& c, int64_t height,
                         std::vector<std::shared_ptr<JBIG2Bitmap>>* newSyms,
                         std::vector<uint32_t>* widths, int64_t* totalWidth);
    bool ReadRefinedSymbol(Reader& r, const SymbolDictCoding& c, int sw, int sh,
                           std::vector<std::shared_ptr<JBIG2Bitmap>>* newSyms);
    bool ReadCollectiveBitmap(Reader& r, const SymbolDictCoding& c, int64_t height,
                              int64_t totalWidth, const std::vector<uint32_t>& widths,
                              size_t firstSym, std::vector<std::shared_ptr<JBIG2Bitmap>>* newSyms);
    bool ReadExportFlags(bool huff, std::vector<bool>* exported, uint64_t* numExported);
    void ReadTextRegionSeg(Reader& r, uint32_t segNum, bool imm, const std::vector<uint32_t>& refs,
                           SegmentList* list);
    // Symbols and tables arrive as const pointers the method does not own, and the region comes
    // back as a new bitmap owned by the caller.
    std::unique_ptr<JBIG2Bitmap> ReadTextRegion(
        Reader& r, bool huff, bool refine, int w, int h, uint32_t numInstances, int logStrips,
        const std::vector<const JBIG2Bitmap*>& syms, int symCodeLen,
        const JBIG2HuffmanTable* symCodeTab, bool transposed, int refCorner, int defPixel,
        int combOp, int sOffset, const JBIG2HuffmanTable* fsTab, const JBIG2HuffmanTable* dsTab,
        const JBIG2HuffmanTable* dtTab, const JBIG2HuffmanTable* rdwTab,
        const JBIG2HuffmanTable* rdhTab, const JBIG2HuffmanTable* rdxTab,
        const JBIG2HuffmanTable* rdyTab, const JBIG2HuffmanTable* rsizeTab, int templ,
        const int* atx, const int* aty);
    void ReadPatternDict(Reader& r, uint32_t segNum, uint32_t length, SegmentList* list);
    void ReadHalftoneRegionSeg(Reader& r, uint32_t segNum, bool imm,
                               const std::vector<uint32_t>& refs, SegmentList* list);
    void ReadGenericRegionSeg(Reader& r, uint32_t segNum, bool imm, uint32_t length,
                              SegmentList* list);
    void ReadGenericRefinementRegionSeg(Reader& r, uint32_t segNum, bool imm,
                                        const std::vector<uint32_t>& refs, SegmentList* list);
    bool ReadPageInfo(Reader& r);
    void ReadCodeTable(Reader& r, uint32_t segNum, SegmentList* list);

    // Generic region decoding into a new w x h bitmap (null when the size is
    // refused). mmrEnd: for MMR data, whether the end-of-block code follows.
    std::unique_ptr<JBIG2Bitmap> ReadGenericBitmap(Reader& r, bool mmr, int w, int h, int templ,
                                                   bool tpgdOn, bool useSkip,
                                                   const JBIG2Bitmap* skip, const int* atx,
                                                   const int* aty, bool mmrEnd);
    std::unique_ptr<JBIG2Bitmap> ReadGenericRefinement(Reader& r, int w, int h, int templ,
                                                       bool tpgrOn, const JBIG2Bitmap& ref,
                                                       int refDX, int refDY, const int* atx,
                                                       const int* aty);
    // x and y are 64-bit signed, so a bitmap can be given at a negative position or one beyond the
    // page.
    void PlaceIntoPage(const JBIG2Bitmap& bitmap, int64_t x, int64_t y, unsigned combOp);
    // Returns a shared_ptr, so the segment stays alive for as long as the caller holds it.
    std::shared_ptr<JBIG2Segment> FindSegment(uint32_t segNum);
    void ResetGenericStats(int templ, const MQDecoderStats* prev);
    void ResetRefinementStats(int templ, const MQDecoderStats* prev);
    void ResetIntStats(int symCodeLen);
    bool ArithExhausted() const;
    // Reports the data's early end as damage; false.
    bool UnexpectedEof();
    void Error(const char* msg);
    template <typename... Args>
    void Error(const char* format, const Args&... args);

    PdfObject globals_;
    RunVector<uint8_t> page_;  // the delivered rows, inverted
    // Read cursor into page_; readByte advances it and peekByte only tests it against end_.
    size_t pos_ = 0;
    // One past the last deliverable byte of page_.
    size_t end_ = 0;

    std::unique_ptr<JBIG2Bitmap> pageBitmap_;
    uint32_t pageW_ = 0, pageH_ = 0, curPageH_ = 0;
    int pageDefPixel_ = 0;
    int defCombOp_ = 0;
    // Segments are held through shared_ptr, so one segment can be held by more than one holder and
    // lives as long as any of them does.
    SegmentList globalSegments_;
    SegmentList segments_;

    MQDecoder arith_;
    // Owned through unique_ptr, so each set is null until one is assigned.
    std::unique_ptr<MQDecoderStats> genericRegionStats_;
    std::unique_ptr<MQDecoderStats> refinementRegionStats_;
    // One statistics set per kind of integer, each a separate object, so decoding one kind never
    // changes another kind's contexts.
    std::unique_ptr<MQDecoderStats> iadhStats_, iadwStats_, iaexStats_, iaaiStats_, iadtStats_,
        iaitStats_, iafsStats_, iadsStats_, iardxStats_, iardyStats_, iardwStats_, iardhStats_,
        iariStats_, iaidStats_;
    JBIG2BitReader bits_;  // the Huffman and MMR reader over the current segment
};
