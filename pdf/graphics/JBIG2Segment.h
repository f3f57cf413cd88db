// The results a JBIG2 stream keeps between its segments: region bitmaps,
// symbol and pattern dictionaries and code tables, each under its segment
// number.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "pdf/core/RunAllocator.h"
#include "pdf/graphics/JBIG2Huffman.h"
#include "pdf/graphics/MQDecoder.h"

enum JBIG2SegmentType {
    jbig2SegBitmap = 0,
    jbig2SegSymbolDict = 1,
    jbig2SegPatternDict = 2,
    jbig2SegCodeTable = 3,
};

class JBIG2Segment {
public:
    explicit JBIG2Segment(uint32_t segNum) : segNum_(segNum) {}
    virtual ~JBIG2Segment() = default;
    JBIG2Segment(const JBIG2Segment&) = delete;
    JBIG2Segment& operator=(const JBIG2Segment&) = delete;

    void setSegNum(uint32_t segNum) { segNum_ = segNum; }
    uint32_t getSegNum() const { return segNum_; }
    virtual JBIG2SegmentType getType() const = 0;

private:
    uint32_t segNum_;
};

// A bi-level bitmap, rows packed most significant bit first, 1 = black, with
// one zero guard byte after the last row.
class JBIG2Bitmap : public JBIG2Segment {
public:
    // Bitmaps at most this wide, and with rows * line below kMaxBytes.
    static constexpr int64_t kMaxWidth = 2147483640;
    static constexpr int64_t kMaxBytes = 2147483646;
    // Whether a w x h bitmap may be made.
    static bool SizeOk(int64_t w, int64_t h);

    // w and h must pass SizeOk (0 is allowed: an empty bitmap).
    JBIG2Bitmap(uint32_t segNum, int w, int h);
    JBIG2SegmentType getType() const override { return jbig2SegBitmap; }

    std::unique_ptr<JBIG2Bitmap> copy() const;
    // The w x h part at (x, y); pixels outside this bitmap are 0.
    std::unique_ptr<JBIG2Bitmap> getSlice(int x, int y, int w, int h) const;
    // Adds rows up to newH, filled with pixel; newH must pass SizeOk.
    void expand(int newH, int pixel);
    void clearToZero();
    void clearToOne();
    void fill(int pixel) { pixel ? clearToOne() : clearToZero(); }

    int getWidth() const { return w_; }
    int getHeight() const { return h_; }
    int getLineSize() const { return line_; }
    uint8_t* getDataPtr() { return data_.data(); }
    const uint8_t* getDataPtr() const { return data_.data(); }
    uint8_t* row(int y) { return data_.data() + static_cast<size_t>(y) * line_; }
    const uint8_t* row(int y) const { return data_.data() + static_cast<size_t>(y) * line_; }

    int getPixel(int x, int y) const {
        if (x < 0 || x >= w_ || y < 0 || y >= h_) return 0;
        return (data_[static_cast<size_t>(y) * line_ + (x >> 3)] >> (7 - (x & 7))) & 1;
    }
    void setPixel(int x, int y) {
        data_[static_cast<size_t>(y) * line_ + (x >> 3)] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
    void clearPixel(int x, int y) {
        data_[static_cast<size_t>(y) * line_ + (x >> 3)] &=
            static_cast<uint8_t>(~(0x80 >> (x & 7)));
    }
    // Combines bitmap into this one at (x, y), clipped: 0 OR, 1 AND, 2 XOR,
    // 3 XNOR, 4 REPLACE.
    void combine(const JBIG2Bitmap& bitmap, int64_t x, int64_t y, unsigned combOp);

private:
    int w_;
    int h_;
    int line_;
    RunVector<uint8_t> data_;
};

class JBIG2SymbolDict : public JBIG2Segment {
public:
    JBIG2SymbolDict(uint32_t segNum) : JBIG2Segment(segNum) {}
    JBIG2SegmentType getType() const override { return jbig2SegSymbolDict; }

    std::vector<std::shared_ptr<JBIG2Bitmap>> symbols;
    std::unique_ptr<MQDecoderStats> genericRegionStats;
    std::unique_ptr<MQDecoderStats> refinementRegionStats;
};

class JBIG2PatternDict : public JBIG2Segment {
public:
    JBIG2PatternDict(uint32_t segNum) : JBIG2Segment(segNum) {}
    JBIG2SegmentType getType() const override { return jbig2SegPatternDict; }

    std::vector<std::unique_ptr<JBIG2Bitmap>> patterns;
};

class JBIG2CodeTable : public JBIG2Segment {
public:
    JBIG2CodeTable(uint32_t segNum, std::vector<JBIG2HuffmanLine> lines)
        : JBIG2Segment(segNum), table(std::move(lines)) {}
    JBIG2SegmentType getType() const override { return jbig2SegCodeTable; }

    JBIG2HuffmanTable table;
};
