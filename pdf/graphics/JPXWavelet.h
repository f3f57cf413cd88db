// Inverse discrete wavelet transforms of JPEG 2000 tile components: the
// reversible 5-3 filter on integers and the irreversible 9-7 filter on floats,
// one decomposition level at a time, with whole-sample symmetric extension.
#pragma once

#include <cstdint>
#include <vector>

// The extent of one resolution level on its own grid: [x0, x1) x [y0, y1).
// Absolute coordinates matter: the parity of x0 and y0 decides which samples
// are low-pass.
struct JPXBounds {
    uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    uint32_t Width() const { return x1 > x0 ? x1 - x0 : 0; }
    uint32_t Height() const { return y1 > y0 ? y1 - y0 : 0; }
};

// One level of synthesis over a buffer whose rows are stride samples apart.
// On entry the four subbands sit in the quadrants the forward transform left
// them in (low-pass samples first in each row and column: LL top left, HL top
// right, LH bottom left, HH bottom right); on exit the buffer holds the level's
// samples in natural order. work must hold at least max(width, height) + 16
// values of the sample type.
void JPXInverse53(int32_t* data, int stride, const JPXBounds& level, std::vector<int32_t>& work);
void JPXInverse97(float* data, int stride, const JPXBounds& level, std::vector<float>& work);
