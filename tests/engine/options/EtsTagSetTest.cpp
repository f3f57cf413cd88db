/*
 * These tests cover the general tag set, using a small table, kTable, with one row for each tag
 * type and kind of valid-value list. A set is built from this table with MakeSet. Values go in
 * through etsopt_put, etsopt_putnode or the command-line parser etsopt_rdcmd, and they come back
 * out through the typed getters or as text through etsopt_write. A put returns 0 when stored, 3
 * when the value is refused by its type or list, and 1 for other failures; on failure the set's
 * message holds the reason. Aliases expand into their own command line when given a value that
 * counts as true, and pointer tags take only addresses.
 */
#include "engine/options/EtsTagSet.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/KompaxTest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using enginetest::SetDeleter;
using enginetest::SetPtr;

// Each row holds a name, default text, alias command line, flags, type, an unexplained number, two
// null fields and a valid-value list. A list is either comma-separated choices or a "low-high"
// range, where the high end may be left open. The row with a null name ends the table.
const EtsTagDefinition kTable[] = {
    {"Bool", "false", nullptr, 0, ETS_TAG_BOOLEAN, 0, nullptr, nullptr, nullptr},
    {"Int", "5", nullptr, 0, ETS_TAG_INTEGER, 0, nullptr, nullptr, nullptr},
    {"Dbl", "1.5", nullptr, 0, ETS_TAG_DOUBLE, 0, nullptr, nullptr, nullptr},
    {"Str", "", nullptr, 0, ETS_TAG_STRING, 0, nullptr, nullptr, nullptr},
    {"Choice", "DCTEncode", nullptr, 0, ETS_TAG_SINGLE_CHOICE, 0, nullptr, nullptr,
     "DCTEncode,FlateEncode"},
    {"Multi", "a", nullptr, 0, ETS_TAG_MULTI_CHOICE, 0, nullptr, nullptr, "a,b,c"},
    {"Key", "40", nullptr, 0, ETS_TAG_SINGLE_CHOICE, 0, nullptr, nullptr, "40,128"},
    {"IntList", "8", nullptr, 0, ETS_TAG_INTEGER, 0, nullptr, nullptr, "8,16"},
    {"Range", "50", nullptr, 0, ETS_TAG_DOUBLE, 0, nullptr, nullptr, "1-100"},
    {"Open", "5", nullptr, 0, ETS_TAG_INTEGER, 0, nullptr, nullptr, "5-"},
    {"Ptr", "0", nullptr, 0, ETS_TAG_POINTER, 1, nullptr, nullptr, nullptr},
    {"Alias", "", "-Int 7 -Bool true", 0, ETS_TAG_ALIAS, 4, nullptr, nullptr, nullptr},
    {"BadAlias", "", "-Int 8 -Dbl", 0, ETS_TAG_ALIAS, 4, nullptr, nullptr, nullptr},
    {"Nested", "", "-Alias -Str nested", 0, ETS_TAG_ALIAS, 4, nullptr, nullptr, nullptr},
    {"Loop", "", "-Loop 1", 0, ETS_TAG_ALIAS, 4, nullptr, nullptr, nullptr},
    {"PtrAlias", "", "-Ptr 0x1234", 0, ETS_TAG_ALIAS, 4, nullptr, nullptr, nullptr},
    {"Secret", "", nullptr, ETS_TAG_FLAG_NO_WRITE, ETS_TAG_STRING, 3, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, 0, ETS_TAG_STRING, 0, nullptr, nullptr, nullptr},
};

// Flags are passed straight to etsopt_initialize; ETS_SET_STRICT is the one used here, and it
// refuses unknown tags.
SetPtr MakeSet(unsigned flags = 0) {
    return SetPtr(etsopt_initialize(kTable, flags));
}

