/*
 * Inflates zlib-wrapped deflate data into a ring window that serves as both history and output
 * buffer. reset() clears all state and checks the two-byte header. Fill() then runs StartBlock,
 * DecodeCodes and CopyStored until more than kFillTarget unread bytes wait from index_ on, and
 * charges each batch against an output budget. Input is borrowed from the source's own buffer
 * through inStart_, inPos_ and inEnd_. SyncInput must run before any other use of the source, so
 * that the consumed bytes are skipped there. With a row predictor, reads take the generic Stream
 * paths instead of copying from the window.
 */
#include "pdf/core/FlateStream.h"

#include <algorithm>
#include <cstring>

#include "pdf/core/ByteString.h"
#include "pdf/core/LibraryError.h"

namespace {

using HuffEntry = FlateStream::HuffEntry;

// extra is the number of bits that follow the code, and base is added to their value.
struct LengthCode {
    uint8_t extra;
    uint16_t base;
};

// Literal/length values 257..287; 286 and 287 (reserved) copy 258 bytes.
constexpr LengthCode kLengthCodes[31] = {
    {0, 3},   {0, 4},   {0, 5},   {0, 6},   {0, 7},   {0, 8},   {0, 9},  {0, 10},
    {1, 11},  {1, 13},  {1, 15},  {1, 17},  {2, 19},  {2, 23},  {2, 27}, {2, 31},
    {3, 35},  {3, 43},  {3, 51},  {3, 59},  {4, 67},  {4, 83},  {4, 99}, {4, 115},
    {5, 131}, {5, 163}, {5, 195}, {5, 227}, {0, 258}, {0, 258}, {0, 258}};

constexpr LengthCode kDistanceCodes[30] = {
    {0, 1},     {0, 2},     {0, 3},     {0, 4},      {1, 5},      {1, 7},
    {2, 9},     {2, 13},    {3, 17},    {3, 25},     {4, 33},     {4, 49},
    {5, 65},    {5, 97},    {6, 129},   {6, 193},    {7, 257},    {7, 385},
    {8, 513},   {8, 769},   {9, 1025},  {9, 1537},   {10, 2049},  {10, 3073},
    {11, 4097}, {11, 6145}, {12, 8193}, {12, 12289}, {13, 16385}, {13, 24577}};

constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                          11, 4,  12, 3, 13, 2, 14, 1, 15};

// Builds the lookup table of the canonical code with the given lengths (each
// 0..15). Over-subscribed sets are refused: no encoder makes them, and filling
// their overlapping entries can cost millions of writes per block.
bool BuildTable(const uint8_t* lengths, int n, std::vector<HuffEntry>* store, int* maxLen) {
    // count[len] holds how many symbols have each length; count[0] collects unused symbols and
    // plays no part below.
    int count[16] = {0};
    int longest = 0;
    for (int i = 0; i < n; ++i) {
        ++count[lengths[i]];
        longest = std::max<int>(longest, lengths[i]);
    }
    // left is the unused code space. It starts at one root, doubles at each length and loses that
    // length's codes. Three codes of length 1 give 2 - 3 = -1 and are refused, while space left
    // over at the end (an incomplete code) is accepted.
    int left = 1;
    for (int len = 1; len <= 15; ++len) {
        left = (left << 1) - count[len];
        if (left < 0) return false;
    }
    // The table is indexed by the next longest bits taken least significant first, so every index
    // whose low len bits equal a code's reversed bits maps to that code.
    const uint32_t size = 1u << longest;
    store->assign(size, HuffEntry{0, 0});
    HuffEntry* table = store->data();
    uint32_t code = 0;
    for (int len = 1; len <= longest; ++len) {
        for (int v = 0; v < n; ++v) {
            if (lengths[v] != len) continue;
            uint32_t reversed = 0;
            // Lengths {2,1,3,3}: symbol 1 gets code 0, symbol 0 gets 10 (reversed 01), and symbols
            // 2 and 3 get 110 and 111 (reversed 011 and 111). In the 8-entry table symbol 1 fills
            // 0, 2, 4 and 6, symbol 0 fills 1 and 5, symbol 2 fills 3 and symbol 3 fills 7.
            for (int b = 0; b < len; ++b) reversed |= ((code >> b) & 1u) << (len - 1 - b);
            for (uint32_t e = reversed; e < size; e += 1u << len) {
                table[e] = HuffEntry{static_cast<uint16_t>(len), static_cast<uint16_t>(v)};
            }
            ++code;
        }
        // code is now one past the last code of this length, and shifting it gives the first code
        // of the next length.
        code <<= 1;
    }
    *maxLen = longest;
    return true;
}

