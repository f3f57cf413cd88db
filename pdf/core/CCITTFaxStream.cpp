/*
 * Decodes CCITT fax bits from the source stream into packed pixel rows, one row at a time, as
 * readers ask for bytes. reset rewinds the source, skips leading fill and notes an opening EOL.
 * After that, each peekByte, readByte or PeekBlock call that finds the current row used up calls
 * DecodeRow. DecodeRow picks one- or two-dimensional decoding, and both record the row's colour
 * changes in coding_ through AddChange. FinishRow then handles EOL, byte alignment, end-of-data
 * marks and resynchronisation, and RenderRow paints the changes into rowBytes_. All bit access
 * goes through LookBits and EatBits over one shared bit buffer.
 */
#include "pdf/core/CCITTFaxStream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "pdf/core/ByteString.h"
#include "pdf/core/CCITTCodes.h"
#include "pdf/core/LibraryError.h"

namespace {

using namespace CCITTCodes;

// The 12-bit EOL code, eleven zero bits followed by a one, compared against 12-bit LookBits
// windows.
constexpr int kEol = 0x001;

// Clears the bits of pixels [from, to) in a row of packed bits.
void ClearRun(uint8_t* row, int from, int to) {
    // An empty or reversed range clears nothing.
    if (from >= to) return;
    // fb and lb are the bytes holding the first and last pixel. firstMask covers the bits from
    // 'from' to the end of its byte, and lastMask covers the bits up to and including to - 1. For
    // from = 3 and to = 10: fb = 0, lb = 1, firstMask = 0x1F and lastMask = 0xC0, so pixels 3 to 7
    // and 8 to 9 are cleared.
    int fb = from >> 3, lb = (to - 1) >> 3;
    uint8_t firstMask = static_cast<uint8_t>(0xFF >> (from & 7));
    uint8_t lastMask = static_cast<uint8_t>(0xFF << (7 - ((to - 1) & 7)));
    // When both ends fall in one byte, only the bits in both masks are cleared: from = 2 and to =
    // 5 give 0x3F & 0xF8 = 0x38, which clears pixels 2 to 4.
    if (fb == lb) {
        row[fb] &= static_cast<uint8_t>(~(firstMask & lastMask));
        return;
    }
    row[fb] &= static_cast<uint8_t>(~firstMask);
    // Whole bytes between the two end bytes are zeroed at once.
    if (lb > fb + 1) std::memset(row + fb + 1, 0, lb - fb - 1);
    row[lb] &= static_cast<uint8_t>(~lastMask);
}

}  // namespace

// Columns are clamped to 1..2147483645, so the highest sentinel index used later (columns + 2)
// still fits in an int. A width above kMaxColumns, or a failed allocation, leaves usable_ false,
// and reset then ends the stream at once.
CCITTFaxStream::CCITTFaxStream(Stream* source, int encoding, bool endOfLine, bool byteAlign,
                               int columns, int rows, bool endOfBlock, bool blackIs1)
    : FilterStream(source),
      encoding_(encoding),
      endOfLine_(endOfLine),
      byteAlign_(byteAlign),
      columns_(std::clamp(columns, 1, 2147483645)),
      rows_(rows),
      endOfBlock_(endOfBlock),
      blackIs1_(blackIs1) {
    if (columns_ > kMaxColumns) {
        ReportLibraryError(errSyntaxError, -1, "CCITTFax stream is too wide ({0:d} columns)",
                           columns_);
        MarkDamaged(kDamageLimit);
        return;
    }
    try {
        // coding_ holds at most columns + 1 changes. reference_ needs two more slots for the
        // row-end sentinels. rowBytes_ rounds the width up to whole bytes.
        coding_.assign(size_t(columns_) + 2, 0);
        reference_.assign(size_t(columns_) + 3, 0);
        rowBytes_.assign((size_t(columns_) + 7) / 8, 0);
        usable_ = true;
    } catch (const std::bad_alloc&) {
        MarkDamaged(kDamageLimit);
    }
}

CCITTFaxStream::~CCITTFaxStream() = default;

