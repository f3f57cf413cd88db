// Configurations to and from engine option tags, and the usage presets.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <memory>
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

TagSet EngineTags(const EtsTagDefinition* table = ets_option_table()) {
    return TagSet(etsopt_initialize(table, 0));
}

std::string Tag(const TagSet& set, const char* name) {
    const char* v = etsopt_get_string(set.get(), name);
    return v != nullptr ? v : "<absent>";
}

void SetViewers(KompaxConfig& c, std::initializer_list<int> bits) {
    for (int bit = 1; bit <= 6; ++bit) c.SetFlag(bit, false);
    for (int bit : bits) c.SetFlag(bit, true);
}

TEST(ConfigConvert, UsageTimesViewersGivesThePresetTags) {
    struct Usage {
        int jpx;
        const char* resolution;
        bool downsample;
        bool metadata;
        bool base14;
    };
    const Usage usages[] = {{60, "72", true, true, true},    {75, "72", true, true, true},
                            {75, "96", true, true, true},    {75, "96", true, false, true},
                            {100, "150", true, true, false}, {75, "72", false, false, false}};
    struct Viewers {
        std::vector<int> bits;
        const char* filter;
        bool xref;
        const char* keyLength;
    };
    const Viewers viewerSets[] = {
        {{2, 6}, "JPXEncode", true, "128"}, {{6}, "JPXEncode", true, "128"},
        {{2}, "JPXEncode", true, "128"},    {{3}, "DCTEncode", true, "128"},
        {{5, 6}, "DCTEncode", true, "128"}, {{1, 2}, "DCTEncode", false, "128"},
        {{4, 6}, "DCTEncode", false, "40"}, {{}, "DCTEncode", true, "128"},
    };
    for (int usage = 0; usage < 6; ++usage) {
        for (const Viewers& v : viewerSets) {
            SCOPED_TRACE("usage " + std::to_string(usage) + " viewers " + v.filter +
                         std::to_string(v.bits.size()));
            KompaxConfig c;
            c.Usage = usage;
            SetViewers(c, {});
            for (int bit : v.bits) c.SetFlag(bit, true);
            const KompaxConfig before(c);
            TagSet tags = EngineTags();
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
            EXPECT_STREQ(c.ColorCompression.CStr(), "FlateEncode");
            // And the engine accepts the tags.
            EtsOptions options;
            EXPECT_EQ(ets_options_from_tags(&options, tags.get()), 0);
            EXPECT_TRUE(log.errors.empty()) << log.Joined();
        }
    }
}

TEST(ConfigConvert, PrintUsageWithAcrobatSeven) {
    KompaxConfig c;
    c.Usage = 4;
    SetViewers(c, {6});
    TagSet tags = EngineTags();
    ASSERT_TRUE(c.ToEngineOptions(tags.get()));
    EXPECT_EQ(Tag(tags, "ColorImageFilter"), "JPXEncode");
    EXPECT_EQ(Tag(tags, "ColorImageResolution"), "150");
    EXPECT_EQ(Tag(tags, "keyLength"), "128");
    EXPECT_STREQ(c.ColorCompression.CStr(), "FlateEncode");
    EXPECT_FALSE(c.HasFlag(KompaxConfig::AdvancedMode));
}

TEST(ConfigConvert, AdvancedValuesAndFlagPolarity) {
    KompaxConfig c;
    c.SetFlag(KompaxConfig::AdvancedMode, true);
    c.MonoResolution = Dpi(300);
    c.SetFlag(KompaxConfig::DoNotAllowPrinting, true);
    c.SetFlag(KompaxConfig::Encrypt, true);
    c.KeyLength = 128;
    c.OwnerPassword = " owner pw ";
    c.OpenPassword = "\xc3\xa9t\xc3\xa9";
    TagSet tags = EngineTags();
    LogCapture log;
    ASSERT_TRUE(c.ToEngineOptions(tags.get())) << log.Joined();
    EXPECT_EQ(Tag(tags, "MonoImageResolution"), "300");
    EXPECT_EQ(Tag(tags, "MonoImageDownsampleThreshold"), "1.10000002");
    EXPECT_EQ(Tag(tags, "allowPrinting"), "false");
    EXPECT_EQ(Tag(tags, "allowCopying"), "true");
    EXPECT_EQ(Tag(tags, "DownsampleMonoImages"), "true");
    EXPECT_EQ(Tag(tags, "encrypt"), "true");
    EXPECT_EQ(Tag(tags, "keyLength"), "128");
    EXPECT_EQ(Tag(tags, "ownerPass"), " owner pw ");
    EXPECT_EQ(Tag(tags, "openPass"), "\xc3\xa9t\xc3\xa9");
    EXPECT_EQ(Tag(tags, "RecompressStreamsFlateLevel"), "9");
    EtsOptions options;
    ASSERT_EQ(ets_options_from_tags(&options, tags.get()), 0);
    EXPECT_EQ(options.permissions & ETS_PERMIT_PRINT, 0u);
    EXPECT_NE(options.permissions & ETS_PERMIT_COPY, 0u);
}

