/*
 * Picks one reader by the file's leading signature bytes; each reader walks only the header
 * structures it needs, through Reader's bounds checks, and passes each picture's size to
 * Result::AddPicture. Result keeps the largest width and height and sums the pixels, and
 * Result::Fail stores the reason and answers false. The order of the signature tests in
 * ReadImageHeader matters: the icon test must rule out one TGA layout, and TGA, which has no
 * signature, is tried last. On any failure the caller's header is reset to blank.
 */
#include "config/ImageHeader.h"

#include <algorithm>
#include <cstring>

namespace Orvane {

namespace {

// Caps on the counts the readers walk, so a short file cannot make a loop run long or add up
// pictures without bound; kMaxChunks serves both IFF and ANI.
constexpr std::size_t kMaxGifFrames = 4096;
constexpr std::size_t kMaxIconPictures = 256;
constexpr std::size_t kMaxTiffTags = 4096;
constexpr std::size_t kMaxChunks = 4096;
constexpr std::size_t kMaxAniFrames = 4096;

// Holds a reference to the bytes, so the string must outlive the Reader. U8, Le16, Be32 and Char
// do no bounds checks: every caller checks Has (or Starts) for the same range first.
class Reader {
public:
    explicit Reader(const std::string& bytes) : b_(bytes) {}
    std::size_t Size() const { return b_.size(); }
    // Written as `n <= size - at` after `at <= size`, so `at + n` is never formed and cannot
    // overflow; with size 10, at 8, n 4 it answers 4 <= 2, false.
    bool Has(std::size_t at, std::size_t n) const { return at <= b_.size() && n <= b_.size() - at; }
    std::uint32_t U8(std::size_t at) const { return static_cast<std::uint8_t>(b_[at]); }
    std::uint32_t Le16(std::size_t at) const { return U8(at) | (U8(at + 1) << 8); }
    std::uint32_t Be16(std::size_t at) const { return (U8(at) << 8) | U8(at + 1); }
    // Two 16-bit halves, low half first: bytes 01 02 03 04 give 0x04030201.
    std::uint32_t Le32(std::size_t at) const { return Le16(at) | (Le16(at + 2) << 16); }
    std::uint32_t Be32(std::size_t at) const { return (Be16(at) << 16) | Be16(at + 2); }
    bool Starts(std::size_t at, const char* magic, std::size_t n) const {
        return Has(at, n) && std::memcmp(b_.data() + at, magic, n) == 0;
    }
    char Char(std::size_t at) const { return b_[at]; }

private:
    const std::string& b_;
};

// `out` is the caller's header filled in place; `why` may be null, in which case Fail only answers
// false.
struct Result {
    ImageHeader& out;
    std::string* why;
    bool Fail(const char* reason) {
        if (why != nullptr) *why = reason;
        return false;
    }
    // Width and height take the maximum over pictures while pixels take the 64-bit sum: an icon
    // file with a 16x16 and a 256x256 picture gives 256 x 256 and 256 + 65536 = 65792 pixels.
    void AddPicture(std::uint32_t w, std::uint32_t h) {
        out.width = std::max(out.width, w);
        out.height = std::max(out.height, h);
        out.pixels += static_cast<std::uint64_t>(w) * h;
    }
};

// Two's-complement reinterpretation done with defined arithmetic: 0xFFFFFFFF gives -0 - 1 = -1,
// 0x80000000 gives -0x7FFFFFFF - 1.
std::int32_t Signed(std::uint32_t v) {
    return v >= 0x80000000u ? -static_cast<std::int32_t>(~v) - 1 : static_cast<std::int32_t>(v);
}

// `at` is where the PNG signature starts (0, or a picture inside an icon file); the IHDR type sits
// at +12, and the big-endian width and height at +16 and +20. Values above 0x7FFFFFFF are refused.
bool ReadPng(const Reader& r, std::size_t at, Result& res) {
    if (!r.Has(at, 24) || !r.Starts(at + 12, "IHDR", 4)) return res.Fail("cut-short PNG header");
    const std::uint32_t w = r.Be32(at + 16), h = r.Be32(at + 20);
    if (w == 0 || h == 0 || w > 0x7FFFFFFFu || h > 0x7FFFFFFFu)
        return res.Fail("PNG header with an impossible size");
    res.AddPicture(w, h);
    return true;
}

// The info header of a BMP (at `at`); `icon`: inside an icon file, where the height
// counts the mask rows too.
bool ReadBmpInfo(const Reader& r, std::size_t at, bool icon, Result& res) {
    if (!r.Has(at, 4)) return res.Fail("cut-short BMP header");
    const std::uint32_t size = r.Le32(at);
    std::int64_t w, h;
    // A 12-byte header carries unsigned 16-bit sizes; any larger known size carries signed 32-bit
    // ones.
    if (size == 12) {
        if (!r.Has(at, 12)) return res.Fail("cut-short BMP header");
        w = r.Le16(at + 4);
        h = r.Le16(at + 6);
    } else if (size >= 16 && size <= 4096) {
        if (!r.Has(at, 16)) return res.Fail("cut-short BMP header");
        w = Signed(r.Le32(at + 4));
        h = Signed(r.Le32(at + 8));
    } else {
        return res.Fail("BMP header of an unknown size");
    }
    // h is 64-bit, so negating the most negative height gives 2147483648, which the range test
    // below then refuses.
    if (h < 0) h = -h;  // top-down rows
    // An icon picture's height counts image and mask rows, so 32 x 64 declared counts as 32 x 32.
    if (icon) h /= 2;
    if (w <= 0 || h <= 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF)
        return res.Fail("BMP header with an impossible size");
    res.AddPicture(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
    return true;
}

bool ReadGif(const Reader& r, Result& res) {
    if (!r.Has(0, 13)) return res.Fail("cut-short GIF header");
    const std::uint32_t sw = r.Le16(6), sh = r.Le16(8);
    std::size_t at = 13;
    // Skips the global colour table when flag 0x80 is set: 3 << (n + 1) bytes, so n = 7 skips 3 x
    // 256 = 768.
    if (r.U8(10) & 0x80) at += 3u << ((r.U8(10) & 7) + 1);
    std::size_t frames = 0;
    // Data sub-blocks are length-prefixed and end at a zero length; false when the bytes run out
    // first, and then the outer loop stops, keeping the frames counted so far.
    auto skipBlocks = [&r](std::size_t& pos) {
        while (r.Has(pos, 1)) {
            const std::uint32_t n = r.U8(pos);
            pos += 1 + n;
            if (n == 0) return true;
        }
        return false;
    };
    while (r.Has(at, 1)) {
        const std::uint32_t kind = r.U8(at);
        if (kind == 0x3B) break;  // trailer
        if (kind == 0x21) {       // extension: label, then sub-blocks
            // Past the introducer and the label byte.
            at += 2;
            if (!skipBlocks(at)) break;
        } else if (kind == 0x2C) {  // image descriptor
            if (!r.Has(at, 10)) return res.Fail("cut-short GIF frame");
            if (++frames > kMaxGifFrames) return res.Fail("GIF with too many frames");
            const std::uint32_t fw = r.Le16(at + 5), fh = r.Le16(at + 7);
            const std::uint32_t flags = r.U8(at + 9);
            at += 10;
            // A frame's local colour table, sized as the global one.
            if (flags & 0x80) at += 3u << ((flags & 7) + 1);
            at += 1;  // code size
            // A decoder holds every frame at least as large as the screen.
            const std::uint32_t w = std::max(fw, sw), h = std::max(fh, sh);
            if (w == 0 || h == 0) return res.Fail("GIF frame of an empty size");
            res.AddPicture(w, h);
            if (!skipBlocks(at)) break;
        } else {
            break;  // junk after the pictures: decoders stop here too
        }
    }
    if (frames == 0) return res.Fail("GIF without a picture");
    return true;
}

bool ReadJpeg(const Reader& r, Result& res) {
    // Past the start-of-image marker, which ReadImageHeader has matched.
    std::size_t at = 2;
    while (r.Has(at, 2)) {
        if (r.U8(at) != 0xFF) return res.Fail("JPEG markers out of step");
        std::uint32_t marker = r.U8(at + 1);
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        at += 2;
        // Markers that stand alone, with no length field after them.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
        // End of image or start of scan reached before any frame header.
        if (marker == 0xD9 || marker == 0xDA) return res.Fail("JPEG without a frame header");
        if (!r.Has(at, 2)) break;
        const std::uint32_t length = r.Be16(at);
        if (length < 2) return res.Fail("JPEG segment of an impossible length");
        // Frame header markers C0 to CF, leaving out C4, C8 and CC, which share the range.
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            // Within the segment: length (2 bytes), precision (1), then height and width, hence
            // the offsets +3 and +5.
            if (length < 8 || !r.Has(at, 7)) return res.Fail("cut-short JPEG frame header");
            const std::uint32_t h = r.Be16(at + 3), w = r.Be16(at + 5);
            // A height of 0 is given later (DNL): refused, it cannot be bounded first.
            if (w == 0 || h == 0) return res.Fail("JPEG frame header without a size");
            res.AddPicture(w, h);
            return true;
        }
        // The length counts its own two bytes, so this lands on the next marker.
        at += length;
    }
    return res.Fail("cut-short JPEG header");
}

bool ReadTiff(const Reader& r, Result& res) {
    // 'I' means little-endian, anything else big-endian; ReadImageHeader has already matched
    // "II*\0" or "MM\0*".
    const bool little = r.Char(0) == 'I';
    auto u16 = [&](std::size_t at) { return little ? r.Le16(at) : r.Be16(at); };
    auto u32 = [&](std::size_t at) { return little ? r.Le32(at) : r.Be32(at); };
    if (!r.Has(0, 8)) return res.Fail("cut-short TIFF header");
    const std::size_t ifd = u32(4);
    if (!r.Has(ifd, 2)) return res.Fail("TIFF directory beyond the file");
    const std::size_t count = u16(ifd);
    // The count is capped before `count * 12` is formed, so the product stays small.
    if (count > kMaxTiffTags || !r.Has(ifd + 2, count * 12))
        return res.Fail("TIFF directory beyond the file");
    std::uint32_t w = 0, h = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t e = ifd + 2 + i * 12;
        const std::uint32_t tag = u16(e), type = u16(e + 2), n = u32(e + 4);
        // Only tags 256 and 257 with a single value are read, the value stored inline at +8 as a
        // 16-bit (type 3) or 32-bit (type 4) number; a later entry for the same tag overwrites an
        // earlier one.
        if ((tag != 256 && tag != 257) || n != 1) continue;
        std::uint32_t v;
        if (type == 3)
            v = u16(e + 8);
        else if (type == 4)
            v = u32(e + 8);
        else
            continue;
        (tag == 256 ? w : h) = v;
    }
    if (w == 0 || h == 0) return res.Fail("TIFF directory without a size");
    res.AddPicture(w, h);
    return true;
}

bool ReadPnm(const Reader& r, Result& res) {
    // Past "P" and its digit; width then height follow, separated by blanks and "#" comments
    // running to the end of the line.
    std::size_t at = 2;
    std::uint32_t values[2];
    for (std::uint32_t& value : values) {
        for (;;) {  // blanks and comments
            if (!r.Has(at, 1)) return res.Fail("cut-short PNM header");
            const char c = r.Char(at);
            if (c == '#') {
                while (r.Has(at, 1) && r.Char(at) != '\n' && r.Char(at) != '\r') ++at;
            } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
                ++at;
            } else {
                break;
            }
        }
        std::uint64_t v = 0;
        std::size_t digits = 0;
        while (r.Has(at, 1) && r.Char(at) >= '0' && r.Char(at) <= '9') {
            v = v * 10 + static_cast<std::uint64_t>(r.Char(at) - '0');
            // At most nine digits, so the value is below 1,000,000,000 and fits the 32-bit field.
            if (++digits > 9) return res.Fail("PNM header with an impossible size");
            ++at;
        }
        if (digits == 0) return res.Fail("PNM header without a size");
        value = static_cast<std::uint32_t>(v);
    }
    if (values[0] == 0 || values[1] == 0) return res.Fail("PNM header of an empty size");
    res.AddPicture(values[0], values[1]);
    return true;
}