// Writes the set to a temporary file and reads everything back; the EXPECTs report a failed open
// or write without stopping the calling test.
std::string Written(EtsTagSet* set, unsigned flags) {
    FILE* f = tmpfile();
    EXPECT_NE(f, nullptr);
    EXPECT_EQ(etsopt_write(set, f, flags), 0);
    std::string out;
    rewind(f);
    char buffer[256];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
    fclose(f);
    return out;
}

struct PutCase {
    const char* tag;
    const char* value;
    int rc;
    // A refused put leaves the old value in place, so stored then holds the default from the
    // table.
    const char* stored;   // value afterwards
    const char* message;  // set's message on failure (nullptr: not checked)
};

class PutTable : public ::testing::TestWithParam<PutCase> {};

TEST_P(PutTable, StoresOrRefuses) {
    const PutCase& c = GetParam();
    SetPtr set = MakeSet();
    ASSERT_TRUE(set);
    EXPECT_EQ(etsopt_put(set.get(), c.tag, c.value), c.rc) << c.tag << "=" << c.value;
    EXPECT_STREQ(etsopt_get_string(set.get(), c.tag), c.stored);
    if (c.message) {
        EXPECT_STREQ(set->message, c.message);
    }
}

const char kBoolMsg[] = "tag 'Bool' is a boolean and must be 'true', 'false', '1', or '0'";

// Worked cases: booleans ignore case and are stored as "true" or "false". Integers and doubles are
// stored as the exact text given, so "0x10" and "12 " keep their form; surrounding blanks are
// allowed but other trailing characters, overflow, nan and inf are refused. Choices match case
// exactly, and multi-choice refuses the whole value if one item is bad. IntList compares by value,
// so 0x10 matches 16. Range bounds are inclusive, and in a set without the strict flag an unknown
// tag is simply added.
INSTANTIATE_TEST_SUITE_P(
    EtsTagSet, PutTable,
    ::testing::Values(
        PutCase{"Bool", "TRUE", 0, "true", nullptr}, PutCase{"Bool", "1", 0, "true", nullptr},
        PutCase{"Bool", "0", 0, "false", nullptr}, PutCase{"Bool", "FaLsE", 0, "false", nullptr},
        PutCase{"Bool", "yes", 3, "false", kBoolMsg}, PutCase{"Bool", "", 3, "false", kBoolMsg},
        PutCase{"Int", "0x10", 0, "0x10", nullptr}, PutCase{"Int", "12 ", 0, "12 ", nullptr},
        PutCase{"Int", "-3", 0, "-3", nullptr},
        PutCase{"Int", "12a", 3, "5", "tag 'Int' is an integer; '12a' is not a valid value"},
        PutCase{"Int", "7x", 3, "5", nullptr}, PutCase{"Int", "", 3, "5", nullptr},
        PutCase{"Int", "99999999999", 3, "5", nullptr}, PutCase{"Dbl", "2.25", 0, "2.25", nullptr},
        PutCase{"Dbl", " 3e2 ", 0, " 3e2 ", nullptr},
        PutCase{"Dbl", "2,5", 3, "1.5", "tag 'Dbl' is a double; '2,5' is not a valid value"},
        PutCase{"Dbl", "nan", 3, "1.5", nullptr}, PutCase{"Dbl", "inf", 3, "1.5", nullptr},
        PutCase{"Choice", "FlateEncode", 0, "FlateEncode", nullptr},
        PutCase{"Choice", "DCTEncode,FlateEncode", 3, "DCTEncode",
                "tag 'Choice' is a single-choice tag and cannot contain a comma"},
        PutCase{"Choice", "dctencode", 3, "DCTEncode",
                "The value 'dctencode' for tag 'Choice' is not valid.\nThe set of valid values "
                "is 'DCTEncode,FlateEncode'."},
        PutCase{"Multi", "a,c", 0, "a,c", nullptr},
        PutCase{"Multi", "a,d,b", 3, "a",
                "The value 'd' for tag 'Multi' is not valid.\nThe set of valid values is "
                "'a,b,c'."},
        PutCase{"Key", "128", 0, "128", nullptr},
        PutCase{"Key", "64", 3, "40",
                "The value '64' for tag 'Key' is not valid.\nThe set of valid values is "
                "'40,128'."},
        PutCase{"IntList", "0x10", 0, "0x10", nullptr}, PutCase{"IntList", "9", 3, "8", nullptr},
        PutCase{"Range", "1", 0, "1", nullptr}, PutCase{"Range", "100", 0, "100", nullptr},
        PutCase{"Range", "50.5", 0, "50.5", nullptr}, PutCase{"Range", "0", 3, "50", nullptr},
        PutCase{"Range", "100.01", 3, "50", nullptr}, PutCase{"Open", "1000", 0, "1000", nullptr},
        PutCase{"Open", "4", 3, "5", nullptr}, PutCase{"Str", "any text", 0, "any text", nullptr},
        PutCase{"Alias", "maybe", 3, "", "tag 'Alias' is an alias and must be 'true', '1', or ''"},
        PutCase{"Unknown", "value", 0, "value", nullptr}));

