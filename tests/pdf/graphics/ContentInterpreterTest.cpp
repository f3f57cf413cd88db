/*
 * Tests the content-stream interpreter end to end. Each test builds a small in-memory PDF from a
 * PageSpec, displays its first page on a RecordingDev or a subclass that records more, and
 * compares the device calls and captured error messages with the expected ones. MakePdf fixes the
 * object numbers: catalog 1, page tree 2, page 3, content 4, and extra objects from 5. That is why
 * the resources, masks and patterns in the tests name 5 0 R and up. The tests cover the operator
 * table, operand checks, images and masks, forms and transparency groups, optional content, tiling
 * patterns, text, progress, aborts and the work budget that bounds a page's cost.
 */
#include "pdf/graphics/ContentInterpreter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "InterpTestSupport.h"
#include "TestObjects.h"
#include "pdf/core/CrossRefTable.h"
#include "pdf/core/LibrarySettings.h"
#include "pdf/core/PageAttributes.h"
#include "pdf/core/RunContext.h"
#include "pdf/graphics/GraphicsRun.h"
#include "pdf/graphics/PageDisplay.h"
#include "pdf/graphics/ScopedObject.h"

namespace {

// Inputs for a one-page document. MakePdf splices each string into the dictionaries it builds
// without checking it, so every entry must already be valid PDF syntax.
struct PageSpec {
    std::string content;
    std::string resources;           // body of the Resources dictionary
    std::vector<std::string> extra;  // objects 5, 6, ...
    std::string pageExtra;           // more page dictionary entries
    std::string catalogExtra;
    // The default page is 200 by 100 points; at 72 dpi this gives kPageCtm, whose y translation is
    // the height, 100.
    std::string mediaBox = "[0 0 200 100]";
};

// Objects are numbered from 1 in vector order: catalog, page tree, page, content stream, then
// spec.extra as 5, 6 and so on.
std::unique_ptr<MemoryPdf> MakePdf(const PageSpec& spec) {
    std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R " + spec.catalogExtra + " >>",
                                     "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                     "<< /Type /Page /Parent 2 0 R /MediaBox " + spec.mediaBox +
                                         " /Resources << " + spec.resources +
                                         " >> /Contents 4 0 R " + spec.pageExtra + " >>",
                                     MemoryPdf::StreamObj("", spec.content)};
    for (const auto& e : spec.extra) objs.push_back(e);
    return std::make_unique<MemoryPdf>(objs);
}

// Displays at 72 dpi in both directions with no rotation; tests vary only the work budget and the
// abort callback through it. ASSERT_NE can only be used in a void function, so a null page fails
// the test here rather than reaching DisplayPage.
void Show(PdfPage* page, RecordingDev* dev,
          uint64_t budget = ContentInterpreter::kDefaultWorkBudget,
          AbortCheckCallback abort = nullptr, void* abortData = nullptr) {
    ASSERT_NE(page, nullptr);
    DisplayPage(page, dev, 72, 72, 0, true, false, false, abort, abortData, nullptr, nullptr,
                budget);
}

// Returns the device's calls by value. The document is destroyed when this returns, so callers
// must not keep anything taken from it.
std::vector<std::string> RunPage(const PageSpec& spec, RecordingDev* dev) {
    auto pdf = MakePdf(spec);
    Show(pdf->Page(1), dev);
    return dev->calls;
}

// zlib data in one stored block: what FlateDecode must give back unchanged.
std::string StoredZlib(const std::string& data) {
    // The header bytes, the block-type byte, and LEN and NLEN (little-endian, NLEN the complement
    // of LEN) follow the zlib and deflate stored-block layout. LEN is held in 16 bits, so data
    // must be shorter than 65536 bytes.
    std::string out = "\x78\x01";
    out += '\x01';
    uint16_t len = static_cast<uint16_t>(data.size());
    out += static_cast<char>(len & 0xff);
    out += static_cast<char>(len >> 8);
    out += static_cast<char>(~len & 0xff);
    out += static_cast<char>((~len >> 8) & 0xff);
    out += data;
    // Adler-32 over the raw data: a starts at 1, b sums the running a, and both are taken modulo
    // 65521. For the bytes 1 then 2, a goes 2 then 4 and b goes 2 then 6, giving 0x00060004.
    uint32_t a = 1, b = 0;
    for (unsigned char c : data) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    uint32_t adler = (b << 16) | a;
    // The checksum trailer is written most significant byte first, after the stored data.
    for (int i = 3; i >= 0; --i) out += static_cast<char>((adler >> (8 * i)) & 0xff);
    return out;
}

// Reads a whole file as bytes. A missing file yields an empty string, which each fixture test
// asserts against before using the data.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The default matrix of a 200 by 100 page at 72 dpi flips y and shifts it by the height, so user
// (0,0) lands at device (0,100). Image draws with no cm of their own report exactly this matrix.
const char* kPageCtm = "[1 0 0 -1 0 100]";

}  // namespace

// Checks the invariant that FindOperator relies on: names are strictly ascending by strcmp, so
// there are no duplicates. Each name must lead back to its own row, the table must have 73 rows,
// and unknown or empty names must give null.
TEST(ContentInterpreterTable, EveryOperatorIsFoundAndTheTableIsSorted) {
    for (int i = 0; i < ContentInterpreter::kOperatorCount; ++i) {
        const auto& row = ContentInterpreter::kOperators[i];
        if (i > 0) {
            EXPECT_LT(std::strcmp(ContentInterpreter::kOperators[i - 1].name, row.name), 0);
        }
        EXPECT_EQ(ContentInterpreter::FindOperator(row.name), &row) << row.name;
    }
    EXPECT_EQ(ContentInterpreter::kOperatorCount, 73);
    EXPECT_EQ(ContentInterpreter::FindOperator("foo"), nullptr);
    EXPECT_EQ(ContentInterpreter::FindOperator(""), nullptr);
}

// The content opens two q operators and never closes them. The expected list has three saves (the
// page's own and the two q) matched by three restores: one before EndPage and two after it.
TEST(ContentInterpreterPage, PageCallsComeInOrderAndOpenSavesAreRestored) {
    RecordingDev dev;
    RunPage({"q q 0 0 m 10 10 l S", "", {}, "", ""}, &dev);
    std::vector<std::string> calls;
    // Update calls are dropped, so the comparison covers only the structural calls.
    for (const auto& c : dev.calls) {
        if (c.compare(0, 6, "Update") != 0) calls.push_back(c);
    }
    std::vector<std::string> expected = {"StartPage 1",  "SaveState",   "SaveState",    "SaveState",
                                         "Stroke",       "Flush",       "RestoreState", "EndPage",
                                         "RestoreState", "RestoreState"};
    EXPECT_EQ(calls, expected);
}

// Every fault is reported without stopping the stream. After the refused m, the l has no current
// point and S paints nothing. foo inside BX/EX is silent, while bar after EX is reported.
TEST(ContentInterpreterPage, OperandChecks) {
    ErrorCapture errors;
    RecordingDev dev;
    // Seven numbers before cm: the first is dropped; a name where a number
    // belongs stops the operator; BX/EX silences unknown operators.
    RunPage({"9 2 0 0 2 5 5 cm /x 0 m 1 0 l S BX foo EX bar EX 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 "
             "16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 32 33 34 scn Q Q 1 2",
             "",
             {},
             "",
             ""},
            &dev);
    // Only cm changes the matrix. Of its seven operands 9 2 0 0 2 5 5, the last six are kept,
    // giving [2 0 0 2 5 5].
    EXPECT_EQ(dev.Only("UpdateTransform"),
              std::vector<std::string>{"UpdateTransform [2 0 0 2 5 5]"});
    EXPECT_TRUE(errors.Has("Arg #0 to 'm' operator is wrong type (name)"));
    EXPECT_TRUE(errors.Has("No current point in lineto"));
    EXPECT_FALSE(errors.Has("Unknown operator 'foo'"));
    EXPECT_TRUE(errors.Has("Unknown operator 'bar'"));
    // The scn line carries 34 operands, more than the interpreter accepts. The trailing 1 2 are
    // still on the stack when the stream ends.
    EXPECT_TRUE(errors.Has("Too many args in content stream"));
    EXPECT_TRUE(errors.Has("Leftover args in content stream"));
    // The content has no q of its own, so both Q operators are unmatched.
    EXPECT_TRUE(errors.Has("Restore without matching save"));
    // Page display's own save around the content is not the content's to undo.
    EXPECT_EQ(dev.Count("SaveState"), dev.Count("RestoreState"));
    EXPECT_EQ(dev.Count("Stroke"), 0);
}

// Rotate 90 plus a crop box. Unlike Show, DisplayPage is called here with its seventh argument
// true, and the test expects exactly one Clip, issued before the first SaveState.
TEST(ContentInterpreterPage, RotatedAndCroppedPage) {
    auto pdf = MakePdf({"", "", {}, "/Rotate 90 /CropBox [10 10 110 60]", ""});
    RecordingDev dev;
    DisplayPage(pdf->Page(1), &dev, 72, 72, 0, true, true, false, nullptr, nullptr);
    // The crop box is clipped once, before the content.
    auto clip = std::find(dev.calls.begin(), dev.calls.end(), "Clip");
    auto save = std::find(dev.calls.begin(), dev.calls.end(), "SaveState");
    EXPECT_LT(clip, save);
    EXPECT_EQ(dev.Count("Clip"), 1);
    // With a quarter turn, the diagonal terms of the default matrix are zero. A 10-point step
    // along user x then moves only the device y, by 10 pixels at 72 dpi.
    const double* m = dev.GetDefaultTransform();
    // Rotated a quarter turn: x runs down the device, y runs along it.
    EXPECT_EQ(m[0], 0);
    EXPECT_EQ(m[3], 0);
    int dx = 0, dy = 0;
    dev.UserToDevice(0, 0, &dx, &dy);
    int ex = 0, ey = 0;
    dev.UserToDevice(10, 0, &ex, &ey);
    EXPECT_EQ(dx, ex);
    EXPECT_EQ(std::abs(ey - dy), 10);
}

