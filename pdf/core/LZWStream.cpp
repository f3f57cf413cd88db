/*
 * Decodes LZW data whose codes are packed most significant bit first. GetCode reads one code of
 * the current width from the source. ProcessNextCode turns that code into its byte sequence in
 * seqBuf_, adds a dictionary entry and widens the code when needed. getRawChar and peekByte in the
 * header then hand out seqBuf_ one byte at a time, and when a row predictor is present, readByte
 * and peekByte go through it instead. reset rewinds the source, the predictor and the dictionary
 * together. Damage adds the predictor's cut rows to the flags the decoder set itself.
 */
#include "pdf/core/LZWStream.h"

#include "pdf/core/ByteString.h"
#include "pdf/core/LibraryError.h"

LZWStream::LZWStream(Stream* source, int predictor, int columns, int colors, int bits,
                     int earlyChange)
    // Only 0 and 1 are defined; any other value would leave the code width
    // stuck below the codes the data holds.
    : FilterStream(source), earlyChange_(earlyChange != 0 ? 1 : 0) {
    // Predictor 1 means no prediction. A predictor whose parameters fail IsOk is dropped, so the
    // stream then delivers the raw decoded bytes.
    if (predictor != 1) {
        predictor_ = std::make_unique<RowPredictor>(this, predictor, columns, colors, bits);
        if (!predictor_->IsOk()) predictor_.reset();
    }
    ClearTable();
}

LZWStream::~LZWStream() = default;

void LZWStream::reset() {
    source_->reset();
    if (predictor_) predictor_->Restart();
    StartBudget();
    eof_ = false;
    // Leftover bits from the previous pass are dropped, so the first code of the new pass starts
    // at a byte boundary.
    inputBuf_ = 0;
    inputBits_ = 0;
    ClearTable();
}

// Codes 256 and 257 are the clear and end codes, so the first dictionary entry is 258. Setting
// first_ makes the next code add no entry, because no previous code exists to extend.
void LZWStream::ClearTable() {
    nextCode_ = 258;
    codeWidth_ = 9;
    // Emptying the sequence makes the next read decode a fresh code.
    seqIndex_ = seqLength_ = 0;
    first_ = true;
}

// Whole bytes are shifted in from below and the code is taken from the top of the pending bits.
// For example, with width 9 and bytes 0x80 0x40, inputBuf_ is 0x8040 with 16 bits, and the code is
// (0x8040 >> 7) & 0x1FF = 256, leaving 7 bits pending. At most 19 bits are ever needed, so older
// bits shifted out of the 32-bit buffer are already used.
int LZWStream::GetCode() {
    while (inputBits_ < codeWidth_) {
        const int c = source_->readByte();
        // If the input ends in the middle of a code, the partial bits are discarded.
        if (c < 0) return -1;
        inputBuf_ = (inputBuf_ << 8) | static_cast<uint32_t>(c);
        inputBits_ += 8;
    }
    const int code =
        static_cast<int>((inputBuf_ >> (inputBits_ - codeWidth_)) & ((1u << codeWidth_) - 1));
    inputBits_ -= codeWidth_;
    return code;
}

bool LZWStream::ProcessNextCode() {
    if (eof_) return false;
    int code;
    // Clear codes are consumed here one after another, so a run of them only resets the dictionary
    // and does not end the output.
    for (;;) {
        code = GetCode();
        if (code < 0) {
            MarkDamaged(kDamageTruncated);  // no end-of-data code
            eof_ = true;
            return false;
        }
        if (code == 257) {
            eof_ = true;
            return false;
        }
        if (code != 256) break;
        ClearTable();
    }
    // The dictionary has no free slot left and no clear code came. The decoder reports the
    // problem, starts a fresh dictionary and decodes this code as the first code of that
    // dictionary.
    if (nextCode_ >= kTableSize) {
        ReportLibraryError(errSyntaxError, currentPos(),
                           "Bad LZW stream - expected clear-table code");
        MarkDamaged(kDamageCorrupt);
        ClearTable();
    }
    // The entry added below is the previous sequence plus one byte, so its length is taken before
    // seqLength_ is overwritten.
    const int nextLength = seqLength_ + 1;
    if (code < 256) {
        seqBuf_[0] = static_cast<uint8_t>(code);
        seqLength_ = 1;
    } else if (code < nextCode_) {
        // The sequence is rebuilt from its last byte backwards by following the head links. The
        // final head reached is a literal byte, which becomes the first byte.
        seqLength_ = table_[code].length;
        int j = code;
        for (int i = seqLength_ - 1; i > 0; --i) {
            seqBuf_[i] = table_[j].tail;
            j = table_[j].head;
        }
        seqBuf_[0] = static_cast<uint8_t>(j);
    } else if (code == nextCode_ && !first_) {
        // The sequence of the previous code, still in the buffer, plus its own
        // first byte.
        seqBuf_[seqLength_] = newChar_;
        ++seqLength_;
    } else {
        ReportLibraryError(errSyntaxError, currentPos(), "Bad LZW stream - unexpected code");
        MarkDamaged(kDamageCorrupt);
        eof_ = true;
        return false;
    }
    // The first byte of the current sequence becomes the tail of the new entry, which is
    // prevCode_'s sequence plus this byte.
    newChar_ = seqBuf_[0];
    if (first_) {
        first_ = false;
    } else {
        table_[nextCode_].length = nextLength;
        table_[nextCode_].head = prevCode_;
        table_[nextCode_].tail = newChar_;
        ++nextCode_;
        // With earlyChange_ 1 the width grows one code sooner. After entry 510 is added, nextCode_
        // is 511 and reach is 512, so the width becomes 10. With earlyChange_ 0 that happens only
        // when nextCode_ itself reaches 512. The width never goes past 12.
        const int reach = nextCode_ + earlyChange_;
        codeWidth_ = reach >= 2048 ? 12 : reach >= 1024 ? 11 : reach >= 512 ? 10 : 9;
    }
    prevCode_ = code;
    seqIndex_ = 0;
    if (!ChargeOutput(static_cast<uint64_t>(seqLength_))) {
        // When the output budget refuses, no byte of this sequence is delivered and the stream
        // ends.
        seqLength_ = 0;
        eof_ = true;
        return false;
    }
    return true;
}

ByteString* LZWStream::psFilterText(int psLevel, const char* indent) {
    // With a predictor, no PostScript filter text is produced. Without one, EarlyChange 0 is
    // written out because the PostScript LZWDecode default is 1.
    if (predictor_) return nullptr;
    return PsFilterTextWith(psLevel, 2, indent,
                            earlyChange_ == 0 ? "<< /EarlyChange 0 >> /LZWDecode filter\n"
                                              : "<< >> /LZWDecode filter\n");
}

ByteString* LZWStream::FilterNames() {
    return AppendFilterName("LZWDecode");
}

unsigned LZWStream::Damage() {
    unsigned d = FilterStream::Damage();
    // A row that the predictor had to cut short counts as truncated data.
    if (predictor_ && predictor_->RowWasCut()) d |= kDamageTruncated;
    return d;
}
