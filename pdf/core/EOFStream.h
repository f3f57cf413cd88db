// Stands in a chain where a filter could not be built: it delivers no data and
// marks the chain as unusable.
#pragma once

#include "pdf/core/Stream.h"

class EOFStream : public FilterStream {
public:
    explicit EOFStream(Stream* source);

    StreamKind getStreamKind() override { return kindOther; }
    void reset() override {}
    int readByte() override { return -1; }
    int peekByte() override { return -1; }
    ByteString* psFilterText(int, const char*) override { return nullptr; }
    ByteString* FilterNames() override { return nullptr; }
    bool mayHoldBinary(bool) override { return false; }
};
