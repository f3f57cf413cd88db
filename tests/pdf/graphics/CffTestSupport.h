// Small CFF programs built byte by byte for the font parser and font tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace cfftest {

using Bytes = std::vector<unsigned char>;

inline Bytes B(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

inline void Put16(Bytes* b, int v) {
    b->push_back(static_cast<unsigned char>(v >> 8));
    b->push_back(static_cast<unsigned char>(v));
}

// An INDEX with one-byte offsets.
inline Bytes Index(const std::vector<Bytes>& objects) {
    Bytes b;
    Put16(&b, static_cast<int>(objects.size()));
    if (objects.empty()) return b;
    b.push_back(1);
    int off = 1;
    b.push_back(static_cast<unsigned char>(off));
    for (const Bytes& o : objects) {
        off += static_cast<int>(o.size());
        b.push_back(static_cast<unsigned char>(off));
    }
    for (const Bytes& o : objects) b.insert(b.end(), o.begin(), o.end());
    return b;
}

// A 5-byte DICT integer.
inline void DictInt(Bytes* b, int v) {
    b->push_back(29);
    for (int s = 24; s >= 0; s -= 8) b->push_back(static_cast<unsigned char>(v >> s));
}

struct CffSpec {
    int glyphs = 4;                                       // CharStrings count
    int charsetOffset = -1;                               // -1: a format 0 charset A, B, custom
    std::vector<int> encodingCodes = {0x41, 0x42, 0x80};  // format 0 codes of glyphs 1..
    int encodingOffset = -1;  // -1: the format 0 encoding above; 0 or 1 predefined
    bool rosFirst = false;
    bool zeroCharStrings = false;
};

// A small CFF: Name "TestFont", one string "custom" (SID 391).
inline Bytes MakeCff(const CffSpec& spec) {
    const int dictLen = (spec.rosFirst ? 5 * 3 + 2 : 0) + 6 * 3 + 3;
    const int top = 4 + 13 + (2 + 1 + 2 + dictLen) + 11 + 2;
    const int charset = top;
    const int charsetLen = spec.charsetOffset < 0 ? 1 + 2 * 3 : 0;
    const int encoding = charset + charsetLen;
    const int charStrings = encoding + 2 + static_cast<int>(spec.encodingCodes.size());
    Bytes dict;
    if (spec.rosFirst) {
        DictInt(&dict, 391);
        DictInt(&dict, 391);
        DictInt(&dict, 0);
        dict.push_back(12);
        dict.push_back(30);
    }
    DictInt(&dict, spec.charsetOffset < 0 ? charset : spec.charsetOffset);
    dict.push_back(15);
    DictInt(&dict, spec.encodingOffset < 0 ? encoding : spec.encodingOffset);
    dict.push_back(16);
    DictInt(&dict, spec.zeroCharStrings ? 0 : charStrings);
    dict.push_back(17);
    dict.insert(dict.end(), {139, 139, 18});
    Bytes cff = {1, 0, 4, 1};
    Bytes name = Index({B("TestFont")});
    Bytes topIndex = Index({dict});
    Bytes strings = Index({B("custom")});
    cff.insert(cff.end(), name.begin(), name.end());
    cff.insert(cff.end(), topIndex.begin(), topIndex.end());
    cff.insert(cff.end(), strings.begin(), strings.end());
    Put16(&cff, 0);  // global subroutines
    EXPECT_EQ(static_cast<int>(cff.size()), top);
    if (spec.charsetOffset < 0) {
        cff.push_back(0);
        for (int sid : {34, 35, 391}) Put16(&cff, sid);
    }
    cff.push_back(0);
    cff.push_back(static_cast<unsigned char>(spec.encodingCodes.size()));
    for (int c : spec.encodingCodes) cff.push_back(static_cast<unsigned char>(c));
    // CharStrings: glyphs of one endchar byte each, offsets in two bytes.
    Put16(&cff, spec.glyphs);
    cff.push_back(2);
    for (int i = 0; i <= spec.glyphs; ++i) Put16(&cff, 1 + i);
    for (int i = 0; i < spec.glyphs; ++i) cff.push_back(14);
    return cff;
}

}  // namespace cfftest