bool ReadPcx(const Reader& r, Result& res) {
    if (!r.Has(0, 128)) return res.Fail("cut-short PCX header");
    // Inclusive window corners: 0, 0, 639, 479 gives 640 x 480.
    const std::uint32_t x0 = r.Le16(4), y0 = r.Le16(6), x1 = r.Le16(8), y1 = r.Le16(10);
    if (x1 < x0 || y1 < y0) return res.Fail("PCX header with an impossible size");
    res.AddPicture(x1 - x0 + 1, y1 - y0 + 1);
    return true;
}

bool ReadIco(const Reader& r, Result& res) {
    if (!r.Has(0, 6)) return res.Fail("cut-short icon header");
    const std::size_t count = r.Le16(4);
    if (count == 0) return res.Fail("icon file without pictures");
    if (count > kMaxIconPictures) return res.Fail("icon file with too many pictures");
    // The count is at most 256 here, so the directory is at most 4096 bytes.
    if (!r.Has(6, count * 16)) return res.Fail("cut-short icon directory");
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t e = 6 + i * 16;
        // Each 16-byte entry gives the picture's byte size at +8 and its offset at +12; the
        // picture is either a whole PNG or a bare BMP info header.
        const std::size_t size = r.Le32(e + 8), offset = r.Le32(e + 12);
        if (!r.Has(offset, size) || size < 8) return res.Fail("icon picture beyond the file");
        if (r.Starts(offset, "\x89PNG\r\n\x1a\n", 8)) {
            if (!ReadPng(r, offset, res)) return false;
        } else if (!ReadBmpInfo(r, offset, true, res)) {
            return false;
        }
    }
    return true;
}

