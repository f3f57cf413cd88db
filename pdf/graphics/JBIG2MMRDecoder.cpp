/*
 * Decodes MMR-coded rows into a JBIG2Bitmap. Each row is built as a list of changing-element
 * positions, using mode codes read against the previous row's changes; the list is painted as
 * black runs and then becomes the reference line for the next row. ReadRun reads horizontal-mode
 * run lengths from the CCITT code tables. Errors are reported at errorPos_ and set broken_, which
 * Decode clears on entry and returns negated. Decoding goes on past most errors, and the bit
 * reader is left just after the last code consumed.
 */
#include "pdf/graphics/JBIG2MMRDecoder.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "pdf/core/CCITTCodes.h"
#include "pdf/core/LibraryError.h"
#include "pdf/graphics/JBIG2Segment.h"

namespace {

using namespace CCITTCodes;

// Compared with the next 24 peeked bits to recognise the end-of-block code.
constexpr uint32_t kEndOfBlock = 0x001001;

}  // namespace

// Adds up run codes, each looked up by the next kBlackBits or kWhiteBits peeked bits. Values of 64
// or more are makeup codes that another code follows, so makeup 128 then terminating 5 gives 133.
// The total is capped at 1 << 30 so it fits an int and later position arithmetic.
int JBIG2MMRDecoder::ReadRun(JBIG2BitReader* reader, bool black) {
    const Tables& t = CodeTables();
    long long run = 0;
    for (;;) {
        const int bits = black ? kBlackBits : kWhiteBits;
        const uint32_t v = reader->PeekBits(bits);
        const Entry& e = black ? t.black.entries[v] : t.white.entries[v];
        // A zero-length entry means no code matches. Skipping one bit and returning at least 1
        // keeps the caller's position moving forward after a bad code.
        if (e.length == 0 || reader->AtEnd()) {
            ReportLibraryError(errSyntaxError, errorPos_,
                               black ? "Bad black code in JBIG2 MMR stream"
                                     : "Bad white code in JBIG2 MMR stream");
            broken_ = true;
            reader->SkipBits(1);
            return static_cast<int>(std::min<long long>(run + 1, 1 << 30));
        }
        reader->SkipBits(e.length);
        run += e.value;
        // A value below 64 is a terminating code and ends the run.
        if (e.value < 64 || run >= (1 << 30)) {
            return static_cast<int>(std::min<long long>(run, 1 << 30));
        }
    }
}

