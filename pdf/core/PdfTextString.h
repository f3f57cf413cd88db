// Decoding of PDF text strings (titles, names): UTF-16BE after a FE FF mark, else
// PDFDocEncoding (ISO 32000-1 Annex D).
#pragma once

#include <cstdint>
#include <vector>

class ByteString;

// The Unicode value of a PDFDocEncoding byte; 0 for codes the encoding leaves undefined.
uint32_t PdfDocEncodingToUnicode(uint8_t code);

// One value per UTF-16 code unit (surrogates are not paired; an odd last byte is
// dropped) or per byte.
std::vector<uint32_t> DecodeTextString(const ByteString* text);
