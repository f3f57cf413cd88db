// Image kinds and sizes read from headers alone, as icon files are judged before decoding.
#include "config/ImageHeader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/ImageBytes.h"
#include "tests/support/KompaxTest.h"

namespace {

using Orvane::ImageHeader;
using Orvane::ImageKind;
using Orvane::ReadImageHeader;
using namespace kompax_test::image_bytes;

// The reported width and height are those of the largest frame or picture, while pixels is the sum
// over all of them; for the three-frame GIF each frame counts the 10 x 10 screen, 3 * 100 = 300,
// and a frame larger than its screen counts its own area, 16 + 60000 * 50000.
TEST(ImageHeader, KindsAndSizes) {
    const struct {
        const char* what;
        std::string bytes;
        ImageKind kind;
        unsigned width, height;
        unsigned long long pixels;
    } cases[] = {
        {"png", Png(300, 20), ImageKind::kPng, 300, 20, 6000},
        {"gif", Gif(40, 30, {{40, 30}}), ImageKind::kGif, 40, 30, 1200},
        {"gif frame beyond its screen", Gif(4, 4, {{4, 4}, {60000, 50000}}), ImageKind::kGif, 60000,
         50000, 16 + 3000000000ull},
        {"gif of three frames", Gif(10, 10, {{2, 2}, {10, 10}, {5, 5}}), ImageKind::kGif, 10, 10,
         300},
        {"gif without trailer", Gif(8, 8, {{8, 8}}, false), ImageKind::kGif, 8, 8, 64},
        {"bmp", BmpInfo(640, 480), ImageKind::kBmp, 640, 480, 307200},
        {"bmp top-down", BmpInfo(7, -9), ImageKind::kBmp, 7, 9, 63},
        {"bmp core header", BmpCore(50000, 40000), ImageKind::kBmp, 50000, 40000, 2000000000ull},
        {"jpeg baseline", Jpeg(0xC0, 65000, 65000), ImageKind::kJpeg, 65000, 65000, 4225000000ull},
        {"jpeg progressive", Jpeg(0xC2, 33, 17), ImageKind::kJpeg, 33, 17, 561},
        {"tiff little-endian shorts", Tiff(true, 100, 50, false), ImageKind::kTiff, 100, 50, 5000},
        {"tiff big-endian longs", Tiff(false, 100000, 100000, true), ImageKind::kTiff, 100000,
         100000, 10000000000ull},
        {"pnm with a comment", "P6\n# made by hand\n 12 \t34\n255\n", ImageKind::kPnm, 12, 34, 408},
        {"pbm", "P4 9 3\n", ImageKind::kPnm, 9, 3, 27},
        {"pcx", Pcx(64, 48), ImageKind::kPcx, 64, 48, 3072},
        {"ico of two pictures", Ico({IcoBmp(16, 32), Png(48, 48)}), ImageKind::kIco, 48, 48,
         256 + 2304},
        {"ico picture larger than its entry says", Ico({IcoBmp(30000, 60000)}), ImageKind::kIco,
         30000, 30000, 900000000ull},
        {"cur", Ico({IcoBmp(32, 64)}, 2), ImageKind::kCur, 32, 32, 1024},
        {"xpm", Xpm("3 2 2 1", {"a c #FF0000", "b c None", "aba", "bab"}), ImageKind::kXpm, 3, 2,
         6},
        {"xpm declaring a large size", "/* XPM */\nstatic char* x[] = {\"10000 10000 2 1\"};\n",
         ImageKind::kXpm, 10000, 10000, 100000000ull},
        {"tga", Tga(2, 2, std::string(12, '\x7f')), ImageKind::kTga, 2, 2, 4},
        {"tga declaring a large size", Tga(60000, 50000, ""), ImageKind::kTga, 60000, 50000,
         3000000000ull},
        {"iff", Iff(2, 2, std::string(6, '\0'), std::string(4, '\0')), ImageKind::kIff, 2, 2, 4},
        {"ani of two frames",
         Ani({Ico24(2, 2, std::string(12, '\0')), Ico({IcoBmp(16, 32), Png(48, 48)})}),
         ImageKind::kAni, 48, 48, 4 + 256 + 2304},
    };
    // Each case gives kind, size and pixel count; ASSERT stops a case at the first refusal and
    // prints the reader's reason.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ImageHeader header;
        std::string why;
        ASSERT_TRUE(ReadImageHeader(c.bytes, header, &why)) << why;
        EXPECT_EQ(header.kind, c.kind);
        EXPECT_EQ(header.width, c.width);
        EXPECT_EQ(header.height, c.height);
        EXPECT_EQ(header.pixels, c.pixels);
    }
}

