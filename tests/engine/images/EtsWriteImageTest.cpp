// The image callback through the command-line program: fixtures drawn at known resolutions
// come out with the expected size, depth and filter (read back with qpdf), kept keys stay, and
// images the engine gives up keep their input stream byte for byte. Skipped without qpdf.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "engine/EtsLibrarySteps.h"
#include "engine/EtsProcessPhase.h"
#include "engine/EtsScanPhase.h"
#include "engine/base/EtsCheckLatch.h"
#include "engine/base/EtsLog.h"
#include "engine/base/EtsResult.h"
#include "engine/decisions/EtsDecisions.h"
#include "engine/encoders/EtsCompression.h"
#include "engine/images/EtsWriteImage.h"
#include "engine/options/EtsOptions.h"
#include "engine/scan/EtsObjectInfo.h"
#include "engine/writer/PdfWriter.h"
#include "pdf/core/ByteString.h"
#include "pdf/core/PdfDocument.h"
#include "pdf/graphics/ContentInterpreter.h"
#include "tests/engine/EtsTestPdf.h"
#include "tests/engine/HostilePdf.h"
#include "tests/support/KompaxTest.h"
#include "tests/support/Psnr.h"
#include "tests/support/ScratchFiles.h"
#include "tests/support/ShellCommand.h"

namespace fs = std::filesystem;

namespace {

using kompax_test::Shell;

std::string WriteImageDeflate(const std::string& data) {
    uLongf size = compressBound(uLong(data.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>(data.data()),
              uLong(data.size()), 6);
    out.resize(size);
    return out;
}

// A smooth photo-like raster of w x h pixels with n 8-bit components.
std::string Smooth(int w, int h, int n) {
    std::string s;
    s.reserve(size_t(w) * size_t(h) * size_t(n));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < n; ++c) s += char((x * (c + 1) + y * (3 - c)) / 8 % 256);
    return s;
}

// A 1-bit page of w x h with black bars, like scanned text lines.
std::string Bars(int w, int h) {
    const int rowBytes = (w + 7) / 8;
    std::string s(size_t(rowBytes) * size_t(h), '\0');
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < rowBytes; ++x)
            if ((y / 12) % 3 == 0 && (x / 4) % 5 != 0)
                s[size_t(y) * size_t(rowBytes) + size_t(x)] = char(0xFF);
    return s;
}

struct WriteImageFixture {
    std::string dir;
    WriteImageFixture() {
        dir = EtsTestPdf::TempPath(
            "writeimage-" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::create_directories(dir);
    }
    ~WriteImageFixture() { fs::remove_all(dir); }
};

// One page drawing one image at `inches` square; the image's dictionary extra and data given.
std::string OnePage(const std::string& path, const std::string& imageDict, const std::string& data,
                    double inches) {
    EtsTestPdf pdf;
    pdf.Add("<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.Add(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        "/Resources << /XObject << /Im1 5 0 R >> /Properties << /L1 6 0 R >> >> >>");
    const int pts = int(inches * 72);
    const std::string content =
        "q " + std::to_string(pts) + " 0 0 " + std::to_string(pts) + " 10 10 cm /Im1 Do Q\n";
    pdf.AddStream("<< >>", content);
    pdf.AddStream(imageDict, data);
    pdf.Add("<< /Type /OCG /Name (Layer) >>");
    std::ofstream(path, std::ios::binary) << pdf.Bytes();
    return path;
}

const char* kSettings =
    "-DownsampleColorImages true -ColorImageDownsampleType Bicubic -ColorImageResolution 150 "
    "-ColorImageDownsampleThreshold 1.0 -ColorImageFilter DCTEncode -ColorImageJPEGQuality 75 "
    "-DownsampleGrayImages true -GrayImageDownsampleType Bicubic -GrayImageResolution 150 "
    "-GrayImageDownsampleThreshold 1.0 -GrayImageFilter DCTEncode -GrayImageJPEGQuality 75 "
    "-DownsampleMonoImages true -MonoImageResolution 300 -MonoImageDownsampleThreshold 1.0 "
    "-MonoImageFilter CCITTFaxEncode -PreventGrowth false";

// Keeps a copy of a page these tests run the program or the engine on, once per test and
// content, in the build's folder of image pages: the placement check (check-placements.py) runs
// the program over every one of them again, under the defaults and -screen.
void KeepPage(const std::string& in) {
    const std::string bytes = kompax_test::ReadAll(in);
    if (bytes.empty()) return;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    char crc[16];
    std::snprintf(crc, sizeof(crc), "%08lx",
                  crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size())));
    const fs::path dir = KOMPAX_IMAGE_PAGES_DIR;
    const fs::path kept = dir / (std::string(test->name()) + "-" + crc + ".pdf");
    std::error_code error;
    fs::create_directories(dir, error);
    if (fs::exists(kept, error)) return;
    // Written whole under another name first: the check never reads half a page.
    const fs::path part = kept.string() + ".part";
    kompax_test::WriteAll(part, bytes);
    fs::rename(part, kept, error);
    EXPECT_FALSE(error) << "cannot keep " << kept << ": " << error.message();
}

std::string Optimise(const std::string& in, const std::string& out, const std::string& extra = "") {
    KeepPage(in);
    int status = 0;
    const std::string text = Shell(std::string(KOMPAX_CLI_PATH) + " " + kSettings + " " + extra +
                                       " '" + in + "' '" + out + "'",
                                   &status);
    EXPECT_EQ(status, 0) << text;
    return text;
}

std::string ShowObject(const std::string& file, int num) {
    return Shell("qpdf --show-object=" + std::to_string(num) + " '" + file + "'");
}

std::string RawStream(const std::string& file, int num) {
    return Shell("qpdf --show-object=" + std::to_string(num) + " --raw-stream-data '" + file + "'");
}

}  // namespace