TEST(ContentInterpreterImages, NestedFormsCarryTheirMatrices) {
    RecordingDev dev;
    // Worked through: [1 0 0 -1 0 100] scaled by 2 is [2 0 0 -2 0 100]. The form's (10,20)
    // translation moves the origin to (20,60). The 0.5 scale gives [1 0 0 -1 20 60]. The image cm
    // [8 0 0 4 1 1] then yields [8 0 0 -4 21 59].
    RunPage(
        {"q 2 0 0 2 0 0 cm /Fa Do Q",
         "/XObject << /Fa 5 0 R >>",
         {MemoryPdf::StreamObj("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Matrix [1 0 0 1 "
                               "10 20] /Resources << /XObject << /Fb 6 0 R >> >>",
                               "/Fb Do"),
          MemoryPdf::StreamObj("/Subtype /Form /BBox [0 0 50 50] /Matrix [0.5 0 0 0.5 0 0] "
                               "/Resources << /XObject << /Im 7 0 R >> >>",
                               "q 8 0 0 4 1 1 cm /Im Do Q"),
          MemoryPdf::StreamObj("/Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray "
                               "/BitsPerComponent 8",
                               "ab")},
         "",
         ""},
        &dev);
    // page [1 0 0 -1 0 100] · cm 2 · form (10, 20) · form 0.5 · image cm.
    EXPECT_EQ(dev.Only("DrawImage"),
              std::vector<std::string>{"DrawImage 7R 2x1 bpc8 [8 0 0 -4 21 59]"});
    // Each cm and each form /Matrix is reported once, in order, as the operand matrix itself
    // rather than the product. Each Q and each form end must pop its matrix for the image's
    // product to come out right.
    EXPECT_EQ(dev.Only("UpdateTransform"),
              (std::vector<std::string>{
                  "UpdateTransform [2 0 0 2 0 0]", "UpdateTransform [1 0 0 1 10 20]",
                  "UpdateTransform [0.5 0 0 0.5 0 0]", "UpdateTransform [8 0 0 4 1 1]"}));
}

// Four inline images, each followed by a path, so a misplaced EI would swallow the operators after
// it. They are: hex data ending in '>', a stored zlib block, a fixture JPEG in a filter array, and
// a 10 by 1 mask whose 10 bits take two bytes.
TEST(ContentInterpreterImages, InlineImagesThroughFiltersThenMoreOperators) {
    std::string jpeg = ReadFile(std::string(KOMPAX_FIXTURES_DIR) + "/dct/gray.jpg");
    ASSERT_FALSE(jpeg.empty());
    std::string flate = StoredZlib("\x01\x02\x03\x04\x05\x06");
    std::string content =
        "BI /W 2 /H 2 /CS /G /BPC 8 /F /AHx ID 0a0b 0c0d> EI 0 0 m 1 1 l S\n"
        "BI /W 3 /H 2 /BPC 8 /CS /G /F /Fl ID " +
        flate +
        " EI 0 0 m 1 1 l f\n"
        "BI /W 45 /H 37 /BPC 8 /CS /G /F [/DCT] ID " +
        jpeg +
        "\nEI 0 0 m 1 1 l B\n"
        "BI /W 10 /H 1 /IM true ID \x01\x02 EI 0 0 m 1 1 l S";
    // The recording overrides and the base-class defaults must both consume the inline data the
    // same way.
    for (bool override : {true, false}) {
        ErrorCapture errors;
        RecordingDev dev;
        dev.overrideImages = override;
        RunPage({content, "", {}, "", ""}, &dev);
        // Three colour images and one mask. The paths give three strokes (S, B, S) and two fills
        // (f, B).
        EXPECT_EQ(dev.Count("DrawImage "), 3);
        EXPECT_EQ(dev.Count("DrawImageMask - 10x1 inline"), 1);
        EXPECT_EQ(dev.Count("Stroke"), 3);
        EXPECT_EQ(dev.Count("Fill"), 2);
        EXPECT_TRUE(errors.Messages().empty()) << errors.Messages()[0];
    }
}

TEST(ContentInterpreterImages, MaskedImagesAreOneCall) {
    // Objects: 5 is gray with soft mask 8, 6 is RGB with stencil mask 9, and 7 is RGB with a
    // six-value colour key. 8 is the 3x3 soft mask, 9 the 4x4 mask, and 10 is RGB with a two-value
    // key.
    std::vector<std::string> extra = {
        MemoryPdf::StreamObj("/Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
                             "/BitsPerComponent 8 /SMask 8 0 R",
                             "abcd"),
        MemoryPdf::StreamObj("/Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB "
                             "/BitsPerComponent 8 /Mask 9 0 R",
                             "abcdefghijkl"),
        MemoryPdf::StreamObj("/Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB "
                             "/BitsPerComponent 8 /Mask [0 10 20 30 40 50]",
                             "abc"),
        MemoryPdf::StreamObj("/Subtype /Image /Width 3 /Height 3 /ColorSpace /DeviceGray "
                             "/BitsPerComponent 8",
                             "abcdefghi"),
        MemoryPdf::StreamObj("/Subtype /Image /Width 4 /Height 4 /ImageMask true", "abcd"),
        // a colour key too short for three components: drawn without it
        MemoryPdf::StreamObj("/Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB "
                             "/BitsPerComponent 8 /Mask [0 10]",
                             "abc"),
    };
    // Only 5, 6, 7 and 10 are named in the resources; 8 and 9 are reached only through the masks.
    std::string res = "/XObject << /S 5 0 R /M 6 0 R /K 7 0 R /Short 10 0 R >>";
    std::string content = "/S Do /M Do /K Do /Short Do";
    {
        RecordingDev dev;
        RunPage({content, res, extra, "", ""}, &dev);
        // A masked image reaches the device as one call that names the mask's size, not the base
        // image's.
        EXPECT_EQ(dev.Only("Draw"),
                  (std::vector<std::string>{
                      "DrawSoftMaskedImage 5R smask 3x3", "DrawMaskedImage 6R mask 4x4",
                      "DrawImage 7R 1x1 bpc8 key 0 10 20 30 40 50 " + std::string(kPageCtm),
                      "DrawImage 10R 1x1 bpc8 " + std::string(kPageCtm)}));
    }
    {
        // The defaults report the base image alone, never the masks.
        RecordingDev dev;
        // With the base OutputDev handlers, masked images 5 and 6 come out as plain DrawImage
        // calls of the 2x2 base image.
        dev.overrideImages = false;
        RunPage({content, res, extra, "", ""}, &dev);
        auto draws = dev.Only("Draw");
        ASSERT_EQ(draws.size(), 4u);
        EXPECT_EQ(draws[0], "DrawImage 5R 2x2 bpc8 " + std::string(kPageCtm));
        EXPECT_EQ(draws[1], "DrawImage 6R 2x2 bpc8 " + std::string(kPageCtm));
    }
}

// Each dictionary must be refused with 'Bad image parameters', draw nothing, and leave the stroke
// after Do running. The cases are: depth 0, 17 or 32; width 0 or negative; no colour space; an
// image mask with 8 bits; a non-boolean ImageMask; and a soft mask naming object 6, an RGB image.
TEST(ContentInterpreterImages, BadImageParametersAreRefused) {
    struct Case {
        const char* dict;
    };
    const Case cases[] = {
        {"/Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 0"},
        {"/Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 17"},
        {"/Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 32"},
        {"/Width 0 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8"},
        {"/Width -4 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8"},
        {"/Width 2 /Height 2 /BitsPerComponent 8"},
        {"/Width 2 /Height 2 /ImageMask true /BitsPerComponent 8"},
        {"/Width 2 /Height 2 /ImageMask 5"},
        {"/Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 /SMask 6 0 R"},
    };
    for (const auto& c : cases) {
        ErrorCapture errors;
        RecordingDev dev;
        RunPage(
            {"/I Do 0 0 m 1 1 l S",
             "/XObject << /I 5 0 R >>",
             {MemoryPdf::StreamObj(std::string("/Subtype /Image ") + c.dict, "abcd"),
              MemoryPdf::StreamObj("/Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceRGB",
                                   "abcdefghijkl")},
             "",
             ""},
            &dev);
        EXPECT_EQ(dev.Count("Draw"), 0) << c.dict;
        EXPECT_TRUE(errors.Has("Bad image parameters")) << c.dict;
        EXPECT_EQ(dev.Count("Stroke"), 1) << c.dict;
    }
}

// Every depth from 1 to 16 reaches the device, in an image, with a colour key whose range
// follows the depth, and in a soft mask.
TEST(ContentInterpreterImages, EveryDepthFromOneToSixteenIsDrawn) {
    for (int bits = 1; bits <= 16; ++bits) {
        SCOPED_TRACE(bits);
        const std::string bpc = " /BitsPerComponent " + std::to_string(bits);
        const std::string gray = "/Subtype /Image /ColorSpace /DeviceGray" + bpc;
        // Each row is ceil(2 * bits / 8) bytes and there are two rows: 2 bytes at 1 bit, 6 at 12
        // bits, 8 at 16 bits. Every byte is 0x55, whatever the depth.
        const std::string rows(size_t((2 * bits + 7) / 8 * 2), '\x55');
        // The largest sample value at this depth, 2^bits - 1; for example 255 at 8 bits. It bounds
        // the colour key's range.
        const std::string top = std::to_string((1 << bits) - 1);
        ErrorCapture errors;
        RecordingDev dev;
        // Object 8, the last extra, is the soft mask of object 7 and has the depth under test.
        RunPage({"/I Do /K Do /S Do",
                 "/XObject << /I 5 0 R /K 6 0 R /S 7 0 R >>",
                 {MemoryPdf::StreamObj(gray + " /Width 2 /Height 2", rows),
                  MemoryPdf::StreamObj(gray + " /Width 1 /Height 1 /Mask [0 " + top + "]",
                                       rows.substr(0, 2)),
                  MemoryPdf::StreamObj("/Subtype /Image /ColorSpace /DeviceGray "
                                       "/BitsPerComponent 8 /Width 2 /Height 2 /SMask 8 0 R",
                                       "abcd"),
                  MemoryPdf::StreamObj(gray + " /Width 2 /Height 2", rows)},
                 "",
                 ""},
                &dev);
        const std::string depth = " bpc" + std::to_string(bits) + " ";
        EXPECT_EQ(dev.Only("Draw"), (std::vector<std::string>{"DrawImage 5R 2x2" + depth + kPageCtm,
                                                              "DrawImage 6R 1x1" + depth +
                                                                  "key 0 " + top + " " + kPageCtm,
                                                              "DrawSoftMaskedImage 7R smask 2x2"}));
        EXPECT_FALSE(errors.Has("Bad image parameters"));
    }
}

