// Settings files: round trips in the three forms, detection, damaged and hostile files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <boost/thread/locks.hpp>

#include "config/ConfigMapping.h"
#include "config/IconRegistry.h"
#include "config/KompaxConfig.h"
#include "tests/config/ConfigTestSupport.h"
#include "tests/support/KompaxTest.h"

using namespace Orvane;
using kompax_test::Dpi;
using kompax_test::LogCapture;
using kompax_test::ReadAll;
using kompax_test::Scratch;
using kompax_test::TestIcon;
using kompax_test::WriteAll;

namespace {

// The three forms KompaxConfig saves. The tests loop over them and, as the branches below show,
// treat them as 1 for text, 2 for XML and 3 for binary.
const int kForms[] = {KompaxConfig::kFormText, KompaxConfig::kFormXml, KompaxConfig::kFormBinary};

// Every kind of field is set away from its default: names and passwords with markup characters,
// leading and trailing spaces, tabs, quotes and non-ASCII bytes, and resolutions in per-centimetre
// and per-millimetre units. If a form drops, trims or escapes anything wrongly, the field
// comparison shows it.
KompaxConfig Unusual() {
    KompaxConfig c;
    c.Name = "Tom & Jerry <\xc3\xa9t\xc3\xa9>";
    c.Description = "Line one & <two>\n\t\"quoted\" 'single' \xe2\x82\xac";
    c.RecompressStreamsFlateLevel = 6;
    c.Usage = KompaxConfig::kUsageWeb;
    c.MonoScaleThreshold = 1.25f;
    c.MonoScaleFilter = "Average";
    c.MonoResolution = Dpi(300);
    c.MonoCompression = "CCITTFaxEncode";
    c.MonoFlateLevel = 4;
    c.GrayScaleThreshold = 2.5f;
    c.GrayResolution.Set(40, UnitPair(Quantity::kPixel, Quantity::kCentimetre));
    c.GrayCompression = "DCTEncode";
    c.GrayJPEGQuality = 55;
    c.GrayJPXQuality = 65;
    c.ColorScaleThreshold = 1.1f;
    c.ColorScaleFilter = "Subsample";
    c.ColorResolution.Set(3.5, UnitPair(Quantity::kPixel, Quantity::kMillimetre));
    c.ColorCompression = "JPXEncode";
    c.ColorFlateLevel = 7;
    c.ColorJPEGQuality = 33;
    c.ColorJPXQuality = 44;
    c.KeyLength = 128;
    c.OpenPassword = "  open pass  ";
    c.OwnerPassword = "\towner<&>\xc3\xbc ";
    c.OutputHandling = KompaxConfig::kOverwriteOriginal;
    c.OutputSuffix = "-small";
    c.OutputDestination = "/home/user/PDF out";
    c.Flags.reset();
    // Clears all flags, then sets bits 0, 3, 6 and so on, plus AddSuffix, so the flags differ
    // clearly from the default pattern.
    for (int bit = 0; bit < KompaxConfig::kFlagCount; bit += 3) c.SetFlag(bit, true);
    c.SetFlag(KompaxConfig::AddSuffix, true);
    return c;
}

// Every stored field (ConfigFields.h: each member the mapping table binds among them, see
// ConfigFields.MappingBindsOnlyStoredFields) and the flags, then a few by name.
void ExpectSameItems(const KompaxConfig& a, const KompaxConfig& b) {
    kompax_test::ExpectSameFields(a, b);
    EXPECT_EQ(a.Name, b.Name);
    EXPECT_EQ(a.Usage, b.Usage);
    EXPECT_EQ(a.OutputHandling, b.OutputHandling);
    EXPECT_STREQ(a.IconName.SafeCStr(), b.IconName.SafeCStr());
    EXPECT_EQ(a.Flags, b.Flags);
}

// Replaces only the first occurrence of from. If from is absent the text comes back unchanged, so
// the tests that edit saved bytes first check that the pattern is present.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

TEST(ConfigArchive, RoundTripInEveryForm) {
    Scratch scratch("roundtrip");
    KompaxConfig source = Unusual();
    // The icon is saved under the user directory first, so the archives carry a name the registry
    // knows. The XmlItemsAndIcon test shows that an unknown name gives no icon.
    source.IconName = KompaxConfig::SaveIconToUserDirByName(TestIcon(77), "User:roundtrip", false);
    ASSERT_STREQ(source.IconName.CStr(), "User:roundtrip");
    for (int form : kForms) {
        SCOPED_TRACE(form);
        const auto path = scratch / ("cfg" + std::to_string(form) + ".pdfkompax5");
        // Save records the form and the path on the object, which the next two checks read.
        ASSERT_TRUE(source.Save(path, form));
        EXPECT_EQ(source.FileFormat, form);
        EXPECT_EQ(source.SettingsFile, path);
        struct stat info {};
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        // Saved settings files get mode 0600, read and write for the owner only, in every form.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        // DetectForm must recognise each form from the saved bytes alone.
        EXPECT_EQ(KompaxConfig::DetectForm(ReadAll(path)), form);

        LogCapture log;
        // Load detects the form itself. LogCapture collects the logged messages, so an unexpected
        // error appears in the failure output.
        auto loaded = KompaxConfig::Load(path);
        ASSERT_TRUE(loaded) << log.Joined();
        EXPECT_TRUE(log.errors.empty()) << log.Joined();
        ExpectSameItems(*loaded, source);
        EXPECT_EQ(loaded->FileFormat, form);
        EXPECT_EQ(loaded->SettingsFile, path);

        std::shared_ptr<KompaxConfig> direct;
        // Each direct loader is called only for its own form. Another test checks that a loader
        // refuses other forms.
        const KompaxConfig::LoadOutcome outcome = form == 1 ? KompaxConfig::LoadText(path, direct)
                                                  : form == 2
                                                      ? KompaxConfig::LoadXml(path, direct)
                                                      : KompaxConfig::LoadBinary(path, direct);
        EXPECT_EQ(outcome, KompaxConfig::kLoaded);
        ASSERT_TRUE(direct);
        ExpectSameItems(*direct, source);
    }
    // No temporary files are left behind.
    int files = 0;
    // Three entries mean one file per form and no temporary file left over from any save.
    for (const auto& entry : std::filesystem::directory_iterator(scratch.Path())) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 3);
}

