/*
 * Turns JPEG 2000 data into a byte stream of image rows for a PDF filter. reset reads the whole
 * source into memory. Unless the first byte is 0xFF (a bare codestream), it walks the JP2 boxes to
 * collect header facts and find the codestream. It then decodes the codestream with JPXCodestream
 * and keeps every component not marked as opacity. NextRow builds one row at a time in rowBuf_,
 * interleaving the kept components pixel by pixel, and the read methods drain that buffer.
 * imageParams reads only as far as it needs, through a StreamSource, to report bits per component
 * and a colour-space mode without decoding.
 */
#include "pdf/graphics/JPXStream.h"

#include <algorithm>
#include <cstring>

#include "pdf/core/ByteString.h"
#include "pdf/core/LibraryError.h"
#include "pdf/graphics/JPXCodestream.h"

namespace {

// Where the container parser takes its bytes from: the whole data in memory
// (decoding) or the source stream read as far as needed (image parameters).
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // A byte, or -1 at the end.
    virtual int Byte() = 0;
    // Skips n bytes; false when the data ends first.
    virtual bool Skip(uint64_t n) = 0;
    virtual uint64_t Pos() const = 0;

    bool U16(uint32_t* v) { return Number(2, v); }
    bool U32(uint32_t* v) { return Number(4, v); }
    // Reads n bytes big-endian, so 00 00 00 0C gives 12. When the data ends partway, it returns
    // false, leaves *v unchanged and keeps the bytes it already consumed.
    bool Number(int n, uint32_t* v) {
        uint32_t r = 0;
        for (int i = 0; i < n; ++i) {
            const int c = Byte();
            if (c < 0) return false;
            r = (r << 8) | static_cast<uint32_t>(c);
        }
        *v = r;
        return true;
    }
};