// A JPEG 2000 image says its own depth: 12 bits, which the colour map takes like any other.
TEST(ContentInterpreterImages, TwelveBitJpeg2000ImageIsDrawn) {
    // The image dictionary gives no colour space or depth. The expected bpc12 must come from the
    // codestream itself.
    const std::string j2k = ReadFile(std::string(KOMPAX_FIXTURES_DIR) + "/jpx/gray12.j2k");
    ASSERT_FALSE(j2k.empty());
    // The scope makes this graphics-library run context current for the rest of the test.
    RunContext run;
    UseGraphicsLibrary(&run);
    RunContextScope scope(&run);
    ErrorCapture errors;
    RecordingDev dev;
    RunPage({"q 37 0 0 29 0 0 cm /J Do Q 0 0 m 1 1 l S",
             "/XObject << /J 5 0 R >>",
             {MemoryPdf::StreamObj("/Subtype /Image /Width 37 /Height 29 /Filter /JPXDecode", j2k)},
             "",
             ""},
            &dev);
    // The cm of 37 by 29 scales the unit square to the image's size; flipped by the page matrix,
    // this gives [37 0 0 -29 0 100].
    EXPECT_EQ(dev.Only("Draw"),
              std::vector<std::string>{"DrawImage 5R 37x29 bpc12 [37 0 0 -29 0 100]"});
    EXPECT_FALSE(errors.Has("Bad image parameters"));
    EXPECT_EQ(dev.Count("Stroke"), 1);
}

// However many samples an image declares, the device learns of it with its size; the data is
// the device's to read (or, hidden, discarded up to where it ends), and what follows runs.
TEST(ContentInterpreterImages, HugeImagesReachTheDeviceLikeAnyOther) {
    // The fourth extra, object 8, is the soft mask of object 6. Object 9 is the optional-content
    // group that the catalog turns off.
    std::vector<std::string> extra = {
        MemoryPdf::StreamObj("/Subtype /Image /Width 50000 /Height 50000 /ColorSpace /DeviceRGB "
                             "/BitsPerComponent 8",
                             "abc"),
        MemoryPdf::StreamObj("/Subtype /Image /Width 2147483647 /Height 2147483647 /ColorSpace "
                             "/DeviceCMYK /BitsPerComponent 16 /SMask 8 0 R",
                             "abc"),
        MemoryPdf::StreamObj("/Subtype /Image /Width 2147483647 /Height 2147483647 /ImageMask "
                             "true",
                             "abc"),
        MemoryPdf::StreamObj("/Subtype /Image /Width 2147483647 /Height 2147483647 /ColorSpace "
                             "/DeviceGray /BitsPerComponent 16",
                             "abc"),
        "<< /Type /OCG /Name (off) >>",
    };
    // A, B and C are drawn once visibly and once inside the hidden group, where none may reach the
    // device. The stroke after EMC must still run.
    PageSpec spec{"/A Do /B Do /C Do /OC /Off BDC /A Do /B Do /C Do EMC 0 0 m 1 1 l S",
                  "/XObject << /A 5 0 R /B 6 0 R /C 7 0 R >> /Properties << /Off 9 0 R >>", extra,
                  "", "/OCProperties << /OCGs [9 0 R] /D << /OFF [9 0 R] >> >>"};
    const std::string ctm = kPageCtm;
    {
        ErrorCapture errors;
        RecordingDev dev;
        RunPage(spec, &dev);
        EXPECT_EQ(dev.Only("Draw"),
                  (std::vector<std::string>{"DrawImage 5R 50000x50000 bpc8 " + ctm,
                                            "DrawSoftMaskedImage 6R smask 2147483647x2147483647",
                                            "DrawImageMask 7R 2147483647x2147483647 " + ctm}));
        EXPECT_EQ(dev.Count("Stroke"), 1);
        EXPECT_TRUE(errors.Messages().empty()) << errors.Messages()[0];
    }
    {
        // The base class's defaults, and hidden images read through on a device that counts
        // characters: nothing overflows, nothing is drawn twice.
        ErrorCapture errors;
        RecordingDev dev;
        // The declared sizes, up to 2147483647 by 2147483647, far exceed the three data bytes. The
        // expected calls still show each visible image exactly once and nothing from the hidden
        // group.
        dev.overrideImages = false;
        dev.charCount = true;
        RunPage(spec, &dev);
        EXPECT_EQ(dev.Only("Draw"),
                  (std::vector<std::string>{"DrawImage 5R 50000x50000 bpc8 " + ctm,
                                            "DrawImage 6R 2147483647x2147483647 bpc16 " + ctm,
                                            "DrawImageMask 7R 2147483647x2147483647 " + ctm}));
        EXPECT_EQ(dev.Count("Stroke"), 1);
        EXPECT_TRUE(errors.Messages().empty()) << errors.Messages()[0];
    }
}

// Form A's three-number BBox is reported and its content does not run, which is why there is
// exactly one Stroke. Form B's isolated group is bracketed as ClearSoftMask,
// BeginTransparencyGroup with its box, the content, EndTransparencyGroup, the form's restore, then
// PaintTransparencyGroup.
TEST(ContentInterpreterForms, BadBoxesAndTransparencyGroups) {
    std::vector<std::string> extra = {
        MemoryPdf::StreamObj("/Subtype /Form /BBox [0 0 10]", "0 0 m 1 1 l S"),
        MemoryPdf::StreamObj("/Subtype /Form /BBox [0 0 10 20] /Group << /S /Transparency /I "
                             "true >>",
                             "0 0 m 1 1 l S"),
    };
    ErrorCapture errors;
    RecordingDev dev;
    RunPage({"/A Do /B Do", "/XObject << /A 5 0 R /B 6 0 R >>", extra, "", ""}, &dev);
    EXPECT_TRUE(errors.Has("Bad form bounding box"));
    auto seq = dev.calls;
    auto begin = std::find(seq.begin(), seq.end(), "BeginTransparencyGroup 0 0 10 20 isolated");
    ASSERT_NE(begin, seq.end());
    EXPECT_EQ(*(begin - 1), "ClearSoftMask");
    EXPECT_EQ(*(begin + 1), "Stroke");
    EXPECT_EQ(*(begin + 2), "EndTransparencyGroup");
    EXPECT_EQ(*(begin + 3), "RestoreState");
    EXPECT_EQ(*(begin + 4), "PaintTransparencyGroup");
    EXPECT_EQ(dev.Count("Stroke"), 1);
}

// GS1 installs a luminosity soft mask built from form 6, drawn as a soft-mask group. GS2, with
// /SMask /None, clears it right after SetSoftMask.
TEST(ContentInterpreterForms, SoftMaskFromExtGState) {
    std::vector<std::string> extra = {
        "<< /Type /ExtGState /SMask << /S /Luminosity /G 6 0 R >> >>",
        MemoryPdf::StreamObj("/Subtype /Form /BBox [0 0 5 5] /Group << /S /Transparency >>",
                             "0 0 m 1 1 l f"),
        "<< /SMask /None >>",
    };
    RecordingDev dev;
    RunPage({"/GS1 gs /GS2 gs", "/ExtGState << /GS1 5 0 R /GS2 7 0 R >>", extra, "", ""}, &dev);
    auto seq = dev.calls;
    auto begin = std::find(seq.begin(), seq.end(), "BeginTransparencyGroup 0 0 5 5 softmask");
    ASSERT_NE(begin, seq.end());
    EXPECT_EQ(*(begin + 1), "Fill");
    EXPECT_EQ(*(begin + 2), "EndTransparencyGroup");
    EXPECT_EQ(*(begin + 3), "RestoreState");
    EXPECT_EQ(*(begin + 4), "SetSoftMask luminosity");
    EXPECT_EQ(*(begin + 5), "ClearSoftMask");
}

TEST(ContentInterpreterForms, SelfDrawingFormsStopAtTheDepthAndTheBudget) {
    // Each level draws the next twice: 2^100 runs without the work budget.
    std::vector<std::string> extra = {MemoryPdf::StreamObj(
        "/Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << /X 5 0 R >> >>",
        "/X Do /X Do 0 0 m 1 1 l S")};
    ErrorCapture errors;
    RecordingDev dev;
    // The page draws X once and then strokes, so the budget must cut the recursion long before the
    // tree of draws completes.
    auto pdf = MakePdf({"/X Do 0 0 m 1 1 l S", "/XObject << /X 5 0 R >>", extra, "", ""});
    // The caller learns that the page was cut; a page within its budget answers true.
    EXPECT_FALSE(DisplayPage(pdf->Page(1), &dev, 72, 72, 0, true, false, false, nullptr, nullptr,
                             nullptr, nullptr, 200000));
    EXPECT_TRUE(
        errors.Has("Page content exceeds its work budget; the rest of the page is skipped"));
    // Cutting the page still unwinds every state that the nested forms pushed.
    EXPECT_EQ(dev.Count("SaveState"), dev.Count("RestoreState"));
    // The same device and budget serve a cheap second page, showing that the return value belongs
    // to each page.
    auto small = MakePdf({"0 0 m 1 1 l S", "", {}, "", ""});
    EXPECT_TRUE(DisplayPage(small->Page(1), &dev, 72, 72, 0, true, false, false, nullptr, nullptr,
                            nullptr, nullptr, 200000));
}

