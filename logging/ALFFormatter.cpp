/*
 * Implements the formatters and the standard formatting callbacks. The function formatter calls a
 * C-style callback with buffers that double in size until the callback accepts one. The template
 * formatter rewrites "%[name|spec]" into Boost.Format's positional syntax, has FormatSpecIsSafe
 * check the result, and then feeds field values in the order the names appear. ALFFormatFancy
 * wraps one shared template formatter so that templates can also serve as a callback.
 * ALFAddStandardFormatters registers the basic, debug and fancy callbacks on a client under names
 * that are built once and never freed.
 */
#include "logging/ALFFormatter.h"

#include <cstring>
#include <locale>
#include <memory>
#include <string>
#include <vector>

#include <boost/format.hpp>

#include "logging/ALFClient.h"
#include "logging/FormatSpecLimit.h"

namespace ALFFormatterNames {

#define KOMPAX_FORMATTER_NAME(fn, text)                                       \
    const Orvane::RString& fn() {                                             \
        static const Orvane::RString* const name = new Orvane::RString(text); \
        return *name;                                                         \
    }

KOMPAX_FORMATTER_NAME(Basic, "formatter:basic")
KOMPAX_FORMATTER_NAME(Debug, "formatter:debug")
KOMPAX_FORMATTER_NAME(Fancy, "formatter:fancy")

#undef KOMPAX_FORMATTER_NAME

}  // namespace ALFFormatterNames

bool CALFFormatter::FormatForCurrentClient(const Orvane::LogInfo::Map& fields, std::string& out) {
    return Format(ALFGetCurrentClient(), fields, out);
}

bool CALFFuncFormatter::Format(CALFClient* client, const Orvane::LogInfo::Map& fields,
                               std::string& out) {
    if (function_ == nullptr) return false;
    try {
        // The sizes are 256, 512 and 1024. A false answer from the callback moves on to the next
        // size, and if every size is refused the method returns false.
        for (std::size_t size = 256; size < 2048; size *= 2) {
            std::vector<char> buffer(size, '\0');
            std::size_t passed = size;
            if (!function_(client, fields, buffer.data(), &passed, user_)) continue;
            // strnlen stops at the buffer's end because a callback may fill it without a
            // terminator, as ALFFormatBasic and ALFFormatFancy do when they cut a line.
            const std::size_t len = strnlen(buffer.data(), size);
            out.assign(buffer.data(), len);
            return true;
        }
    } catch (...) {
    }
    // This is reached when every size was refused or when an allocation or the callback threw;
    // `out` is left untouched in both cases.
    return false;
}

// Example: "%[a] %[b|%.2f]" becomes "%1% %2$.2f". The name "a" has no bar and gets "%1%". For "b",
// the spec between "|" and "]" is "%.2f", which loses its first character and gives "%2$.2f".
std::string CALFFancyFormatter::RewriteTemplate(const std::string& templ,
                                                std::vector<std::string>& names) {
    // Directives longer than this are cut (a spec fits a directive buffer of 100).
    constexpr std::size_t kMaxDirective = 99;
    names.clear();
    std::string out;
    std::size_t copied = 0;
    std::size_t pos = 0;
    // Only the original template is scanned: text put in for one directive is
    // never read as the start of another ("%[a][b]" names a alone).
    while (pos < templ.size()) {
        const std::size_t pct = templ.find('%', pos);
        // When fewer than three characters follow the "%", there is no room for "[x]", so
        // everything from there on is copied unchanged by the final append.
        if (pct == std::string::npos || templ.size() - pct - 1 < 3) break;
        // A "%" not followed by "[" (such as "%%" or "%d") stays in the output. FormatSpecIsSafe
        // then accepts "%%" but rejects "%d" under kPositionalOnly, so Format fails.
        if (templ[pct + 1] != '[') {
            pos = pct + 1;
            continue;
        }
        const std::size_t close = templ.find(']', pct + 2);
        if (close == std::string::npos) {
            pos = pct + 1;
            continue;
        }
        // A "|" found after the "]" belongs to later text and is ignored by the bar < close test.
        const std::size_t bar = templ.find('|', pct + 2);
        const std::string number = std::to_string(names.size() + 1);
        std::string directive;
        std::string name;
        if (bar != std::string::npos && bar < close) {
            name = templ.substr(pct + 2, bar - pct - 2);
            std::string spec = templ.substr(bar + 1, close - bar - 1);
            if (!spec.empty()) spec.erase(0, 1);  // written with its "%"
            directive = "%" + number + "$" + spec;
            if (directive.size() > kMaxDirective) directive.resize(kMaxDirective);
        } else {
            name = templ.substr(pct + 2, close - pct - 2);
            directive = "%" + number + "%";
        }
        names.emplace_back(name);
        // This copies the literal text between the end of the previous directive and this "%".
        out.append(templ, copied, pct - copied);
        out += directive;
        copied = close + 1;
        pos = close + 1;
    }
    // The rest of the template is copied after the last directive, including any "%[" that has no
    // closing "]".
    out.append(templ, copied, std::string::npos);
    return out;
}

