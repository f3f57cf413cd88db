/*
 * Reverses PNG and TIFF prediction row by row: the constructor checks the parameters and sizes two
 * row buffers, NextRow reads one encoded row from the source and rebuilds it against the previous
 * row, and ReadByte and PeekByte hand out the rebuilt bytes, calling NextRow when a row is used
 * up.
 */
#include "pdf/core/RowPredictor.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "pdf/core/Stream.h"

static constexpr int kMaxRowLength = 1 << 24;

RowPredictor::RowPredictor(Stream* source, int predictor, int width, int components, int bits)
    : source_(source), predictor_(predictor), components_(components), bits_(bits) {
    // These checks keep the later products inside int: width * components here, valuesPerRow_ *
    // bits + 7 below.
    if (width <= 0 || components <= 0 || bits <= 0 || components > 32 || bits > 16 ||
        width >= INT_MAX / components) {
        return;
    }
    valuesPerRow_ = width * components;
    if (valuesPerRow_ >= (INT_MAX - 7) / bits) return;
    bytesPerPixel_ = (components * bits + 7) / 8;
    // The row begins with bytesPerPixel_ zero bytes that serve as the left neighbours of the first
    // pixel: width 100, 3 components, 8 bits give 300 data bytes plus 3, so 303.
    rowLength_ = (valuesPerRow_ * bits + 7) / 8 + bytesPerPixel_;
    // The row size comes from the file: refuse rows no real image has rather
    // than allocate gigabytes for them.
    if (rowLength_ > kMaxRowLength) return;
    row_.assign(rowLength_, 0);
    previous_.assign(rowLength_, 0);
    // Starting at the row's end makes the first read fetch a row.
    readIndex_ = rowLength_;
    ok_ = true;
}

void RowPredictor::Restart() {
    if (!ok_) return;
    std::fill(row_.begin(), row_.end(), 0);
    readIndex_ = rowLength_;
}

static inline int PaethPredictor(int left, int up, int upperLeft) {
    int p = left + up - upperLeft;
    int pa = std::abs(p - left);
    int pb = std::abs(p - up);
    int pc = std::abs(p - upperLeft);
    // Picks the neighbour closest to left + up - upperLeft, ties going to left, then up: left 10,
    // up 20, upperLeft 15 give p 15 and distances 5, 5, 0, so upperLeft.
    if (pa <= pb && pa <= pc) return left;
    if (pb <= pc) return up;
    return upperLeft;
}

bool RowPredictor::NextRow() {
    if (!ok_) return false;
    int method = predictor_;
    if (predictor_ >= 10) {
        int tag = source_->getRawChar();
        if (tag < 0) return false;
        // PNG predictors take each row's method from a tag byte: tag 1 gives 11, tag 4 gives 14;
        // tag 0 and tags past 4 fall to the default and keep the bytes as read.
        method = tag + 10;
    }
    std::copy(row_.begin(), row_.end(), previous_.begin());
    const int bpp = bytesPerPixel_;
    for (int i = bpp; i < rowLength_; ++i) {
        int c = source_->getRawChar();
        if (c < 0) {
            // Data ending before a row's first byte means there is no further row.
            if (i == bpp) return false;
            // The rest of the row keeps the previous row's bytes.
            rowWasCut_ = true;
            break;
        }
        int left = row_[i - bpp];
        int up = previous_[i];
        int upperLeft = previous_[i - bpp];
        int value;
        switch (method) {
            case 11:
                value = left + c;
                break;
            case 12:
                value = up + c;
                break;
            case 13:
                value = ((left + up) >> 1) + c;
                break;
            case 14:
                value = PaethPredictor(left, up, upperLeft) + c;
                break;
            default:
                value = c;
                break;
        }
        // The cast takes the sum modulo 256.
        row_[i] = static_cast<uint8_t>(value);
    }
    if (predictor_ == 2) UndoTiffPredictor();
    readIndex_ = bpp;
    return true;
}

void RowPredictor::UndoTiffPredictor() {
    uint8_t* data = row_.data() + bytesPerPixel_;
    if (bits_ == 8) {
        const int n = rowLength_ - bytesPerPixel_;
        // At 8 bits a pixel is components_ bytes, so each byte adds the byte one pixel back.
        for (int i = components_; i < n; ++i)
            data[i] = static_cast<uint8_t>(data[i] + data[i - components_]);
        return;
    }
    // Other depths: unpack each sample, add the previous sample of the same
    // component, repack. Bits outside the samples (the padding at the end of
    // the row) are left alone.
    uint32_t previous[32] = {0};
    const uint32_t mask = (1u << bits_) - 1;
    for (int k = 0; k < valuesPerRow_; ++k) {
        const int component = k % components_;
        const long bitPos = static_cast<long>(k) * bits_;
        uint32_t sample = 0;
        for (int b = 0; b < bits_; ++b) {
            const long p = bitPos + b;
            sample = (sample << 1) | ((data[p >> 3] >> (7 - (p & 7))) & 1u);
        }
        // The sum wraps at the sample width: with 4-bit samples, 9 after 10 becomes 19 & 15 = 3.
        sample = (sample + previous[component]) & mask;
        previous[component] = sample;
        for (int b = 0; b < bits_; ++b) {
            const long p = bitPos + b;
            const uint8_t bit = static_cast<uint8_t>(1u << (7 - (p & 7)));
            if ((sample >> (bits_ - 1 - b)) & 1u) {
                data[p >> 3] |= bit;
            } else {
                data[p >> 3] &= static_cast<uint8_t>(~bit);
            }
        }
    }
}