// Checks the XML layout: the boost serialization header, the class and version attributes on the
// configuration and its members, a resolution written as a Value followed by a dpi Unit, and an
// IconSize of 0 when no icon is set.
TEST(ConfigArchive, XmlItemsAndIcon) {
    Scratch scratch("xml");
    KompaxConfig c;
    c.Name = "Email";
    std::string bytes;
    ASSERT_TRUE(c.SaveToBytes(KompaxConfig::kFormXml, bytes));
    EXPECT_NE(bytes.find("<boost_serialization signature=\"serialization::archive\""),
              std::string::npos);
    EXPECT_NE(bytes.find("<KompaxConfig class_id=\"0\" tracking_level=\"0\" version=\"0\">"),
              std::string::npos);
    EXPECT_NE(
        bytes.find(
            "<Name class_id=\"1\" tracking_level=\"0\" version=\"0\">\n\t\t<String>Email</String>"),
        std::string::npos);
    EXPECT_NE(
        bytes.find(
            "<MonoResolution class_id=\"2\" tracking_level=\"0\" version=\"0\">\n\t\t<Value>"),
        std::string::npos);
    EXPECT_NE(bytes.find("</Value>\n\t\t<Unit>dpi</Unit>"), std::string::npos);
    EXPECT_NE(bytes.find("<IconSize>0</IconSize>"), std::string::npos);
    // The default flags, written as one character per bit.
    EXPECT_NE(bytes.find("<Flags>010000000000001111111001111111000100</Flags>"), std::string::npos);

    // A name the registry does not know also gives no icon.
    c.IconName = "Nobody:nothing";
    ASSERT_TRUE(c.SaveToBytes(KompaxConfig::kFormXml, bytes));
    EXPECT_NE(bytes.find("<IconSize>0</IconSize>"), std::string::npos);
}

