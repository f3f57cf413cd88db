/*
 * Keeps a sliding window of source bytes: reset fills it, and readByte returns the front and pulls
 * one more in, so values past the source's end enter from the back.
 */
#include "pdf/core/BufStream.h"

#include <algorithm>

#include "pdf/core/ByteString.h"

BufStream::BufStream(Stream* source, int lookAhead)
    : FilterStream(source), buf_(static_cast<size_t>(std::max(lookAhead, 1)), -1) {}

void BufStream::reset() {
    source_->reset();
    for (int& v : buf_) v = source_->readByte();
}

int BufStream::readByte() {
    const int c = buf_[0];
    std::move(buf_.begin() + 1, buf_.end(), buf_.begin());
    buf_.back() = source_->readByte();
    return c;
}

ByteString* BufStream::FilterNames() {
    return ByteString::CreateEmpty();
}
