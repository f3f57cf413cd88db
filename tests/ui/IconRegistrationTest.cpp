// User icons from the "Icons" folder: names, sub-folders, symlink loops, large images.
#include <gtest/gtest.h>

#include <wx/image.h>

#include "UiTestSupport.h"
#include "config/IconImage.h"
#include "config/IconRegistry.h"
#include "tests/support/ImageBytes.h"
#include "ui/IconRegistration.h"

namespace {

using kompax_test::Scratch;
using kompax_test::WriteAll;

// Writes a fully opaque square PNG of the given side. Red is the shade, so each call's picture
// differs, and green is x * 7 cut to a byte (x = 37 gives 3). An ASSERT in this void helper ends
// only the helper, not the calling test.
void WriteIcon(const std::filesystem::path& path, int side, std::uint8_t shade) {
    Orvane::IconImage image(side, side, true);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) image.SetPixel(x, y, shade, std::uint8_t(x * 7), 40, 255);
    std::string png;
    ASSERT_TRUE(image.EncodePng(png));
    WriteAll(path, png);
}

// Names are "User:" plus the whole file stem, underscores and digits included. A sub-folder's file
// is named without its folder. Not registered: the 256-pixel file (the icon folder's limit is 255
// a side), the hidden file and the cut PNG.
TEST(IconRegistration, UserIconsKeepTheirWholeFileName) {
    Scratch scratch("icons");
    const auto icons = scratch / "Icons";
    std::filesystem::create_directories(icons / "sub");
    WriteIcon(icons / "logo_32x32.png", 32, 11);
    WriteIcon(icons / "sub" / "inner.png", 48, 22);
    WriteIcon(icons / "big.png", 256, 33);
    WriteIcon(icons / ".hidden.png", 32, 44);
    WriteAll(icons / "broken.png", "\x89PNG\r\n\x1a\nnothing");
    // The link leads from sub/loop back to Icons itself, so RegisterConfigIcons returns only if
    // its walk does not follow the loop forever.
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

// Other kinds than PNG are judged by their header too, before a decoder allocates for them.
TEST(IconRegistration, OtherKindsAreJudgedByTheirHeaderBeforeDecoding) {
    namespace ib = kompax_test::image_bytes;
    // AddHandler takes ownership of a handler, so a new one is added only when no handler of that
    // name is installed yet; otherwise it is deleted here.
    for (wxImageHandler* handler : std::initializer_list<wxImageHandler*>{
             new wxBMPHandler, new wxJPEGHandler, new wxGIFHandler, new wxXPMHandler}) {
        if (wxImage::FindHandler(handler->GetName()) == nullptr)
            wxImage::AddHandler(handler);
        else
            delete handler;
    }
    Scratch scratch("icon-kinds");
    const auto icons = scratch / "Icons";
    std::filesystem::create_directories(icons);
    wxImage small(20, 12);
    for (int x = 0; x < 20; ++x)
        for (int y = 0; y < 12; ++y) small.SetRGB(x, y, 200, x * 12, y * 20);
    ASSERT_TRUE(small.SaveFile((icons / "tiny-bmp.bmp").string(), wxBITMAP_TYPE_BMP));
    // One pixel is changed before the JPEG is written, so the JPEG and the BMP do not carry the
    // same picture.
    small.SetRGB(0, 0, 1, 2, 3);
    ASSERT_TRUE(small.SaveFile((icons / "tiny-jpeg.jpg").string(), wxBITMAP_TYPE_JPEG));
    WriteAll(icons / "tiny-gif.gif", ib::OnePixelGif());
    // bomb.gif and bomb.xpm both give the stem "bomb", and "User:bomb" must stay unregistered, so
    // neither may register. Their headers declare 60000 x 50000 and 9999 x 9999.
    WriteAll(icons / "bomb.gif", ib::Gif(1, 1, {{60000, 50000}}));
    // The 9000 zero bytes give the decoder pixel data to read, so only the declared width of 300
    // keeps this file out.
    WriteAll(icons / "wide.bmp", ib::BmpInfo(300, 10) + std::string(9000, '\0'));
    WriteAll(icons / "huge.jpg", ib::Jpeg(0xC0, 65000, 65000));
    WriteAll(icons / "note.xpm",
             "/* XPM */\nstatic const char* note[] = {\"2 1 1 1\", \"a c #FF0000\", \"aa\"};\n");
    WriteAll(icons / "bomb.xpm", "/* XPM */\nstatic const char* b[] = {\"9999 9999 1 1\"};\n");
    Orvane::RegisterConfigIcons(wxString::FromUTF8(icons.string()));
    auto& registry = Orvane::GetIconRegistry();
    for (const char* name : {"User:tiny-bmp", "User:tiny-jpeg", "User:tiny-gif", "User:note"})
        EXPECT_TRUE(registry.Contains(Orvane::VarString(Orvane::RString(name)))) << name;
    for (const char* name : {"User:bomb", "User:wide", "User:huge"})
        EXPECT_FALSE(registry.Contains(Orvane::VarString(Orvane::RString(name)))) << name;
    // Scaled into the icon square like any other.
    Orvane::IconImage bmp;
    // The 20 x 12 BMP comes back as 32 x 32.
    ASSERT_TRUE(registry.Find(Orvane::VarString(Orvane::RString("User:tiny-bmp")), bmp));
    EXPECT_EQ(bmp.Width(), 32);
    EXPECT_EQ(bmp.Height(), 32);
}

}  // namespace
