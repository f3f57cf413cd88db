// The option tag library: a set of named, text-valued, typed tags built from a table of
// definitions, with validation, aliases (named command lines) and a dash-tag parser.
#pragma once

#include <cstdio>
#include <map>
#include <memory>
#include <string>

enum EtsTagType : int {
    ETS_TAG_BOOLEAN = 1,
    ETS_TAG_INTEGER = 2,
    ETS_TAG_DOUBLE = 3,
    ETS_TAG_STRING = 4,
    ETS_TAG_SINGLE_CHOICE = 5,
    ETS_TAG_MULTI_CHOICE = 6,
    ETS_TAG_ALIAS = 7,
    ETS_TAG_POINTER = 10,
};

// Tag flag bits.
constexpr unsigned ETS_TAG_FLAG_CREATED = 2;   // made by etsopt_putnode
constexpr unsigned ETS_TAG_FLAG_NO_WRITE = 4;  // never written by etsopt_write

// Set flag bits.
constexpr unsigned ETS_SET_STRICT = 1;         // no tag can be added
constexpr unsigned ETS_SET_BOOL_NO_VALUE = 8;  // booleans take no value in alias text

// etsopt_write flag bits.
constexpr unsigned ETS_WRITE_BOOL_AS_DIGIT = 4;  // booleans as 1 / 0
constexpr unsigned ETS_WRITE_CREATED_ONLY = 16;  // only tags with ETS_TAG_FLAG_CREATED

constexpr size_t ETS_MESSAGE_SIZE = 1028;

// One row of a definition table; a table ends with a row whose name is null.
struct EtsTagDefinition {
    const char* name;
    const char* defaultValue;  // for a pointer tag: the text of an address ("0" = null)
    const char* alias;         // alias tags: the command line the tag stands for
    unsigned flags;
    EtsTagType type;
    int group;
    const char* label;
    const char* description;
    const char* valid;  // comma-separated valid values, ranges as "lo-hi" or "lo-"
};

// One tag. Inside a set every text is owned by the set, except a pointer tag's value,
// which is an address the set neither copies nor frees. Texts may be null.
struct EtsTag {
    char* name = nullptr;
    char* value = nullptr;
    char* defaultValue = nullptr;
    char* alias = nullptr;
    unsigned flags = 0;
    EtsTagType type = ETS_TAG_STRING;
    int order = 0;
    int group = 0;
    char* label = nullptr;
    char* description = nullptr;
    char* valid = nullptr;
};

struct EtsTagFree {
    void operator()(EtsTag* tag) const;
};

struct EtsTagSet {
    unsigned flags = 0;
    int count = 0;
    // std::string orders by unsigned bytes, the order of strcmp.
    std::map<std::string, std::unique_ptr<EtsTag, EtsTagFree>> tags;
    char message[ETS_MESSAGE_SIZE] = {};
    // Set when a call failed because an allocation was refused (its message says so too).
    bool outOfMemory = false;
};

[[nodiscard]] EtsTagSet* etsopt_initialize(const EtsTagDefinition* definitions, unsigned flags);
[[nodiscard]] int etsopt_add_definition(EtsTagSet* set, const EtsTagDefinition* row);
[[nodiscard]] int etsopt_putnode(EtsTagSet* set, const EtsTag* tag, int allow_add);
[[nodiscard]] int etsopt_put(EtsTagSet* set, const char* name, const char* value);
// Typed form of etsopt_put for pointer tags: the only way to give one an address.
[[nodiscard]] int etsopt_put_pointer(EtsTagSet* set, const char* name, void* address);
// 1 when valid, 0 when not (the reason in the set's message; the set may be null).
[[nodiscard]] int etsopt_validate(const EtsTag* tag, EtsTagSet* set, const char* value);
// 0 when the whole text was parsed; otherwise a position >= 1 just past the place where
// parsing stopped. Pointer tags cannot be set from text.
[[nodiscard]] int etsopt_rdcmd(EtsTagSet* set, const char* text, unsigned flags);

EtsTag* etsopt_find(EtsTagSet* set, const char* name);
bool etsopt_exists(EtsTagSet* set, const char* name);
const char* etsopt_get_string(EtsTagSet* set, const char* name);
void* etsopt_get_pointer(EtsTagSet* set, const char* name);
bool etsopt_get_bool(EtsTagSet* set, const char* name);
int etsopt_get_int(EtsTagSet* set, const char* name);
double etsopt_get_double(EtsTagSet* set, const char* name);
// A malloc'ed, null-terminated array of the tag names in name order; free it with free().
[[nodiscard]] const char** etsopt_tags(EtsTagSet* set);
[[nodiscard]] int etsopt_write(EtsTagSet* set, FILE* file, unsigned flags);
void etsopt_free(EtsTagSet* set);

// Locale-independent readers of tag values, shared with the option reader.
// Integer: decimal, or hexadecimal when an x follows the leading digits; blanks may
// follow. Double: a finite number; blanks may follow.
[[nodiscard]] bool ets_parse_int(const char* text, int* out);
[[nodiscard]] bool ets_parse_double(const char* text, double* out);
