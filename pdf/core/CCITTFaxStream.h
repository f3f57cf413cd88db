// Decodes CCITTFaxDecode data (ITU-T T.4 one- and two-dimensional coding and
// T.6) into packed rows: 8 pixels a byte, most significant bit first, each row
// padded to a whole byte, 1 = white unless BlackIs1.
#pragma once

#include <cstdint>
#include <vector>

#include "pdf/core/RunAllocator.h"
#include "pdf/core/Stream.h"

class CCITTFaxStream : public FilterStream {
public:
    CCITTFaxStream(Stream* source, int encoding, bool endOfLine, bool byteAlign, int columns,
                   int rows, bool endOfBlock, bool blackIs1);
    ~CCITTFaxStream() override;

    StreamKind getStreamKind() override { return kindCCITTFax; }
    void reset() override;
    int readByte() override;
    int peekByte() override;
    int ReadBlock(uint8_t* buf, int n) override;
    int PeekBlock(const uint8_t** data) override;
    void SkipBytes(int n) override;
    ByteString* psFilterText(int psLevel, const char* indent) override;
    ByteString* FilterNames() override;
    bool mayHoldBinary(bool last) override;

    // Rows wider than this are refused: each row holds two int lines of its
    // width, and /Columns comes from the file.
    static constexpr int kMaxColumns = 1 << 20;

    // The width in use: /Columns limited to 1..2147483645.
    int Columns() const { return columns_; }

private:
    // Input bits, most significant first.
    int LookBits(int n);
    void EatBits(int n);
    bool AtDataEnd();

    bool DecodeRow();
    void DecodeTwoDimRow();
    void DecodeOneDimRow();
    // Appends a colour change at pos to the coding line.
    // Answers the position used (limited to 0..columns).
    int AddChange(long long pos);
    int ReadRun(bool black);
    void FinishRow();
    void RenderRow();

    // Parameters.
    int encoding_;
    bool endOfLine_;
    bool byteAlign_;
    int columns_;
    int rows_;
    bool endOfBlock_;
    bool blackIs1_;

    // State.
    bool eolMode_ = false;  // EndOfLine, or switched on by data starting with an EOL
    bool ended_ = true;
    bool nextRow2D_ = false;
    bool rowError_ = false;
    bool usable_ = false;  // false when the width is refused
    int row_ = 0;
    uint64_t inputBuf_ = 0;
    int inputBits_ = 0;
    bool sourceEnded_ = false;

    // Changing elements: positions where the colour flips, strictly increasing,
    // the first one the start of a black run.
    RunVector<int> coding_;
    int codingCount_ = 0;
    RunVector<int> reference_;
    int referenceCount_ = 0;

    RunVector<uint8_t> rowBytes_;
    size_t rowPos_ = 0;
    size_t rowEnd_ = 0;
};
