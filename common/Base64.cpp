/*
 * Builds two 256-entry lookup tables once during static initialisation, then decodes four
 * characters per step into up to three bytes, stopping at the first padding character.
 */
#include "common/Base64.h"

#include <array>
#include <cstdint>

namespace Orvane {

namespace {

using Table = std::array<std::uint8_t, 256>;

Table MakeTable(char c62, char c63) {
    Table t;
    // Characters outside the alphabet map to 255 rather than failing, and their bits go into the
    // output.
    t.fill(255);
    for (int i = 0; i < 26; ++i) {
        t[static_cast<unsigned char>('A' + i)] = static_cast<std::uint8_t>(i);
        t[static_cast<unsigned char>('a' + i)] = static_cast<std::uint8_t>(26 + i);
    }
    for (int i = 0; i < 10; ++i)
        t[static_cast<unsigned char>('0' + i)] = static_cast<std::uint8_t>(52 + i);
    t[static_cast<unsigned char>(c62)] = 62;
    t[static_cast<unsigned char>(c63)] = 63;
    return t;
}

const Table kStandard = MakeTable('+', '/');
const Table kAlternate = MakeTable('*', '-');

}  // namespace

void Base64Decode(const char* text, std::size_t count, std::string& out, bool alternate) {
    out.clear();
    if (text == nullptr || count == 0) return;
    out.reserve(count / 4 * 3 + 3);
    const Table& table = alternate ? kAlternate : kStandard;
    // Characters past the end read as NUL, which lies outside the alphabet.
    auto at = [&](std::size_t i) -> unsigned char {
        return i < count ? static_cast<unsigned char>(text[i]) : 0;
    };
    for (std::size_t off = 0; off < count; off += 4) {
        const unsigned a = table[at(off)];
        const unsigned b = table[at(off + 1)];
        const unsigned c = table[at(off + 2)];
        const unsigned d = table[at(off + 3)];
        // The modulo keeps a 255 entry within one byte. For "TWE=": T=19 and W=22 give 19*4+1=77,
        // 'M'; then 22*16+1=353, which mod 256 is 97, 'a'; the '=' then ends decoding.
        out.push_back(static_cast<char>((a * 4 + (b / 16) % 4) % 256));
        if (off + 2 < count) {
            // A '=' in third or fourth place ends decoding, discarding any later groups.
            if (at(off + 2) == '=') return;
            out.push_back(static_cast<char>((b * 16 + (c / 4) % 16) % 256));
        }
        if (off + 3 < count) {
            if (at(off + 3) == '=') return;
            out.push_back(static_cast<char>((c * 64 + d) % 256));
        }
    }
}

void Base64DecodeString(const std::string& in, std::string& out, bool alternate) {
    Base64Decode(in.data(), in.size(), out, alternate);
}

}  // namespace Orvane
