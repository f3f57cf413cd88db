// The FlateDecode filter: our own inflater for zlib-wrapped deflate data, with
// the optional row predictor on its output.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "pdf/core/RowPredictor.h"
#include "pdf/core/Stream.h"

class FlateStream : public FilterStream {
public:
    // predictor 1 means none; a predictor whose parameters cannot describe a
    // row is dropped.
    FlateStream(Stream* source, int predictor, int columns, int colors, int bits);
    ~FlateStream() override;

    StreamKind getStreamKind() override { return kindFlate; }
    void reset() override;
    int readByte() override { return predictor_ ? predictor_->ReadByte() : RawByte(); }
    int peekByte() override {
        if (predictor_) return predictor_->PeekByte();
        if (remain_ == 0 && !Fill()) return -1;
        return window_[index_];
    }
    // The next decoded byte before row prediction.
    int getRawChar() override { return RawByte(); }
    int ReadBlock(uint8_t* buf, int n) override;
    int PeekBlock(const uint8_t** data) override;
    void SkipBytes(int n) override;
    ByteString* psFilterText(int psLevel, const char* indent) override;
    ByteString* FilterNames() override;
    bool mayHoldBinary(bool last) override;
    unsigned Damage() override;

    // One lookup-table entry: the code's length in bits (0: no such code) and
    // the value it stands for.
    struct HuffEntry {
        uint16_t len;
        uint16_t val;
    };
    struct HuffTable {
        const HuffEntry* entries = nullptr;
        int maxLen = 0;
    };

private:
    // Output is decoded ahead into a ring twice the deflate window, so that a
    // batch of waiting bytes never overwrites the 32 KiB of history that later
    // back-references may reach.
    static constexpr uint32_t kWindowSize = 65536;
    static constexpr uint32_t kWindowMask = kWindowSize - 1;
    static constexpr uint32_t kHistory = 32768;
    static constexpr uint32_t kMaxMatch = 258;
    static constexpr uint32_t kFillTarget = kWindowSize - kHistory - kMaxMatch;

    // Decodes until a batch of bytes is waiting or the data ends; false when
    // nothing is waiting.
    bool Fill();
    bool StartBlock();
    bool ReadDynamicTables();
    // Decodes codes of a compressed block; false after a decoding error.
    bool DecodeCodes();
    void CopyStored();
    void FailUnexpectedEnd();

    // Input bytes come from the source's buffer (PeekBlock) where it has one,
    // else one readByte at a time. SyncInput tells the source how much of its
    // buffer was taken; it runs before anything else looks at the source.
    int NextInputByte();
    void SyncInput();
    int InputByte() { return inPos_ < inEnd_ ? *inPos_++ : NextInputByte(); }
    // Tops the bit buffer up from the source's buffer without a call per byte.
    void FastRefill() {
        if (bitCount_ < 32 && inEnd_ - inPos_ >= 8) {
            while (bitCount_ <= 56) {
                bitBuf_ |= static_cast<uint64_t>(*inPos_++) << bitCount_;
                bitCount_ += 8;
            }
        }
    }

    int RawByte() {
        if (remain_ == 0 && !Fill()) return -1;
        const int c = window_[index_];
        index_ = (index_ + 1) & kWindowMask;
        --remain_;
        return c;
    }

    bool NeedBits(int n) {
        while (bitCount_ < n) {
            const int c = InputByte();
            if (c < 0) {
                sourceEnded_ = true;
                return false;
            }
            bitBuf_ |= static_cast<uint64_t>(c) << bitCount_;
            bitCount_ += 8;
        }
        return true;
    }
    bool ReadBits(int n, uint32_t* out) {
        if (!NeedBits(n)) return false;
        *out = static_cast<uint32_t>(bitBuf_ & ((uint64_t{1} << n) - 1));
        bitBuf_ >>= n;
        bitCount_ -= n;
        return true;
    }
    int DecodeSymbol(const HuffTable& table) {
        if (bitCount_ < table.maxLen) NeedBits(table.maxLen);
        if (bitCount_ == 0) return -1;
        const HuffEntry e = table.entries[bitBuf_ & ((uint64_t{1} << table.maxLen) - 1)];
        if (e.len == 0 || e.len > bitCount_) return -1;
        bitBuf_ >>= e.len;
        bitCount_ -= e.len;
        return e.val;
    }

    std::unique_ptr<RowPredictor> predictor_;
    std::unique_ptr<uint8_t[]> window_;
    uint32_t index_ = 0;    // ring position of the next byte to deliver
    uint32_t remain_ = 0;   // decoded bytes waiting from index_ on
    uint64_t written_ = 0;  // bytes decoded in this pass
    uint64_t bitBuf_ = 0;   // pending input bits, first-read bit lowest
    int bitCount_ = 0;
    bool compressed_ = false;
    uint32_t storedRemain_ = 0;
    bool endOfBlock_ = true;
    bool endOfData_ = true;
    bool sourceEnded_ = false;
    const uint8_t* inStart_ = nullptr;  // the source's buffer as last peeked
    const uint8_t* inPos_ = nullptr;
    const uint8_t* inEnd_ = nullptr;
    HuffTable lit_;
    HuffTable dist_;
    std::vector<HuffEntry> litStore_;
    std::vector<HuffEntry> distStore_;
    std::vector<HuffEntry> codeLenStore_;
};
