#include "pdf/core/ASCIIHexStream.h"

#include "pdf/core/ByteString.h"
#include "pdf/core/LibraryError.h"

ASCIIHexStream::ASCIIHexStream(Stream* source) : FilterStream(source) {}

void ASCIIHexStream::reset() {
    source_->reset();
    held_ = -1;
    eof_ = false;
}

// The next byte that is not white space in the classic C sense (NUL is data).
int ASCIIHexStream::NextDigit() {
    int c;
    do {
        c = source_->readByte();
    } while (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r');
    return c;
}

int ASCIIHexStream::DigitValue(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    ReportLibraryError(errSyntaxError, currentPos(),
                       "Illegal character <{0:02x}> in ASCIIHex stream", c);
    MarkDamaged(kDamageCorrupt);
    return 0;
}

int ASCIIHexStream::peekByte() {
    if (held_ >= 0) return held_;
    if (eof_) return -1;
    const int c1 = NextDigit();
    if (c1 == '>' || c1 < 0) {
        // Data that ends without ">" gives exactly the digits that are there.
        if (c1 < 0) MarkDamaged(kDamageTruncated);
        eof_ = true;
        return -1;
    }
    int c2 = NextDigit();
    if (c2 == '>' || c2 < 0) {
        // An odd final digit is completed with 0.
        if (c2 < 0) MarkDamaged(kDamageTruncated);
        eof_ = true;
        c2 = '0';
    }
    held_ = (DigitValue(c1) << 4) | DigitValue(c2);
    return held_;
}

ByteString* ASCIIHexStream::psFilterText(int psLevel, const char* indent) {
    return PsFilterTextWith(psLevel, 2, indent, "/ASCIIHexDecode filter\n");
}

ByteString* ASCIIHexStream::FilterNames() {
    return AppendFilterName("ASCIIHexDecode");
}