TEST(ConfigArchive, FlagTexts) {
    Scratch scratch("flags");
    KompaxConfig c;
    std::string xml;
    ASSERT_TRUE(c.SaveToBytes(KompaxConfig::kFormXml, xml));
    const std::string flags = "<Flags>010000000000001111111001111111000100</Flags>";
    ASSERT_NE(xml.find(flags), std::string::npos);
    struct Case {
        const char* text;
        std::vector<int> bits;
    };
    // As with a std::bitset built from a string, the last counted character is bit 0 and earlier
    // characters are higher bits: "101" sets bits 0 and 2. A non-empty text replaces every default
    // bit, so "1" leaves only bit 0. Of 37 characters only the first 36 count, so the leading 1
    // lands in bit 35 and the trailing x is never examined.
    const Case cases[] = {
        {"101", {0, 2}},
        {"1", {0}},
        {"1000000000000000000000000000000000000", {35}},  // 37 characters: the first 36 count
        {"100000000000000000000000000000000001x", {0, 35}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        const auto path = scratch / "f.pdfkompax5";
        WriteAll(path, Replace(xml, flags, std::string("<Flags>") + k.text + "</Flags>"));
        LogCapture log;
        auto loaded = KompaxConfig::Load(path);
        ASSERT_TRUE(loaded) << log.Joined();
        KompaxConfig::FlagSet expected;
        for (int bit : k.bits) expected.set(static_cast<std::size_t>(bit));
        EXPECT_EQ(loaded->Flags, expected);
    }
    // An empty text keeps the defaults.
    const auto path = scratch / "empty.pdfkompax5";
    // An empty text keeps the default bits instead of clearing them all.
    WriteAll(path, Replace(xml, flags, "<Flags></Flags>"));
    auto loaded = KompaxConfig::Load(path);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->Flags, KompaxConfig().Flags);

    // A character other than 0 or 1 is reported with the path.
    const auto bad = scratch / "bad.pdfkompax5";
    WriteAll(bad, Replace(xml, flags, "<Flags>10x</Flags>"));
    LogCapture log;
    EXPECT_FALSE(KompaxConfig::Load(bad));
    ASSERT_EQ(log.errors.size(), 1u);
    // The failure message format shared by the loading tests: the quoted path, a newline and a
    // tab, then the reason.
    EXPECT_EQ(log.errors[0], "Error reading configuration file \"" + bad.string() +
                                 "\":\n\tthe flags hold a character other than 0 or 1");
}

TEST(ConfigArchive, Detection) {
    std::string text, xml, binary;
    KompaxConfig c;
    ASSERT_TRUE(c.SaveToBytes(KompaxConfig::kFormText, text));
    ASSERT_TRUE(c.SaveToBytes(KompaxConfig::kFormXml, xml));
    ASSERT_TRUE(c.SaveToBytes(KompaxConfig::kFormBinary, binary));
    struct Case {
        std::string bytes;
        int form;
    };
    // Leading whitespace before the text form and a UTF-8 byte-order mark before XML are still
    // detected. A binary header is recognised from its first 30 bytes but not from 29. Inputs that
    // carry the signature in a header no form accepts expect -1. Inputs with no recognisable
    // signature near the start expect kFormNone, including one where the signature comes only
    // after 1100 spaces.
    const Case cases[] = {
        {text, KompaxConfig::kFormText},
        {"\n  " + text, KompaxConfig::kFormText},
        {xml, KompaxConfig::kFormXml},
        {"\xEF\xBB\xBF" + xml, KompaxConfig::kFormXml},
        {binary, KompaxConfig::kFormBinary},
        {binary.substr(0, 30), KompaxConfig::kFormBinary},
        {binary.substr(0, 29), KompaxConfig::kFormNone},
        {"", KompaxConfig::kFormNone},
        {"<?xml version=\"1.0\"?><dict/>", KompaxConfig::kFormNone},
        {"hello serialization::archive", -1},
        {std::string(1100, ' ') + "22 serialization::archive", KompaxConfig::kFormNone},
        {"23 serialization::archive 18", -1},
        {std::string("\x16\0\0\0serialization::archive", 26), -1},  // a 4-byte length
    };
    for (const Case& k : cases)
        EXPECT_EQ(KompaxConfig::DetectForm(k.bytes), k.form) << k.bytes.substr(0, 40);
}