TEST(EtsTagSet, UnknownTagInStrictSetIsRefused) {
    SetPtr set = MakeSet(ETS_SET_STRICT);
    ASSERT_TRUE(set);
    // In a strict set an unknown tag returns 1, not 3, and is not added.
    EXPECT_EQ(etsopt_put(set.get(), "Unknown", "value"), 1);
    EXPECT_FALSE(etsopt_exists(set.get(), "Unknown"));
    EXPECT_EQ(etsopt_put(set.get(), "Int", "9"), 0);  // known tags still change
}

TEST(EtsTagSet, AddedTagIsWritten) {
    SetPtr set = MakeSet();
    ASSERT_EQ(etsopt_put(set.get(), "Extra", "x y"), 0);
    EXPECT_NE(Written(set.get(), 0).find("Extra = x y\n"), std::string::npos);
    // An added tag raises count, so count stays equal to the number of stored tags.
    EXPECT_EQ(set->count, static_cast<int>(set->tags.size()));
}

TEST(EtsTagSet, AliasAppliesItsCommandLine) {
    SetPtr set = MakeSet();
    ASSERT_EQ(etsopt_put(set.get(), "Alias", "true"), 0);
    EXPECT_STREQ(etsopt_get_string(set.get(), "Alias"), "true");
    EXPECT_EQ(etsopt_get_int(set.get(), "Int"), 7);
    EXPECT_TRUE(etsopt_get_bool(set.get(), "Bool"));

    // A second "true" is the same value and expands nothing; "1" expands again.
    ASSERT_EQ(etsopt_put(set.get(), "Int", "1"), 0);
    ASSERT_EQ(etsopt_put(set.get(), "Alias", "true"), 0);
    EXPECT_EQ(etsopt_get_int(set.get(), "Int"), 1);
    ASSERT_EQ(etsopt_put(set.get(), "Alias", "1"), 0);
    EXPECT_EQ(etsopt_get_int(set.get(), "Int"), 7);

    // The empty text is stored and expands nothing.
    ASSERT_EQ(etsopt_put(set.get(), "Int", "2"), 0);
    ASSERT_EQ(etsopt_put(set.get(), "Alias", ""), 0);
    EXPECT_STREQ(etsopt_get_string(set.get(), "Alias"), "");
    EXPECT_EQ(etsopt_get_int(set.get(), "Int"), 2);
}

TEST(EtsTagSet, NestedAliasExpands) {
    SetPtr set = MakeSet();
    ASSERT_EQ(etsopt_put(set.get(), "Nested", "1"), 0);
    EXPECT_EQ(etsopt_get_int(set.get(), "Int"), 7);
    EXPECT_STREQ(etsopt_get_string(set.get(), "Str"), "nested");
}