// Answers the next n bits without consuming them, loading whole bytes until at least n are
// buffered. Once the source is exhausted, missing low bits read as zeros: three buffered bits 101
// looked at as five give 10100. It answers -1 only when no bit is left at all. Older bits above
// the window stay in inputBuf_ and are masked off.
int CCITTFaxStream::LookBits(int n) {
    while (inputBits_ < n) {
        int c = sourceEnded_ ? -1 : source_->readByte();
        if (c < 0) {
            sourceEnded_ = true;
            if (inputBits_ == 0) return -1;
            return static_cast<int>((inputBuf_ << (n - inputBits_)) & ((1u << n) - 1));
        }
        inputBuf_ = (inputBuf_ << 8) | static_cast<unsigned>(c);
        inputBits_ += 8;
    }
    return static_cast<int>((inputBuf_ >> (inputBits_ - n)) & ((1u << n) - 1));
}

void CCITTFaxStream::EatBits(int n) {
    if (inputBits_ < n) LookBits(n);  // bits not yet looked at are read first
    // Eating past the end of the data just empties the buffer.
    inputBits_ = std::max(0, inputBits_ - n);
}

// True only when the source is exhausted and no buffered bit remains.
bool CCITTFaxStream::AtDataEnd() {
    return LookBits(1) < 0;
}

// Until this runs, ended_ stays true and every read answers -1. It restarts the source and the
// output budget and rebuilds all decoding state.
void CCITTFaxStream::reset() {
    source_->reset();
    StartBudget();
    rowPos_ = rowEnd_ = 0;
    ended_ = !usable_;
    if (!usable_) return;
    eolMode_ = endOfLine_;
    row_ = 0;
    // With a negative K every row is two-dimensional. With K = 0 rows stay one-dimensional. With K
    // > 0 tag bits decide for each row.
    nextRow2D_ = encoding_ < 0;
    inputBuf_ = 0;
    inputBits_ = 0;
    sourceEnded_ = false;
    coding_[0] = columns_;
    codingCount_ = 0;  // an all-white line: no change before the row end
    while (LookBits(12) == 0) EatBits(1);
    // Leading zero fill is dropped bit by bit. Data that opens with an EOL switches EOL mode on
    // even without /EndOfLine.
    if (LookBits(12) == kEol) {
        EatBits(12);
        eolMode_ = true;
    }
    // In mixed coding (K > 0) a tag bit follows: 1 selects a one-dimensional row and 0 a
    // two-dimensional one.
    if (encoding_ > 0) {
        nextRow2D_ = LookBits(1) == 0;
        EatBits(1);
    }
}

int CCITTFaxStream::AddChange(long long pos) {
    // Out-of-range positions are reported, mark the row as failed so FinishRow can resynchronise,
    // and are pulled back to the nearest row edge.
    if (pos > columns_) {
        ReportLibraryError(errSyntaxError, currentPos(), "CCITTFax row is wrong length ({0:d})",
                           pos);
        rowError_ = true;
        MarkDamaged(kDamageCorrupt);
        pos = columns_;
    } else if (pos < 0) {
        ReportLibraryError(errSyntaxError, currentPos(), "Invalid CCITTFax code");
        rowError_ = true;
        MarkDamaged(kDamageCorrupt);
        pos = 0;
    }
    int p = static_cast<int>(pos);
    // A change left of earlier ones replaces them; two changes at one place
    // cancel. The line stays strictly increasing, so it never holds more than
    // columns + 1 entries.
    while (codingCount_ > 0 && coding_[codingCount_ - 1] > p) --codingCount_;
    // With [3, 7] and p = 5, the loop drops 7 and 5 is appended, giving [3, 5]. With [3, 5] and p
    // = 3, it drops 5 and then cancels 3 itself.
    if (codingCount_ > 0 && coding_[codingCount_ - 1] == p)
        --codingCount_;
    else
        coding_[codingCount_++] = p;
    return p;
}

// Sums codes of one colour. The next kWhiteBits or kBlackBits bits index a table whose entry gives
// the code's length and run value. Values of 64 or more keep reading, a smaller value ends the
// run, and the total is capped at 2^30.
int CCITTFaxStream::ReadRun(bool black) {
    const Tables& t = CodeTables();
    long long run = 0;
    for (;;) {
        int bits = black ? kBlackBits : kWhiteBits;
        int v = LookBits(bits);
        // At the end of data, or on a bad code after dropping one bit, the answer is the run so
        // far plus one, so it is never zero and the caller's position keeps moving.
        if (v < 0) return static_cast<int>(std::min<long long>(run + 1, 1 << 30));
        const Entry& e = black ? t.black.entries[v] : t.white.entries[v];
        if (e.length == 0) {
            ReportLibraryError(errSyntaxError, currentPos(),
                               black ? "Bad black code ({0:04x}) in CCITTFax stream"
                                     : "Bad white code ({0:04x}) in CCITTFax stream",
                               v);
            MarkDamaged(kDamageCorrupt);
            EatBits(1);
            return static_cast<int>(std::min<long long>(run + 1, 1 << 30));
        }
        EatBits(e.length);
        run += e.value;
        if (e.value < 64 || run >= (1 << 30))
            return static_cast<int>(std::min<long long>(run, 1 << 30));
    }
}