// "/* XPM */", then the C array whose first string starts with the width and the height.
bool ReadXpm(const Reader& r, Result& res) {
    std::size_t at = 9;
    while (r.Has(at, 1) && r.Char(at) != '"') ++at;
    if (!r.Has(at, 1)) return res.Fail("XPM without its values");
    ++at;
    std::uint32_t values[2];
    for (std::uint32_t& value : values) {
        while (r.Has(at, 1) && (r.Char(at) == ' ' || r.Char(at) == '\t')) ++at;
        std::uint64_t v = 0;
        std::size_t digits = 0;
        while (r.Has(at, 1) && r.Char(at) >= '0' && r.Char(at) <= '9') {
            v = v * 10 + static_cast<std::uint64_t>(r.Char(at) - '0');
            if (++digits > 9) return res.Fail("XPM with an impossible size");
            ++at;
        }
        if (digits == 0) return res.Fail("XPM without a size");
        value = static_cast<std::uint32_t>(v);
    }
    if (values[0] == 0 || values[1] == 0) return res.Fail("XPM of an empty size");
    res.AddPicture(values[0], values[1]);
    return true;
}

// "FORM", its length, "ILBM", then chunks: the bitmap header "BMHD" gives the size.
bool ReadIff(const Reader& r, Result& res) {
    // Past "FORM", its length and "ILBM"; each chunk has a 4-byte id and a big-endian length.
    std::size_t at = 12;
    for (std::size_t n = 0; n < kMaxChunks && r.Has(at, 8); ++n) {
        const std::uint32_t length = r.Be32(at + 4);
        if (r.Starts(at, "BMHD", 4)) {
            if (length < 20 || !r.Has(at + 8, 4)) return res.Fail("cut-short IFF bitmap header");
            const std::uint32_t w = r.Be16(at + 8), h = r.Be16(at + 10);
            if (w == 0 || h == 0) return res.Fail("IFF bitmap header of an empty size");
            res.AddPicture(w, h);
            return true;
        }
        // The pixel data chunk: no bitmap header came before it.
        if (r.Starts(at, "BODY", 4)) break;
        // Data is padded to an even length: length 21 advances 8 + 21 + 1 = 30 bytes.
        at += 8 + static_cast<std::size_t>(length) + (length & 1);
    }
    return res.Fail("IFF without a bitmap header");
}

