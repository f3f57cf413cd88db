/*
 * Classifies a font program by its leading bytes. Reads go through StreamReader, which pulls bytes
 * from a callback into a window that only moves forward and cannot revisit data before its start.
 * Identify tests for Type 1 text and PFB headers, then sfnt tags (looking inside an OpenType CFF
 * table), then a bare CFF header at byte 0 or 1. ClassifyCff tells 8-bit from CID-keyed CFF by the
 * opening operands of the first Top DICT. When nothing matches, or a read in the CFF or OpenType
 * checks fails, the answer is kFontUnknown; only a null callback gives kFontError.
 */
#include "pdf/graphics/FontFileIdentifier.h"

#include <climits>
#include <cstring>

namespace {

constexpr int kWindow = 1024;

// Forward-only reads of a byte source through a window.
class StreamReader {
public:
    StreamReader(FontByteFunc next, void* data) : next_(next), data_(data) {}

    // Answers -1 when the byte cannot be read, so it never equals a real byte value.
    int GetByte(int64_t pos) {
        if (!Fill(pos, 1)) return -1;
        return buf_[pos - start_];
    }
    bool GetU16BE(int64_t pos, uint32_t* v) { return GetUVarBE(pos, 2, v); }
    bool GetU32BE(int64_t pos, uint32_t* v) { return GetUVarBE(pos, 4, v); }
    bool GetU32LE(int64_t pos, uint32_t* v) {
        if (!Fill(pos, 4)) return false;
        const unsigned char* p = buf_ + (pos - start_);
        *v = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
             (uint32_t(p[3]) << 24);
        return true;
    }
    bool GetUVarBE(int64_t pos, int size, uint32_t* v) {
        if (size < 1 || size > 4 || !Fill(pos, size)) return false;
        uint32_t x = 0;
        for (int i = 0; i < size; ++i) x = (x << 8) | buf_[pos - start_ + i];
        *v = x;
        return true;
    }
    bool Compare(int64_t pos, const char* text) {
        int n = static_cast<int>(std::strlen(text));
        return Fill(pos, n) && !std::memcmp(buf_ + (pos - start_), text, size_t(n));
    }

private:
    // Makes bytes pos to pos + size - 1 present in buf_. A request before the window start fails,
    // one that overlaps the window moves the overlap to the front, and one past it reads and
    // discards the gap first. With the window at 0-99, a request for 20 bytes at 90 moves 90-99 to
    // the front and reads 10 more.
    bool Fill(int64_t pos, int size) {
        // Sizes up to the buffer and positions up to INT_MAX - 1024 keep pos + size from
        // overflowing.
        if (size < 0 || size > kWindow || pos < 0 || pos > INT_MAX - kWindow) return false;
        if (pos < start_) return false;
        if (pos + size <= start_ + length_) return true;
        if (pos < start_ + length_) {
            int keep = static_cast<int>(start_ + length_ - pos);
            std::memmove(buf_, buf_ + (pos - start_), size_t(keep));
            length_ = keep;
        } else {
            for (int64_t skip = pos - (start_ + length_); skip > 0; --skip) {
                if (next_(data_) < 0) return false;
            }
            length_ = 0;
        }
        start_ = pos;
        while (length_ < size) {
            int c = next_(data_);
            if (c < 0) return false;
            buf_[length_++] = static_cast<unsigned char>(c);
        }
        return true;
    }