TEST(ConfigConvert, ThresholdIgnoresACommaLocale) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / "kompax-config-locale-convert";
    std::filesystem::create_directories(folder);
    const std::string make =
        "localedef -i de_DE -f UTF-8 '" + folder.string() + "/de_DE.UTF-8' > /dev/null 2>&1";
    if (!std::filesystem::exists(folder / "de_DE.UTF-8") && std::system(make.c_str()) != 0)
        KOMPAX_SKIP_OR_FAIL("no German locale could be made");
    setenv("LOCPATH", folder.c_str(), 1);
    ASSERT_NE(setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    KompaxConfig c;
    c.SetFlag(KompaxConfig::AdvancedMode, true);
    TagSet tags = EngineTags();
    const bool ok = c.ToEngineOptions(tags.get());
    setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
    ASSERT_TRUE(ok);
    EXPECT_EQ(Tag(tags, "MonoImageDownsampleThreshold"), "1.10000002");
    EXPECT_EQ(Tag(tags, "ColorImageDownsampleThreshold"), "1.10000002");
}

TEST(ConfigConvert, InvalidQuantityIsReportedWithTheEngineReason) {
    KompaxConfig c;
    c.SetFlag(KompaxConfig::AdvancedMode, true);
    c.MonoResolution.SetFromText("Unchanged");
    ASSERT_FALSE(c.MonoResolution.IsValid());
    TagSet tags = EngineTags();
    LogCapture log;
    EXPECT_FALSE(c.ToEngineOptions(tags.get()));
    ASSERT_EQ(log.errors.size(), 1u) << log.Joined();
    EXPECT_EQ(
        log.errors[0].rfind("Error mapping MonoImageResolution:  tag 'MonoImageResolution'", 0), 0u)
        << log.errors[0];
    EXPECT_EQ(Tag(tags, "ColorImageResolution"), "72");  // the walk went on
}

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

TEST(ConfigConvert, MissingTagIsReportedAfterWritingTheRest) {
    std::vector<EtsTagDefinition> rows;
    for (const EtsTagDefinition* row = ets_option_table(); row->name != nullptr; ++row)
        if (std::strcmp(row->name, "RemoveAllFonts") != 0) rows.push_back(*row);
    rows.push_back(EtsTagDefinition{});
    KompaxConfig c;
    c.SetFlag(KompaxConfig::AdvancedMode, true);
    c.ColorResolution = Dpi(200);
    TagSet tags = EngineTags(rows.data());
    LogCapture log;
    EXPECT_FALSE(c.ToEngineOptions(tags.get()));
    const std::vector<std::string> expected = {"RemoveAllFonts key not found (from member map)"};
    EXPECT_EQ(log.errors, expected);
    EXPECT_EQ(Tag(tags, "ColorImageResolution"), "200");
    EXPECT_EQ(Tag(tags, "RemoveAllFonts"), "<absent>");
}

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
    EXPECT_EQ(c.FileFormat, 0);
    EXPECT_DOUBLE_EQ(c.GrayResolution.GetValue(), 300);
    EXPECT_TRUE(c.HasFlag(KompaxConfig::DoNotAllowEditing));
    EXPECT_FALSE(c.HasFlag(KompaxConfig::DoNotAllowPrinting));
    EXPECT_FLOAT_EQ(c.ColorScaleThreshold, 1.5f);
    EXPECT_EQ(c.OwnerPassword, "pw");

    // The engine takes hexadecimal; the member wants the whole text in decimal.
    ASSERT_EQ(etsopt_put(tags.get(), "RecompressStreamsFlateLevel", "0x10"), 0);
    LogCapture log2;
    EXPECT_FALSE(c.FromEngineOptions(tags.get()));
    ASSERT_EQ(log2.errors.size(), 2u) << log2.Joined();
    EXPECT_EQ(log2.errors[0].rfind(
                  "Bad lexical cast converting \"RecompressStreamsFlateLevel\":\n   ", 0),
              0u);
    EXPECT_EQ(log2.errors[1], "Error mapping RecompressStreamsFlateLevel");
    EXPECT_EQ(c.RecompressStreamsFlateLevel, 9);
}

