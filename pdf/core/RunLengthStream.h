// The RunLengthDecode filter: a length byte, then literal bytes or one
// repeated byte; 128 ends the data.
#pragma once

#include <cstdint>

#include "pdf/core/Stream.h"

class RunLengthStream : public FilterStream {
public:
    explicit RunLengthStream(Stream* source);

    StreamKind getStreamKind() override { return kindRunLength; }
    void reset() override;
    int readByte() override {
        if (ptr_ >= end_ && !Fill()) return -1;
        return buf_[ptr_++];
    }
    int peekByte() override {
        if (ptr_ >= end_ && !Fill()) return -1;
        return buf_[ptr_];
    }
    ByteString* psFilterText(int psLevel, const char* indent) override;
    ByteString* FilterNames() override;
    bool mayHoldBinary(bool) override { return source_->mayHoldBinary(true); }

private:
    bool Fill();

    uint8_t buf_[128];
    int ptr_ = 0;
    int end_ = 0;
    bool eof_ = false;
};
