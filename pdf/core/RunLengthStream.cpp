/*
 * Decodes RunLengthDecode data one run at a time: Fill expands a run into the 128-byte buffer and
 * readByte and peekByte serve from it until the end marker, the source's end or the output budget
 * stops it.
 */
#include "pdf/core/RunLengthStream.h"

#include <cstring>

#include "pdf/core/ByteString.h"

RunLengthStream::RunLengthStream(Stream* source) : FilterStream(source) {}

void RunLengthStream::reset() {
    source_->reset();
    StartBudget();
    ptr_ = end_ = 0;
    eof_ = false;
}

bool RunLengthStream::Fill() {
    if (eof_) return false;
    const int c = source_->readByte();
    if (c == 128 || c < 0) {
        if (c < 0) MarkDamaged(kDamageTruncated);
        eof_ = true;
        return false;
    }
    int n;
    if (c < 128) {
        // Lengths 0 to 127 copy 1 to 128 literal bytes; 129 to 255 repeat one byte 128 down to 2
        // times.
        n = c + 1;
        for (int i = 0; i < n; ++i) {
            int b = source_->readByte();
            if (b < 0) {
                MarkDamaged(kDamageTruncated);
                // A truncated run still delivers its full length, padded with 0xff.
                b = 0xff;
            }
            buf_[i] = static_cast<uint8_t>(b);
        }
    } else {
        n = 257 - c;
        int b = source_->readByte();
        if (b < 0) {
            MarkDamaged(kDamageTruncated);
            b = 0xff;
        }
        std::memset(buf_, b, static_cast<size_t>(n));
    }
    // When the budget refuses the run, the stream ends instead.
    if (!ChargeOutput(static_cast<uint64_t>(n))) {
        eof_ = true;
        return false;
    }
    ptr_ = 0;
    end_ = n;
    return true;
}

ByteString* RunLengthStream::psFilterText(int psLevel, const char* indent) {
    return PsFilterTextWith(psLevel, 2, indent, "/RunLengthDecode filter\n");
}

ByteString* RunLengthStream::FilterNames() {
    return AppendFilterName("RunLengthDecode");
}