TEST(ContentInterpreterForms, FormDepthIsBounded) {
    // A form that draws itself once recurses only to the depth limit.
    std::vector<std::string> extra = {MemoryPdf::StreamObj(
        "/Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << /X 5 0 R >> >>",
        "/X Do 0 0 m 1 1 l S")};
    RecordingDev dev;
    auto pdf = MakePdf({"/X Do", "/XObject << /X 5 0 R >>", extra, "", ""});
    // One stroke is expected per level that runs: kMaxFormDepth + 1 levels before Do is no longer
    // followed.
    Show(pdf->Page(1), &dev);
    EXPECT_EQ(dev.Count("Stroke"), ContentInterpreter::kMaxFormDepth + 1);
}

// A device answering true to UsesDrawForm receives DrawForm with the form's object and generation
// numbers (5 0). The form's content is not run for it, so there is no Stroke.
TEST(ContentInterpreterForms, DrawFormForDevicesThatAskForIt) {
    struct FormDev : RecordingDev {
        bool UsesDrawForm() override { return true; }
    } dev;
    RunPage({"/X Do",
             "/XObject << /X 5 0 R >>",
             {MemoryPdf::StreamObj("/Subtype /Form /BBox [0 0 1 1]", "0 0 m 1 1 l S")},
             "",
             ""},
            &dev);
    EXPECT_EQ(dev.Only("DrawForm"), std::vector<std::string>{"DrawForm 5 0"});
    EXPECT_EQ(dev.Count("Stroke"), 0);
}

TEST(ContentInterpreterOptionalContent, HiddenAndShownGroups) {
    PageSpec spec;
    spec.catalogExtra = "/OCProperties << /OCGs [6 0 R 7 0 R] /D << /OFF [7 0 R] >> >>";
    spec.resources =
        "/XObject << /I 5 0 R /F 8 0 R >> /Properties << /On 6 0 R /Off 7 0 R >> "
        "/Font << /H 9 0 R >>";
    spec.extra = {
        MemoryPdf::StreamObj("/Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                             "/BitsPerComponent 8",
                             "a"),
        "<< /Type /OCG /Name (on) >>",
        "<< /Type /OCG /Name (off) >>",
        MemoryPdf::StreamObj("/Subtype /Form /BBox [0 0 1 1] /OC 7 0 R", "0 0 m 1 1 l S"),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    // Reading order: Tf outside BT; then the Off group holding an image, a Tj, an inline image, a
    // nested On group with a fill, and a stroke. An On group with the image follows, then one EMC
    // too many, then form F, whose own /OC names the hidden group.
    spec.content =
        "/H 10 Tf /OC /Off BDC /I Do (hidden) Tj BI /W 1 /H 1 /CS /G /BPC 8 ID x EI "
        "/OC /On BDC 0 0 m 1 1 l f EMC 0 0 m 1 1 l S EMC "
        "/OC /On BDC /I Do EMC EMC /F Do";
    ErrorCapture errors;
    RecordingDev dev;
    RunPage(spec, &dev);
    // Hidden: the image, the text, the inline image (consumed), the stroke
    // after the inner visible group, and the form with its own OC entry.
    EXPECT_EQ(dev.Only("Draw"),
              std::vector<std::string>{"DrawImage 5R 1x1 bpc8 " + std::string(kPageCtm)});
    // The fill in the On group nested inside the hidden group is painted once, per this count.
    EXPECT_EQ(dev.Count("Fill"), 1);
    EXPECT_EQ(dev.Count("Stroke"), 0);
    // The final EMC has no BDC left to close.
    EXPECT_TRUE(errors.Has("Mismatched EMC operator"));

    // A character-counting device still learns of the hidden text: 'hidden' is six characters,
    // counted in one call.
    RecordingDev counting;
    counting.charCount = true;
    RunPage(spec, &counting);
    EXPECT_EQ(counting.Count("AddCharCount 6"), 1);
}

// Tj and each string of TJ go to DrawString whole, and the -250 adjustment makes no call of its
// own. With drawChar set, each byte becomes a DrawChar carrying its code: 72 for 'H', 105 for 'i',
// then 97, 98, 99.
TEST(ContentInterpreterText, StringsAsWholesOrCharacters) {
    const char* content = "BT /F1 12 Tf 10 20 Td (Hi) Tj [(a) -250 (bc)] TJ ET";
    const char* fonts = "/Font << /F1 5 0 R >>";
    const std::vector<std::string> helvetica = {
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    RecordingDev dev;
    RunPage({content, fonts, helvetica, "", ""}, &dev);
    EXPECT_EQ(dev.Only("DrawString"),
              (std::vector<std::string>{"DrawString Hi", "DrawString a", "DrawString bc"}));
    // Once for the page, once before the first string.
    EXPECT_EQ(dev.Count("UpdateFont"), 2);
    RecordingDev chars;
    chars.drawChar = true;
    RunPage({content, fonts, helvetica, "", ""}, &chars);
    EXPECT_EQ(chars.Only("DrawChar"),
              (std::vector<std::string>{"DrawChar 72", "DrawChar 105", "DrawChar 97", "DrawChar 98",
                                        "DrawChar 99"}));
}

// The abort callback returns 1 on its first call, and the test expects it to be asked exactly
// once, after 11 operators. The page still gets its Flush and EndPage.
TEST(ContentInterpreterPage, AbortStopsThePageRunAfterEleventhOperator) {
    std::string content;
    for (int i = 0; i < 100; ++i) content += "0 0 m 1 1 l S\n";
    auto pdf = MakePdf({content, "", {}, "", ""});
    RecordingDev dev;
    int asked = 0;
    Show(
        pdf->Page(1), &dev, ContentInterpreter::kDefaultWorkBudget,
        [](void* d) { return ++*static_cast<int*>(d) >= 1 ? 1 : 0; }, &asked);
    EXPECT_EQ(asked, 1);
    // 11 operators: m l S m l S m l S m l
    EXPECT_EQ(dev.Count("Stroke"), 3);
    EXPECT_EQ(dev.Count("Flush"), 1);
    EXPECT_EQ(dev.Count("EndPage"), 1);
}

// 200 operators give enough reports to check that progress starts at 0, ends at 100 and never goes
// back.
TEST(ContentInterpreterPage, ProgressIsReportedAndBounded) {
    std::string content;
    for (int i = 0; i < 200; ++i) content += "0 0 m\n";
    auto pdf = MakePdf({content, "", {}, "", ""});
    RecordingDev dev;
    std::vector<int> seen;
    DisplayPage(
        pdf->Page(1), &dev, 72, 72, 0, true, false, false, nullptr, nullptr,
        [](void* d, int, int percent) { static_cast<std::vector<int>*>(d)->push_back(percent); },
        &seen);
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen.front(), 0);
    EXPECT_EQ(seen.back(), 100);
    for (size_t i = 1; i < seen.size(); ++i) {
        EXPECT_GE(seen[i], seen[i - 1]);
        EXPECT_LE(seen[i], 100);
    }
}

namespace {

// A coloured (PaintType 1) tiling pattern with constant spacing. extra supplies the steps and
// resources, and box defaults to a 10 by 10 cell.
std::string TilingPattern(const std::string& extra, const std::string& content,
                          const std::string& box = "[0 0 10 10]") {
    return MemoryPdf::StreamObj(
        "/PatternType 1 /PaintType 1 /TilingType 1 /BBox " + box + " " + extra, content);
}

// Written out with its own /Length rather than through MemoryPdf::StreamObj; its one byte is one
// 8-bit gray sample.
const char* kImage1x1 =
    "<< /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 "
    "/Length 1 >>\nstream\na\nendstream";

}  // namespace

TEST(ContentInterpreterPatterns, ImagesInTilingCellsGetTheCellMatrix) {
    RecordingDev dev;
    RunPage({"/Pattern cs /P scn 0 0 20 10 re f",
             "/Pattern << /P 5 0 R >>",
             {TilingPattern("/XStep 10 /YStep 10 /Resources << /XObject << /Im 6 0 R >> >>",
                            "q 10 0 0 10 0 0 cm /Im Do Q"),
              kImage1x1},
             "",
             ""},
            &dev);
    auto draws = dev.Only("DrawImage");
    EXPECT_GE(draws.size(), 2u);
    EXPECT_LE(draws.size(), 12u);
    auto has = [&](const std::string& s) {
        return std::find(draws.begin(), draws.end(), s) != draws.end();
    };
    EXPECT_TRUE(has("DrawImage 6R 1x1 bpc8 [10 0 0 -10 0 100]"));
    EXPECT_TRUE(has("DrawImage 6R 1x1 bpc8 [10 0 0 -10 10 100]"));
    EXPECT_EQ(dev.Count("Fill"), 0);  // the path is painted through the cells
}

// Painting operators on a path that is only a move, or no path at all: the
// device hears nothing (no empty fill, no pattern cells), a path that is only
// a move is ended (clipping when a clip is pending), and an operator without a
// current point leaves a pending clip for the operator that ends the path.
TEST(ContentInterpreterPaths, PathsWithoutSegmentsPaintNothing) {
    // Each case's calls are inserted into the empty-content baseline right after StartPage and the
    // page's SaveState.
    struct Case {
        const char* content;
        std::vector<std::string> calls;  // after the page's opening, Update calls left out
    };
    const Case cases[] = {
        {"/Pattern cs /P scn 50 50 m f", {}},
        {"/Pattern cs /P scn 50 50 m B*", {}},
        {"50 50 m f", {}},
        {"50 50 m S", {}},
        {"50 50 m s", {}},
        {"50 50 m b*", {}},
        {"f S", {}},
        {"W S 0 0 m n", {"Clip"}},
        {"W* f 0 0 m n", {"EoClip"}},
        {"W 0 0 m f", {"Clip"}},
        {"W n 0 0 m n", {}},
        {"0 0 10 10 re W n", {"Clip"}},
        {"10 10 m 20 20 l S", {"Stroke"}},
        {"0 0 10 10 re 50 50 m f", {"Fill"}},
        {"0 0 10 10 re W 50 50 m b", {"Fill", "Stroke", "Clip"}},
    };
    // Every case shares pattern P with an image in its cell, so a painted pattern would show up as
    // DrawImage calls.
    auto run = [](const std::string& content) {
        RecordingDev dev;
        RunPage({content,
                 "/Pattern << /P 5 0 R >>",
                 {TilingPattern("/XStep 10 /YStep 10 /Resources << /XObject << /Im 6 0 R >> >>",
                                "q 10 0 0 10 0 0 cm /Im Do Q"),
                  kImage1x1},
                 "",
                 ""},
                &dev);
        std::vector<std::string> calls;
        for (const auto& c : dev.calls) {
            if (c.compare(0, 6, "Update") != 0) calls.push_back(c);
        }
        return calls;
    };
    const std::vector<std::string> empty = run("");
    ASSERT_GE(empty.size(), 2u);
    // Inserting at index 2 relies on the baseline starting with StartPage followed by the page's
    // SaveState.
    ASSERT_EQ(empty[1], "SaveState");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        std::vector<std::string> expected = empty;
        expected.insert(expected.begin() + 2, c.calls.begin(), c.calls.end());
        EXPECT_EQ(run(c.content), expected);
    }
    // The same pattern paints its cells into a path with a segment.
    const auto painted = run("/Pattern cs /P scn 50 50 m 60 50 l 60 60 l f");
    EXPECT_GE(std::count_if(painted.begin(), painted.end(),
                            [](const std::string& c) { return c.rfind("DrawImage", 0) == 0; }),
              1);
}