// Runs alternate white and black from the row start. The parity of codingCount_ gives the colour
// of the next run, and the loop ends once AddChange reaches the clamped row end.
void CCITTFaxStream::DecodeOneDimRow() {
    codingCount_ = 0;
    long long pos = 0;
    while (pos < columns_) pos = AddChange(pos + ReadRun(codingCount_ & 1));
}

// Decodes a row against the previous one. a0 is the current position (-1 before the first pixel),
// and color is the colour at a0, taken from the parity of the changes so far. Each mode code
// either skips to b2, reads two runs, or places a change a short distance from b1.
void CCITTFaxStream::DecodeTwoDimRow() {
    const Tables& t = CodeTables();
    // The previous row becomes the reference, closed by two row ends so that
    // b1 and b2 always exist.
    std::copy(coding_.begin(), coding_.begin() + codingCount_, reference_.begin());
    referenceCount_ = codingCount_;
    reference_[referenceCount_] = columns_;
    reference_[referenceCount_ + 1] = columns_;
    codingCount_ = 0;
    long long a0 = -1;
    int bi = 0;
    while (a0 < columns_) {
        int color = codingCount_ & 1;
        // b1: the first change right of a0 to the colour opposite a0's.
        while (bi > 0 && reference_[bi - 1] > a0) --bi;
        while (bi < referenceCount_ && reference_[bi] <= a0) ++bi;
        // Reference entries at even indexes start black runs and odd ones end them, so one step
        // fixes the parity. With reference [2, 5] and a0 = -1 (white), b1 = 2 and b2 = 5. After a
        // change at 2 the colour is black, b1 becomes 5 and b2 becomes the row end.
        if ((bi & 1) != color) ++bi;
        // The indexes are clamped so that b1 and b2 land on the row-end sentinels when the
        // reference runs out.
        const long long b1 = reference_[std::min(bi, referenceCount_)];
        const long long b2 = reference_[std::min(bi + 1, referenceCount_ + 1)];
        int v = LookBits(kModeBits);
        const Entry e = v < 0 ? Entry{0, 0} : t.mode.entries[v];
        // An unknown code, or the end of data, closes the row at its end and ends the stream. The
        // damage kind separates corrupt data from truncated data, and 0xffff is reported for the
        // end of data.
        if (e.length == 0) {
            ReportLibraryError(errSyntaxError, currentPos(),
                               "Bad two dim code ({0:04x}) in CCITTFax stream", v < 0 ? 0xffff : v);
            if (v >= 0)
                MarkDamaged(kDamageCorrupt);
            else
                MarkDamaged(kDamageTruncated);
            AddChange(columns_);
            ended_ = true;
            return;
        }
        EatBits(e.length);
        // Pass moves a0 to b2 without adding a change. Horizontal reads a run of a0's colour and
        // then one of the other colour, starting at 0 while a0 is still -1, and skips the second
        // change if the first already reached the row end.
        switch (e.value) {
            case kPass:
                a0 = b2;
                break;
            case kHorizontal: {
                bool black = color == 1;
                int run1 = ReadRun(black);
                int run2 = ReadRun(!black);
                long long reached = AddChange(std::max<long long>(a0, 0) + run1);
                if (reached < columns_) reached = AddChange(reached + run2);
                a0 = reached;
                break;
            }
            // Extension codes are not decoded. The row is closed at its end and marked failed, so
            // FinishRow resynchronises on the next EOL when in EOL mode.
            case kExtension:
                ReportLibraryError(errSyntaxError, currentPos(),
                                   "Bad 2D code {0:04x} in CCITTFax stream", e.value);
                MarkDamaged(kDamageCorrupt);
                AddChange(columns_);
                rowError_ = true;
                return;
            default: {
                // The remaining mode values are vertical codes. kOffset gives a1's distance from
                // b1 for each, and a0 moves to the change actually placed.
                static constexpr int kOffset[] = {0, 0, 0, 1, 2, 3, -1, -2, -3};
                a0 = AddChange(b1 + kOffset[e.value]);
                break;
            }
        }
    }
}

