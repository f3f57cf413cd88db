// Image file headers made byte by byte, for tests of what is judged before decoding: a
// declared size costs nothing to write, so decompression bombs are a few bytes long.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace kompax_test {
namespace image_bytes {

inline std::string Le16(unsigned v) {
    return std::string{char(v & 0xFF), char((v >> 8) & 0xFF)};
}
inline std::string Le32(unsigned v) {
    return Le16(v & 0xFFFF) + Le16(v >> 16);
}
inline std::string Be16(unsigned v) {
    return std::string{char((v >> 8) & 0xFF), char(v & 0xFF)};
}
inline std::string Be32(unsigned v) {
    return Be16(v >> 16) + Be16(v & 0xFFFF);
}

inline std::string Png(unsigned w, unsigned h) {
    return std::string("\x89PNG\r\n\x1a\n", 8) + Be32(13) + "IHDR" + Be32(w) + Be32(h) +
           std::string("\x08\x06\0\0\0", 5) + Be32(0);
}

// A GIF of a screen with frames of the sizes given (each with a one-block image body).
inline std::string Gif(unsigned sw, unsigned sh,
                       std::initializer_list<std::pair<unsigned, unsigned>> frames,
                       bool trailer = true) {
    std::string g = "GIF89a" + Le16(sw) + Le16(sh) + std::string("\x80\0\0", 3) +
                    std::string("\0\0\0\xff\xff\xff", 6);  // two-colour global table
    g += std::string("\x21\xf9\x04\0\0\0\0\0", 8);         // graphic control extension
    for (const auto& f : frames) {
        g += "\x2c" + Le16(0) + Le16(0) + Le16(f.first) + Le16(f.second) + std::string(1, '\0');
        g += std::string("\x02\x02\x44\x01\0", 5);  // code size, one data block, end
    }
    if (trailer) g += "\x3b";
    return g;
}

inline std::string BmpInfo(int w, int h) {
    return "BM" + Le32(54) + Le32(0) + Le32(54) + Le32(40) + Le32(unsigned(w)) + Le32(unsigned(h)) +
           Le16(1) + Le16(24) + Le32(0) + Le32(0) + Le32(0) + Le32(0) + Le32(0) + Le32(0);
}

inline std::string BmpCore(unsigned w, unsigned h) {
    return "BM" + Le32(26) + Le32(0) + Le32(26) + Le32(12) + Le16(w) + Le16(h) + Le16(1) + Le16(24);
}

inline std::string Jpeg(unsigned char sof, unsigned w, unsigned h) {
    std::string j("\xff\xd8", 2);
    j += std::string("\xff\xe0", 2) + Be16(16) + std::string("JFIF\0\1\1\0\0\1\0\1\0\0", 14);
    j += std::string("\xff\xfe", 2) + Be16(6) + "note";  // a comment
    j += std::string("\xff\xff", 2);                     // a fill byte before the next marker
    j += std::string{'\xff', char(sof)} + Be16(11) + std::string(1, '\x08') + Be16(h) + Be16(w) +
         std::string("\x01\x01\x11\x00", 4);
    j += std::string("\xff\xda", 2) + Be16(8) + std::string("\x01\x01\x00\x00\x3f\x00", 6);
    return j;
}

inline std::string Tiff(bool little, unsigned w, unsigned h, bool longs) {
    auto u16 = [little](unsigned v) { return little ? Le16(v) : Be16(v); };
    auto u32 = [little](unsigned v) { return little ? Le32(v) : Be32(v); };
    auto entry = [&](unsigned tag, unsigned value) {
        if (longs) return u16(tag) + u16(4) + u32(1) + u32(value);
        return u16(tag) + u16(3) + u32(1) + u16(value) + u16(0);
    };
    return std::string(little ? "II*\0" : "MM\0*", 4) + u32(8) + u16(3) + entry(256, w) +
           entry(257, h) + entry(258, 8) + u32(0);
}

inline std::string Pcx(unsigned w, unsigned h) {
    std::string p("\x0a\x05\x01\x08", 4);
    p += Le16(10) + Le16(20) + Le16(10 + w - 1) + Le16(20 + h - 1);
    p.resize(128, '\0');
    return p;
}

// An icon file holding the pictures given (each a BMP info header or a PNG header).
inline std::string Ico(const std::vector<std::string>& pictures, unsigned kind = 1) {
    std::string head = Le16(0) + Le16(kind) + Le16(unsigned(pictures.size()));
    std::size_t offset = 6 + 16 * pictures.size();
    std::string body;
    for (const std::string& p : pictures) {
        head += std::string(8, '\0') + Le32(unsigned(p.size())) + Le32(unsigned(offset));
        offset += p.size();
        body += p;
    }
    return head + body;
}

inline std::string IcoBmp(int w, int h2) {
    return BmpInfo(w, h2).substr(14);
}

// The smallest complete GIF: one transparent pixel.
inline std::string OnePixelGif() {
    return std::string(
        "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00\x21\xf9\x04\x01\x00\x00"
        "\x00\x00\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b",
        43);
}

// Pictures of a kind that has no signature or a text one, complete enough to decode. Each
// is 2x2 unless said otherwise; `rgb` gives the pixels row by row from the top, 3 bytes each.

// An XPM of the given size and its colour lines and rows, as an editor writes it.
inline std::string Xpm(const std::string& values, std::initializer_list<const char*> lines) {
    std::string x = "/* XPM */\nstatic const char* picture[] = {\n\"" + values + "\"";
    for (const char* line : lines) x += std::string(",\n\"") + line + "\"";
    return x + "};\n";
}

// An uncompressed true-colour TGA, rows from the top.
inline std::string Tga(unsigned w, unsigned h, const std::string& rgb) {
    std::string t = std::string("\0\0\x02", 3) + std::string(5, '\0') + Le16(0) + Le16(0) +
                    Le16(w) + Le16(h) + std::string("\x18\x20", 2);
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) t += {rgb[i + 2], rgb[i + 1], rgb[i]};
    return t;
}

