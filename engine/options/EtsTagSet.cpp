/*
 * Keeps a set of typed tags whose values are stored as text, keyed by name in a sorted map.
 * etsopt_initialize passes each definition row through etsopt_add_definition into etsopt_putnode,
 * which validates the row's default and stores owned copies of its texts. Only after the whole
 * table is in does it set the strict flag, which then stops putnode from adding or replacing any
 * tag. Later values arrive through etsopt_put, either directly or from the dash-tag parser
 * etsopt_rdcmd, and etsopt_validate checks them against the tag's type and valid list; alias tags
 * expand by feeding their text back into etsopt_rdcmd. The typed getters read the text back with
 * the locale-independent parsers, and each failure leaves its reason in the set's message buffer.
 */
#include "engine/options/EtsTagSet.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>

namespace {

// Alias text may name further aliases; a table whose aliases name each other in a
// circle would otherwise recurse until the stack runs out.
constexpr int kMaxAliasDepth = 16;
// Counts nested alias expansions on the current thread; etsopt_put raises it around each
// etsopt_rdcmd call and lowers it afterwards, so sets used on different threads do not share the
// count.
thread_local int t_aliasDepth = 0;

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// ASCII-only comparison, so "TRUE" equals "true" whatever the C locale; the final test makes a
// prefix fail, e.g. "tru" against "true" ends with *b at 'e'.
bool EqualsIgnoreCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        if (AsciiLower(*a) != AsciiLower(*b)) return false;
    }
    return *a == *b;
}

const char* Nz(const char* s) {
    return s ? s : "(null)";
}

void SetMessage(EtsTagSet* set, const char* format, ...) __attribute__((format(printf, 2, 3)));
// A null set is ignored, which lets etsopt_validate run without a set; vsnprintf cuts a long
// message to the buffer and still terminates it.
void SetMessage(EtsTagSet* set, const char* format, ...) {
    if (!set) return;
    va_list args;
    va_start(args, format);
    vsnprintf(set->message, sizeof set->message, format, args);
    va_end(args);
}

// Null passes through as null, so a copy counts as refused only when its source was non-null.
char* CopyText(const char* s) {
    return s ? strdup(s) : nullptr;
}

std::string Trim(const char* s) {
    const char* b = s;
    while (*b && IsBlank(*b)) ++b;
    const char* e = b + strlen(b);
    while (e > b && IsBlank(e[-1])) --e;
    return std::string(b, e);
}

// Exact "0" and "1", or true/false in any letter case; " 1" with a blank fails.
bool IsBoolText(const char* v) {
    return strcmp(v, "0") == 0 || strcmp(v, "1") == 0 || EqualsIgnoreCase(v, "true") ||
           EqualsIgnoreCase(v, "false");
}

// Also accepts the empty text, which etsopt_put takes as turning the alias off without expanding
// it.
bool IsAliasText(const char* v) {
    return strcmp(v, "1") == 0 || EqualsIgnoreCase(v, "true") || v[0] == '\0';
}

// One item of a valid list against a value.
bool MatchesItem(int type, const std::string& item, const std::string& value) {
    // An item containing a dash is a range split at its first dash: "5-100" accepts "50" and "100"
    // but not "4", and "5-" has no upper end; the value is compared as a double whatever the tag
    // type.
    size_t dash = item.find('-');
    if (dash != std::string::npos) {
        double lower = 0, upper = 0, v = 0;
        std::string lo = item.substr(0, dash), hi = item.substr(dash + 1);
        if (!ets_parse_double(lo.c_str(), &lower)) return false;
        if (!ets_parse_double(value.c_str(), &v)) return false;
        if (v < lower) return false;
        if (hi.empty()) return true;
        if (!ets_parse_double(hi.c_str(), &upper)) return false;
        return v <= upper;
    }
    // Integer and double items compare by parsed value, so an item "10" matches "010" and "1.0"
    // matches "1"; other types need exactly the same text.
    if (type == ETS_TAG_INTEGER) {
        int a = 0, b = 0;
        return ets_parse_int(item.c_str(), &a) && ets_parse_int(value.c_str(), &b) && a == b;
    }
    if (type == ETS_TAG_DOUBLE) {
        double a = 0, b = 0;
        return ets_parse_double(item.c_str(), &a) && ets_parse_double(value.c_str(), &b) && a == b;
    }
    return item == value;
}

