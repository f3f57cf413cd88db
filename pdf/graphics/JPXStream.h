// Decodes JPXDecode data, a JPEG 2000 image as a JP2/JPX file or a bare
// codestream, into the sample bytes of a PDF image: rows of pixels, each pixel
// every colour component in order at the component's precision, rows padded
// to a whole byte.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "pdf/core/Stream.h"

class JPXStream : public FilterStream {
public:
    explicit JPXStream(Stream* source);
    ~JPXStream() override;

    StreamKind getStreamKind() override { return kindJPX; }
    // Decodes the whole image; a failure leaves the stream empty and damaged.
    void reset() override;
    void close() override;
    int readByte() override;
    int peekByte() override;
    ByteString* psFilterText(int, const char*) override { return nullptr; }
    ByteString* FilterNames() override;
    bool mayHoldBinary(bool) override { return true; }
    // Bits per component and colour-space mode (1 gray, 2 RGB, 3 CMYK) from the
    // headers without decoding; what cannot be told is left as it was.
    void imageParams(int* bitsPerComponent, int* colorSpaceMode) override;

    int ReadBlock(uint8_t* buf, int n) override;
    int PeekBlock(const uint8_t** data) override;
    void SkipBytes(int n) override;

    // After reset: the delivered image (0 when decoding failed).
    int Width() const { return width_; }
    int Height() const { return height_; }
    int Components() const { return static_cast<int>(delivered_.size()); }
    // The precision every delivered component shares, 0 when they differ or
    // nothing was decoded.
    int BitsPerComponent() const;

    // Total samples (over all components) the decoder may hold; default
    // kDefaultSampleBudget.
    void SetSampleBudget(uint64_t samples) { sampleBudget_ = samples; }
    static constexpr uint64_t kDefaultSampleBudget = uint64_t(1) << 28;
    // Compressed data beyond this size is refused.
    static constexpr size_t kMaxInput = size_t(1) << 30;

    struct Decoded;

private:
    bool NextRow();

    uint64_t sampleBudget_ = kDefaultSampleBudget;
    std::unique_ptr<Decoded> image_;
    std::vector<int> delivered_;  // component indices, in delivery order
    int width_ = 0, height_ = 0;
    int row_ = 0;
    std::vector<uint8_t> rowBuf_;
    size_t rowPos_ = 0;
};

// The factory the filter-chain builder calls for "JPXDecode" (RunContext::jpxFactory).
Stream* MakeJPXStream(Stream* source);
