/*
 * Parses a CFF font program just far enough to expose its name, glyph count, charset and built-in
 * encoding. Make and Load run Parse, which walks the header and then the Name, Top DICT, String
 * and Global Subr INDEXes in file order, then the Top DICT operators, the Private DICTs (through
 * the FDArray when CID-keyed), the CharStrings INDEX, FDSelect, charset and encoding. DICT reading
 * shares the member operand stack stack_ with per-operator callbacks, which read their operands
 * from it before ReadDict clears it. Any failed bounds check makes Parse false, and the factory
 * then answers null.
 */
#include "pdf/graphics/FoFiType1C.h"

#include <charconv>
#include <climits>

#include "pdf/core/StandardFontData.h"

namespace {
// Depth of the DICT operand stack; numbers beyond it are dropped rather than failing the read.
constexpr int kMaxOperands = 49;
// Longest string GetString returns; longer String INDEX objects are truncated.
constexpr int kMaxStringLength = 255;
}  // namespace

FoFiType1C::FoFiType1C(const unsigned char* data, int length, bool owns)
    : FoFiBase(data, length, owns) {}

std::unique_ptr<FoFiType1C> FoFiType1C::Make(const unsigned char* data, int length) {
    std::unique_ptr<FoFiType1C> p(new FoFiType1C(data, length, false));
    // A parse failure discards the parser, so callers never receive a partly parsed font.
    if (!p->Parse()) return nullptr;
    return p;
}

std::unique_ptr<FoFiType1C> FoFiType1C::Load(const char* path) {
    int length = 0;
    unsigned char* data = ReadFile(path, &length);
    if (!data) return nullptr;
    // Passes owns as true for the buffer from ReadFile, where Make passes false for data the
    // caller keeps.
    std::unique_ptr<FoFiType1C> p(new FoFiType1C(data, length, true));
    if (!p->Parse()) return nullptr;
    return p;
}

// Fills index from the INDEX at pos: a 2-byte count, a 1-byte offSize, count + 1 offsets of
// offSize bytes, then the objects. For example, pos 10, count 2 and offSize 1 put the offsets at
// 13-15 and make dataStart 15; a last offset of 7 makes end 22, where the next INDEX begins.
bool FoFiType1C::ReadIndex(int64_t pos, Index* index) {
    bool ok = true;
    index->pos = pos;
    index->count = GetU16BE(pos, &ok);
    if (!ok) return false;
    // An empty INDEX is only its 2-byte count, with no offSize or offset array.
    if (index->count == 0) {
        index->offSize = 0;
        index->dataStart = pos + 2;
        index->end = pos + 2;
        return true;
    }
    index->offSize = GetByte(pos + 2, &ok);
    if (!ok || index->offSize < 1 || index->offSize > 4) return false;
    index->dataStart = pos + 3 + int64_t(index->count + 1) * index->offSize - 1;
    // The offset array must end inside the data before any offset is read from it.
    if (index->dataStart >= GetLength()) return false;
    // The last of the count + 1 offsets marks the end of the object data.
    uint32_t last =
        GetUVarBE(pos + 3 + int64_t(index->count) * index->offSize, index->offSize, &ok);
    if (!ok) return false;
    index->end = index->dataStart + last;
    return index->end >= index->dataStart && index->end <= GetLength();
}

// Answers object i's byte range from offsets i and i + 1 added to dataStart; because offsets are
// 1-based, an offset of 1 is the first data byte. An out-of-range i, an offset of 0, decreasing
// offsets or an object past end all fail.
bool FoFiType1C::GetIndexObject(const Index& index, int i, int64_t* pos, int* length) {
    if (i < 0 || i >= index.count) return false;
    bool ok = true;
    int64_t at = index.pos + 3 + int64_t(i) * index.offSize;
    uint32_t off1 = GetUVarBE(at, index.offSize, &ok);
    uint32_t off2 = GetUVarBE(at + index.offSize, index.offSize, &ok);
    if (!ok || off1 < 1 || off2 < off1) return false;
    int64_t start = index.dataStart + off1, end = index.dataStart + off2;
    if (end > index.end) return false;
    *pos = start;
    *length = static_cast<int>(end - start);
    return true;
}

