// User icons from the "Icons" folder: names, sub-folders, symlink loops, large images.
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "config/IconImage.h"
#include "config/IconRegistry.h"
#include "ui/IconRegistration.h"

namespace {

using kompax_test::Scratch;
using kompax_test::WriteAll;

void WriteIcon(const std::filesystem::path& path, int side, std::uint8_t shade) {
    Orvane::IconImage image(side, side, true);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) image.SetPixel(x, y, shade, std::uint8_t(x * 7), 40, 255);
    std::string png;
    ASSERT_TRUE(image.EncodePng(png));
    WriteAll(path, png);
}

TEST(IconRegistration, UserIconsKeepTheirWholeFileName) {
    Scratch scratch("icons");
    const auto icons = scratch / "Icons";
    std::filesystem::create_directories(icons / "sub");
    WriteIcon(icons / "logo_32x32.png", 32, 11);
    WriteIcon(icons / "sub" / "inner.png", 48, 22);
    WriteIcon(icons / "big.png", 256, 33);
    WriteIcon(icons / ".hidden.png", 32, 44);
    WriteAll(icons / "broken.png", "\x89PNG\r\n\x1a\nnothing");
    std::filesystem::create_directory_symlink(icons, icons / "sub" / "loop");
    Orvane::RegisterConfigIcons(wxString::FromUTF8(icons.string()));
    auto& registry = Orvane::GetIconRegistry();
    EXPECT_TRUE(registry.Contains(Orvane::VarString(Orvane::RString("User:logo_32x32"))));
    EXPECT_TRUE(registry.Contains(Orvane::VarString(Orvane::RString("User:inner"))));
    EXPECT_FALSE(registry.Contains(Orvane::VarString(Orvane::RString("User:big"))));
    EXPECT_FALSE(registry.Contains(Orvane::VarString(Orvane::RString("User:.hidden"))));
    EXPECT_FALSE(registry.Contains(Orvane::VarString(Orvane::RString("User:broken"))));
    // Nothing was written to the user's icon folder.
    EXPECT_FALSE(std::filesystem::exists(icons / "inner.png"));
}

}  // namespace
