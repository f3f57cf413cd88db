// Icon pictures of any kind the toolkit reads, bounded by their header before decoding.
#include "config/IconPicture.h"

#include <gtest/gtest.h>

#include <wx/mstream.h>

#include <cstdlib>

#include "tests/config/IconPictureBytes.h"
#include "tests/support/ImageBytes.h"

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

}  // namespace
