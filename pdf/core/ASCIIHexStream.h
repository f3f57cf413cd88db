// The ASCIIHexDecode filter: pairs of hexadecimal digits, white space ignored,
// ">" ends the data.
#pragma once

#include "pdf/core/Stream.h"

class ASCIIHexStream : public FilterStream {
public:
    explicit ASCIIHexStream(Stream* source);

    StreamKind getStreamKind() override { return kindASCIIHex; }
    void reset() override;
    int readByte() override {
        const int c = peekByte();
        held_ = -1;
        return c;
    }
    int peekByte() override;
    ByteString* psFilterText(int psLevel, const char* indent) override;
    ByteString* FilterNames() override;
    bool mayHoldBinary(bool) override { return source_->mayHoldBinary(false); }

private:
    int NextDigit();
    int DigitValue(int c);

    int held_ = -1;  // the decoded look-ahead byte, -1 for none
    bool eof_ = false;
};