bool JBIG2MMRDecoder::Decode(JBIG2BitReader* reader, JBIG2Bitmap* bitmap, bool endOfBlock) {
    const Tables& t = CodeTables();
    const int w = bitmap->getWidth();
    const int h = bitmap->getHeight();
    broken_ = false;
    // Keeps w + 3, the size of the change arrays, and the w + 2 limit in addChange within int.
    if (w > 2147483645) {
        ReportLibraryError(errSyntaxError, errorPos_, "Bad width in JBIG2 generic bitmap");
        return false;
    }
    // Changing elements: even entries start black runs, odd ones white runs;
    // the reference line is closed by two entries at the row end.
    std::vector<int> ref(static_cast<size_t>(w) + 3), cur(static_cast<size_t>(w) + 3);
    // refCount counts the reference changes before the two closing entries. Starting at 0 with
    // ref[0] = ref[1] = w codes the first row against an all-white line.
    int refCount = 0;
    int bi = 0;
    ref[0] = ref[1] = w;
    bool ended = false;
    for (int y = 0; y < h && !ended; ++y) {
        // An end-of-block code where a row would start ends the data early: the rows not
        // coded stay white.
        if (endOfBlock && reader->PeekBits(24) == kEndOfBlock) break;
        int curCount = 0;
        // a0 = -1 stands before the first pixel. color 0 is white: changes at even indices in cur
        // start black runs.
        long long a0 = -1;
        int color = 0;
        bi = 0;
        // Appends a change and returns it as the new a0. Positions past w are clamped to w, and
        // positions before the previous change are clamped to it, so cur stays nondecreasing.
        auto addChange = [&](long long pos) -> long long {
            if (pos > w) {
                ReportLibraryError(errSyntaxError, errorPos_,
                                   "JBIG2 MMR row is wrong length ({0:d})", pos);
                broken_ = true;
                pos = w;
            } else if (pos < 0 || (curCount > 0 && pos < cur[static_cast<size_t>(curCount) - 1])) {
                ReportLibraryError(errSyntaxError, errorPos_, "Invalid JBIG2 MMR code");
                broken_ = true;
                pos = curCount > 0 ? cur[static_cast<size_t>(curCount) - 1] : 0;
            }
            // cur holds w + 3 entries, so no more than w + 2 are stored; later changes all read as
            // the row end.
            if (curCount >= w + 2) {
                // More changes than pixels: the row can only be garbage.
                ReportLibraryError(errSyntaxError, errorPos_, "Invalid JBIG2 MMR code");
                broken_ = true;
                return w;
            }
            cur[static_cast<size_t>(curCount++)] = static_cast<int>(pos);
            return pos;
        };
        while (a0 < w) {
            // b1: the first change right of a0 to the colour opposite a0's.
            while (bi > 0 && ref[static_cast<size_t>(bi) - 1] > a0) --bi;
            while (bi < refCount && ref[static_cast<size_t>(bi)] <= a0) ++bi;
            // Even reference entries are changes to black, so for a white a0 (color 0) b1 must sit
            // at an even index; a mismatched parity skips one entry.
            if ((bi & 1) != color) ++bi;
            // The min() bounds make b1 and b2 fall on the two closing w entries when no change is
            // left.
            const long long b1 = ref[static_cast<size_t>(std::min(bi, refCount))];
            const long long b2 = ref[static_cast<size_t>(std::min(bi + 1, refCount + 1))];
            const uint32_t v = reader->PeekBits(kModeBits);
            // At the end of the data a zero entry sends decoding into the error path below.
            const Entry e = reader->AtEnd() ? Entry{0, 0} : t.mode.entries[v];
            if (e.length == 0 || e.value == kExtension) {
                if (e.length == 0) {
                    ReportLibraryError(errSyntaxError, errorPos_,
                                       "Bad two dim code in JBIG2 MMR stream");
                }
                ReportLibraryError(errSyntaxError, errorPos_,
                                   "Illegal code in JBIG2 MMR bitmap data");
                broken_ = true;
                // Running out of data stops all remaining rows. Otherwise one bit is skipped and
                // the row is painted with the changes gathered so far.
                ended = reader->AtEnd();
                if (!reader->AtEnd()) reader->SkipBits(1);
                break;
            }
            reader->SkipBits(e.length);
            switch (e.value) {
                // Pass mode moves a0 to b2 without adding a change or switching colour.
                case kPass:
                    if (b2 >= w) {
                        a0 = w;
                    } else {
                        a0 = b2;
                    }
                    break;
                // The first run is in a0's colour and the second in the other colour; both are
                // read even when the first reaches the row end. For example, a0 = -1 with runs 3
                // and 2 adds changes at 3 and 5 and sets a0 to 5.
                case kHorizontal: {
                    const int run1 = ReadRun(reader, color == 1);
                    const int run2 = ReadRun(reader, color == 0);
                    long long a1 = addChange(std::max<long long>(a0, 0) + run1);
                    if (a1 < w)
                        a1 = addChange(a1 + run2);
                    else
                        addChange(w);
                    a0 = a1;
                    break;
                }
                default: {
                    static constexpr int kOffset[] = {0, 0, 0, 1, 2, 3, -1, -2, -3};
                    // A vertical mode places the change at b1 plus the offset for that mode, so b1
                    // = 10 with offset -2 puts it at 8. Each vertical code switches the colour.
                    a0 = addChange(b1 + kOffset[e.value]);
                    color ^= 1;
                    break;
                }
            }
            // An error after the reader has run past its data ends every row, so the remaining
            // rows are not decoded from zero bits.
            if (broken_ && reader->Ended()) {
                ended = true;
                break;
            }
        }
        // Paint the black runs.
        uint8_t* row = bitmap->row(y);
        // Pairs [cur[i], cur[i+1]) are black, and an unpaired last change runs to the row end. For
        // example, cur {2,5,9} with w = 12 sets pixels 2–4 and 9–11. Pixels are only ever set,
        // never cleared.
        for (int i = 0; i + 1 <= curCount; i += 2) {
            const int from = cur[static_cast<size_t>(i)];
            const int to = i + 1 < curCount ? cur[static_cast<size_t>(i) + 1] : w;
            for (int x = from; x < to; ++x) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        }
        // The coding line becomes the reference, closed by two row ends; a
        // run of length 0 is no change at all.
        refCount = 0;
        // Copies the changes below w. Two equal positions (a zero-length run) cancel each other,
        // so cur {4,4,7} gives ref {7}.
        for (int i = 0; i < curCount; ++i) {
            const int p = cur[static_cast<size_t>(i)];
            if (p >= w) break;
            if (refCount > 0 && ref[static_cast<size_t>(refCount) - 1] == p) {
                --refCount;
            } else {
                ref[static_cast<size_t>(refCount++)] = p;
            }
        }
        // Two row-end entries let the b1 and b2 lookups run past the last real change.
        ref[static_cast<size_t>(refCount)] = w;
        ref[static_cast<size_t>(refCount) + 1] = w;
        bi = 0;
    }
    // With endOfBlock the code must follow; when it is found it is consumed, and when it is
    // missing the result is marked broken.
    if (endOfBlock) {
        if (reader->PeekBits(24) == kEndOfBlock) {
            reader->SkipBits(24);
        } else {
            ReportLibraryError(errSyntaxError, errorPos_, "Missing EOFB in JBIG2 MMR bitmap data");
            broken_ = true;
        }
    }
    return !broken_;
}
