// Icons: normalisation to 32 x 32, naming in the registry, equality and the user folder.
#include <gtest/gtest.h>

#include <cstdlib>

#include "config/IconRegistry.h"
#include "config/KompaxConfig.h"
#include "tests/config/ConfigTestSupport.h"

using namespace Orvane;
using kompax_test::LogCapture;
using kompax_test::ReadAll;
using kompax_test::Scratch;

namespace {

// Every pixel gets one colour and an alpha of 255, so an image with an alpha channel comes out
// fully opaque.
IconImage Solid(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b, bool alpha) {
    IconImage image(w, h, alpha);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.SetPixel(x, y, r, g, b, 255);
    return image;
}

// Opaque bounding box of an image's alpha channel: x0, y0, x1, y1 (exclusive).
std::array<int, 4> OpaqueBox(const IconImage& image) {
    // The box starts inverted (left at the width, right at 0) so the first opaque pixel sets all
    // four sides; an image with no opaque pixel returns {width, height, 0, 0}.
    std::array<int, 4> box = {image.Width(), image.Height(), 0, 0};
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x)
            if (image.AlphaAt(x, y) != 0) {
                box[0] = std::min(box[0], x);
                box[1] = std::min(box[1], y);
                // Adding 1 makes the right and bottom edges exclusive: one opaque pixel at (3, 5)
                // gives {3, 5, 4, 6}.
                box[2] = std::max(box[2], x + 1);
                box[3] = std::max(box[3], y + 1);
            }
    return box;
}

// Normalisation scales the longer side to 32 keeping the aspect ratio and centres the result on a
// transparent 32 x 32 canvas; for 64 x 32 the picture becomes 32 x 16 and sits at y = (32 - 16) /
// 2 = 8.
TEST(IconRegistry, Geometry) {
    struct Case {
        int w, h;
        std::array<int, 4> box;
    };
    const Case cases[] = {
        {64, 32, {0, 8, 32, 24}},   // 32x16 at y 8
        {20, 40, {8, 0, 24, 32}},   // 16x32 at x 8
        {16, 16, {0, 0, 32, 32}},   // grows to fill
        {100, 1, {0, 15, 32, 16}},  // so thin it would scale to 0 rows: keeps 1
        {1, 500, {15, 0, 16, 32}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.w) + "x" + std::to_string(k.h));
        // The input has no alpha channel, yet the output has one, because the padding around the
        // picture must be transparent.
        const IconImage out = NormaliseIcon(Solid(k.w, k.h, 200, 10, 10, false));
        ASSERT_EQ(out.Width(), 32);
        ASSERT_EQ(out.Height(), 32);
        ASSERT_TRUE(out.HasAlpha());
        EXPECT_EQ(OpaqueBox(out), k.box);
        // The box centre must be opaque and keep the red 200: for {0, 8, 32, 24} it is (16, 16),
        // and the pixel index is 16 * 32 + 16 = 528.
        const int cx = (k.box[0] + k.box[2]) / 2, cy = (k.box[1] + k.box[3]) / 2;
        const std::size_t i = static_cast<std::size_t>(cy) * 32 + cx;
        EXPECT_EQ(out.AlphaAt(cx, cy), 255);
        // Rgb() holds three bytes per pixel in row order with red first, so red sits at index * 3.
        EXPECT_EQ(out.Rgb()[i * 3], 200);
    }
    // A 32x32 image is kept as it is, even without alpha.
    const IconImage same = Solid(32, 32, 1, 2, 3, false);
    // An image that is already 32 x 32 skips normalisation, so it gains no alpha channel and stays
    // pixel-equal.
    const IconImage kept = NormaliseIcon(same);
    EXPECT_FALSE(kept.HasAlpha());
    EXPECT_TRUE(ImagesEqual(kept, same));
}