// ApplyUsage: each row is a starting state and what must hold afterwards.
TEST(ConfigUsage, Table) {
    {
        KompaxConfig c;  // basic, usage 0, viewers 2 and 6
        c.ApplyUsage();
        EXPECT_TRUE(c.HasFlag(KompaxConfig::AdvancedMode));
        for (int bit : {16, 18, 20, 11, 13, 34}) EXPECT_TRUE(c.HasFlag(bit)) << bit;
        EXPECT_EQ(c.GrayJPXQuality, 60);
        EXPECT_EQ(c.ColorJPXQuality, 60);
        EXPECT_DOUBLE_EQ(c.MonoResolution.GetValue(), 72);
        EXPECT_DOUBLE_EQ(c.GrayResolution.GetValue(), 72);
        EXPECT_STREQ(c.MonoCompression.CStr(), "CCITTFaxEncode");
        EXPECT_STREQ(c.GrayCompression.CStr(), "JPXEncode");
        EXPECT_STREQ(c.ColorCompression.CStr(), "JPXEncode");
        EXPECT_EQ(c.KeyLength, 128);
        EXPECT_EQ(c.GrayJPEGQuality, 80);
    }
    {
        KompaxConfig c;
        c.Usage = 5;
        SetViewers(c, {3});
        c.ApplyUsage();
        for (int bit : {16, 18, 20, 11, 13}) EXPECT_FALSE(c.HasFlag(bit)) << bit;
        EXPECT_TRUE(c.HasFlag(KompaxConfig::WriteXRefStream));
        EXPECT_STREQ(c.GrayCompression.CStr(), "DCTEncode");
        EXPECT_DOUBLE_EQ(c.ColorResolution.GetValue(), 72);
        EXPECT_EQ(c.KeyLength, 128);
    }
    for (int usage : {0, 4, 5}) {
        KompaxConfig c;
        c.Usage = usage;
        SetViewers(c, {4});
        c.ApplyUsage();
        EXPECT_FALSE(c.HasFlag(KompaxConfig::WriteXRefStream));
        EXPECT_EQ(c.KeyLength, 40);
    }
    {
        KompaxConfig c;
        c.SetFlag(KompaxConfig::AdvancedMode, true);
        c.KeyLength = 128;
        const KompaxConfig before(c);
        c.ApplyUsage();
        EXPECT_FALSE(c.HasFlag(KompaxConfig::AdvancedMode));
        KompaxConfig::FlagSet rest = c.Flags ^ before.Flags;
        EXPECT_EQ(rest.count(), 1u);
        EXPECT_EQ(c.KeyLength, 128);
        EXPECT_STREQ(c.ColorCompression.CStr(), "FlateEncode");
    }
    {
        KompaxConfig c;
        c.Usage = 7;
        c.SetFlag(KompaxConfig::ViewerPanther, true);
        c.ApplyUsage();
        EXPECT_DOUBLE_EQ(c.GrayResolution.GetValue(), 72);   // untouched
        EXPECT_DOUBLE_EQ(c.MonoResolution.GetValue(), 150);  // untouched
        EXPECT_STREQ(c.MonoCompression.CStr(), "FlateEncode");
        EXPECT_EQ(c.GrayJPXQuality, 80);
        EXPECT_STREQ(c.GrayCompression.CStr(), "DCTEncode");
        EXPECT_FALSE(c.HasFlag(KompaxConfig::WriteXRefStream));
        EXPECT_EQ(c.KeyLength, 128);
    }
}

}  // namespace