TEST(ImageHeader, RefusedHeaders) {
    // The GIF is built without frames and its last byte, the trailer, is dropped so that the 5000
    // one-pixel frame blocks appended below follow the header directly.
    std::string gifMany = Gif(2, 2, {});
    gifMany.pop_back();
    for (int i = 0; i < 5000; ++i)
        gifMany += "\x2c" + Le16(0) + Le16(0) + Le16(1) + Le16(1) + std::string("\0\x02\0", 3);
    std::string tiffBeyond = Tiff(true, 10, 10, false);
    // Offset 4 of a TIFF header holds the offset of the first directory; 1 << 30 points far past
    // the end of the file.
    tiffBeyond.replace(4, 4, Le32(1u << 30));
    std::string icoBeyond = Ico({IcoBmp(16, 32)});
    // Offset 18 is the image-data offset field of the first ICO directory entry (6-byte header
    // plus 12 bytes into the entry); 1 << 30 lies beyond the file.
    icoBeyond.replace(18, 4, Le32(1u << 30));
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"xpm without values", "/* XPM */\n"},
        {"xpm without a size", "/* XPM */\nstatic char* x[] = {\"a b 2 1\"};\n"},
        {"xpm of an empty size", Xpm("0 2 1 1", {"a c #000000"})},
        {"tga of no width", Tga(0, 5, "")},
        {"iff without a bitmap header", "FORM" + Be32(4) + "ILBM"},
        {"ani without frames", Ani({})},
        {"ani frame that is no icon", Ani({"not an icon"})},
        {"ani frame beyond the file", Ani({Ico24(2, 2, std::string(12, '\0'))}).substr(0, 80)},
        {"unknown bytes", std::string(40, '\x05')},
        {"png cut short", Png(10, 10).substr(0, 20)},
        {"png of no pixels", Png(0, 10)},
        {"png of an impossible size", Png(0x80000000u, 1)},
        {"gif cut in its frame", Gif(4, 4, {{4, 4}}).substr(0, 30)},
        {"gif without frames", Gif(4, 4, {})},
        {"gif frame of no area", Gif(0, 0, {{0, 5}, {5, 0}})},
        {"gif of too many frames", gifMany},
        {"bmp of zero width", BmpInfo(0, 10)},
        {"bmp of negative width", BmpInfo(-5, 10)},
        {"bmp of the lowest height", BmpInfo(5, int(0x80000000u))},
        {"bmp header of an unknown size", "BM" + Le32(0) + Le32(0) + Le32(0) + Le32(5000) + "x"},
        {"jpeg height given later", Jpeg(0xC0, 10, 0)},
        {"jpeg scan before frame", std::string("\xff\xd8\xff\xda", 4) + Be16(2)},
        {"jpeg markers out of step", std::string("\xff\xd8\xff\xe0", 4) + Be16(4) + "ab" + "zz"},
        {"jpeg segment length 0", std::string("\xff\xd8\xff\xe0\0\0", 6)},
        {"jpeg cut short", Jpeg(0xC0, 10, 10).substr(0, 12)},
        {"tiff directory beyond the file", tiffBeyond},
        {"tiff without size", Tiff(true, 0, 5, true)},
        {"pnm without size", "P5\n# nothing\n"},
        {"pnm of ten digits", "P5 1234567890 2\n"},
        {"pcx cut short", Pcx(4, 4).substr(0, 60)},
        {"pcx of reversed corners",
         [] {
             // The two bytes at offset 8 hold a corner coordinate in the PCX header; setting them
             // to 0 gives the case its label.
             std::string p = Pcx(4, 4);
             p.replace(8, 2, Le16(0));
             return p;
         }()},
        {"ico without pictures", Ico({})},
        {"ico picture beyond the file", icoBeyond},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ImageHeader header;
        // Width is preset to 7 so that reading 0 afterwards proves a refusal clears the header
        // rather than leaving earlier values.
        header.width = 7;
        std::string why;
        // Every refusal must explain itself and leave the kind unknown with zero width and zero
        // pixels, whichever step of the reader failed.
        EXPECT_FALSE(ReadImageHeader(c.bytes, header, &why));
        EXPECT_FALSE(why.empty());
        EXPECT_EQ(header.kind, ImageKind::kUnknown);
        EXPECT_EQ(header.width, 0u);
        EXPECT_EQ(header.pixels, 0u);
    }
}

// JPEG files made by an independent encoder (baseline, progressive, with restart markers).
TEST(ImageHeader, JpegFilesOfTheEncoder) {
    // The test depends on the external cjpeg encoder and proceeds only where it is present.
    KOMPAX_REQUIRE_TOOL("cjpeg");
    const std::string dir = kompax_test::ScratchDir();
    const std::string ppm = dir + "/in.ppm";
    {
        std::ofstream out(ppm, std::ios::binary);
        // A 37 x 23 binary PPM at 255 levels, three bytes per pixel; char(i) wraps past 255, which
        // is harmless because any byte is a valid sample.
        out << "P6\n37 23\n255\n";
        for (int i = 0; i < 37 * 23; ++i) out << char(i) << char(i * 3) << char(255 - i);
    }
    // Default baseline coding, progressive coding, and restart markers with optimised tables put
    // different markers before or around the frame header, and the reader must find the size in
    // each.
    for (const char* options : {"", "-progressive", "-restart 1 -optimize"}) {
        SCOPED_TRACE(options);
        const std::string jpg = dir + "/out.jpg";
        const std::string command =
            std::string("cjpeg ") + options + " -outfile '" + jpg + "' '" + ppm + "'";
        // Both paths are quoted for the shell, and a non-zero exit status stops the case before
        // reading the file.
        ASSERT_EQ(std::system(command.c_str()), 0);
        std::ifstream in(jpg, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        ImageHeader header;
        std::string why;
        ASSERT_TRUE(ReadImageHeader(bytes, header, &why)) << why;
        EXPECT_EQ(header.kind, ImageKind::kJpeg);
        EXPECT_EQ(header.width, 37u);
        EXPECT_EQ(header.height, 23u);
    }
}

}  // namespace
