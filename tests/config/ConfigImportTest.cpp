// Import of previous-version settings files.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "config/IconRegistry.h"
#include "config/KompaxConfig.h"
#include "tests/config/ConfigTestSupport.h"
#include "tests/config/Version4Documents.h"

using namespace Orvane;
using kompax_test::LogCapture;
using kompax_test::Scratch;
using kompax_test::WriteAll;
using namespace kompax_test::version4;

namespace {

// The log argument is unused in the body; tests read log.errors afterwards, so capture does not
// depend on passing it here, only on a LogCapture existing during the import.
std::shared_ptr<KompaxConfig> Import(const Entries& entries, LogCapture& log,
                                     const std::string& name = "Test.pdfkompax4") {
    (void)log;
    // The name becomes the last part of the path: HandledKeys shows Name taken from it without the
    // extension, Brochure.pdfkompax4 giving Brochure, and the usage test finds this full path in
    // the error text.
    return KompaxConfig::ImportVersion4Bytes(Document(entries), "/settings/" + name);
}

TEST(ConfigImport, ScriptMadeFileLoads) {
    // Cleared first so that the Find below can only see the icon this load registers.
    GetIconRegistry().Clear();
    const std::filesystem::path file =
        std::filesystem::path(KOMPAX_FIXTURES_DIR) / "config" / "Brochure.pdfkompax4";
    LogCapture log;
    // A previous-version file given to Load comes back with FileFormat set to the imported form
    // and SettingsFile set to the loaded path, both checked below.
    auto c = KompaxConfig::Load(file);
    ASSERT_TRUE(c) << log.Joined();
    EXPECT_TRUE(log.errors.empty()) << log.Joined();
    EXPECT_STREQ(c->Name.CStr(), "Brochure");
    EXPECT_EQ(c->FileFormat, KompaxConfig::kFormImported);
    EXPECT_EQ(c->SettingsFile, file);
    EXPECT_EQ(c->Description, "Brochure for print & <web> \xc3\xbc");
    EXPECT_TRUE(c->HasFlag(KompaxConfig::AdvancedMode));
    EXPECT_EQ(c->Usage, KompaxConfig::kUsageEmail);
    // version 1: saving method 2 becomes 3
    EXPECT_EQ(c->OutputHandling, KompaxConfig::kOverwriteOriginal);
    EXPECT_EQ(c->KeyLength, 128);
    EXPECT_DOUBLE_EQ(c->MonoResolution.GetValue(), 300);
    EXPECT_STREQ(c->MonoCompression.CStr(), "CCITTFaxEncode");
    EXPECT_DOUBLE_EQ(c->GrayResolution.GetValue(), 150);
    EXPECT_DOUBLE_EQ(c->ColorResolution.GetValue(), 150);
    EXPECT_STREQ(c->GrayCompression.CStr(), "JPXEncode");
    EXPECT_STREQ(c->ColorCompression.CStr(), "JPXEncode");
    EXPECT_EQ(c->GrayJPEGQuality, 60);
    EXPECT_EQ(c->GrayJPXQuality, 60);
    EXPECT_EQ(c->ColorJPEGQuality, 60);
    EXPECT_EQ(c->ColorJPXQuality, 60);
    EXPECT_FALSE(c->HasFlag(KompaxConfig::ViewerTiger));
    EXPECT_TRUE(c->HasFlag(KompaxConfig::ViewerPanther));
    EXPECT_FALSE(c->HasFlag(KompaxConfig::ViewerIPhone));
    EXPECT_TRUE(c->HasFlag(KompaxConfig::ViewerAcrobatSix));
    EXPECT_TRUE(c->HasFlag(KompaxConfig::ViewerAcrobatSeven));
    EXPECT_TRUE(c->HasFlag(KompaxConfig::RemovePieceInfo));
    EXPECT_FALSE(c->HasFlag(KompaxConfig::RemoveMetadata));
    EXPECT_TRUE(c->HasFlag(KompaxConfig::RemoveStructuredPDF));
    EXPECT_FALSE(c->HasFlag(KompaxConfig::RemoveBase14Fonts));
    EXPECT_TRUE(c->HasFlag(KompaxConfig::Encrypt));  // the advanced section counts
    // The do-not-allow keys are read as they are named: true keeps the restriction.
    EXPECT_TRUE(c->HasFlag(KompaxConfig::DoNotAllowCopying));
    EXPECT_FALSE(c->HasFlag(KompaxConfig::DoNotAllowEditing));
    EXPECT_TRUE(c->HasFlag(KompaxConfig::DoNotAllowPrinting));
    EXPECT_TRUE(c->HasFlag(KompaxConfig::RequireDocumentOpenPassword));
    // The spaces are kept as they stand, so the open password is not trimmed on import.
    EXPECT_EQ(c->OpenPassword, " open ");
    EXPECT_EQ(c->OwnerPassword, "owner");
    EXPECT_TRUE(c->HasFlag(KompaxConfig::AddSuffix));
    EXPECT_EQ(c->OutputSuffix, "-v4");
    EXPECT_EQ(c->OutputDestination, "/srv/out");
    // The 48x24 icon was registered under the configuration's name, normalised.
    EXPECT_STREQ(c->IconName.CStr(), "Brochure");
    IconImage icon;
    ASSERT_TRUE(GetIconRegistry().Find(VarString(c->IconName), icon));
    // The registered icon is 32 wide from a 48x24 source.
    EXPECT_EQ(icon.Width(), 32);
    EXPECT_EQ(icon.AlphaAt(0, 0), 0);  // padding above the 32x16 picture
    // Alpha is zero at row 0 and nonzero at row 8, so the picture starts below the top row.
    EXPECT_NE(icon.AlphaAt(0, 8), 0);
}

TEST(ConfigImport, SavingMethodAndVersion) {
    struct Case {
        const char* version;
        const char* method;
        int handling;
    };
    // Each case gives the version entry, the saving method and the expected OutputHandling: method
    // 2 gives 2 under version "1" but 1 under "2" or unreadable "x"; method 1 gives 1 under
    // version "0" but 0 when the version is left as Complete() supplies it; method 2147483647
    // under version "1" gives 0.
    const Case cases[] = {{"1", "2", 2}, {"2", "2", 1}, {nullptr, "1", 0},
                          {"0", "1", 1}, {"x", "2", 1}, {"1", "2147483647", 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.method);
        Entries e = Complete();
        // nullptr leaves whatever version entry Complete() already holds.
        if (k.version != nullptr) e["version"] = k.version;
        e["common.output.savingMethod"] = k.method;
        LogCapture log;
        auto c = Import(e, log);
        ASSERT_TRUE(c) << log.Joined();
        EXPECT_EQ(c->OutputHandling, k.handling);
    }
}

TEST(ConfigImport, SecuritySectionFollowsTheMode) {
    for (const char* mode : {"advanced", "basic"}) {
        SCOPED_TRACE(mode);
        Entries e = Complete();
        e["mode"] = mode;
        // Both sections are filled every time, with true and the section's own name as password
        // only in the section the mode names, so the results show which section was read.
        for (const char* section : {"advanced", "basic"}) {
            const std::string prefix = std::string(section) + ".security.";
            for (const char* key : {"protected", "doNotAllowExtraction", "doNotAllowChanges",
                                    "doNotAllowPrinting", "requireDocumentOpenPassword"})
                e[prefix + key] = section == std::string(mode) ? "true" : "false";
            e[prefix + "documentOpenPassword"] = "";
            e[prefix + "password"] = section;
        }
        LogCapture log;
        auto c = Import(e, log);
        ASSERT_TRUE(c) << log.Joined();
        // Encrypt, DoNotAllowPrinting and the owner password come out the same under both modes,
        // because only the section named by mode is used.
        EXPECT_TRUE(c->HasFlag(KompaxConfig::Encrypt));
        EXPECT_TRUE(c->HasFlag(KompaxConfig::DoNotAllowPrinting));
        EXPECT_EQ(c->OwnerPassword, mode);
        EXPECT_EQ(c->HasFlag(KompaxConfig::AdvancedMode), std::string(mode) == "advanced");
    }
}

TEST(ConfigImport, HandledKeys) {
    Entries e = Complete();
    // Color compression 3 ends up as JPXEncode, security.compatibility 0 gives KeyLength 40 and
    // usage 5 gives kUsageKeepQuality, per the expectations below.
    e["advanced.color.imageCompression"] = "3";
    e["advanced.color.imageResolution"] = "150";
    e["advanced.color.imageJPEGQuality"] = "60";
    e["security.compatibility"] = "0";
    e["basic.usage"] = "5";
    LogCapture log;
    auto c = Import(e, log, "Brochure.pdfkompax4");
    ASSERT_TRUE(c) << log.Joined();
    EXPECT_STREQ(c->Name.CStr(), "Brochure");
    EXPECT_STREQ(c->GrayCompression.CStr(), "JPXEncode");
    EXPECT_STREQ(c->ColorCompression.CStr(), "JPXEncode");
    EXPECT_DOUBLE_EQ(c->GrayResolution.GetValue(), 150);
    EXPECT_DOUBLE_EQ(c->ColorResolution.GetValue(), 150);
    EXPECT_EQ(c->GrayJPXQuality, 60);
    EXPECT_EQ(c->ColorJPEGQuality, 60);
    EXPECT_STREQ(c->MonoCompression.CStr(), "FlateEncode");
    EXPECT_EQ(c->KeyLength, 40);
    EXPECT_EQ(c->Usage, KompaxConfig::kUsageKeepQuality);
    // No description or icon entry is set here, so Description stays empty and IconName stays
    // null.
    EXPECT_EQ(c->Description, "");
    EXPECT_TRUE(c->IconName.IsNull());
}

TEST(ConfigImport, UsageOutOfRangeFailsUnreadableIsLeftOver) {
    Entries e = Complete();
    // A usage past the accepted range fails the whole import with one error naming the file's
    // path.
    e["basic.usage"] = "9";
    LogCapture log;
    EXPECT_FALSE(Import(e, log));
    ASSERT_EQ(log.errors.size(), 1u) << log.Joined();
    EXPECT_NE(log.errors[0].find("/settings/Test.pdfkompax4"), std::string::npos);

    // An unreadable usage is not an error: Usage keeps its kUsageSmallest default and a debug line
    // reports the key as unused.
    e["basic.usage"] = "abc";
    LogCapture log2;
    auto c = Import(e, log2);
    ASSERT_TRUE(c) << log2.Joined();
    EXPECT_EQ(c->Usage, KompaxConfig::kUsageSmallest);
    bool reported = false;
    for (const std::string& d : log2.debug)
        reported = reported || d == "Didn't use \"basic.usage\"";
    EXPECT_TRUE(reported);
}

TEST(ConfigImport, InvalidModeIsReportedAndStaysBasic) {
    Entries e = Complete();
    // An unknown mode is reported as one error, yet the import still succeeds and AdvancedMode
    // stays clear.
    e["mode"] = "Expert";
    LogCapture log;
    auto c = Import(e, log);
    ASSERT_TRUE(c);
    const std::vector<std::string> expected = {"Invalid value for \"mode\": \"Expert\""};
    EXPECT_EQ(log.errors, expected);
    EXPECT_FALSE(c->HasFlag(KompaxConfig::AdvancedMode));
}

TEST(ConfigImport, UnreadableNumbersAndMissingKeys) {
    Entries e = Complete();
    e["advanced.color.imageJPEGQuality"] = "80x";
    LogCapture log;
    EXPECT_FALSE(Import(e, log));
    // One unreadable number yields nine errors; the first eight come as four pairs of a cast
    // message then a mapping message, and the ninth is not checked.
    ASSERT_EQ(log.errors.size(), 9u) << log.Joined();
    for (int i = 0; i < 4; ++i) {
        // rfind with position 0 matches only at the start, so this tests that the error begins
        // with the given text.
        EXPECT_EQ(log.errors[static_cast<std::size_t>(2 * i)].rfind(
                      "Bad lexical cast converting \"advanced.color.imageJPEGQuality\":\n   ", 0),
                  0u);
        EXPECT_EQ(log.errors[static_cast<std::size_t>(2 * i + 1)],
                  "Error mapping advanced.color.imageJPEGQuality");
    }
    // An integer that overflows fails rather than wrapping.
    e["advanced.color.imageJPEGQuality"] = "4294967356";
    LogCapture overflow;
    EXPECT_FALSE(Import(e, overflow));

    Entries missing = Complete();
    missing.erase("common.output.suffix");
    LogCapture log2;
    // A missing key fails the import with two errors, the first naming that key.
    EXPECT_FALSE(Import(missing, log2));
    ASSERT_EQ(log2.errors.size(), 2u) << log2.Joined();
    EXPECT_EQ(log2.errors[0], "Error mapping common.output.suffix");

    Entries flag = Complete();
    flag["basic.viewer.tiger"] = "yes";
    LogCapture log3;
    // A flag value of "yes" is not accepted and fails the import.
    EXPECT_FALSE(Import(flag, log3));
    EXPECT_EQ(log3.errors[0], "Error mapping basic.viewer.tiger");
}

TEST(ConfigImport, ReadingRules) {
    // A later entry replaces an earlier one; "value" wins over text; an element without a
    // type is skipped; one without a name stops the reading, keeping what came before.
    const std::string xml =
        "<?xml version=\"1.0\"?><r>"
        "<e name=\"a\" type=\"s\" value=\"1\"/><e name=\"a\" type=\"s\">2</e>"
        "<e name=\"b\" type=\"s\" value=\"attr\">text</e>"
        "<e name=\"c\">untyped</e>"
        "<e name=\"d\" type=\"dictionary\"><e name=\"x\" type=\"s\">in</e><!-- note --></e>"
        "<e type=\"s\" value=\"nameless\"/>"
        "<e name=\"z\" type=\"s\" value=\"after\"/></r>";
    const auto d = KompaxConfig::ReadVersion4Bytes(xml);
    // Three entries come back: a, b and d.x; c has no type and is skipped, the comment is ignored,
    // and the nameless element stops the reading before z.
    ASSERT_EQ(d.size(), 3u);
    EXPECT_STREQ(d.at("a").CStr(), "2");
    EXPECT_STREQ(d.at("b").CStr(), "attr");
    EXPECT_STREQ(d.at("d.x").CStr(), "in");

    KompaxConfig::Version4Dictionary withPrefix;
    // False because the nameless element stopped the reading, yet the entries before it are kept,
    // each under the given prefix.
    EXPECT_FALSE(KompaxConfig::ReadVersion4Dictionary(xml, "top", withPrefix));
    EXPECT_STREQ(withPrefix.at("top.d.x").CStr(), "in");
    KompaxConfig::Version4Dictionary complete;
    EXPECT_TRUE(KompaxConfig::ReadVersion4Dictionary("<r><e name=\"a\" type=\"s\">1</e></r>", "",
                                                     complete));
    EXPECT_EQ(complete.size(), 1u);
    // Without the closing root tag nothing is returned, not even the entry already read.
    EXPECT_TRUE(KompaxConfig::ReadVersion4Bytes("<r><e name=\"a\" type=\"s\">1</e>").empty());
    EXPECT_TRUE(KompaxConfig::ReadVersion4Bytes("not xml").empty());
    // Nesting deeper than the bound is refused as a whole.
    std::string deep = "<r>";
    // One hundred nested dictionaries are refused, so the nesting bound is below that depth.
    for (int i = 0; i < 100; ++i) deep += "<e name=\"n\" type=\"dictionary\">";
    deep += "<e name=\"v\" type=\"s\" value=\"1\"/>";
    for (int i = 0; i < 100; ++i) deep += "</e>";
    deep += "</r>";
    EXPECT_TRUE(KompaxConfig::ReadVersion4Bytes(deep).empty());
}

TEST(ConfigImport, OversizedIconTextIsIgnored) {
    // A valid PNG followed by more base64 than the bound allows is not decoded at all.
    IconImage image(8, 8, true);
    std::string png;
    ASSERT_TRUE(image.EncodePng(png));
    while (png.size() % 3 != 0) png += '\0';  // whole groups; bytes after the end are ignored
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    // Each group of three bytes becomes a 24-bit value, and four 6-bit slices, highest first, pick
    // four characters; padding to whole groups means no padding characters are needed.
    for (std::size_t i = 0; i + 2 < png.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(png[i]) << 16) |
                           (static_cast<unsigned char>(png[i + 1]) << 8) |
                           static_cast<unsigned char>(png[i + 2]);
        for (int k = 3; k >= 0; --k) text += kAlphabet[(v >> (6 * k)) & 63];
    }
    Entries small = Complete();
    small["icon"] = text;
    LogCapture log;
    auto withIcon = Import(small, log, "Small.pdfkompax4");
    ASSERT_TRUE(withIcon);
    // A decodable icon is registered under the name taken from the file name.
    EXPECT_STREQ(withIcon->IconName.CStr(), "Small");
    Entries big = Complete();
    // Over a mebibyte of extra characters, each decoding to zero bits, pushes the text past the
    // size bound, so the icon is not decoded and IconName stays null.
    big["icon"] = text + std::string((1u << 20) + 4, 'A');
    auto withoutIcon = Import(big, log, "Big.pdfkompax4");
    ASSERT_TRUE(withoutIcon) << log.Joined();
    EXPECT_TRUE(withoutIcon->IconName.IsNull());
}

TEST(ConfigImport, BadIconIsNotAnError) {
    Entries e = Complete();
    // This text does not decode to a picture, so no icon is registered and, as checked below, no
    // error is logged.
    e["icon"] = "bm90IGEgcGljdHVyZQ";
    LogCapture log;
    auto c = Import(e, log);
    ASSERT_TRUE(c) << log.Joined();
    EXPECT_TRUE(c->IconName.IsNull());
    EXPECT_TRUE(log.errors.empty());
}

}  // namespace