// Decodes one DICT token at *pos and advances past it: an integer, a real, or an operator, where
// escaped operators become 0x0C00 plus the second byte (12 7 gives 0x0C07). end bounds only the
// real-number scan; the other forms rely on the byte readers' ok flag.
bool FoFiType1C::ReadOperand(int64_t* pos, int64_t end, Operand* out) {
    bool ok = true;
    int b0 = GetByte(*pos, &ok);
    if (!ok) return false;
    out->isNumber = true;
    out->isReal = false;
    out->op = 0;
    // 28 and 29 carry a signed 16- or 32-bit big-endian integer after the lead byte.
    if (b0 == 28) {
        int v = GetU16BE(*pos + 1, &ok);
        out->value = static_cast<int16_t>(v);
        *pos += 3;
    } else if (b0 == 29) {
        uint32_t v = GetUVarBE(*pos + 1, 4, &ok);
        out->value = static_cast<int32_t>(v);
        *pos += 5;
    } else if (b0 == 30) {
        // A real is packed as nibbles up to an 0xF nibble: bytes 0x1A 0x5F spell 1, ., 5 and stop,
        // giving 1.5. A nibble of 0xD adds nothing, and text past 64 characters is dropped.
        char buf[65];
        int n = 0;
        ++*pos;
        bool done = false;
        while (!done) {
            if (*pos >= end) return false;
            int b = GetByte((*pos)++, &ok);
            if (!ok) return false;
            for (int half = 0; half < 2 && !done; ++half) {
                int nib = half == 0 ? b >> 4 : b & 0xF;
                const char* add = nullptr;
                char digit[2] = {0, 0};
                if (nib <= 9) {
                    digit[0] = char('0' + nib);
                    add = digit;
                } else if (nib == 0xA) {
                    add = ".";
                } else if (nib == 0xB) {
                    add = "e";
                } else if (nib == 0xC) {
                    add = "e-";
                } else if (nib == 0xE) {
                    add = "-";
                } else if (nib == 0xF) {
                    done = true;
                }
                for (; add && *add && n < 64; ++add) buf[n++] = *add;
            }
        }
        buf[n] = 0;
        double v = 0;
        // Text that from_chars cannot read leaves v at 0.
        std::from_chars(buf, buf + n, v);
        out->value = v;
        out->isReal = true;
        return true;
    } else if (b0 >= 32 && b0 <= 246) {
        // One-byte integers: byte b gives b - 139, so 139 is 0 and 32 is -107.
        out->value = b0 - 139;
        *pos += 1;
    } else if (b0 >= 247 && b0 <= 250) {
        // Two-byte positive integers: 247 0 gives 108 and 250 255 gives 1131.
        int b1 = GetByte(*pos + 1, &ok);
        out->value = (b0 - 247) * 256 + b1 + 108;
        *pos += 2;
    } else if (b0 >= 251 && b0 <= 254) {
        // The negative mirror: 251 0 gives -108 and 254 255 gives -1131.
        int b1 = GetByte(*pos + 1, &ok);
        out->value = -(b0 - 251) * 256 - b1 - 108;
        *pos += 2;
    } else if (b0 == 12) {
        int b1 = GetByte(*pos + 1, &ok);
        out->isNumber = false;
        out->op = 0x0C00 + b1;
        *pos += 2;
    } else {
        out->isNumber = false;
        out->op = b0;
        *pos += 1;
    }
    // ok carries any out-of-data read from the branches above.
    return ok;
}

// Requires the whole DICT to lie in the data. Each operator sees on stack_ only the numbers pushed
// since the previous operator, and the stack is cleared after its callback, so callbacks must copy
// what they need.
template <typename OnOp>
bool FoFiType1C::ReadDict(int64_t pos, int length, OnOp onOp) {
    if (!CheckRegion(pos, length)) return false;
    int64_t end = pos + length;
    stack_.clear();
    while (pos < end) {
        Operand o;
        if (!ReadOperand(&pos, end, &o)) return false;
        if (o.isNumber) {
            if (static_cast<int>(stack_.size()) < kMaxOperands) stack_.push_back(o);
        } else {
            onOp(o.op);
            stack_.clear();
        }
    }
    return true;
}

// An offset or size of 0 counts as no Private DICT; a negative size, which toOffset makes from a
// negative operand, fails.
bool FoFiType1C::ReadPrivateDict(int64_t offset, int64_t size) {
    if (offset == 0 || size == 0) return true;
    if (size < 0 || size > INT_MAX) return false;
    // Its values serve nothing here, but it must read cleanly.
    return ReadDict(offset, static_cast<int>(size), [](int) {});
}