struct FixedTables {
    std::vector<HuffEntry> lit;
    std::vector<HuffEntry> dist;
    int litMax = 0;
    int distMax = 0;
    FixedTables() {
        uint8_t lengths[288];
        // Symbols 0..143 take 8 bits, 144..255 take 9, 256..279 take 7 and 280..287 take 8; every
        // distance code takes 5.
        for (int i = 0; i < 288; ++i) lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
        BuildTable(lengths, 288, &lit, &litMax);
        uint8_t distLengths[30];
        std::fill(distLengths, distLengths + 30, 5);
        BuildTable(distLengths, 30, &dist, &distMax);
    }
};

const FixedTables& Fixed() {
    // A function-local static is initialized exactly once, even when several threads reach it
    // first together.
    static const FixedTables tables;
    return tables;
}

}  // namespace

FlateStream::FlateStream(Stream* source, int predictor, int columns, int colors, int bits)
    : FilterStream(source), window_(new uint8_t[kWindowSize]()) {
    // A predictor that RowPredictor rejects is dropped, so the data is delivered unpredicted.
    if (predictor != 1) {
        predictor_ = std::make_unique<RowPredictor>(this, predictor, columns, colors, bits);
        if (!predictor_->IsOk()) predictor_.reset();
    }
}

FlateStream::~FlateStream() = default;

void FlateStream::reset() {
    index_ = 0;
    remain_ = 0;
    bitBuf_ = 0;
    bitCount_ = 0;
    compressed_ = false;
    storedRemain_ = 0;
    endOfBlock_ = true;
    // endOfData_ stays true until the header has passed every check, so any early return below
    // leaves a stream that yields nothing.
    endOfData_ = true;
    sourceEnded_ = false;
    inStart_ = inPos_ = inEnd_ = nullptr;
    // Data that refers back before its first byte reads zeros on every pass,
    // not whatever an earlier pass left in the window.
    std::memset(window_.get(), 0, kWindowSize);
    written_ = 0;
    StartBudget();
    source_->reset();
    if (predictor_) predictor_->Restart();

    const int cmf = source_->readByte();
    const int flg = source_->readByte();
    if (cmf < 0 || flg < 0) {
        MarkDamaged(kDamageTruncated);
        return;
    }
    if ((cmf & 0x0f) != 8) {
        ReportLibraryError(errSyntaxError, currentPos(),
                           "Unknown compression method in flate stream <{0:02x}>", cmf & 0x0f);
        MarkDamaged(kDamageCorrupt);
        return;
    }
    // The two bytes read as one 16-bit number must be a multiple of 31: 0x78 0x9C gives 30876,
    // which is 31 × 996.
    if ((cmf * 256 + flg) % 31 != 0) {
        ReportLibraryError(errSyntaxError, currentPos(), "Bad FCHECK in flate stream");
        MarkDamaged(kDamageCorrupt);
        return;
    }
    // A stream that needs a preset dictionary cannot be inflated without one, so it is refused.
    if (flg & 0x20) {
        ReportLibraryError(errSyntaxError, currentPos(), "FDICT bit set in flate stream");
        MarkDamaged(kDamageCorrupt);
        return;
    }
    endOfData_ = false;
}

bool FlateStream::Fill() {
    const uint32_t before = remain_;
    while (remain_ <= kFillTarget) {
        if (endOfBlock_) {
            // At a block boundary a new block starts, unless the last block was final or its
            // header failed; either way the loop then ends with what it has.
            if (endOfData_ || !StartBlock()) break;
            continue;
        }
        if (compressed_) {
            if (!DecodeCodes()) break;
        } else {
            CopyStored();
        }
    }
    SyncInput();
    if (remain_ > before && !ChargeOutput(remain_ - before)) {
        // Over budget, the new bytes are discarded and the stream ends, leaving only what was
        // already buffered.
        remain_ = before;
        endOfBlock_ = endOfData_ = true;
    }
    return remain_ > 0;
}

