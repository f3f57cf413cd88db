// ASCII-only case folding for text keys. The process locale (which GTK sets)
// must not change how keys compare, so this never consults it.
#pragma once

#include <cstddef>
#include <string>

namespace Orvane {

constexpr char AsciiToLower(char c) noexcept {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr char AsciiToUpper(char c) noexcept {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Compares like strcmp after folding ASCII letters to lower case. A null text
// compares as the empty text.
int AsciiCompareNoCase(const char* a, const char* b) noexcept;

std::string AsciiLower(const std::string& text);

}  // namespace Orvane