TEST(EtsTagSet, AliasWithMissingValueFailsAndKeepsItsValue) {
    SetPtr set = MakeSet();
    // The alias command line fails on its last tag, which has no value; the whole put fails and
    // the alias keeps its empty value.
    EXPECT_EQ(etsopt_put(set.get(), "BadAlias", "true"), 1);
    EXPECT_STREQ(etsopt_get_string(set.get(), "BadAlias"), "");
    EXPECT_STREQ(set->message,
                 "error occured parsing alias for 'BadAlias' at position 11:\n\t-Int 8 -Dbl\n");
}

TEST(EtsTagSet, SelfNamingAliasStopsInsteadOfRecursingForever) {
    SetPtr set = MakeSet();
    // An alias that names itself stops with rc 1 instead of expanding itself without end.
    EXPECT_EQ(etsopt_put(set.get(), "Loop", "1"), 1);
    EXPECT_STREQ(etsopt_get_string(set.get(), "Loop"), "");
}

TEST(EtsTagSet, PointerTagCannotBeSetFromText) {
    SetPtr set = MakeSet();
    EXPECT_EQ(etsopt_get_pointer(set.get(), "Ptr"), nullptr);  // default "0"
    EXPECT_NE(etsopt_rdcmd(set.get(), "-Ptr 0x1234", 0), 0);
    EXPECT_STREQ(set->message, "tag 'Ptr' holds an address and cannot be set from text");
    EXPECT_EQ(etsopt_get_pointer(set.get(), "Ptr"), nullptr);

    // An alias cannot reach a pointer tag either, because its command line goes through the same
    // text path.
    EXPECT_EQ(etsopt_put(set.get(), "PtrAlias", "true"), 1);
    EXPECT_EQ(etsopt_get_pointer(set.get(), "Ptr"), nullptr);

    int target = 0;
    ASSERT_EQ(etsopt_put_pointer(set.get(), "Ptr", &target), 0);
    EXPECT_EQ(etsopt_get_pointer(set.get(), "Ptr"), &target);
    // Putting a pointer works only on a pointer tag; on an integer tag it is refused.
    EXPECT_NE(etsopt_put_pointer(set.get(), "Int", &target), 0);
}

struct RdcmdCase {
    const char* text;
    // A failure rc is a position in the text; -1 here means any positive position is accepted,
    // because the exact one is not fixed.
    int rc;  // 0 parsed, -1 any failure position
    const char* tag;
    const char* stored;
    const char* message;
};

class RdcmdTable : public ::testing::TestWithParam<RdcmdCase> {};

TEST_P(RdcmdTable, Parses) {
    const RdcmdCase& c = GetParam();
    SetPtr set = MakeSet();
    int rc = etsopt_rdcmd(set.get(), c.text, 0);
    if (c.rc < 0) {
        EXPECT_GT(rc, 0) << c.text;
    } else {
        EXPECT_EQ(rc, c.rc) << c.text;
    }
    if (c.tag) {
        EXPECT_STREQ(etsopt_get_string(set.get(), c.tag), c.stored) << c.text;
    }
    if (c.message) {
        EXPECT_STREQ(set->message, c.message);
    }
}