// "RIFF", its length, "ACON", then chunks; the frames are icon files in "icon" chunks of a
// "LIST" "fram" chunk, and a decoder holds every picture of every frame.
bool ReadAni(const std::string& bytes, const Reader& r, Result& res) {
    std::size_t at = 12, frames = 0, chunks = 0;
    bool inList = false;
    std::size_t listEnd = 0;
    while (r.Has(at, 8)) {
        if (++chunks > kMaxChunks) return res.Fail("ANI with too many chunks");
        // Leaving the frame list once the walk passes its end.
        if (inList && at >= listEnd) inList = false;
        const std::uint32_t length = r.Le32(at + 4);
        if (!inList && r.Starts(at, "LIST", 4) && r.Starts(at + 8, "fram", 4)) {
            inList = true;
            listEnd = at + 8 + static_cast<std::size_t>(length);
            // Steps inside the list (id, length and "fram") instead of over it, so its "icon"
            // chunks are visited.
            at += 12;
            continue;
        }
        if (inList && r.Starts(at, "icon", 4)) {
            if (!r.Has(at + 8, length)) return res.Fail("ANI frame beyond the file");
            if (++frames > kMaxAniFrames) return res.Fail("ANI with too many frames");
            // A copy of the chunk, so the inner Reader's offsets count from the icon's own start;
            // it outlives `inner`.
            const std::string icon = bytes.substr(at + 8, length);
            const Reader inner(icon);
            if (!inner.Starts(0, "\0\0\1\0", 4) && !inner.Starts(0, "\0\0\2\0", 4))
                return res.Fail("ANI frame that is not an icon");
            if (!ReadIco(inner, res)) return false;
        }
        at += 8 + static_cast<std::size_t>(length) + (length & 1);
    }
    if (frames == 0) return res.Fail("ANI without a frame");
    return true;
}