int FlateStream::NextInputByte() {
    SyncInput();
    const uint8_t* p = nullptr;
    // Borrows the source's buffered bytes so that later input can be taken by pointer; the source
    // itself advances only in SyncInput.
    const int n = source_->PeekBlock(&p);
    if (n > 0) {
        inStart_ = p;
        inPos_ = p + 1;
        inEnd_ = p + n;
        return *p;
    }
    return source_->readByte();
}

void FlateStream::SyncInput() {
    // Skips exactly the borrowed bytes that were consumed, so the source's position matches what
    // the decoder has used.
    if (inStart_ && inPos_ > inStart_) source_->SkipBytes(static_cast<int>(inPos_ - inStart_));
    inStart_ = inPos_ = inEnd_ = nullptr;
}

void FlateStream::FailUnexpectedEnd() {
    SyncInput();
    ReportLibraryError(errSyntaxError, currentPos(), "Unexpected end of file in flate stream");
    // An end caused by the source running out counts as truncation; otherwise the data itself is
    // judged corrupt.
    MarkDamaged(sourceEnded_ ? kDamageTruncated : kDamageCorrupt);
    endOfData_ = endOfBlock_ = true;
}

bool FlateStream::StartBlock() {
    uint32_t header;
    bool ok = ReadBits(3, &header);
    if (ok) {
        // Bit 0 of the three-bit header marks the final block and bits 1-2 give the type; header 5
        // is a final block of type 2, with dynamic codes.
        if (header & 1) endOfData_ = true;
        switch (header >> 1) {
            case 0: {
                // Stored data starts at the next byte boundary.
                const int drop = bitCount_ & 7;
                bitBuf_ >>= drop;
                bitCount_ -= drop;
                uint32_t len, nlen;
                ok = ReadBits(16, &len) && ReadBits(16, &nlen);
                if (ok) {
                    // A length that does not match its complement is reported but still used, so
                    // the block is copied as LEN says.
                    if (nlen != (~len & 0xffff)) {
                        SyncInput();
                        ReportLibraryError(errSyntaxError, currentPos(),
                                           "Bad uncompressed block length in flate stream");
                        MarkDamaged(kDamageCorrupt);
                    }
                    storedRemain_ = len;
                    compressed_ = false;
                }
                break;
            }
            case 1:
                lit_ = HuffTable{Fixed().lit.data(), Fixed().litMax};
                dist_ = HuffTable{Fixed().dist.data(), Fixed().distMax};
                compressed_ = true;
                break;
            case 2:
                ok = ReadDynamicTables();
                compressed_ = true;
                break;
            default:
                ok = false;
                break;
        }
    }
    if (!ok) {
        SyncInput();
        ReportLibraryError(errSyntaxError, currentPos(), "Bad block header in flate stream");
        MarkDamaged(sourceEnded_ ? kDamageTruncated : kDamageCorrupt);
        endOfData_ = endOfBlock_ = true;
        return false;
    }
    endOfBlock_ = false;
    return true;
}