// Tries each comma-separated item in turn; an empty list is one empty item, which matches only an
// empty value of a non-numeric type.
bool MatchesList(int type, const char* valid, const std::string& value) {
    const char* p = valid;
    while (true) {
        const char* comma = strchr(p, ',');
        std::string item = comma ? std::string(p, comma) : std::string(p);
        if (MatchesItem(type, item, value)) return true;
        if (!comma) return false;
        p = comma + 1;
    }
}

// Pointer tags keep an address in their value and default: never text, never freed.
void FreeTexts(EtsTag* tag) {
    free(tag->name);
    if (tag->type != ETS_TAG_POINTER) {
        free(tag->value);
        free(tag->defaultValue);
    }
    free(tag->alias);
    free(tag->label);
    free(tag->description);
    free(tag->valid);
}

}  // namespace

// The deleter of the set's map: frees the tag's texts first, then the tag, so releasing a map
// entry releases everything the tag owns.
void EtsTagFree::operator()(EtsTag* tag) const {
    if (!tag) return;
    FreeTexts(tag);
    delete tag;
}

// Accepts an optional sign and digits with blanks on either side, accumulating in int64_t and
// stopping once the magnitude passes INT_MAX + 1.
bool ets_parse_int(const char* text, int* out) {
    if (!text) return false;
    const char* p = text;
    while (IsBlank(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    const char* digits = p;
    // One above INT_MAX so that "-2147483648" can be read before the sign is applied; "2147483648"
    // passes this limit but fails the range check below.
    constexpr int64_t kLimit = int64_t{std::numeric_limits<int>::max()} + 1;
    int64_t value = 0;
    while (IsDigit(*p)) {
        // Cannot overflow: value is at most kLimit before this step, and ten times that fits in
        // int64_t.
        value = value * 10 + (*p - '0');
        if (value > kLimit) return false;
        ++p;
    }
    if (p == digits) return false;
    // Anything after the hex digits must be blanks, so the x is taken only as a 0x prefix: "0x1F"
    // reads the decimal 0, sees x, skips "0x" and yields 31.
    if (*p == 'x' || *p == 'X') {
        // Re-read the same digits as hexadecimal, with an optional 0x prefix.
        p = digits;
        if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && HexValue(p[2]) >= 0) p += 2;
        value = 0;
        while (HexValue(*p) >= 0) {
            value = value * 16 + HexValue(*p);
            if (value > kLimit) return false;
            ++p;
        }
    }
    while (IsBlank(*p)) ++p;
    if (*p) return false;
    if (negative) value = -value;
    if (value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min())
        return false;
    if (out) *out = static_cast<int>(value);
    return true;
}

// std::from_chars ignores the C locale, so "1.5" reads the same everywhere; it rejects a leading
// plus, hence the skip below.
bool ets_parse_double(const char* text, double* out) {
    if (!text) return false;
    const char* p = text;
    while (IsBlank(*p)) ++p;
    // Drops one plus only when no second sign follows, so "+-1" and "++1" still fail in
    // from_chars.
    if (*p == '+' && p[1] != '-' && p[1] != '+') ++p;
    const char* end = p + strlen(p);
    double value = 0;
    auto result = std::from_chars(p, end, value, std::chars_format::general);
    // A value out of double's range such as "1e999" makes from_chars report an error, so it fails
    // here.
    if (result.ec != std::errc() || result.ptr == p) return false;
    p = result.ptr;
    while (IsBlank(*p)) ++p;
    if (*p) return false;
    // Infinities and NaN pass every later "below the minimum" check unnoticed.
    if (!std::isfinite(value)) return false;
    if (out) *out = value;
    return true;
}

// Checks a text against a tag's rules without storing it; returns 1 or 0, writing the reason to
// the set's message when the set is non-null.
int etsopt_validate(const EtsTag* tag, EtsTagSet* set, const char* value) {
    if (!tag) {
        SetMessage(set, "tag passed to etsopt_validate was NULL");
        return 0;
    }
    const int type = tag->type;
    const char* name = Nz(tag->name);
    if (type < 1 || type > 10) {
        SetMessage(set, "Invalid type (%d) for tag \"%s\".", type, name);
        return 0;
    }
    // Pointer tags hold an address, not text, so nothing is checked; a null value is accepted only
    // for string tags.
    if (type == ETS_TAG_POINTER || type == 8 || type == 9) return 1;
    if (!value) return type == ETS_TAG_STRING ? 1 : 0;

    switch (type) {
        case ETS_TAG_BOOLEAN:
            if (!IsBoolText(value)) {
                SetMessage(set, "tag '%s' is a boolean and must be 'true', 'false', '1', or '0'",
                           name);
                return 0;
            }
            break;
        case ETS_TAG_INTEGER:
            if (!ets_parse_int(value, nullptr)) {
                SetMessage(set, "tag '%s' is an integer; '%s' is not a valid value", name, value);
                return 0;
            }
            break;
        case ETS_TAG_DOUBLE:
            if (!ets_parse_double(value, nullptr)) {
                SetMessage(set, "tag '%s' is a double; '%s' is not a valid value", name, value);
                return 0;
            }
            break;
        case ETS_TAG_SINGLE_CHOICE:
        // A multi-choice value is a comma list whose items must each match the valid list: with
        // valid "a,b,c", "a,c" passes and "a,d" fails at "d".
        case ETS_TAG_MULTI_CHOICE: {
            if (type == ETS_TAG_SINGLE_CHOICE && strchr(value, ',')) {
                SetMessage(set, "tag '%s' is a single-choice tag and cannot contain a comma", name);
                return 0;
            }
            const char* valid = tag->valid ? tag->valid : "";
            const char* p = value;
            while (true) {
                const char* comma = strchr(p, ',');
                std::string item = comma ? std::string(p, comma) : std::string(p);
                if (!MatchesList(type, valid, item)) {
                    SetMessage(set,
                               "The value '%s' for tag '%s' is not valid.\nThe set of valid values "
                               "is '%s'.",
                               item.c_str(), name, valid);
                    return 0;
                }
                if (!comma) break;
                p = comma + 1;
            }
            break;
        }
        case ETS_TAG_ALIAS:
            if (!IsAliasText(value)) {
                SetMessage(set, "tag '%s' is an alias and must be 'true', '1', or ''", name);
                return 0;
            }
            break;
        default:
            break;
    }

    // A second check against the whole valid list for every type but multi-choice, on the trimmed
    // value, so " 5 " meets "1-10"; an empty string tag value is let through.
    if (type != ETS_TAG_MULTI_CHOICE && tag->valid && tag->valid[0] &&
        !(type == ETS_TAG_STRING && value[0] == '\0')) {
        if (!MatchesList(type, tag->valid, Trim(value))) {
            SetMessage(set,
                       "The value '%s' for tag '%s' is not valid.\nThe set of valid values is "
                       "'%s'.",
                       value, name, tag->valid);
            return 0;
        }
    }
    return 1;
}

// Stores a copy of tag in the set; returns 0, 3 when its value fails validation, or 1 for any
// other failure. An existing name is replaced even when allow_add is 0, but a strict set refuses
// both adding and replacing.
int etsopt_putnode(EtsTagSet* set, const EtsTag* tag, int allow_add) {
    if (!set) return 1;
    if (!tag) {
        SetMessage(set, "node passed to etsopt_putnode was NULL");
        return 1;
    }
    if (!tag->name) {
        SetMessage(set, "node passed to etsopt_putnode had NULL in key");
        return 1;
    }
    if (!tag->value && tag->type != ETS_TAG_POINTER) {
        SetMessage(set, "node passed to etsopt_putnode had NULL in value");
        return 1;
    }
    if (tag->type == ETS_TAG_ALIAS && !tag->alias) {
        SetMessage(set, "tag '%s' is an alias but does not have an alias", tag->name);
        return 1;
    }
    if ((tag->type == ETS_TAG_SINGLE_CHOICE || tag->type == ETS_TAG_MULTI_CHOICE) &&
        (!tag->valid || !tag->valid[0])) {
        SetMessage(set, "tag '%s' is a single- or multi-choice and must have a set of valid values",
                   tag->name);
        return 1;
    }
    if (!etsopt_validate(tag, set, tag->value)) return 3;

    auto it = set->tags.find(tag->name);
    const bool exists = it != set->tags.end();
    if ((!exists && !allow_add) || (set->flags & ETS_SET_STRICT)) {
        SetMessage(set, "tag '%s' cannot be added to this set", tag->name);
        return 1;
    }

    EtsTag* made = new (std::nothrow) EtsTag;
    if (!made) {
        SetMessage(set, "error allocating new node: '%s'", strerror(ENOMEM));
        set->outOfMemory = true;
        return 1;
    }
    // From here the guard owns the new tag, so each early return below frees the texts already
    // copied.
    std::unique_ptr<EtsTag, EtsTagFree> node(made);
    node->type = tag->type;
    node->flags = tag->flags | ETS_TAG_FLAG_CREATED;
    // A new tag's order is its insertion position; a replacement also takes the current count, not
    // the order of the tag it replaces.
    node->order = set->count;
    node->group = tag->group;
    node->name = CopyText(tag->name);
    if (tag->type == ETS_TAG_POINTER) {
        node->value = tag->value;
        // The default is the value given at creation; later etsopt_put calls change only value.
        node->defaultValue = tag->value;
    } else {
        node->value = CopyText(tag->value);
        node->defaultValue = CopyText(tag->value);
    }
    node->alias = CopyText(tag->alias);
    node->label = CopyText(tag->label);
    node->description = CopyText(tag->description);
    node->valid = CopyText(tag->valid);
    const bool copied = node->name &&
                        (tag->type == ETS_TAG_POINTER || (node->value && node->defaultValue)) &&
                        (!tag->alias || node->alias) && (!tag->label || node->label) &&
                        (!tag->description || node->description) && (!tag->valid || node->valid);
    if (!copied) {
        SetMessage(set, "error calling strdup in etsopt_putnode: '%s'", strerror(ENOMEM));
        set->outOfMemory = true;
        return 1;
    }
    try {
        if (exists) {
            // Assigning into the existing entry destroys the old tag through EtsTagFree, so a
            // pointer to it from etsopt_find no longer holds.
            it->second = std::move(node);
        } else {
            set->tags.emplace(tag->name, std::move(node));
            ++set->count;
        }
    } catch (const std::bad_alloc&) {
        SetMessage(set, "error adding node for tag '%s' to tree", tag->name);
        set->outOfMemory = true;
        return 1;
    } catch (...) {
        SetMessage(set, "error adding node for tag '%s' to tree", tag->name);
        return 1;
    }
    return 0;
}

// Builds a temporary tag pointing at the row's texts; putnode copies them, so the row is not kept.
int etsopt_add_definition(EtsTagSet* set, const EtsTagDefinition* row) {
    if (!set) return 1;
    if (!row) {
        SetMessage(set, "node passed to etsopt_putnode was NULL");
        return 1;
    }
    EtsTag tag;
    tag.name = const_cast<char*>(row->name);
    tag.alias = const_cast<char*>(row->alias);
    tag.flags = row->flags;
    tag.type = row->type;
    tag.group = row->group;
    tag.label = const_cast<char*>(row->label);
    tag.description = const_cast<char*>(row->description);
    tag.valid = const_cast<char*>(row->valid);
    if (row->type == ETS_TAG_POINTER) {
        // The table's text of an address: "0" is the null address.
        uintptr_t address = row->defaultValue ? strtoul(row->defaultValue, nullptr, 0) : 0;
        tag.value = reinterpret_cast<char*>(address);
    } else {
        tag.value = const_cast<char*>(row->defaultValue);
    }
    return etsopt_putnode(set, &tag, 1);
}

// Builds a set from a table ended by a row with a null name; a null table gives an empty set. On
// any row's failure it prints the reason to stderr, frees the partial set and returns null.
EtsTagSet* etsopt_initialize(const EtsTagDefinition* definitions, unsigned flags) {
    EtsTagSet* set = new (std::nothrow) EtsTagSet;
    if (!set) {
        errno = ENOMEM;
        perror("etsopt_initialize");
        return nullptr;
    }
    for (const EtsTagDefinition* row = definitions; row && row->name; ++row) {
        if (etsopt_add_definition(set, row) != 0) {
            fprintf(stderr, "Error adding tag %s in etsopt_initialize:\n   %s\n", row->name,
                    set->message);
            etsopt_free(set);
            return nullptr;
        }
    }
    if (flags & ETS_SET_STRICT) set->flags |= ETS_SET_STRICT;
    set->message[0] = '\0';
    return set;
}

EtsTag* etsopt_find(EtsTagSet* set, const char* name) {
    if (!set || !name) return nullptr;
    auto it = set->tags.find(name);
    return it == set->tags.end() ? nullptr : it->second.get();
}

bool etsopt_exists(EtsTagSet* set, const char* name) {
    return etsopt_find(set, name) != nullptr;
}

// Sets one tag's value; returns 0, 3 when validation fails, or 1 otherwise. An unknown name in a
// non-strict set becomes a new string tag through putnode.
int etsopt_put(EtsTagSet* set, const char* name, const char* value) {
    if (!set) return 1;
    if (!name) {
        SetMessage(set, "tag name passed to etsopt_put was NULL");
        return 1;
    }
    EtsTag* tag = etsopt_find(set, name);
    if (!tag) {
        if (set->flags & ETS_SET_STRICT) {
            SetMessage(set, "tag '%s' cannot be added to this set", name);
            return 1;
        }
        EtsTag added;
        added.name = const_cast<char*>(name);
        added.value = const_cast<char*>(value);
        added.type = ETS_TAG_STRING;
        return etsopt_putnode(set, &added, 1);
    }
    // Putting the text already stored returns at once, so putting "true" to an alias already
    // holding "true" does not expand it again.
    if (tag->type != ETS_TAG_POINTER && value && tag->value && strcmp(value, tag->value) == 0)
        return 0;
    if (!etsopt_validate(tag, set, value)) return 3;

    const char* stored = nullptr;
    switch (tag->type) {
        case ETS_TAG_POINTER:
            tag->value = const_cast<char*>(value);
            return 0;
        case ETS_TAG_BOOLEAN:
            // Booleans are stored normalized: "1" and "TRUE" both become "true", "0" becomes
            // "false".
            stored =
                (strcmp(value, "1") == 0 || EqualsIgnoreCase(value, "true")) ? "true" : "false";
            break;
        case ETS_TAG_ALIAS:
            if (strcmp(value, "1") == 0 || EqualsIgnoreCase(value, "true")) {
                // Stops a circle of aliases: an expansion nested more than sixteen levels fails,
                // each enclosing alias then fails too, and the message left is the outermost
                // one's.
                if (t_aliasDepth >= kMaxAliasDepth) {
                    SetMessage(set, "alias '%s' nests too deeply", name);
                    return 1;
                }
                ++t_aliasDepth;
                // Only the set's no-value flag is passed on, so booleans inside alias text take no
                // value when the set has it.
                int position = etsopt_rdcmd(set, tag->alias, set->flags & ETS_SET_BOOL_NO_VALUE);
                --t_aliasDepth;
                if (position != 0) {
                    SetMessage(set, "error occured parsing alias for '%s' at position %d:\n\t%s\n",
                               name, position, tag->alias);
                    return 1;
                }
                stored = "true";
            } else {
                stored = "";
            }
            // The expansion may have replaced tags of the set, never this one's storage.
            tag = etsopt_find(set, name);
            if (!tag) return 1;
            break;
        default:
            if (!value) {
                SetMessage(set, "value for tag '%s' passed to etsopt_put was NULL", name);
                return 1;
            }
            stored = value;
            break;
    }
    // The old value is freed only after the copy succeeds, so a refused allocation leaves the tag
    // unchanged.
    char* copy = strdup(stored);
    if (!copy) {
        SetMessage(set, "error calling strdup in etsopt_put: '%s'", strerror(ENOMEM));
        set->outOfMemory = true;
        return 1;
    }
    free(tag->value);
    tag->value = copy;
    return 0;
}

int etsopt_put_pointer(EtsTagSet* set, const char* name, void* address) {
    EtsTag* tag = etsopt_find(set, name);
    if (!tag || tag->type != ETS_TAG_POINTER) {
        SetMessage(set, "tag '%s' is not a pointer tag", Nz(name));
        return 1;
    }
    // The address travels cast to a text pointer; for a pointer tag etsopt_put stores it without
    // copying, and the set never frees it.
    return etsopt_put(set, name, static_cast<const char*>(address));
}

// Reads "-name value" pairs separated by spaces only, so tabs stay inside a token. Quotes group
// spaces into a value and are removed, and the two kinds mix: -t "a b"'c' gives "a bc". Alias
// tags, and booleans when flags has ETS_SET_BOOL_NO_VALUE, take no value and are put as "1".
int etsopt_rdcmd(EtsTagSet* set, const char* text, unsigned flags) {
    if (!set) return 1;
    if (!text) return 0;
    size_t i = 0;
    while (true) {
        while (text[i] == ' ') ++i;
        if (!text[i]) return 0;
        // Positions are reported one past the offending place so that a failure is
        // never mistaken for the 0 of a complete parse.
        if (text[i] != '-') return static_cast<int>(i + 1);
        size_t nameStart = ++i;
        while (text[i] && text[i] != ' ') ++i;
        std::string name(text + nameStart, text + i);
        if (name.empty()) {
            SetMessage(set, "missing tag name in etsopt_rdcmd");
            return static_cast<int>(i);
        }
        EtsTag* tag = etsopt_find(set, name.c_str());
        // An unknown name takes a value, and etsopt_put then adds it as a string tag unless the
        // set is strict.
        const bool noValue =
            tag && (tag->type == ETS_TAG_ALIAS ||
                    (tag->type == ETS_TAG_BOOLEAN && (flags & ETS_SET_BOOL_NO_VALUE)));
        std::string value;
        if (noValue) {
            value = "1";
        } else {
            while (text[i] == ' ') ++i;
            if (!text[i]) {
                SetMessage(set, "missing argument for tag '%s' in etsopt_rdcmd", name.c_str());
                return static_cast<int>(i);
            }
            bool inDouble = false, inSingle = false;
            while (text[i] && (inDouble || inSingle || text[i] != ' ')) {
                char c = text[i++];
                if (c == '"' && !inSingle) {
                    inDouble = !inDouble;
                } else if (c == '\'' && !inDouble) {
                    inSingle = !inSingle;
                } else {
                    value += c;
                }
            }
            if (inDouble || inSingle) {
                SetMessage(set, "missing close quote");
                return static_cast<int>(i);
            }
        }
        if (tag && tag->type == ETS_TAG_POINTER) {
            // An address typed as text would later be dereferenced.
            SetMessage(set, "tag '%s' holds an address and cannot be set from text", name.c_str());
            return static_cast<int>(i);
        }
        // Pairs are put one at a time, so tags set before a failing pair keep their new values.
        if (etsopt_put(set, name.c_str(), value.c_str()) != 0) return static_cast<int>(i);
    }
}

const char* etsopt_get_string(EtsTagSet* set, const char* name) {
    EtsTag* tag = etsopt_find(set, name);
    return tag ? tag->value : nullptr;
}

void* etsopt_get_pointer(EtsTagSet* set, const char* name) {
    EtsTag* tag = etsopt_find(set, name);
    // Non-pointer tags give null rather than their text, so a text value is never handed out as an
    // address.
    return (tag && tag->type == ETS_TAG_POINTER) ? static_cast<void*>(tag->value) : nullptr;
}

bool etsopt_get_bool(EtsTagSet* set, const char* name) {
    EtsTag* tag = etsopt_find(set, name);
    if (!tag || !tag->value || tag->type == ETS_TAG_POINTER) return false;
    // Compares exactly with "1" and "true"; etsopt_put stores normalized booleans, but a table
    // default is kept as written.
    return strcmp(tag->value, "1") == 0 || strcmp(tag->value, "true") == 0;
}

int etsopt_get_int(EtsTagSet* set, const char* name) {
    EtsTag* tag = etsopt_find(set, name);
    int value = 0;
    // Missing, pointer and unparsable tags all read as 0, the same as a stored 0; only etsopt_find
    // tells them apart.
    if (!tag || tag->type == ETS_TAG_POINTER || !ets_parse_int(tag->value, &value)) return 0;
    return value;
}

double etsopt_get_double(EtsTagSet* set, const char* name) {
    EtsTag* tag = etsopt_find(set, name);
    double value = 0;
    if (!tag || tag->type == ETS_TAG_POINTER || !ets_parse_double(tag->value, &value)) return 0;
    return value;
}

// The names point into the set's tags, so the array holds only while those tags are neither
// replaced nor freed; an empty set gives just the null end.
const char** etsopt_tags(EtsTagSet* set) {
    if (!set) return nullptr;
    size_t n = set->tags.size();
    auto** names = static_cast<const char**>(malloc((n + 1) * sizeof(const char*)));
    if (!names) {
        SetMessage(set, "Error growing tags list in etsopt_tags (realloc)");
        return nullptr;
    }
    size_t i = 0;
    for (const auto& entry : set->tags) names[i++] = entry.second->name;
    names[i] = nullptr;
    return names;
}

// Writes "name = value" lines in name order, skipping aliases and no-write tags; it keeps going
// after a failed write and returns 1 if any fprintf or the flush failed.
int etsopt_write(EtsTagSet* set, FILE* file, unsigned flags) {
    if (!set || !file) return 1;
    bool failed = false;
    for (const auto& entry : set->tags) {
        const EtsTag* tag = entry.second.get();
        if ((tag->flags & ETS_TAG_FLAG_NO_WRITE) || tag->type == ETS_TAG_ALIAS) continue;
        if ((flags & ETS_WRITE_CREATED_ONLY) && !(tag->flags & ETS_TAG_FLAG_CREATED)) continue;
        int rc;
        if ((flags & ETS_WRITE_BOOL_AS_DIGIT) && tag->type == ETS_TAG_BOOLEAN) {
            // Tests only the first letter, which fits the normalized "true" and "false" that
            // etsopt_put stores.
            rc = fprintf(file, "%s = %d\n", tag->name, (tag->value && tag->value[0] == 't'));
        } else if (tag->type == ETS_TAG_POINTER) {
            rc = fprintf(file, "%s = %jx\n", tag->name,
                         static_cast<uintmax_t>(reinterpret_cast<uintptr_t>(tag->value)));
        } else if (!tag->value || !tag->value[0]) {
            rc = fprintf(file, "%s = \"\"\n", tag->name);
        } else {
            rc = fprintf(file, "%s = %s\n", tag->name, tag->value);
        }
        if (rc < 0) failed = true;
    }
    if (fflush(file) != 0 || ferror(file)) failed = true;
    return failed ? 1 : 0;
}

// Deleting the set destroys its map, whose deleter frees each tag and its texts but leaves pointer
// tags' addresses alone; a null set does nothing.
void etsopt_free(EtsTagSet* set) {
    delete set;
}