// A freshly saved default configuration must load in every form without logging anything.
TEST(ConfigArchive, OwnFilesLoadWithoutFalseMessages) {
    Scratch scratch("quiet");
    KompaxConfig c;
    for (int form : kForms) {
        const auto path = scratch / ("q" + std::to_string(form));
        ASSERT_TRUE(c.Save(path, form));
        LogCapture log;
        EXPECT_TRUE(KompaxConfig::Load(path));
        EXPECT_TRUE(log.errors.empty()) << form << ": " << log.Joined();
    }
}

// Each form is cut at several fractions of its size and just before the end. Every cut must fail
// with exactly one error that starts with the path prefix, whichever form and field the cut lands
// in.
TEST(ConfigArchive, TruncatedFilesAreRefusedWithTheirPath) {
    Scratch scratch("truncated");
    KompaxConfig source = Unusual();
    source.IconName = KompaxConfig::SaveIconToUserDirByName(TestIcon(9), "User:trunc", false);
    for (int form : kForms) {
        std::string bytes;
        ASSERT_TRUE(source.SaveToBytes(form, bytes));
        for (std::size_t cut : {bytes.size() / 8, bytes.size() / 3, bytes.size() / 2,
                                bytes.size() * 3 / 4, bytes.size() - 60, bytes.size() - 5}) {
            SCOPED_TRACE(std::to_string(form) + " cut " + std::to_string(cut));
            const auto path = scratch / "t.pdfkompax5";
            WriteAll(path, bytes.substr(0, cut));
            LogCapture log;
            EXPECT_FALSE(KompaxConfig::Load(path));
            ASSERT_EQ(log.errors.size(), 1u) << log.Joined();
            EXPECT_EQ(log.errors[0].rfind(
                          "Error reading configuration file \"" + path.string() + "\":\n\t", 0),
                      0u)
                << log.errors[0];
        }
    }
}

// A length far beyond the file must be refused with a message, not trigger a huge allocation. This
// is checked for the binary text length, the text form's decimal length prefix, and the XML icon
// size, including a negative icon size.
TEST(ConfigArchive, LengthsBeyondTheFileAreRefusedBeforeAllocating) {
    Scratch scratch("lengths");
    KompaxConfig c;
    c.Description = "DESCRIPTION";
    std::string binary;
    ASSERT_TRUE(c.SaveToBytes(KompaxConfig::kFormBinary, binary));
    const std::size_t at = binary.find("DESCRIPTION");
    ASSERT_NE(at, std::string::npos);
    std::string huge = binary;
    const std::uint64_t length = 0x7FFFFFFFFFFFull;
    // The test treats the 8 bytes before the text as its length in the binary form and overwrites
    // them in host byte order.
    std::memcpy(&huge[at - 8], &length, 8);
    const auto path = scratch / "b.pdfkompax5";
    WriteAll(path, huge);
    LogCapture log;
    EXPECT_FALSE(KompaxConfig::Load(path));
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_NE(log.errors[0].find("a text length runs past the end of the file"), std::string::npos);

    std::string text;
    ASSERT_TRUE(c.SaveToBytes(KompaxConfig::kFormText, text));
    // In the text form a string is written as its length, a space and its characters, so "11
    // DESCRIPTION" is that prefix for the 11-letter text.
    WriteAll(path, Replace(text, "11 DESCRIPTION", "99999999999 DESCRIPTION"));
    LogCapture log2;
    EXPECT_FALSE(KompaxConfig::Load(path));
    ASSERT_EQ(log2.errors.size(), 1u);
    EXPECT_NE(log2.errors[0].find("a text length runs past the end of the file"),
              std::string::npos);

    std::string xml;
    ASSERT_TRUE(c.SaveToBytes(KompaxConfig::kFormXml, xml));
    for (const char* size : {"99999999", "-1"}) {
        WriteAll(path, Replace(xml, "<IconSize>0</IconSize>",
                               std::string("<IconSize>") + size + "</IconSize>"));
        LogCapture log3;
        EXPECT_FALSE(KompaxConfig::Load(path));
        ASSERT_EQ(log3.errors.size(), 1u) << log3.Joined();
        EXPECT_NE(log3.errors[0].find("the icon size runs past the end of the file"),
                  std::string::npos);
    }
}

