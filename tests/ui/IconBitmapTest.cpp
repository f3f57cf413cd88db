// The bitmaps of registered icons: made from the entry's image on the first request and kept
// with the entry, so the windows that draw icons over and over share one bitmap.
#include <wx/bitmap.h>
#include <wx/image.h>

#include <gtest/gtest.h>

#include "config/IconImage.h"
#include "config/IconRegistry.h"
#include "config/KompaxConfig.h"
#include "ui/ConfigGrid.h"
#include "ui/IconBitmap.h"

namespace {

using Orvane::GetIconRegistry;
using Orvane::IconImage;
using Orvane::KompaxConfig;
using Orvane::RString;

// 32 x 32: a colour per quarter, the left column fully transparent.
IconImage Quarters(std::uint8_t shade) {
    IconImage image(32, 32, true);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            image.SetPixel(x, y, x < 16 ? shade : 10, y < 16 ? 200 : 30, 90, x == 0 ? 0 : 255);
    return image;
}

TEST(IconBitmap, MadeOnceFromTheImageAndKeptWithTheEntry) {
    GetIconRegistry().Clear();
    const IconImage image = Quarters(240);
    const RString name = KompaxConfig::SaveIconToUserDirByName(image, "User:quarters", false);
    ASSERT_STREQ(name.CStr(), "User:quarters");

    const wxBitmap* bitmap = Orvane::GetRegisteredIconBitmap(name);
    ASSERT_NE(bitmap, nullptr);
    ASSERT_TRUE(bitmap->IsOk());
    EXPECT_EQ(bitmap->GetWidth(), 32);
    EXPECT_EQ(bitmap->GetHeight(), 32);
    // The same bitmap on every request, also after other icons joined the registry.
    EXPECT_EQ(Orvane::GetRegisteredIconBitmap(name), bitmap);
    for (int i = 0; i < 20; ++i) {
        KompaxConfig::SaveIconToUserDirByName(Quarters(std::uint8_t(i)),
                                              ("User:other" + std::to_string(i)).c_str(), false);
    }
    EXPECT_EQ(Orvane::GetRegisteredIconBitmap(name), bitmap);
    // The list's renderers draw that very bitmap (a copy shares its data).
    EXPECT_TRUE(Orvane::ConfigGrid::GetIconBitmap(name).IsSameAs(*bitmap));

    // Its pixels are the image's: colours where visible, transparency where not.
    const wxImage drawn = bitmap->ConvertToImage();
    ASSERT_TRUE(drawn.HasAlpha());
    for (int y : {0, 5, 20, 31})
        for (int x : {0, 1, 15, 16, 31}) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            EXPECT_EQ(drawn.GetAlpha(x, y), image.AlphaAt(x, y));
            if (image.AlphaAt(x, y) == 0) continue;
            const std::size_t at = (std::size_t(y) * 32 + std::size_t(x)) * 3;
            EXPECT_EQ(drawn.GetRed(x, y), image.Rgb()[at]);
            EXPECT_EQ(drawn.GetGreen(x, y), image.Rgb()[at + 1]);
            EXPECT_EQ(drawn.GetBlue(x, y), image.Rgb()[at + 2]);
        }

    // No bitmap for names that are not registered.
    EXPECT_EQ(Orvane::GetRegisteredIconBitmap(RString("User:nobody")), nullptr);
    EXPECT_EQ(Orvane::GetRegisteredIconBitmap(RString("")), nullptr);
    EXPECT_EQ(Orvane::GetRegisteredIconBitmap(RString()), nullptr);
    GetIconRegistry().Clear();
}

}  // namespace
