/*
 * Stores and composites JBIG2 bitmaps: packed rows of line_ bytes followed by one zero guard byte,
 * which expand and the clears keep last. combine is the single compositing routine. getSlice
 * places this bitmap into a fresh zeroed one with REPLACE, and copy duplicates the bytes.
 */
#include "pdf/graphics/JBIG2Segment.h"

#include <algorithm>
#include <cstring>

bool JBIG2Bitmap::SizeOk(int64_t w, int64_t h) {
    if (w < 0 || h < 0 || w > kMaxWidth) return false;
    const int64_t line = (w + 7) >> 3;
    return line == 0 || h < kMaxBytes / line;
}

JBIG2Bitmap::JBIG2Bitmap(uint32_t segNum, int w, int h)
    : JBIG2Segment(segNum), w_(w), h_(h), line_((w + 7) >> 3) {
    // The extra byte is the zero guard after the last row.
    data_.assign(static_cast<size_t>(h_) * static_cast<size_t>(line_) + 1, 0);
}

std::unique_ptr<JBIG2Bitmap> JBIG2Bitmap::copy() const {
    auto b = std::make_unique<JBIG2Bitmap>(getSegNum(), w_, h_);
    b->data_ = data_;
    return b;
}

std::unique_ptr<JBIG2Bitmap> JBIG2Bitmap::getSlice(int x, int y, int w, int h) const {
    auto slice = std::make_unique<JBIG2Bitmap>(0, w, h);
    // Placing this bitmap at (-x, -y) puts its pixel (x, y) at the slice's origin. Slice pixels
    // outside this bitmap keep the zeros of the new bitmap.
    slice->combine(*this, -static_cast<int64_t>(x), -static_cast<int64_t>(y), 4);
    return slice;
}

void JBIG2Bitmap::expand(int newH, int pixel) {
    if (newH <= h_) return;
    // The guard byte is removed before the new rows are added and put back afterwards, so it stays
    // last and zero.
    data_.pop_back();
    data_.resize(static_cast<size_t>(newH) * static_cast<size_t>(line_), pixel ? 0xff : 0x00);
    data_.push_back(0);
    h_ = newH;
}

void JBIG2Bitmap::clearToZero() {
    // end() - 1 leaves the guard byte at 0.
    std::fill(data_.begin(), data_.end() - 1, 0);
}

void JBIG2Bitmap::clearToOne() {
    std::fill(data_.begin(), data_.end() - 1, 0xff);
}

void JBIG2Bitmap::combine(const JBIG2Bitmap& bitmap, int64_t x, int64_t y, unsigned combOp) {
    const int64_t sw = bitmap.w_;
    const int64_t sh = bitmap.h_;
    // The destination rectangle clipped to this bitmap; when it is empty nothing is written.
    const int64_t dx0 = std::max<int64_t>(x, 0);
    const int64_t dx1 = std::min<int64_t>(x + sw, w_);
    const int64_t dy0 = std::max<int64_t>(y, 0);
    const int64_t dy1 = std::min<int64_t>(y + sh, h_);
    if (dx0 >= dx1 || dy0 >= dy1) return;
    const int64_t srcLine = bitmap.line_;
    const int firstByte = static_cast<int>(dx0 >> 3);
    const int lastByte = static_cast<int>((dx1 - 1) >> 3);
    for (int64_t dy = dy0; dy < dy1; ++dy) {
        uint8_t* dst = data_.data() + dy * line_;
        const uint8_t* src = bitmap.data_.data() + (dy - y) * srcLine;
        for (int db = firstByte; db <= lastByte; ++db) {
            // The 8 source pixels over this destination byte.
            const int64_t s = static_cast<int64_t>(db) * 8 - x;
            // s may be negative; the arithmetic shift floors it and & 7 keeps the shift between 0
            // and 7. Source bytes outside the row read as 0.
            const int64_t si = s >> 3;  // floor
            const int shift = static_cast<int>(s & 7);
            const unsigned b0 = si >= 0 && si < srcLine ? src[si] : 0;
            const unsigned b1 = si + 1 >= 0 && si + 1 < srcLine ? src[si + 1] : 0;
            const unsigned sbits = ((b0 << 8 | b1) >> (8 - shift)) & 0xff;
            unsigned mask = 0xff;
            // Edge masks keep the pixels outside the clip untouched. For example, dx0 = 10 gives
            // 0x3f, and dx1 = 13 gives 0xf8 on the last byte (pixels 8–12).
            if (db == firstByte) mask &= 0xffu >> (dx0 & 7);
            if (db == lastByte) mask &= (0xff00u >> (((dx1 - 1) & 7) + 1)) & 0xff;
            unsigned d = dst[db];
            // 0 OR, 1 AND (unmasked bits are kept), 2 XOR, 3 XNOR; 4 and any other value REPLACE
            // the masked bits.
            switch (combOp) {
                case 0:
                    d |= sbits & mask;
                    break;
                case 1:
                    d &= (~mask | sbits);
                    break;
                case 2:
                    d ^= sbits & mask;
                    break;
                case 3:
                    d ^= ~sbits & mask;
                    break;
                default:
                    d = (d & ~mask) | (sbits & mask);
                    break;
            }
            dst[db] = static_cast<uint8_t>(d);
        }
    }
}