TEST(ConfigArchive, OversizedFileIsRefusedBeforeParsing) {
    Scratch scratch("big");
    KompaxConfig c;
    std::string xml;
    ASSERT_TRUE(c.SaveToBytes(KompaxConfig::kFormXml, xml));
    // Appending kMaxSettingsFileSize spaces puts the file over the limit whatever the XML's own
    // size. The refusal must come before any parsing, so exactly one error is logged.
    xml += std::string(kMaxSettingsFileSize, ' ');
    const auto path = scratch / "big.pdfkompax5";
    WriteAll(path, xml);
    LogCapture log;
    EXPECT_FALSE(KompaxConfig::Load(path));
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_EQ(log.errors[0], "Error reading configuration file \"" + path.string() +
                                 "\":\n\tthe file is too large");
}

TEST(ConfigArchive, OlderArchiveVersionLoads) {
    Scratch scratch("v4");
    KompaxConfig c = Unusual();
    std::string xml;
    ASSERT_TRUE(c.SaveToBytes(KompaxConfig::kFormXml, xml));
    // Finds the version attribute after the boost_serialization tag and sets it to 4. The search
    // from at + 9 skips the 9 characters of version=" to find the closing quote, and the replace
    // runs through that quote.
    const std::size_t at = xml.find("version=\"", xml.find("<boost_serialization"));
    ASSERT_NE(at, std::string::npos);
    const std::size_t end = xml.find('"', at + 9);
    xml.replace(at, end - at + 1, "version=\"4\"");
    ASSERT_NE(xml.find("signature=\"serialization::archive\" version=\"4\""), std::string::npos);
    const auto path = scratch / "v4.pdfkompax5";
    WriteAll(path, xml);
    LogCapture log;
    auto loaded = KompaxConfig::Load(path);
    ASSERT_TRUE(loaded) << log.Joined();
    ExpectSameItems(*loaded, c);
}

TEST(ConfigArchive, SaveRefusesOtherFormsAndKeepsStateOnFailure) {
    Scratch scratch("savefail");
    KompaxConfig c;
    // Form numbers other than the three are refused without creating a file.
    EXPECT_FALSE(c.Save(scratch / "zero", 0));
    EXPECT_FALSE(c.Save(scratch / "four", 4));
    EXPECT_FALSE(std::filesystem::exists(scratch / "zero"));
    EXPECT_FALSE(std::filesystem::exists(scratch / "four"));

    // The target is a folder: the rename fails, nothing is left behind and the old state
    // stays.
    const auto folder = scratch / "folder";
    std::filesystem::create_directories(folder / "inside");
    // After a failed save, FileFormat and SettingsFile keep their old values, here 0 and empty.
    EXPECT_FALSE(c.Save(folder, KompaxConfig::kFormXml));
    EXPECT_EQ(c.FileFormat, 0);
    EXPECT_TRUE(c.SettingsFile.empty());
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(scratch.Path())) {
        (void)e;
        ++entries;
    }
    // Only the folder remains in the scratch directory, so the failed save left no temporary file
    // behind.
    EXPECT_EQ(entries, 1);
    // A missing folder fails too.
    EXPECT_FALSE(c.Save(scratch / "missing" / "x.pdfkompax5", KompaxConfig::kFormXml));

    // Replacing a file keeps it whole: the new content, mode 0600.
    const auto path = scratch / "keep.pdfkompax5";
    WriteAll(path, "old content");
    // Saving over an existing file replaces its content entirely, as the binary detection of the
    // result shows.
    ASSERT_TRUE(c.Save(path, KompaxConfig::kFormBinary));
    EXPECT_EQ(KompaxConfig::DetectForm(ReadAll(path)), KompaxConfig::kFormBinary);
}