// Zero steps and singular matrices stop the fill with a message, while the later stroke still
// runs. The second matrix [1 2 2 4] has determinant 1*4 - 2*2 = 0.
TEST(ContentInterpreterPatterns, BadPatternsAreRefused) {
    struct Case {
        std::string dict;
        std::string message;
    };
    const Case cases[] = {
        {"/XStep 0 /YStep 10", "Pattern step is zero or invalid"},
        {"/XStep 10 /YStep 0", "Pattern step is zero or invalid"},
        {"/XStep 10 /YStep 10 /Matrix [0 0 0 0 0 0]", "Singular pattern matrix"},
        {"/XStep 10 /YStep 10 /Matrix [1 2 2 4 0 0]", "Singular pattern matrix"},
    };
    for (const auto& c : cases) {
        ErrorCapture errors;
        RecordingDev dev;
        RunPage({"/Pattern cs /P scn 0 0 20 10 re f 0 0 m 1 1 l S",
                 "/Pattern << /P 5 0 R >>",
                 {TilingPattern(c.dict + " /Resources << /XObject << /Im 6 0 R >> >>", "/Im Do"),
                  kImage1x1},
                 "",
                 ""},
                &dev);
        EXPECT_EQ(dev.Count("DrawImage"), 0) << c.dict;
        EXPECT_EQ(dev.Count("Stroke"), 1) << c.dict;
        EXPECT_TRUE(errors.Has(c.message)) << c.dict;
    }
}

TEST(ContentInterpreterPatterns, SelfPaintingAndTinyStepPatternsEnd) {
    {
        // The cell fills with its own pattern: counted in the form depth.
        RecordingDev dev;
        RunPage({"/Pattern cs /P scn 0 0 20 10 re f",
                 "/Pattern << /P 5 0 R >>",
                 {TilingPattern("/XStep 100 /YStep 100 /Resources << /Pattern << /P 5 0 R >> >>",
                                "/Pattern cs /P scn 0 0 5 5 re f")},
                 "",
                 ""},
                &dev);
        // The recursion is cut without leaving any state pushed.
        EXPECT_EQ(dev.Count("SaveState"), dev.Count("RestoreState"));
    }
    {
        ErrorCapture errors;
        RecordingDev dev;
        // A 0.001 step over a 200 by 100 box asks for 200000 by 100000 cells. The count is capped
        // at kMaxPatternCells and a message says so.
        RunPage({"/Pattern cs /P scn 0 0 200 100 re f",
                 "/Pattern << /P 5 0 R >>",
                 {TilingPattern("/XStep 0.001 /YStep 0.001", "0 0 m 1 1 l S")},
                 "",
                 ""},
                &dev);
        EXPECT_LE(dev.Count("Stroke"), ContentInterpreter::kMaxPatternCells);
        EXPECT_TRUE(errors.Has("Too many tiling pattern cells; the pattern is drawn in part"));
    }
}

// A fill that reaches its cap (of cells, or of work when its cells are costly) is drawn in
// part, and the page goes on under the default budget: the image after it is drawn and the
// page is not reported cut. A letter page of 2-point cells is such a fill.
TEST(ContentInterpreterPatterns, APageGoesOnAfterACappedFill) {
    // The first case asks for 306 * 396 = 121176 cells of 2 points over the 612 by 792 page. The
    // second has far fewer cells, but each cell runs 10000 operators.
    struct Case {
        const char* what;
        std::string steps;
        std::string cell;
    };
    std::string costly;
    for (int i = 0; i < 10000; ++i) costly += "0 0 m\n";
    const Case cases[] = {
        {"a hatch of 2-point cells", "/XStep 2 /YStep 2", "0 0 m 2 2 l S"},
        {"cells of ten thousand operators", "/XStep 20 /YStep 20", costly},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ErrorCapture errors;
        RecordingDev dev;
        // The image after the fill must still be drawn: scale 20 at (5,5), with y flipped against
        // the height 792, gives [20 0 0 -20 5 787].
        PageSpec spec{"/Pattern cs /P scn 0 0 612 792 re f q 20 0 0 20 5 5 cm /Im Do Q",
                      "/Pattern << /P 5 0 R >> /XObject << /Im 6 0 R >>",
                      {TilingPattern(c.steps, c.cell), kImage1x1},
                      "",
                      ""};
        spec.mediaBox = "[0 0 612 792]";
        auto pdf = MakePdf(spec);
        EXPECT_TRUE(DisplayPage(pdf->Page(1), &dev, 72, 72, 0, true, false, false, nullptr, nullptr,
                                nullptr, nullptr, ContentInterpreter::kDefaultWorkBudget));
        EXPECT_EQ(dev.Only("DrawImage"),
                  std::vector<std::string>{"DrawImage 6R 1x1 bpc8 [20 0 0 -20 5 787]"});
        EXPECT_TRUE(errors.Has("Too many tiling pattern cells; the pattern is drawn in part"));
        EXPECT_FALSE(
            errors.Has("Page content exceeds its work budget; the rest of the page is skipped"));
        EXPECT_EQ(dev.Count("SaveState"), dev.Count("RestoreState"));
    }
}

// A Letter page hatched with 2-point cells in strips, none of them capped, completes: the
// default budget holds the cells of a whole page of such a hatch however it is split.
TEST(ContentInterpreterPatterns, ALetterPageHatchedInStripsCompletes) {
    std::string content = "/Pattern cs /P scn\n";
    // Strips start at y = 0, 99, ..., 693: eight strips of 99 points that together cover the full
    // 792.
    for (int y = 0; y < 792; y += 99) content += "0 " + std::to_string(y) + " 612 99 re f\n";
    content += "/Im Do";
    ErrorCapture errors;
    RecordingDev dev;
    PageSpec spec{content,
                  "/Pattern << /P 5 0 R >> /XObject << /Im 6 0 R >>",
                  {TilingPattern("/XStep 2 /YStep 2", "0 0 m 2 2 l S", "[0 0 2 2]"), kImage1x1},
                  "",
                  ""};
    spec.mediaBox = "[0 0 612 792]";
    auto pdf = MakePdf(spec);
    EXPECT_TRUE(DisplayPage(pdf->Page(1), &dev, 72, 72, 0, true, false, false, nullptr, nullptr,
                            nullptr, nullptr, ContentInterpreter::kDefaultWorkBudget));
    // Each strip's cells cover it: 306 x 396 cells of the page and a row or column more.
    EXPECT_GE(dev.Count("Stroke"), 306 * 396);
    EXPECT_EQ(dev.Count("DrawImage"), 1);
    EXPECT_FALSE(errors.Has("Too many tiling pattern cells; the pattern is drawn in part"));
    EXPECT_FALSE(
        errors.Has("Page content exceeds its work budget; the rest of the page is skipped"));
}

// The cap is a share of the page's budget: with a budget set, a fill stops at its tenth, and
// two such fills leave the page within it.
TEST(ContentInterpreterPatterns, AFillTakesAtMostItsShareOfTheBudget) {
    const uint64_t budget = 2000000;
    ErrorCapture errors;
    RecordingDev dev;
    PageSpec spec{"/Pattern cs /P scn 0 0 612 792 re f 0 0 612 792 re f /Im Do",
                  "/Pattern << /P 5 0 R >> /XObject << /Im 6 0 R >>",
                  {TilingPattern("/XStep 2 /YStep 2", "0 0 m 2 2 l S"), kImage1x1},
                  "",
                  ""};
    spec.mediaBox = "[0 0 612 792]";
    auto pdf = MakePdf(spec);
    EXPECT_TRUE(DisplayPage(pdf->Page(1), &dev, 72, 72, 0, true, false, false, nullptr, nullptr,
                            nullptr, nullptr, budget));
    // Each cell: the form's start, its three operators and one for the cell.
    const int perCell = int(ContentInterpreter::kFormWork) + 4;
    // The cap is recomputed from the interpreter's constants. Both fills stop at it, each cell
    // stroking once, so about 2 * cells strokes are expected, give or take 2.
    const int cells = int(budget / ContentInterpreter::kPatternWorkShare) / perCell + 1;
    EXPECT_NEAR(dev.Count("Stroke"), 2 * cells, 2);
    EXPECT_EQ(dev.Count("DrawImage"), 1);
}

