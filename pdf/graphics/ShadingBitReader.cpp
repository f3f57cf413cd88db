/*
 * Reads big-endian bit fields from a mesh shading stream one byte at a time, keeping the current
 * byte in buf_ and the count of its unread low bits in bitsLeft_.
 */
#include "pdf/graphics/ShadingBitReader.h"

#include "pdf/core/Stream.h"

ShadingBitReader::ShadingBitReader(Stream* str) : str_(str) {
    str_->reset();
}

ShadingBitReader::~ShadingBitReader() {
    str_->close();
}

bool ShadingBitReader::GetBits(int n, uint32_t* value) {
    if (n < 0 || n > 32) return false;
    uint64_t v = 0;
    while (n > 0) {
        if (bitsLeft_ == 0) {
            int c = str_->readByte();
            if (c < 0) return false;
            buf_ = static_cast<unsigned>(c);
            bitsLeft_ = 8;
        }
        int take = n < bitsLeft_ ? n : bitsLeft_;
        // Takes the highest unread bits of the byte: with 3 bits left and take 2, it shifts right
        // by 1 and masks with 3.
        unsigned bits = (buf_ >> (bitsLeft_ - take)) & ((1u << take) - 1);
        v = (v << take) | bits;
        bitsLeft_ -= take;
        n -= take;
    }
    *value = static_cast<uint32_t>(v);
    return true;
}

void ShadingBitReader::FlushBits() {
    bitsLeft_ = 0;
}