TEST(EtsWriteImage, KnownResolutionsComeOutAtTheClassSizes) {
    KOMPAX_REQUIRE_TOOL("qpdf");
    KOMPAX_REQUIRE_TOOL("mutool");
    WriteImageFixture f;
    struct Case {
        const char* name;
        std::string dict;
        std::string data;
        double inches;
        const char* expect[4];
        const char* absent = nullptr;
    };
    const Case cases[] = {
        // 600 px over 2 in = 300 dpi -> 150 dpi: 300 px, JPEG. A /ColorTransform misplaced
        // beside /Filter describes the old data and goes.
        {"color",
         "<< /Type /XObject /Subtype /Image /Width 600 /Height 600 /ColorSpace /DeviceRGB "
         "/BitsPerComponent 8 /Filter /FlateDecode /OC 6 0 R /Interpolate true "
         "/ColorTransform 0 >>",
         WriteImageDeflate(Smooth(600, 600, 3)),
         2.0,
         {"/Width 300", "/Height 300", "/Filter /DCTDecode", "/OC 6 0 R"},
         // qpdf lists keys in order: a kept top-level key would follow /ColorSpace.
         "/DeviceRGB /ColorTransform"},
        {"gray",
         "<< /Type /XObject /Subtype /Image /Width 600 /Height 600 /ColorSpace /DeviceGray "
         "/BitsPerComponent 8 /Filter /FlateDecode >>",
         WriteImageDeflate(Smooth(600, 600, 1)),
         2.0,
         {"/Width 300", "/Height 300", "/Filter /DCTDecode", "/BitsPerComponent 8"}},
        // 1200 px over 2 in = 600 dpi -> 300 dpi: 600 px, CCITT Group 4.
        {"mono",
         "<< /Type /XObject /Subtype /Image /Width 1200 /Height 1200 /ColorSpace /DeviceGray "
         "/BitsPerComponent 1 /Filter /FlateDecode >>",
         WriteImageDeflate(Bars(1200, 1200)),
         2.0,
         {"/Width 600", "/Height 600", "/Filter /CCITTFaxDecode", "/BlackIs1 true"}},
        // 16-bit gray at 72 dpi: not scaled, 8 bits out.
        {"sixteen",
         "<< /Type /XObject /Subtype /Image /Width 144 /Height 144 /ColorSpace /DeviceGray "
         "/BitsPerComponent 16 /Filter /FlateDecode >>",
         WriteImageDeflate(Smooth(144, 288, 1)),
         2.0,
         {"/Width 144", "/Height 144", "/BitsPerComponent 8", "/Filter /DCTDecode"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = OnePage(f.dir + "/" + c.name + ".pdf", c.dict, c.data, c.inches);
        const std::string out = f.dir + "/" + c.name + "-out.pdf";
        Optimise(in, out);
        const std::string shown = ShowObject(out, 5);
        for (const char* e : c.expect)
            EXPECT_NE(shown.find(e), std::string::npos) << e << "\n" << shown;
        if (c.absent) {
            EXPECT_EQ(shown.find(c.absent), std::string::npos) << shown;
        }
        int status = 0;
        const std::string check = Shell("qpdf --check '" + out + "'", &status);
        EXPECT_EQ(status, 0) << check;
        // The data renders without a complaint from an independent reader.
        const std::string drawn =
            Shell("mutool draw -q -o '" + f.dir + "/page.ppm' -r 36 '" + out + "' 1", &status);
        EXPECT_EQ(status, 0) << drawn;
        EXPECT_EQ(drawn.find("error"), std::string::npos) << drawn;
    }
}

TEST(EtsWriteImage, DownsampledSidesTruncateAfterAllowingForRoundingNoise) {
    struct Case {
        int side;
        double dpi;
        double target;
        double expect;
    };
    const Case cases[] = {
        // A Letter scan measured a hair above 300 dpi: 1274.9999999999998 is 1275.
        {2550, 300.00000000000006, 150, 1275},
        {3300, 300.00000000000006, 150, 1650},
        {2550, 300, 150, 1275},
        {2550, 299.99999999999994, 150, 1275},
        // The same scan drawn slightly rotated, with a matrix of seven decimals: 300.0013 dpi
        // across and 300.0012 down still give the unrotated sizes.
        {2550, 300.0013, 150, 1275},
        {3300, 300.0012, 150, 1650},
        {2550, 300.0000236, 150, 1275},
        // A true shortfall beyond a ten-thousandth still truncates.
        {2550, 300.05, 150, 1274},
        {2550, 300.1, 150, 1274},
        // Ordinary fractions truncate, half included.
        {2551, 300, 150, 1275},
        {1001, 300, 72, 240},
        {999, 600, 100, 166},
        // Never enlarged: an axis at or below the target keeps its size, and one a hair above
        // it too. Tiny results are at least 1.
        {100, 100, 150, 100},
        {100, 150, 150, 100},
        {1000, 150.01, 150, 1000},
        {1, 600, 72, 1},
        {3, 600, 72, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ets_downsampled_side(c.side, c.dpi, c.target), c.expect)
            << c.side << " px at " << c.dpi << " dpi to " << c.target;
    }
}

// An A4 page scanned at 300 dpi and placed the usual way (a 72/300 scale, then the image's
// size) measures 300.00000000000006 dpi; at 200 dpi it is 1654 x 2338, not a pixel narrower.
TEST(EtsWriteImage, ExactRatiosGiveExactSizesThroughTheWholeRun) {
    KOMPAX_REQUIRE_TOOL("qpdf");
    WriteImageFixture f;
    EtsTestPdf pdf;
    pdf.Add("<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.Add(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 596 842] /Contents 4 0 R "
        "/Resources << /XObject << /Im1 5 0 R >> >> >>");
    pdf.AddStream("<< >>", "q 0.24 0 0 0.24 0 0 cm 2481 0 0 3507 0 0 cm /Im1 Do Q\n");
    pdf.AddStream(
        "<< /Type /XObject /Subtype /Image /Width 2481 /Height 3507 /ColorSpace /DeviceGray "
        "/BitsPerComponent 1 /Filter /FlateDecode >>",
        WriteImageDeflate(Bars(2481, 3507)));
    const std::string in = f.dir + "/a4.pdf";
    std::ofstream(in, std::ios::binary) << pdf.Bytes();
    const std::string out = f.dir + "/a4-out.pdf";
    Optimise(in, out, "-MonoImageResolution 200");
    const std::string shown = ShowObject(out, 5);
    EXPECT_NE(shown.find("/Width 1654"), std::string::npos) << shown;
    EXPECT_NE(shown.find("/Height 2338"), std::string::npos) << shown;
}

namespace {

// A 1-bit page of w x h like printed text: lines of 5 x 7 dot glyphs whose dots are 4 x 4 px on
// a 4 px grid, so that halving it by subsampling loses nothing. 0 is black.
std::string DotText(int w, int h) {
    const int rowBytes = (w + 7) / 8;
    std::string s(size_t(rowBytes) * size_t(h), char(0xFF));
    uint32_t seed = 7;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    for (int line = 152; line + 28 < h - 152; line += 48) {
        for (int x = 152; x + 20 < w - 152; x += 24) {
            if (next() % 100 < 15) continue;  // a space
            for (int dot = 0; dot < 35; ++dot) {
                if (next() % 100 >= 45) continue;
                const int px = x + dot % 5 * 4, py = line + dot / 5 * 4;
                for (int dy = 0; dy < 4; ++dy)
                    for (int dx = 0; dx < 4; ++dx)
                        s[size_t(py + dy) * size_t(rowBytes) + size_t((px + dx) / 8)] &=
                            char(~(0x80 >> ((px + dx) % 8)));
            }
        }
    }
    return s;
}

// The PSNR of a page of b against the same page of a (page 1 unless told), both drawn by
// MuPDF at dpi in RGB (with mutool draw's options given, if any); -1 when a render is missing
// or the two differ in size.
double PagePsnr(const std::string& a, const std::string& b, const std::string& dir, int dpi,
                int page = 1, const std::string& drawOptions = "") {
    auto render = [&](const std::string& pdf, const std::string& ppm) {
        Shell("mutool draw -q -c rgb " + drawOptions + " -r " + std::to_string(dpi) + " -o '" +
              ppm + "' '" + pdf + "' " + std::to_string(page));
        std::ifstream file(ppm, std::ios::binary);
        const std::string data((std::istreambuf_iterator<char>(file)), {});
        std::istringstream in(data);
        std::string magic;
        int w = 0, h = 0, max = 0;
        if (!(in >> magic >> w >> h >> max) || magic != "P6" || max != 255) return std::string();
        const size_t start = size_t(in.tellg()) + 1;
        return data.substr(std::min(start, data.size()));
    };
    const std::string pa = render(a, dir + "/psnr-a.ppm"), pb = render(b, dir + "/psnr-b.ppm");
    if (pa.empty() || pa.size() != pb.size()) return -1;
    double sum = 0;
    for (size_t i = 0; i < pa.size(); ++i) {
        const double d = double(uint8_t(pa[i])) - double(uint8_t(pb[i]));
        sum += d * d;
    }
    const double mse = sum / double(pa.size());
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The first objects of a Letter page whose content paints `before`, then draws the image
// object 5 (/Im1) with the matrix given ("a b c d e f"); the caller adds object 5 and on.
EtsTestPdf PageDrawingIm1(const std::string& matrix, const std::string& before = "") {
    EtsTestPdf pdf;
    pdf.Add("<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.Add(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        "/Resources << /XObject << /Im1 5 0 R >> >> >>");
    pdf.AddStream("<< >>", before + "q " + matrix + " cm /Im1 Do Q\n");
    return pdf;
}

// One page drawing one image with the matrix given ("a b c d e f").
std::string PlacedImage(const std::string& path, const std::string& matrix,
                        const std::string& imageDict, const std::string& data) {
    EtsTestPdf pdf = PageDrawingIm1(matrix);
    pdf.AddStream(imageDict, data);
    std::ofstream(path, std::ios::binary) << pdf.Bytes();
    return path;
}

}  // namespace

// A Letter page scanned at 300 dpi and drawn slightly rotated, with a matrix of seven decimals,
// measures 300.0013 dpi: at 150 dpi it is 1275 x 1650 as the unrotated page, not a pixel short
// on each side, and renders as the input (a page stretched by a pixel would not).
TEST(EtsWriteImage, SlightlyRotatedScanKeepsTheUnrotatedSizesAndRendersAsItsInput) {
    KOMPAX_REQUIRE_TOOL("qpdf");
    KOMPAX_REQUIRE_TOOL("mutool");
    WriteImageFixture f;
    const std::string in = PlacedImage(
        f.dir + "/rotated.pdf",
        "611.6731567 -19.9187622 25.7772217 791.5770264 -12.7251892 10.1708679",
        "<< /Type /XObject /Subtype /Image /Width 2550 /Height 3300 /ColorSpace /DeviceGray "
        "/BitsPerComponent 1 /Filter /FlateDecode >>",
        WriteImageDeflate(DotText(2550, 3300)));
    for (const char* filter : {"CCITTFaxEncode", "FlateEncode"}) {
        SCOPED_TRACE(filter);
        const std::string out = f.dir + "/rotated-out.pdf";
        Optimise(in, out,
                 std::string("-MonoImageResolution 150 -MonoImageDownsampleType Subsample "
                             "-MonoImageFilter ") +
                     filter);
        const std::string shown = ShowObject(out, 5);
        EXPECT_NE(shown.find("/Width 1275"), std::string::npos) << shown;
        EXPECT_NE(shown.find("/Height 1650"), std::string::npos) << shown;
        EXPECT_GT(PagePsnr(in, out, f.dir, 100), 40.0);
    }
}

// An image drawn at or below its class's resolution keeps its size, whatever the threshold;
// an axis below the target keeps its size while the other is downsampled.
TEST(EtsWriteImage, NoImageIsEnlarged) {
    KOMPAX_REQUIRE_TOOL("qpdf");
    KOMPAX_REQUIRE_TOOL("mutool");
    WriteImageFixture f;
    struct Case {
        const char* name;
        std::string matrix;
        std::string dict;
        std::string data;
        const char* options;
        const char* width;
        const char* height;
        double psnr;
    };
    const Case cases[] = {
        // 800 x 981 over 384 x 470.88 pt: 150 dpi, below the 200 dpi target.
        {"threshold below 1", "384 0 0 470.88 10 10",
         "<< /Type /XObject /Subtype /Image /Width 800 /Height 981 /ColorSpace /DeviceRGB "
         "/BitsPerComponent 8 /Filter /FlateDecode >>",
         WriteImageDeflate(Smooth(800, 981, 3)),
         "-ColorImageResolution 200 -ColorImageDownsampleThreshold 0.5 -ColorImageFilter "
         "FlateEncode",
         "/Width 800", "/Height 981", 99},
        // 1200 px over 144 pt across (600 dpi), 1622 px over 300 pt down (389 dpi).
        {"one axis below the target", "144 0 0 300 10 10",
         "<< /Type /XObject /Subtype /Image /Width 1200 /Height 1622 /ColorSpace /DeviceGray "
         "/BitsPerComponent 1 /Filter /RunLengthDecode >>",
         [] {
             // Run-length data of the bars: 128 literal bytes at a time.
             const std::string raw = Bars(1200, 1622);
             std::string rl;
             for (size_t at = 0; at < raw.size(); at += 128) {
                 const size_t n = std::min<size_t>(128, raw.size() - at);
                 rl += char(n - 1);
                 rl += raw.substr(at, n);
             }
             return rl + char(128);
         }(),
         "-MonoImageResolution 400 -MonoImageFilter RunLengthEncode", "/Width 800", "/Height 1622",
         25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = PlacedImage(f.dir + "/in.pdf", c.matrix, c.dict, c.data);
        const std::string out = f.dir + "/out.pdf";
        Optimise(in, out, c.options);
        const std::string shown = ShowObject(out, 5);
        EXPECT_NE(shown.find(c.width), std::string::npos) << shown;
        EXPECT_NE(shown.find(c.height), std::string::npos) << shown;
        EXPECT_GE(PagePsnr(in, out, f.dir, 72), c.psnr);
    }
}

// The decisions ask the class of the colour-space name: an 8-bit CalGray image is handed to
// the rewriting when the Color class asks for work, and is rewritten with the Gray class's
// settings; with the Gray class asking for none it is kept as it was.
TEST(EtsWriteImage, CalGrayIsTestedAsColorAndRewrittenAsGray) {
    KOMPAX_REQUIRE_TOOL("qpdf");
    KOMPAX_REQUIRE_TOOL("mutool");
    WriteImageFixture f;
    const std::string in = OnePage(f.dir + "/calgray.pdf",
                                   "<< /Type /XObject /Subtype /Image /Width 600 /Height 600 "
                                   "/ColorSpace [/CalGray << /WhitePoint [0.9505 1 1.089] >>] "
                                   "/BitsPerComponent 8 /Filter /FlateDecode >>",
                                   WriteImageDeflate(Smooth(600, 600, 1)), 2.0);
    const std::string out = f.dir + "/calgray-out.pdf";
    // Gray at 100 dpi, Color at 150: 600 px over 2 in become 200 px.
    Optimise(in, out, "-GrayImageResolution 100");
    const std::string shown = ShowObject(out, 5);
    EXPECT_NE(shown.find("/Width 200"), std::string::npos) << shown;
    EXPECT_NE(shown.find("/CalGray"), std::string::npos) << shown;
    EXPECT_GT(PagePsnr(in, out, f.dir, 72), 30.0);
    // The Color class asks for nothing: the image is not handed over at all. The Gray class
    // asks for nothing: handed over, and kept rather than stored uncompressed. Either way it
    // keeps its size, its Flate data and its samples.
    for (const char* off : {"-DownsampleColorImages false -EncodeColorImages false",
                            "-DownsampleGrayImages false -EncodeGrayImages false"}) {
        SCOPED_TRACE(off);
        Optimise(in, out, off);
        const std::string kept = ShowObject(out, 5);
        EXPECT_NE(kept.find("/Width 600"), std::string::npos) << kept;
        EXPECT_NE(kept.find("/Filter /FlateDecode"), std::string::npos) << kept;
        EXPECT_EQ(Shell("qpdf --show-object=5 --filtered-stream-data '" + out + "'"),
                  Smooth(600, 600, 1));
    }
}

// A soft mask is rewritten with its owner's class: the DeviceGray mask of an RGB image goes to
// the Color class's resolution with the image, not to the Gray class's.
TEST(EtsWriteImage, SoftMaskTakesItsOwnersClass) {
    KOMPAX_REQUIRE_TOOL("qpdf");
    KOMPAX_REQUIRE_TOOL("mutool");
    WriteImageFixture f;
    EtsTestPdf pdf = PageDrawingIm1("144 0 0 144 10 10", "0 0 1 rg 0 0 612 792 re f ");
    // 600 px over 2 in: 300 dpi for both.
    pdf.AddStream(
        "<< /Type /XObject /Subtype /Image /Width 600 /Height 600 /ColorSpace /DeviceRGB "
        "/BitsPerComponent 8 /Filter /FlateDecode /SMask 6 0 R >>",
        WriteImageDeflate(Smooth(600, 600, 3)));
    pdf.AddStream(
        "<< /Type /XObject /Subtype /Image /Width 600 /Height 600 /ColorSpace /DeviceGray "
        "/BitsPerComponent 8 /Filter /FlateDecode >>",
        WriteImageDeflate(Smooth(600, 600, 1)));
    const std::string in = f.dir + "/smask.pdf";
    std::ofstream(in, std::ios::binary) << pdf.Bytes();
    const std::string out = f.dir + "/smask-out.pdf";
    Optimise(in, out, "-ColorImageResolution 100 -GrayImageResolution 200");
    const std::string owner = ShowObject(out, 5);
    const std::string mask = ShowObject(out, 6);
    EXPECT_NE(owner.find("/Width 200"), std::string::npos) << owner;
    EXPECT_NE(mask.find("/Width 200"), std::string::npos) << mask;
    EXPECT_NE(mask.find("/ColorSpace /DeviceGray"), std::string::npos) << mask;
    EXPECT_GT(PagePsnr(in, out, f.dir, 72), 28.0);
}

// A Lab image is rewritten like any other colour image, keeping its colour space and its
// /Decode, and renders as its input.
TEST(EtsWriteImage, LabImageIsRewritten) {
    KOMPAX_REQUIRE_TOOL("qpdf");
    KOMPAX_REQUIRE_TOOL("mutool");
    WriteImageFixture f;
    const std::string in =
        OnePage(f.dir + "/lab.pdf",
                "<< /Type /XObject /Subtype /Image /Width 600 /Height 600 /ColorSpace [/Lab << "
                "/WhitePoint [0.9505 1 1.089] /Range [-128 127 -128 127] >>] /BitsPerComponent 8 "
                "/Decode [0 100 -128 127 -128 127] /Filter /FlateDecode >>",
                WriteImageDeflate(Smooth(600, 600, 3)), 2.0);
    for (const char* filter : {"DCTEncode", "JPXEncode"}) {
        SCOPED_TRACE(filter);
        const std::string out = f.dir + "/lab-out.pdf";
        Optimise(in, out, std::string("-ColorImageFilter ") + filter);
        const std::string shown = ShowObject(out, 5);
        EXPECT_NE(shown.find("/Width 300"), std::string::npos) << shown;
        EXPECT_NE(shown.find("/Lab"), std::string::npos) << shown;
        EXPECT_NE(shown.find("/Decode [ 0 100 -128 127 -128 127 ]"), std::string::npos) << shown;
        EXPECT_GT(PagePsnr(in, out, f.dir, 72), 30.0);
    }
}

TEST(EtsWriteImage, UnsupportedImagesKeepTheirInputStream) {
    KOMPAX_REQUIRE_TOOL("qpdf");
    WriteImageFixture f;
    struct Case {
        const char* name;
        std::string dict;
        std::string data;
    };
    const std::string rgb = WriteImageDeflate(Smooth(600, 600, 3));
    const Case cases[] = {
        // Raster data that ends half way: never written padded.
        {"short",
         "<< /Type /XObject /Subtype /Image /Width 600 /Height 600 /ColorSpace /DeviceRGB "
         "/BitsPerComponent 8 /Filter /FlateDecode >>",
         WriteImageDeflate(Smooth(600, 300, 3))},
        // Damaged compressed data.
        {"damaged",
         "<< /Type /XObject /Subtype /Image /Width 600 /Height 600 /ColorSpace /DeviceRGB "
         "/BitsPerComponent 8 /Filter /FlateDecode >>",
         rgb.substr(0, rgb.size() / 2) + std::string(64, 'x')},
        {"jpx",
         "<< /Type /XObject /Subtype /Image /Width 600 /Height 600 /ColorSpace /DeviceRGB "
         "/BitsPerComponent 8 /Filter /JPXDecode >>",
         std::string("\x00\x00\x00\x0cjP  \r\n\x87\n", 12) + std::string(500, 'j')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = OnePage(f.dir + "/" + c.name + ".pdf", c.dict, c.data, 2.0);
        const std::string out = f.dir + "/" + c.name + "-out.pdf";
        Optimise(in, out);
        EXPECT_EQ(RawStream(out, 5), RawStream(in, 5));
    }
}

// Images of more than 2^31 samples with a few bytes of data: drawn, so neither removed nor
// unused, and copied as they are. One whose data would decode to more than the run lets a
// stream deliver (7.5 GB here) is kept before any of it is read, with a message that says
// so; a 1-bit one (312 MB) is tried, and its data ends at once.
TEST(EtsWriteImage, HugeImagesAreCopiedAsTheyAre) {
    KOMPAX_REQUIRE_TOOL("qpdf");
    WriteImageFixture f;
    struct Case {
        const char* name;
        std::string dict;
        const char* logged;  // in the run's output, or null
    };
    const Case cases[] = {
        {"rgb",
         "<< /Type /XObject /Subtype /Image /Width 50000 /Height 50000 /ColorSpace /DeviceRGB "
         "/BitsPerComponent 8 /Filter /FlateDecode >>",
         "Image 5 is kept as it is: its data decodes to 7500000000 bytes, more than the "
         "1073741824 bytes the run lets one stream deliver"},
        {"mono",
         "<< /Type /XObject /Subtype /Image /Width 50000 /Height 50000 /ColorSpace /DeviceGray "
         "/BitsPerComponent 1 /Filter /FlateDecode >>",
         nullptr},
    };
    const std::string data = WriteImageDeflate(std::string(300000, '\x55'));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = OnePage(f.dir + "/" + c.name + ".pdf", c.dict, data, 2.0);
        const std::string out = f.dir + "/" + c.name + "-out.pdf";
        const std::string text = Optimise(in, out, "-v true");
        EXPECT_EQ(RawStream(out, 5), RawStream(in, 5));
        EXPECT_NE(ShowObject(out, 5).find("/Width 50000"), std::string::npos);
        EXPECT_EQ(text.find("Found unused image"), std::string::npos) << text;
        if (c.logged) {
            EXPECT_NE(text.find(c.logged), std::string::npos) << text;
        }
        int status = 0;
        const std::string check = Shell("qpdf --check '" + out + "'", &status);
        EXPECT_EQ(WEXITSTATUS(status), 0) << check;
    }
}

// A stencil mask takes its owner's class and its owner's measure: the two are downsampled
// together, by one ratio, and the mask keeps a 1-bit codec. A fine stencil over a coarse image
// that is not downsampled keeps its size too.
TEST(EtsWriteImage, OneBitMaskStaysOneBitAndAlignedWithItsOwner) {
    KOMPAX_REQUIRE_TOOL("qpdf");
    KOMPAX_REQUIRE_TOOL("mutool");
    WriteImageFixture f;
    struct Case {
        const char* name;
        int ownerSide;  // over 2 in, as is the 1200 px mask
        const char* ownerWidth;
        const char* maskWidth;
    };
    const Case cases[] = {
        // 300 dpi to the Color class's 150: both halved.
        {"fine owner", 600, "/Width 300", "/Width 600"},
        // 20 dpi: neither is downsampled.
        {"coarse owner", 40, "/Width 40", "/Width 1200"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EtsTestPdf pdf = PageDrawingIm1("144 0 0 144 10 10");
        const std::string side = std::to_string(c.ownerSide);
        pdf.AddStream("<< /Type /XObject /Subtype /Image /Width " + side + " /Height " + side +
                          " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode "
                          "/Mask 6 0 R >>",
                      WriteImageDeflate(Smooth(c.ownerSide, c.ownerSide, 3)));
        pdf.AddStream(
            "<< /Type /XObject /Subtype /Image /Width 1200 /Height 1200 /ImageMask true "
            "/BitsPerComponent 1 /Filter /FlateDecode >>",
            WriteImageDeflate(Bars(1200, 1200)));
        const std::string in = f.dir + "/masked.pdf";
        std::ofstream(in, std::ios::binary) << pdf.Bytes();
        const std::string out = f.dir + "/masked-out.pdf";
        Optimise(in, out, "-ColorImageFilter JPXEncode");
        const std::string owner = ShowObject(out, 5);
        const std::string mask = ShowObject(out, 6);
        EXPECT_NE(owner.find(c.ownerWidth), std::string::npos) << owner;
        EXPECT_NE(mask.find(c.maskWidth), std::string::npos) << mask;
        EXPECT_NE(mask.find("/ImageMask true"), std::string::npos) << mask;
        EXPECT_EQ(mask.find("JPX"), std::string::npos) << mask;
        EXPECT_EQ(mask.find("DCT"), std::string::npos) << mask;
        EXPECT_GT(PagePsnr(in, out, f.dir, 72), 30.0);
    }
}

TEST(EtsWriteImage, FlippedCcittImageGetsNeitherBlackIs1NorDecodeAndRendersTheSame) {
    KOMPAX_REQUIRE_TOOL("qpdf");
    KOMPAX_REQUIRE_TOOL("mutool");
    WriteImageFixture f;
    const std::string in = OnePage(f.dir + "/flip.pdf",
                                   "<< /Type /XObject /Subtype /Image /Width 1200 /Height 1200 "
                                   "/ColorSpace /DeviceGray /BitsPerComponent 1 /Decode [1 0] "
                                   "/Filter /FlateDecode >>",
                                   WriteImageDeflate(Bars(1200, 1200)), 2.0);
    const std::string out = f.dir + "/flip-out.pdf";
    Optimise(in, out);
    const std::string shown = ShowObject(out, 5);
    EXPECT_NE(shown.find("/K -1"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("/BlackIs1"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("/Decode ["), std::string::npos) << shown;
    // The renders agree (an inverted image would differ on most of the page).
    Shell("mutool draw -q -c gray -r 36 -o '" + f.dir + "/a.pgm' '" + in + "' 1");
    Shell("mutool draw -q -c gray -r 36 -o '" + f.dir + "/b.pgm' '" + out + "' 1");
    std::ifstream a(f.dir + "/a.pgm", std::ios::binary), b(f.dir + "/b.pgm", std::ios::binary);
    std::stringstream sa, sb;
    sa << a.rdbuf();
    sb << b.rdbuf();
    const std::string pa = sa.str(), pb = sb.str();
    ASSERT_GT(pa.size(), 100u);
    ASSERT_EQ(pa.size(), pb.size());
    EXPECT_GT(kompax_test::Psnr(pa.substr(20), pb.substr(20)), 30.0);
}

// JPEG 2000 images are decoded and rewritten when their data holds the rows the dictionary
// announces; data of another shape, or with the soft mask inside (/SMaskInData), is kept.
TEST(EtsWriteImage, JpegTwoThousandImagesAreRewrittenWhenTheirDataMatchesTheDictionary) {
    KOMPAX_REQUIRE_TOOL("qpdf");
    KOMPAX_REQUIRE_TOOL("opj_compress");
    KOMPAX_REQUIRE_TOOL("djpeg");
    WriteImageFixture f;
    const std::string pnm = f.dir + "/photo.ppm";
    std::ofstream(pnm, std::ios::binary) << "P6\n600 600\n255\n" << Smooth(600, 600, 3);
    const std::string jp2 = f.dir + "/photo.jp2";
    int status = 0;
    const std::string made = Shell("opj_compress -i '" + pnm + "' -o '" + jp2 + "'", &status);
    ASSERT_EQ(status, 0) << made;
    std::ifstream j(jp2, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(j)), std::istreambuf_iterator<char>());
    ASSERT_GT(data.size(), 100u);
    struct Case {
        const char* name;
        const char* dict;
        bool rewritten;
    };
    const Case cases[] = {
        {"rgb",
         "<< /Type /XObject /Subtype /Image /Width 600 /Height 600 /ColorSpace /DeviceRGB "
         "/BitsPerComponent 8 /Filter /JPXDecode >>",
         true},
        // Three components in the data, one announced.
        {"components",
         "<< /Type /XObject /Subtype /Image /Width 600 /Height 600 /ColorSpace /DeviceGray "
         "/BitsPerComponent 8 /Filter /JPXDecode >>",
         false},
        {"size",
         "<< /Type /XObject /Subtype /Image /Width 300 /Height 600 /ColorSpace /DeviceRGB "
         "/BitsPerComponent 8 /Filter /JPXDecode >>",
         false},
        {"maskindata",
         "<< /Type /XObject /Subtype /Image /Width 600 /Height 600 /ColorSpace /DeviceRGB "
         "/BitsPerComponent 8 /SMaskInData 1 /Filter /JPXDecode >>",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = OnePage(f.dir + "/" + c.name + ".pdf", c.dict, data, 2.0);
        const std::string out = f.dir + "/" + c.name + "-out.pdf";
        Optimise(in, out);
        if (!c.rewritten) {
            EXPECT_EQ(RawStream(out, 5), RawStream(in, 5));
            continue;
        }
        const std::string shown = ShowObject(out, 5);
        EXPECT_NE(shown.find("/Width 300"), std::string::npos) << shown;
        EXPECT_NE(shown.find("/Filter /DCTDecode"), std::string::npos) << shown;
        // The decoded samples are the picture: the JPEG data decodes close to the source.
        {
            std::ofstream(f.dir + "/out.jpg", std::ios::binary) << RawStream(out, 5);
            Shell("djpeg -pnm -outfile '" + f.dir + "/out.ppm' '" + f.dir + "/out.jpg'");
            std::ifstream o(f.dir + "/out.ppm", std::ios::binary);
            const std::string ppm((std::istreambuf_iterator<char>(o)),
                                  std::istreambuf_iterator<char>());
            ASSERT_GT(ppm.size(), size_t(300 * 300 * 3)) << ppm.substr(0, 64);
            const std::string pixels = ppm.substr(ppm.size() - size_t(300 * 300 * 3));
            const std::string source = Smooth(600, 600, 3);
            double sum = 0;
            for (int y = 0; y < 300; ++y)
                for (int x = 0; x < 300; ++x)
                    for (int k = 0; k < 3; ++k) {
                        const double a =
                            uint8_t(source[(size_t(y * 2) * 600 + size_t(x * 2)) * 3 + size_t(k)]);
                        const double b =
                            uint8_t(pixels[(size_t(y) * 300 + size_t(x)) * 3 + size_t(k)]);
                        sum += (a - b) * (a - b);
                    }
            const double mse = sum / (300.0 * 300.0 * 3.0);
            EXPECT_GT(10 * std::log10(255.0 * 255.0 / std::max(mse, 1e-9)), 25.0);
        }
    }
}

// A soft mask with /Matte holds colours pre-multiplied into its owner's samples, pixel by pixel:
// the two keep one size (neither is resampled) while both are re-encoded, and the mask keeps
// /Matte. Without /Matte each goes to its class's resolution.
TEST(EtsWriteImage, MattePairKeepsOneSizeWhileOtherPairsAreResampled) {
    KOMPAX_REQUIRE_TOOL("qpdf");
    WriteImageFixture f;
    for (const bool matte : {true, false}) {
        SCOPED_TRACE(matte ? "matte" : "plain");
        EtsTestPdf pdf = PageDrawingIm1("144 0 0 144 10 10");
        // 600 px over 2 in: 300 dpi for both, above the 150 dpi target.
        pdf.AddStream(
            "<< /Type /XObject /Subtype /Image /Width 600 /Height 600 /ColorSpace /DeviceRGB "
            "/BitsPerComponent 8 /Filter /FlateDecode /SMask 6 0 R >>",
            WriteImageDeflate(Smooth(600, 600, 3)));
        pdf.AddStream(std::string("<< /Type /XObject /Subtype /Image /Width 600 /Height 600 "
                                  "/ColorSpace /DeviceGray /BitsPerComponent 8 ") +
                          (matte ? "/Matte [0 0 0] " : "") + "/Filter /FlateDecode >>",
                      WriteImageDeflate(Smooth(600, 600, 1)));
        const std::string in = f.dir + "/pair.pdf";
        std::ofstream(in, std::ios::binary) << pdf.Bytes();
        const std::string out = f.dir + "/pair-out.pdf";
        const std::string said = Optimise(in, out, "-v true");
        // Each image's scaling, or why not, is in the log.
        for (int num : {5, 6}) {
            const std::string obj = std::to_string(num);
            const std::string note = matte ? "Not scaling obj " + obj + ": [300.00, 300.00] dpi"
                                           : "Scaling obj " + obj +
                                                 " from [300.00, 300.00] dpi to 150.00 dpi using "
                                                 "bicubic";
            EXPECT_NE(said.find(note), std::string::npos) << note << "\n" << said;
        }
        const std::string owner = ShowObject(out, 5);
        const std::string mask = ShowObject(out, 6);
        const char* width = matte ? "/Width 600" : "/Width 300";
        EXPECT_NE(owner.find(width), std::string::npos) << owner;
        EXPECT_NE(mask.find(width), std::string::npos) << mask;
        EXPECT_NE(owner.find("/Filter /DCTDecode"), std::string::npos) << owner;
        EXPECT_EQ(mask.find("/Matte [ 0 0 0 ]") != std::string::npos, matte) << mask;
        EXPECT_NE(owner.find("/SMask 6 0 R"), std::string::npos) << owner;
    }
}

// Every way an image comes out is its object's fate, with the reason that the log tells too:
// rewritten, kept by the plan, failed partway, or copied because the new one grew.
TEST(EtsWriteImage, EveryOutcomeIsTheObjectsFate) {
    WriteImageFixture f;
    EtsTestPdf pdf;
    pdf.Add("<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.Add(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        "/Resources << /XObject << /A 9 0 R /B 6 0 R /C 7 0 R /D 8 0 R >> >> >>");
    pdf.AddStream("<< >>",
                  "q 144 0 0 144 0 0 cm /A Do Q q 144 0 0 144 150 0 cm /B Do Q "
                  "q 144 0 0 144 300 0 cm /C Do Q q 144 0 0 144 450 0 cm /D Do Q\n");
    const std::string gray =
        "/Type /XObject /Subtype /Image /Width 200 /Height 200 /ColorSpace /DeviceGray "
        "/BitsPerComponent 8 ";
    // 5: the soft mask of the 1-bit image 9, which the plan keeps: the Gray class its colour
    // space names asks for work, its owner's Mono class, which it is rewritten with, for none.
    pdf.AddStream("<< " + gray + "/Filter /FlateDecode >>", WriteImageDeflate(Smooth(200, 200, 1)));
    // 6: one flat grey, a few dozen bytes deflated: JPEG data would be larger.
    const std::string flat = WriteImageDeflate(std::string(200 * 200, char(0x80)));
    pdf.AddStream("<< " + gray + "/Filter /FlateDecode >>", flat);
    // 7: a smooth raster stored plainly: JPEG makes it far smaller.
    pdf.AddStream("<< " + gray + ">>", Smooth(200, 200, 1));
    // 8: the data ends after half the rows.
    pdf.AddStream("<< " + gray + "/Filter /FlateDecode >>", WriteImageDeflate(Smooth(200, 100, 1)));
    pdf.AddStream(
        "<< /Type /XObject /Subtype /Image /Width 200 /Height 200 /ColorSpace /DeviceGray "
        "/BitsPerComponent 1 /SMask 5 0 R /Filter /FlateDecode >>",
        WriteImageDeflate(Bars(200, 200)));
    const std::string in = f.dir + "/outcomes.pdf";
    std::ofstream(in, std::ios::binary) << pdf.Bytes();

    KeepPage(in);
    std::unique_ptr<PdfDocument> doc(
        new PdfDocument(ByteString::CreateFromCString(in.c_str()), nullptr, nullptr));
    ASSERT_TRUE(doc->IsOk());
    EtsOptions options;
    ets_options_defaults(&options);
    for (EtsImageClassOptions* c : {&options.gray, &options.color}) {
        c->downsample = false;
        c->encode = true;
        c->compression = ETS_COMPRESSION_DCT;
        c->jpegQuality = 75;
    }
    options.mono.downsample = false;
    options.mono.encode = false;
    options.preventGrowth = true;
    options.verbose = true;
    EtsStatusCallbacks cb;
    cb.check = [](void*) { return 0; };
    options.callbacks = &cb;
    EtsLogCollector log;
    EtsLogScope scope(log);
    {
        EtsLibraryScanSteps steps(doc.get());
        ASSERT_EQ(ets_scan_phase(options, steps), ETS_DONE);
    }
    const std::string out = f.dir + "/outcomes-out.pdf";
    {
        PdfWriter writer(doc.get(), &options);
        EtsCheckLatch latch(options.callbacks);
        EtsImagePlans plans;
        ets_decide_objects(writer, options, latch, &ets_write_image, plans);
        for (int num : {5, 6, 7, 8}) {
            EXPECT_EQ(writer.StateOf(num), Callback) << num;
            EXPECT_EQ(writer.FindEntry(num)->reason, ObjFateReason::ImageRewrite) << num;
        }
        ASSERT_TRUE(writer.Write(out.c_str()));
        struct Expect {
            int num;
            ObjEntryState state;
            ObjFateReason reason;
            std::string detail;
        };
        const int rewritten = options.objects[7].newLength;
        const Expect expect[] = {
            {5, Copy, ObjFateReason::ImageKept, "its class asks for no work"},
            {6, Copy, ObjFateReason::ImageGrew,
             std::to_string(options.objects[6].newLength) + " bytes against the input's " +
                 std::to_string(flat.size())},
            {7, Callback, ObjFateReason::ImageRewrite, ""},
            {8, Copy, ObjFateReason::ImageRewriteFailed, "raster data ended early"},
        };
        for (const Expect& e : expect) {
            SCOPED_TRACE(e.num);
            const ObjEntry* entry = writer.FindEntry(e.num);
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(entry->state, e.state);
            EXPECT_EQ(entry->reason, e.reason);
            EXPECT_EQ(entry->detail, e.detail);
        }
        EXPECT_GT(options.objects[6].newLength, int(flat.size()));
        EXPECT_GT(rewritten, 0);
        EXPECT_LT(rewritten, 200 * 200 / 4);
    }
    // The log tells the same, each image's outcome included.
    EXPECT_TRUE(log.Contains("Warning: Raster data for image 8 ended early"));
    EXPECT_TRUE(log.Contains("Kept obj 5 as it was: its class asks for no work"));
    EXPECT_TRUE(log.Contains("Kept obj 6 as it was: the new form had " +
                             std::to_string(options.objects[6].newLength) +
                             " bytes against the input's " + std::to_string(flat.size())));
    EXPECT_TRUE(log.Contains("Rewrote obj 7: " + std::to_string(options.objects[7].newLength) +
                             " bytes against the input's " + std::to_string(200 * 200)));
    EXPECT_TRUE(log.Contains("Kept obj 8 as it was: raster data ended early"));
    if (options.objects && options.freeObjects) options.freeObjects(options.objects);
    options.objects = nullptr;
    doc.reset();

    // The file holds what the fates say: the input's data for the copied images.
    std::ifstream file(out, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(file)), {});
    EXPECT_NE(written.find(flat), std::string::npos);
    EXPECT_NE(written.find(WriteImageDeflate(Smooth(200, 100, 1))), std::string::npos);
    EXPECT_EQ(written.find(Smooth(200, 200, 1)), std::string::npos);
}

// The decisions make each image's plan once and hand it to the callback as its data; the
// callback carries out that plan and no other: a plan changed after the decisions is what the
// file holds, a dictionary entry added to one, the other turned into a keep.
TEST(EtsWriteImage, CarriesOutTheDecisionsPlan) {
    WriteImageFixture f;
    EtsTestPdf pdf;
    pdf.Add("<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.Add(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        "/Resources << /XObject << /A 5 0 R /B 6 0 R >> >> >>");
    pdf.AddStream("<< >>", "q 144 0 0 144 0 0 cm /A Do Q q 144 0 0 144 150 0 cm /B Do Q\n");
    const std::string gray =
        "<< /Type /XObject /Subtype /Image /Width 200 /Height 200 /ColorSpace /DeviceGray "
        "/BitsPerComponent 8 >>";
    const std::string data5 = Smooth(200, 200, 1);
    const std::string data6 = Smooth(200, 200, 1).replace(0, 1, "\x7f");
    pdf.AddStream(gray, data5);
    pdf.AddStream(gray, data6);
    const std::string in = f.dir + "/planned.pdf";
    std::ofstream(in, std::ios::binary) << pdf.Bytes();

    KeepPage(in);
    std::unique_ptr<PdfDocument> doc(
        new PdfDocument(ByteString::CreateFromCString(in.c_str()), nullptr, nullptr));
    ASSERT_TRUE(doc->IsOk());
    EtsOptions options;
    ets_options_defaults(&options);
    options.gray.downsample = false;
    options.gray.encode = true;
    options.gray.compression = ETS_COMPRESSION_FLATE;
    options.preventGrowth = false;
    {
        EtsLibraryScanSteps steps(doc.get());
        ASSERT_EQ(ets_scan_phase(options, steps), ETS_DONE);
    }
    const std::string out = f.dir + "/planned-out.pdf";
    {
        PdfWriter writer(doc.get(), &options);
        EtsCheckLatch latch(options.callbacks);
        EtsImagePlans plans;
        ets_decide_objects(writer, options, latch, &ets_write_image, plans);
        // One plan per image handed to the callback, and it is the callback's data.
        ASSERT_EQ(plans.size(), 2u);
        for (int num : {5, 6}) {
            SCOPED_TRACE(num);
            ASSERT_EQ(writer.StateOf(num), Callback);
            ASSERT_EQ(plans.count(num), 1u);
            EXPECT_EQ(writer.FindEntry(num)->callbackData, &plans.at(num));
            EXPECT_FALSE(plans.at(num).Kept());
        }
        EtsPlanValue mark;
        mark.kind = EtsPlanValue::Kind::Int;
        mark.number = 42;
        plans.at(5).entries.push_back({"Planned", mark});
        plans.at(6).keep = EtsImageKeepReason::NoWorkAsked;
        plans.at(6).because = "kept by the test's plan";
        ASSERT_TRUE(writer.Write(out.c_str()));

        EXPECT_EQ(writer.StateOf(5), Callback);
        EXPECT_EQ(writer.FindEntry(5)->reason, ObjFateReason::ImageRewrite);
        EXPECT_EQ(writer.StateOf(6), Copy);
        EXPECT_EQ(writer.FindEntry(6)->reason, ObjFateReason::ImageKept);
        EXPECT_EQ(writer.FindEntry(6)->detail, "kept by the test's plan");
    }
    if (options.objects && options.freeObjects) options.freeObjects(options.objects);
    options.objects = nullptr;
    doc.reset();

    std::ifstream file(out, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(file)), {});
    const size_t at5 = written.find("5 0 obj\n");
    ASSERT_NE(at5, std::string::npos);
    const std::string dict5 = written.substr(at5, written.find("stream\n", at5) - at5);
    EXPECT_NE(dict5.find("/Filter/FlateDecode"), std::string::npos) << dict5;
    EXPECT_NE(dict5.find("/Planned 42"), std::string::npos) << dict5;
    EXPECT_EQ(written.find(data5), std::string::npos);
    EXPECT_NE(written.find(data6), std::string::npos);
}

// Every drawn image gets its plan, those the rewriting never sees included: an image drawn with
// bits it does not take, one no page draws (recorded with none) and one whose tested class asks
// for no work keep their plan's reason and stay copied as they stand (their /Length object is
// not taken from them); a verbose run is told of the skipped bits, each followed by a check.
// An image tested against a class that asks for work goes to the callback even when the class
// it is rewritten with asks for none.
TEST(EtsWriteImage, EveryDrawnImageHasItsPlan) {
    WriteImageFixture f;
    EtsTestPdf pdf;
    pdf.Add("<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.Add(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        "/Resources << /XObject << /A 5 0 R /B 6 0 R /C 8 0 R /D 9 0 R >> >> >>");
    pdf.AddStream("<< >>",
                  "q 144 0 0 144 0 0 cm /A Do Q q 144 0 0 144 150 0 cm /B Do Q "
                  "q 144 0 0 144 300 0 cm /C Do Q q 144 0 0 144 450 0 cm /D Do Q\n");
    const std::string image = "/Type /XObject /Subtype /Image /Width 40 /Height 40 ";
    // 5: gray, its /Length an object of its own (7); the Gray class asks for no work.
    const std::string data5 = WriteImageDeflate(Smooth(40, 40, 1));
    pdf.Add("<< " + image + "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode " +
            "/Length 7 0 R >>\nstream\n" + data5 + "\nendstream");
    // 6: drawn with 4-bit samples.
    pdf.AddStream("<< " + image + "/ColorSpace /DeviceRGB /BitsPerComponent 4 >>",
                  std::string(20 * 3 * 40, char(0x5a)));
    pdf.Add(std::to_string(data5.size()));
    // 8: CalGray, tested against Color, rewritten with Gray.
    pdf.AddStream("<< " + image +
                      "/ColorSpace [/CalGray << /WhitePoint [1 1 1] >>] /BitsPerComponent 8 "
                      "/Filter /FlateDecode >>",
                  WriteImageDeflate(Smooth(40, 40, 1)));
    // 9: RGB, rewritten.
    pdf.AddStream("<< " + image + "/ColorSpace /DeviceRGB /BitsPerComponent 8 >>",
                  Smooth(40, 40, 3));
    // 10: an image no page draws.
    pdf.AddStream("<< " + image + "/ColorSpace /DeviceGray /BitsPerComponent 8 >>",
                  Smooth(40, 40, 1));
    const std::string in = f.dir + "/every.pdf";
    std::ofstream(in, std::ios::binary) << pdf.Bytes();

    const std::string skipped6 = "Skipping image 6 because it isn't 1, 8 or 16 bits per pixel (4)";
    const std::string skipped10 =
        "Skipping image 10 because it isn't 1, 8 or 16 bits per pixel (0)";
    KeepPage(in);
    for (bool verbose : {true, false}) {
        SCOPED_TRACE(verbose ? "verbose" : "quiet");
        std::unique_ptr<PdfDocument> doc(
            new PdfDocument(ByteString::CreateFromCString(in.c_str()), nullptr, nullptr));
        ASSERT_TRUE(doc->IsOk());
        EtsOptions options;
        ets_options_defaults(&options);
        options.gray.downsample = false;
        options.gray.encode = false;
        options.color.downsample = false;
        options.color.encode = true;
        options.color.compression = ETS_COMPRESSION_FLATE;
        options.preventGrowth = false;
        options.recompressStreams = false;
        options.verbose = verbose;
        int checks = 0;
        EtsStatusCallbacks cb;
        cb.user = &checks;
        cb.check = [](void* user) {
            ++*static_cast<int*>(user);
            return 0;
        };
        options.callbacks = &cb;
        EtsLogCollector log;
        EtsLogScope scope(log);
        {
            EtsLibraryScanSteps steps(doc.get());
            ASSERT_EQ(ets_scan_phase(options, steps), ETS_DONE);
        }
        const std::string out = f.dir + "/every-out.pdf";
        {
            PdfWriter writer(doc.get(), &options);
            EtsCheckLatch latch(options.callbacks);
            EtsImagePlans plans;
            checks = 0;
            ets_decide_objects(writer, options, latch, &ets_write_image, plans);
            EXPECT_EQ(checks, verbose ? 2 : 0);
            struct Expect {
                int num;
                EtsImageKeepReason keep;
                ObjEntryState state;  // in the writer's table, before it writes
            };
            const Expect expect[] = {
                {5, EtsImageKeepReason::NoWorkTested, Copy},
                {6, EtsImageKeepReason::DrawnBits, Copy},
                {8, EtsImageKeepReason::NoWorkAsked, Callback},
                {9, EtsImageKeepReason::None, Callback},
                {10, EtsImageKeepReason::DrawnBits, Copy},
            };
            EXPECT_EQ(plans.size(), std::size(expect));
            for (const Expect& e : expect) {
                SCOPED_TRACE(e.num);
                ASSERT_EQ(plans.count(e.num), 1u);
                EXPECT_EQ(plans.at(e.num).keep, e.keep) << plans.at(e.num).because;
                EXPECT_EQ(writer.StateOf(e.num), e.state);
            }
            EXPECT_EQ(plans.at(5).because, "the class it is tested against asks for no work");
            EXPECT_EQ(plans.at(6).because, "recorded by the scan with 4 bits per component");
            EXPECT_EQ(writer.StateOf(7), Copy);
            ASSERT_TRUE(writer.Write(out.c_str()));
            EXPECT_EQ(writer.FindEntry(8)->reason, ObjFateReason::ImageKept);
            EXPECT_EQ(writer.FindEntry(8)->detail, "its class asks for no work");
            EXPECT_EQ(writer.FindEntry(9)->reason, ObjFateReason::ImageRewrite);
        }
        EXPECT_EQ(log.Contains(skipped6), verbose);
        EXPECT_EQ(log.Contains(skipped10), verbose);
        if (options.objects && options.freeObjects) options.freeObjects(options.objects);
        options.objects = nullptr;
        doc.reset();

        std::ifstream file(out, std::ios::binary);
        const std::string written((std::istreambuf_iterator<char>(file)), {});
        // The images left as they stand keep their data; the rewritten one does not.
        EXPECT_NE(written.find("stream\n" + data5), std::string::npos);
        EXPECT_NE(written.find("stream\n" + std::string(20 * 3 * 40, char(0x5a))),
                  std::string::npos);
        EXPECT_NE(written.find("stream\n" + Smooth(40, 40, 1)), std::string::npos);
        EXPECT_EQ(written.find(Smooth(40, 40, 3)), std::string::npos);
    }
}

// The plan keeps an object of another kind before the rewriting; should the callback meet one
// all the same, it says so and leaves the object to the writer.
TEST(EtsWriteImage, CallbackMeetingNoStreamLeavesIt) {
    WriteImageFixture f;
    const std::string in = OnePage(f.dir + "/nostream.pdf",
                                   "<< /Type /XObject /Subtype /Image /Width 8 /Height 8 "
                                   "/ColorSpace /DeviceGray /BitsPerComponent 8 >>",
                                   Smooth(8, 8, 1), 1.0);
    KeepPage(in);
    std::unique_ptr<PdfDocument> doc(
        new PdfDocument(ByteString::CreateFromCString(in.c_str()), nullptr, nullptr));
    ASSERT_TRUE(doc->IsOk());
    EtsOptions options;
    ets_options_defaults(&options);
    EtsLogCollector log;
    EtsLogScope scope(log);
    {
        EtsLibraryScanSteps steps(doc.get());
        ASSERT_EQ(ets_scan_phase(options, steps), ETS_DONE);
    }
    {
        PdfWriter writer(doc.get(), &options);
        // 6 is the optional content group's dictionary; a plan made for an image.
        EtsImagePlans plans;
        EtsCheckLatch latch(options.callbacks);
        ets_decide_objects(writer, options, latch, &ets_write_image, plans);
        ASSERT_EQ(plans.count(5), 1u);
        ASSERT_FALSE(plans.at(5).Kept());
        writer.SetCallback(6, &ets_write_image, &plans.at(5), ObjFateReason::ImageRewrite);
        ASSERT_TRUE(writer.Write((f.dir + "/nostream-out.pdf").c_str()));
        EXPECT_EQ(writer.StateOf(6), Copy);
        EXPECT_EQ(writer.FindEntry(6)->reason, ObjFateReason::ImageRewriteFailed);
        EXPECT_EQ(writer.FindEntry(6)->detail, "not a stream");
    }
    EXPECT_TRUE(log.Contains("Object 6 isn't a stream"));
    if (options.objects && options.freeObjects) options.freeObjects(options.objects);
    options.objects = nullptr;
}

// The dictionary's exact bytes: the writer's names and numbers (a real as its shortest text,
// as the writer writes every real), the length field filled in place.
TEST(EtsWriteImage, DictionaryBytes) {
    WriteImageFixture f;
    const std::string in = OnePage(f.dir + "/bytes.pdf",
                                   "<< /Type /XObject /Subtype /Image /Width 144 /Height 144 "
                                   "/ColorSpace /DeviceGray /BitsPerComponent 8 /Interpolate true "
                                   "/Decode [0 0.5] /Filter /FlateDecode >>",
                                   WriteImageDeflate(Smooth(144, 144, 1)), 2.0);
    const std::string out = f.dir + "/bytes-out.pdf";
    Optimise(in, out, "-GrayImageFilter FlateEncode");
    std::ifstream file(out, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(file)), {});
    const size_t at = written.find("5 0 obj\n");
    ASSERT_NE(at, std::string::npos) << written;
    const size_t end = written.find("stream\n", at);
    ASSERT_NE(end, std::string::npos);
    std::string dict = written.substr(at, end - at);
    // The length: right-aligned in ten places.
    const size_t length = dict.find("/Length ");
    ASSERT_NE(length, std::string::npos) << dict;
    const std::string field = dict.substr(length + 8, 10);
    EXPECT_EQ(field.find_first_not_of(' '), field.find_first_of("0123456789")) << field;
    EXPECT_GT(std::stoi(field), 0) << field;
    dict.replace(length + 8, 10, "##########");
    EXPECT_EQ(dict,
              "5 0 obj\n<</Type/XObject/Subtype/Image/Interpolate true/BitsPerComponent 8"
              "/ColorSpace /DeviceGray/Filter/FlateDecode/Length ##########/Width 144/Height 144"
              "/Decode[0 0.5]>>\n");
}

namespace {

// One whole run over a file in this process (scan, decisions, writing), with the log collected:
// details asked for, as the job asks for them.
void RunWithLog(const std::string& in, const std::string& out, EtsOptions& options,
                EtsLogCollector& log) {
    KeepPage(in);
    std::unique_ptr<PdfDocument> doc(
        new PdfDocument(ByteString::CreateFromCString(in.c_str()), nullptr, nullptr));
    ASSERT_TRUE(doc->IsOk());
    static EtsStatusCallbacks cb;
    cb.check = [](void*) { return 0; };
    options.callbacks = &cb;
    options.verbose = true;
    EtsLogScope scope(log);
    {
        EtsLibraryScanSteps steps(doc.get());
        ASSERT_EQ(ets_scan_phase(options, steps), ETS_DONE);
    }
    {
        PdfWriter writer(doc.get(), &options);
        EtsCheckLatch latch(options.callbacks);
        EtsImagePlans plans;
        ets_decide_objects(writer, options, latch, &ets_write_image, plans);
        ASSERT_TRUE(writer.Write(out.c_str()));
    }
}

void FreeRun(EtsOptions& options) {
    if (options.objects && options.freeObjects) options.freeObjects(options.objects);
    options.objects = nullptr;
}

// The position of the first message that reads text, or -1.
int Position(const EtsLogCollector& log, const std::string& text) {
    for (size_t i = 0; i < log.messages.size(); ++i)
        if (ets_log_render(log.messages[i]) == text) return int(i);
    return -1;
}

std::string Rendered(const EtsLogCollector& log) {
    std::string all;
    for (const EtsLogMessage& m : log.messages) all += ets_log_render(m) + "\n";
    return all;
}

// The page rendered by mutool at 72 dpi as grey samples.
std::string WriteImageRenderGray(const std::string& pdf, const std::string& pgm) {
    int status = 0;
    const std::string said =
        Shell("mutool draw -q -c gray -r 72 -o '" + pgm + "' '" + pdf + "' 1", &status);
    EXPECT_EQ(status, 0) << said;
    std::ifstream f(pgm, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

}  // namespace

// A JPEG photograph whose soft mask has /Matte (tests/fixtures/engine/matte-dct.pdf): under the
// defaults neither is resized, the photograph's Flate form is several times its JPEG data, so
// the input's JPEG is kept, and the output is no larger than the input and renders the same.
TEST(EtsWriteImage, MattePairUnderTheDefaultsDoesNotGrow) {
    KOMPAX_REQUIRE_TOOL("mutool");
    WriteImageFixture f;
    const std::string in = std::string(KOMPAX_FIXTURES_DIR) + "/engine/matte-dct.pdf";
    const std::string out = f.dir + "/matte-out.pdf";
    KeepPage(in);
    int status = 0;
    const std::string said =
        Shell(std::string(KOMPAX_CLI_PATH) + " '" + in + "' '" + out + "'", &status);
    ASSERT_EQ(status, 0) << said;
    EXPECT_LE(fs::file_size(out), fs::file_size(in));
    const std::string a = WriteImageRenderGray(in, f.dir + "/in.pgm");
    const std::string b = WriteImageRenderGray(out, f.dir + "/out.pgm");
    ASSERT_GT(a.size(), size_t(400 * 300));
    EXPECT_EQ(a, b);
    // The photograph's stream is the input's JPEG, byte for byte.
    if (kompax_test::HaveTool("qpdf")) {
        EXPECT_EQ(RawStream(out, 5), RawStream(in, 5));
    }
}

// A downsampling that is logged and then undone by the growth check is logged as undone: the
// log tells the image's fate after its "Scaling obj" line.
TEST(EtsWriteImage, ScaledImageKeptByTheGrowthCheckIsLoggedAsKept) {
    KOMPAX_REQUIRE_TOOL("qpdf");
    WriteImageFixture f;
    // One flat grey, a few dozen bytes deflated, 600 px over 2 in (300 dpi): its JPEG at
    // 150 dpi is larger.
    const std::string flat = WriteImageDeflate(std::string(600 * 600, char(0x80)));
    const std::string in = OnePage(f.dir + "/flat.pdf",
                                   "<< /Type /XObject /Subtype /Image /Width 600 /Height 600 "
                                   "/ColorSpace /DeviceGray /BitsPerComponent 8 "
                                   "/Filter /FlateDecode >>",
                                   flat, 2.0);
    EtsOptions options;
    ets_options_defaults(&options);
    options.gray.downsample = true;
    options.gray.resolution = 150;
    options.gray.threshold = 1.0;
    options.gray.scaleFilter = "bicubic";
    options.gray.encode = true;
    options.gray.compression = ETS_COMPRESSION_DCT;
    options.gray.jpegQuality = 75;
    options.preventGrowth = true;
    EtsLogCollector log;
    RunWithLog(in, f.dir + "/flat-out.pdf", options, log);
    const int32_t grown = ets_object_row(options, 5)->newLength;
    FreeRun(options);
    EXPECT_GT(grown, int32_t(flat.size()));
    const int scaled =
        Position(log, "Scaling obj 5 from [300.00, 300.00] dpi to 150.00 dpi using bicubic");
    const int kept =
        Position(log, "Kept obj 5 as it was: the new form had " + std::to_string(grown) +
                          " bytes against the input's " + std::to_string(flat.size()));
    EXPECT_GE(scaled, 0) << Rendered(log);
    EXPECT_GT(kept, scaled) << Rendered(log);
    EXPECT_EQ(log.messages[size_t(kept)].level, ETS_LOG_INFO);
    EXPECT_EQ(RawStream(f.dir + "/flat-out.pdf", 5), RawStream(in, 5));
}

// When the data does not allow the class's compression, the log says which one is used and
// why: JPEG in place of JPEG 2000 for small, DeviceN and Separation images, Flate for indexed
// ones. 16-bit and ICC-based images take JPEG 2000 as asked (nothing to explain).
TEST(EtsWriteImage, CompressionOtherThanTheClassAskedIsExplained) {
    WriteImageFixture f;
    const std::string tint = "<< /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [0 0 0] /N 1 >>";
    struct Case {
        const char* name;
        std::string dict;
        std::string data;
        int32_t asked;
        std::string note;  // empty: none
        const char* filter;
    };
    const std::string rgb = "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode";
    const Case cases[] = {
        {"narrow", "/Width 50 /Height 400 " + rgb, WriteImageDeflate(Smooth(50, 400, 3)),
         ETS_COMPRESSION_JPX,
         "Using JPEG for obj 5 in place of JPEG 2000: smaller than 64 pixels on a side",
         "/Filter/DCTDecode"},
        {"devicen",
         "/Width 100 /Height 100 /ColorSpace [/DeviceN [/Cyan /Magenta /Yellow] /DeviceCMYK "
         "7 0 R] /BitsPerComponent 8 /Filter /FlateDecode",
         WriteImageDeflate(Smooth(100, 100, 3)), ETS_COMPRESSION_JPX,
         "Using JPEG for obj 5 in place of JPEG 2000: DeviceN colour space", "/Filter/DCTDecode"},
        {"separation",
         "/Width 100 /Height 100 /ColorSpace [/Separation /Spot /DeviceGray " + tint +
             "] /BitsPerComponent 8 /Filter /FlateDecode",
         WriteImageDeflate(Smooth(100, 100, 1)), ETS_COMPRESSION_JPX,
         "Using JPEG for obj 5 in place of JPEG 2000: Separation colour space",
         "/Filter/DCTDecode"},
        {"indexed",
         "/Width 100 /Height 100 /ColorSpace [/Indexed /DeviceRGB 1 <000000FFFFFF>] "
         "/BitsPerComponent 8 /Filter /FlateDecode",
         WriteImageDeflate(std::string(100 * 100, '\1')), ETS_COMPRESSION_DCT,
         "Using Flate for obj 5 in place of JPEG: indexed colours", "/Filter/FlateDecode"},
        {"sixteen", "/Width 100 /Height 100 /ColorSpace /DeviceRGB /BitsPerComponent 16",
         Smooth(100, 200, 3), ETS_COMPRESSION_JPX, "", "/Filter/JPXDecode"},
        {"icc",
         "/Width 100 /Height 100 /ColorSpace [/ICCBased 6 0 R] /BitsPerComponent 8 "
         "/Filter /FlateDecode",
         WriteImageDeflate(Smooth(100, 100, 3)), ETS_COMPRESSION_JPX, "", "/Filter/JPXDecode"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One page drawing the image at 2 in; object 6 is an ICC profile stream for the
        // ICC-based case (its bytes are not read), 7 a function for the DeviceN case.
        EtsTestPdf pdf = PageDrawingIm1("144 0 0 144 10 10");
        pdf.AddStream("<< /Type /XObject /Subtype /Image " + c.dict + " >>", c.data);
        pdf.AddStream("<< /N 3 /Alternate /DeviceRGB >>", std::string(128, '\0'));
        // 7: the DeviceN case's tint transform, the three inputs and a black of 0.
        pdf.AddStream("<< /FunctionType 4 /Domain [0 1 0 1 0 1] /Range [0 1 0 1 0 1 0 1] >>",
                      "{ 0 }");
        const std::string in = f.dir + "/" + c.name + ".pdf";
        std::ofstream(in, std::ios::binary) << pdf.Bytes();
        EtsOptions options;
        ets_options_defaults(&options);
        for (EtsImageClassOptions* k : {&options.gray, &options.color}) {
            k->downsample = false;
            k->encode = true;
            k->compression = c.asked;
        }
        options.preventGrowth = false;
        EtsLogCollector log;
        const std::string out = f.dir + "/" + c.name + "-out.pdf";
        RunWithLog(in, out, options, log);
        FreeRun(options);
        const std::string all = Rendered(log);
        if (c.note.empty()) {
            EXPECT_EQ(all.find("Using "), std::string::npos) << all;
        } else {
            const int at = Position(log, c.note);
            ASSERT_GE(at, 0) << all;
            EXPECT_EQ(log.messages[size_t(at)].level, ETS_LOG_INFO);
        }
        std::ifstream file(out, std::ios::binary);
        const std::string written((std::istreambuf_iterator<char>(file)), {});
        const size_t at = written.find("5 0 obj");
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(
            written.substr(at, written.find("stream", at) - at).find(c.filter) != std::string::npos,
            true)
            << written.substr(at, 300);
    }
}

namespace {

// A photograph-like raster of w x h RGB with fine texture, as a JPEG made by cjpeg at the
// quality given (empty when cjpeg fails).
std::string TexturedJpeg(const std::string& dir, int w, int h, int quality) {
    std::string rgb = Smooth(w, h, 3);
    uint32_t seed = 11;
    for (char& c : rgb) {
        seed = seed * 1103515245u + 12345u;
        c = char(std::clamp(int(uint8_t(c)) + int((seed >> 16) % 48) - 24, 0, 255));
    }
    const std::string ppm = dir + "/textured.ppm";
    const std::string jpg = dir + "/textured.jpg";
    std::ofstream(ppm, std::ios::binary) << "P6\n" << w << " " << h << "\n255\n" << rgb;
    int status = 0;
    Shell("cjpeg -quality " + std::to_string(quality) + " -outfile '" + jpg + "' '" + ppm + "'",
          &status);
    if (status != 0) return std::string();
    std::ifstream file(jpg, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), {});
}

// A Letter page that draws the image `owner` 4 x 5 in over a white page; the image's
// /Mask or /SMask (key) is the image `mask`, numbered 5 and 6 (the image first, or the mask
// first when maskFirst). The image's dictionary gets the mask's entry here.
void MaskedScanPage(const std::string& path, const std::string& ownerDict,
                    const std::string& ownerData, const std::string& key,
                    const std::string& maskDict, const std::string& maskData, bool maskFirst) {
    const int ownerNum = maskFirst ? 6 : 5;
    const int maskNum = maskFirst ? 5 : 6;
    EtsTestPdf pdf;
    pdf.Add("<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.Add(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        "/Resources << /XObject << /Im1 " +
        std::to_string(ownerNum) + " 0 R >> >> >>");
    pdf.AddStream("<< >>", "q 288 0 0 360 36 36 cm /Im1 Do Q\n");
    const std::string owner = ownerDict.substr(0, ownerDict.rfind(">>")) + "/" + key + " " +
                              std::to_string(maskNum) + " 0 R >>";
    if (maskFirst) pdf.AddStream(maskDict, maskData);
    pdf.AddStream(owner, ownerData);
    if (!maskFirst) pdf.AddStream(maskDict, maskData);
    std::ofstream(path, std::ios::binary) << pdf.Bytes();
}

}  // namespace

// A page stored as OCR tools store scans: a colour image at 300 dpi under a 1-bit text layer of
// the same size as its /Mask (or an 8-bit /SMask). When the image is kept as it is, because its
// new form grew or because it failed, the mask is kept as it is too, whether it is numbered
// before or after the image: the page renders exactly as its input. When the image is reduced,
// the mask is reduced by the same ratio.
TEST(EtsWriteImage, MaskIsKeptWhenItsImageIsKept) {
    KOMPAX_REQUIRE_TOOL("qpdf");
    KOMPAX_REQUIRE_TOOL("mutool");
    KOMPAX_REQUIRE_TOOL("cjpeg");
    WriteImageFixture f;
    const int w = 1200, h = 1500;
    // A strongly compressed JPEG: its re-encoding at any class's settings is larger.
    const std::string jpeg = TexturedJpeg(f.dir, w, h, 5);
    ASSERT_GT(jpeg.size(), 1000u);
    const std::string text = DotText(w, h);
    // The same strokes as 8-bit samples: 255 where the stencil's bit is 1.
    std::string softText(size_t(w) * size_t(h), '\0');
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            softText[size_t(y) * size_t(w) + size_t(x)] =
                (uint8_t(text[size_t(y) * size_t((w + 7) / 8) + size_t(x / 8)]) >> (7 - x % 8)) & 1
                    ? '\xFF'
                    : '\0';
    const std::string rgbDict =
        "<< /Type /XObject /Subtype /Image /Width 1200 /Height 1500 /ColorSpace /DeviceRGB "
        "/BitsPerComponent 8 /Filter /DCTDecode >>";
    const std::string damagedDict =
        "<< /Type /XObject /Subtype /Image /Width 1200 /Height 1500 /ColorSpace /DeviceRGB "
        "/BitsPerComponent 8 /Filter /FlateDecode >>";
    const std::string damaged = WriteImageDeflate(Smooth(w, h / 2, 3));
    const std::string stencilDict =
        "<< /Type /XObject /Subtype /Image /Width 1200 /Height 1500 /ImageMask true "
        "/BitsPerComponent 1 /Filter /FlateDecode >>";
    const std::string softDict =
        "<< /Type /XObject /Subtype /Image /Width 1200 /Height 1500 /ColorSpace /DeviceGray "
        "/BitsPerComponent 8 /Filter /FlateDecode >>";
    struct Case {
        const char* name;
        const std::string& ownerDict;
        const std::string& ownerData;
        const char* key;
        bool maskFirst;
        const char* options;
        bool kept;
        const char* reduced;  // when not kept: the width both come out with
    };
    const Case cases[] = {
        {"stencil mask, the image grows", rgbDict, jpeg, "Mask", false, "", true, nullptr},
        {"stencil mask numbered first", rgbDict, jpeg, "Mask", true, "", true, nullptr},
        {"at 150 dpi, Mono class off", rgbDict, jpeg, "Mask", false,
         "-ColorImageResolution 150 -GrayImageResolution 150 -MonoImageResolution 150 "
         "-DownsampleMonoImages false",
         true, nullptr},
        {"soft mask, the image grows", rgbDict, jpeg, "SMask", false, "", true, nullptr},
        {"soft mask numbered first", rgbDict, jpeg, "SMask", true, "", true, nullptr},
        {"the image's data ends early", damagedDict, damaged, "Mask", false, "", true, nullptr},
        // Growth allowed: 300 dpi to the Color class's 72, both to 288 px across.
        {"the image is reduced", rgbDict, jpeg, "Mask", true, "-PreventGrowth false", false,
         "/Width 288"},
        {"the image is reduced, soft mask", rgbDict, jpeg, "SMask", false, "-PreventGrowth false",
         false, "/Width 288"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool soft = std::string(c.key) == "SMask";
        const std::string in = f.dir + "/scan.pdf";
        MaskedScanPage(in, c.ownerDict, c.ownerData, c.key, soft ? softDict : stencilDict,
                       WriteImageDeflate(soft ? softText : text), c.maskFirst);
        const int ownerNum = c.maskFirst ? 6 : 5;
        const int maskNum = c.maskFirst ? 5 : 6;
        const std::string out = f.dir + "/scan-out.pdf";
        KeepPage(in);
        int status = 0;
        const std::string said = Shell(
            std::string(KOMPAX_CLI_PATH) + " -v true " + c.options + " '" + in + "' '" + out + "'",
            &status);
        ASSERT_EQ(status, 0) << said;
        if (c.kept) {
            // Both streams are the input's, byte for byte (compared whole: a failure would
            // print megabytes).
            for (int num : {ownerNum, maskNum}) {
                const std::string kept = RawStream(out, num), input = RawStream(in, num);
                EXPECT_EQ(kept.size(), input.size()) << num;
                EXPECT_TRUE(kept == input) << num;
            }
            EXPECT_LE(fs::file_size(out), fs::file_size(in));
            EXPECT_EQ(PagePsnr(in, out, f.dir, 150), kompax_test::kPsnrEqual);
            const std::string why = "Kept obj " + std::to_string(maskNum) +
                                    " as it was: its image " + std::to_string(ownerNum) +
                                    " was kept as it was";
            EXPECT_NE(said.find(why), std::string::npos) << said;
        } else {
            EXPECT_NE(ShowObject(out, ownerNum).find(c.reduced), std::string::npos);
            EXPECT_NE(ShowObject(out, maskNum).find(c.reduced), std::string::npos);
            EXPECT_GT(PagePsnr(in, out, f.dir, 72), 15.0);
        }
    }
}

// One image stored twice, drawn 1 inch wide on page 1 and 6 inches wide on page 2, under one
// soft mask: the copies are merged, and the image kept serves the larger placement, mask
// included, whichever copy is kept. It keeps its 600 x 600 pixels (100 dpi on page 2, below
// the 150 dpi asked for), and page 2 renders as it does with the copies left apart.
TEST(EtsWriteImage, MergedDuplicateKeepsWhatItsLargerPlacementNeeds) {
    KOMPAX_REQUIRE_TOOL("qpdf");
    KOMPAX_REQUIRE_TOOL("mutool");
    WriteImageFixture f;
    const std::string gray =
        "<< /Type /XObject /Subtype /Image /Width 600 /Height 600 /ColorSpace /DeviceGray "
        "/BitsPerComponent 8 /Filter /FlateDecode /SMask 9 0 R >>";
    const std::string data = WriteImageDeflate(Smooth(600, 600, 1));
    std::string soft(600 * 600, '\0');
    const std::string dots = DotText(600, 600);
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 600; ++x)
            soft[size_t(y) * 600 + size_t(x)] =
                (uint8_t(dots[size_t(y) * 75 + size_t(x / 8)]) >> (7 - x % 8)) & 1 ? '\xFF' : '\0';
    for (const bool smallKept : {true, false}) {
        SCOPED_TRACE(smallKept ? "the copy drawn small is kept" : "the copy drawn large is kept");
        // Objects 7 and 8 are the copies; the lower number is the one kept.
        const int small = smallKept ? 7 : 8;
        const int large = smallKept ? 8 : 7;
        EtsTestPdf pdf;
        pdf.Add("<< /Type /Catalog /Pages 2 0 R >>");
        pdf.Add("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
        for (const auto& [contents, image] : {std::make_pair(5, small), std::make_pair(6, large)}) {
            pdf.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                    std::to_string(contents) + " 0 R /Resources << /XObject << /Im " +
                    std::to_string(image) + " 0 R >> >> >>");
        }
        pdf.AddStream("<< >>", "q 72 0 0 72 36 36 cm /Im Do Q\n");
        pdf.AddStream("<< >>", "q 432 0 0 432 36 36 cm /Im Do Q\n");
        pdf.AddStream(gray, data);
        pdf.AddStream(gray, data);
        pdf.AddStream(
            "<< /Type /XObject /Subtype /Image /Width 600 /Height 600 /ColorSpace /DeviceGray "
            "/BitsPerComponent 8 /Filter /FlateDecode >>",
            WriteImageDeflate(soft));
        const std::string in = f.dir + "/twice.pdf";
        std::ofstream(in, std::ios::binary) << pdf.Bytes();
        const std::string merged = f.dir + "/merged.pdf";
        const std::string apart = f.dir + "/apart.pdf";
        const std::string said = Optimise(in, merged, "-v true -RemoveDuplicateObjects true");
        ASSERT_NE(said.find("Removing duplicate image obj 8 (dup of 7)"), std::string::npos)
            << said;
        Optimise(in, apart, "-RemoveDuplicateObjects false");
        for (int num : {7, 9}) {
            const std::string shown = ShowObject(merged, num);
            EXPECT_NE(shown.find("/Width 600"), std::string::npos) << num << "\n" << shown;
        }
        EXPECT_EQ(PagePsnr(apart, merged, f.dir, 72, 2), kompax_test::kPsnrEqual);
        EXPECT_GT(PagePsnr(in, merged, f.dir, 72, 2), 30.0);
        EXPECT_GT(PagePsnr(apart, merged, f.dir, 72, 1), 30.0);
    }
}

namespace {

// A checkerboard of `cell` px squares over w x h: 8-bit gray (0 and 255), or 1-bit rows when
// oneBit. Any reduction of it shows on the page.
std::string Checker(int w, int h, int cell, bool oneBit) {
    const int rowBytes = oneBit ? (w + 7) / 8 : w;
    std::string s(size_t(rowBytes) * size_t(h), '\0');
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if ((x / cell + y / cell) % 2 == 0) continue;
            if (oneBit)
                s[size_t(y) * size_t(rowBytes) + size_t(x / 8)] |= char(0x80 >> (x % 8));
            else
                s[size_t(y) * size_t(rowBytes) + size_t(x)] = char(0xFF);
        }
    }
    return s;
}

// The run of the command-line program on in, with the run's tags; answers what it said.
std::string RunCli(const std::string& in, const std::string& out, const std::string& tags) {
    KeepPage(in);
    int status = 0;
    const std::string said =
        Shell(std::string(KOMPAX_CLI_PATH) + " " + tags + " '" + in + "' '" + out + "'", &status);
    EXPECT_EQ(status, 0) << said;
    return said;
}

// The option sets the pages below are run under: the program's defaults, the test's own
// settings, and each of them encrypted (mutool renders an output without a user password).
struct RunTags {
    const char* name;
    std::string tags;
};
std::vector<RunTags> DefaultAndOwnTags(const std::string& extra) {
    const std::string own = std::string(kSettings) + " ";
    return {{"defaults", extra},
            {"own settings", own + extra},
            {"defaults, encrypted", "-encrypt true -ownerPass owner " + extra},
            {"own settings, encrypted",
             own + "-encrypt true -ownerPass owner -keyLength 128 " + extra}};
}

// Runs the program with `tags` on a page whose mask is object 6, into `out`; checks that the
// page renders as its input (above `psnr` dB at 144 dpi) and answers the mask's dictionary.
std::string RunMaskPage(const std::string& in, const std::string& out, const std::string& dir,
                        const std::string& tags, double psnr) {
    fs::remove(out);
    RunCli(in, out, tags);
    EXPECT_GT(PagePsnr(in, out, dir, 144), psnr);
    return ShowObject(out, 6);
}

// A 100 x 100 pt page painted green, drawing at 72 x 72 pt a `side` x `side` image of n
// 16-bit components (DeviceGray or DeviceRGB) whose /Mask keys [38700 41100] in every
// component: the keyed squares (every sample in the range, its ends included) show the
// green page, the others a ramp kept clear of the range and of the 8-bit levels its ends
// share. The ends come to other 8-bit values by the high byte (151, 160) than by the point
// filter (151, 161). With `indirect`, /Mask refers to the array, object 6.
std::string SixteenBitKeyedPage(const std::string& path, int n, int side, bool indirect) {
    std::string data;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const bool keyed = (x / 24 + y / 24) % 2 == 0;
            for (int c = 0; c < n; ++c) {
                int v = keyed ? 38700 + (x * 37 + y * 11 + c * 700) % 2401
                              : (x * 500 + y * 230 + c * 9000) % 37000;
                if (keyed && (x + y) % 7 == 0) v = (x + y) % 2 ? 38700 : 41100;
                data += char(v >> 8);
                data += char(v & 0xFF);
            }
        }
    }
    std::string key;
    for (int c = 0; c < n; ++c) key += c ? " 38700 41100" : "38700 41100";
    EtsTestPdf pdf;
    pdf.Add("<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.Add(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R "
        "/Resources << /XObject << /Im1 5 0 R >> >> >>");
    pdf.AddStream("<< >>", "0.2 0.7 0.3 rg 0 0 100 100 re f q 72 0 0 72 14 14 cm /Im1 Do Q\n");
    pdf.AddStream("<< /Type /XObject /Subtype /Image /Width " + std::to_string(side) + " /Height " +
                      std::to_string(side) + " /ColorSpace " +
                      (n == 1 ? "/DeviceGray" : "/DeviceRGB") + " /BitsPerComponent 16 /Mask " +
                      (indirect ? "6 0 R" : "[" + key + "]") + " /Filter /FlateDecode >>",
                  WriteImageDeflate(data));
    if (indirect) pdf.Add("[" + key + "]");
    std::ofstream(path, std::ios::binary) << pdf.Bytes();
    return path;
}

// The page rendered by mutool at 144 dpi as RGB samples; empty when it failed.
std::string RenderRgb(const std::string& pdf) {
    int status = 0;
    const std::string ppm =
        Shell("mutool draw -q -c rgb -r 144 -F ppm -o - '" + pdf + "' 1 2>/dev/null", &status);
    return status == 0 ? ppm : std::string();
}

}  // namespace

// An image that is also another image's mask is planned for what its own placements need as
// well as for its owner: a gray image that is the /SMask of a colour image drawn half an inch
// wide (800 ppi) and is drawn 4 inches wide itself (25 ppi, below every target) keeps its 100 x
// 100 pixels; so does a 1-bit stencil drawn at 150 ppi that is another image's /Mask (and it
// keeps the Mono class's encoding), and a page image that is byte for byte a soft mask and is
// merged into it or it into the page image. Each page renders as its input.
TEST(EtsWriteImage, AnImageThatIsAlsoAMaskKeepsWhatItsOwnPlacementsNeed) {
    KOMPAX_REQUIRE_TOOL("qpdf");
    KOMPAX_REQUIRE_TOOL("mutool");
    WriteImageFixture f;
    const std::string softDict =
        "<< /Type /XObject /Subtype /Image /Width 100 /Height 100 /ColorSpace /DeviceGray "
        "/BitsPerComponent 8 /Filter /FlateDecode >>";
    const std::string soft = WriteImageDeflate(Checker(100, 100, 4, false));
    const std::string stencilDict =
        "<< /Type /XObject /Subtype /Image /Width 600 /Height 600 /ImageMask true "
        "/BitsPerComponent 1 /Filter /FlateDecode >>";
    const std::string stencil = WriteImageDeflate(Checker(600, 600, 12, true));
    // Objects: 5 the colour image, 6 and 7 the mask and the image the page draws (one object,
    // or two copies of it: an image no page or mask uses would keep its copy as it is).
    struct Case {
        const char* name;
        const std::string& maskDict;
        const std::string& maskData;
        int ownerSide;       // the colour image's pixels across (drawn 36 pt wide)
        const char* key;     // how it names its mask
        int ownerMask;       // the object it names
        int drawn;           // the object the page draws 4 inches wide
        const char* width;   // what objects 6 and 7 keep
        const char* filter;  // under the test's own settings, the Mono class's filter
    };
    const Case cases[] = {
        {"soft mask drawn on the page", softDict, soft, 400, "SMask", 6, 6, "/Width 100", nullptr},
        {"stencil drawn on the page", stencilDict, stencil, 600, "Mask", 6, 6, "/Width 600",
         "/CCITTFaxDecode"},
        {"page image merged into the soft mask", softDict, soft, 400, "SMask", 6, 7, "/Width 100",
         nullptr},
        {"soft mask merged into the page image", softDict, soft, 400, "SMask", 7, 6, "/Width 100",
         nullptr},
    };
    for (const Case& c : cases) {
        EtsTestPdf pdf;
        pdf.Add("<< /Type /Catalog /Pages 2 0 R >>");
        pdf.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        pdf.Add(
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
            "/Resources << /XObject << /C 5 0 R /M " +
            std::to_string(c.drawn) + " 0 R >> >> >>");
        pdf.AddStream("<< >>",
                      "q 36 0 0 36 36 700 cm /C Do Q 0.8 0 0 rg q 288 0 0 288 36 36 cm /M Do Q\n");
        const std::string side = std::to_string(c.ownerSide);
        pdf.AddStream("<< /Type /XObject /Subtype /Image /Width " + side + " /Height " + side +
                          " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode /" +
                          c.key + " " + std::to_string(c.ownerMask) + " 0 R >>",
                      WriteImageDeflate(Smooth(c.ownerSide, c.ownerSide, 3)));
        pdf.AddStream(c.maskDict, c.maskData);
        if (c.drawn != c.ownerMask) pdf.AddStream(c.maskDict, c.maskData);
        const std::string in = f.dir + "/roles.pdf";
        std::ofstream(in, std::ios::binary) << pdf.Bytes();
        for (const RunTags& run : DefaultAndOwnTags("-WriteXRefStream false")) {
            SCOPED_TRACE(std::string(c.name) + ", " + run.name);
            const std::string out = f.dir + "/roles-out.pdf";
            fs::remove(out);
            RunCli(in, out, run.tags);
            for (int num : {6, 7}) {
                const std::string shown = ShowObject(out, num);
                if (shown.find("/Subtype /Image") == std::string::npos) continue;  // merged
                EXPECT_NE(shown.find(c.width), std::string::npos) << num << "\n" << shown;
                if (c.filter && run.tags.find("-MonoImageFilter") != std::string::npos) {
                    EXPECT_NE(shown.find(c.filter), std::string::npos) << num << "\n" << shown;
                }
            }
            EXPECT_GT(PagePsnr(in, out, f.dir, 72), 30.0);
            EXPECT_LE(fs::file_size(out), fs::file_size(in));
        }
    }
}

// A mask with fewer pixels than its image is drawn coarser than the image: a 300-pixel mask
// under a 1200-pixel image drawn 4 inches wide is drawn at 75 ppi, which no class here reduces.
// It keeps its size, where its image's ratio alone cut it to 72 pixels (18 ppi) and its 3-pixel
// checks to a blur; so does a mask shared by two images of different sizes, sized for the one
// that draws it coarser. A fine mask over a coarse image still follows its image's ratio. Each
// page renders as its input.
TEST(EtsWriteImage, AMaskWithFewerPixelsThanItsImageKeepsWhatItsOwnPixelsNeed) {
    KOMPAX_REQUIRE_TOOL("qpdf");
    KOMPAX_REQUIRE_TOOL("mutool");
    WriteImageFixture f;
    // Objects: 5 the image drawn `inches` wide, 6 its mask, 7 a second image with the same
    // mask (drawn 2 inches wide beside the first) when `secondSide` is set.
    struct Case {
        const char* name;
        int imageSide;
        int maskSide;
        bool soft;  // a gray /SMask, else a stencil /Mask
        double inches;
        int secondSide;
        int width;     // the mask's width under the defaults and -screen
        int ownWidth;  // and under the test's own settings
        // The page against its input, at 144 dpi (a mask cut to its image's ratio: 16 to 31 dB).
        double psnr = 40;
    };
    const Case cases[] = {
        {"stencil, a quarter of its image's side", 1200, 300, false, 4, 0, 300, 300},
        {"soft mask, a quarter of its image's side", 1200, 300, true, 4, 0, 300, 300},
        {"stencil of 200 under an 800-pixel image", 800, 200, false, 4, 0, 200, 200},
        {"soft mask of 50 under a 200-pixel image drawn 1 inch wide", 200, 50, true, 1, 0, 50, 50},
        {"stencil shared by a 1200- and a 600-pixel image", 1200, 300, false, 4, 600, 300, 300},
        // 2400 pixels over a 600-pixel image drawn at 150 ppi: 600 ppi reduced by the image's
        // ratio (to 72 ppi: 1152 pixels, 288 ppi) where the colour class reduces; left alone
        // where the image is not (150 ppi, not above the test's own 150 dpi).
        {"fine stencil over a coarse image", 600, 2400, false, 4, 0, 1152, 2400, 30},
    };
    std::vector<RunTags> runs = DefaultAndOwnTags("-WriteXRefStream false");
    runs.push_back({"-screen", "-screen -WriteXRefStream false"});
    for (const Case& c : cases) {
        const std::string maskSide = std::to_string(c.maskSide);
        const std::string maskDict = "<< /Type /XObject /Subtype /Image /Width " + maskSide +
                                     " /Height " + maskSide +
                                     (c.soft ? " /ColorSpace /DeviceGray /BitsPerComponent 8"
                                             : " /ImageMask true /BitsPerComponent 1") +
                                     " /Filter /FlateDecode >>";
        auto imageDict = [&](int side) {
            return "<< /Type /XObject /Subtype /Image /Width " + std::to_string(side) +
                   " /Height " + std::to_string(side) +
                   " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode /" +
                   (c.soft ? "SMask" : "Mask") + " 6 0 R >>";
        };
        const int pts = int(c.inches * 72);
        std::string content =
            "q " + std::to_string(pts) + " 0 0 " + std::to_string(pts) + " 36 36 cm /A Do Q\n";
        if (c.secondSide) content += "q 144 0 0 144 360 36 cm /B Do Q\n";
        EtsTestPdf pdf;
        pdf.Add("<< /Type /Catalog /Pages 2 0 R >>");
        pdf.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        pdf.Add(
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
            "/Resources << /XObject << /A 5 0 R /B 7 0 R >> >> >>");
        pdf.AddStream("<< >>", content);
        pdf.AddStream(imageDict(c.imageSide),
                      WriteImageDeflate(Smooth(c.imageSide, c.imageSide, 3)));
        pdf.AddStream(maskDict, WriteImageDeflate(Checker(c.maskSide, c.maskSide, 3, !c.soft)));
        if (c.secondSide) {
            pdf.AddStream(imageDict(c.secondSide),
                          WriteImageDeflate(Smooth(c.secondSide, c.secondSide, 3)));
        } else {
            pdf.Add("<< >>");
        }
        const std::string in = f.dir + "/mask-sides.pdf";
        std::ofstream(in, std::ios::binary) << pdf.Bytes();
        for (const RunTags& run : runs) {
            SCOPED_TRACE(std::string(c.name) + ", " + run.name);
            const std::string out = f.dir + "/mask-sides-out.pdf";
            const std::string shown = RunMaskPage(in, out, f.dir, run.tags, c.psnr);
            const bool own = std::string(run.name).rfind("own", 0) == 0;
            EXPECT_NE(shown.find("/Width " + std::to_string(own ? c.ownWidth : c.width) + " "),
                      std::string::npos)
                << shown;
            EXPECT_LE(fs::file_size(out), fs::file_size(in));
        }
    }
}

// A mask with fewer pixels than its image where that meets another decision: fewer pixels on
// one axis only, an image drawn turned a quarter, drawn in a form with a /Matrix or in a
// pattern's cell, a stencil that the page also draws, merged duplicates each with its own copy
// of the mask, a 16-bit soft mask, and the images of the Mono class and indexed ones. Each mask
// (object 6) comes out with the size its own pixels and its images' ratio ask for, the larger
// on each axis, and each page renders as its input.
TEST(EtsWriteImage, AMaskWithFewerPixelsMeetsTheOtherImageDecisions) {
    KOMPAX_REQUIRE_TOOL("qpdf");
    KOMPAX_REQUIRE_TOOL("mutool");
    WriteImageFixture f;
    auto image = [](int w, int h, const std::string& extra, const std::string& cs = "/DeviceRGB",
                    int bits = 8) {
        return "<< /Type /XObject /Subtype /Image /Width " + std::to_string(w) + " /Height " +
               std::to_string(h) + " /ColorSpace " + cs + " /BitsPerComponent " +
               std::to_string(bits) + " /Filter /FlateDecode " + extra + " >>";
    };
    const std::string stencilDict =
        "<< /Type /XObject /Subtype /Image /Width 300 /Height 300 /ImageMask true "
        "/BitsPerComponent 1 /Filter /FlateDecode >>";
    const std::string stencil = WriteImageDeflate(Checker(300, 300, 3, true));
    const std::string soft = WriteImageDeflate(Checker(300, 300, 3, false));
    const std::string rgb = WriteImageDeflate(Smooth(1200, 1200, 3));
    std::string wide;  // a 16-bit copy of the 300 x 300 checks
    for (char c : Checker(300, 300, 3, false)) wide += std::string(2, c);
    // Gray stripes 3 pixels wide across: a reduction down the mask loses none of them.
    auto stripes = [](int w, int h) {
        std::string s;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) s += char(x / 3 % 2 ? 0xFF : 0);
        return WriteImageDeflate(s);
    };
    std::string palette;
    for (int i = 0; i < 256; ++i)
        palette += char(i), palette += char(255 - i), palette += char(i / 2);
    using Objects = std::vector<std::pair<std::string, std::string>>;
    struct Size {
        int width, height;
    };
    struct Case {
        const char* name;
        Size size;              // the mask's under the defaults
        Size ownSize;           // and under the test's own settings
        double psnr;            // the page against its input, at 144 dpi
        std::string resources;  // the page's
        std::string content;
        Objects objects;  // 5 and on, as dictionary and data; 6 is the mask
    };
    const Case cases[] = {
        // 300 x 1200 under 1200 x 1200 drawn 4 inches wide: 75 ppi across, 300 ppi down.
        {"fewer pixels across only",
         {288, 288},
         {300, 600},
         30,
         "/XObject << /A 5 0 R >>",
         "q 288 0 0 288 36 36 cm /A Do Q",
         {{image(1200, 1200, "/SMask 6 0 R"), rgb},
          {image(300, 1200, "", "/DeviceGray"), stripes(300, 1200)}}},
        // The image's width runs up the page: 300 ppi across the image, 150 ppi down it.
        {"an image turned a quarter",
         {288, 288},
         {300, 600},
         30,
         "/XObject << /A 5 0 R >>",
         "q 0 288 -288 0 324 36 cm /A Do Q",
         {{image(1200, 600, "/SMask 6 0 R"), WriteImageDeflate(Smooth(1200, 600, 3))},
          {image(300, 600, "", "/DeviceGray"), stripes(300, 600)}}},
        {"in a form whose matrix doubles it",
         {300, 300},
         {300, 300},
         40,
         "/XObject << /F 7 0 R >>",
         "q /F Do Q",
         {{image(1200, 1200, "/Mask 6 0 R"), rgb},
          {stencilDict, stencil},
          {"<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Matrix [2 0 0 2 0 0] "
           "/Resources << /XObject << /A 5 0 R >> >> >>",
           "q 144 0 0 144 18 18 cm /A Do Q"}}},
        {"in a pattern's cell",
         {300, 300},
         {300, 300},
         38,
         "/Pattern << /P 7 0 R >>",
         "/Pattern cs /P scn 0 0 612 792 re f",
         {{image(1200, 1200, "/SMask 6 0 R"), rgb},
          {image(300, 300, "", "/DeviceGray"), soft},
          {"<< /Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 300 300] "
           "/XStep 300 /YStep 300 /Resources << /XObject << /A 5 0 R >> >> >>",
           "q 288 0 0 288 0 0 cm /A Do Q"}}},
        // Drawn 1 inch wide itself (300 ppi): the Mono class reduces that placement to 150
        // pixels under the defaults, but its image draws it at 75 ppi.
        {"a stencil the page also draws",
         {300, 300},
         {300, 300},
         40,
         "/XObject << /A 5 0 R /M 6 0 R >>",
         "q 288 0 0 288 36 36 cm /A Do Q 0 0 1 rg q 72 0 0 72 400 400 cm /M Do Q",
         {{image(1200, 1200, "/Mask 6 0 R"), rgb}, {stencilDict, stencil}}},
        // Merged, image 7 into 5 and mask 8 into 6; 5 is drawn 4 inches wide and 7 1 inch.
        {"merged duplicates, each with its own copy of the mask",
         {300, 300},
         {300, 300},
         40,
         "/XObject << /A 5 0 R /B 7 0 R >>",
         "q 288 0 0 288 36 36 cm /A Do Q q 72 0 0 72 400 400 cm /B Do Q",
         {{image(1200, 1200, "/SMask 6 0 R"), rgb},
          {image(300, 300, "", "/DeviceGray"), soft},
          {image(1200, 1200, "/SMask 8 0 R"), rgb},
          {image(300, 300, "", "/DeviceGray"), soft}}},
        {"a 16-bit soft mask",
         {300, 300},
         {300, 300},
         40,
         "/XObject << /A 5 0 R >>",
         "q 288 0 0 288 36 36 cm /A Do Q",
         {{image(1200, 1200, "/SMask 6 0 R"), rgb},
          {image(300, 300, "", "/DeviceGray", 16), WriteImageDeflate(wide)}}},
        // A 1-bit image drawn 2 inches wide (600 ppi): its soft mask at 150 ppi is what the
        // Mono class keeps.
        {"an image of the Mono class",
         {300, 300},
         {300, 300},
         40,
         "/XObject << /A 5 0 R >>",
         "q 144 0 0 144 36 36 cm /A Do Q",
         {{image(1200, 1200, "/SMask 6 0 R", "/DeviceGray", 1),
           WriteImageDeflate(Checker(1200, 1200, 8, true))},
          {image(300, 300, "", "/DeviceGray"), soft}}},
        {"an indexed image",
         {300, 300},
         {300, 300},
         40,
         "/XObject << /A 5 0 R >>",
         "q 288 0 0 288 36 36 cm /A Do Q",
         {{image(1200, 1200, "/SMask 6 0 R", "[/Indexed /DeviceRGB 255 7 0 R]"),
           WriteImageDeflate(Smooth(1200, 1200, 1))},
          {image(300, 300, "", "/DeviceGray"), soft},
          {"<< >>", palette}}},
    };
    // Without the growth check, which may keep a mask's stream as it was.
    const RunTags runs[] = {{"defaults", "-PreventGrowth false -WriteXRefStream false"},
                            {"own settings", std::string(kSettings) + " -WriteXRefStream false"}};
    for (const Case& c : cases) {
        EtsTestPdf pdf;
        pdf.Add("<< /Type /Catalog /Pages 2 0 R >>");
        pdf.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        pdf.Add(
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
            "/Resources << " +
            c.resources + " >> >>");
        pdf.AddStream("<< >>", c.content);
        for (const auto& object : c.objects) pdf.AddStream(object.first, object.second);
        const std::string in = f.dir + "/mask-meets.pdf";
        std::ofstream(in, std::ios::binary) << pdf.Bytes();
        for (const RunTags& run : runs) {
            SCOPED_TRACE(std::string(c.name) + ", " + run.name);
            const std::string shown =
                RunMaskPage(in, f.dir + "/mask-meets-out.pdf", f.dir, run.tags, c.psnr);
            const Size size = run.name == std::string("own settings") ? c.ownSize : c.size;
            EXPECT_NE(shown.find("/Width " + std::to_string(size.width) + " "), std::string::npos)
                << shown;
            EXPECT_NE(shown.find("/Height " + std::to_string(size.height) + " "), std::string::npos)
                << shown;
        }
    }
}

// A mask shared by images of different classes is sized for each image with that image's
// class, the largest on each axis, and written with the class of the one that sets its size,
// whichever image has the higher object number. Each page is written in two numberings: its
// images as objects 5, 7, 8 and on, then the same in reverse; the mask is 6. In both, the mask
// comes out alike, with at least what each image's class asks for its own pixels, and the page
// renders as its input.
TEST(EtsWriteImage, AMaskSharedByImagesOfDifferentClassesComesOutAlikeInEitherNumbering) {
    KOMPAX_REQUIRE_TOOL("qpdf");
    KOMPAX_REQUIRE_TOOL("mutool");
    WriteImageFixture f;
    auto image = [](int side, const char* cs, int bits, const char* key, const std::string& data) {
        return std::make_pair("<< /Type /XObject /Subtype /Image /Width " + std::to_string(side) +
                                  " /Height " + std::to_string(side) + " /ColorSpace " + cs +
                                  " /BitsPerComponent " + std::to_string(bits) +
                                  " /Filter /FlateDecode /" + key + " 6 0 R >>",
                              data);
    };
    // Squares of 0.16 inch: the 1-bit image keeps them at any class's resolution.
    const std::string mono = WriteImageDeflate(Checker(2400, 2400, 96, true));
    const std::string rgb = WriteImageDeflate(Smooth(1200, 1200, 3));
    const std::string gray = WriteImageDeflate(Smooth(1200, 1200, 1));
    std::string fourBits;  // 1200 x 1200 RGB at 4 bits: a depth the engine copies
    for (int y = 0; y < 1200; ++y)
        for (int x = 0; x < 1800; ++x) fourBits += char((x / 7 + y / 5) * 17);
    const std::string softDict =
        "<< /Type /XObject /Subtype /Image /Width 600 /Height 600 /ColorSpace /DeviceGray "
        "/BitsPerComponent 8 /Filter /FlateDecode >>";
    const std::string soft = WriteImageDeflate(Checker(600, 600, 3, false));
    const std::string stencilDict =
        "<< /Type /XObject /Subtype /Image /Width 600 /Height 600 /ImageMask true "
        "/BitsPerComponent 1 /Filter /FlateDecode >>";
    const std::string stencil = WriteImageDeflate(Checker(600, 600, 3, true));
    // Where each image is drawn: 4 inches wide in one of three places, or 2 inches wide.
    const char* const at[] = {"288 0 0 288 18 480", "288 0 0 288 310 480", "288 0 0 288 18 160"};
    const char* const small = "144 0 0 144 310 160";
    using Images = std::vector<std::pair<std::string, std::string>>;
    struct Sides {
        int defaults, own, screen;
    };
    struct Case {
        const char* name;
        Images images;  // /I0, /I1 and on
        std::vector<std::string> places;
        const std::string& maskDict;
        const std::string& maskData;
        Sides sides;  // the mask's under the defaults, the test's own settings and -screen
        double psnr;  // the page against its input, at 144 dpi
        std::string more = "";  // drawn after the images
    };
    const Case cases[] = {
        // Under the 1-bit image (600 ppi) the mask's pixels are at 150 ppi, which the Mono class
        // keeps; the colour image's class alone cuts it to 288 (72 ppi) under the defaults.
        {"a soft mask of a 1-bit and a colour image",
         {image(2400, "/DeviceGray", 1, "SMask", mono), image(1200, "/DeviceRGB", 8, "SMask", rgb)},
         {at[0], at[1]},
         softDict,
         soft,
         {600, 600, 600},
         40},
        {"a soft mask of a 1-bit and a gray image",
         {image(2400, "/DeviceGray", 1, "SMask", mono),
          image(1200, "/DeviceGray", 8, "SMask", gray)},
         {at[0], at[1]},
         softDict,
         soft,
         {600, 600, 600},
         40},
        {"a stencil of a 1-bit and a colour image",
         {image(2400, "/DeviceGray", 1, "Mask", mono), image(1200, "/DeviceRGB", 8, "Mask", rgb)},
         {at[0], at[1]},
         stencilDict,
         stencil,
         {600, 600, 600},
         40},
        {"a soft mask of images of all three classes",
         {image(1200, "/DeviceRGB", 8, "SMask", rgb), image(1200, "/DeviceGray", 8, "SMask", gray),
          image(2400, "/DeviceGray", 1, "SMask", mono)},
         {at[0], at[1], at[2]},
         softDict,
         soft,
         {600, 600, 600},
         40},
        // The 1-bit image drawn 2 inches wide shows the mask's pixels at 300 ppi: the Mono
        // class's 150, 300 and 200 dpi, which the colour image (150 ppi) needs less than. Its
        // 3-pixel squares drawn at 300 ppi do not survive 150 dpi, which its class asks.
        {"a soft mask of a 1-bit image drawn finer and a colour image",
         {image(2400, "/DeviceGray", 1, "SMask", mono), image(1200, "/DeviceRGB", 8, "SMask", rgb)},
         {small, at[1]},
         softDict,
         soft,
         {300, 600, 400},
         20},
        // A 4-bit image is copied as it is, and its mask with it.
        {"a soft mask of a copied image and a rewritten one",
         {image(1200, "/DeviceRGB", 4, "SMask", WriteImageDeflate(fourBits)),
          image(1200, "/DeviceRGB", 8, "SMask", rgb)},
         {at[0], at[1]},
         softDict,
         soft,
         {600, 600, 600},
         40},
        // Drawn 1 inch wide by the page too (600 ppi): its own class for that, its images'
        // for theirs (-screen's JPEG coding of its squares gives 39 dB).
        {"a soft mask the page also draws",
         {image(2400, "/DeviceGray", 1, "SMask", mono), image(1200, "/DeviceRGB", 8, "SMask", rgb)},
         {at[0], at[1]},
         softDict,
         soft,
         {600, 600, 600},
         35,
         "q 72 0 0 72 310 160 cm /M Do Q"},
    };
    std::vector<RunTags> runs = DefaultAndOwnTags("-PreventGrowth false -WriteXRefStream false");
    runs.push_back({"-screen", "-screen -PreventGrowth false -WriteXRefStream false"});
    for (const Case& c : cases) {
        std::string masks[2];  // the mask as each numbering's output holds it, per run
        for (const bool reversed : {false, true}) {
            // The images' numbers: 5, 7, 8 and on, or the same in reverse.
            std::vector<int> numbers;
            for (size_t i = 0; i < c.images.size(); ++i) numbers.push_back(i == 0 ? 5 : int(6 + i));
            if (reversed) std::reverse(numbers.begin(), numbers.end());
            std::string names, content;
            for (size_t i = 0; i < c.images.size(); ++i) {
                names += " /I" + std::to_string(i) + " " + std::to_string(numbers[i]) + " 0 R";
                content += "q " + c.places[i] + " cm /I" + std::to_string(i) + " Do Q\n";
            }
            EtsTestPdf pdf;
            pdf.Add("<< /Type /Catalog /Pages 2 0 R >>");
            pdf.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
            pdf.Add(
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                "/Resources << /XObject <<" +
                names + " /M 6 0 R >> >> >>");
            pdf.AddStream("<< >>", content + c.more);
            // Objects 5 and on: the images by their numbers, the mask as 6.
            std::map<int, const std::pair<std::string, std::string>*> byNumber;
            for (size_t i = 0; i < c.images.size(); ++i) byNumber[numbers[i]] = &c.images[i];
            byNumber[6] = nullptr;
            for (const auto& [num, object] : byNumber) {
                if (object) {
                    pdf.AddStream(object->first, object->second);
                } else {
                    pdf.AddStream(c.maskDict, c.maskData);
                }
            }
            const std::string in = f.dir + "/shared-mask.pdf";
            std::ofstream(in, std::ios::binary) << pdf.Bytes();
            for (const RunTags& run : runs) {
                SCOPED_TRACE(std::string(c.name) + ", " + run.name +
                             (reversed ? ", numbered in reverse" : ""));
                const std::string out = f.dir + "/shared-mask-out.pdf";
                const std::string shown = RunMaskPage(in, out, f.dir, run.tags, c.psnr);
                const std::string name = run.name;
                const int side = name.rfind("own", 0) == 0 ? c.sides.own
                                 : name == "-screen"       ? c.sides.screen
                                                           : c.sides.defaults;
                EXPECT_NE(shown.find("/Width " + std::to_string(side) + " "), std::string::npos)
                    << shown;
                EXPECT_NE(shown.find("/Height " + std::to_string(side) + " "), std::string::npos)
                    << shown;
                const std::string data = RawStream(out, 6);
                masks[reversed] +=
                    name + ": " + shown + " data crc " +
                    std::to_string(
                        crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size()))) +
                    "\n";
            }
        }
        SCOPED_TRACE(c.name);
        EXPECT_EQ(masks[0], masks[1]);
    }
}

// An image drawn only where the scan does not measure it (an annotation's appearance, a form
// field's, a Type 3 glyph, hidden optional content, a page cut short by its work budget) is
// byte for byte the image another page draws one inch wide. Merged into it, the image kept is
// kept as it is: what the unmeasured copy shows never comes out coarser. Page 2 renders as it
// does with the copies left apart, and as its input.
TEST(EtsWriteImage, AMergedCopyTheScanCannotMeasureKeepsTheImageAsItIs) {
    KOMPAX_REQUIRE_TOOL("qpdf");
    KOMPAX_REQUIRE_TOOL("mutool");
    WriteImageFixture f;
    const std::string imageDict =
        "<< /Type /XObject /Subtype /Image /Width 600 /Height 600 /ColorSpace /DeviceGray "
        "/BitsPerComponent 8 /Filter /FlateDecode >>";
    const std::string image = WriteImageDeflate(Checker(600, 600, 6, false));
    const std::string draw = "q 432 0 0 432 36 36 cm /Im Do Q\n";
    // Objects 1 to 7 are the same in every case: 5 the copy page 1 draws, 6 the copy page 2
    // shows, 7 page 1's content; page 2's content is 8 and what it needs follows.
    struct Case {
        const char* name;
        std::string page2;                 // page 2's keys beside /Type, /Parent, /MediaBox
        std::vector<std::string> objects;  // objects 8 and on: page 2's content first
        std::string catalog;               // the catalog's keys beside /Type and /Pages
        std::string drawOptions;           // mutool draw's, to show page 2 as a viewer would
    };
    // A stream object's body, its /Length added.
    auto stream = [](const std::string& dict, const std::string& data) {
        return dict.substr(0, dict.rfind(">>")) + "/Length " + std::to_string(data.size()) +
               " >>\nstream\n" + data + "\nendstream";
    };
    const std::string form = stream(
        "<< /Type /XObject /Subtype /Form /BBox [0 0 468 468] /Resources << /XObject << /Im 6 0 "
        "R >> >> >>",
        draw);
    const std::string empty = stream("<< >>", "");
    const long long kilobytes =
        static_cast<long long>(ContentInterpreter::kDefaultWorkBudget / 10000) + 1;
    const std::string cutContent = hostile::DeflatedRepeat(
        draw + "BT 3 Tr /T 1 Tf 0 0 Td (", std::string(1000, 'a'), kilobytes, ") Tj ET\n");
    const Case cases[] = {
        {"an annotation's appearance",
         "/Contents 8 0 R /Annots [9 0 R]",
         {empty, "<< /Type /Annot /Subtype /Stamp /Rect [0 0 468 468] /F 4 /AP << /N 10 0 R >> >>",
          form},
         "",
         ""},
        {"a form field's appearance",
         "/Contents 8 0 R /Annots [9 0 R]",
         {empty,
          "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (b) /Rect [0 0 468 468] /F 4 "
          "/P 4 0 R /AP << /N 10 0 R >> >>",
          form},
         "/AcroForm << /Fields [9 0 R] >>",
         ""},
        {"a Type 3 glyph",
         "/Contents 8 0 R /Resources << /Font << /G 9 0 R >> >>",
         {stream("<< >>", "BT /G 432 Tf 36 36 Td (a) Tj ET"),
          "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 "
          "0.001 0 0] /CharProcs << /a 10 0 R >> /Encoding << /Type /Encoding /Differences [97 "
          "/a] >> /FirstChar 97 /LastChar 97 /Widths [1000] /Resources << /XObject << /Im 6 0 R "
          ">> >> >>",
          stream("<< >>", "1000 0 d0 q 1000 0 0 1000 0 0 cm /Im Do Q")},
         "",
         ""},
        {"hidden optional content",
         "/Contents 8 0 R /Resources << /XObject << /Im 6 0 R >> /Properties << /L 9 0 R >> >>",
         {stream("<< >>", "/OC /L BDC " + draw + "EMC"), "<< /Type /OCG /Name (Layer) >>"},
         "/OCProperties << /OCGs [9 0 R] /D << /OFF [9 0 R] >> >>",
         "-Z 0"},
        {"a page cut short by its work budget",
         "/Contents 8 0 R /Resources << /XObject << /Im 6 0 R >> /Font << /T 9 0 R >> >>",
         {stream("<< /Filter /FlateDecode >>", cutContent),
          "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
         "",
         ""},
    };
    for (const Case& c : cases) {
        EtsTestPdf pdf;
        pdf.Add("<< /Type /Catalog /Pages 2 0 R " + c.catalog + " >>");
        pdf.Add("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
        pdf.Add(
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 7 0 R /Resources << "
            "/XObject << /Im 5 0 R >> >> >>");
        pdf.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + c.page2 + " >>");
        pdf.AddStream(imageDict, image);
        pdf.AddStream(imageDict, image);
        pdf.AddStream("<< >>", "q 72 0 0 72 36 36 cm /Im Do Q\n");
        for (const std::string& body : c.objects) pdf.Add(body);
        const std::string in = f.dir + "/unmeasured.pdf";
        std::ofstream(in, std::ios::binary) << pdf.Bytes();
        for (const RunTags& run : DefaultAndOwnTags("-WriteXRefStream false")) {
            SCOPED_TRACE(std::string(c.name) + ", " + run.name);
            const std::string merged = f.dir + "/merged.pdf", apart = f.dir + "/apart.pdf";
            fs::remove(merged);
            fs::remove(apart);
            const std::string said =
                RunCli(in, merged, run.tags + " -v true -RemoveDuplicateObjects true");
            EXPECT_NE(said.find("Removing duplicate image obj 6 (dup of 5)"), std::string::npos)
                << said;
            RunCli(in, apart, run.tags + " -RemoveDuplicateObjects false");
            EXPECT_EQ(PagePsnr(apart, merged, f.dir, 72, 2, c.drawOptions),
                      kompax_test::kPsnrEqual);
            EXPECT_EQ(PagePsnr(in, merged, f.dir, 72, 2, c.drawOptions), kompax_test::kPsnrEqual);
            EXPECT_LE(fs::file_size(merged), fs::file_size(in));
        }
    }
}

// A 16-bit image with a colour key comes out with 8-bit samples and its key's ranges carried
// to 8 bits with them, through the mapping the samples take (the high byte, or the point
// filter when it is downsampled): the keyed squares still show the page beneath, in the plain
// output and in both encrypted ones, whether /Mask holds the array or refers to it. The ranges
// copied unchanged in 16-bit values key no 8-bit sample, and the squares were painted (about
// 16 dB).
TEST(EtsWriteImage, SixteenBitColourKeyIsCarriedToEightBits) {
    KOMPAX_REQUIRE_TOOL("qpdf");
    KOMPAX_REQUIRE_TOOL("mutool");
    struct Case {
        const char* name;
        int n;
        const char* options;  // command-line options beside the defaults
        int width;            // of the output image
        const char* mask;     // its /Mask, as qpdf shows it
        bool indirect = false;
    };
    // 96 px drawn at 1 inch: the defaults and the screen preset take it to 72 dpi.
    const char* const keep = "-DownsampleColorImages false -DownsampleGrayImages false ";
    const std::string jpx = std::string(keep) +
                            "-ColorImageFilter JPXEncode -GrayImageFilter "
                            "JPXEncode";
    const Case cases[] = {
        {"RGB, defaults", 3, "", 72, "[ 151 161 151 161 151 161 ]"},
        {"RGB, screen", 3, "-screen", 72, "[ 151 161 151 161 151 161 ]"},
        {"RGB, kept size, JPEG 2000 asked", 3, jpx.c_str(), 96, "[ 151 160 151 160 151 160 ]"},
        {"gray, defaults", 1, "", 72, "[ 151 161 ]"},
        {"gray, screen", 1, "-screen", 72, "[ 151 161 ]"},
        {"gray, kept size, JPEG 2000 asked", 1, jpx.c_str(), 96, "[ 151 160 ]"},
        {"RGB, key through a reference, defaults", 3, "", 72, "[ 151 161 151 161 151 161 ]", true},
    };
    WriteImageFixture f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = SixteenBitKeyedPage(f.dir + "/in.pdf", c.n, 96, c.indirect);
        const std::string reference = RenderRgb(in);
        ASSERT_FALSE(reference.empty());
        KeepPage(in);
        std::string plain;
        for (const char* encryption :
             {"", "-encrypt true -keyLength 40 ", "-encrypt true -keyLength 128 "}) {
            SCOPED_TRACE(*encryption ? encryption : "not encrypted");
            const std::string out = f.dir + "/out.pdf";
            fs::remove(out);
            int status = 0;
            const std::string log = Shell(std::string(KOMPAX_CLI_PATH) + " " + encryption +
                                              c.options + " '" + in + "' '" + out + "' 2>&1",
                                          &status);
            ASSERT_EQ(status, 0) << log;
            const std::string rendered = RenderRgb(out);
            ASSERT_FALSE(rendered.empty());
            EXPECT_GT(kompax_test::Psnr(reference, rendered), 30.0);
            if (!*encryption) {
                plain = rendered;
                const std::string dict = ShowObject(out, 5);
                EXPECT_NE(dict.find("/BitsPerComponent 8 "), std::string::npos) << dict;
                EXPECT_NE(dict.find("/Width " + std::to_string(c.width) + " "), std::string::npos)
                    << dict;
                EXPECT_NE(dict.find(std::string("/Mask ") + c.mask), std::string::npos) << dict;
            } else {
                EXPECT_TRUE(rendered == plain) << "renders unlike the plain output";
            }
        }
    }
}
