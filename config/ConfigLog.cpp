/*
 * Sends the model's reports to the logging framework and fills in its message templates; reporting
 * first cleans the text to valid UTF-8 and never lets an exception out.
 */
#include "config/ConfigLog.h"

#include "config/ConfigToolkit.h"
#include "logging/ALFClient.h"
#include "logging/ALFMessage.h"
#include "logging/LogMap.h"

namespace Orvane {

const char kConfigLogDomain[] = "config";

namespace {

// Replaces every byte that does not start a well-formed UTF-8 sequence with "?", so that a
// destination's conversion never drops the whole message.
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
        // Overlong forms, values past U+10FFFF and UTF-16 surrogate halves are refused.
        if (ok && len > 1 &&
            (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)))
            ok = false;
        // A NUL, even a plain 0x00 byte, is refused too, since the text is passed on through
        // c_str() and would end there.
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

void Report(int level, const std::string& text) {
    try {
        LogInfo::Map map(level);
        map[LogInfo::DomainKey()].AssignText(kConfigLogDomain);
        map[LogInfo::MessageKey()].AssignText(ValidUtf8(text).c_str());
        ALFGetCurrentClient()->Log(map);
    } catch (...) {
        // A report that cannot be made is dropped; the model goes on.
    }
}

}  // namespace

void ReportConfigError(const std::string& text) {
    Report(ALF_LEVEL_ERROR, text);
}

void ReportConfigDebug(const std::string& text) {
    Report(ALF_LEVEL_DEBUG, text);
}

std::string TranslateConfigText(const char* text) {
    return CurrentConfigToolkit()->Translate(text);
}

// Each %s or %d takes a, then b, then b again: "%s, %s, %s" with "x" and "y" gives "x, y, y". "%%"
// is no escape, so "%%s" gives "%" followed by a.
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