bool FoFiType1C::Parse() {
    bool ok = true;
    // SkipFirstByte is called when byte 0 is not 1, the CFF major version; FontFileIdentifier
    // likewise accepts a CFF header that starts at byte 1.
    if (GetLength() > 0 && GetData()[0] != 1) SkipFirstByte();
    // Header byte 2 is the header size, which is where the Name INDEX starts.
    int hdrSize = GetByte(2, &ok);
    if (!ok) return false;
    // The four INDEXes sit back to back, so each one starts at the previous one's end.
    if (!ReadIndex(hdrSize, &nameIndex_) || !ReadIndex(nameIndex_.end, &topDictIndex_) ||
        !ReadIndex(topDictIndex_.end, &stringIndex_) ||
        !ReadIndex(stringIndex_.end, &gsubrIndex_)) {
        return false;
    }
    // Standard subroutine bias from the gsubr count: 500 subrs give 107, 2000 give 1131 and 40000
    // give 32768.
    gsubrBias_ = gsubrIndex_.count < 1240 ? 107 : gsubrIndex_.count < 33900 ? 1131 : 32768;
    int64_t pos;
    int len;
    // Only the first name is used; without it hasName_ stays false and GetName answers null.
    if (GetIndexObject(nameIndex_, 0, &pos, &len)) {
        name_.assign(reinterpret_cast<const char*>(GetData() + pos), size_t(len));
        hasName_ = true;
    }
    if (!GetIndexObject(topDictIndex_, 0, &pos, &len)) return false;
    TopDict& td = topDict_;
    // Operand i of the current operator, or 0 when fewer were pushed.
    auto arg = [this](size_t i) { return i < stack_.size() ? stack_[i].value : 0.0; };
    // Positive values below INT_MAX truncate to an offset and negatives become -1; 0, NaN and
    // values too large all become 0, which the readers treat as absent or as a predefined table.
    auto toOffset = [](double v) {
        return v > 0 && v < double(INT_MAX) ? int64_t(v) : v < 0 ? int64_t(-1) : int64_t(0);
    };
    bool topOk = ReadDict(pos, len, [&](int op) {
        // Records only the first operator, which IsCidKeyed and the encoding step test later.
        if (td.firstOp < 0) td.firstOp = op;
        switch (op) {
            // FontMatrix needs all six operands; with fewer, the default 0.001 scale stays.
            case 0x0C07:
                if (stack_.size() >= 6) {
                    for (size_t i = 0; i < 6; ++i) td.fontMatrix[i] = arg(i);
                    td.hasFontMatrix = true;
                }
                break;
            case 15:
                if (!stack_.empty()) td.charsetOffset = toOffset(arg(0));
                break;
            case 16:
                if (!stack_.empty()) td.encodingOffset = toOffset(arg(0));
                break;
            case 17:
                if (!stack_.empty()) td.charStringsOffset = toOffset(arg(0));
                break;
            // Private takes size first and offset second.
            case 18:
                if (stack_.size() >= 2) {
                    td.privateSize = toOffset(arg(0));
                    td.privateOffset = toOffset(arg(1));
                }
                break;
            case 0x0C24:
                if (!stack_.empty()) td.fdArrayOffset = toOffset(arg(0));
                break;
            case 0x0C25:
                if (!stack_.empty()) td.fdSelectOffset = toOffset(arg(0));
                break;
            default:
                break;
        }
    });
    if (!topOk) return false;
    // CID-keyed fonts keep one Private DICT per Font DICT in the FDArray instead of one in the Top
    // DICT.
    if (IsCidKeyed()) {
        if (td.fdArrayOffset > 0) {
            Index fdArray;
            if (!ReadIndex(td.fdArrayOffset, &fdArray)) return false;
            for (int i = 0; i < fdArray.count; ++i) {
                if (!GetIndexObject(fdArray, i, &pos, &len)) return false;
                int64_t privSize = 0, privOffset = 0;
                if (!ReadDict(pos, len, [&](int op) {
                        if (op == 18 && stack_.size() >= 2) {
                            privSize = toOffset(arg(0));
                            privOffset = toOffset(arg(1));
                        }
                    })) {
                    return false;
                }
                if (!ReadPrivateDict(privOffset, privSize)) return false;
            }
        }
    } else if (!ReadPrivateDict(td.privateOffset, td.privateSize)) {
        return false;
    }
    // A font without a CharStrings INDEX is rejected; its count sizes every later table.
    if (td.charStringsOffset <= 0 || !ReadIndex(td.charStringsOffset, &charStringsIndex_)) {
        return false;
    }
    glyphCount_ = charStringsIndex_.count;
    // FDSelect and the charset both need glyphCount_, so they are read after CharStrings.
    if (IsCidKeyed() && !ReadFdSelect()) return false;
    if (!ReadCharset()) return false;
    // A first operator of 0x0C1E or 0x0C14 skips the encoding, so encoding_ stays null.
    if (td.firstOp != 0x0C1E && td.firstOp != 0x0C14 && !ReadEncoding()) return false;
    return true;
}

