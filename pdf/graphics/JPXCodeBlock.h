// Coefficient bit modelling of JPEG 2000 code-blocks: the significance
// propagation, magnitude refinement and cleanup passes over the MQ decoder.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// Subband orientations as the context tables tell them apart.
enum JPXOrientation { kJPXLL = 0, kJPXHL = 1, kJPXLH = 2, kJPXHH = 3 };

// Code-block style bits of the COD/COC segments.
enum JPXBlockStyle : int {
    kJPXBypass = 0x01,
    kJPXResetContexts = 0x02,
    kJPXTerminateAll = 0x04,
    kJPXVerticalCausal = 0x08,
    kJPXPredictableTermination = 0x10,
    kJPXSegmentationSymbols = 0x20,
};

// What one code-block holds after all its packets were read.
struct JPXCodeBlockData {
    int width = 0, height = 0;
    int orientation = kJPXLL;
    int style = 0;
    int planes = 0;  // magnitude bit planes below the missing ones
    int passes = 0;  // coding passes received
    // The codeword segments back to back; with kJPXTerminateAll one per pass,
    // else one for all passes.
    const uint8_t* data = nullptr;
    std::vector<uint32_t> segments;
};

class JPXCodeBlockDecoder {
public:
    JPXCodeBlockDecoder();
    ~JPXCodeBlockDecoder();
    JPXCodeBlockDecoder(const JPXCodeBlockDecoder&) = delete;
    JPXCodeBlockDecoder& operator=(const JPXCodeBlockDecoder&) = delete;

    // Decodes the block into out (rows stride apart): each coefficient as a
    // signed value twice its quantisation index, the low bit standing for half
    // of the last bit plane decoded (so out / 2 is the index rounded toward
    // the middle of its interval). Answers false when the block's pass count
    // and planes disagree; a wrong segmentation symbol only warns
    // (badSegmentationSymbol()).
    bool Decode(const JPXCodeBlockData& block, int32_t* out, int stride);

    bool badSegmentationSymbol() const { return badSegSymbol_; }

    // Largest block side and area the decoder accepts.
    static constexpr int kMaxSide = 1024;
    static constexpr int kMaxArea = 4096;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    bool badSegSymbol_ = false;
};