bool FlateStream::ReadDynamicTables() {
    uint32_t hlit, hdist, hclen;
    uint8_t lengths[288 + 32] = {0};
    uint8_t codeLenLengths[19] = {0};
    HuffTable codeLen;
    int nlit = 0, ndist = 0, total = 0, i = 0, last = 0;
    // The counts arrive as 5, 5 and 4 bits, and 257, 1 and 4 are added to them, so hlit 29 means
    // 286 literal/length codes.
    if (!ReadBits(5, &hlit) || !ReadBits(5, &hdist) || !ReadBits(4, &hclen)) goto refuse;
    nlit = static_cast<int>(hlit) + 257;
    ndist = static_cast<int>(hdist) + 1;
    if (nlit > 288 || ndist > 30) goto refuse;
    for (uint32_t k = 0; k < hclen + 4; ++k) {
        uint32_t v;
        if (!ReadBits(3, &v)) goto refuse;
        codeLenLengths[kCodeLengthOrder[k]] = static_cast<uint8_t>(v);
    }
    if (!BuildTable(codeLenLengths, 19, &codeLenStore_, &codeLen.maxLen)) goto refuse;
    codeLen.entries = codeLenStore_.data();
    total = nlit + ndist;
    // Literal and distance lengths form one run, so a repeat may cross from one set into the
    // other.
    while (i < total) {
        const int sym = DecodeSymbol(codeLen);
        if (sym < 0) goto refuse;
        if (sym < 16) {
            lengths[i++] = static_cast<uint8_t>(sym);
            last = sym;
            continue;
        }
        uint32_t extra;
        int repeat, value;
        // 16 repeats the previous length 3..6 times, 17 writes 3..10 zeros and 18 writes 11..138
        // zeros.
        if (sym == 16) {
            if (!ReadBits(2, &extra)) goto refuse;
            repeat = 3 + static_cast<int>(extra);
            value = last;
        } else if (sym == 17) {
            if (!ReadBits(3, &extra)) goto refuse;
            repeat = 3 + static_cast<int>(extra);
            value = last = 0;
        } else {
            if (!ReadBits(7, &extra)) goto refuse;
            repeat = 11 + static_cast<int>(extra);
            value = last = 0;
        }
        if (i + repeat > total) goto refuse;
        std::fill(lengths + i, lengths + i + repeat, static_cast<uint8_t>(value));
        i += repeat;
    }
    if (!BuildTable(lengths, nlit, &litStore_, &lit_.maxLen)) goto refuse;
    if (!BuildTable(lengths + nlit, ndist, &distStore_, &dist_.maxLen)) goto refuse;
    lit_.entries = litStore_.data();
    dist_.entries = distStore_.data();
    return true;

refuse:
    SyncInput();
    ReportLibraryError(errSyntaxError, currentPos(), "Bad dynamic code table in flate stream");
    return false;
}

bool FlateStream::DecodeCodes() {
    uint8_t* const w = window_.get();
    // out is the write index just past the unread bytes. Locals keep the loop off the members
    // until the end.
    uint32_t out = (index_ + remain_) & kWindowMask;
    uint32_t remain = remain_;
    uint64_t written = written_;
    bool ok = true;
    // The loop stops once more than kFillTarget bytes wait, so the window may overshoot by one
    // copy.
    while (remain <= kFillTarget) {
        FastRefill();
        int sym = DecodeSymbol(lit_);
        if (sym < 256) {
            if (sym < 0) {
                ok = false;
                break;
            }
            w[out] = static_cast<uint8_t>(sym);
            out = (out + 1) & kWindowMask;
            ++remain;
            ++written;
            continue;
        }
        if (sym == 256) {
            endOfBlock_ = true;
            break;
        }
        // sym - 257 indexes the length table, and the copy length is the entry's base plus the
        // extra bits that follow.
        const LengthCode& lc = kLengthCodes[sym - 257];
        uint32_t extra;
        if (!ReadBits(lc.extra, &extra)) {
            ok = false;
            break;
        }
        const uint32_t length = lc.base + extra;
        const int dsym = DecodeSymbol(dist_);
        if (dsym < 0 || dsym >= 30) {
            ok = false;
            break;
        }
        const LengthCode& dc = kDistanceCodes[dsym];
        if (!ReadBits(dc.extra, &extra)) {
            ok = false;
            break;
        }
        const uint32_t distance = dc.base + extra;
        // A distance reaching back before the first byte marks corruption but still copies,
        // reading the zeros reset() put in the window.
        if (distance > written) MarkDamaged(kDamageCorrupt);  // before the first byte
        written += length;
        uint32_t from = (out - distance) & kWindowMask;
        // Fast path, taken when neither the source run nor the target run wraps around the ring
        // end.
        if (out + length <= kWindowSize && from + length <= kWindowSize) {
            if (distance >= length) {
                std::memcpy(w + out, w + from, length);
            } else {
                // Overlapping copy: byte by byte repeats the pattern.
                uint8_t* d = w + out;
                const uint8_t* s = w + from;
                // Distance 2 and length 6 after "ab" yield "ababab": each byte reads the one
                // written two steps earlier.
                for (uint32_t k = 0; k < length; ++k) d[k] = s[k];
            }
            out += length;
        } else {
            for (uint32_t k = 0; k < length; ++k) {
                w[out] = w[from];
                out = (out + 1) & kWindowMask;
                from = (from + 1) & kWindowMask;
            }
        }
        // The fast path can leave out at exactly kWindowSize; masking wraps it to 0.
        out &= kWindowMask;
        remain += length;
    }
    remain_ = remain;
    written_ = written;
    if (!ok) FailUnexpectedEnd();
    return ok;
}

