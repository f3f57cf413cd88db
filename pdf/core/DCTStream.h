// Decodes DCTDecode data: Huffman-coded JPEG (baseline, extended sequential and
// progressive; 8-bit samples, 1 to 4 components) into interleaved 8-bit rows, and
// estimates the libjpeg quality factor from the quantisation tables.
#pragma once

#include <cstdint>
#include <memory>

#include "pdf/core/Stream.h"

class DCTStream : public FilterStream {
public:
    // colorTransform is the /ColorTransform parameter; -1 decides from the data.
    explicit DCTStream(Stream* source, int colorTransform = -1);
    ~DCTStream() override;

    StreamKind getStreamKind() override { return kindDCT; }
    // Reads the headers up to the first scan (so jpegQuality is valid afterwards);
    // pixel data is decoded only as it is read.
    void reset() override;
    void close() override;
    int readByte() override;
    int peekByte() override;
    ByteString* psFilterText(int psLevel, const char* indent) override;
    ByteString* FilterNames() override;
    bool mayHoldBinary(bool last) override;

    // The quality estimate of the last quantisation tables read; 0 before any.
    int jpegQuality() const { return jpegQuality_; }

    int ReadBlock(uint8_t* buf, int n) override;
    int PeekBlock(const uint8_t** data) override;
    void SkipBytes(int n) override;

    // Frame properties after reset (0 when the header failed).
    int Width() const;
    int Height() const;
    int Components() const;

    // Images decoded whole (progressive or non-interleaved) keep every
    // coefficient; their total sample count over all components is limited to
    // this budget. Default kDefaultPixelBudget.
    void SetPixelBudget(uint64_t samples) { pixelBudget_ = samples; }
    static constexpr uint64_t kDefaultPixelBudget = uint64_t(1) << 28;

    // The libjpeg-style quality estimate of `count` tables (64 values each in
    // natural order), as reset computes it after every quantisation segment.
    static int EstimateQuality(const uint16_t (*tables)[64], int count);

    struct Decoder;

private:
    bool NextRow();

    int colorTransformParam_;
    int jpegQuality_ = 0;
    uint64_t pixelBudget_ = kDefaultPixelBudget;
    std::unique_ptr<Decoder> dec_;
    // The row being delivered.
    const uint8_t* rowPos_ = nullptr;
    const uint8_t* rowEnd_ = nullptr;
};