// TGA has no signature: the 18-byte header is taken only when its image type, colour map
// type and depth are among those a decoder reads.
bool LooksLikeTga(const Reader& r) {
    if (!r.Has(0, 18)) return false;
    const std::uint32_t mapType = r.U8(1), type = r.U8(2), depth = r.U8(16);
    const bool knownType =
        type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
    const bool knownDepth = depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
    return mapType <= 1 && knownType && knownDepth;
}

bool ReadTga(const Reader& r, Result& res) {
    // Little-endian width and height at 12 and 14 of the header LooksLikeTga has already checked.
    const std::uint32_t w = r.Le16(12), h = r.Le16(14);
    if (w == 0 || h == 0) return res.Fail("TGA header of an empty size");
    res.AddPicture(w, h);
    return true;
}

}  // namespace

bool ReadImageHeader(const std::string& bytes, ImageHeader& out, std::string* why) {
    // Cleared first, so no field from an earlier use survives.
    out = ImageHeader();
    Reader r(bytes);
    Result res{out, why};
    bool ok;
    if (r.Starts(0, "\x89PNG\r\n\x1a\n", 8)) {
        out.kind = ImageKind::kPng;
        ok = ReadPng(r, 0, res);
    } else if (r.Starts(0, "GIF87a", 6) || r.Starts(0, "GIF89a", 6)) {
        out.kind = ImageKind::kGif;
        ok = ReadGif(r, res);
    } else if (r.Starts(0, "BM", 2)) {
        out.kind = ImageKind::kBmp;
        ok = ReadBmpInfo(r, 14, false, res);
    } else if (r.Starts(0, "\xFF\xD8\xFF", 3)) {
        out.kind = ImageKind::kJpeg;
        ok = ReadJpeg(r, res);
    } else if (r.Starts(0, "II*\0", 4) || r.Starts(0, "MM\0*", 4)) {
        out.kind = ImageKind::kTiff;
        ok = ReadTiff(r, res);
    } else if (r.Has(0, 2) && r.Char(0) == 'P' && r.Char(1) >= '1' && r.Char(1) <= '6') {
        out.kind = ImageKind::kPnm;
        ok = ReadPnm(r, res);
    } else if (r.Has(0, 3) && r.U8(0) == 0x0A && r.U8(1) <= 5 && r.U8(2) == 1) {
        out.kind = ImageKind::kPcx;
        ok = ReadPcx(r, res);
    } else if ((r.Starts(0, "\0\0\1\0", 4) || r.Starts(0, "\0\0\2\0", 4)) &&
               !(r.Le16(4) == 0 && LooksLikeTga(r))) {
        // A true-colour TGA without an identification field starts as a cursor file does;
        // it has no colour map where the cursor file has its count of pictures.
        out.kind = r.U8(2) == 1 ? ImageKind::kIco : ImageKind::kCur;
        ok = ReadIco(r, res);
    } else if (r.Starts(0, "/* XPM */", 9)) {
        out.kind = ImageKind::kXpm;
        ok = ReadXpm(r, res);
    } else if (r.Starts(0, "FORM", 4) && r.Starts(8, "ILBM", 4)) {
        out.kind = ImageKind::kIff;
        ok = ReadIff(r, res);
    } else if (r.Starts(0, "RIFF", 4) && r.Starts(8, "ACON", 4)) {
        out.kind = ImageKind::kAni;
        ok = ReadAni(bytes, r, res);
    } else if (LooksLikeTga(r)) {
        out.kind = ImageKind::kTga;
        ok = ReadTga(r, res);
    } else {
        return res.Fail("not an image kind whose size can be read before decoding");
    }
    // A failed header answers blank, its kind included.
    if (!ok) out = ImageHeader();
    return ok;
}

}  // namespace Orvane
