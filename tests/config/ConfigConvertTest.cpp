// Configurations to and from engine option tags, and the usage presets.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "config/ConfigMapping.h"
#include "engine/options/EtsOptionTable.h"
#include "engine/options/EtsOptions.h"
#include "tests/config/ConfigTestSupport.h"
#include "tests/support/KompaxTest.h"

using namespace Orvane;
using kompax_test::Dpi;
using kompax_test::LogCapture;
using TagSet = std::unique_ptr<EtsTagSet, kompax_test::TagSetFree>;

namespace {

// Makes a fresh tag set from the given definition table, the engine's own by default, owned so the
// TagSetFree deleter releases it at the end of the scope.
TagSet EngineTags(const EtsTagDefinition* table = ets_option_table()) {
    return TagSet(etsopt_initialize(table, 0));
}

// Reads a tag as text and turns a missing string value into "<absent>", so comparisons with
// expected text never meet a null pointer.
std::string Tag(const TagSet& set, const char* name) {
    const char* v = etsopt_get_string(set.get(), name);
    return v != nullptr ? v : "<absent>";
}

using Flag = KompaxConfig::Flag;
using Flags = std::vector<Flag>;

// All six viewer flags, so SetViewers can clear each of them before setting the wanted ones.
const Flag kViewers[] = {KompaxConfig::ViewerPanther,    KompaxConfig::ViewerTiger,
                         KompaxConfig::ViewerIPhone,     KompaxConfig::ViewerAcrobatFive,
                         KompaxConfig::ViewerAcrobatSix, KompaxConfig::ViewerAcrobatSeven};

// Clearing first means the configuration ends with exactly the listed viewers whatever it held
// before; an empty list leaves no viewer set.
void SetViewers(KompaxConfig& c, const Flags& viewers) {
    for (Flag viewer : kViewers) c.SetFlag(viewer, false);
    for (Flag viewer : viewers) c.SetFlag(viewer, true);
}

// Crosses every usage with every viewer set: resolution, JPX quality, downsampling and removals
// follow the usage row, while the filter, cross-reference stream and key length follow the viewers
// alone. For example, the fifth usage row with only iPhone must give DCTEncode, 150 dpi, JPX
// quality 100, a cross-reference stream and a 128-bit key.
TEST(ConfigConvert, UsageTimesViewersGivesThePresetTags) {
    struct Usage {
        int jpx;
        const char* resolution;
        bool downsample;
        bool metadata;
        bool base14;
    };
    // Indexed by KompaxConfig::UsageKind, kUsageSmallest to kUsageKeepQuality.
    const Usage usages[] = {{60, "72", true, true, true},    {75, "72", true, true, true},
                            {75, "96", true, true, true},    {75, "96", true, false, true},
                            {100, "150", true, true, false}, {75, "72", false, false, false}};
    // Keeps the table in step with the enumeration: a usage kind added without a row here stops
    // the build.
    static_assert(std::size(usages) == KompaxConfig::kUsageKeepQuality + 1);
    struct Viewers {
        Flags viewers;
        const char* filter;
        bool xref;
        const char* keyLength;
    };
    // As the rows expect: JPX only when the viewers are Tiger and/or Acrobat 7; Panther or Acrobat
    // 5 turns the cross-reference stream off; Acrobat 5 drops the key to 40 bits; no viewer at all
    // falls back to DCT with a stream and 128 bits.
    const Viewers viewerSets[] = {
        {{KompaxConfig::ViewerTiger, KompaxConfig::ViewerAcrobatSeven}, "JPXEncode", true, "128"},
        {{KompaxConfig::ViewerAcrobatSeven}, "JPXEncode", true, "128"},
        {{KompaxConfig::ViewerTiger}, "JPXEncode", true, "128"},
        {{KompaxConfig::ViewerIPhone}, "DCTEncode", true, "128"},
        {{KompaxConfig::ViewerAcrobatSix, KompaxConfig::ViewerAcrobatSeven},
         "DCTEncode",
         true,
         "128"},
        {{KompaxConfig::ViewerPanther, KompaxConfig::ViewerTiger}, "DCTEncode", false, "128"},
        {{KompaxConfig::ViewerAcrobatFive, KompaxConfig::ViewerAcrobatSeven},
         "DCTEncode",
         false,
         "40"},
        {{}, "DCTEncode", true, "128"},
    };
    // Runs over the same range that usages[] is indexed by.
    for (int usage = KompaxConfig::kUsageSmallest; usage <= KompaxConfig::kUsageKeepQuality;
         ++usage) {
        for (const Viewers& v : viewerSets) {
            std::string viewerNames;
            for (Flag viewer : v.viewers) viewerNames += " " + std::to_string(viewer);
            SCOPED_TRACE("usage " + std::to_string(usage) + " viewers" + viewerNames);
            KompaxConfig c;
            c.Usage = usage;
            SetViewers(c, v.viewers);
            // A copy taken before converting, so the test can show that the preset reaches the
            // tags only and leaves the configuration's flags as they were.
            const KompaxConfig before(c);
            TagSet tags = EngineTags();
            // A new capture for each case, so the errors checked at the end belong to this
            // conversion alone.
            LogCapture log;
            ASSERT_TRUE(c.ToEngineOptions(tags.get())) << log.Joined();
            const Usage& u = usages[usage];
            EXPECT_EQ(Tag(tags, "ColorImageFilter"), v.filter);
            EXPECT_EQ(Tag(tags, "GrayImageFilter"), v.filter);
            EXPECT_EQ(Tag(tags, "MonoImageFilter"), "CCITTFaxEncode");
            EXPECT_EQ(Tag(tags, "ColorImageResolution"), u.resolution);
            EXPECT_EQ(Tag(tags, "GrayImageResolution"), u.resolution);
            EXPECT_EQ(Tag(tags, "MonoImageResolution"), u.resolution);
            EXPECT_EQ(Tag(tags, "ColorImageJPXQuality"), std::to_string(u.jpx));
            EXPECT_EQ(Tag(tags, "GrayImageJPXQuality"), std::to_string(u.jpx));
            // JPEG quality stays 80 for every usage and viewer set.
            EXPECT_EQ(Tag(tags, "ColorImageJPEGQuality"), "80");
            const char* down = u.downsample ? "true" : "false";
            EXPECT_EQ(Tag(tags, "DownsampleColorImages"), down);
            EXPECT_EQ(Tag(tags, "DownsampleGrayImages"), down);
            EXPECT_EQ(Tag(tags, "DownsampleMonoImages"), down);
            EXPECT_EQ(Tag(tags, "RemoveMetadata"), u.metadata ? "true" : "false");
            EXPECT_EQ(Tag(tags, "RemoveBase14Fonts"), u.base14 ? "true" : "false");
            EXPECT_EQ(Tag(tags, "WriteXRefStream"), v.xref ? "true" : "false");
            EXPECT_EQ(Tag(tags, "keyLength"), v.keyLength);
            EXPECT_EQ(Tag(tags, "allowPrinting"), "true");
            EXPECT_EQ(Tag(tags, "encrypt"), "false");
            // The configuration itself is unchanged.
            EXPECT_EQ(c.Flags, before.Flags);
            // The stored compression stays the new configuration's Flate, even though the tags say
            // JPX or DCT.
            EXPECT_STREQ(c.ColorCompression.CStr(), "FlateEncode");
            // And the engine accepts the tags.
            EtsOptions options;
            EXPECT_EQ(ets_options_from_tags(&options, tags.get()), 0);
            EXPECT_TRUE(log.errors.empty()) << log.Joined();
        }
    }
}

// Print usage with Acrobat 7 alone gives JPX at 150 dpi with a 128-bit key, and the conversion
// neither rewrites the stored compression nor turns AdvancedMode on.
TEST(ConfigConvert, PrintUsageWithAcrobatSeven) {
    KompaxConfig c;
    c.Usage = KompaxConfig::kUsagePrint;
    SetViewers(c, {KompaxConfig::ViewerAcrobatSeven});
    TagSet tags = EngineTags();
    ASSERT_TRUE(c.ToEngineOptions(tags.get()));
    EXPECT_EQ(Tag(tags, "ColorImageFilter"), "JPXEncode");
    EXPECT_EQ(Tag(tags, "ColorImageResolution"), "150");
    EXPECT_EQ(Tag(tags, "keyLength"), "128");
    EXPECT_STREQ(c.ColorCompression.CStr(), "FlateEncode");
    EXPECT_FALSE(c.HasFlag(KompaxConfig::AdvancedMode));
}

// A new configuration hands the engine the option table's defaults, read as the engine reads
// them, except for what it sets otherwise on purpose: a cross-reference stream. A prototype
// that took a value from anywhere but the table (a literal of its own, a row bound to the
// wrong member) shows here.
TEST(ConfigConvert, NewConfigurationGivesTheOptionTablesDefaults) {
    KompaxConfig c;
    c.SetFlag(KompaxConfig::AdvancedMode, true);  // the values as they are, no usage preset
    TagSet tags = EngineTags();
    LogCapture log;
    ASSERT_TRUE(c.ToEngineOptions(tags.get())) << log.Joined();
    // Tags the configuration deliberately sets apart from the table default, each as a name and
    // the text expected in place of the default.
    const std::string ownValues[][2] = {{"WriteXRefStream", "true"}};
    int compared = 0;
    // Every row up to the null-name terminator must exist as a tag in the converted set.
    for (const EtsTagDefinition* row = ets_option_table(); row->name; ++row) {
        SCOPED_TRACE(row->name);
        const EtsTag* tag = etsopt_find(tags.get(), row->name);
        ASSERT_NE(tag, nullptr);
        std::string expected = row->defaultValue;
        for (const auto& own : ownValues)
            if (own[0] == row->name) expected = own[1];
        // Each value is read back through the getter of its type, as the engine reads it, and
        // compared with the default parsed the same way.
        switch (row->type) {
            case ETS_TAG_BOOLEAN:
                EXPECT_EQ(etsopt_get_bool(tags.get(), row->name), expected == "true");
                break;
            case ETS_TAG_INTEGER:
                EXPECT_EQ(etsopt_get_int(tags.get(), row->name), std::stoi(expected));
                break;
            case ETS_TAG_DOUBLE:
                // Thresholds are floats in a configuration: 1.1 comes back as 1.10000002.
                EXPECT_FLOAT_EQ(static_cast<float>(etsopt_get_double(tags.get(), row->name)),
                                std::stof(expected));
                break;
            case ETS_TAG_POINTER:
                // Pointer tags have no text form and must stay null after the conversion.
                EXPECT_EQ(etsopt_get_pointer(tags.get(), row->name), nullptr);
                break;
            default:
                EXPECT_EQ(Tag(tags, row->name), expected);
                break;
        }
        ++compared;
    }
    // Every row was found, and the count equals the set's own count, so the set holds no tag
    // beyond the table's rows.
    EXPECT_EQ(compared, tags->count);
}

// Advanced mode hands the members over as set; the "DoNotAllow" flags are inverted on the way, so
// DoNotAllowPrinting gives allowPrinting false while copying, left alone, stays true.
TEST(ConfigConvert, AdvancedValuesAndFlagPolarity) {
    KompaxConfig c;
    c.SetFlag(KompaxConfig::AdvancedMode, true);
    c.MonoResolution = Dpi(300);
    c.SetFlag(KompaxConfig::DoNotAllowPrinting, true);
    c.SetFlag(KompaxConfig::Encrypt, true);
    c.KeyLength = 128;
    // Leading and trailing spaces must survive, and the open password holds non-ASCII UTF-8 bytes
    // that must also pass through unchanged.
    c.OwnerPassword = " owner pw ";
    c.OpenPassword = "\xc3\xa9t\xc3\xa9";
    TagSet tags = EngineTags();
    LogCapture log;
    ASSERT_TRUE(c.ToEngineOptions(tags.get())) << log.Joined();
    EXPECT_EQ(Tag(tags, "MonoImageResolution"), "300");
    // The float threshold 1.1 is written with enough digits to read back as the same float, which
    // gives this text.
    EXPECT_EQ(Tag(tags, "MonoImageDownsampleThreshold"), "1.10000002");
    EXPECT_EQ(Tag(tags, "allowPrinting"), "false");
    EXPECT_EQ(Tag(tags, "allowCopying"), "true");
    EXPECT_EQ(Tag(tags, "DownsampleMonoImages"), "true");
    EXPECT_EQ(Tag(tags, "encrypt"), "true");
    EXPECT_EQ(Tag(tags, "keyLength"), "128");
    EXPECT_EQ(Tag(tags, "ownerPass"), " owner pw ");
    EXPECT_EQ(Tag(tags, "openPass"), "\xc3\xa9t\xc3\xa9");
    // Nothing above sets this; 9 is the new configuration's own level.
    EXPECT_EQ(Tag(tags, "RecompressStreamsFlateLevel"), "9");
    EtsOptions options;
    ASSERT_EQ(ets_options_from_tags(&options, tags.get()), 0);
    // The permission tags end up as bits in the engine options: print cleared and copy set.
    EXPECT_EQ(options.permissions & ETS_PERMIT_PRINT, 0u);
    EXPECT_NE(options.permissions & ETS_PERMIT_COPY, 0u);
}

// Converts under a German locale, whose decimal separator is a comma, to show that the threshold
// text still uses a point.
TEST(ConfigConvert, ThresholdIgnoresACommaLocale) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / "kompax-config-locale-convert";
    std::filesystem::create_directories(folder);
    // Builds the locale into a temporary folder with localedef; the output is discarded and only
    // the exit status counts.
    const std::string make =
        "localedef -i de_DE -f UTF-8 '" + folder.string() + "/de_DE.UTF-8' > /dev/null 2>&1";
    // The locale is built only when the folder lacks it; if it cannot be built,
    // KOMPAX_SKIP_OR_FAIL decides between skipping and failing.
    if (!std::filesystem::exists(folder / "de_DE.UTF-8") && std::system(make.c_str()) != 0)
        KOMPAX_SKIP_OR_FAIL("no German locale could be made");
    // LOCPATH points the C library at the folder, so that setlocale finds the locale built there.
    setenv("LOCPATH", folder.c_str(), 1);
    ASSERT_NE(setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    KompaxConfig c;
    c.SetFlag(KompaxConfig::AdvancedMode, true);
    TagSet tags = EngineTags();
    const bool ok = c.ToEngineOptions(tags.get());
    // The locale is restored before any assertion, so a failing check cannot leave later tests
    // running under the comma locale.
    setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
    ASSERT_TRUE(ok);
    EXPECT_EQ(Tag(tags, "MonoImageDownsampleThreshold"), "1.10000002");
    EXPECT_EQ(Tag(tags, "ColorImageDownsampleThreshold"), "1.10000002");
}

// "Unchanged" is not a number, so the resolution becomes invalid; the conversion must report that
// once, with the engine's reason, and still write the other tags.
TEST(ConfigConvert, InvalidQuantityIsReportedWithTheEngineReason) {
    KompaxConfig c;
    c.SetFlag(KompaxConfig::AdvancedMode, true);
    c.MonoResolution.SetFromText("Unchanged");
    ASSERT_FALSE(c.MonoResolution.IsValid());
    TagSet tags = EngineTags();
    LogCapture log;
    EXPECT_FALSE(c.ToEngineOptions(tags.get()));
    ASSERT_EQ(log.errors.size(), 1u) << log.Joined();
    // rfind at position 0 is a prefix test: the message must begin with this text, and the
    // engine's reason may follow.
    EXPECT_EQ(
        log.errors[0].rfind("Error mapping MonoImageResolution:  tag 'MonoImageResolution'", 0), 0u)
        << log.errors[0];
    EXPECT_EQ(Tag(tags, "ColorImageResolution"), "72");  // the walk went on
}

// A null RString member has no text to write; it is reported as a bad lexical cast under the tag
// it maps to, GrayImageDownsampleType.
TEST(ConfigConvert, InternedMemberWithoutTextIsABadCast) {
    KompaxConfig c;
    c.SetFlag(KompaxConfig::AdvancedMode, true);
    c.GrayScaleFilter = RString();
    TagSet tags = EngineTags();
    LogCapture log;
    EXPECT_FALSE(c.ToEngineOptions(tags.get()));
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_EQ(log.errors[0].rfind("Error mapping GrayImageDownsampleType:  Bad lexical cast:  ", 0),
              0u)
        << log.errors[0];
}

// Each value the tag set refuses is logged with its reason: CCITT is not among the color filters,
// and a 64-bit key is refused. The two errors come in the order the tags are walked.
TEST(ConfigConvert, RefusedValueCarriesTheTagSetReason) {
    KompaxConfig c;
    c.SetFlag(KompaxConfig::AdvancedMode, true);
    c.ColorCompression = RString("CCITTFaxEncode");
    c.KeyLength = 64;
    TagSet tags = EngineTags();
    LogCapture log;
    EXPECT_FALSE(c.ToEngineOptions(tags.get()));
    ASSERT_EQ(log.errors.size(), 2u) << log.Joined();
    EXPECT_EQ(log.errors[0],
              "Error mapping ColorImageFilter:  The value 'CCITTFaxEncode' for tag "
              "'ColorImageFilter' is not valid.\nThe set of valid values is "
              "'DCTEncode,FlateEncode,LZWEncode,JPXEncode'.");
    EXPECT_EQ(log.errors[1].rfind("Error mapping keyLength:  ", 0), 0u);
}

// Copies the table without RemoveAllFonts, so the configuration has a member with no tag to go to.
TEST(ConfigConvert, MissingTagIsReportedAfterWritingTheRest) {
    std::vector<EtsTagDefinition> rows;
    for (const EtsTagDefinition* row = ets_option_table(); row->name != nullptr; ++row)
        if (std::strcmp(row->name, "RemoveAllFonts") != 0) rows.push_back(*row);
    // The value-initialised row has a null name, which ends the walks that test for it.
    rows.push_back(EtsTagDefinition{});
    KompaxConfig c;
    c.SetFlag(KompaxConfig::AdvancedMode, true);
    c.ColorResolution = Dpi(200);
    TagSet tags = EngineTags(rows.data());
    LogCapture log;
    // The missing key makes the conversion fail with exactly one error, yet the other members,
    // ColorImageResolution among them, are still written.
    EXPECT_FALSE(c.ToEngineOptions(tags.get()));
    const std::vector<std::string> expected = {"RemoveAllFonts key not found (from member map)"};
    EXPECT_EQ(log.errors, expected);
    EXPECT_EQ(Tag(tags, "ColorImageResolution"), "200");
    EXPECT_EQ(Tag(tags, "RemoveAllFonts"), "<absent>");
}

// The opposite direction: values put into the tag set are read into the members, and the Do-not
// flags are inverted back.
TEST(ConfigConvert, FromEngineOptions) {
    TagSet tags = EngineTags();
    ASSERT_EQ(etsopt_put(tags.get(), "GrayImageResolution", "300"), 0);
    ASSERT_EQ(etsopt_put(tags.get(), "allowEditing", "false"), 0);
    ASSERT_EQ(etsopt_put(tags.get(), "ColorImageDownsampleThreshold", "1.5"), 0);
    ASSERT_EQ(etsopt_put(tags.get(), "ownerPass", "pw"), 0);
    KompaxConfig c;
    c.FileFormat = 2;
    LogCapture log;
    EXPECT_TRUE(c.FromEngineOptions(tags.get())) << log.Joined();
    // Reading from tags resets FileFormat from 2 to 0.
    EXPECT_EQ(c.FileFormat, 0);
    EXPECT_DOUBLE_EQ(c.GrayResolution.GetValue(), 300);
    // allowEditing false sets DoNotAllowEditing, while allowPrinting, left at its default, leaves
    // DoNotAllowPrinting off.
    EXPECT_TRUE(c.HasFlag(KompaxConfig::DoNotAllowEditing));
    EXPECT_FALSE(c.HasFlag(KompaxConfig::DoNotAllowPrinting));
    EXPECT_FLOAT_EQ(c.ColorScaleThreshold, 1.5f);
    EXPECT_EQ(c.OwnerPassword, "pw");

    // The engine takes hexadecimal; the member wants the whole text in decimal.
    ASSERT_EQ(etsopt_put(tags.get(), "RecompressStreamsFlateLevel", "0x10"), 0);
    LogCapture log2;
    // One bad value gives two errors: the cast failure with the tag's name, then the mapping error
    // for that tag.
    EXPECT_FALSE(c.FromEngineOptions(tags.get()));
    ASSERT_EQ(log2.errors.size(), 2u) << log2.Joined();
    EXPECT_EQ(log2.errors[0].rfind(
                  "Bad lexical cast converting \"RecompressStreamsFlateLevel\":\n   ", 0),
              0u);
    EXPECT_EQ(log2.errors[1], "Error mapping RecompressStreamsFlateLevel");
    // The failed read leaves the member at the value it had before.
    EXPECT_EQ(c.RecompressStreamsFlateLevel, 9);
}

// ApplyUsage: each row is a starting state and what must hold afterwards; values name the
// configuration's fields that are checked (UsageValue) and their values after.
struct UsageCase {
    const char* name;
    // A usage kind, or a number that has no preset.
    std::int32_t usage;
    std::optional<Flags> viewers;  // none: the default viewers (Tiger and Acrobat 7)
    bool advanced;                 // starts in advanced mode (with a 128-bit key)
    // Whether AdvancedMode must be set after ApplyUsage.
    bool advancedAfter;
    // Flags that must be set afterwards; off lists those that must be clear.
    Flags on;
    Flags off;
    std::vector<std::pair<std::string, std::string>> values;
    bool onlyTheModeChanges;  // no flag but AdvancedMode changes
};

// Lets gtest print a case by its name when a parameterised test fails.
std::ostream& operator<<(std::ostream& out, const UsageCase& c) {
    return out << c.name;
}

// Uses the stream's default formatting, so a resolution of 72.0 reads "72", as the table spells
// it.
std::string Number(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

// Maps a field name from the table to that member's value as text; a name missing here fails the
// test instead of being skipped.
std::string UsageValue(const KompaxConfig& c, const std::string& field) {
    if (field == "KeyLength") return std::to_string(c.KeyLength);
    if (field == "GrayJPXQuality") return std::to_string(c.GrayJPXQuality);
    if (field == "ColorJPXQuality") return std::to_string(c.ColorJPXQuality);
    if (field == "GrayJPEGQuality") return std::to_string(c.GrayJPEGQuality);
    if (field == "MonoResolution") return Number(c.MonoResolution.GetValue());
    if (field == "GrayResolution") return Number(c.GrayResolution.GetValue());
    if (field == "ColorResolution") return Number(c.ColorResolution.GetValue());
    if (field == "MonoCompression") return c.MonoCompression.CStr();
    if (field == "GrayCompression") return c.GrayCompression.CStr();
    if (field == "ColorCompression") return c.ColorCompression.CStr();
    // An unknown field returns empty text, so its comparison fails as well.
    ADD_FAILURE() << "no field " << field << " in the table's reader";
    return {};
}

// The flags that the small-output usages turn on and keep quality turns off.
const Flags kDownsampleAndRemove = {KompaxConfig::DownsampleMonoImages,
                                    KompaxConfig::DownsampleGrayImages,
                                    KompaxConfig::DownsampleColorImages,
                                    KompaxConfig::RemoveMetadata, KompaxConfig::RemoveBase14Fonts};

// Takes the list by value, so that the constant it extends stays unchanged.
Flags With(Flags flags, Flag more) {
    flags.push_back(more);
    return flags;
}

// Each case starts from a new configuration, so values that no preset sets stay the new
// configuration's own, as the unknown-usage row shows with mono at 150 and gray JPX quality at 80.
const UsageCase kUsageCases[] = {
    {"smallest, default viewers",
     KompaxConfig::kUsageSmallest,
     std::nullopt,
     false,
     true,
     With(kDownsampleAndRemove, KompaxConfig::WriteXRefStream),
     {},
     {{"KeyLength", "128"},
      {"GrayJPXQuality", "60"},
      {"ColorJPXQuality", "60"},
      {"GrayJPEGQuality", "80"},
      {"MonoResolution", "72"},
      {"GrayResolution", "72"},
      {"MonoCompression", "CCITTFaxEncode"},
      {"GrayCompression", "JPXEncode"},
      {"ColorCompression", "JPXEncode"}},
     false},
    {"keep quality, iPhone",
     KompaxConfig::kUsageKeepQuality,
     Flags{KompaxConfig::ViewerIPhone},
     false,
     true,
     {KompaxConfig::WriteXRefStream},
     kDownsampleAndRemove,
     {{"KeyLength", "128"}, {"ColorResolution", "72"}, {"GrayCompression", "DCTEncode"}},
     false},
    {"smallest, Acrobat 5",
     KompaxConfig::kUsageSmallest,
     Flags{KompaxConfig::ViewerAcrobatFive},
     false,
     true,
     {},
     {KompaxConfig::WriteXRefStream},
     {{"KeyLength", "40"}},
     false},
    {"print, Acrobat 5",
     KompaxConfig::kUsagePrint,
     Flags{KompaxConfig::ViewerAcrobatFive},
     false,
     true,
     {},
     {KompaxConfig::WriteXRefStream},
     {{"KeyLength", "40"}},
     false},
    {"keep quality, Acrobat 5",
     KompaxConfig::kUsageKeepQuality,
     Flags{KompaxConfig::ViewerAcrobatFive},
     false,
     true,
     {},
     {KompaxConfig::WriteXRefStream},
     {{"KeyLength", "40"}},
     false},
    // Leaving advanced mode changes the mode alone: the values stay as they are.
    {"advanced back to basic",
     KompaxConfig::kUsageSmallest,
     std::nullopt,
     true,
     false,
     {},
     {},
     {{"KeyLength", "128"}, {"ColorCompression", "FlateEncode"}},
     true},
    // A usage that no preset has (7) leaves the values it has no preset for as they are.
    {"unknown usage, Panther",
     7,
     Flags{KompaxConfig::ViewerPanther},
     false,
     true,
     {},
     {KompaxConfig::WriteXRefStream},
     {{"KeyLength", "128"},
      {"GrayJPXQuality", "80"},
      {"MonoResolution", "150"},
      {"GrayResolution", "72"},
      {"MonoCompression", "FlateEncode"},
      {"GrayCompression", "DCTEncode"}},
     false},
};

class ConfigUsage : public ::testing::TestWithParam<UsageCase> {};

// Advanced cases also set a 128-bit key, so a key still at 128 afterwards shows that leaving
// advanced mode did not reapply a preset.
TEST_P(ConfigUsage, Table) {
    const UsageCase& k = GetParam();
    KompaxConfig c;
    c.Usage = k.usage;
    // A case without viewers keeps the new configuration's own viewers.
    if (k.viewers) SetViewers(c, *k.viewers);
    if (k.advanced) {
        c.SetFlag(KompaxConfig::AdvancedMode, true);
        c.KeyLength = 128;
    }
    const KompaxConfig before(c);
    c.ApplyUsage();
    EXPECT_EQ(c.HasFlag(KompaxConfig::AdvancedMode), k.advancedAfter);
    for (Flag flag : k.on) EXPECT_TRUE(c.HasFlag(flag)) << "flag " << flag;
    for (Flag flag : k.off) EXPECT_FALSE(c.HasFlag(flag)) << "flag " << flag;
    if (k.onlyTheModeChanges) {
        // XOR gives the flags that differ from before; AdvancedMode is cleared out of it, so any
        // bit left is a change the case does not allow.
        KompaxConfig::FlagSet changed = c.Flags ^ before.Flags;
        changed.reset(KompaxConfig::AdvancedMode);
        EXPECT_TRUE(changed.none()) << changed;
    }
    for (const auto& [field, value] : k.values) EXPECT_EQ(UsageValue(c, field), value) << field;
}

// Runs Table once for each row of kUsageCases.
INSTANTIATE_TEST_SUITE_P(Cases, ConfigUsage, ::testing::ValuesIn(kUsageCases));

}  // namespace