TEST(IconRegistry, Naming) {
    // The registry is shared by the whole process, so it is emptied first to make the suffixes and
    // the final count start from nothing.
    GetIconRegistry().Clear();
    const IconImage first = Solid(32, 32, 10, 20, 30, true);
    const IconImage second = Solid(32, 32, 40, 50, 60, true);
    const IconImage third = Solid(32, 32, 70, 80, 90, true);
    EXPECT_STREQ(KompaxConfig::SaveIconToUserDirByName(first, "User:logo", false).CStr(),
                 "User:logo");
    // Registering the same image under the same name again returns that name and adds no entry.
    EXPECT_STREQ(KompaxConfig::SaveIconToUserDirByName(first, "User:logo", false).CStr(),
                 "User:logo");
    // A different image under a taken name gets the first free numeric suffix: _1, then _2 for the
    // next.
    EXPECT_STREQ(KompaxConfig::SaveIconToUserDirByName(second, "User:logo", false).CStr(),
                 "User:logo_1");
    EXPECT_STREQ(KompaxConfig::SaveIconToUserDirByName(third, "User:logo", false).CStr(),
                 "User:logo_2");
    // An image already in the registry comes back under its existing name, whatever name the
    // caller asks for.
    EXPECT_STREQ(KompaxConfig::SaveIconToUserDirByName(first, "User:other", false).CStr(),
                 "User:logo");
    // Names compare without regard to case.
    EXPECT_STREQ(
        KompaxConfig::SaveIconToUserDirByName(Solid(32, 32, 1, 1, 1, true), "user:LOGO", false)
            .CStr(),
        "user:LOGO_3");
    // A '%' in the name is kept as written, both in the first name and in the suffixed one.
    EXPECT_STREQ(
        KompaxConfig::SaveIconToUserDirByName(Solid(32, 32, 5, 1, 1, true), "User:50% off", false)
            .CStr(),
        "User:50% off");
    EXPECT_STREQ(
        KompaxConfig::SaveIconToUserDirByName(Solid(32, 32, 6, 1, 1, true), "User:50% off", false)
            .CStr(),
        "User:50% off_1");
    // Six entries: logo, logo_1, logo_2, LOGO_3, "50% off" and "50% off_1"; repeated registrations
    // of an existing image added none.
    EXPECT_EQ(GetIconRegistry().Size(), 6u);
    // An empty image registers nothing.
    EXPECT_TRUE(KompaxConfig::SaveIconToUserDirByName(IconImage(), "User:none", false).IsNull());
}

// XDG_DATA_HOME points the user data folder at a scratch directory; a true last argument also
// writes the icon there as a PNG.
TEST(IconRegistry, WriteToDisk) {
    GetIconRegistry().Clear();
    Scratch scratch("icons");
    setenv("XDG_DATA_HOME", scratch.Path().c_str(), 1);
    const IconImage first = Solid(32, 32, 10, 20, 30, true);
    const IconImage second = Solid(48, 48, 40, 50, 60, true);
    // The first image is only registered, not written, so the second is named logo_1 and its file
    // is logo_1.png, without the "User:" prefix.
    KompaxConfig::SaveIconToUserDirByName(first, "User:logo", false);
    // The capture starts after the first save, so only errors from the later calls are counted.
    LogCapture log;
    const RString name = KompaxConfig::SaveIconToUserDirByName(second, "User:logo", true);
    EXPECT_STREQ(name.CStr(), "User:logo_1");
    const auto file = scratch.Path() / "PDF Kompax" / "Icons" / "logo_1.png";
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_TRUE(log.errors.empty()) << log.Joined();
    const IconImage back = IconImage::DecodePng(ReadAll(file));
    // The file holds the normalised icon: the 48 x 48 input is stored scaled to 32 x 32.
    EXPECT_TRUE(ImagesEqual(back, NormaliseIcon(second)));

    // A name that would leave the folder is not written; the registration stays.
    const RString escaping =
        KompaxConfig::SaveIconToUserDirByName(Solid(32, 32, 9, 9, 9, true), "User:../evil", true);
    // The name is returned and registered even though the file is refused.
    EXPECT_STREQ(escaping.CStr(), "User:../evil");
    EXPECT_FALSE(std::filesystem::exists(scratch.Path() / "PDF Kompax" / "evil.png"));
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_EQ(log.errors[0], "Could not save icon to user directory.");
    // Unset so that later tests in the process do not write into the scratch folder.
    unsetenv("XDG_DATA_HOME");
}