    FontByteFunc next_;
    void* data_;
    int64_t start_ = 0;
    int length_ = 0;
    unsigned char buf_[kWindow];
};

// 8-bit or CID-keyed CFF at start; kFontUnknown on any failed read or check.
FontFileFormat ClassifyCff(StreamReader& r, int64_t start) {
    // Requires header version bytes 1 and 0 and a header offSize of 1 to 4.
    if (r.GetByte(start) != 1 || r.GetByte(start + 1) != 0) return kFontUnknown;
    int hdrSize = r.GetByte(start + 2);
    int offSize0 = r.GetByte(start + 3);
    if (hdrSize < 0 || offSize0 < 1 || offSize0 > 4) return kFontUnknown;
    int64_t pos = start + hdrSize;
    uint32_t count;
    if (!r.GetU16BE(pos, &count)) return kFontUnknown;
    // Skips the Name INDEX: an empty one is just its count; otherwise its end is the data start
    // plus the last offset.
    if (count == 0) {
        pos += 2;
    } else {
        int offSize = r.GetByte(pos + 2);
        if (offSize < 1 || offSize > 4) return kFontUnknown;
        uint32_t last;
        if (!r.GetUVarBE(pos + 3 + int64_t(count) * offSize, offSize, &last) || last > INT_MAX) {
            return kFontUnknown;
        }
        pos = pos + 3 + int64_t(count + 1) * offSize + last - 1;
    }
    // The Top DICT INDEX.
    if (!r.GetU16BE(pos, &count) || count < 1) return kFontUnknown;
    int offSize = r.GetByte(pos + 2);
    if (offSize < 1 || offSize > 4) return kFontUnknown;
    uint32_t off0, off1;
    if (!r.GetUVarBE(pos + 3, offSize, &off0) || !r.GetUVarBE(pos + 3 + offSize, offSize, &off1) ||
        off0 > INT_MAX || off1 > INT_MAX || off0 > off1) {
        return kFontUnknown;
    }
    // Top DICT object 0 spans dataStart + off0 to dataStart + off1, with 1-based offsets as in
    // FoFiType1C::ReadIndex.
    int64_t dataStart = pos + 3 + int64_t(count + 1) * offSize - 1;
    int64_t dictStart = dataStart + off0, dictEnd = dataStart + off1;
    int64_t p = dictStart;
    // Skips up to three integer operands; if exactly three are followed by operator bytes 12 30
    // (what FoFiType1C::IsCidKeyed tests as 0x0C1E), the font is CID-keyed. Any other byte, a real
    // number included, or an early end of the DICT answers 8-bit.
    for (int i = 0; i < 3; ++i) {
        if (p >= dictEnd) return kFontCff8Bit;
        int b = r.GetByte(p);
        if (b == 28) {
            p += 3;
        } else if (b == 29) {
            p += 5;
        } else if (b >= 247 && b <= 254) {
            p += 2;
        } else if (b >= 32 && b <= 246) {
            p += 1;
        } else {
            return kFontCff8Bit;
        }
    }
    if (p + 2 <= dictEnd && r.GetByte(p) == 12 && r.GetByte(p + 1) == 30) return kFontCffCid;
    return kFontCff8Bit;
}

FontFileFormat Identify(StreamReader& r) {
    if (r.Compare(0, "%!PS-AdobeFont-1") || r.Compare(0, "%!FontType1")) return kFontType1Pfa;
    uint32_t n;
    // A PFB begins with segment bytes 0x80 0x01 and a little-endian segment length, which must be
    // long enough to hold the text compared at byte 6.
    if (r.GetByte(0) == 0x80 && r.GetByte(1) == 0x01 && r.GetU32LE(2, &n) &&
        ((n >= 16 && r.Compare(6, "%!PS-AdobeFont-1")) ||
         (n >= 11 && r.Compare(6, "%!FontType1")))) {
        return kFontType1Pfb;
    }
    uint32_t tag;
    if (r.GetU32BE(0, &tag)) {
        if (tag == 0x00010000u || tag == 0x74727565u) return kFontTrueType;
        if (tag == 0x74746366u) return kFontTrueTypeCollection;
        // For this tag, walks the table directory (table count at byte 4, 16-byte entries from
        // byte 12) to the first CFF table and classifies the CFF data at its offset; any other
        // result, or no CFF table, gives kFontUnknown.
        if (tag == 0x4F54544Fu) {
            uint32_t tables;
            if (!r.GetU16BE(4, &tables)) return kFontUnknown;
            for (uint32_t i = 0; i < tables; ++i) {
                int64_t entry = 12 + int64_t(i) * 16;
                uint32_t t;
                if (!r.GetU32BE(entry, &t)) return kFontUnknown;
                if (t != 0x43464620u) continue;  // "CFF "
                uint32_t offset;
                if (!r.GetU32BE(entry + 8, &offset) || offset >= 2147483647u) return kFontUnknown;
                FontFileFormat f = ClassifyCff(r, offset);
                if (f == kFontCff8Bit) return kFontOpenTypeCff8Bit;
                if (f == kFontCffCid) return kFontOpenTypeCffCid;
                return kFontUnknown;
            }
            return kFontUnknown;
        }
    }
    // Later reads must not go backward: the leading checks looked at bytes 0-3.
    int b0 = r.GetByte(0), b1 = r.GetByte(1), b2 = r.GetByte(2);
    // A bare CFF header at byte 0, or one shifted by a single leading byte.
    if (b0 == 1 && b1 == 0) return ClassifyCff(r, 0);
    if (b1 == 1 && b2 == 0) return ClassifyCff(r, 1);
    return kFontUnknown;
}

}  // namespace

FontFileFormat FontFileIdentifier::IdentifyStream(FontByteFunc next, void* data) {
    // A null callback is an error rather than an unknown format.
    if (!next) return kFontError;
    StreamReader reader(next, data);
    return Identify(reader);
}

FontFileFormat FontFileIdentifier::IdentifyBytes(const unsigned char* data, int length) {
    // Presents a memory buffer through the callback, answering -1 once length bytes have been
    // given.
    struct Mem {
        const unsigned char* d;
        int n;
        int pos;
        static int Next(void* self) {
            auto* m = static_cast<Mem*>(self);
            return m->pos < m->n ? m->d[m->pos++] : -1;
        }
    } mem{data, length, 0};
    return IdentifyStream(&Mem::Next, &mem);
}