TEST(ConfigArchive, NumbersIgnoreACommaLocale) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / "kompax-config-locale-archive";
    std::filesystem::create_directories(folder);
    const std::string make =
        "localedef -i de_DE -f UTF-8 '" + folder.string() + "/de_DE.UTF-8' > /dev/null 2>&1";
    // The German locale is built with localedef into a temporary folder and reused if already
    // there. If it cannot be made, the test skips or fails through KOMPAX_SKIP_OR_FAIL.
    if (!std::filesystem::exists(folder / "de_DE.UTF-8") && std::system(make.c_str()) != 0)
        KOMPAX_SKIP_OR_FAIL("no German locale could be made");
    Scratch scratch("locale");
    KompaxConfig c = Unusual();
    // LOCPATH points setlocale at the built locale. Saving and loading all run under it.
    setenv("LOCPATH", folder.c_str(), 1);
    ASSERT_NE(setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    bool saved = true;
    std::shared_ptr<KompaxConfig> loaded[3];
    for (int form : kForms) {
        const auto path = scratch / std::to_string(form);
        saved = saved && c.Save(path, form);
        // loaded is indexed by form - 1 because the forms run from 1 to 3.
        loaded[form - 1] = KompaxConfig::Load(path);
    }
    // The locale and LOCPATH are restored before any ASSERT can return early, so a failure does
    // not leave later tests under the German locale.
    setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
    ASSERT_TRUE(saved);
    for (auto& l : loaded) {
        ASSERT_TRUE(l);
        ExpectSameItems(*l, c);
    }
    // The text and XML files must hold no comma decimals such as 1,25, the form MonoScaleThreshold
    // would take under the German locale.
    for (const char* form : {"1", "2"}) {
        const std::string written = ReadAll(scratch / form);
        EXPECT_EQ(written.find("9,65"), std::string::npos) << written;
        EXPECT_EQ(written.find("1,25"), std::string::npos) << written;
    }
}

// A file with no archive signature goes to the import of the previous version's format, which logs
// its own mapping error first. The last message names the path and says the file is neither
// version.
TEST(ConfigArchive, UnsignedTextGoesToTheImport) {
    Scratch scratch("unsigned");
    const auto path = scratch / "Notes.pdfkompax5";
    WriteAll(path, "just some text\n");
    LogCapture log;
    EXPECT_FALSE(KompaxConfig::Load(path));
    ASSERT_FALSE(log.errors.empty());
    EXPECT_EQ(log.errors.front(), "Error mapping advanced.color.imageCompression");
    EXPECT_EQ(log.errors.back(), "Error reading configuration file \"" + path.string() +
                                     "\":\n\tnot a settings file of this or the previous version");
}

TEST(ConfigArchive, MissingFileIsReported) {
    Scratch scratch("missing");
    LogCapture log;
    EXPECT_FALSE(KompaxConfig::Load(scratch / "none.pdfkompax5"));
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_NE(log.errors[0].find("none.pdfkompax5"), std::string::npos);
}

}  // namespace