// Many draws of one small image (a map's markers) are a busy page, not a hostile one: each
// costs what a form's start does, whatever its size, and the page completes.
TEST(ContentInterpreterImages, TenThousandDrawsOfAnImageComplete) {
    std::string content;
    // Ten thousand draws of a 100 by 100 image at origins on a 100 by 100 grid, then one more
    // image that must be drawn at the end.
    for (int i = 0; i < 10000; ++i)
        content += "q 5 0 0 5 " + std::to_string(i % 100) + " " + std::to_string(i / 100) +
                   " cm /M Do Q\n";
    content += "/Im Do";
    ErrorCapture errors;
    RecordingDev dev;
    auto pdf = MakePdf({content,
                        "/XObject << /M 5 0 R /Im 6 0 R >>",
                        {MemoryPdf::StreamObj("/Subtype /Image /Width 100 /Height 100 "
                                              "/ColorSpace /DeviceGray /BitsPerComponent 8",
                                              std::string(10000, 'm')),
                         kImage1x1},
                        "",
                        ""});
    EXPECT_TRUE(DisplayPage(pdf->Page(1), &dev, 72, 72, 0, true, false, false, nullptr, nullptr,
                            nullptr, nullptr, ContentInterpreter::kDefaultWorkBudget));
    EXPECT_EQ(dev.Count("DrawImage 5R"), 10000);
    EXPECT_EQ(dev.Count("DrawImage 6R"), 1);
    EXPECT_FALSE(
        errors.Has("Page content exceeds its work budget; the rest of the page is skipped"));
}

// An image a device takes costs the budget what starting a form does, whatever its size: a
// page of many draws of a small image is cut after a bounded number, like a page of many
// forms, and a thousand draws of a larger one fit. A hidden image whose samples the
// interpreter reads through itself costs by its size.
TEST(ContentInterpreterImages, ImagesCountInTheBudget) {
    struct Case {
        const char* what;
        const char* image;
        int draws;
        bool hidden;
        bool completes;
        int drawn;
    };
    const uint64_t budget = 200000;
    // With each draw costing kImageWork + 1 units, budget / (kImageWork + 1) draws fit, and the
    // expected count is one more.
    const int cut = int(budget / (ContentInterpreter::kImageWork + 1)) + 1;
    const Case cases[] = {
        {"small, drawn", "/Width 1 /Height 1", 5000, false, false, cut},
        {"larger, drawn", "/Width 100 /Height 100", 1000, false, true, 1000},
        {"larger, hidden and read through", "/Width 100 /Height 100", 1000, true, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PageSpec spec;
        spec.catalogExtra = "/OCProperties << /OCGs [6 0 R] /D << /OFF [6 0 R] >> >>";
        spec.resources = "/XObject << /I 5 0 R >> /Properties << /Off 6 0 R >>";
        spec.extra = {MemoryPdf::StreamObj(std::string("/Subtype /Image /ColorSpace /DeviceGray "
                                                       "/BitsPerComponent 8 ") +
                                               c.image,
                                           std::string(10000, 'i')),
                      "<< /Type /OCG /Name (off) >>"};
        for (int i = 0; i < c.draws; ++i) spec.content += "/I Do\n";
        // In the hidden case the draws sit in the OFF group, so none reaches the device, and 1000
        // of them are expected to cut the page.
        if (c.hidden) spec.content = "/OC /Off BDC " + spec.content + "EMC ";
        spec.content += "0 0 m 1 1 l S";
        ErrorCapture errors;
        RecordingDev dev;
        dev.charCount = true;
        auto pdf = MakePdf(spec);
        EXPECT_EQ(DisplayPage(pdf->Page(1), &dev, 72, 72, 0, true, false, false, nullptr, nullptr,
                              nullptr, nullptr, budget),
                  c.completes);
        EXPECT_EQ(dev.Count("DrawImage"), c.drawn);
        // The final stroke runs only when the page completes.
        EXPECT_EQ(dev.Count("Stroke"), c.completes ? 1 : 0);
        EXPECT_EQ(
            errors.Has("Page content exceeds its work budget; the rest of the page is skipped"),
            !c.completes);
    }
}

TEST(ContentInterpreterText, FontWidthsMoveThePen) {
    struct PosDev : RecordingDev {
        std::vector<std::string> pos;
        void DrawChar(GraphicsState*, double x, double y, double dx, double, double, double,
                      uint32_t code, int, const uint32_t*, int) override {
            pos.push_back(std::to_string(code) + "@" + Num(x) + "," + Num(y) + "+" + Num(dx));
        }
    } dev;
    dev.drawChar = true;
    ErrorCapture errors;
    // With widths 500 and 1000 at size 10 and Tc 2, B starts at 5 + 7 = 12 and advances 10 + 2 =
    // 12. /Nope after the string only adds an error.
    RunPage({"BT /F1 10 Tf 1 0 0 1 5 50 Tm 2 Tc (AB) Tj /Nope 3 Tf ET",
             "/Font << /F1 5 0 R >>",
             {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 65 /LastChar 66 "
              "/Widths [500 1000] >>"},
             "",
             ""},
            &dev);
    // User space; the advance takes the character spacing: A is 0.5 × 10 + 2.
    EXPECT_EQ(dev.pos, (std::vector<std::string>{"65@5,50+7", "66@12,50+12"}));
    EXPECT_TRUE(errors.Has("Unknown font tag 'Nope'"));
}

// The glyph procedure shows itself again through the font's own resources, so only the nesting
// limit stops it: one stroke per level, kMaxType3Depth in all.
TEST(ContentInterpreterText, Type3GlyphProceduresRunAndTheirNestingIsBounded) {
    struct Type3Dev : RecordingDev {
        bool InterpretsType3Glyphs() override { return true; }
    } dev;
    // Glyph "a" strokes a line and shows itself again.
    std::vector<std::string> extra = {
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [0.001 0 0 0.001 0 0] "
        "/FirstChar 97 /LastChar 97 /Widths [1000] /Encoding << /Differences [97 /a] >> "
        "/CharProcs << /a 6 0 R >> /Resources << /Font << /T 5 0 R >> >> >>",
        MemoryPdf::StreamObj("", "1000 0 d0 0 0 m 1 1 l S BT /T 1000 Tf (a) Tj ET"),
    };
    RunPage({"BT /T 12 Tf (a) Tj ET", "/Font << /T 5 0 R >>", extra, "", ""}, &dev);
    EXPECT_EQ(dev.Count("Stroke"), ContentInterpreter::kMaxType3Depth);
    EXPECT_EQ(dev.Count("SaveState"), dev.Count("RestoreState"));
}

// The interpreter is built directly over the document with a 200 by 100 box, bypassing
// DisplayPage. Its inner scope ends before the checks.
TEST(ContentInterpreterAnnotations, AppearanceIsScaledOntoTheRectangle) {
    auto pdf = MakePdf({"",
                        "/XObject << /Im 6 0 R >>",
                        {MemoryPdf::StreamObj("/Subtype /Form /BBox [0 0 10 10] /Resources << "
                                              "/XObject << /Im 6 0 R >> >>",
                                              "q 10 0 0 10 0 0 cm /Im Do Q"),
                         kImage1x1},
                        "",
                        ""});
    RecordingDev dev;
    {
        PdfRectangle box{0, 0, 200, 100};
        ContentInterpreter interp(pdf->Doc(), &dev, 1, nullptr, 72, 72, &box, nullptr, 0, nullptr,
                                  nullptr);
        ScopedObject ap;
        // Object 5, the appearance form, is fetched into ap.
        pdf->Doc()->GetXRef()->Fetch(5, 0, ap.get());
        interp.DrawAnnotation(ap.get(), 100, 10, 120, 20);
        interp.DrawAnnotation(ap.get(), 100, 10, 100, 20);  // empty: nothing
        const double rgb[3] = {1, 0, 0};
        // A red border of width 1 around the same rectangle gives the single Stroke.
        interp.DrawAnnotationBorder(rgb, 1, nullptr, true, 100, 10, 120, 20);
    }
    // Scaled by 2 in x and 1 in y, placed at (100, 10), page y flipped.
    EXPECT_EQ(dev.Only("DrawImage"),
              std::vector<std::string>{"DrawImage 6R 1x1 bpc8 [20 0 0 -10 100 90]"});
    EXPECT_EQ(dev.Count("Stroke"), 1);
}

// The stream's /Length is 0 while it still holds 120 operators. Every progress value must stay
// within 0..100.
TEST(ContentInterpreterPage, ProgressWithAZeroLength) {
    std::string ops;
    for (int i = 0; i < 120; ++i) ops += "0 0 m\n";
    MemoryPdf pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 4 0 R >>",
                   "<< /Length 0 >>\nstream\n" + ops + "endstream"});
    RecordingDev dev;
    std::vector<int> seen;
    DisplayPage(
        pdf.Page(1), &dev, 72, 72, 0, true, false, false, nullptr, nullptr,
        [](void* d, int, int percent) { static_cast<std::vector<int>*>(d)->push_back(percent); },
        &seen);
    ASSERT_FALSE(seen.empty());
    for (int p : seen) {
        EXPECT_GE(p, 0);
        EXPECT_LE(p, 100);
    }
}

TEST(ContentInterpreterPage, PrintCommandsWritesEachOperatorWithItsOperands) {
    std::string path = ::testing::TempDir() + "interp-print-commands.rc";
    {
        std::ofstream rc(path);
        rc << "printCommands yes\n";
    }
    // The settings file turns on printCommands. The scope makes the run context current and is
    // ended before the checks.
    LibrarySettings settings(path.c_str());
    RunContext run;
    run.UseSettings(&settings);
    auto scope = std::make_unique<RunContextScope>(&run);
    RecordingDev dev;
    ::testing::internal::CaptureStdout();
    RunPage({"0.25 -1.5 m /Tag BMC EMC 7", "", {}, "", ""}, &dev);
    std::string out = ::testing::internal::GetCapturedStdout();
    scope.reset();
    // Each operator is printed with its operands, BMC's tag appears as marked content, and the 7
    // left at the end is reported as one leftover.
    EXPECT_NE(out.find("m 0.25 -1.5\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  marked content: Tag \n"), std::string::npos) << out;
    EXPECT_NE(out.find("1 leftovers: 7\n"), std::string::npos) << out;
}

