/*
 * Decodes PDF text strings into Unicode values: with a leading FE FF mark as big-endian 16-bit
 * units, surrogate pairs left uncombined; otherwise byte by byte in PDFDocEncoding.
 */
#include "pdf/core/PdfTextString.h"

#include <cstddef>

#include "pdf/core/ByteString.h"

namespace {

// Codes 0x18..0x1F: spacing accents.
const uint16_t kAccents[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};

// Codes 0x80..0x9E: punctuation, ligatures and letters that Latin-1 lacks.
const uint16_t kHighPunctuation[31] = {
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212,
    0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141,
    0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E};

}  // namespace

uint32_t PdfDocEncodingToUnicode(uint8_t code) {
    if (code == 0x09 || code == 0x0A || code == 0x0D) return code;
    // Other control codes below 0x18 have no mapping and give 0.
    if (code < 0x18) return 0;
    if (code < 0x20) return kAccents[code - 0x18];
    if (code < 0x7F) return code;
    if (code == 0x7F || code == 0x9F || code == 0xAD) return 0;
    // Indexed from 0x80, so code 0x85 reads entry 5.
    if (code < 0x9F) return kHighPunctuation[code - 0x80];
    if (code == 0xA0) return 0x20AC;
    // The remaining codes 0xA1..0xFF map to themselves.
    return code;
}

std::vector<uint32_t> DecodeTextString(const ByteString* text) {
    std::vector<uint32_t> out;
    // A null string gives an empty vector.
    if (!text) return out;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text->Data());
    int n = text->GetLength();
    if (n >= 2 && p[0] == 0xFE && p[1] == 0xFF) {
        out.reserve(std::size_t((n - 2) / 2));
        // The test i + 1 < n drops a trailing odd byte: FE FF 00 41 42 yields only 0x0041.
        for (int i = 2; i + 1 < n; i += 2) out.push_back(uint32_t(p[i]) << 8 | p[i + 1]);
        return out;
    }
    out.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i) out.push_back(PdfDocEncodingToUnicode(p[i]));
    return out;
}
