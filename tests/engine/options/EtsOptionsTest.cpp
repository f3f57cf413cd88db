/*
 * These tests check how option text becomes an EtsOptions record. Each test builds a fresh set
 * from the engine option table with OptionsEngineSet, changes tags with etsopt_put or
 * etsopt_rdcmd, and converts the set with ets_options_from_tags, which returns 0 or -1. A -1 comes
 * with one level-3 log message, but only when the StatusCallbacks pointer tag is set. The bound
 * rows from ets_option_bounds must agree with the checks that the conversion makes. Presets,
 * filter names, passwords and the writing of an options file are covered as well.
 */
#include "engine/options/EtsOptions.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "engine/base/EtsLog.h"
#include "engine/options/EtsOptionTable.h"
#include "tests/engine/EngineTestSupport.h"

namespace {

using enginetest::SetDeleter;
using enginetest::SetPtr;

// Each call builds a new set with no flags, so values put in one test or one loop pass never carry
// into the next; the SetPtr frees the set.
SetPtr OptionsEngineSet() {
    return SetPtr(etsopt_initialize(ets_option_table(), 0));
}

// Only the address of this zero-filled global matters to these tests; putting it into
// StatusCallbacks is what makes a failed conversion log its message.
EtsStatusCallbacks g_callbacks;

TEST(EtsOptionTable, HasEveryRowOnce) {
    std::set<std::string> names;
    int rows = 0;
    // The table ends at the first row whose name is null, so this counts the rows without needing
    // a length.
    for (const EtsTagDefinition* row = ets_option_table(); row->name; ++row) {
        names.insert(row->name);
        ++rows;
    }
    EXPECT_EQ(rows, 59);
    // The set of names has as many members as there are rows, so no name appears twice; a
    // duplicate would make the set smaller than 59.
    EXPECT_EQ(names.size(), 59u);
    SetPtr set = OptionsEngineSet();
    ASSERT_TRUE(set);
    EXPECT_EQ(set->count, 59);
}

TEST(EtsOptions, UnchangedTableReadsAsDocumented) {
    SetPtr set = OptionsEngineSet();
    EtsOptions o;
    ASSERT_EQ(ets_options_from_tags(&o, set.get()), 0);
    // The three image classes share the compression, flate level and threshold defaults; their
    // resolution, quality and scale filter defaults differ and are checked one by one below.
    for (const EtsImageClassOptions* c : {&o.mono, &o.gray, &o.color}) {
        EXPECT_TRUE(c->downsample);
        EXPECT_TRUE(c->encode);
        EXPECT_EQ(c->compression, ETS_COMPRESSION_FLATE);
        EXPECT_EQ(c->flateLevel, 9);
        EXPECT_DOUBLE_EQ(c->threshold, 1.1);
    }
    EXPECT_DOUBLE_EQ(o.mono.resolution, 150.0);
    EXPECT_DOUBLE_EQ(o.gray.resolution, 72.0);
    EXPECT_DOUBLE_EQ(o.color.resolution, 72.0);
    EXPECT_EQ(o.mono.jpegQuality, 0);
    EXPECT_EQ(o.mono.jpxQuality, 0);
    EXPECT_EQ(o.gray.jpegQuality, 80);
    EXPECT_EQ(o.gray.jpxQuality, 80);
    EXPECT_EQ(o.color.jpegQuality, 80);
    EXPECT_EQ(o.color.jpxQuality, 80);
    EXPECT_STREQ(o.mono.scaleFilter, "point");
    EXPECT_STREQ(o.gray.scaleFilter, "bicubic");
    EXPECT_STREQ(o.color.scaleFilter, "bicubic");
    EXPECT_TRUE(o.removeDuplicates);
    EXPECT_TRUE(o.recompressStreams);
    EXPECT_EQ(o.recompressLevel, 9);
    EXPECT_TRUE(o.removePieceInfo);
    EXPECT_TRUE(o.removeThumbnails);
    EXPECT_TRUE(o.removeMetadata);
    EXPECT_FALSE(o.removeBase14Fonts);
    EXPECT_FALSE(o.removeAllFonts);
    EXPECT_TRUE(o.preventGrowth);
    EXPECT_FALSE(o.writeXRefStream);
    EXPECT_FALSE(o.encrypt);
    EXPECT_EQ(o.keyLength, 40);
    // With the default 40-bit key the permissions come to 60; the Permissions test shows how the
    // key length changes this.
    EXPECT_EQ(o.permissions, 60u);
    EXPECT_FALSE(o.verbose);
    EXPECT_EQ(o.callbacks, nullptr);
    EXPECT_EQ(o.ownerPassword, nullptr);
    EXPECT_EQ(o.userPassword, nullptr);
    EXPECT_FALSE(o.colorPredictor);
    EXPECT_FALSE(o.colorTransform);
}

// One set of defaults: a bare record gets what a set made from the option table reads as,
// which is what users get.
TEST(EtsOptions, DefaultsAreTheOptionTables) {
    // A null record gives back null instead of failing.
    EXPECT_EQ(ets_options_defaults(nullptr), nullptr);
    EtsOptions o;
    // Fields are spoiled first so that the checks below prove ets_options_defaults overwrites
    // them, rather than finding a fresh record that already held these values.
    o.mono.downsample = o.color.encode = o.removeMetadata = false;
    o.preventGrowth = false;
    o.writeXRefStream = true;
    o.gray.resolution = 1;
    ASSERT_EQ(ets_options_defaults(&o), &o);
    EXPECT_TRUE(o.preventGrowth);
    EXPECT_FALSE(o.writeXRefStream);
    EXPECT_TRUE(o.removeMetadata);

    SetPtr set = OptionsEngineSet();
    EtsOptions t;
    ASSERT_EQ(ets_options_from_tags(&t, set.get()), 0);
    // Each pair joins a class from the bare record with the same class read from the table, so
    // both paths must give identical values field by field.
    for (auto [a, b] : {std::pair{&o.mono, &t.mono}, {&o.gray, &t.gray}, {&o.color, &t.color}}) {
        EXPECT_EQ(a->downsample, b->downsample);
        EXPECT_STREQ(a->scaleFilter, b->scaleFilter);
        EXPECT_EQ(a->encode, b->encode);
        EXPECT_EQ(a->compression, b->compression);
        EXPECT_EQ(a->resolution, b->resolution);
        EXPECT_EQ(a->threshold, b->threshold);
        EXPECT_EQ(a->jpegQuality, b->jpegQuality);
        EXPECT_EQ(a->jpxQuality, b->jpxQuality);
        EXPECT_EQ(a->flateLevel, b->flateLevel);
    }
    EXPECT_EQ(o.colorPredictor, t.colorPredictor);
    EXPECT_EQ(o.colorTransform, t.colorTransform);
    EXPECT_EQ(o.recompressStreams, t.recompressStreams);
    EXPECT_EQ(o.recompressLevel, t.recompressLevel);
    EXPECT_EQ(o.removeDuplicates, t.removeDuplicates);
    EXPECT_EQ(o.removePieceInfo, t.removePieceInfo);
    EXPECT_EQ(o.removeMetadata, t.removeMetadata);
    EXPECT_EQ(o.removeThumbnails, t.removeThumbnails);
    EXPECT_EQ(o.removeBase14Fonts, t.removeBase14Fonts);
    EXPECT_EQ(o.removeAllFonts, t.removeAllFonts);
    EXPECT_EQ(o.preventGrowth, t.preventGrowth);
    EXPECT_EQ(o.writeXRefStream, t.writeXRefStream);
    EXPECT_EQ(o.encrypt, t.encrypt);
    EXPECT_EQ(o.keyLength, t.keyLength);
    EXPECT_EQ(o.permissions, t.permissions);
    EXPECT_EQ(o.verbose, t.verbose);
    // A bare record has no callbacks and no passwords, because these come only from a set and
    // never from the defaults.
    EXPECT_EQ(o.callbacks, nullptr);
    EXPECT_EQ(o.ownerPassword, nullptr);
    EXPECT_EQ(o.userPassword, nullptr);
}

TEST(EtsOptions, Permissions) {
    SetPtr set = OptionsEngineSet();
    EtsOptions o;
    // A 128-bit key opens up more permission bits: the result is 3900, where a 40-bit key gives
    // 60.
    ASSERT_EQ(etsopt_put(set.get(), "keyLength", "128"), 0);
    ASSERT_EQ(ets_options_from_tags(&o, set.get()), 0);
    EXPECT_EQ(o.keyLength, 128);
    EXPECT_EQ(o.permissions, 3900u);

    ASSERT_EQ(etsopt_put(set.get(), "allowNotes", "false"), 0);
    ASSERT_EQ(etsopt_put(set.get(), "allowAssem", "false"), 0);
    ASSERT_EQ(ets_options_from_tags(&o, set.get()), 0);
    // Turning allowNotes and allowAssem off removes 32 and 1024 from the 128-bit mask.
    EXPECT_EQ(o.permissions, 3900u - 32 - 1024);

    ASSERT_EQ(etsopt_put(set.get(), "keyLength", "40"), 0);
    ASSERT_EQ(ets_options_from_tags(&o, set.get()), 0);
    // Going back to 40-bit keys keeps only the low bits: 60 minus the 32 already removed gives 4 +
    // 8 + 16 = 28, so the 1024 bit has no place in the 40-bit form.
    EXPECT_EQ(o.permissions, 4u + 8 + 16);
}

struct CheckCase {
    const char* tag;
    const char* value;
    int rc;
    const char* message;  // logged at level 3, or nullptr
};

class RangeChecks : public ::testing::TestWithParam<CheckCase> {};

TEST_P(RangeChecks, FailWithTheirMessage) {
    const CheckCase& c = GetParam();
    SetPtr set = OptionsEngineSet();
    // The put must succeed because the table accepts every value in these cases; the range is
    // refused only later, during the conversion.
    ASSERT_EQ(etsopt_put(set.get(), c.tag, c.value), 0) << set->message;
    ASSERT_EQ(etsopt_put_pointer(set.get(), "StatusCallbacks", &g_callbacks), 0);
    EtsLogCollector log;
    EtsOptions o;
    {
        // While the scope lives, log output goes to the collector; closing the block ends the
        // capture before the messages are checked.
        EtsLogScope scope(log);
        EXPECT_EQ(ets_options_from_tags(&o, set.get()), c.rc) << c.tag << "=" << c.value;
    }
    if (c.message) {
        ASSERT_EQ(log.messages.size(), 1u);
        EXPECT_EQ(log.messages[0].level, 3);
        // Range errors are logged as plain text, not as templates with named fields.
        EXPECT_FALSE(log.messages[0].isTemplate);
        EXPECT_EQ(log.messages[0].text, c.message);
    } else {
        EXPECT_TRUE(log.messages.empty());
    }

    // Without callbacks the same failure is silent.
    ASSERT_EQ(etsopt_put_pointer(set.get(), "StatusCallbacks", nullptr), 0);
    EtsLogCollector quiet;
    {
        EtsLogScope scope(quiet);
        EXPECT_EQ(ets_options_from_tags(&o, set.get()), c.rc);
    }
    EXPECT_TRUE(quiet.messages.empty());
}

// These four texts must match the engine's messages byte for byte, because RangeChecks compares
// them exactly.
const char kRes[] = "Error: invalid resolution value";
const char kFlate[] = "Error: invalid flatelevel value";
const char kJpeg[] = "Error: invalid JPEG quality value";
const char kJpx[] = "Error: invalid JPX quality value";

// The cases trace each bound: resolution fails at 4.9 and passes at 5, flate level fails at 3 and
// passes at 4 or 20, "0x3" is read as 3 and fails, and quality fails at 3 or 4.
// RecompressStreamsFlateLevel has no bound, so 0 passes.
INSTANTIATE_TEST_SUITE_P(
    EtsOptions, RangeChecks,
    ::testing::Values(CheckCase{"GrayImageResolution", "4.9", -1, kRes},
                      CheckCase{"GrayImageResolution", "5", 0, nullptr},
                      CheckCase{"MonoImageResolution", "0", -1, kRes},
                      CheckCase{"ColorImageResolution", "-72", -1, kRes},
                      CheckCase{"MonoImageFlateLevel", "3", -1, kFlate},
                      CheckCase{"MonoImageFlateLevel", "4", 0, nullptr},
                      CheckCase{"MonoImageFlateLevel", "20", 0, nullptr},
                      CheckCase{"GrayImageFlateLevel", "0x3", -1, kFlate},
                      CheckCase{"ColorImageFlateLevel", "-1", -1, kFlate},
                      CheckCase{"GrayImageJPEGQuality", "4", -1, kJpeg},
                      CheckCase{"GrayImageJPXQuality", "4", -1, kJpx},
                      CheckCase{"ColorImageJPXQuality", "3", -1, kJpx},
                      CheckCase{"ColorImageJPEGQuality", "3", -1, kJpeg},
                      CheckCase{"ColorImageDownsampleThreshold", "0.01", 0, nullptr},
                      CheckCase{"RecompressStreamsFlateLevel", "0", 0, nullptr}));

// Front ends name a refused value by the bound rows, so the rows must be the engine's own
// checks: a value just below a row's lowest fails with the row's message, the lowest passes,
// and every tag the engine checks has a row.
TEST(EtsOptions, BoundRowsAreTheChecksMade) {
    std::set<std::string> bounded;
    // The bounds list ends at the first row with a null tag, in the same way the option table
    // does.
    for (const EtsOptionBound* row = ets_option_bounds(); row->tag; ++row) {
        SCOPED_TRACE(row->tag);
        bounded.insert(row->tag);
        // A lookup by name must return the very row from the list, not a copy of it.
        EXPECT_EQ(ets_option_bound(row->tag), row);
        ASSERT_NE(row->range, nullptr);
        SetPtr table = OptionsEngineSet();
        const EtsTag* tag = etsopt_find(table.get(), row->tag);
        ASSERT_NE(tag, nullptr);
        // The type decides how far below the bound the test steps: 1 for an integer tag, 0.1 for a
        // double tag.
        const bool integer = tag->type == ETS_TAG_INTEGER;
        for (const bool below : {true, false}) {
            SetPtr set = OptionsEngineSet();
            // For example, a resolution bound of 5 gives the text "4.9" and then "5.0", and a
            // flate bound of 4 gives "3" and then "4".
            const double value = below ? row->lowest - (integer ? 1 : 0.1) : row->lowest;
            char text[32];
            snprintf(text, sizeof text, integer ? "%.0f" : "%.1f", value);
            ASSERT_EQ(etsopt_put(set.get(), row->tag, text), 0) << set->message;
            // ets_option_within must give the same answer as the conversion below; front ends use
            // it to name a refused value without running a full conversion.
            EXPECT_EQ(ets_option_within(set.get(), *row), !below) << text;
            ASSERT_EQ(etsopt_put_pointer(set.get(), "StatusCallbacks", &g_callbacks), 0);
            EtsLogCollector log;
            EtsOptions o;
            {
                EtsLogScope scope(log);
                EXPECT_EQ(ets_options_from_tags(&o, set.get()), below ? -1 : 0) << text;
            }
            if (below) {
                ASSERT_EQ(log.messages.size(), 1u);
                EXPECT_STREQ(log.messages[0].text.c_str(), row->message);
            }
        }
    }
    // This list must name exactly the tags the engine range-checks, so adding a check without a
    // row, or a row without a check, fails here.
    EXPECT_EQ(bounded, (std::set<std::string>{"MonoImageResolution", "GrayImageResolution",
                                              "ColorImageResolution", "MonoImageFlateLevel",
                                              "GrayImageFlateLevel", "ColorImageFlateLevel",
                                              "GrayImageJPEGQuality", "ColorImageJPEGQuality",
                                              "GrayImageJPXQuality", "ColorImageJPXQuality"}));
    // RecompressStreamsFlateLevel has no bound row, which matches the range case where 0 passes
    // for it.
    EXPECT_EQ(ets_option_bound("RecompressStreamsFlateLevel"), nullptr);
    EXPECT_EQ(ets_option_bound(nullptr), nullptr);
}

TEST(EtsOptions, JpegQualityIsCheckedBeforeJpx) {
    SetPtr set = OptionsEngineSet();
    ASSERT_EQ(etsopt_put(set.get(), "ColorImageJPEGQuality", "3"), 0);
    ASSERT_EQ(etsopt_put(set.get(), "ColorImageJPXQuality", "3"), 0);
    ASSERT_EQ(etsopt_put_pointer(set.get(), "StatusCallbacks", &g_callbacks), 0);
    EtsLogCollector log;
    EtsLogScope scope(log);
    EtsOptions o;
    // The conversion stops at the first failed check, so only the JPEG message is logged even
    // though both qualities are out of range.
    EXPECT_EQ(ets_options_from_tags(&o, set.get()), -1);
    ASSERT_EQ(log.messages.size(), 1u);
    EXPECT_EQ(log.messages[0].text, kJpeg);
    EXPECT_EQ(o.color.jpxQuality, 80);  // not read: the table's default, not the set's 3
    EXPECT_EQ(o.gray.jpegQuality, 80);  // read before the failure
    // The callbacks pointer is already copied into the record before the failing check, so it is
    // set even when the conversion returns -1.
    EXPECT_EQ(o.callbacks, &g_callbacks);
}

struct FilterCase {
    const char* tag;
    const char* value;
    int32_t code;
};

TEST(EtsOptions, FiltersAndScaleTypes) {
    const FilterCase filters[] = {
        {"ColorImageFilter", "DCTEncode", ETS_COMPRESSION_DCT},
        {"ColorImageFilter", "JPXEncode", ETS_COMPRESSION_JPX},
        {"ColorImageFilter", "LZWEncode", ETS_COMPRESSION_LZW},
        {"ColorImageFilter", "FlateEncode", ETS_COMPRESSION_FLATE},
        {"MonoImageFilter", "CCITTFaxEncode", ETS_COMPRESSION_CCITT_G4},
        {"MonoImageFilter", "CCITTFax3Encode", ETS_COMPRESSION_CCITT_G3},
        {"MonoImageFilter", "RunLengthEncode", ETS_COMPRESSION_RUNLENGTH},
    };
    for (const auto& f : filters) {
        SetPtr set = OptionsEngineSet();
        ASSERT_EQ(etsopt_put(set.get(), f.tag, f.value), 0);
        EtsOptions o;
        ASSERT_EQ(ets_options_from_tags(&o, set.get()), 0);
        // The first letter of the tag decides which class to read: 'M' means mono, and anything
        // else means color.
        const int32_t got = f.tag[0] == 'M' ? o.mono.compression : o.color.compression;
        EXPECT_EQ(got, f.code) << f.value;
    }
    SetPtr set = OptionsEngineSet();
    ASSERT_EQ(etsopt_put(set.get(), "ColorImageDownsampleType", "Subsample"), 0);
    ASSERT_EQ(etsopt_put(set.get(), "GrayImageDownsampleType", "Average"), 0);
    ASSERT_EQ(etsopt_put(set.get(), "MonoImageDownsampleType", "Average"), 0);
    // Bicubic is not an allowed mono downsample type, so this put is refused with 3 and the
    // earlier "Average" stays in place.
    EXPECT_EQ(etsopt_put(set.get(), "MonoImageDownsampleType", "Bicubic"), 3);
    EtsOptions o;
    ASSERT_EQ(ets_options_from_tags(&o, set.get()), 0);
    // Subsample becomes the "point" scale filter and Average becomes "box".
    EXPECT_STREQ(o.color.scaleFilter, "point");
    EXPECT_STREQ(o.gray.scaleFilter, "box");
    EXPECT_STREQ(o.mono.scaleFilter, "box");
}

TEST(EtsOptions, ScreenPreset) {
    SetPtr set = OptionsEngineSet();
    ASSERT_EQ(etsopt_put(set.get(), "ColorImageDownsampleThreshold", "1.5"), 0);
    ASSERT_EQ(etsopt_put(set.get(), "GrayImageDownsampleType", "Average"), 0);
    // The preset is put after the user's own values, yet the checks below show that it overwrites
    // only some fields, not all of them.
    ASSERT_EQ(etsopt_put(set.get(), "screen", "true"), 0) << set->message;
    EtsOptions o;
    ASSERT_EQ(ets_options_from_tags(&o, set.get()), 0);
    for (const EtsImageClassOptions* c : {&o.gray, &o.color}) {
        EXPECT_DOUBLE_EQ(c->resolution, 72.0);
        EXPECT_EQ(c->compression, ETS_COMPRESSION_DCT);
        EXPECT_EQ(c->jpegQuality, 60);
        EXPECT_TRUE(c->downsample);
        EXPECT_TRUE(c->encode);
    }
    EXPECT_DOUBLE_EQ(o.mono.resolution, 200.0);
    EXPECT_EQ(o.mono.compression, ETS_COMPRESSION_CCITT_G4);
    EXPECT_DOUBLE_EQ(o.color.threshold, 1.5);  // untouched by the preset
    // The preset leaves the downsample type alone, so the earlier "Average" for gray still gives
    // "box" while color keeps its "bicubic" default.
    EXPECT_STREQ(o.gray.scaleFilter, "box");
    EXPECT_STREQ(o.color.scaleFilter, "bicubic");
    EXPECT_TRUE(o.removeMetadata && o.removePieceInfo && o.removeThumbnails);
    EXPECT_TRUE(o.removeDuplicates && o.recompressStreams);
}

TEST(EtsOptions, MinsizeAndNoimagePresets) {
    for (const char* preset : {"minsize", "noimage"}) {
        SetPtr set = OptionsEngineSet();
        // RemoveMetadata is switched off before the preset is applied, to show whether the preset
        // switches it back on.
        ASSERT_EQ(etsopt_put(set.get(), "RemoveMetadata", "false"), 0);
        // "1" is used here instead of "true"; the preset tag takes either text.
        ASSERT_EQ(etsopt_put(set.get(), preset, "1"), 0) << set->message;
        EtsOptions o;
        ASSERT_EQ(ets_options_from_tags(&o, set.get()), 0);
        for (const EtsImageClassOptions* c : {&o.mono, &o.gray, &o.color}) {
            EXPECT_FALSE(c->downsample) << preset;
            EXPECT_FALSE(c->encode) << preset;
        }
        // Only minsize also switches the removals on.
        EXPECT_EQ(o.removeMetadata, strcmp(preset, "minsize") == 0) << preset;
    }
}

TEST(EtsOptions, HelpAliasSetsHelp) {
    SetPtr set = OptionsEngineSet();
    // "-h" is an alias whose command line sets help to "usage".
    ASSERT_EQ(etsopt_rdcmd(set.get(), "-h", 0), 0);
    EXPECT_STREQ(etsopt_get_string(set.get(), "help"), "usage");
}

TEST(EtsOptions, Passwords) {
    SetPtr set = OptionsEngineSet();
    EtsOptions o;
    ASSERT_EQ(ets_options_from_tags(&o, set.get()), 0);
    EXPECT_EQ(o.ownerPassword, nullptr);
    // A password keeps its inner space exactly as given.
    ASSERT_EQ(etsopt_put(set.get(), "ownerPass", "own er"), 0);
    ASSERT_EQ(etsopt_put(set.get(), "openPass", "u"), 0);
    ASSERT_EQ(ets_options_from_tags(&o, set.get()), 0);
    EXPECT_STREQ(o.ownerPassword, "own er");
    EXPECT_STREQ(o.userPassword, "u");
}

TEST(EtsOptions, PasswordsNeverReachAnOptionsFile) {
    SetPtr set = OptionsEngineSet();
    ASSERT_EQ(etsopt_put(set.get(), "password", "secret-open"), 0);
    ASSERT_EQ(etsopt_put(set.get(), "ownerPass", "secret-owner"), 0);
    ASSERT_EQ(etsopt_put(set.get(), "openPass", "secret-user"), 0);
    FILE* f = tmpfile();
    ASSERT_NE(f, nullptr);
    // Writing must skip the password tags, while ordinary tags and the StatusCallbacks pointer
    // (written as 0 here) still appear.
    ASSERT_EQ(etsopt_write(set.get(), f, 0), 0);
    rewind(f);
    std::string text;
    char buffer[512];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    fclose(f);
    // Neither the secret values nor the tag names themselves may show up anywhere in the written
    // text.
    EXPECT_EQ(text.find("secret"), std::string::npos);
    EXPECT_EQ(text.find("ownerPass"), std::string::npos);
    EXPECT_EQ(text.find("openPass"), std::string::npos);
    EXPECT_EQ(text.find("password"), std::string::npos);
    EXPECT_NE(text.find("DownsampleColorImages = true\n"), std::string::npos);
    EXPECT_NE(text.find("encrypt = false\n"), std::string::npos);
    EXPECT_NE(text.find("StatusCallbacks = 0\n"), std::string::npos);
}

TEST(EtsOptions, StatusCallbacksCannotComeFromText) {
    SetPtr set = OptionsEngineSet();
    // A pointer tag refuses any value given as text, so a nonzero rc comes back and the callbacks
    // stay null.
    EXPECT_NE(etsopt_rdcmd(set.get(), "-StatusCallbacks 4096", 0), 0);
    EtsOptions o;
    ASSERT_EQ(ets_options_from_tags(&o, set.get()), 0);
    EXPECT_EQ(o.callbacks, nullptr);
}

}  // namespace