namespace {

// Also records the colours in force: each colour update and each fill.
class ColorRecordingDev : public RecordingDev {
public:
    // Prints the integers stored in ColorValue: in these tests 1 is 65536, 0.5 is 32768 and 0.25
    // is 16384. A null space prints nothing.
    static std::string Color(const GfxColorSpace* cs, const ColorValue& c) {
        std::string s;
        int n = cs ? cs->GetComponentCount() : 0;
        for (int i = 0; i < n; ++i) s += " " + std::to_string(c.c[i]);
        return s;
    }
    void UpdateFillColor(GraphicsState* st) override {
        calls.push_back("UpdateFillColor" + Color(st->GetFillColorSpace(), st->GetFillColor()));
    }
    void UpdateStrokeColor(GraphicsState* st) override {
        calls.push_back("UpdateStrokeColor" +
                        Color(st->GetStrokeColorSpace(), st->GetStrokeColor()));
    }
    void Fill(GraphicsState* st) override {
        calls.push_back("Fill" + Color(st->GetFillColorSpace(), st->GetFillColor()));
    }
    // Records the mask's reference, size and flags, then hands the data to the base DrawImageMask.
    void SetSoftMaskFromImageMask(GraphicsState* st, PdfObject* ref, Stream* str, int w, int h,
                                  bool invert, bool inl) override {
        std::string r = "-";
        if (ref && ref->IsRef()) r = std::to_string(ref->GetRefNum()) + "R";
        calls.push_back("SetSoftMaskFromImageMask " + r + " " + std::to_string(w) + "x" +
                        std::to_string(h) + (invert ? " invert" : "") + (inl ? " inline" : ""));
        // Reads an inline image's data through, as the default does.
        OutputDev::DrawImageMask(st, ref, str, w, h, invert, inl);
    }
};

// An uncoloured (PaintType 2) pattern whose step of 100 leaves a single cell over the 20 by 10
// test areas, so one cell means one Fill.
std::string UncolouredPattern(const std::string& content) {
    return MemoryPdf::StreamObj(
        "/PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 10 10] /XStep 100 /YStep 100 "
        "/Resources << >>",
        content);
}

// RgbPat and GrayPat are Pattern spaces over RGB and gray, and P is object 5.
const char* kPatternSpaces =
    "/ColorSpace << /RgbPat [/Pattern /DeviceRGB] /GrayPat [/Pattern /DeviceGray] >> "
    "/Pattern << /P 5 0 R >>";

}  // namespace

TEST(ContentInterpreterPatterns, UncolouredCellsPaintInTheColourGivenWithThePattern) {
    {
        ColorRecordingDev dev;
        RunPage({"/RgbPat cs 1 0 0.5 /P scn 0 0 20 10 re f",
                 kPatternSpaces,
                 {UncolouredPattern("0 0 5 5 re f")},
                 "",
                 ""},
                &dev);
        // The cell's own fill takes the colour given with the pattern: 1 0 0.5 becomes 65536 0
        // 32768.
        EXPECT_EQ(dev.Only("Fill"), std::vector<std::string>{"Fill 65536 0 32768"});
        auto updates = dev.Only("UpdateFillColor");
        EXPECT_NE(std::find(updates.begin(), updates.end(), "UpdateFillColor 65536 0 32768"),
                  updates.end());
    }
    {
        // A stroke: the stroke colour paints the cell, fills in it included.
        ColorRecordingDev dev;
        RunPage({"/RgbPat CS 0 1 0 /P SCN 0 0 m 20 10 l S",
                 kPatternSpaces,
                 {UncolouredPattern("0 0 5 5 re f")},
                 "",
                 ""},
                &dev);
        EXPECT_EQ(dev.Count("Stroke"), 0);
        EXPECT_EQ(dev.Only("Fill"), std::vector<std::string>{"Fill 0 65536 0"});
    }
    {
        // The colour outlives the pattern change and the cell.
        ColorRecordingDev dev;
        RunPage({"/GrayPat cs 0.25 /P scn 0 0 20 10 re f /DeviceGray cs 0 0 5 5 re f",
                 kPatternSpaces,
                 {UncolouredPattern("0 0 5 5 re f")},
                 "",
                 ""},
                &dev);
        // The cell paints at 0.25 (16384). The later DeviceGray fill gets that space's initial 0.
        EXPECT_EQ(dev.Only("Fill"), (std::vector<std::string>{"Fill 16384", "Fill 0"}));
    }
}

TEST(ContentInterpreterPatterns, ScnOperandsMustFitTheUnderlyingSpace) {
    struct Case {
        std::string content;
        std::string message;  // empty: none
        int fills;            // cells painted
    };
    // Operands before the pattern name must match the underlying space. Two for gray are refused;
    // one for a Pattern space with no underlying space is refused, and none is accepted there.
    // With no name or an unknown name, no cell is painted. The last case reports too few RGB
    // operands yet still fills.
    const Case cases[] = {
        {"/GrayPat cs 0.5 0.5 /P scn 0 0 20 10 re f",
         "Incorrect number of arguments in 'scn' command", 0},
        {"/GrayPat CS 0.5 0.5 /P SCN 0 0 m 20 10 l S",
         "Incorrect number of arguments in 'SCN' command", 0},
        {"/Pattern cs 0.5 /P scn 0 0 20 10 re f", "Incorrect number of arguments in 'scn' command",
         0},
        {"/Pattern cs /P scn 0 0 20 10 re f", "", 1},
        {"/GrayPat cs scn 0 0 20 10 re f", "", 0},
        {"/GrayPat cs 0.5 /Nope scn 0 0 20 10 re f", "", 0},
        {"/DeviceRGB cs 1 0 scn 0 0 1 1 re f", "Incorrect number of arguments in 'scn' command", 1},
    };
    for (const auto& c : cases) {
        ErrorCapture errors;
        ColorRecordingDev dev;
        RunPage({c.content, kPatternSpaces, {UncolouredPattern("0 0 5 5 re f")}, "", ""}, &dev);
        EXPECT_EQ(dev.Count("Fill"), c.fills) << c.content;
        if (!c.message.empty()) {
            EXPECT_TRUE(errors.Has(c.message)) << c.content;
        }
    }
}

namespace {

// Also records the flatness and the dash the operators set (not the page's first values).
class StateRecordingDev : public ColorRecordingDev {
public:
    // UpdateAll delivers the page's first values. starting_ keeps them out of the record, so only
    // values set by operators are listed.
    void UpdateAll(GraphicsState* st) override {
        starting_ = true;
        ColorRecordingDev::UpdateAll(st);
        starting_ = false;
    }
    void UpdateFlatness(GraphicsState* st) override {
        if (!starting_) calls.push_back("Flatness " + std::to_string(st->GetFlatness()));
    }
    void UpdateLineDash(GraphicsState* st) override {
        if (starting_) return;
        std::string s = "LineDash";
        for (double d : st->GetLineDash()) s += " " + Num(d);
        calls.push_back(s + " phase " + Num(st->GetLineDashPhase()));
    }

private:
    bool starting_ = false;
};

}  // namespace

