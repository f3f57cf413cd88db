/*
 * Folds only the ASCII letters A to Z, so key comparisons and lowered keys never depend on the
 * process locale.
 */
#include "common/AsciiCase.h"

namespace Orvane {

int AsciiCompareNoCase(const char* a, const char* b) noexcept {
    if (a == nullptr) a = "";
    if (b == nullptr) b = "";
    for (;; ++a, ++b) {
        const auto ca = static_cast<unsigned char>(AsciiToLower(*a));
        const auto cb = static_cast<unsigned char>(AsciiToLower(*b));
        // Bytes compare as unsigned, so any byte above 127 sorts after every ASCII character.
        if (ca != cb) return ca < cb ? -1 : 1;
        if (ca == 0) return 0;
    }
}

std::string AsciiLower(const std::string& text) {
    std::string out(text);
    for (char& c : out) c = AsciiToLower(c);
    return out;
}

}  // namespace Orvane