// Reads from a buffer the caller owns. Pos is the offset from the buffer's start, which ReadBoxes
// stores as the codestream start.
class MemorySource : public ByteSource {
public:
    MemorySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    int Byte() override { return pos_ < size_ ? data_[pos_++] : -1; }
    bool Skip(uint64_t n) override {
        // pos_ never exceeds size_, so the subtraction cannot wrap. An overrun parks the position
        // at the end, so later reads give -1.
        if (n > size_ - pos_) {
            pos_ = size_;
            return false;
        }
        pos_ += n;
        return true;
    }
    uint64_t Pos() const override { return pos_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// Pos counts bytes taken since construction, not the stream's own position.
class StreamSource : public ByteSource {
public:
    explicit StreamSource(Stream* s) : s_(s) {}
    int Byte() override {
        const int c = s_->readByte();
        if (c >= 0) ++pos_;
        return c;
    }
    bool Skip(uint64_t n) override {
        // Skipping means reading and discarding, in chunks of up to 4096 bytes. The min also keeps
        // the count within int.
        uint8_t buf[4096];
        while (n > 0) {
            const int got = s_->ReadBlock(buf, static_cast<int>(std::min<uint64_t>(n, sizeof buf)));
            if (got <= 0) return false;
            pos_ += got;
            n -= got;
        }
        return true;
    }
    uint64_t Pos() const override { return pos_; }

private:
    Stream* s_;
    uint64_t pos_ = 0;
};

// What the JP2 boxes say before the codestream.
struct Jp2Header {
    bool haveImageHeader = false;
    int components = 0;
    int bitsByte = 0;  // the image header's bits-per-component byte
    std::vector<int> componentBits;
    bool haveColorSpec = false;
    // The colour spec's precedence byte, read as signed; the highest one seen wins.
    int precedence = 0;
    // The enumerated colour-space value of the winning colour spec; -1 when there is none.
    int enumerated = -1;
    // Channel definitions: component indices that hold opacity.
    std::vector<int> opacity;
    // Where the codestream box's data starts, and its length (0: to the end).
    bool haveCodestream = false;
    uint64_t codestreamStart = 0, codestreamLength = 0;
};

// kEnd: the data ran out, or a box reached to the end of the data, before any codestream box was
// seen.
enum class BoxResult { kOk, kEnd, kCorrupt, kTruncated };

// Packs four characters big-endian, to compare against a box type read with U32.
uint32_t Type(const char* t) {
    return (uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) |
           (uint32_t(uint8_t(t[2])) << 8) | uint8_t(t[3]);
}

// Reports at the source's current position and returns r, so call sites can report and return in
// one statement.
BoxResult Fail(BoxResult r, ByteSource& src, const char* message) {
    ReportLibraryError(errSyntaxError, static_cast<long long>(src.Pos()), message);
    return r;
}

// The enumerated values a colr box may carry. Value 14 is handled separately by the caller.
bool AcceptedColorSpace(uint32_t cs) {
    static const uint32_t accepted[] = {0, 1, 3, 4, 9, 11, 12, 13, 16, 17, 18, 20, 21, 22, 23, 24};
    return std::find(std::begin(accepted), std::end(accepted), cs) != std::end(accepted);
}

// Reads boxes up to `end` (absolute; UINT64_MAX: to the end of the data) and
// stops at the first codestream box, whose data starts at the source's position.
BoxResult ReadBoxes(ByteSource& src, uint64_t end, Jp2Header* h, int depth) {
    // At the top level end is UINT64_MAX, so this loop ends only through a return. Inside jp2h it
    // stops at that box's end.
    while (src.Pos() < end) {
        uint32_t length, type;
        // Inside jp2h, running out before the box's end means truncation. At the top level, the
        // end of the data just ends the walk.
        if (!src.U32(&length)) {
            // The end of the data ends the boxes.
            return src.Pos() == 0 || end == UINT64_MAX
                       ? BoxResult::kEnd
                       : Fail(BoxResult::kTruncated, src, "Unexpected EOF in JPX stream");
        }
        if (!src.U32(&type))
            return Fail(BoxResult::kTruncated, src, "Unexpected EOF in JPX stream");
        uint64_t dataLength;
        bool toEnd = false;
        // A length of 1 means a 64-bit length follows, and the header then takes 16 bytes. A
        // length of 40 there leaves 24 data bytes; lengths of 2^32 and above are refused.
        if (length == 1) {
            uint32_t hi, lo;
            if (!src.U32(&hi) || !src.U32(&lo)) {
                return Fail(BoxResult::kTruncated, src, "Unexpected EOF in JPX stream");
            }
            if (hi != 0) {
                return Fail(BoxResult::kCorrupt, src,
                            "JPX stream contains a box larger than 2^32 bytes");
            }
            if (lo < 16) return Fail(BoxResult::kCorrupt, src, "Unexpected EOF in JPX stream");
            dataLength = lo - 16;
        } else if (length == 0) {
            dataLength = 0;
            toEnd = true;
        } else {
            // Otherwise the length counts the 8-byte header, so 20 leaves 12 data bytes. Lengths 2
            // to 7 are refused.
            if (length < 8) return Fail(BoxResult::kCorrupt, src, "Unexpected EOF in JPX stream");
            dataLength = length - 8;
        }
        const uint64_t start = src.Pos();
        // A box that runs to the end inherits the enclosing limit.
        const uint64_t boxEnd = toEnd ? end : start + dataLength;
        // The first codestream box ends the walk, with the source at its data. A missing image
        // header or colour spec only triggers a report here.
        if (type == Type("jp2c")) {
            if (!h->haveImageHeader) {
                ReportLibraryError(errSyntaxError, static_cast<long long>(start),
                                   "JPX stream is missing the image header box");
            }
            if (!h->haveColorSpec) {
                ReportLibraryError(errSyntaxError, static_cast<long long>(start),
                                   "JPX stream has no supported color spec");
            }
            h->haveCodestream = true;
            h->codestreamStart = start;
            h->codestreamLength = toEnd ? 0 : dataLength;
            return BoxResult::kOk;
        }
        // Only a top-level jp2h is entered; a nested one is skipped like any other box. The inner
        // walk consumes the whole box, so the skip step below is bypassed, and any result other
        // than kOk is passed up.
        if (type == Type("jp2h") && depth == 0) {
            const BoxResult r = ReadBoxes(src, boxEnd, h, depth + 1);
            if (r != BoxResult::kOk) return r;
            if (h->haveCodestream) return BoxResult::kOk;
            continue;
        }
        uint64_t used = 0;  // bytes of the box's data read below
        uint32_t v;
        // 14 bytes: height, width, a 16-bit component count, the bits byte, the compression byte,
        // then two bytes read only to check they exist.
        if (type == Type("ihdr")) {
            uint32_t height, width, nc;
            if (dataLength < 14 || !src.U32(&height) || !src.U32(&width) || !src.U16(&nc)) {
                return Fail(BoxResult::kTruncated, src, "Unexpected EOF in JPX stream");
            }
            const int bits = src.Byte();
            const int compression = src.Byte();
            if (src.Byte() < 0 || src.Byte() < 0 || compression < 0) {
                return Fail(BoxResult::kTruncated, src, "Unexpected EOF in JPX stream");
            }
            if (compression != 7) {
                return Fail(BoxResult::kCorrupt, src, "Unknown compression type in JPX stream");
            }
            h->haveImageHeader = true;
            h->components = static_cast<int>(nc);
            h->bitsByte = bits;
            // Every component starts with the shared bits byte; a later bpcc box overwrites these.
            h->componentBits.assign(nc, bits);
            used = 14;
        } else if (type == Type("bpcc")) {
            // bpcc needs the component count from ihdr and exactly one byte per component.
            if (!h->haveImageHeader) {
                return Fail(BoxResult::kCorrupt, src,
                            "Found bits per component box before image header box in JPX stream");
            }
            if (dataLength != static_cast<uint64_t>(h->components)) {
                return Fail(BoxResult::kCorrupt, src,
                            "Invalid bits per component box in JPX stream");
            }
            for (int i = 0; i < h->components; ++i) {
                const int c = src.Byte();
                if (c < 0) return Fail(BoxResult::kTruncated, src, "Unexpected EOF in JPX stream");
                h->componentBits[i] = c;
            }
            used = dataLength;
        } else if (type == Type("colr")) {
            // Method, precedence and approximation bytes. Only method 1 carries a 4-byte
            // enumerated value; other methods are skipped without setting a colour spec.
            if (dataLength < 3) return Fail(BoxResult::kCorrupt, src, "Error in JPX color spec");
            const int method = src.Byte();
            const int prec = src.Byte();
            const int approx = src.Byte();
            if (method < 0 || prec < 0 || approx < 0) {
                return Fail(BoxResult::kTruncated, src, "Unexpected EOF in JPX stream");
            }
            used = 3;
            if (method == 1) {
                if (dataLength < 7 || !src.U32(&v)) {
                    return Fail(BoxResult::kCorrupt, src, "Error in JPX color spec");
                }
                used = 7;
                // Value 14 is accepted only when the data is exactly 7 or 35 bytes.
                const bool lab = v == 14 && (dataLength == 7 || dataLength == 35);
                if (!lab && !AcceptedColorSpace(v)) {
                    return Fail(BoxResult::kCorrupt, src, "Error in JPX color spec");
                }
                const int precedence = static_cast<int8_t>(prec);
                // Strictly greater, so ties keep the earlier spec. A later precedence byte of 0xFF
                // counts as -1 and loses to 0.
                if (!h->haveColorSpec || precedence > h->precedence) {
                    h->haveColorSpec = true;
                    h->precedence = precedence;
                    h->enumerated = static_cast<int>(v);
                }
            }
        } else if (type == Type("cdef")) {
            uint32_t n;
            // The whole table must fit before any entry is read: n entries of 6 bytes each after
            // the count, so n = 4 needs 26 bytes.
            if (dataLength < 2 || !src.U16(&n) || dataLength < 2 + uint64_t(n) * 6) {
                return Fail(BoxResult::kTruncated, src, "Unexpected EOF in JPX stream");
            }
            for (uint32_t i = 0; i < n; ++i) {
                uint32_t index, kind, assoc;
                if (!src.U16(&index) || !src.U16(&kind) || !src.U16(&assoc)) {
                    return Fail(BoxResult::kTruncated, src, "Unexpected EOF in JPX stream");
                }
                // Entry types 1 and 2 mark the component as opacity; the association field is
                // ignored.
                if (kind == 1 || kind == 2) h->opacity.push_back(static_cast<int>(index));
            }
            used = 2 + uint64_t(n) * 6;
        }
        // Palettes, component mappings and every other box: skipped. A
        // palettised image delivers its index component, which the PDF
        // image's own (indexed) colour space interprets.
        if (toEnd) {
            // A box that runs to the end of the data holds nothing more for us.
            return BoxResult::kEnd;
        }
        // The subtraction needs used <= dataLength, or it would wrap.
        if (used > dataLength || !src.Skip(dataLength - used)) {
            return Fail(BoxResult::kTruncated, src, "Unexpected EOF in JPX stream");
        }
    }
    // Reached only inside jp2h, once its end is met without a codestream.
    return BoxResult::kOk;
}

// Component counts 1, 3 and 4 map to modes 1, 2 and 3; 0 means unknown, and imageParams then
// leaves its output unchanged.
int ModeForComponents(size_t n) {
    return n == 1 ? 1 : (n == 3 ? 2 : (n == 4 ? 3 : 0));
}

// Maps enumerated colr values onto the same modes. Any other value gives 0, which lets imageParams
// fall back to the codestream.
int ModeForEnumerated(int cs) {
    switch (cs) {
        case 0:
        case 17:
            return 1;
        case 12:
            return 3;
        case 16:
        case 20:
        case 21:
            return 2;
        default:
            return 0;
    }
}

}  // namespace

// Holds the decoded codestream. image_ owns it from the moment reset succeeds.
struct JPXStream::Decoded {
    JPXCodestream codestream;
};

JPXStream::JPXStream(Stream* source) : FilterStream(source) {}

JPXStream::~JPXStream() = default;

// Returns the precision shared by all delivered components, or 0 when nothing is decoded or the
// precisions differ: 8, 8, 8 gives 8, while 8, 8, 16 gives 0.
int JPXStream::BitsPerComponent() const {
    if (!image_ || delivered_.empty()) return 0;
    const JPXImageSize& size = image_->codestream.Size();
    const int bits = size.components[delivered_[0]].precision;
    for (int c : delivered_) {
        if (size.components[c].precision != bits) return 0;
    }
    return bits;
}

ByteString* JPXStream::FilterNames() {
    return AppendFilterName("JPXDecode");
}

// Also releases rowBuf_'s memory, which reset only empties before resizing.
void JPXStream::close() {
    image_.reset();
    delivered_.clear();
    rowBuf_.clear();
    rowBuf_.shrink_to_fit();
    width_ = height_ = row_ = 0;
    rowPos_ = 0;
    FilterStream::close();
}

// All state is cleared first. Every failure below returns with image_ empty, so reads then report
// the end at once.
void JPXStream::reset() {
    image_.reset();
    delivered_.clear();
    width_ = height_ = row_ = 0;
    rowBuf_.clear();
    rowPos_ = 0;
    StartBudget();
    source_->reset();

    // The compressed data, whole.
    std::vector<uint8_t> data;
    {
        uint8_t buf[16384];
        int n;
        while ((n = source_->ReadBlock(buf, sizeof buf)) > 0) {
            // Checked before each append, so the buffer never grows past kMaxInput.
            if (data.size() + static_cast<size_t>(n) > kMaxInput) {
                ReportLibraryError(errSyntaxError, currentPos(), "JPX image is too large");
                MarkDamaged(kDamageLimit);
                return;
            }
            data.insert(data.end(), buf, buf + n);
        }
    }
    if (data.empty()) {
        ReportLibraryError(errSyntaxError, currentPos(), "Unexpected EOF in JPX stream");
        MarkDamaged(kDamageTruncated);
        return;
    }

    Jp2Header header;
    size_t csStart = 0, csSize = data.size();
    // A leading 0xFF is taken as a bare codestream. It covers the whole data, and the default
    // header means any component count is accepted and nothing is opacity.
    if (data[0] == 0xFF) {
        ReportLibraryError(errSyntaxWarning, currentPos(),
                           "Naked JPEG 2000 codestream, missing JP2/JPX wrapper");
    } else {
        MemorySource src(data.data(), data.size());
        const BoxResult r = ReadBoxes(src, UINT64_MAX, &header, 0);
        if (r == BoxResult::kCorrupt || r == BoxResult::kTruncated) {
            MarkDamaged(r == BoxResult::kCorrupt ? kDamageCorrupt : kDamageTruncated);
            return;
        }
        // For example, the box walk ended with kEnd before any codestream box.
        if (!header.haveCodestream) {
            // Nothing to deliver: the image size is not known.
            MarkDamaged(kDamageCorrupt);
            return;
        }
        // A declared length larger than what remains is clipped. With the start at 85 in 1000
        // bytes, csSize is 915; a length of 500 makes it 500.
        csStart = static_cast<size_t>(header.codestreamStart);
        csSize = data.size() - csStart;
        if (header.codestreamLength && header.codestreamLength < csSize) {
            csSize = static_cast<size_t>(header.codestreamLength);
        }
    }

    auto image = std::make_unique<Decoded>();
    const JPXCodestream::Result r = image->codestream.Decode(
        data.data() + csStart, csSize, header.haveImageHeader ? header.components : -1,
        sampleBudget_, static_cast<long long>(csStart));
    if (r != JPXCodestream::kOk) {
        // Indexed by Result, so this order must follow the enum from kOk to kTooLarge.
        static const unsigned damage[] = {kDamageNone, kDamageCorrupt, kDamageTruncated,
                                          kDamageUnsupported, kDamageLimit};
        MarkDamaged(damage[r]);
        return;
    }
    const JPXImageSize& size = image->codestream.Size();
    // The output covers the reference grid from x0 and y0: a width of 640 with x0 10 gives 630. If
    // x0 exceeded width, the difference would wrap to a huge value that the limit check rejects.
    uint64_t w = uint64_t(size.width) - size.x0;
    const uint64_t h = uint64_t(size.height) - size.y0;
    // Components named as opacity are dropped; the rest keep codestream order.
    for (size_t c = 0; c < size.components.size(); ++c) {
        if (std::find(header.opacity.begin(), header.opacity.end(), static_cast<int>(c)) ==
            header.opacity.end()) {
            delivered_.push_back(static_cast<int>(c));
        }
    }
    // Bits per row sum precision times width over the delivered components, rounded up to bytes.
    // Three 8-bit components 100 wide give 300 bytes; one 1-bit component 10 wide gives 2 bytes.
    uint64_t rowBits = 0;
    for (int c : delivered_) {
        rowBits += uint64_t(size.components[c].precision) * w;
        const JPXPlane& p = image->codestream.Planes()[c];
        // A plane with no samples, or whose samples do not fill width times height, forces w to 0
        // so the image is refused.
        if (p.width == 0 || p.height == 0 || p.samples.size() != size_t(p.width) * p.height) {
            w = 0;  // a component without samples: nothing sensible to deliver
        }
    }
    const uint64_t rowBytes = (rowBits + 7) / 8;
    if (delivered_.empty() || w == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF ||
        rowBytes > (uint64_t(1) << 31)) {
        delivered_.clear();
        MarkDamaged(kDamageCorrupt);
        return;
    }
    image_ = std::move(image);
    width_ = static_cast<int>(w);
    height_ = static_cast<int>(h);
    rowBuf_.resize(static_cast<size_t>(rowBytes));
    // A full buffer position makes the first read call NextRow.
    rowPos_ = rowBuf_.size();
}

bool JPXStream::NextRow() {
    if (!image_ || row_ >= height_) return false;
    // Output is charged before the row is built. On refusal, row_ jumps to height_, so every later
    // call returns false.
    if (!ChargeOutput(rowBuf_.size())) {
        row_ = height_;
        return false;
    }
    const JPXImageSize& size = image_->codestream.Size();
    const std::vector<JPXPlane>& planes = image_->codestream.Planes();
    // The grid row of this output row; each component maps it onto its own plane.
    const uint32_t gy = size.y0 + static_cast<uint32_t>(row_);
    // Per delivered component: its row, the sample column at each grid
    // column (rounded down, kept inside the plane), and its precision.
    bool allBytes = true;
    for (int c : delivered_) allBytes &= size.components[c].precision == 8;
    const size_t nd = delivered_.size();
    uint8_t* out = rowBuf_.data();
    uint64_t acc = 0;
    int accBits = 0;
    for (size_t k = 0; k < nd; ++k) {
        const int c = delivered_[k];
        const JPXComponentInfo& info = size.components[c];
        const JPXPlane& p = planes[c];
        // The grid row divided by dy, rounded down, clamped into the plane's rows and made
        // relative. With dy 2, grid row 5 gives 2; if the plane starts at 3, that clamps to 3 and
        // indexes row 0. reset guarantees height >= 1, so height - 1 cannot wrap.
        uint32_t sy = gy / static_cast<uint32_t>(info.dy);
        sy = std::min(std::max(sy, p.y0), p.y0 + p.height - 1) - p.y0;
        const int32_t* row = &p.samples[static_cast<size_t>(sy) * p.width];
        const uint32_t dx = static_cast<uint32_t>(info.dx);
        const int prec = info.precision;
        const uint32_t mask = prec >= 32 ? 0xFFFFFFFFu : (1u << prec) - 1;
        // With every precision at 8, each sample is one byte at offset k within each pixel's group
        // of nd bytes.
        if (allBytes) {
            uint8_t* o = out + k;
            // With dx 1 and the image offset inside the plane, columns are read contiguously
            // without clamping each one.
            if (dx == 1 && size.x0 >= p.x0) {
                const int32_t* s = row + (size.x0 - p.x0);
                for (int x = 0; x < width_; ++x, o += nd) *o = static_cast<uint8_t>(s[x]);
            } else {
                for (int x = 0; x < width_; ++x, o += nd) {
                    // Grid column divided by dx, then clamped: x0 0, x 7 and dx 2 give column 3.
                    uint32_t sx = (size.x0 + static_cast<uint32_t>(x)) / dx;
                    sx = std::min(std::max(sx, p.x0), p.x0 + p.width - 1) - p.x0;
                    *o = static_cast<uint8_t>(row[sx]);
                }
            }
        }
        (void)mask;
    }
    // Each sample's low precision bits are appended to acc and whole bytes are emitted. acc then
    // keeps fewer than 8 bits, so 16 bits plus leftovers fit easily. Two 4-bit samples 0xA and 0x3
    // give the byte 0xA3.
    if (!allBytes) {
        // Bit packing, most significant first, pixel by pixel.
        for (int x = 0; x < width_; ++x) {
            for (size_t k = 0; k < nd; ++k) {
                const int c = delivered_[k];
                const JPXComponentInfo& info = size.components[c];
                const JPXPlane& p = planes[c];
                uint32_t sy = gy / static_cast<uint32_t>(info.dy);
                sy = std::min(std::max(sy, p.y0), p.y0 + p.height - 1) - p.y0;
                uint32_t sx = (size.x0 + static_cast<uint32_t>(x)) / static_cast<uint32_t>(info.dx);
                sx = std::min(std::max(sx, p.x0), p.x0 + p.width - 1) - p.x0;
                const uint32_t v =
                    static_cast<uint32_t>(p.samples[static_cast<size_t>(sy) * p.width + sx]);
                acc = (acc << info.precision) | (v & ((1u << info.precision) - 1));
                accBits += info.precision;
                while (accBits >= 8) {
                    accBits -= 8;
                    *out++ = static_cast<uint8_t>(acc >> accBits);
                }
                acc &= (uint64_t(1) << accBits) - 1;
            }
        }
        // A partial final byte is padded with zero bits on the right: ten 1-bit samples leave 2
        // bits, which are shifted left by 6. This matches the rounded-up rowBytes.
        if (accBits > 0) *out++ = static_cast<uint8_t>(acc << (8 - accBits));
    }
    ++row_;
    // The new row is read from its start.
    rowPos_ = 0;
    return true;
}

int JPXStream::readByte() {
    if (rowPos_ >= rowBuf_.size() && !NextRow()) return -1;
    return rowBuf_[rowPos_++];
}

int JPXStream::peekByte() {
    if (rowPos_ >= rowBuf_.size() && !NextRow()) return -1;
    return rowBuf_[rowPos_];
}

// Copies across row boundaries, building a new row each time the buffer drains. It returns fewer
// than n bytes only at the end or when the budget refuses a row.
int JPXStream::ReadBlock(uint8_t* buf, int n) {
    int done = 0;
    while (done < n) {
        if (rowPos_ >= rowBuf_.size() && !NextRow()) break;
        const int k = static_cast<int>(std::min<size_t>(rowBuf_.size() - rowPos_, n - done));
        std::memcpy(buf + done, rowBuf_.data() + rowPos_, k);
        rowPos_ += k;
        done += k;
    }
    return done;
}

// Exposes the rest of the current row without consuming it; SkipBytes consumes it.
int JPXStream::PeekBlock(const uint8_t** data) {
    if (rowPos_ >= rowBuf_.size() && !NextRow()) return 0;
    *data = rowBuf_.data() + rowPos_;
    return static_cast<int>(rowBuf_.size() - rowPos_);
}

void JPXStream::SkipBytes(int n) {
    // Moves only within the current row and never builds the next one. A negative n counts as 0.
    rowPos_ = std::min(rowBuf_.size(), rowPos_ + static_cast<size_t>(std::max(n, 0)));
}

// Reads from the source's start without decoding pixels. Each output is written only when a
// positive value is found, so the caller's defaults otherwise stay.
void JPXStream::imageParams(int* bitsPerComponent, int* colorSpaceMode) {
    source_->reset();
    StreamSource src(source_);
    int bpc = 0, mode = 0;
    const int first = source_->peekByte();
    bool fromCodestream = true;
    if (first >= 0 && first != 0xFF) {
        Jp2Header header;
        const BoxResult r = ReadBoxes(src, UINT64_MAX, &header, 0);
        if (r == BoxResult::kCorrupt || r == BoxResult::kTruncated) {
            source_->close();
            return;
        }
        // A bits byte of 0xFF leaves bpc unset. Otherwise the low 7 bits plus one give the value:
        // both 0x07 and 0x87 give 8.
        if (header.haveImageHeader && header.bitsByte != 0xFF) bpc = (header.bitsByte & 0x7F) + 1;
        if (header.haveColorSpec) mode = ModeForEnumerated(header.enumerated);
        // The codestream is consulted only when the walk found one and a value is still unknown.
        // The source then sits at the codestream's data.
        fromCodestream = header.haveCodestream && (bpc == 0 || mode == 0);
    }
    if (fromCodestream && first >= 0) {
        // SOC, then the SIZ segment: its length, then the rest.
        std::vector<uint8_t> head(6);
        bool ok = true;
        for (auto& b : head) {
            const int c = src.Byte();
            ok &= c >= 0;
            b = static_cast<uint8_t>(c);
        }
        if (ok && head[2] == 0xFF && head[3] == 0x51) {
            const size_t len = (head[4] << 8) | head[5];
            for (size_t i = 2; i < len && ok; ++i) {
                const int c = src.Byte();
                ok = c >= 0;
                head.push_back(static_cast<uint8_t>(c));
            }
        }
        JPXImageSize size;
        const bool quiet = true;
        (void)quiet;
        // Bits come from the first component only, and the mode from the component count.
        if (ok && JPXCodestream::ReadSize(head.data(), head.size(), &size) == JPXCodestream::kOk) {
            bpc = size.components[0].precision;
            mode = ModeForComponents(size.components.size());
        }
    }
    if (bpc > 0) *bitsPerComponent = bpc;
    if (mode > 0) *colorSpaceMode = mode;
    source_->close();
}

// Decoding waits until reset is called on the returned stream.
Stream* MakeJPXStream(Stream* source) {
    return new JPXStream(source);
}