// Maps each glyph to a Font DICT index; every glyph stays at 0 when the offset is absent or the
// format is neither 0 nor 3.
bool FoFiType1C::ReadFdSelect() {
    fdSelect_.assign(size_t(glyphCount_), 0);
    if (topDict_.fdSelectOffset <= 0) return true;
    bool ok = true;
    int64_t pos = topDict_.fdSelectOffset;
    int format = GetByte(pos, &ok);
    if (!ok) return false;
    // Format 0 holds one FD byte per glyph.
    if (format == 0) {
        if (!CheckRegion(pos + 1, glyphCount_)) return false;
        for (int i = 0; i < glyphCount_; ++i) fdSelect_[size_t(i)] = GetData()[pos + 1 + i];
    } else if (format == 3) {
        // Format 3 holds a range count and the first glyph, then for each range its FD and the
        // next range's first glyph, the last being the sentinel. With 2 ranges, first 0, then (0,
        // 5) and (1, 10), glyphs 0-4 get FD 0 and 5-9 get FD 1.
        int nRanges = GetU16BE(pos + 1, &ok);
        int gid0 = GetU16BE(pos + 3, &ok);
        pos += 5;
        for (int r = 0; r < nRanges && ok; ++r) {
            int fd = GetByte(pos, &ok);
            int gid1 = GetU16BE(pos + 1, &ok);
            // Range starts may not go backward or past the glyph count, which keeps the writes
            // inside fdSelect_.
            if (!ok || gid1 < gid0 || gid1 > glyphCount_) return false;
            for (int g = gid0; g < gid1; ++g) fdSelect_[size_t(g)] = static_cast<unsigned char>(fd);
            gid0 = gid1;
            pos += 3;
        }
    }
    return ok;
}

// Offsets 0, 1 and 2 select predefined charsets. Any other offset points to a table of SIDs for
// glyphs from 1 up, since glyph 0 keeps SID 0; an unknown format leaves every SID 0.
bool FoFiType1C::ReadCharset() {
    int64_t off = topDict_.charsetOffset;
    if (off == 0) {
        charset_ = kCffISOAdobeCharset;
        charsetLength_ = kCffISOAdobeCharsetSize;
        return true;
    }
    if (off == 1) {
        charset_ = kCffExpertCharset;
        charsetLength_ = kCffExpertCharsetSize;
        return true;
    }
    if (off == 2) {
        charset_ = kCffExpertSubsetCharset;
        charsetLength_ = kCffExpertSubsetCharsetSize;
        return true;
    }
    ownedCharset_.assign(size_t(glyphCount_), 0);
    charset_ = ownedCharset_.data();
    charsetLength_ = glyphCount_;
    bool ok = true;
    int format = GetByte(off, &ok);
    if (!ok) return false;
    int64_t pos = off + 1;
    if (format == 0) {
        for (int g = 1; g < glyphCount_ && ok; ++g) {
            ownedCharset_[size_t(g)] = static_cast<unsigned short>(GetU16BE(pos, &ok));
            pos += 2;
        }
    } else if (format == 1 || format == 2) {
        // Each range gives a first SID and a count of further SIDs, one byte long in format 1 and
        // two in format 2: first 100 with 2 left gives the next three glyphs 100, 101 and 102.
        // Filling stops at glyphCount_, even in mid-range.
        int g = 1;
        while (g < glyphCount_ && ok) {
            int first = GetU16BE(pos, &ok);
            int left = format == 1 ? GetByte(pos + 2, &ok) : GetU16BE(pos + 2, &ok);
            pos += format == 1 ? 3 : 4;
            if (!ok) break;
            for (int j = 0; j <= left && g < glyphCount_; ++j) {
                ownedCharset_[size_t(g++)] = static_cast<unsigned short>((first + j) & 0xFFFF);
            }
        }
    }
    return ok;
}