TEST(IconRegistry, Equality) {
    IconImage a(4, 4, true), b(4, 4, true);
    EXPECT_TRUE(ImagesEqual(a, b));
    // A fully transparent pixel compares equal whatever its colour.
    a.SetPixel(0, 0, 255, 0, 0, 0);  // transparent: the colour does not matter
    b.SetPixel(0, 0, 0, 9, 0, 0);
    EXPECT_TRUE(ImagesEqual(a, b));
    a.SetPixel(1, 0, 255, 0, 0, 255);
    EXPECT_FALSE(ImagesEqual(a, b));
    // Equal alpha with a transparent first pixel but different visible pixels.
    IconImage c(4, 4, true), d(4, 4, true);
    c.SetPixel(0, 0, 0, 0, 0, 0);
    d.SetPixel(0, 0, 0, 0, 0, 0);
    d.SetPixel(2, 2, 1, 0, 0, 255);
    // The two images match in alpha and in their first pixel, so the comparison must look at every
    // visible pixel to tell them apart.
    EXPECT_FALSE(ImagesEqual(c, d));
    // An alpha channel on one side only, or a different height, makes the images unequal.
    EXPECT_FALSE(ImagesEqual(IconImage(4, 4, true), IconImage(4, 4, false)));
    EXPECT_FALSE(ImagesEqual(IconImage(4, 4, true), IconImage(4, 5, true)));
    IconImage e(2, 2, true), f(2, 2, true);
    f.SetPixel(1, 1, 0, 0, 0, 254);
    // An alpha difference of a single step is enough to make the images unequal.
    EXPECT_FALSE(ImagesEqual(e, f));
}

TEST(IconImage, PngRoundTripAndLimits) {
    IconImage image(7, 5, true);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            image.SetPixel(x, y, static_cast<std::uint8_t>(x * 30),
                           static_cast<std::uint8_t>(y * 50), 99,
                           static_cast<std::uint8_t>(x * 40));
    std::string png;
    ASSERT_TRUE(image.EncodePng(png));
    const IconImage back = IconImage::DecodePng(png);
    ASSERT_TRUE(back.IsOk());
    EXPECT_TRUE(back.HasAlpha());
    // The round trip keeps every colour and alpha byte exactly.
    EXPECT_EQ(back.Rgb(), image.Rgb());
    EXPECT_EQ(back.Alpha(), image.Alpha());

    IconImage rgb = Solid(3, 3, 1, 2, 3, false);
    ASSERT_TRUE(rgb.EncodePng(png));
    // An image without alpha is encoded as such and decodes without an alpha channel.
    EXPECT_FALSE(IconImage::DecodePng(png).HasAlpha());

    std::string error;
    EXPECT_FALSE(IconImage::DecodePng("GIF89a....", &error).IsOk());
    EXPECT_EQ(error, "not a PNG image");
    // Half a PNG file fails to decode instead of giving a partial image.
    EXPECT_FALSE(IconImage::DecodePng(png.substr(0, png.size() / 2)).IsOk());
    // Encoding a width of kMaxSide + 1 succeeds; only decoding applies the limit and refuses it as
    // too large.
    ASSERT_TRUE(Solid(IconImage::kMaxSide + 1, 1, 0, 0, 0, false).EncodePng(png));
    EXPECT_FALSE(IconImage::DecodePng(png, &error).IsOk());
    EXPECT_EQ(error, "PNG image too large");
}

}  // namespace
