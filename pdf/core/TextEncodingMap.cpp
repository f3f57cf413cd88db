/*
 * Turns one Unicode value into output bytes for a registered encoding. A map from MakeResident
 * looks the value up in its ranges; a map from MakeFunction passes it to its function, such as
 * ToUtf8 or ToUcs2. Every path writes into the caller's buffer and returns the byte count, or 0
 * when the value has no code or the bytes do not fit in room.
 */
#include "pdf/core/TextEncodingMap.h"

TextEncodingMap* TextEncodingMap::MakeResident(const std::string& name, std::vector<Range> ranges,
                                               bool unicodeOut) {
    auto* m = new TextEncodingMap();
    m->name_ = name;
    m->kind_ = kResident;
    m->ranges_ = std::move(ranges);
    m->unicodeOut_ = unicodeOut;
    return m;
}

TextEncodingMap* TextEncodingMap::MakeFunction(const std::string& name, ConvertFunc func,
                                               bool unicodeOut) {
    auto* m = new TextEncodingMap();
    m->name_ = name;
    m->kind_ = kFunction;
    m->func_ = func;
    m->unicodeOut_ = unicodeOut;
    return m;
}

int TextEncodingMap::MapUnicode(unsigned u, char* buf, int room) const {
    // A function map never looks at its ranges; only resident maps leave func_ null and reach the
    // loop.
    if (func_) return func_(u, buf, room);
    for (const Range& r : ranges_) {
        // Ranges are tried in order, and the first one that holds u decides the result, even when
        // a later range also covers u.
        if (u < r.start || u > r.end) continue;
        if (r.bytes > room || r.bytes < 1 || r.bytes > 4) return 0;
        // Codes run on in step with the Unicode values: with start 0x41 and code 0x20, the value
        // 0x43 gives the code 0x22.
        unsigned code = r.code + (u - r.start);
        // Bytes are written most significant first: a 2-byte code 0x1234 becomes buf[0] 0x12 and
        // buf[1] 0x34.
        for (int i = r.bytes - 1; i >= 0; --i) {
            buf[i] = static_cast<char>(code & 0xFF);
            code >>= 8;
        }
        return r.bytes;
    }
    return 0;
}

int TextEncodingMap::ToUtf8(unsigned u, char* buf, int room) {
    if (u <= 0x7F) {
        if (room < 1) return 0;
        buf[0] = static_cast<char>(u);
        return 1;
    }
    if (u <= 0x7FF) {
        if (room < 2) return 0;
        // Example: 0xE9 takes this branch and becomes the two bytes 0xC3 0xA9.
        buf[0] = static_cast<char>(0xC0 | (u >> 6));
        buf[1] = static_cast<char>(0x80 | (u & 0x3F));
        return 2;
    }
    if (u <= 0xFFFF) {
        if (room < 3) return 0;
        buf[0] = static_cast<char>(0xE0 | (u >> 12));
        buf[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        buf[2] = static_cast<char>(0x80 | (u & 0x3F));
        return 3;
    }
    if (u <= 0x10FFFF) {
        if (room < 4) return 0;
        buf[0] = static_cast<char>(0xF0 | (u >> 18));
        buf[1] = static_cast<char>(0x80 | ((u >> 12) & 0x3F));
        buf[2] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        buf[3] = static_cast<char>(0x80 | (u & 0x3F));
        return 4;
    }
    return 0;
}

int TextEncodingMap::ToUcs2(unsigned u, char* buf, int room) {
    // Values above 0xFFFF have no two-byte form here, so they give 0 rather than a surrogate pair.
    if (u > 0xFFFF || room < 2) return 0;
    buf[0] = static_cast<char>(u >> 8);
    buf[1] = static_cast<char>(u & 0xFF);
    return 2;
}
