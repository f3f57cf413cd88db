#include "pdf/core/ASCII85Stream.h"

#include <cstdint>

#include "pdf/core/ByteString.h"

ASCII85Stream::ASCII85Stream(Stream* source) : FilterStream(source) {}

void ASCII85Stream::reset() {
    source_->reset();
    index_ = count_ = 0;
    eof_ = false;
}

// The next byte that is not PDF white space.
int ASCII85Stream::NextChar() {
    int c;
    do {
        c = source_->readByte();
    } while (c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ');
    return c;
}

int ASCII85Stream::peekByte() {
    while (index_ >= count_) {
        if (eof_) return -1;
        index_ = count_ = 0;
        int c = NextChar();
        if (c == '~' || c < 0) {
            if (c < 0) MarkDamaged(kDamageTruncated);
            eof_ = true;
            return -1;
        }
        if (c == 'z') {
            out_[0] = out_[1] = out_[2] = out_[3] = 0;
            count_ = 4;
            break;
        }
        int in[5];
        in[0] = c;
        int k = 1;
        for (; k < 5; ++k) {
            c = NextChar();
            if (c == '~' || c < 0) break;
            in[k] = c;
        }
        if (k < 5) {
            // A short final group: the missing places count as "u".
            if (c < 0) MarkDamaged(kDamageTruncated);
            for (int i = k; i < 5; ++i) in[i] = 'u';
            eof_ = true;
        }
        uint32_t t = 0;
        for (int i = 0; i < 5; ++i) {
            // Characters outside the alphabet are summed as they are; the
            // result cannot be the data that was meant.
            if (in[i] < '!' || in[i] > 'u') MarkDamaged(kDamageCorrupt);
            t = t * 85u + static_cast<uint32_t>(in[i] - 33);
        }
        for (int i = 3; i >= 0; --i) {
            out_[i] = static_cast<int>(t & 0xff);
            t >>= 8;
        }
        count_ = k - 1;
    }
    return out_[index_];
}

ByteString* ASCII85Stream::psFilterText(int psLevel, const char* indent) {
    return PsFilterTextWith(psLevel, 2, indent, "/ASCII85Decode filter\n");
}

ByteString* ASCII85Stream::FilterNames() {
    return AppendFilterName("ASCII85Decode");
}