bool CCITTFaxStream::DecodeRow() {
    // Answers false when no further row exists or the row was dropped; otherwise the row is ready
    // in rowBytes_.
    if (ended_) return false;
    // Zero fill bits after the last row are no row: every code holds a 1 bit.
    if (LookBits(24) < 0 || (sourceEnded_ && inputBits_ <= 24 &&
                             (inputBuf_ & ((uint64_t(1) << inputBits_) - 1)) == 0)) {
        // Example: with the source done and five buffered bits 00000, the mask 0x1F finds no 1
        // bit, so no row starts.
        ended_ = true;
        return false;
    }
    rowError_ = false;
    if (nextRow2D_)
        DecodeTwoDimRow();
    else
        DecodeOneDimRow();
    // The row ends at the last change or the row end; runs past it were clipped.
    FinishRow();
    // rowEnd_ stays 0 when FinishRow dropped the row or the output budget refused it.
    if (rowEnd_ == 0) return false;
    return true;
}

// Consumes what follows a row (EOL, alignment fill, tag bit, end-of-data mark) and decides whether
// decoding goes on. The order matters, because each step looks at the bits the previous one left.
void CCITTFaxStream::FinishRow() {
    bool eolFound = false;
    bool keepRow = true;
    if (!ended_) {
        // Without EndOfBlock, /Rows bounds the image, so the last row ends the stream.
        if (!endOfBlock_ && row_ == rows_ - 1) {
            ended_ = true;
        } else if (eolMode_) {
            // In EOL mode, bits are dropped one by one until an EOL is eaten; running out of data
            // ends the stream.
            for (;;) {
                int v = LookBits(12);
                if (v < 0) {
                    ended_ = true;
                    break;
                }
                if (v == kEol) {
                    EatBits(12);
                    eolFound = true;
                    break;
                }
                EatBits(1);
            }
        }
        // Bytes are loaded whole, so the buffered bit count modulo 8 is the unread rest of the
        // current byte. Dropping those bits moves the reader to the next byte boundary.
        if (byteAlign_ && !eolFound) inputBits_ -= inputBits_ % 8;
        if (AtDataEnd()) ended_ = true;
        // In mixed coding the tag bit for the next row is read here.
        if (!ended_ && encoding_ > 0) {
            nextRow2D_ = LookBits(1) == 0;
            EatBits(1);
        }
        bool rtc = false;
        if (endOfBlock_ && !ended_) {
            // An end-of-data mark starts with two EOLs in a row. The first one was either eaten by
            // the EOL scan above or is eaten here.
            if (!eolMode_ && LookBits(24) == ((kEol << 12) | kEol)) {
                EatBits(12);
                eolFound = true;
            }
            // With K >= 0, four more EOLs follow, six in all, each followed by a tag bit in mixed
            // coding. With K < 0 the mark stops after two. A missing EOL is reported, yet 12 bits
            // are still eaten.
            if (eolFound && LookBits(12) == kEol) {
                rtc = true;
                EatBits(12);
                if (encoding_ > 0) EatBits(1);
                if (encoding_ >= 0) {
                    for (int i = 0; i < 4; ++i) {
                        // Fill bits may stand before any EOL (byte-aligned coders
                        // put them there).
                        while (LookBits(12) == 0) EatBits(1);
                        if (LookBits(12) != kEol) {
                            ReportLibraryError(errSyntaxError, currentPos(),
                                               "Bad RTC code in CCITTFax stream");
                            MarkDamaged(kDamageCorrupt);
                        }
                        EatBits(12);
                        if (encoding_ > 0) EatBits(1);
                    }
                }
                ended_ = true;
            }
        }
        if (!rtc && rowError_ && eolMode_ && !ended_) {
            // Resynchronise on the next EOL.
            for (;;) {
                // Bits are dropped until a 13-bit window starts with an EOL, so the tag bit after
                // it is buffered as well. If no EOL comes before the end, the row is dropped.
                int v = LookBits(13);
                if (v < 0) {
                    ended_ = true;
                    keepRow = false;
                    break;
                }
                if ((v >> 1) == kEol) break;
                EatBits(1);
            }
            if (keepRow) {
                EatBits(12);
                if (encoding_ > 0) {
                    nextRow2D_ = LookBits(1) == 0;
                    EatBits(1);
                }
            }
        }
    }
    // A dropped row yields no bytes and does not count toward row_.
    if (!keepRow) {
        rowPos_ = rowEnd_ = 0;
        return;
    }
    RenderRow();
    ++row_;
}