inline std::string BeChunk(const char* id, const std::string& body) {
    std::string c = std::string(id, 4) + Be32(unsigned(body.size())) + body;
    if (body.size() % 2) c += '\0';
    return c;
}
inline std::string LeChunk(const char* id, const std::string& body) {
    std::string c = std::string(id, 4) + Le32(unsigned(body.size())) + body;
    if (body.size() % 2) c += '\0';
    return c;
}

// An uncompressed one-plane ILBM of two colours; `rows` holds each row's bit plane (two
// bytes a row for widths up to 16), 1 bits in the second colour.
inline std::string Iff(unsigned w, unsigned h, const std::string& palette,
                       const std::string& rows) {
    const std::string bmhd = Be16(w) + Be16(h) + Be16(0) + Be16(0) + std::string("\x01\0\0\0", 4) +
                             Be16(0) + std::string("\x01\x01", 2) + Be16(w) + Be16(h);
    const std::string form =
        "ILBM" + BeChunk("BMHD", bmhd) + BeChunk("CMAP", palette) + BeChunk("BODY", rows);
    return "FORM" + Be32(unsigned(form.size())) + form;
}

// A complete icon file of one 24-bit picture, opaque, rows from the top.
inline std::string Ico24(unsigned w, unsigned h, const std::string& rgb) {
    const unsigned stride = (w * 3 + 3) / 4 * 4, maskStride = ((w + 31) / 32) * 4;
    std::string dib = Le32(40) + Le32(w) + Le32(2 * h) + Le16(1) + Le16(24) + Le32(0) + Le32(0) +
                      Le32(0) + Le32(0) + Le32(0) + Le32(0);
    for (unsigned y = h; y-- > 0;) {  // bottom-up
        std::string row;
        for (unsigned x = 0; x < w; ++x) {
            const std::size_t i = (std::size_t(y) * w + x) * 3;
            row += {rgb[i + 2], rgb[i + 1], rgb[i]};
        }
        row.resize(stride, '\0');
        dib += row;
    }
    dib += std::string(std::size_t(maskStride) * h, '\0');
    return Le16(0) + Le16(1) + Le16(1) + std::string{char(w), char(h), 0, 0} + Le16(1) + Le16(24) +
           Le32(unsigned(dib.size())) + Le32(22) + dib;
}

// An animated cursor whose frames are the icon files given.
inline std::string Ani(const std::vector<std::string>& icons) {
    const std::string anih = Le32(36) + Le32(unsigned(icons.size())) +
                             Le32(unsigned(icons.size())) + Le32(0) + Le32(0) + Le32(0) + Le32(0) +
                             Le32(10) + Le32(1);
    std::string frames = "fram";
    for (const std::string& icon : icons) frames += LeChunk("icon", icon);
    const std::string body = "ACON" + LeChunk("anih", anih) + LeChunk("LIST", frames);
    return "RIFF" + Le32(unsigned(body.size())) + body;
}

}  // namespace image_bytes
}  // namespace kompax_test
