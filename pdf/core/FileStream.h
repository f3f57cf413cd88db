// A base stream over an open file. Each stream reads at its own offsets
// (pread), so streams over the same file never disturb one another's position.
#pragma once

#include <cstdio>

#include "pdf/core/Stream.h"

class FileStream : public BaseStream {
public:
    // fd stays open and owned by the caller. Delivers the bytes from start on,
    // at most length of them when limited. dict is taken over (may be null).
    FileStream(int fd, uint64_t start, bool limited, uint64_t length, PdfObject* dict);
    // The same over the descriptor of a stdio file (its own buffer is not used).
    FileStream(std::FILE* file, uint64_t start, bool limited, uint64_t length, PdfObject* dict);

    StreamKind getStreamKind() override { return kindFile; }
    void reset() override;
    void close() override {}
    int readByte() override {
        if (bufPtr_ >= bufEnd_ && !Refill()) return -1;
        return buf_[bufPtr_++];
    }
    int peekByte() override {
        if (bufPtr_ >= bufEnd_ && !Refill()) return -1;
        return buf_[bufPtr_];
    }
    int PeekBlock(const uint8_t** data) override {
        if (bufPtr_ >= bufEnd_ && !Refill()) return 0;
        *data = buf_ + bufPtr_;
        return bufEnd_ - bufPtr_;
    }
    void SkipBytes(int n) override;
    long long currentPos() override { return static_cast<long long>(bufPos_ + bufPtr_); }
    void setPos(uint64_t pos, int dir = 0) override;
    BaseStream* makeSubStream(uint64_t start, bool limited, uint64_t length,
                              PdfObject* dict) override;
    uint64_t getStart() override { return start_; }
    void moveStart(int delta) override;
    // kDamageTruncated once a limited stream met the end of the file before its
    // length.
    unsigned Damage() override { return damage_; }

private:
    bool Refill();

    // The operating system reads in pages; a few kilobytes per call keep the
    // per-byte cost of one system call low without hurting small objects.
    static constexpr int kBufferSize = 4096;

    int fd_;
    uint64_t start_;
    bool limited_;
    uint64_t length_;
    unsigned char buf_[kBufferSize];
    int bufPtr_ = 0;
    int bufEnd_ = 0;
    uint64_t bufPos_;  // file offset of buf_[0]
    unsigned damage_ = kDamageNone;
};