bool CALFFancyFormatter::Format(CALFClient* /*client*/, const Orvane::LogInfo::Map& fields,
                                std::string& out) {
    using Orvane::LogInfo::Value;
    const Value* templ = fields.Find(Orvane::LogInfo::FormatKey());
    // Without a "Format" field, the "Message" text is returned verbatim with no formatting.
    if (templ == nullptr) {
        const Value* message = fields.Find(Orvane::LogInfo::MessageKey());
        if (message == nullptr) return false;
        out = message->ToCStr();
        return true;
    }
    try {
        std::vector<std::string> names;
        const std::string rewritten = RewriteTemplate(templ->ToCStr(), names);
        // A rejected template makes Format return false before Boost.Format parses it, and `out`
        // is left unchanged.
        if (!FormatSpecIsSafe(rewritten, FormatDirectives::kPositionalOnly)) return false;
        // The classic locale makes numbers render the same whatever the global locale is.
        boost::format fmt(rewritten, std::locale::classic());
        const Orvane::RString::Registry& registry = Orvane::RString::Registry::Instance();
        for (const std::string& name : names) {
            // Looked up without interning: a name never interned is no field, and
            // templates must not grow the registry.
            const Value* v = fields.Find(registry.FindString(name));
            if (v == nullptr) {
                // A missing name still consumes its argument slot, so the argument count keeps
                // matching the numbered directives. For the name "dpi" the placeholder text is
                // ["dpi" not found].
                fmt % ("[\"" + name + "\" not found]");
                continue;
            }
            // Numeric kinds are fed as numbers so that a spec such as "%.2f" or "%x" applies to
            // the value and not to its text.
            switch (v->GetKind()) {
                case Value::kInteger:
                case Value::kLong:
                    fmt % v->GetLong();
                    break;
                case Value::kULong:
                    fmt % v->GetULong();
                    break;
                case Value::kReal:
                    fmt % v->GetReal();
                    break;
                default:
                    // Texts, quantities, times and durations as their default text.
                    fmt % std::string(v->ToCStr());
                    break;
            }
        }
        out = fmt.str();
        return true;
    } catch (...) {
        // This catches Boost.Format's exceptions, for example on a spec it cannot apply.
        return false;
    }
}

bool ALFAddFuncFormatter(CALFClient* client, const Orvane::RString& name,
                         ALFFormatFunction function, int user) {
    CALFClient* target = client != nullptr ? client : ALFGetCurrentClient();
    return target->AddFormatter(std::make_shared<CALFFuncFormatter>(name, function, user));
}

void ALFAddStandardFormatters(CALFClient* client) {
    // Refused only for a name the client has already: a formatter of its own stays.
    static_cast<void>(ALFAddFuncFormatter(client, ALFFormatterNames::Basic(), ALFFormatBasic, 0));
    static_cast<void>(ALFAddFuncFormatter(client, ALFFormatterNames::Debug(), ALFFormatDebug, 0));
    static_cast<void>(ALFAddFuncFormatter(client, ALFFormatterNames::Fancy(), ALFFormatFancy, 0));
}

// Example: Time "T", Level 7, Message "hi" and a field Host "h" give T, L7: "hi" Host = h. The
// remaining fields follow in the map's iteration order.
bool ALFFormatBasic(CALFClient* /*client*/, const Orvane::LogInfo::Map& fields, char* buffer,
                    std::size_t* size, int /*user*/) {
    if (buffer == nullptr || size == nullptr || *size == 0) return false;
    const std::size_t cap = *size;
    std::string header = fields.GetText(Orvane::LogInfo::TimeKey());
    header += ", L";
    header += fields.GetText(Orvane::LogInfo::LevelKey());
    header += ": \"";
    header += fields.GetText(Orvane::LogInfo::MessageKey());
    header += '"';
    // Only a header that does not fit returns false, which makes CALFFuncFormatter retry with a
    // larger buffer. Fields that do not fit are cut instead.
    if (header.size() + 1 > cap) return false;
    std::memcpy(buffer, header.data(), header.size());
    std::size_t pos = header.size();
    buffer[pos] = '\0';
    for (const auto& field : fields) {
        const Orvane::RString& name = field.first;
        if (name == Orvane::LogInfo::TimeKey() || name == Orvane::LogInfo::LevelKey() ||
            name == Orvane::LogInfo::MessageKey())
            continue;
        std::string piece = " ";
        piece += name.SafeCStr();
        piece += " = ";
        piece += field.second.ToCStr();
        // room is at least 1 here, because pos always stays below cap after a terminator is
        // written. Example: cap 256, pos 250, piece " Host = myhost" (14 characters): only 6
        // characters are copied.
        const std::size_t room = cap - pos;
        if (piece.size() + 1 <= room) {
            std::memcpy(buffer + pos, piece.data(), piece.size());
            pos += piece.size();
            buffer[pos] = '\0';
        } else {
            // What fits stays; the buffer is then full (no terminator) and the
            // line ends in the cut field.
            std::memcpy(buffer + pos, piece.data(), room);
            break;
        }
    }
    return true;
}

bool ALFFormatDebug(CALFClient* client, const Orvane::LogInfo::Map& fields, char* buffer,
                    std::size_t* size, int user) {
    // This produces exactly the text of ALFFormatBasic.
    return ALFFormatBasic(client, fields, buffer, size, user);
}

bool ALFFormatFancy(CALFClient* client, const Orvane::LogInfo::Map& fields, char* buffer,
                    std::size_t* size, int /*user*/) {
    if (buffer == nullptr || size == nullptr || *size == 0) return false;
    // One instance is built on the first call, never freed, and shared by all calls. Its Format
    // keeps no state between calls.
    static CALFFancyFormatter* const fancy = new CALFFancyFormatter(ALFFormatterNames::Fancy());
    std::string text;
    if (!fancy->Format(client != nullptr ? client : ALFGetCurrentClient(), fields, text))
        return false;
    // The text is cut to *size and never rejected for length. A text of *size characters or more
    // fills the buffer with no terminator, which CALFFuncFormatter's strnlen handles.
    const std::size_t n = std::min(text.size(), *size);
    std::memcpy(buffer, text.data(), n);
    if (n < *size) buffer[n] = '\0';
    return true;
}
