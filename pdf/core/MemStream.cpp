/*
 * Serves a caller-owned buffer by moving pos_ between start_ and end_, which are absolute offsets
 * into buf_. Sub-streams share the same buffer and are clipped to end_, and moveStart also resets
 * the position to the new start.
 */
#include "pdf/core/MemStream.h"

#include <algorithm>
#include <climits>
#include <cstring>

// start + length saturates at UINT64_MAX instead of wrapping below start.
MemStream::MemStream(const char* buf, uint64_t start, uint64_t length, PdfObject* dict)
    : BaseStream(dict),
      buf_(buf),
      start_(start),
      end_(length > UINT64_MAX - start ? UINT64_MAX : start + length),
      pos_(start) {}

void MemStream::setPos(uint64_t pos, int dir) {
    uint64_t i;
    if (dir >= 0) {
        i = pos;
    } else {
        // A negative dir counts back from end_: end_ 1000 and pos 20 give 980. A pos past end_
        // gives 0, which the clamp then raises to start_.
        i = pos > end_ ? 0 : end_ - pos;
    }
    pos_ = std::clamp(i, start_, end_);
}

BaseStream* MemStream::makeSubStream(uint64_t start, bool limited, uint64_t length,
                                     PdfObject* dict) {
    // A sub-stream never reaches past this stream's data.
    uint64_t newStart = std::min<uint64_t>(start, end_);
    uint64_t newLength = end_ - newStart;
    if (limited && length <= newLength) newLength = length;
    return new MemStream(buf_, newStart, newLength, dict);
}

void MemStream::moveStart(int delta) {
    // The start stays inside the data: a delta that would pass either end stops
    // there.
    int64_t s = static_cast<int64_t>(start_) + delta;
    s = std::clamp<int64_t>(s, 0, static_cast<int64_t>(end_));
    start_ = static_cast<uint64_t>(s);
    pos_ = start_;
}

int MemStream::ReadBlock(uint8_t* buf, int n) {
    if (n <= 0 || pos_ >= end_) return 0;
    // k never exceeds n, so the narrowing to int cannot lose bits.
    const int k = static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(n), end_ - pos_));
    std::memcpy(buf, buf_ + pos_, static_cast<size_t>(k));
    pos_ += static_cast<uint64_t>(k);
    return k;
}

int MemStream::PeekBlock(const uint8_t** data) {
    *data = reinterpret_cast<const uint8_t*>(buf_ + pos_);
    // Answers at most INT_MAX bytes; data is set even when nothing remains.
    return pos_ >= end_ ? 0 : static_cast<int>(std::min<uint64_t>(end_ - pos_, INT_MAX));
}

void MemStream::SkipBytes(int n) {
    if (n > 0) pos_ = std::min(end_, pos_ + static_cast<uint64_t>(n));
}
