// A JPEG 2000 codestream decoded into one sample plane per component: marker
// segments, tiles and tile-parts, packets with their tag trees, code-blocks,
// dequantisation, the inverse wavelet and component transforms, and the DC
// level shift.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pdf/core/RunAllocator.h"

// Component parameters of the SIZ segment.
struct JPXComponentInfo {
    int precision = 0;  // 1 to 38 as coded; Decode refuses more than kMaxPrecision
    bool isSigned = false;
    int dx = 1, dy = 1;  // separations on the reference grid
};

// The SIZ segment.
struct JPXImageSize {
    uint32_t width = 0, height = 0;  // Xsiz, Ysiz
    uint32_t x0 = 0, y0 = 0;         // image offset
    uint32_t tileWidth = 0, tileHeight = 0, tileX0 = 0, tileY0 = 0;
    std::vector<JPXComponentInfo> components;
};

// One component's decoded samples, covering the component's own grid.
struct JPXPlane {
    uint32_t x0 = 0, y0 = 0;  // first sample on the component grid
    uint32_t width = 0, height = 0;
    RunVector<int32_t> samples;  // rows of width values, DC-shifted and clipped
};

class JPXCodestream {
public:
    enum Result {
        kOk = 0,
        kCorrupt,      // the data breaks the codestream syntax
        kTruncated,    // the data ends early
        kUnsupported,  // a feature this decoder does not implement
        kTooLarge,     // over the sample budget
    };

    static constexpr int kMaxPrecision = 16;
    static constexpr uint32_t kMaxTiles = 65535;  // tile indices are 16-bit
    static constexpr int kMaxComponents = 16384;

    // Reads the SIZ segment of the main header only.
    static Result ReadSize(const uint8_t* data, size_t size, JPXImageSize* out);

    // Decodes the whole codestream. expectedComponents (-1: any) is the
    // count a JP2 image header announced. At most sampleBudget samples (all
    // components together) are decoded. basePos is added to byte positions in
    // messages.
    Result Decode(const uint8_t* data, size_t size, int expectedComponents, uint64_t sampleBudget,
                  long long basePos);

    const JPXImageSize& Size() const { return size_; }
    const std::vector<JPXPlane>& Planes() const { return planes_; }

private:
    JPXImageSize size_;
    std::vector<JPXPlane> planes_;
};
