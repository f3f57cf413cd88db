// The ASCII85Decode filter: groups of five characters "!".."u" give four bytes,
// "z" four zero bytes, "~" ends the data.
#pragma once

#include "pdf/core/Stream.h"

class ASCII85Stream : public FilterStream {
public:
    explicit ASCII85Stream(Stream* source);

    StreamKind getStreamKind() override { return kindASCII85; }
    void reset() override;
    int readByte() override {
        const int c = peekByte();
        if (c >= 0) ++index_;
        return c;
    }
    int peekByte() override;
    ByteString* psFilterText(int psLevel, const char* indent) override;
    ByteString* FilterNames() override;
    bool mayHoldBinary(bool) override { return source_->mayHoldBinary(false); }

private:
    int NextChar();

    int out_[4] = {0, 0, 0, 0};
    int index_ = 0;
    int count_ = 0;
    bool eof_ = false;
};