// Positions are 1-based starts of a stray word, or the offset just past a refused or missing
// value. "-Int 9 stray" gives 8, where 's' is the 8th character; "-Int 9 -Key 64" gives 14, the
// end of "64". Tags before the failure stay applied, and the quotes around a word are removed even
// when the quoted part is joined straight onto plain text.
INSTANTIATE_TEST_SUITE_P(
    EtsTagSet, RdcmdTable,
    ::testing::Values(RdcmdCase{"-Int 9 -Str abc", 0, "Int", "9", nullptr},
                      RdcmdCase{"   -Str   abc   ", 0, "Str", "abc", nullptr},
                      RdcmdCase{"-Str \"a b\"", 0, "Str", "a b", nullptr},
                      RdcmdCase{"-Str 'say \"hi\" now'", 0, "Str", "say \"hi\" now", nullptr},
                      RdcmdCase{"-Str \"it's\"x", 0, "Str", "it'sx", nullptr},
                      RdcmdCase{"-Str \"\"", 0, "Str", "", nullptr},
                      RdcmdCase{"-Str \"a b", -1, "Str", "", "missing close quote"},
                      RdcmdCase{"-Int", 4, "Int", "5",
                                "missing argument for tag 'Int' in etsopt_rdcmd"},
                      RdcmdCase{"-Int 9 stray", 8, "Int", "9", nullptr},
                      RdcmdCase{"stray -Int 9", 1, "Int", "5", nullptr},
                      RdcmdCase{"-Int 9 -Key 64", 14, "Key", "40", nullptr},
                      RdcmdCase{"-Key 64", 7, "Key", "40", nullptr},
                      RdcmdCase{"-Alias -Str x", 0, "Int", "7", nullptr},
                      RdcmdCase{"", 0, nullptr, nullptr, nullptr}));

TEST(EtsTagSet, BooleansTakeNoValueWithFlag8) {
    SetPtr set = MakeSet();
    // With this flag a boolean tag followed by another tag takes no value and is set to true, so
    // "-Int" is read as the next tag and not as Bool's value.
    EXPECT_EQ(etsopt_rdcmd(set.get(), "-Bool -Int 3", ETS_SET_BOOL_NO_VALUE), 0);
    EXPECT_TRUE(etsopt_get_bool(set.get(), "Bool"));
    EXPECT_EQ(etsopt_get_int(set.get(), "Int"), 3);
}

struct GetIntCase {
    const char* value;
    int expected;
};

TEST(EtsTagSet, GetIntReadsAsValidationDoes) {
    SetPtr set = MakeSet();
    // Cases: a hex prefix works in either case ("0x1F" or "0X1f" gives 31), trailing blanks are
    // allowed, and any other trailing character or an empty string reads as 0.
    const GetIntCase cases[] = {{"0x1F", 31}, {"0X1f", 31}, {"7x", 0},  {"9 9", 0},
                                {"12  ", 12}, {"-4", -4},   {"abc", 0}, {"", 0}};
    for (const auto& c : cases) {
        ASSERT_EQ(etsopt_put(set.get(), "Str", c.value), 0);
        EXPECT_EQ(etsopt_get_int(set.get(), "Str"), c.expected) << c.value;
    }
    // A tag that is not in the set reads as 0 instead of failing.
    EXPECT_EQ(etsopt_get_int(set.get(), "Missing"), 0);
}

TEST(EtsTagSet, GetDoubleAndBool) {
    SetPtr set = MakeSet();
    ASSERT_EQ(etsopt_put(set.get(), "Str", "2.5 "), 0);
    EXPECT_DOUBLE_EQ(etsopt_get_double(set.get(), "Str"), 2.5);
    ASSERT_EQ(etsopt_put(set.get(), "Str", "2.5x"), 0);
    // Text after the number makes the whole value read as 0.0, the same rule etsopt_get_int uses.
    EXPECT_DOUBLE_EQ(etsopt_get_double(set.get(), "Str"), 0.0);
    ASSERT_EQ(etsopt_put(set.get(), "Str", "True"), 0);
    // The getter does not lower the case the way a Bool put does, so "True" stored in a string tag
    // reads as false.
    EXPECT_FALSE(etsopt_get_bool(set.get(), "Str"));  // exactly "1" or "true"
    ASSERT_EQ(etsopt_put(set.get(), "Str", "1"), 0);
    EXPECT_TRUE(etsopt_get_bool(set.get(), "Str"));
    EXPECT_FALSE(etsopt_get_bool(set.get(), "Missing"));
    EXPECT_EQ(etsopt_get_string(set.get(), "Missing"), nullptr);
}

