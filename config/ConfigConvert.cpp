// Conversion of a configuration to and from engine option tags, row by row through the
// mapping table, and the per-kind member converters the previous-version import reuses.
#include <memory>
#include <mutex>
#include <string>

#include <boost/lexical_cast/bad_lexical_cast.hpp>
#include <boost/thread/locks.hpp>

#include "common/AsciiCase.h"
#include "config/ConfigLog.h"
#include "config/ConfigMapping.h"
#include "config/ConfigNumbers.h"
#include "config/KompaxConfig.h"
#include "engine/options/EtsTagSet.h"

namespace Orvane {

namespace {

// Quantities cross engine tags in pixels per inch, both when written and when read.
const UnitPair kDotsPerInch(Quantity::kPixel, Quantity::kInch);

// Lets the unique_ptr in BuildPrototype release the tag set through etsopt_free.
struct TagSetFree {
    void operator()(EtsTagSet* set) const { etsopt_free(set); }
};

// Thrown so that ToEngineOptionsUnlocked's catch reports a null interned member as a failed row.
[[noreturn]] void ThrowBadCast() {
    throw boost::bad_lexical_cast(typeid(std::string), typeid(int));
}

// The source text of a row: the tag's value or the dictionary's entry; false when absent.
bool SourceText(const KompaxConfig::Source& source, const ConfigMapping& row, std::string& text,
                bool& interned, RString& internedText) {
    // Reset so that a value the caller left set is not taken as interned.
    interned = false;
    // When tags are given, the dictionary is ignored; tags are keyed by Option, the dictionary by
    // Path4.
    if (source.tags != nullptr) {
        const char* value = etsopt_get_string(source.tags, row.Option.SafeCStr());
        if (value == nullptr) return false;
        text = value;
        return true;
    }
    if (source.dictionary == nullptr) return false;
    auto it = source.dictionary->find(row.Path4.SafeCStr());
    if (it == source.dictionary->end()) return false;
    const char* value = it->second.CStr();
    if (value == nullptr) return false;
    text = value;
    // An interned dictionary value is passed on as its RString, so a kInterned member reuses it
    // rather than interning the text again.
    if (it->second.IsInterned()) {
        interned = true;
        internedText = it->second.GetRString();
    }
    return true;
}

// Error reports name the key of whichever source was read.
std::string SourceKey(const KompaxConfig::Source& source, const ConfigMapping& row) {
    return source.tags != nullptr ? row.Option.SafeCStr() : row.Path4.SafeCStr();
}

void ReportBadCast(const std::string& key, const std::exception& e) {
    ReportConfigError(
        FormatConfigText("Bad lexical cast converting \"%s\":\n   %s", key, e.what()));
}

}  // namespace

bool KompaxConfig::MemberToOption(const ConfigMapping& row, std::string& value,
                                  std::string& detail) const {
    (void)detail;
    const ConfigMapping::MemberRef& m = row.Member;
    switch (m.kind) {
        case ConfigMapping::MemberRef::kNone: {
            // kNone rows carry a flag index; an index outside the flag set gives no value.
            if (row.Flag < 0 || row.Flag >= kFlagCount) return false;
            // Inverted flips the output: a set flag on an inverted row gives "0".
            value = (HasFlag(row.Flag) != row.Inverted) ? "1" : "0";
            return true;
        }
        case ConfigMapping::MemberRef::kInteger:
            value = std::to_string(this->*m.integer);
            return true;
        case ConfigMapping::MemberRef::kReal:
            // Empty text from the float formatter counts as a failed conversion.
            value = FormatConfigFloat(this->*m.real);
            return !value.empty();
        case ConfigMapping::MemberRef::kText:
            value = this->*m.text;
            return true;
        case ConfigMapping::MemberRef::kInterned: {
            const RString& text = this->*m.interned;
            if (text.IsNull()) ThrowBadCast();
            value = text.CStr();
            return true;
        }
        case ConfigMapping::MemberRef::kQuantity:
            value = (this->*m.quantity).ToStringIn(kDotsPerInch, false);
            return true;
    }
    return false;
}

// Returns false when the text is absent, unparsable or an out-of-range flag; the member is then
// left unchanged.
bool KompaxConfig::MemberFromSource(const ConfigMapping& row, const Source& source) {
    std::string text;
    bool interned = false;
    RString internedText;
    if (!SourceText(source, row, text, interned, internedText)) return false;
    const bool fromTags = source.tags != nullptr;
    const ConfigMapping::MemberRef& m = row.Member;
    switch (m.kind) {
        case ConfigMapping::MemberRef::kNone: {
            if (row.Flag < 0 || row.Flag >= kFlagCount) return false;
            bool on = false;
            if (fromTags) {
                // Only an exact "1" or "true" turns the flag on; any other tag text turns it off
                // without an error.
                on = text == "1" || text == "true";
            } else {
                const std::string lower = AsciiLower(text);
                if (lower == "1" || lower == "true")
                    on = true;
                else if (lower == "0" || lower == "false")
                    on = false;
                else
                    return false;
            }
            // The engine's allow tags are the negation of the do-not-allow bits. A
            // previous-version key names its own polarity ("doNotAllow..."), so the import
            // reads it literally: a true there keeps the restriction.
            SetFlag(row.Flag, fromTags ? on != row.Inverted : on);
            return true;
        }
        case ConfigMapping::MemberRef::kInteger: {
            std::int32_t value = 0;
            // Reported here with the key; FromEngineOptions adds its own generic report for the
            // same row.
            if (!ParseConfigInt(text, value)) {
                ReportBadCast(SourceKey(source, row),
                              boost::bad_lexical_cast(typeid(std::string), typeid(int)));
                return false;
            }
            this->*m.integer = value;
            return true;
        }
        case ConfigMapping::MemberRef::kReal: {
            float value = 0;
            if (!ParseConfigFloat(text, value)) {
                ReportBadCast(SourceKey(source, row),
                              boost::bad_lexical_cast(typeid(std::string), typeid(float)));
                return false;
            }
            this->*m.real = value;
            return true;
        }
        case ConfigMapping::MemberRef::kText:
            this->*m.text = text;
            return true;
        case ConfigMapping::MemberRef::kInterned:
            this->*m.interned = interned ? internedText : RString(text);
            return true;
        case ConfigMapping::MemberRef::kQuantity: {
            double value = 0;
            if (fromTags) {
                // From tags the number is read directly from the tag set, so no parse failure is
                // possible on this path.
                value = etsopt_get_double(source.tags, row.Option.SafeCStr());
            } else if (!ParseConfigDouble(text, value)) {
                ReportBadCast(SourceKey(source, row),
                              boost::bad_lexical_cast(typeid(std::string), typeid(double)));
                return false;
            }
            (this->*m.quantity).Set(value, kDotsPerInch);
            return true;
        }
    }
    return false;
}

bool KompaxConfig::ToEngineOptions(EtsTagSet* tags) const {
    const std::shared_ptr<boost::shared_mutex> mutex = GetMutex();
    // A shared lock, so other readers can run concurrently with the conversion.
    boost::shared_lock<boost::shared_mutex> lock(*mutex);
    return ToEngineOptionsUnlocked(tags);
}

bool KompaxConfig::ToEngineOptionsUnlocked(EtsTagSet* tags) const {
    // Non-advanced configurations are converted through a copy with the presets applied, so this
    // object's own fields stay as they are.
    if (!HasFlag(AdvancedMode)) {
        // The effective configuration: a private copy with the presets applied.
        KompaxConfig effective(*this);
        effective.ApplyUsage();
        return effective.ToEngineOptionsUnlocked(tags);
    }
    bool ok = true;
    const std::shared_ptr<const ConfigMappingTable> mapping = Mapping();
    for (const ConfigMapping& row : mapping->get<ETSOption>()) {
        const char* option = row.Option.SafeCStr();
        // Rows without an option have no engine tag to write and are skipped.
        if (*option == '\0') continue;
        // A missing tag fails the result, but the loop goes on so that every row is checked and
        // reported.
        if (!etsopt_exists(tags, option)) {
            ReportConfigError(FormatConfigText("%s key not found (from member map)", option));
            ok = false;
            continue;
        }
        std::string detail;
        bool converted = false;
        try {
            std::string value;
            converted = MemberToOption(row, value, detail);
            // A non-zero put is a failure, and the tag set's message becomes the detail.
            if (converted && etsopt_put(tags, option, value.c_str()) != 0) {
                detail = tags->message;
                converted = false;
            }
        } catch (const boost::bad_lexical_cast& e) {
            detail = std::string("Bad lexical cast:  ") + e.what();
            converted = false;
        }
        if (!converted) {
            if (!detail.empty())
                ReportConfigError(FormatConfigText("Error mapping %s:  %s", option, detail));
            else
                ReportConfigError(FormatConfigText("Error mapping %s", option));
            ok = false;
        }
    }
    // True only when every row that has an option converted.
    return ok;
}

bool KompaxConfig::FromEngineOptions(EtsTagSet* tags) {
    // Marked as not loaded from a file, since the values come from tags.
    FileFormat = kFormNone;
    bool ok = true;
    Source source;
    source.tags = tags;
    const std::shared_ptr<const ConfigMappingTable> mapping = Mapping();
    for (const ConfigMapping& row : mapping->get<ETSOption>()) {
        const char* option = row.Option.SafeCStr();
        if (*option == '\0') continue;
        if (!etsopt_exists(tags, option)) {
            ReportConfigError(FormatConfigText("%s key not found (from member map)", option));
            ok = false;
            continue;
        }
        if (!MemberFromSource(row, source)) {
            ReportConfigError(FormatConfigText("Error mapping %s", option));
            ok = false;
        }
    }
    return ok;
}

void KompaxConfig::BuildPrototype(const EtsTagDefinition* table) {
    // Cleared first, so rows that fail to convert keep cleared values rather than earlier ones.
    ClearFields();
    // A null tag set skips conversion, leaving the prototype cleared.
    std::unique_ptr<EtsTagSet, TagSetFree> tags(etsopt_initialize(table, 0));
    // A row that does not convert has been reported; the prototype keeps the others, as a
    // configuration loaded from the table must still come into being.
    if (tags) static_cast<void>(FromEngineOptions(tags.get()));
    // The mapping is checked once per process, against the table given on the first call; later
    // tables are not checked.
    static std::once_flag checked;
    std::call_once(checked, [&] { CheckConfigMapping(*Mapping(), table); });
}

}  // namespace Orvane
