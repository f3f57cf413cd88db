// A base stream over bytes in memory that the caller keeps alive as long as the
// stream exists.
#pragma once

#include "pdf/core/Stream.h"

class MemStream : public BaseStream {
public:
    // Delivers buf[start .. start + length); dict is taken over (may be null).
    MemStream(const char* buf, uint64_t start, uint64_t length, PdfObject* dict);

    StreamKind getStreamKind() override { return kindOther; }
    void reset() override { pos_ = start_; }
    int readByte() override { return pos_ < end_ ? static_cast<unsigned char>(buf_[pos_++]) : -1; }
    int peekByte() override { return pos_ < end_ ? static_cast<unsigned char>(buf_[pos_]) : -1; }
    int ReadBlock(uint8_t* buf, int n) override;
    int PeekBlock(const uint8_t** data) override;
    void SkipBytes(int n) override;
    long long currentPos() override { return static_cast<long long>(pos_); }
    void setPos(uint64_t pos, int dir = 0) override;
    BaseStream* makeSubStream(uint64_t start, bool limited, uint64_t length,
                              PdfObject* dict) override;
    uint64_t getStart() override { return start_; }
    void moveStart(int delta) override;

private:
    const char* buf_;
    // Offsets into buf_; kept 64-bit so that start + length cannot wrap.
    uint64_t start_;
    uint64_t end_;
    uint64_t pos_;
};
