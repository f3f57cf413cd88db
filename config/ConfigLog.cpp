#include "config/ConfigLog.h"

#include <wx/log.h>
#include <wx/string.h>
#include <wx/translation.h>

namespace Orvane {

namespace {

// Replaces every byte that does not start a well-formed UTF-8 sequence with "?", so the
// toolkit's conversion never drops the whole message.
std::string ValidUtf8(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        std::size_t len = 0;
        unsigned minimum = 0;
        unsigned code = 0;
        if (c < 0x80) {
            len = 1;
            code = c;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
            code = c & 0x1F;
            minimum = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            code = c & 0x0F;
            minimum = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            code = c & 0x07;
            minimum = 0x10000;
        }
        bool ok = len != 0 && i + len <= n;
        for (std::size_t k = 1; ok && k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) ok = false;
            code = (code << 6) | (p[i + k] & 0x3F);
        }
        if (ok && len > 1 &&
            (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)))
            ok = false;
        if (ok && code == 0) ok = false;
        if (!ok) {
            out += '?';
            ++i;
            continue;
        }
        out.append(text, i, len);
        i += len;
    }
    return out;
}

}  // namespace

void ReportConfigError(const std::string& text) {
    wxLogError("%s", wxString::FromUTF8(ValidUtf8(text)));
}

void ReportConfigDebug(const std::string& text) {
    wxLogDebug("%s", wxString::FromUTF8(ValidUtf8(text)));
}

std::string TranslateConfigText(const char* text) {
    const wxString translated = wxGetTranslation(wxString::FromUTF8(text));
    const wxScopedCharBuffer utf8 = translated.utf8_str();
    return std::string(utf8.data(), utf8.length());
}

std::string FormatConfigText(const std::string& pattern, const std::string& a,
                             const std::string& b) {
    std::string out;
    int used = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size() &&
            (pattern[i + 1] == 's' || pattern[i + 1] == 'd')) {
            out += used == 0 ? a : b;
            ++used;
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

}  // namespace Orvane