void FlateStream::CopyStored() {
    uint8_t* const w = window_.get();
    // Copies at most enough to bring the unread bytes up to kHistory; the rest of the block waits
    // for a later Fill.
    const uint32_t n = std::min<uint32_t>(storedRemain_, kHistory - std::min(remain_, kHistory));
    uint32_t out = (index_ + remain_) & kWindowMask;
    uint32_t copied = 0;
    // Whole bytes already pulled into the bit buffer come before any raw input.
    while (copied < n && bitCount_ >= 8) {
        w[out] = static_cast<uint8_t>(bitBuf_);
        bitBuf_ >>= 8;
        bitCount_ -= 8;
        out = (out + 1) & kWindowMask;
        ++copied;
    }
    while (copied < n) {
        if (inPos_ < inEnd_) {
            // Straight from the source's buffer, as far as the ring allows.
            const uint32_t k =
                std::min({n - copied, static_cast<uint32_t>(inEnd_ - inPos_), kWindowSize - out});
            // k is bounded by kWindowSize - out, so one memcpy never runs past the ring end.
            std::memcpy(w + out, inPos_, k);
            inPos_ += k;
            out = (out + k) & kWindowMask;
            copied += k;
            continue;
        }
        const int c = NextInputByte();
        // The source ran dry in the middle of the block: what was copied is kept and the stream
        // ends as truncated.
        if (c < 0) {
            sourceEnded_ = true;
            MarkDamaged(kDamageTruncated);
            endOfData_ = endOfBlock_ = true;
            break;
        }
        w[out] = static_cast<uint8_t>(c);
        out = (out + 1) & kWindowMask;
        ++copied;
    }
    remain_ += copied;
    written_ += copied;
    storedRemain_ -= copied;
    if (storedRemain_ == 0) endOfBlock_ = true;
}

int FlateStream::ReadBlock(uint8_t* buf, int n) {
    // The window holds bytes before prediction, so they cannot be copied out directly here.
    if (predictor_) return Stream::ReadBlock(buf, n);
    int got = 0;
    while (got < n) {
        if (remain_ == 0 && !Fill()) break;
        // k stops at the ring end, and the next pass continues from index 0.
        const uint32_t k =
            std::min({static_cast<uint32_t>(n - got), remain_, kWindowSize - index_});
        std::memcpy(buf + got, window_.get() + index_, k);
        index_ = (index_ + k) & kWindowMask;
        remain_ -= k;
        got += static_cast<int>(k);
    }
    return got;
}

int FlateStream::PeekBlock(const uint8_t** data) {
    *data = nullptr;
    // Only the contiguous part up to the ring end is exposed. With a predictor nothing is exposed,
    // because the window holds bytes before prediction.
    if (predictor_ || (remain_ == 0 && !Fill())) return 0;
    *data = window_.get() + index_;
    return static_cast<int>(std::min(remain_, kWindowSize - index_));
}

void FlateStream::SkipBytes(int n) {
    if (predictor_) {
        Stream::SkipBytes(n);
        return;
    }
    while (n > 0) {
        if (remain_ == 0 && !Fill()) return;
        const uint32_t k = std::min(static_cast<uint32_t>(n), remain_);
        index_ = (index_ + k) & kWindowMask;
        remain_ -= k;
        n -= static_cast<int>(k);
    }
}

ByteString* FlateStream::psFilterText(int psLevel, const char* indent) {
    if (predictor_) return nullptr;
    return PsFilterTextWith(psLevel, 3, indent, "<< >> /FlateDecode filter\n");
}

ByteString* FlateStream::FilterNames() {
    return AppendFilterName("FlateDecode");
}

bool FlateStream::mayHoldBinary(bool) {
    // The flag is ignored, and the compressed source is always asked with true.
    return source_->mayHoldBinary(true);
}

unsigned FlateStream::Damage() {
    unsigned d = FilterStream::Damage();
    // A row cut short by the predictor also counts as truncation.
    if (predictor_ && predictor_->RowWasCut()) d |= kDamageTruncated;
    return d;
}
