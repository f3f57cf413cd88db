// A look-ahead of a fixed number of decoded values over its source, for
// decoders that must see bytes before they consume them.
#pragma once

#include <vector>

#include "pdf/core/Stream.h"

class BufStream : public FilterStream {
public:
    // lookAhead values (at least 1) are kept.
    BufStream(Stream* source, int lookAhead);

    StreamKind getStreamKind() override { return kindOther; }
    void reset() override;
    int readByte() override;
    int peekByte() override { return buf_[0]; }
    ByteString* psFilterText(int, const char*) override { return nullptr; }
    ByteString* FilterNames() override;
    bool mayHoldBinary(bool) override { return source_->mayHoldBinary(true); }

    // The look-ahead value at index i (a byte or -1); -1 outside the window.
    int PeekAt(int i) const { return i >= 0 && i < static_cast<int>(buf_.size()) ? buf_[i] : -1; }

private:
    std::vector<int> buf_;
};