int FoFiType1C::GlyphSid(int glyph) const {
    if (glyph < 0 || glyph >= charsetLength_ || !charset_) return -1;
    return charset_[glyph];
}

// SIDs below kCffStandardStringCount name standard strings, and higher ones index the String INDEX
// from 0; a negative or unknown SID gives an empty string.
std::string FoFiType1C::GetString(int sid) {
    if (sid < 0) return std::string();
    if (sid < kCffStandardStringCount) return kCffStandardStrings[sid];
    int64_t pos;
    int len;
    if (!GetIndexObject(stringIndex_, sid - kCffStandardStringCount, &pos, &len)) {
        return std::string();
    }
    if (len > kMaxStringLength) len = kMaxStringLength;
    return std::string(reinterpret_cast<const char*>(GetData() + pos), size_t(len));
}

// Offsets 0 and 1 select the predefined tables. Otherwise the low 7 format bits choose the code
// layout and bit 0x80 adds supplements; codes reach glyph names through each glyph's SID, starting
// at glyph 1.
bool FoFiType1C::ReadEncoding() {
    int64_t off = topDict_.encodingOffset;
    if (off == 0) {
        encoding_ = kStandardEncoding;
        return true;
    }
    if (off == 1) {
        encoding_ = kCffExpertEncoding;
        return true;
    }
    encodingNames_.assign(256, std::string());
    std::vector<bool> set(256, false);
    // Codes outside 0-255 and glyphs without a SID are skipped; a later assignment to a code
    // replaces an earlier one.
    auto assign = [&](int code, int sid) {
        if (code < 0 || code > 255 || sid < 0) return;
        encodingNames_[size_t(code)] = GetString(sid);
        set[size_t(code)] = true;
    };
    bool ok = true;
    int format = GetByte(off, &ok);
    if (!ok) return false;
    int64_t pos = off + 1;
    // Format 0 holds a count n, then one code byte each for glyphs 1 to n; glyphs past the glyph
    // count are skipped.
    if ((format & 0x7F) == 0) {
        int n = GetByte(pos, &ok);
        for (int i = 1; i <= n && ok; ++i) {
            int code = GetByte(pos + i, &ok);
            if (ok && i < glyphCount_) assign(code, GlyphSid(i));
        }
        // Supplements start right after the n codes.
        pos += 1 + n;
    } else if ((format & 0x7F) == 1) {
        // Format 1 holds ranges, each a first code and a count of further codes, given to
        // consecutive glyphs: a first range of code 65 with 2 left gives glyphs 1-3 codes 65-67.
        int nRanges = GetByte(pos, &ok);
        ++pos;
        int glyph = 1;
        for (int r = 0; r < nRanges && ok; ++r) {
            int c = GetByte(pos, &ok);
            int left = GetByte(pos + 1, &ok);
            pos += 2;
            for (int j = 0; j <= left && glyph < glyphCount_ && ok; ++j, ++glyph) {
                if (c + j <= 255) assign(c + j, GlyphSid(glyph));
            }
        }
    }
    // Each supplement pairs a code directly with a SID, which may already belong to a glyph.
    if (ok && (format & 0x80)) {
        int nSups = GetByte(pos, &ok);
        ++pos;
        for (int i = 0; i < nSups && ok; ++i) {
            int code = GetByte(pos, &ok);
            int sid = GetU16BE(pos + 1, &ok);
            pos += 3;
            if (ok) assign(code, sid);
        }
    }
    if (!ok) return false;
    // The table points into encodingNames_, so encodingNames_ must stay unchanged while encoding_
    // is used.
    ownedEncoding_.assign(256, nullptr);
    for (size_t c = 0; c < 256; ++c) {
        if (set[c]) ownedEncoding_[c] = encodingNames_[c].c_str();
    }
    encoding_ = ownedEncoding_.data();
    return true;
}