TEST(EtsTagSet, WriteForms) {
    SetPtr set = MakeSet();
    ASSERT_EQ(etsopt_put(set.get(), "Secret", "hunter2"), 0);
    ASSERT_EQ(etsopt_put(set.get(), "Bool", "true"), 0);
    const std::string plain = Written(set.get(), 0);
    // Lines are sorted by name, one "name = value" per tag, and an empty value is written as a
    // pair of quotes. The alias rows and the no-write Secret row are left out.
    EXPECT_EQ(plain,
              "Bool = true\n"
              "Choice = DCTEncode\n"
              "Dbl = 1.5\n"
              "Int = 5\n"
              "IntList = 8\n"
              "Key = 40\n"
              "Multi = a\n"
              "Open = 5\n"
              "Ptr = 0\n"
              "Range = 50\n"
              "Str = \"\"\n");
    EXPECT_EQ(plain.find("hunter2"), std::string::npos);

    const std::string digits = Written(set.get(), ETS_WRITE_BOOL_AS_DIGIT);
    EXPECT_NE(digits.find("Bool = 1\n"), std::string::npos);
    ASSERT_EQ(etsopt_put(set.get(), "Bool", "0"), 0);
    EXPECT_NE(Written(set.get(), ETS_WRITE_BOOL_AS_DIGIT).find("Bool = 0\n"), std::string::npos);
    // With no tag added since the set was made, the created-only flag writes the same text as no
    // flags at all.
    EXPECT_EQ(Written(set.get(), ETS_WRITE_CREATED_ONLY), Written(set.get(), 0));

    int target = 0;
    ASSERT_EQ(etsopt_put_pointer(set.get(), "Ptr", &target), 0);
    char expected[64];
    // A set pointer is written as plain hex digits with no "0x" before them, so the expected line
    // is built the same way from the address.
    snprintf(expected, sizeof expected, "Ptr = %jx\n",
             static_cast<uintmax_t>(reinterpret_cast<uintptr_t>(&target)));
    EXPECT_NE(Written(set.get(), 0).find(expected), std::string::npos);
}

TEST(EtsTagSet, WriteReportsAFailedFile) {
    SetPtr set = MakeSet();
    // Every write to /dev/full fails, so etsopt_write must report 1; the test is skipped where the
    // device does not exist.
    FILE* f = fopen("/dev/full", "w");
    if (!f) KOMPAX_SKIP_OR_FAIL("no /dev/full");
    EXPECT_EQ(etsopt_write(set.get(), f, 0), 1);
    fclose(f);
}

TEST(EtsTagSet, TagsListInByteOrder) {
    SetPtr set = MakeSet();
    ASSERT_EQ(etsopt_put(set.get(), "aLower", "x"), 0);
    // The array ends with a null entry and belongs to the caller, who frees it with free; the
    // strings inside it are not freed here.
    const char** names = etsopt_tags(set.get());
    ASSERT_NE(names, nullptr);
    std::vector<std::string> got;
    for (const char** p = names; *p; ++p) got.push_back(*p);
    free(names);
    ASSERT_EQ(got.size(), set->tags.size());
    EXPECT_EQ(got.front(), "Alias");
    // Names are sorted with strcmp, so upper-case letters come before lower-case ones and "aLower"
    // ends up last.
    EXPECT_EQ(got.back(), "aLower");  // every upper-case name sorts first
    for (size_t i = 1; i < got.size(); ++i)
        EXPECT_LT(strcmp(got[i - 1].c_str(), got[i].c_str()), 0);
}