TEST(ContentInterpreterState, OperatorsTakeWhatTheyAreGiven) {
    struct Case {
        std::string content;
        std::string calls;                // the calls whose text starts with it...
        std::vector<std::string> expect;  // ...in order
        std::string message;              // a message expected, or empty for none at all
    };
    // 12.9 becomes 12 and -3.7 becomes -3 (truncation toward zero), and 99999999999 is held at the
    // largest int, 2147483647.
    const Case cases[] = {
        // Flatness: the integer part, not held to 0..100.
        {"12.9 i", "Flatness", {"Flatness 12"}, ""},
        {"-3.7 i", "Flatness", {"Flatness -3"}, ""},
        {"250 i", "Flatness", {"Flatness 250"}, ""},
        {"99999999999 i", "Flatness", {"Flatness 2147483647"}, ""},
        // A dash element that is no number counts as 0; the dash is set all the same.
        {"[3 /x 2] 1 d", "LineDash", {"LineDash 3 0 2 phase 1"}, ""},
        {"[(a)] 0 d", "LineDash", {"LineDash 0 phase 0"}, ""},
        {"[] 0 d", "LineDash", {"LineDash phase 0"}, ""},
        // A pattern paints its cell; a bad space named after it leaves no pattern (the
        // space stays the Pattern space, so nothing is painted).
        {"/GrayPat cs 0.5 /P scn 0 0 20 10 re f", "Fill", {"Fill 32768"}, ""},
        {"/GrayPat cs 0.5 /P scn /Nope cs 0 0 20 10 re f", "Fill", {}, "Bad color space (fill)"},
        {"/GrayPat CS 0.5 /P SCN /Nope CS 0 0 m 20 10 l S", "Fill", {}, "Bad color space (stroke)"},
        // A bad space leaves the space and the colour as they were.
        {"/DeviceRGB cs 1 0 0 sc /Nope cs 0 0 1 1 re f",
         "Fill",
         {"Fill 65536 0 0"},
         "Bad color space (fill)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        ErrorCapture errors;
        StateRecordingDev dev;
        RunPage({c.content, kPatternSpaces, {UncolouredPattern("0 0 5 5 re f")}, "", ""}, &dev);
        // Only calls whose text starts with c.calls are compared, in order.
        EXPECT_EQ(dev.Only(c.calls), c.expect);
        if (c.message.empty()) {
            EXPECT_TRUE(errors.Messages().empty()) << errors.Messages()[0];
        } else {
            EXPECT_TRUE(errors.Has(c.message));
        }
    }
}

TEST(ContentInterpreterPatterns, ImageMaskInAPatternSpaceIsAMaskedPatternFill) {
    const std::string mask =
        MemoryPdf::StreamObj("/Subtype /Image /Width 8 /Height 2 /ImageMask true", "ab");
    {
        ColorRecordingDev dev;
        // In a Pattern space the image mask becomes a soft mask over a pattern fill. There is no
        // DrawImageMask; instead SetSoftMaskFromImageMask precedes the cell's fill at 0.5 (32768).
        RunPage({"/GrayPat cs 0.5 /P scn q 20 0 0 10 0 0 cm /Im Do Q 0 0 1 1 re S",
                 std::string(kPatternSpaces) + " /XObject << /Im 6 0 R >>",
                 {UncolouredPattern("0 0 5 5 re f"), mask},
                 "",
                 ""},
                &dev);
        EXPECT_EQ(dev.Count("DrawImageMask"), 0);
        std::vector<std::string> seq;
        for (const auto& call : dev.calls) {
            if (call.rfind("SaveState", 0) == 0 || call.rfind("RestoreState", 0) == 0 ||
                call.rfind("SetSoftMask", 0) == 0 || call.rfind("EoClip", 0) == 0 ||
                call.rfind("Clip", 0) == 0 || call.rfind("Fill", 0) == 0 ||
                call.rfind("Stroke", 0) == 0)
                seq.push_back(call);
        }
        // page save, "q", the mask's save, the pattern's state stack, the
        // cell form's save and its box clip.
        const std::vector<std::string> want = {
            "SaveState",    "SaveState",    "SaveState",    "SetSoftMaskFromImageMask 6R 8x2",
            "SaveState",    "EoClip",       "SaveState",    "Clip",
            "Fill 32768",   "RestoreState", "RestoreState", "RestoreState",
            "RestoreState", "Stroke",       "RestoreState"};
        EXPECT_EQ(seq, want);
    }
    {
        // Inline: the data is read through and the operators after it run.
        ColorRecordingDev dev;
        RunPage({"/Pattern cs /P scn BI /W 8 /H 2 /BPC 1 /IM true ID\nab EI 0 0 1 1 re S",
                 std::string(kPatternSpaces),
                 {TilingPattern("/XStep 100 /YStep 100 /Resources << >>", "0 0 5 5 re f")},
                 "",
                 ""},
                &dev);
        // An inline mask has no reference, so it prints as '-'.
        EXPECT_EQ(dev.Count("SetSoftMaskFromImageMask - 8x2 inline"), 1);
        EXPECT_EQ(dev.Count("DrawImageMask"), 0);
        EXPECT_EQ(dev.Count("Fill"), 1);
        EXPECT_EQ(dev.Count("Stroke"), 1);
    }
    {
        // Outside a Pattern space the mask goes to the device as it is.
        ColorRecordingDev dev;
        // Here object 5 is the mask itself, since no pattern is involved.
        RunPage({"/DeviceGray cs 0.5 sc /Im Do", "/XObject << /Im 5 0 R >>", {mask}, "", ""}, &dev);
        EXPECT_EQ(dev.Count("DrawImageMask 5R 8x2"), 1);
        EXPECT_EQ(dev.Count("SetSoftMaskFromImageMask"), 0);
    }
}

namespace {

// Records each character's position, advance and code, and the render modes
// the device is told.
struct TextDev : RecordingDev {
    // One entry per character: code/bytes@x,y+dx,dy, then o and the origin offset.
    std::vector<std::string> chars;
    std::vector<int> modes;
    // The answer given to InterpretsType3Glyphs, set per test.
    bool type3 = false;
    bool InterpretsType3Glyphs() override { return type3; }
    void DrawChar(GraphicsState*, double x, double y, double dx, double dy, double ox, double oy,
                  uint32_t code, int n, const uint32_t*, int) override {
        chars.push_back(std::to_string(code) + "/" + std::to_string(n) + "@" + Num(x) + "," +
                        Num(y) + "+" + Num(dx) + "," + Num(dy) + "o" + Num(ox) + "," + Num(oy));
    }
    void UpdateRenderMode(GraphicsState* st) override { modes.push_back(st->GetRender()); }
};

const char* const kHelvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

}  // namespace

TEST(ContentInterpreterText, ShowingWithoutAFontReportsEachOperator) {
    ErrorCapture errors;
    RecordingDev dev;
    // Each of the four show operators reports its own message when no font is set. /F9 is not in
    // the resources, so the last Tj has no font either.
    RunPage({"BT (a) Tj [(b)] TJ (c) ' 1 2 (d) \" /F9 12 Tf (e) Tj ET", "", {}, "", ""}, &dev);
    EXPECT_TRUE(errors.Has("No font in show"));
    EXPECT_TRUE(errors.Has("No font in show/space"));
    EXPECT_TRUE(errors.Has("No font in move/show"));
    EXPECT_TRUE(errors.Has("No font in move/set/show"));
    EXPECT_EQ(dev.Count("DrawString"), 0);
    EXPECT_EQ(dev.Count("UpdateFont"), 1);  // the page's own
}

TEST(ContentInterpreterText, UnknownTagKeepsThePreviousFontAndSize) {
    TextDev dev;
    dev.drawChar = true;
    ErrorCapture errors;
    // /Nope is unknown, so size 10 is kept rather than 20.
    RunPage({"BT /F1 10 Tf /Nope 20 Tf (A) Tj ET", "/Font << /F1 5 0 R >>", {kHelvetica}, "", ""},
            &dev);
    EXPECT_TRUE(errors.Has("Unknown font tag 'Nope'"));
    // Helvetica's A is 667 units wide, at size 10.
    EXPECT_EQ(dev.chars, (std::vector<std::string>{"65/1@0,0+6.67,0o0,0"}));
}

TEST(ContentInterpreterText, WordSpacingOnlyForSingleByteSpaces) {
    TextDev dev;
    dev.drawChar = true;
    std::vector<std::string> extra = {
        kHelvetica,
        "<< /Type /Font /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [7 0 R] >>",
        "<< /Type /Font /Subtype /CIDFontType2 /CIDSystemInfo << /Registry (Adobe) /Ordering "
        "(Identity) >> /DW 500 >>"};
    // Helvetica's space is 278 units: 2.78 at size 10, plus Tw 5, gives 7.78. The Type0 code
    // 0x0020 takes the default width 500 (that is, 5) with no word spacing, and starts where the
    // first character ended.
    RunPage({"BT 5 Tw /F1 10 Tf ( ) Tj /C 10 Tf <0020> Tj ET", "/Font << /F1 5 0 R /C 6 0 R >>",
             extra, "", ""},
            &dev);
    EXPECT_EQ(dev.chars, (std::vector<std::string>{"32/1@0,0+7.78,0o0,0", "32/2@7.78,0+5,0o0,0"}));
}

TEST(ContentInterpreterText, VerticalWritingMovesDown) {
    TextDev dev;
    dev.drawChar = true;
    std::vector<std::string> extra = {
        "<< /Type /Font /Subtype /Type0 /Encoding /Identity-V /DescendantFonts [6 0 R] >>",
        "<< /Type /Font /Subtype /CIDFontType0 /CIDSystemInfo << /Registry (Adobe) /Ordering "
        "(Identity) >> /W2 [2 2 -500 400 700] >>"};
    // The second glyph's W2 entry gives a vertical advance of -500, so -5 + 2 = -3, and an origin
    // of (400,700)/1000 em, that is (4,7). y runs 100, then 100 - 8 = 92, then 92 - 3 - 1 = 88.
    RunPage({"BT /V 10 Tf 1 0 0 1 100 100 Tm 2 Tc <00010002> Tj [100 <0001>] TJ ET",
             "/Font << /V 5 0 R >>", extra, "", ""},
            &dev);
    // Default vertical advance -1 em plus Tc; origin half the default width
    // across and 0.88 em up; the TJ number moves down by 1 (100/1000 em).
    EXPECT_EQ(dev.chars, (std::vector<std::string>{"1/2@100,100+0,-8o5,8.8", "2/2@100,92+0,-3o4,7",
                                                   "1/2@100,88+0,-8o5,8.8"}));
    // Without drawChar, the two-byte string goes to DrawString as one call.
    RecordingDev whole;
    RunPage({"BT /V 10 Tf (\\000\\001) Tj ET", "/Font << /V 5 0 R >>", extra, "", ""}, &whole);
    EXPECT_EQ(whole.Count("DrawString"), 1);
}

TEST(ContentInterpreterText, PatternFilledTextClipsThenPaints) {
    TextDev dev;
    std::vector<std::string> extra = {
        kHelvetica,
        MemoryPdf::StreamObj("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] "
                             "/XStep 10 /YStep 10",
                             "0 0 m 10 10 l S"),
    };
    // Render mode 2 with a Pattern fill: the string is shown once to build a clip, then painted by
    // the pattern's cells.
    RunPage({"BT /F1 10 Tf /Pattern cs /P scn 2 Tr 0 0 Td (AB) Tj ET",
             "/Font << /F1 5 0 R >> /Pattern << /P 6 0 R >>", extra, "", ""},
            &dev);
    // Shown with mode 5 (stroke and clip), filled with mode 0; the restore
    // brings mode 2 back with the rest of the state.
    EXPECT_EQ(dev.modes, (std::vector<int>{2, 5, 0}));
    EXPECT_GT(dev.Count("Stroke"), 0);  // the pattern's cells
    EXPECT_EQ(dev.Count("DrawString"), 1);
}

TEST(ContentInterpreterText, MissingType3GlyphProcedureIsReported) {
    TextDev dev;
    dev.type3 = true;
    ErrorCapture errors;
    // Only glyph a has a CharProc, so b is reported and draws nothing, leaving one stroke.
    RunPage({"BT /T 10 Tf (ab) Tj ET",
             "/Font << /T 5 0 R >>",
             {"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [0.001 0 0 0.001 0 "
              "0] /Encoding << /Differences [97 /a /b] >> /CharProcs << /a 6 0 R >> >>",
              MemoryPdf::StreamObj("", "0 0 m 1 1 l S")},
             "",
             ""},
            &dev);
    EXPECT_EQ(dev.Count("Stroke"), 1);
    EXPECT_TRUE(errors.Has("Missing or bad Type3 CharProc entry"));
}

TEST(ContentInterpreterText, PrintCommandsShowsTheSelectedFont) {
    std::string file = ::testing::TempDir() + "/kompax-print-commands-font";
    {
        std::FILE* f = std::fopen(file.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("printCommands yes\n", f);
        std::fclose(f);
    }
    LibrarySettings settings(file.c_str());
    RunContext run;
    run.UseSettings(&settings);
    auto scope = std::make_unique<RunContextScope>(&run);
    RecordingDev dev;
    ::testing::internal::CaptureStdout();
    RunPage({"BT /F1 12.5 Tf ET", "/Font << /F1 5 0 R >>", {kHelvetica}, "", ""}, &dev);
    std::string out = ::testing::internal::GetCapturedStdout();
    scope.reset();
    // The printed line gives the tag, the font's base name and the size 12.5.
    std::remove(file.c_str());
    EXPECT_NE(out.find("  font: tag=F1 name='Helvetica' 12.5\n"), std::string::npos) << out;
}
