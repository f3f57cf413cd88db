// Icon pictures of any kind the toolkit reads, bounded by their header before decoding: the
// configuration model's decoding with the window layer's decoders installed (as the
// program's start and this program's main do), alone and in settings files.
#include "config/IconPicture.h"

#include <gtest/gtest.h>

#include <wx/mstream.h>

#include <cstdlib>

#include "config/IconRegistry.h"
#include "config/KompaxConfig.h"
#include "tests/config/ConfigTestSupport.h"
#include "tests/config/Version4Documents.h"
#include "tests/support/ImageBytes.h"
#include "tests/ui/IconPictureBytes.h"

namespace {

using Orvane::DecodeIconPicture;
using Orvane::IconImage;

TEST(IconPicture, EveryKindTheToolkitWritesDecodesToItsPixels) {
    const wxImage source = kompax_test::IconSource();
    const IconImage want = kompax_test::IconOf(source);
    const struct {
        const char* kind;
        wxBitmapType type;
        bool exact;
    } cases[] = {
        {"BMP", wxBITMAP_TYPE_BMP, true},    {"PNM", wxBITMAP_TYPE_PNM, true},
        {"PCX", wxBITMAP_TYPE_PCX, true},    {"TIFF", wxBITMAP_TYPE_TIFF, true},
        {"ICO", wxBITMAP_TYPE_ICO, false},  // written with a palette
        {"JPEG", wxBITMAP_TYPE_JPEG, false}, {"PNG", wxBITMAP_TYPE_PNG, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const std::string bytes = kompax_test::IconBytes(source, c.type);
        ASSERT_FALSE(bytes.empty());
        std::string why;
        const IconImage got = DecodeIconPicture(bytes, {}, &why);
        ASSERT_TRUE(got.IsOk()) << why;
        ASSERT_EQ(got.Width(), 24);
        ASSERT_EQ(got.Height(), 12);
        // The pixels the toolkit's decoder of that kind gives, in the same order...
        wxMemoryInputStream memory(bytes.data(), bytes.size());
        const wxImage direct(memory, c.type);
        ASSERT_TRUE(direct.IsOk());
        EXPECT_EQ(got.Rgb(), kompax_test::IconOf(direct).Rgb());
        // ...which for the lossless kinds are the source's.
        if (c.exact) {
            EXPECT_EQ(got.Rgb(), want.Rgb());
        }
    }
    // The toolkit writes no GIF without a display: one made byte by byte.
    const IconImage gif = DecodeIconPicture(kompax_test::image_bytes::OnePixelGif());
    ASSERT_TRUE(gif.IsOk());
    EXPECT_EQ(gif.Width(), 1);
    EXPECT_EQ(gif.Height(), 1);
}

// Sizes are read from the header and refused before a decoder allocates for them.
TEST(IconPicture, OversizedHeadersAreRefusedBeforeDecoding) {
    namespace ib = kompax_test::image_bytes;
    const struct {
        const char* what;
        std::string bytes;
        std::string reason;
    } cases[] = {
        {"GIF frame of 60000 x 50000", ib::Gif(1, 1, {{60000, 50000}}), "too large"},
        {"BMP of 5000 x 5000", ib::BmpInfo(5000, 5000) + std::string(64, '\0'), "too large"},
        {"JPEG of 65000 x 65000", ib::Jpeg(0xC0, 65000, 65000), "too large"},
        {"PNG of 3000 x 10", ib::Png(3000, 10), "too large"},
        {"not a picture", "plain text, not a picture", ""},
        {"a cut PNG", std::string("\x89PNG\r\n\x1a\n", 8), ""},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_FALSE(DecodeIconPicture(c.bytes, {}, &why).IsOk()) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
        if (!c.reason.empty()) {
            EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": " << why;
        }
    }
    // Tighter limits for the icon folder: 255 a side.
    Orvane::IconPictureLimits small;
    small.maxSide = 20;
    const std::string bmp = kompax_test::IconBytes(kompax_test::IconSource(), wxBITMAP_TYPE_BMP);
    EXPECT_FALSE(DecodeIconPicture(bmp, small).IsOk());
    small.maxSide = 24;
    EXPECT_TRUE(DecodeIconPicture(bmp, small).IsOk());
}

using kompax_test::LogCapture;
using Orvane::GetIconRegistry;
using Orvane::KompaxConfig;
using Orvane::VarString;

using kompax_test::TestIcon;

// An icon picture of some kind, and whether it is registered (a picture whose header declares
// a size beyond an icon's is not decoded).
struct IconKind {
    const char* kind;
    std::string bytes;
    bool registered;
};

// A settings file's icon is written as PNG, but one made elsewhere may hold any picture the
// toolkit reads: it is registered like the PNG. A picture whose header declares a size beyond
// an icon's is not decoded; the file still loads.
TEST(ConfigArchive, IconsOfOtherKindsLoad) {
    const wxImage source = kompax_test::IconSource();
    KompaxConfig c;
    c.Name = "Kinds";
    c.IconName = KompaxConfig::SaveIconToUserDirByName(TestIcon(5), "User:kinds", false);
    std::string xml;
    ASSERT_TRUE(c.SaveToBytes(KompaxConfig::kFormXml, xml));
    const std::size_t sizeAt = xml.find("<IconSize>"), sizeEnd = xml.find("</IconSize>");
    const std::size_t iconAt = xml.find("<Icon>"), iconEnd = xml.find("</Icon>");
    ASSERT_NE(sizeAt, std::string::npos);
    ASSERT_NE(iconAt, std::string::npos);
    ASSERT_LT(sizeEnd, iconAt);
    const IconKind cases[] = {
        {"BMP", kompax_test::IconBytes(source, wxBITMAP_TYPE_BMP), true},
        {"PNM", kompax_test::IconBytes(source, wxBITMAP_TYPE_PNM), true},
        {"JPEG bomb", kompax_test::image_bytes::Jpeg(0xC0, 65000, 65000), false},
    };
    const IconImage want = Orvane::NormaliseIcon(kompax_test::IconOf(source));
    for (const auto& k : cases) {
        SCOPED_TRACE(k.kind);
        GetIconRegistry().Clear();
        const std::string edited =
            xml.substr(0, sizeAt) + "<IconSize>" + std::to_string(k.bytes.size()) +
            xml.substr(sizeEnd, iconAt - sizeEnd) + "<Icon>\n" +
            kompax_test::Base64(k.bytes, false) + "\n\t" + xml.substr(iconEnd);
        LogCapture log;
        auto loaded = KompaxConfig::LoadBytes(edited, "kinds.pdfkompax5");
        ASSERT_TRUE(loaded) << log.Joined();
        EXPECT_TRUE(log.errors.empty()) << log.Joined();
        IconImage icon;
        EXPECT_EQ(GetIconRegistry().Find(VarString(loaded->IconName), icon), k.registered);
        if (k.registered) {
            EXPECT_STREQ(loaded->IconName.CStr(), "User:kinds");
            EXPECT_TRUE(Orvane::ImagesEqual(icon, want));
        }
    }
    GetIconRegistry().Clear();
}

// The icon of a previous-version file may be any picture the toolkit reads; one whose header
// declares a size beyond an icon's is not decoded and is not an error.
TEST(ConfigImport, IconsOfOtherKindsAreRegistered) {
    namespace ib = kompax_test::image_bytes;
    const wxImage source = kompax_test::IconSource();
    const IconKind cases[] = {
        {"BMP", kompax_test::IconBytes(source, wxBITMAP_TYPE_BMP), true},
        {"PCX", kompax_test::IconBytes(source, wxBITMAP_TYPE_PCX), true},
        {"TIFF", kompax_test::IconBytes(source, wxBITMAP_TYPE_TIFF), true},
        {"GIF bomb", ib::Gif(1, 1, {{60000, 50000}}), false},
        {"BMP bomb", ib::BmpInfo(40000, 40000) + std::string(64, '\0'), false},
    };
    const IconImage want = Orvane::NormaliseIcon(kompax_test::IconOf(source));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        GetIconRegistry().Clear();
        ASSERT_FALSE(c.bytes.empty());
        kompax_test::version4::Entries e = kompax_test::version4::Complete();
        e["icon"] = kompax_test::Base64(c.bytes);
        LogCapture log;
        auto config = KompaxConfig::ImportVersion4Bytes(kompax_test::version4::Document(e),
                                                        "/settings/Leaflet.pdfkompax4");
        ASSERT_TRUE(config) << log.Joined();
        EXPECT_TRUE(log.errors.empty()) << log.Joined();
        if (!c.registered) {
            EXPECT_TRUE(config->IconName.IsNull());
            EXPECT_EQ(GetIconRegistry().Size(), 0u);
            continue;
        }
        EXPECT_STREQ(config->IconName.CStr(), "Leaflet");
        IconImage icon;
        ASSERT_TRUE(GetIconRegistry().Find(VarString(config->IconName), icon));
        EXPECT_TRUE(Orvane::ImagesEqual(icon, want));
    }
    GetIconRegistry().Clear();
}

}  // namespace