TEST(EtsTagSet, PutnodeChecks) {
    SetPtr set = MakeSet();
    // The checks run in a fixed order, and each one sets its own message: a null set first, then a
    // null node, null key, null value, alias without alias text, choice without a list, a bad
    // type, and finally adding while adding is not allowed.
    EXPECT_EQ(etsopt_putnode(nullptr, nullptr, 1), 1);
    EXPECT_EQ(etsopt_putnode(set.get(), nullptr, 1), 1);
    EXPECT_STREQ(set->message, "node passed to etsopt_putnode was NULL");

    EtsTag tag;
    EXPECT_EQ(etsopt_putnode(set.get(), &tag, 1), 1);
    EXPECT_STREQ(set->message, "node passed to etsopt_putnode had NULL in key");

    char name[] = "New";
    tag.name = name;
    EXPECT_EQ(etsopt_putnode(set.get(), &tag, 1), 1);
    EXPECT_STREQ(set->message, "node passed to etsopt_putnode had NULL in value");

    char empty[] = "";
    tag.value = empty;
    tag.type = ETS_TAG_ALIAS;
    EXPECT_EQ(etsopt_putnode(set.get(), &tag, 1), 1);
    EXPECT_STREQ(set->message, "tag 'New' is an alias but does not have an alias");

    tag.type = ETS_TAG_SINGLE_CHOICE;
    EXPECT_EQ(etsopt_putnode(set.get(), &tag, 1), 1);
    EXPECT_STREQ(set->message,
                 "tag 'New' is a single- or multi-choice and must have a set of valid values");

    tag.type = static_cast<EtsTagType>(11);
    // An unknown type gives rc 3, like a refused value, while the other node faults give 1.
    EXPECT_EQ(etsopt_putnode(set.get(), &tag, 1), 3);
    EXPECT_STREQ(set->message, "Invalid type (11) for tag \"New\".");

    tag.type = ETS_TAG_STRING;
    // The last argument allows adding a new tag; with 0 an unknown name is refused and nothing is
    // added.
    EXPECT_EQ(etsopt_putnode(set.get(), &tag, 0), 1);  // new tag, adding not allowed
    EXPECT_FALSE(etsopt_exists(set.get(), "New"));
    const int before = set->count;
    EXPECT_EQ(etsopt_putnode(set.get(), &tag, 1), 0);
    EXPECT_EQ(set->count, before + 1);
    const EtsTag* made = etsopt_find(set.get(), "New");
    ASSERT_NE(made, nullptr);
    // A new tag takes the next order number, which is the count before it was added, and is marked
    // as created.
    EXPECT_EQ(made->order, before);
    EXPECT_EQ(made->flags & ETS_TAG_FLAG_CREATED, ETS_TAG_FLAG_CREATED);
}

TEST(EtsTagSet, InitializeRefusesABadTable) {
    const EtsTagDefinition bad[] = {
        {"Ok", "1", nullptr, 0, ETS_TAG_INTEGER, 0, nullptr, nullptr, nullptr},
        {"NoList", "x", nullptr, 0, ETS_TAG_SINGLE_CHOICE, 0, nullptr, nullptr, nullptr},
        {nullptr, nullptr, nullptr, 0, ETS_TAG_STRING, 0, nullptr, nullptr, nullptr},
    };
    testing::internal::CaptureStderr();
    // A bad row makes the whole initialization fail with null, and the reason is printed to stderr
    // in place of being stored in a set.
    EXPECT_EQ(etsopt_initialize(bad, 0), nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "Error adding tag NoList in etsopt_initialize:\n   tag 'NoList' is a single- or "
              "multi-choice and must have a set of valid values\n");
}

TEST(EtsTagSet, DefaultsAreKept) {
    SetPtr set = MakeSet();
    ASSERT_EQ(etsopt_put(set.get(), "Int", "11"), 0);
    const EtsTag* tag = etsopt_find(set.get(), "Int");
    ASSERT_NE(tag, nullptr);
    // The default text is kept beside the current value, so changing a tag never loses the table's
    // default.
    EXPECT_STREQ(tag->defaultValue, "5");
    EXPECT_STREQ(tag->value, "11");
}

}  // namespace