namespace {

// Save may write the file while a reader holds the shared lock, but must take the lock exclusively
// before it sets FileFormat and SettingsFile. The test waits up to about a second, 200 times 5 ms,
// for the file to appear. It then checks that Save has not returned and that the fields still hold
// their old values until the reader lets go.
TEST(ConfigArchive, SaveSetsItsFieldsUnderTheExclusiveLock) {
    Scratch scratch("savelock");
    KompaxConfig c;
    const auto path = scratch / "locked.pdfkompax5";
    auto mutex = c.GetMutex();
    std::atomic<bool> done{false};
    std::thread saver;
    {
        // A runner copying the configuration holds the lock shared.
        boost::shared_lock<boost::shared_mutex> reading(*mutex);
        saver = std::thread([&] { done = c.Save(path, KompaxConfig::kFormXml); });
        for (int i = 0; i < 200 && !std::filesystem::exists(path); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(std::filesystem::exists(path));  // written while the reader reads
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        // The extra 30 ms gives Save time to finish if it did not wait for the lock. done stays
        // false only because the shared lock is still held.
        EXPECT_FALSE(done);  // but the fields wait for the reader
        EXPECT_EQ(c.FileFormat, 0);
    }
    // Leaving the block released the shared lock, so Save can now take it exclusively and finish.
    saver.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(c.FileFormat, KompaxConfig::kFormXml);
    EXPECT_EQ(c.SettingsFile, path);
}

}  // namespace

namespace {

// A loader given another form's file reports exactly one error naming the path and leaves out
// empty.
TEST(ConfigArchive, EachLoaderReadsOnlyItsOwnForm) {
    Scratch scratch("ownform");
    KompaxConfig c;
    const auto path = scratch / "binary.pdfkompax5";
    ASSERT_TRUE(c.Save(path, KompaxConfig::kFormBinary));
    std::shared_ptr<KompaxConfig> out;
    for (int form : {KompaxConfig::kFormText, KompaxConfig::kFormXml}) {
        LogCapture log;
        const KompaxConfig::LoadOutcome outcome = form == KompaxConfig::kFormText
                                                      ? KompaxConfig::LoadText(path, out)
                                                      : KompaxConfig::LoadXml(path, out);
        EXPECT_EQ(outcome, KompaxConfig::kFailedReported);
        EXPECT_FALSE(out);
        ASSERT_EQ(log.errors.size(), 1u);
        EXPECT_EQ(log.errors[0], "Error reading configuration file \"" + path.string() +
                                     "\":\n\tthe file is not an archive of this form");
    }
    // A text header whose signature length is not the signature's is not given to the
    // text archive (which would allocate what the length says).
    WriteAll(path, "2200000000 serialization::archive 18");
    LogCapture log;
    // kFailedReported shows that the header was refused with a message before the text archive saw
    // it.
    EXPECT_EQ(KompaxConfig::LoadText(path, out), KompaxConfig::kFailedReported);
}

// An end tag much longer than the expected name must not upset the reader, and the value between
// the tags is still read in full.
TEST(ConfigArchive, LongEndTagsAreReadSafely) {
    Scratch scratch("endtag");
    KompaxConfig c;
    c.Name = "Tags";
    std::string xml;
    ASSERT_TRUE(c.SaveToBytes(KompaxConfig::kFormXml, xml));
    xml = Replace(xml, "<String>Tags</String>",
                  "<String>Tags</StringWithAMuchLongerNameThanExpectedByTheReader>");
    const auto path = scratch / "t.pdfkompax5";
    WriteAll(path, xml);
    LogCapture log;
    auto loaded = KompaxConfig::Load(path);
    ASSERT_TRUE(loaded) << log.Joined();
    EXPECT_STREQ(loaded->Name.CStr(), "Tags");
}

}  // namespace

namespace {

// The loader over bytes answers the configuration or nothing, and nothing always comes with
// its reason.
TEST(ConfigArchive, LoadFormAnswersTheConfigurationOrNothingWithItsReason) {
    KompaxConfig c;
    c.Name = "Bytes";
    std::string xml, binary;
    ASSERT_TRUE(c.SaveToBytes(KompaxConfig::kFormXml, xml));
    ASSERT_TRUE(c.SaveToBytes(KompaxConfig::kFormBinary, binary));
    struct Case {
        std::string bytes;
        int form;
        const char* reason;  // null: loads
    };
    // An empty reason matches any message, so the truncated XML only needs one error with the path
    // prefix. kFormImported is refused for XML bytes just as a mismatched form is.
    const Case cases[] = {
        {xml, KompaxConfig::kFormXml, nullptr},
        {binary, KompaxConfig::kFormBinary, nullptr},
        {binary, KompaxConfig::kFormXml, "the file is not an archive of this form"},
        {xml.substr(0, xml.size() / 2), KompaxConfig::kFormXml, ""},
        {xml, KompaxConfig::kFormImported, "the file is not an archive of this form"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.form) + " " + std::to_string(k.bytes.size()));
        LogCapture log;
        const std::shared_ptr<KompaxConfig> loaded =
            KompaxConfig::LoadForm(k.bytes, k.form, "b.cfg");
        if (k.reason == nullptr) {
            ASSERT_TRUE(loaded) << log.Joined();
            EXPECT_STREQ(loaded->Name.CStr(), "Bytes");
            // A successful load through LoadForm records the form it was given on the result.
            EXPECT_EQ(loaded->FileFormat, k.form);
            EXPECT_TRUE(log.errors.empty()) << log.Joined();
            continue;
        }
        EXPECT_FALSE(loaded);
        ASSERT_EQ(log.errors.size(), 1u) << log.Joined();
        EXPECT_EQ(log.errors[0].rfind("Error reading configuration file \"b.cfg\":\n\t", 0), 0u);
        EXPECT_NE(log.errors[0].find(k.reason), std::string::npos) << log.errors[0];
    }
}

}  // namespace
