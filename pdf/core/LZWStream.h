// The LZWDecode filter (variable code width 9..12 bits, EarlyChange either
// way), with the optional row predictor on its output.
#pragma once

#include <cstdint>
#include <memory>

#include "pdf/core/RowPredictor.h"
#include "pdf/core/Stream.h"

class LZWStream : public FilterStream {
public:
    LZWStream(Stream* source, int predictor, int columns, int colors, int bits, int earlyChange);
    ~LZWStream() override;

    StreamKind getStreamKind() override { return kindLZW; }
    void reset() override;
    int readByte() override { return predictor_ ? predictor_->ReadByte() : getRawChar(); }
    int peekByte() override {
        if (predictor_) return predictor_->PeekByte();
        // This decodes the next code if the current sequence is used up, but it leaves seqIndex_
        // unchanged, so the next read returns the same byte.
        if (seqIndex_ >= seqLength_ && !ProcessNextCode()) return -1;
        return seqBuf_[seqIndex_];
    }
    int getRawChar() override {
        if (seqIndex_ >= seqLength_ && !ProcessNextCode()) return -1;
        return seqBuf_[seqIndex_++];
    }
    ByteString* psFilterText(int psLevel, const char* indent) override;
    ByteString* FilterNames() override;
    // The argument is ignored and the source is always asked as if it were the last filter.
    bool mayHoldBinary(bool) override { return source_->mayHoldBinary(true); }
    unsigned Damage() override;

private:
    // The table holds codes 0 to 4096. ProcessNextCode refuses to add an entry once nextCode_
    // reaches this size.
    static constexpr int kTableSize = 4097;

    bool ProcessNextCode();
    void ClearTable();
    int GetCode();

    // Each entry stores a sequence as the code of its prefix plus one final byte, and length is
    // the length of the whole sequence.
    struct Entry {
        int length;
        int head;  // prefix code
        uint8_t tail;
    };

    std::unique_ptr<RowPredictor> predictor_;
    int earlyChange_;
    bool eof_ = false;
    uint32_t inputBuf_ = 0;
    int inputBits_ = 0;
    Entry table_[kTableSize];
    int nextCode_ = 258;
    int codeWidth_ = 9;
    // This holds the bytes of the latest code. It keeps them between codes because a code equal to
    // nextCode_ reuses the previous sequence in place.
    uint8_t seqBuf_[kTableSize];
    int seqLength_ = 0;
    int seqIndex_ = 0;
    bool first_ = true;
    int prevCode_ = 0;
    // This is the first byte of the latest sequence, the one used for the next dictionary entry.
    uint8_t newChar_ = 0;
};
