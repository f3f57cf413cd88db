// Huffman coding of JBIG2 integers: code tables (the standard ones and those
// a stream defines) and the bit reader that the Huffman and MMR decoders share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Reads bits, most significant first, from bytes in memory. Past the end it
// delivers 0 bits and sets the end flag.
class JBIG2BitReader {
public:
    void Init(const uint8_t* data, size_t len, size_t pos) {
        data_ = data;
        len_ = len;
        pos_ = pos;
        bit_ = 0;
        ended_ = false;
    }
    int ReadBit() {
        if (pos_ >= len_) {
            ended_ = true;
            return 0;
        }
        const int b = (data_[pos_] >> (7 - bit_)) & 1;
        if (++bit_ == 8) {
            bit_ = 0;
            ++pos_;
        }
        return b;
    }
    // n <= 32.
    uint32_t ReadBits(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) v = (v << 1) | static_cast<uint32_t>(ReadBit());
        return v;
    }
    // Up to 24 bits ahead without consuming them (0 past the end).
    uint32_t PeekBits(int n) const {
        uint32_t v = 0;
        size_t p = pos_;
        int b = bit_;
        for (int i = 0; i < n; ++i) {
            const uint32_t bit = p < len_ ? (data_[p] >> (7 - b)) & 1 : 0;
            v = (v << 1) | bit;
            if (++b == 8) {
                b = 0;
                ++p;
            }
        }
        return v;
    }
    void SkipBits(int n) {
        for (int i = 0; i < n; ++i) ReadBit();
    }
    // Drops the rest of a partly read byte.
    void AlignToByte() {
        if (bit_ != 0) {
            bit_ = 0;
            ++pos_;
        }
    }
    // The byte position, counting a partly read byte as read.
    size_t BytePos() const { return pos_ + (bit_ != 0 ? 1 : 0); }
    void SetBytePos(size_t pos) {
        pos_ = pos;
        bit_ = 0;
    }
    bool AtEnd() const { return pos_ >= len_; }
    bool Ended() const { return ended_; }
    size_t Length() const { return len_; }
    const uint8_t* Data() const { return data_; }

private:
    const uint8_t* data_ = nullptr;
    size_t len_ = 0;
    size_t pos_ = 0;
    int bit_ = 0;
    bool ended_ = false;
};

enum JBIG2LineKind : uint8_t { jbig2LineNormal, jbig2LineLower, jbig2LineOOB };

struct JBIG2HuffmanLine {
    int32_t val;         // the lowest value of the range (highest for a lower-range line)
    uint32_t prefixLen;  // 0: no code
    uint32_t rangeLen;
    JBIG2LineKind kind;
    uint32_t code;  // assigned by the table
};

class JBIG2HuffmanTable {
public:
    // Assigns the codes: lines sorted by prefix length (stable), those of
    // length 0 dropped. A table whose prefix lengths exceed 32 bits or give
    // no prefix code is left empty (nothing decodes).
    explicit JBIG2HuffmanTable(std::vector<JBIG2HuffmanLine> lines);

    // Decodes one value; false with *oob for the out-of-band value, false
    // without it when no code matches or the data ended.
    bool Decode(JBIG2BitReader* reader, int32_t* value, bool* oob) const;
    bool Empty() const { return lines_.empty(); }

private:
    std::vector<JBIG2HuffmanLine> lines_;
    // Per prefix length: the first code and line of that length, and how many
    // lines have it (canonical codes of one length are consecutive).
    uint32_t firstCode_[33] = {};
    uint32_t firstLine_[33] = {};
    uint32_t count_[33] = {};
};

// The standard tables B.1 to B.15; n from 1 to 15.
const JBIG2HuffmanTable& JBIG2StandardTable(int n);