void CCITTFaxStream::RenderRow() {
    // Each row is charged to the output budget first, and a refusal ends the stream. The row
    // starts all white (1 bits) and each pair of changes clears one black run. An odd count leaves
    // a final black run that reaches the row end.
    const size_t n = rowBytes_.size();
    if (!ChargeOutput(n)) {
        ended_ = true;
        rowPos_ = rowEnd_ = 0;
        return;
    }
    uint8_t* out = rowBytes_.data();
    std::memset(out, 0xFF, n);
    for (int i = 0; i < codingCount_; i += 2) {
        int from = coding_[i];
        int to = i + 1 < codingCount_ ? coding_[i + 1] : columns_;
        ClearRun(out, from, std::min(to, columns_));
    }
    // Pad bits past the last column are cleared: for 10 columns n = 2, and the mask 0xC0 keeps
    // only pixels 8 and 9 in the last byte.
    if (columns_ & 7) out[n - 1] &= static_cast<uint8_t>(0xFF << (8 - (columns_ & 7)));
    // BlackIs1 inverts every byte of the row.
    if (blackIs1_)
        for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(~out[i]);
    rowPos_ = 0;
    rowEnd_ = n;
}

int CCITTFaxStream::peekByte() {
    // A used-up row triggers decoding of the next one; -1 means no row is left.
    if (rowPos_ == rowEnd_) {
        rowPos_ = rowEnd_ = 0;
        if (!DecodeRow()) return -1;
    }
    return rowBytes_[rowPos_];
}

int CCITTFaxStream::readByte() {
    int c = peekByte();
    if (c >= 0) ++rowPos_;
    return c;
}

int CCITTFaxStream::ReadBlock(uint8_t* buf, int n) {
    // Copies across row boundaries, because each PeekBlock call decodes the next row once the
    // current one is used up.
    int done = 0;
    const uint8_t* p;
    int avail;
    while (done < n && (avail = PeekBlock(&p)) > 0) {
        int k = std::min(avail, n - done);
        std::memcpy(buf + done, p, k);
        rowPos_ += k;
        done += k;
    }
    return done;
}

int CCITTFaxStream::PeekBlock(const uint8_t** data) {
    if (peekByte() < 0) return 0;
    *data = rowBytes_.data() + rowPos_;
    return static_cast<int>(rowEnd_ - rowPos_);
}

void CCITTFaxStream::SkipBytes(int n) {
    // Skips only within the row now held and never decodes further rows, so fewer than n bytes may
    // be skipped.
    if (n > 0) rowPos_ += std::min<size_t>(n, rowEnd_ - rowPos_);
}

ByteString* CCITTFaxStream::psFilterText(int psLevel, const char* indent) {
    // Answers null below PostScript level 2. Otherwise it writes a filter dictionary that lists
    // only the parameters that differ from their defaults, plus /Columns, which is always written.
    if (psLevel < 2) return nullptr;
    ByteString* own = ByteString::CreateFromCString("<< ");
    if (encoding_ != 0) own->AppendFormat("/K {0:d} ", encoding_);
    if (endOfLine_) own->AppendCString("/EndOfLine true ");
    if (byteAlign_) own->AppendCString("/EncodedByteAlign true ");
    own->AppendFormat("/Columns {0:d} ", columns_);
    if (rows_ != 0) own->AppendFormat("/Rows {0:d} ", rows_);
    if (!endOfBlock_) own->AppendCString("/EndOfBlock false ");
    if (blackIs1_) own->AppendCString("/BlackIs1 true ");
    own->AppendCString(">> /CCITTFaxDecode filter\n");
    ByteString* text = PsFilterTextWith(psLevel, 2, indent, own->GetCString());
    delete own;
    return text;
}

ByteString* CCITTFaxStream::FilterNames() {
    return AppendFilterName("CCITTFaxDecode");
}

bool CCITTFaxStream::mayHoldBinary(bool) {
    // Passes true to the source's answer; with no source, binary data is assumed.
    return source_ ? source_->mayHoldBinary(true) : true;
}
