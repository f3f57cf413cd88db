/*
 * Implements an adaptive binary arithmetic decoder. MQDecoderStats holds one state byte per
 * context, with a probability-state index (0 to 46) above the current MPS bit. MQDecoder pulls
 * bytes from a Stream into the C register, keeps the interval A normalized, and rewrites a
 * context's byte after each decision. Start must run before any decoding, ByteIn refills C
 * whenever ct_ reaches zero, and Restart carries the same codeword into further data. DecodeInt
 * and DecodeIAID build multi-bit values from DecodeBit, using the bits decoded so far as the
 * context number.
 */
#include "pdf/graphics/MQDecoder.h"

#include <algorithm>

#include "pdf/core/Stream.h"

namespace {

// Probability estimates (Qe, in the upper half of the 32-bit interval), the
// next states after an MPS and after an LPS, and whether an LPS swaps the MPS.
constexpr uint32_t kQe[47] = {
    0x56010000, 0x34010000, 0x18010000, 0x0ac10000, 0x05210000, 0x02210000, 0x56010000, 0x54010000,
    0x48010000, 0x38010000, 0x30010000, 0x24010000, 0x1c010000, 0x16010000, 0x56010000, 0x54010000,
    0x51010000, 0x48010000, 0x38010000, 0x34010000, 0x30010000, 0x28010000, 0x24010000, 0x22010000,
    0x1c010000, 0x18010000, 0x16010000, 0x14010000, 0x12010000, 0x11010000, 0x0ac10000, 0x09c10000,
    0x08a10000, 0x05210000, 0x04410000, 0x02a10000, 0x02210000, 0x01410000, 0x01110000, 0x00850000,
    0x00490000, 0x00250000, 0x00150000, 0x00090000, 0x00050000, 0x00010000, 0x56010000};

// Every entry here and in kNlps lies in 0..46, so a state reached through either table stays a
// valid index into all four tables.
constexpr uint8_t kNmps[47] = {1,  2,  3,  4,  5,  38, 7,  8,  9,  10, 11, 12, 13, 29, 15, 16,
                               17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32,
                               33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 45, 46};

constexpr uint8_t kNlps[47] = {1,  6,  9,  12, 29, 33, 6,  14, 14, 14, 17, 18, 20, 21, 14, 14,
                               15, 16, 17, 18, 19, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29,
                               30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 46};

constexpr uint8_t kSwitch[47] = {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0,
                                 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

}  // namespace

// A negative size gives an empty table; every context starts at state 0 with MPS 0.
MQDecoderStats::MQDecoderStats(int contextSize)
    : cxTab_(static_cast<size_t>(std::max(contextSize, 0)), 0) {}

void MQDecoderStats::reset() {
    std::fill(cxTab_.begin(), cxTab_.end(), 0);
}

// The caller owns the returned object; it is built empty and then given a copy of the table, so
// its size matches this one.
MQDecoderStats* MQDecoderStats::copy() const {
    auto* stats = new MQDecoderStats(0);
    stats->cxTab_ = cxTab_;
    return stats;
}

// When the sizes differ, nothing is copied and this table keeps its contents.
void MQDecoderStats::copyFrom(const MQDecoderStats& stats) {
    if (stats.cxTab_.size() == cxTab_.size()) cxTab_ = stats.cxTab_;
}

// An out-of-range cx or index is ignored, and only the low bit of mps is kept; index 5 with mps 1
// stores 11.
void MQDecoderStats::setEntry(uint32_t cx, int index, int mps) {
    if (cx >= cxTab_.size() || index < 0 || index > 46) return;
    cxTab_[cx] = static_cast<uint8_t>((index << 1) | (mps & 1));
}

// Only real reads update lastByte_, and madeUp_ saturates instead of overflowing.
uint32_t MQDecoder::ReadByte() {
    if (limitStream_) {
        --dataLen_;
        // dataLen_ drops one further below zero for each byte asked for past the limit, and
        // Restart reads that count back.
        if (dataLen_ < 0) {
            if (madeUp_ < INT32_MAX) ++madeUp_;
            return 0xff;
        }
    }
    if (!str_) {
        if (madeUp_ < INT32_MAX) ++madeUp_;
        return 0xff;
    }
    const int c = str_->readByte();
    if (c < 0) {
        if (madeUp_ < INT32_MAX) ++madeUp_;
        return 0xff;
    }
    lastByte_ = static_cast<uint32_t>(c);
    return lastByte_;
}

void MQDecoder::Start() {
    madeUp_ = 0;
    buf0_ = ReadByte();
    buf1_ = ReadByte();
    // C holds the complement of the data, since 0xff ^ b equals 0xff - b; ByteIn's 0xff00 - (b <<
    // 8) follows the same rule.
    c_ = (buf0_ ^ 0xff) << 16;
    ByteIn();
    c_ <<= 7;
    // ByteIn left ct_ at 8 or 7, so after the 7-bit shift it is 1 or 0.
    ct_ -= 7;
    a_ = 0x80000000u;
}

void MQDecoder::ByteIn() {
    if (buf0_ == 0xff) {
        if (buf1_ > 0x8f) {
            // A marker: feed 1-bits without consuming it (limited code-block
            // data has no markers, so there the byte is taken as data).
            if (limitStream_) {
                buf0_ = buf1_;
                buf1_ = ReadByte();
                c_ = c_ + 0xff00 - (buf0_ << 8);
            } else if (madeUp_ < INT32_MAX) {
                // buf0_ and buf1_ stay as they are, so every later call takes this branch again
                // and counts one more made-up byte.
                ++madeUp_;
            }
            ct_ = 8;
        } else {
            buf0_ = buf1_;
            buf1_ = ReadByte();
            // After a 0xFF byte the next one carries only 7 code bits, so it is added one place
            // higher and ct_ counts 7.
            c_ = c_ + 0xfe00 - (buf0_ << 9);
            ct_ = 7;
        }
    } else {
        buf0_ = buf1_;
        buf1_ = ReadByte();
        c_ = c_ + 0xff00 - (buf0_ << 8);
        ct_ = 8;
    }
}

void MQDecoder::Restart(int dataLenA) {
    const int oldLen = dataLen_;
    // The old data was not overrun, so the lookahead bytes are real and only the length changes.
    if (oldLen >= 0) {
        dataLen_ = dataLenA;
        return;
    }
    // Only the byte in buf1_ was made up and it has not reached C yet, so reading it again is
    // enough.
    if (oldLen == -1) {
        dataLen_ = dataLenA;
        buf1_ = ReadByte();
        return;
    }
    // 0xFF bytes were made up past the end of the old data. Their code bits
    // added nothing to C, and everything done to C since is addition,
    // subtraction and left shifts (linear modulo 2^32), so the new data's bits
    // can be added now at the places where they would have gone.
    const long long owed = (-static_cast<long long>(oldLen) - 1) * 8 - ct_;
    dataLen_ = dataLenA;
    long long covered = 0;
    uint32_t cAdd = 0;
    uint32_t prevByte = lastByte_;
    while (covered < owed) {
        const uint32_t b = ReadByte();
        int bits;
        uint32_t add;
        // The 7-bit rule is carried across bytes through prevByte, starting from the last real
        // byte; a byte above 0x8f after 0xFF counts 8 bits here.
        if (prevByte == 0xff && b <= 0x8f) {
            add = 0xfe00 - (b << 9);
            bits = 7;
        } else {
            add = 0xff00 - (b << 8);
            bits = 8;
        }
        const long long shift = owed - covered;
        // A shift of 32 or more would move every bit out of a 32-bit C, so that byte adds nothing.
        if (shift < 32) cAdd += add << shift;
        covered += bits;
        prevByte = b;
    }
    ct_ = static_cast<int>(covered - owed);
    c_ += cAdd;
    buf0_ = prevByte;
    buf1_ = ReadByte();
}

void MQDecoder::Cleanup() {
    if (!limitStream_) return;
    // Each ReadByte lowers dataLen_, so the loop stops at the end of the limited data.
    while (dataLen_ > 0) {
        buf0_ = buf1_;
        buf1_ = ReadByte();
    }
}

int MQDecoder::DecodeBit(uint32_t context, MQDecoderStats* stats) {
    uint8_t& cx = stats->cxTab_[context];
    int iCX = cx >> 1;
    int mpsCX = cx & 1;
    const uint32_t qe = kQe[iCX];
    a_ -= qe;
    int bit;
    if (c_ < a_) {
        // A is still normalized, so the context's state byte, ct_ and C stay as they were.
        if (a_ & 0x80000000u) return mpsCX;
        // MPS exchange.
        if (a_ < qe) {
            bit = 1 - mpsCX;
            if (kSwitch[iCX]) mpsCX = 1 - mpsCX;
            iCX = kNlps[iCX];
        } else {
            bit = mpsCX;
            iCX = kNmps[iCX];
        }
    } else {
        c_ -= a_;
        // LPS exchange.
        if (a_ < qe) {
            bit = mpsCX;
            iCX = kNmps[iCX];
        } else {
            bit = 1 - mpsCX;
            if (kSwitch[iCX]) mpsCX = 1 - mpsCX;
            iCX = kNlps[iCX];
        }
        a_ = qe;
    }
    cx = static_cast<uint8_t>((iCX << 1) | mpsCX);
    // Renormalization doubles A and C until A's top bit is set, taking a new byte each time ct_
    // reaches zero.
    do {
        if (ct_ == 0) ByteIn();
        a_ <<= 1;
        c_ <<= 1;
        --ct_;
    } while (!(a_ & 0x80000000u));
    return bit;
}

int MQDecoder::DecodeIntBit(MQDecoderStats* stats) {
    const int bit = DecodeBit(prev_, stats);
    // prev_ grows as a 1 followed by the bits decoded so far until it has 9 bits; after that bit 8
    // is forced and only the last 8 bits slide. For example, 0x1a5 then bit 1 gives 0x14b.
    // Contexts therefore stay below 0x200.
    if (prev_ < 0x100) {
        prev_ = (prev_ << 1) | static_cast<uint32_t>(bit);
    } else {
        prev_ = (((prev_ << 1) | static_cast<uint32_t>(bit)) & 0x1ff) | 0x100;
    }
    return bit;
}

// The sign comes first, then up to five 1-bits choose the width. Each offset is the one before it
// plus 2 to the power of the previous width, so the ranges 0–3, 4–19, 20–83, 84–339 and 340–4435
// meet without gaps.
bool MQDecoder::DecodeInt(int* x, MQDecoderStats* stats) {
    prev_ = 1;
    const int s = DecodeIntBit(stats);
    int bits;
    uint32_t offset;
    if (DecodeIntBit(stats)) {
        if (DecodeIntBit(stats)) {
            if (DecodeIntBit(stats)) {
                if (DecodeIntBit(stats)) {
                    if (DecodeIntBit(stats)) {
                        bits = 32;
                        offset = 4436;
                    } else {
                        bits = 12;
                        offset = 340;
                    }
                } else {
                    bits = 8;
                    offset = 84;
                }
            } else {
                bits = 6;
                offset = 20;
            }
        } else {
            bits = 4;
            offset = 4;
        }
    } else {
        bits = 2;
        offset = 0;
    }
    uint32_t v = 0;
    for (int i = 0; i < bits; ++i) v = (v << 1) | static_cast<uint32_t>(DecodeIntBit(stats));
    v += offset;
    if (s) {
        // Negative zero is the out-of-band value; *x is left untouched.
        if (v == 0) return false;
        *x = static_cast<int>(0u - v);
    } else {
        *x = static_cast<int>(v);
    }
    return true;
}

uint32_t MQDecoder::DecodeIAID(int codeLen, MQDecoderStats* stats) {
    uint32_t prev = 1;
    // The context is a 1 followed by the bits decoded so far, so it stays below 2^codeLen. For
    // codeLen 3 and bits 1, 0, 1, prev ends at 13 and the result is 5.
    for (int i = 0; i < codeLen; ++i) {
        prev = (prev << 1) | static_cast<uint32_t>(DecodeBit(prev, stats));
    }
    // From 32 bits up, the leading 1 has been shifted out, so there is nothing to subtract.
    return codeLen >= 32 ? prev : prev - (1u << codeLen);
}
