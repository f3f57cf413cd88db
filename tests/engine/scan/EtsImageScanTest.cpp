// The image scan over documents made here: effective resolutions of placements (scaled,
// rotated, in forms, patterns and groups, drawn twice, degenerate), masks, unused images, the
// filters that are not recorded, and inline images consumed exactly.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine/EtsEngine.h"
#include "engine/EtsLibrarySteps.h"
#include "engine/EtsScanPhase.h"
#include "engine/base/EtsLog.h"
#include "engine/base/EtsResult.h"
#include "engine/encoders/EtsCompression.h"
#include "engine/options/EtsOptionTable.h"
#include "engine/options/EtsTagSet.h"
#include "engine/scan/EtsImageParams.h"
#include "engine/scan/EtsImageScan.h"
#include "engine/scan/EtsObjectInfo.h"
#include "pdf/core/ByteString.h"
#include "pdf/core/CrossRefTable.h"
#include "pdf/core/DocCatalog.h"
#include "pdf/core/PageAttributes.h"
#include "pdf/core/PdfDict.h"
#include "pdf/core/PdfDocument.h"
#include "pdf/core/PdfPage.h"
#include "pdf/core/RunContext.h"
#include "pdf/core/Stream.h"
#include "pdf/graphics/ContentInterpreter.h"
#include "pdf/graphics/GraphicsRun.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/EtsTestPdf.h"
#include "tests/engine/HostilePdf.h"
#include "tests/support/KompaxTest.h"
#include "tests/support/Psnr.h"
#include "tests/support/ShellCommand.h"

namespace {

using enginetest::SetDeleter;

struct ScannedDoc {
    explicit ScannedDoc(const std::string& path)
        : doc(new PdfDocument(ByteString::CreateFromCString(path.c_str()), nullptr, nullptr)) {}
    ~ScannedDoc() {
        if (options.objects && options.freeObjects) options.freeObjects(options.objects);
    }
    int Scan() {
        EtsLibraryScanSteps steps(doc.get());
        return ets_scan_phase(options, steps);
    }
    const EtsObjectInfo& Row(int n) const { return options.objects[n]; }
    std::unique_ptr<PdfDocument> doc;
    EtsOptions options;
};

std::string Bytes(size_t n, char c = '\x80') {
    return std::string(n, c);
}

TEST(EtsImageScan, MeasuresEveryPlacement) {
    EtsTestPdf pdf;
    // 1 catalog, 2 pages, 3 page one, 4 page two, 5 content one, 6 content two.
    pdf.Add("<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Add("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
    pdf.Add(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R /Resources "
        "<< /XObject << /A 7 0 R /B 8 0 R /F 9 0 R /C 10 0 R /D 11 0 R /E 12 0 R /S 13 0 R "
        "/Z 15 0 R /G 16 0 R /T 17 0 R /H 18 0 R >> /Pattern << /P1 19 0 R >> >> >>");
    pdf.Add(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate 90 /Contents 6 0 R "
        "/Resources << /XObject << /A 7 0 R /B 8 0 R >> >> >>");
    pdf.AddStream("<< >>",
                  "q 250 0 0 10 0 0 cm /A Do Q\n"
                  "q 72 0 0 72 0 0 cm /B Do Q\n"
                  "q 1 0 0 1 100 100 cm /F Do Q\n"
                  "q 0 0 0 0 0 0 cm /D Do Q\n"
                  "q 0 0 0 0 0 0 cm /E Do Q q 100 0 0 100 0 0 cm /E Do Q\n"
                  "q 50 0 0 50 0 0 cm /S Do Q\n"
                  "q 10 0 0 10 0 0 cm /Z Do Q\n"
                  "q 10 0 0 10 0 0 cm BI /W 2 /H 2 /BPC 8 /CS /G ID \x01\xff\x45\x49 EI Q\n"
                  "q 200 0 0 200 0 0 cm /G Do Q\n"
                  "q 1 0 0 1 300 300 cm /T Do Q\n"
                  "q /Pattern cs /P1 scn 0 0 40 40 re f Q\n");
    pdf.AddStream("<< >>",
                  "q 0 250 -10 0 300 0 cm /A Do Q\n"
                  "q 144 0 0 144 0 0 cm /B Do Q\n");
    const std::string gray =
        "/Type /XObject /Subtype /Image /ColorSpace /DeviceGray "
        "/BitsPerComponent 8 ";
    pdf.AddStream("<< " + gray + "/Width 1000 /Height 10 >>", Bytes(10000));  // 7 A
    pdf.AddStream("<< " + gray + "/Width 150 /Height 150 >>", Bytes(22500));  // 8 B
    pdf.AddStream(
        "<< /Type /XObject /Subtype /Form /BBox [0 0 1000 1000] /Matrix [0.5 0 0 0.5 "
        "0 0] /Resources << /XObject << /C 10 0 R >> >> >>",
        "100 0 0 100 0 0 cm /C Do");                                          // 9 F
    pdf.AddStream("<< " + gray + "/Width 100 /Height 100 >>", Bytes(10000));  // 10 C
    pdf.AddStream("<< " + gray + "/Width 10 /Height 10 >>", Bytes(100));      // 11 D
    pdf.AddStream("<< " + gray + "/Width 100 /Height 100 >>", Bytes(10000));  // 12 E
    pdf.AddStream(
        "<< /Type /XObject /Subtype /Image /ColorSpace /DeviceRGB /BitsPerComponent 8 "
        "/Width 100 /Height 100 /SMask 14 0 R >>",
        Bytes(30000));                                                        // 13 S
    pdf.AddStream("<< " + gray + "/Width 100 /Height 100 >>", Bytes(10000));  // 14 mask
    pdf.AddStream("<< " + gray + "/Width 2 /Height 2 /Filter /ASCII85Decode >>",
                  "!!!!!~>");                                                 // 15 Z
    pdf.AddStream("<< " + gray + "/Width 100 /Height 100 >>", Bytes(10000));  // 16 G
    pdf.AddStream(
        "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S "
        "/Transparency >> /Resources << /XObject << /H 18 0 R >> >> >>",
        "100 0 0 100 0 0 cm /H Do");                                       // 17 T
    pdf.AddStream("<< " + gray + "/Width 50 /Height 50 >>", Bytes(2500));  // 18 H
    pdf.AddStream(
        "<< /Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 20 "
        "20] /XStep 20 /YStep 20 /Resources << /XObject << /I 20 0 R >> >> >>",
        "20 0 0 20 0 0 cm /I Do");                                        // 19 P1
    pdf.AddStream("<< " + gray + "/Width 10 /Height 10 >>", Bytes(100));  // 20 I
    pdf.AddStream("<< " + gray + "/Width 10 /Height 10 >>", Bytes(100));  // 21 never
    const std::string path = pdf.Write("scan-placements");

    EtsLogCollector log;
    EtsLogScope scope(log);
    ScannedDoc scan(path);
    ASSERT_TRUE(scan.doc->IsOk());
    ASSERT_EQ(scan.Scan(), ETS_DONE);
    ASSERT_EQ(scan.options.objectCount, 22);

    struct Expect {
        int num;
        double x, y;
    };
    const Expect cases[] = {
        {7, 288, 72},    // scaled; the rotated placement on page two measures the same
        {8, 75, 75},     // 150 dpi on page one, 75 on page two: the lower stays
        {10, 144, 144},  // in a form scaled by one half
        {12, 72, 72},    // a singular placement first does not poison the value
        {13, 144, 144},  // soft-masked image
        {16, 36, 36},    // after an inline image: the content still parses
        {18, 36, 36},    // inside a transparency group
        {20, 36, 36},    // inside a tiling pattern
    };
    for (const Expect& e : cases) {
        SCOPED_TRACE(e.num);
        EXPECT_TRUE(scan.Row(e.num).drawn);
        EXPECT_FALSE(scan.Row(e.num).unused);
        EXPECT_NEAR(scan.Row(e.num).xResolution, e.x, 1e-6);
        EXPECT_NEAR(scan.Row(e.num).yResolution, e.y, 1e-6);
    }
    EXPECT_EQ(scan.Row(7).width, 1000);
    EXPECT_EQ(scan.Row(7).bits, 8);
    EXPECT_EQ(scan.Row(7).components, 1);
    EXPECT_EQ(scan.Row(7).compression, ETS_COMPRESSION_NONE);
    EXPECT_EQ(scan.Row(7).jpegQuality, -1);
    EXPECT_EQ(scan.Row(13).components, 3);
    EXPECT_TRUE(scan.Row(14).mask);
    EXPECT_EQ(scan.Row(14).owner, 13);
    EXPECT_EQ(scan.Row(14).bits, 8);
    // The soft mask is drawn with its image, not by placements of its own: it has no measure
    // of its own (the decisions read its image's).
    EXPECT_TRUE(scan.Row(14).drawn);
    EXPECT_FALSE(scan.Row(14).unused);
    EXPECT_EQ(scan.Row(14).xResolution, -1.0);
    EXPECT_EQ(scan.Row(14).yResolution, -1.0);
    // Drawn only degenerately, only with ASCII85, or never: flagged unused, not measured.
    for (int n : {11, 15, 21}) {
        SCOPED_TRACE(n);
        EXPECT_TRUE(scan.Row(n).unused);
        EXPECT_TRUE(scan.Row(n).drawn);
        EXPECT_EQ(scan.Row(n).xResolution, -1.0);
        EXPECT_TRUE(log.Contains("Found unused image " + std::to_string(n)));
    }
    EXPECT_FALSE(log.Contains("Found unused image 7"));
    EXPECT_FALSE(scan.Row(0).inUse);
    std::remove(path.c_str());
}

TEST(EtsImageScan, SharedSoftMaskTakesTheLaterOwner) {
    EtsTestPdf pdf;
    pdf.Add("<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.Add(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources "
        "<< /XObject << /A 5 0 R /B 6 0 R >> >> >>");
    pdf.AddStream("<< >>", "q 100 0 0 100 0 0 cm /A Do Q q 50 0 0 50 0 0 cm /B Do Q");
    const std::string img =
        "/Type /XObject /Subtype /Image /ColorSpace /DeviceGray "
        "/BitsPerComponent 8 /Width 100 /Height 100 /SMask 7 0 R";
    pdf.AddStream("<< " + img + " >>", Bytes(10000));
    pdf.AddStream("<< " + img + " >>", Bytes(10000, 'x'));
    pdf.AddStream(
        "<< /Type /XObject /Subtype /Image /ColorSpace /DeviceGray /BitsPerComponent 8 "
        "/Width 100 /Height 100 >>",
        Bytes(10000));
    const std::string path = pdf.Write("scan-shared-mask");
    ScannedDoc scan(path);
    ASSERT_EQ(scan.Scan(), ETS_DONE);
    EXPECT_EQ(scan.Row(7).owner, 6);
    EXPECT_EQ(scan.Row(7).xResolution, -1.0);
    std::remove(path.c_str());
}

// A soft mask shared by an image copied as it is (of 4 bits, or shown only by an annotation)
// and an image that is rewritten stays copied with the first, whichever of the two is
// numbered last.
TEST(EtsImageScan, AMaskSharedWithACopiedImageStaysCopiedInEitherOrder) {
    const std::string img =
        "/Type /XObject /Subtype /Image /ColorSpace /DeviceGray /Width 100 /Height 100 /SMask "
        "7 0 R";
    struct Case {
        const char* name;
        std::string copiedDict;
        std::string copiedData;
        bool drawn;  // the page draws the copied image; else only an annotation shows it
    };
    const Case cases[] = {
        {"an image of 4 bits", "<< " + img + " /BitsPerComponent 4 >>", Bytes(5000), true},
        {"an image only an annotation shows", "<< " + img + " /BitsPerComponent 8 >>",
         Bytes(10000, 'z'), false},
    };
    for (const Case& c : cases) {
        for (const bool copiedFirst : {true, false}) {
            SCOPED_TRACE(std::string(c.name) +
                         (copiedFirst ? ", numbered first" : ", numbered last"));
            const int copied = copiedFirst ? 5 : 6, rewritten = copiedFirst ? 6 : 5;
            EtsTestPdf pdf;
            pdf.Add("<< /Type /Catalog /Pages 2 0 R >>");
            pdf.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
            pdf.Add(
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                "/Annots [8 0 R] /Resources << /XObject << /R " +
                std::to_string(rewritten) + " 0 R /C " + std::to_string(copied) + " 0 R >> >> >>");
            pdf.AddStream("<< >>", std::string("q 100 0 0 100 0 0 cm /R Do Q") +
                                       (c.drawn ? " q 100 0 0 100 200 0 cm /C Do Q" : ""));
            const std::string rewrittenDict = "<< " + img + " /BitsPerComponent 8 >>";
            if (copiedFirst) {
                pdf.AddStream(c.copiedDict, c.copiedData);
                pdf.AddStream(rewrittenDict, Bytes(10000));
            } else {
                pdf.AddStream(rewrittenDict, Bytes(10000));
                pdf.AddStream(c.copiedDict, c.copiedData);
            }
            pdf.AddStream(
                "<< /Type /XObject /Subtype /Image /ColorSpace /DeviceGray /BitsPerComponent 8 "
                "/Width 100 /Height 100 >>",
                Bytes(10000, 'm'));
            pdf.Add("<< /Type /Annot /Subtype /Stamp /Rect [0 0 100 100] /AP << /N 9 0 R >> >>");
            pdf.AddStream(
                "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /XObject << "
                "/C " +
                    std::to_string(copied) + " 0 R >> >> >>",
                "100 0 0 100 0 0 cm /C Do");
            const std::string path = pdf.Write("scan-mask-with-copied-image");
            ScannedDoc scan(path);
            ASSERT_EQ(scan.Scan(), ETS_DONE);
            EXPECT_FALSE(scan.Row(rewritten).unused);
            EXPECT_TRUE(scan.Row(7).mask);
            EXPECT_TRUE(scan.Row(7).unused);
            std::remove(path.c_str());
        }
    }
}

// A page cut short by its work budget names the gray image G, which is also the soft mask of
// an image page two draws: G stays copied as it is, whichever of the two is numbered first
// (the mask's owner used to clear the flag).
TEST(EtsImageScan, AMaskThatACutPageNamesStaysCopiedAsItIs) {
    for (const bool maskFirst : {false, true}) {
        SCOPED_TRACE(maskFirst ? "mask numbered first" : "image numbered first");
        const int gray = maskFirst ? 7 : 8, owner = maskFirst ? 8 : 7;
        EtsTestPdf pdf;
        pdf.Add("<< /Type /Catalog /Pages 2 0 R >>");
        pdf.Add("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
        pdf.Add(
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R "
            "/Resources << /XObject << /G " +
            std::to_string(gray) + " 0 R >> /Font << /T 9 0 R >> >> >>");
        pdf.Add(
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R "
            "/Resources << /XObject << /C " +
            std::to_string(owner) + " 0 R >> >> >>");
        const long long kilobytes =
            static_cast<long long>(ContentInterpreter::kDefaultWorkBudget / 10000) + 1;
        pdf.AddStream("<< /Filter /FlateDecode >>",
                      hostile::DeflatedRepeat("q 288 0 0 288 0 0 cm /G Do Q BT /T 1 Tf (",
                                              std::string(1000, 'a'), kilobytes, ") Tj ET\n"));
        pdf.AddStream("<< >>", "q 36 0 0 36 0 0 cm /C Do Q");
        const std::string grayDict =
            "<< /Type /XObject /Subtype /Image /ColorSpace /DeviceGray /BitsPerComponent 8 "
            "/Width 100 /Height 100 >>";
        const std::string ownerDict =
            "<< /Type /XObject /Subtype /Image /ColorSpace /DeviceRGB /BitsPerComponent 8 "
            "/Width 100 /Height 100 /SMask " +
            std::to_string(gray) + " 0 R >>";
        if (maskFirst) pdf.AddStream(grayDict, Bytes(10000));
        pdf.AddStream(ownerDict, Bytes(30000));
        if (!maskFirst) pdf.AddStream(grayDict, Bytes(10000));
        pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
        const std::string path = pdf.Write("scan-cut-mask");
        ScannedDoc scan(path);
        ASSERT_EQ(scan.Scan(), ETS_DONE);
        EXPECT_TRUE(scan.Row(gray).mask);
        EXPECT_TRUE(scan.Row(gray).cutPage);
        EXPECT_TRUE(scan.Row(gray).unused);
        EXPECT_FALSE(scan.Row(owner).unused);
        std::remove(path.c_str());
    }
}

// A mask that pages also draw keeps the measure of its own placements beside its owner: a gray
// image drawn 4 inches wide (25 dpi) that is the soft mask of an image drawn half an inch wide
// (800 dpi), and a stencil drawn at 150 dpi that is another image's /Mask.
TEST(EtsImageScan, AMaskThatPagesDrawKeepsItsOwnMeasure) {
    for (const bool maskFirst : {false, true}) {
        SCOPED_TRACE(maskFirst ? "masks numbered before their images" : "images first");
        const int rgb = maskFirst ? 7 : 5, gray = maskFirst ? 5 : 6;
        const int rgb2 = maskFirst ? 8 : 7, stencil = maskFirst ? 6 : 8;
        EtsTestPdf pdf;
        pdf.Add("<< /Type /Catalog /Pages 2 0 R >>");
        pdf.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        pdf.Add(
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
            "/Resources << /XObject << /C " +
            std::to_string(rgb) + " 0 R /G " + std::to_string(gray) + " 0 R /D " +
            std::to_string(rgb2) + " 0 R /S " + std::to_string(stencil) + " 0 R >> >> >>");
        pdf.AddStream("<< >>",
                      "q 36 0 0 36 0 700 cm /C Do Q q 288 0 0 288 0 0 cm /G Do Q "
                      "q 36 0 0 36 100 700 cm /D Do Q q 288 0 0 288 300 0 cm /S Do Q");
        const std::string grayDict =
            "<< /Type /XObject /Subtype /Image /ColorSpace /DeviceGray /BitsPerComponent 8 "
            "/Width 100 /Height 100 >>";
        // A stencil is measured only when filtered.
        const std::string stencilDict =
            "<< /Type /XObject /Subtype /Image /ImageMask true /Width 600 /Height 600 /Filter "
            "/FlateDecode >>";
        const std::string stencilData = hostile::Deflate([](std::string& chunk) {
            chunk = Bytes(45000);
            return false;
        });
        auto rgbDict = [](const char* key, int mask) {
            return "<< /Type /XObject /Subtype /Image /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                   "/Width 400 /Height 400 /" +
                   std::string(key) + " " + std::to_string(mask) + " 0 R >>";
        };
        if (maskFirst) {
            pdf.AddStream(grayDict, Bytes(10000));
            pdf.AddStream(stencilDict, stencilData);
        }
        pdf.AddStream(rgbDict("SMask", gray), Bytes(480000));
        if (!maskFirst) pdf.AddStream(grayDict, Bytes(10000));
        pdf.AddStream(rgbDict("Mask", stencil), Bytes(480000, 'x'));
        if (!maskFirst) pdf.AddStream(stencilDict, stencilData);
        const std::string path = pdf.Write("scan-drawn-masks");
        ScannedDoc scan(path);
        ASSERT_EQ(scan.Scan(), ETS_DONE);
        for (const auto& [mask, owner, dpi] :
             {std::make_tuple(gray, rgb, 25.0), std::make_tuple(stencil, rgb2, 150.0)}) {
            SCOPED_TRACE(mask);
            EXPECT_TRUE(scan.Row(mask).mask);
            EXPECT_FALSE(scan.Row(mask).unused);
            EXPECT_EQ(scan.Row(mask).owner, owner);
            EXPECT_NEAR(scan.Row(mask).xResolution, dpi, 1e-6);
            EXPECT_NEAR(scan.Row(mask).yResolution, dpi, 1e-6);
            EXPECT_NEAR(scan.Row(owner).xResolution, 800, 1e-6);
        }
        std::remove(path.c_str());
    }
}

TEST(EtsImageScan, MaskOfAnAnnotationOnlyImageStaysUnused) {
    EtsTestPdf pdf;
    pdf.Add("<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.Add(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        "/Annots [5 0 R] >>");
    pdf.AddStream("<< >>", "");
    pdf.Add("<< /Type /Annot /Subtype /Stamp /Rect [0 0 100 100] /AP << /N 6 0 R >> >>");
    pdf.AddStream(
        "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] "
        "/Resources << /XObject << /I 7 0 R >> >> >>",
        "100 0 0 100 0 0 cm /I Do");
    const std::string img =
        "/Type /XObject /Subtype /Image /ColorSpace /DeviceGray /BitsPerComponent 8 "
        "/Width 100 /Height 100";
    pdf.AddStream("<< " + img + " /SMask 8 0 R >>", Bytes(10000));
    pdf.AddStream("<< " + img + " >>", Bytes(10000, 'y'));
    const std::string path = pdf.Write("scan-annotation-mask");
    ScannedDoc scan(path);
    ASSERT_EQ(scan.Scan(), ETS_DONE);
    EXPECT_TRUE(scan.Row(7).unused);
    EXPECT_TRUE(scan.Row(8).mask);
    EXPECT_EQ(scan.Row(8).owner, 7);
    EXPECT_TRUE(scan.Row(8).unused);
    std::remove(path.c_str());
}

// Images of more than 2^31 samples are drawn images like any other: measured, never unused.
TEST(EtsImageScan, HugeImagesAreDrawnNotUnused) {
    EtsTestPdf pdf;
    pdf.Add("<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.Add(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        "/Resources << /XObject << /A 5 0 R /B 6 0 R >> >> >>");
    pdf.AddStream("<< >>", "q 500 0 0 500 0 0 cm /A Do /B Do Q");
    pdf.AddStream(
        "<< /Type /XObject /Subtype /Image /ColorSpace /DeviceRGB /BitsPerComponent 8 "
        "/Width 50000 /Height 50000 /Filter /FlateDecode >>",
        Bytes(8));
    pdf.AddStream(
        "<< /Type /XObject /Subtype /Image /ImageMask true /Width 2147483647 "
        "/Height 2147483647 /Filter /FlateDecode >>",
        Bytes(8));
    const std::string path = pdf.Write("scan-huge");
    ScannedDoc scan(path);
    EtsLogCollector log;
    {
        EtsLogScope scope(log);
        ASSERT_EQ(scan.Scan(), ETS_DONE);
    }
    EXPECT_TRUE(scan.Row(5).drawn);
    EXPECT_FALSE(scan.Row(5).unused);
    EXPECT_EQ(scan.Row(5).width, 50000);
    EXPECT_EQ(scan.Row(5).height, 50000);
    EXPECT_EQ(scan.Row(5).components, 3);
    EXPECT_NEAR(scan.Row(5).xResolution, 7200, 1e-6);
    EXPECT_TRUE(scan.Row(6).drawn);
    EXPECT_FALSE(scan.Row(6).unused);
    EXPECT_EQ(scan.Row(6).width, 2147483647);
    EXPECT_FALSE(log.Contains("Found unused image 5"));
    EXPECT_FALSE(log.Contains("Found unused image 6"));
    std::remove(path.c_str());
}

// A first page whose content runs past the interpreter's work budget: the
// small image S drawn a few times, then a string so long that showing it costs
// more than the whole budget, then A (also drawn before the cut) and B drawn
// large, and a form drawing C. Page two draws B, C and D small.
// 7 A, 8 B, 9 S, 10 F, 11 C, 12 D: gray 300 x 300 but S (40 x 40); 13 a font.
std::string CutPagePdf() {
    EtsTestPdf pdf;
    pdf.Add("<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Add("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
    pdf.Add(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R /Resources "
        "<< /XObject << /A 7 0 R /B 8 0 R /S 9 0 R /F 10 0 R >> /Font << /T 13 0 R >> >> >>");
    pdf.Add(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R /Resources "
        "<< /XObject << /B 8 0 R /C 11 0 R /D 12 0 R >> >> >>");
    // Text costs the interpreter ten units a byte: a string of budget / 10 bytes and a
    // thousand more passes it.
    const long long kilobytes =
        static_cast<long long>(ContentInterpreter::kDefaultWorkBudget / 10000) + 1;
    pdf.AddStream("<< /Filter /FlateDecode >>",
                  hostile::DeflatedRepeat(
                      "q 100 0 0 100 0 0 cm /A Do Q\n/S Do /S Do /S Do\nBT /T 1 Tf (",
                      std::string(1000, 'a'), kilobytes,
                      ") Tj ET\nq 600 0 0 600 0 0 cm /A Do Q q 600 0 0 600 0 0 cm /B Do Q "
                      "q 600 0 0 600 0 0 cm /F Do Q\n"));
    pdf.AddStream("<< >>",
                  "q 100 0 0 100 0 0 cm /B Do Q q 100 0 0 100 0 0 cm /C Do Q "
                  "q 100 0 0 100 0 0 cm /D Do Q");
    const std::string gray =
        "/Type /XObject /Subtype /Image /ColorSpace /DeviceGray /BitsPerComponent 8 ";
    std::string pixels;
    for (int i = 0; i < 300 * 300; ++i) pixels += char((i * 7) % 251);
    // Pixels differ from image to image, so that none is merged as a duplicate.
    auto variant = [&](char first) {
        std::string p = pixels;
        p[0] = first;
        return p;
    };
    pdf.AddStream("<< " + gray + "/Width 300 /Height 300 >>", variant('a'));          // 7 A
    pdf.AddStream("<< " + gray + "/Width 300 /Height 300 >>", variant('b'));          // 8 B
    pdf.AddStream("<< " + gray + "/Width 40 /Height 40 >>", pixels.substr(0, 1600));  // 9 S
    pdf.AddStream(
        "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /C 11 0 R "
        ">> >> >>",
        "/C Do");                                                             // 10 F
    pdf.AddStream("<< " + gray + "/Width 300 /Height 300 >>", variant('c'));  // 11 C
    pdf.AddStream("<< " + gray + "/Width 300 /Height 300 >>", variant('d'));  // 12 D
    pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");        // 13
    return pdf.Write("scan-cut-page");
}

// The width of the image that a page's resources name.
int ImageWidth(PdfDocument* doc, int pageNum, const char* name) {
    PdfPage* page = doc->GetCatalog()->GetPage(pageNum);
    if (!page || !page->GetAttrs()) return -1;
    PdfDict* resources = page->GetAttrs()->resources.GetDict();
    if (!resources) return -1;
    PdfObject xobjects, image, width;
    resources->Lookup("XObject", &xobjects);
    if (PdfDict* d = xobjects.GetDict()) d->Lookup(name, &image);
    if (PdfDict* d = image.StreamGetDict()) d->Lookup("Width", &width);
    const int w = width.IsInt() ? width.GetInt() : -1;
    width.Free();
    image.Free();
    xobjects.Free();
    return w;
}

TEST(EtsImageScan, PageCutByItsWorkBudgetKeepsItsImages) {
    const std::string path = CutPagePdf();
    {
        EtsLogCollector log;
        EtsLogScope scope(log);
        ScannedDoc scan(path);
        ASSERT_TRUE(scan.doc->IsOk());
        ASSERT_EQ(scan.Scan(), ETS_DONE);
        EXPECT_TRUE(log.Contains(
            "Page 1 exceeds its work budget: the rest of it is not scanned and its images are "
            "copied as they are"));
        EXPECT_FALSE(log.Contains(
            "Page 2 exceeds its work budget: the rest of it is not scanned and its images are "
            "copied as they are"));
        // A was measured before the cut only; B and C were drawn after it, and measured on
        // page two only; S was drawn on the cut page only. D is not on the cut page.
        for (int n : {7, 8, 9, 11}) {
            SCOPED_TRACE(n);
            EXPECT_TRUE(scan.Row(n).drawn);
            EXPECT_TRUE(scan.Row(n).unused);
        }
        EXPECT_TRUE(scan.Row(12).drawn);
        EXPECT_FALSE(scan.Row(12).unused);
        EXPECT_NEAR(scan.Row(12).xResolution, 216, 1e-6);
    }
    // A whole run downsampling gray images to 72 dpi: the cut page's images keep their size.
    std::unique_ptr<EtsTagSet, SetDeleter> set(etsopt_initialize(ets_option_table(), 0));
    for (const auto& [tag, value] : std::vector<std::pair<const char*, const char*>>{
             {"DownsampleGrayImages", "true"},
             {"GrayImageResolution", "72"},
             {"GrayImageDownsampleThreshold", "1.0"}}) {
        ASSERT_EQ(etsopt_put(set.get(), tag, value), 0) << tag;
    }
    const std::string out = EtsTestPdf::TempPath("scan-cut-page-out.pdf");
    {
        EtsLogCollector log;
        EtsLogScope scope(log);
        ASSERT_EQ(ets_optimize(path.c_str(), out.c_str(), nullptr, nullptr, set.get()), 0);
        EXPECT_TRUE(log.Contains(
            "Page 1 exceeds its work budget: the rest of it is not scanned and its images are "
            "copied as they are"));
    }
    PdfDocument result(ByteString::CreateFromCString(out.c_str()), nullptr, nullptr);
    ASSERT_TRUE(result.IsOk());
    EXPECT_EQ(ImageWidth(&result, 1, "A"), 300);
    EXPECT_EQ(ImageWidth(&result, 1, "B"), 300);
    EXPECT_EQ(ImageWidth(&result, 1, "S"), 40);
    EXPECT_EQ(ImageWidth(&result, 2, "C"), 300);
    EXPECT_EQ(ImageWidth(&result, 2, "D"), 100);  // 216 dpi brought to 72
    std::remove(out.c_str());
    std::remove(path.c_str());
}

// A smooth gray picture of w x h (a ramp with a slow wave), varied by seed so that no two
// are merged as duplicates.
std::string ScanSmoothGray(int w, int h, int seed) {
    std::string p(size_t(w) * size_t(h), '\0');
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p[size_t(y) * size_t(w) + size_t(x)] =
                char((x * 160 / w + y * 60 / h + seed + int(20 * std::sin(x * 0.05))) & 0xff);
    return p;
}

// Page 1 of a PDF drawn by MuPDF in gray at 72 dpi: its samples, or empty.
std::string ScanRenderPage(const std::string& pdf) {
    const std::string pgm = pdf + ".pgm";
    kompax_test::Shell("mutool draw -q -c gray -r 72 -o '" + pgm + "' '" + pdf + "' 1");
    std::ifstream file(pgm, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(file)), {});
    std::remove(pgm.c_str());
    int w = 0, h = 0, max = 0, end = 0;
    if (std::sscanf(data.c_str(), "P5 %d %d %d%n", &w, &h, &max, &end) != 3 || max != 255)
        return "";
    return data.substr(size_t(end) + 1);
}

// The /Width of the soft mask of the image that a page's resources name, or -1.
int SoftMaskWidth(PdfDocument* doc, int pageNum, const char* name) {
    PdfPage* page = doc->GetCatalog()->GetPage(pageNum);
    PdfDict* resources = page && page->GetAttrs() ? page->GetAttrs()->resources.GetDict() : nullptr;
    if (!resources) return -1;
    PdfObject xobjects, image, mask, width;
    resources->Lookup("XObject", &xobjects);
    if (PdfDict* d = xobjects.GetDict()) d->Lookup(name, &image);
    if (PdfDict* d = image.StreamGetDict()) d->Lookup("SMask", &mask);
    if (PdfDict* d = mask.StreamGetDict()) d->Lookup("Width", &width);
    const int w = width.IsInt() ? width.GetInt() : -1;
    width.Free();
    mask.Free();
    image.Free();
    xobjects.Free();
    return w;
}

// Busy pages run to their end: a Letter page filled with a hatch of 2-point cells (more cells
// than one fill draws), then an image at 300 dpi; a page that draws a small image ten thousand
// times at 1000 dpi (a map's markers), then another at 300 dpi. A whole run reducing gray
// images to 72 dpi reduces every one of them, the one drawn after the capped pattern too,
// and the pages look as they did.
TEST(EtsImageScan, BusyPagesAreScannedToTheirEnd) {
    KOMPAX_REQUIRE_TOOL("mutool");
    EtsTestPdf pdf;
    pdf.Add("<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Add("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
    pdf.Add(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R /Resources "
        "<< /Pattern << /P 7 0 R >> /XObject << /Im 8 0 R >> >> >>");
    pdf.Add(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R /Resources "
        "<< /XObject << /M 9 0 R /Im 10 0 R >> >> >>");
    pdf.AddStream("<< >>", "/Pattern cs /P scn 0 0 612 792 re f q 144 0 0 144 100 300 cm /Im Do Q");
    std::string markers;
    for (int i = 0; i < 10000; ++i)
        markers += "q 7.2 0 0 7.2 " + std::to_string(50 + (i % 100) * 5) + " " +
                   std::to_string(50 + (i / 100) * 7) + " cm /M Do Q\n";
    markers += "q 144 0 0 144 300 100 cm /Im Do Q";
    pdf.AddStream("<< >>", markers);
    pdf.AddStream(
        "<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 2 2] /XStep 2 /YStep 2 "
        "/Resources << >> >>",
        "0.2 w 0 0 m 2 2 l S");
    const std::string gray =
        "/Type /XObject /Subtype /Image /ColorSpace /DeviceGray /BitsPerComponent 8 ";
    pdf.AddStream("<< " + gray + "/Width 600 /Height 600 >>", ScanSmoothGray(600, 600, 0));
    pdf.AddStream("<< " + gray + "/Width 100 /Height 100 >>", ScanSmoothGray(100, 100, 40));
    pdf.AddStream("<< " + gray + "/Width 600 /Height 600 >>", ScanSmoothGray(600, 600, 80));
    const std::string in = pdf.Write("scan-busy-pages");
    const std::string out = EtsTestPdf::TempPath("scan-busy-pages-out.pdf");

    std::unique_ptr<EtsTagSet, SetDeleter> set(etsopt_initialize(ets_option_table(), 0));
    for (const auto& [tag, value] : std::vector<std::pair<const char*, const char*>>{
             {"DownsampleGrayImages", "true"},
             {"GrayImageResolution", "72"},
             {"GrayImageDownsampleThreshold", "1.0"}}) {
        ASSERT_EQ(etsopt_put(set.get(), tag, value), 0) << tag;
    }
    {
        EtsLogCollector log;
        EtsLogScope scope(log);
        ASSERT_EQ(ets_optimize(in.c_str(), out.c_str(), nullptr, nullptr, set.get()), 0);
        EXPECT_FALSE(log.Contains("exceeds its work budget"));
    }
    PdfDocument result(ByteString::CreateFromCString(out.c_str()), nullptr, nullptr);
    ASSERT_TRUE(result.IsOk());
    EXPECT_EQ(ImageWidth(&result, 1, "Im"), 144);  // 300 dpi brought to 72
    EXPECT_EQ(ImageWidth(&result, 2, "M"), 7);     // 1000 dpi brought to 72
    EXPECT_EQ(ImageWidth(&result, 2, "Im"), 144);
    for (int page : {1, 2}) {
        SCOPED_TRACE(page);
        const std::string one = EtsTestPdf::TempPath("scan-busy-page.pdf");
        const std::string oneOut = EtsTestPdf::TempPath("scan-busy-page-out.pdf");
        kompax_test::Shell("qpdf --empty --pages '" + in + "' " + std::to_string(page) + " -- '" +
                           one + "'");
        kompax_test::Shell("qpdf --empty --pages '" + out + "' " + std::to_string(page) + " -- '" +
                           oneOut + "'");
        const std::string before = ScanRenderPage(one), after = ScanRenderPage(oneOut);
        ASSERT_FALSE(before.empty());
        EXPECT_GT(kompax_test::Psnr(before, after), 30.0);
        std::remove(one.c_str());
        std::remove(oneOut.c_str());
    }
    std::remove(out.c_str());
    std::remove(in.c_str());
}

// A JPEG 2000 image of 12 bits (tests/fixtures/jpx/gray12.j2k) with an 8-bit soft mask,
// drawn at 300 dpi: the scan measures a drawn image of 12 bits, not an unused one. A whole
// run that reduces gray images says it skips the image for its depth, and keeps the image
// and its mask as they are: a mask reduced under a kept image would coarsen it.
TEST(EtsImageScan, TwelveBitJpeg2000ImageIsDrawnAndKeptWithItsMask) {
    KOMPAX_REQUIRE_TOOL("mutool");
    std::ifstream file(std::string(KOMPAX_FIXTURES_DIR) + "/jpx/gray12.j2k", std::ios::binary);
    const std::string j2k((std::istreambuf_iterator<char>(file)), {});
    ASSERT_FALSE(j2k.empty());
    EtsTestPdf pdf;
    pdf.Add("<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.Add(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources "
        "<< /XObject << /J 5 0 R >> >> >>");
    pdf.AddStream("<< >>", "q 8.88 0 0 6.96 20 20 cm /J Do Q");
    pdf.AddStream(
        "<< /Type /XObject /Subtype /Image /Width 37 /Height 29 /Filter /JPXDecode "
        "/SMask 6 0 R >>",
        j2k);
    pdf.AddStream(
        "<< /Type /XObject /Subtype /Image /Width 37 /Height 29 /ColorSpace /DeviceGray "
        "/BitsPerComponent 8 >>",
        ScanSmoothGray(37, 29, 5));
    const std::string in = pdf.Write("scan-twelve-bits");
    // The JPEG 2000 decoder, as an engine run has it.
    RunContext run;
    run.quietErrors = true;
    UseGraphicsLibrary(&run);
    RunContextScope runScope(&run);
    {
        ScannedDoc scan(in);
        ASSERT_TRUE(scan.doc->IsOk());
        ASSERT_EQ(scan.Scan(), ETS_DONE);
        EXPECT_TRUE(scan.Row(5).drawn);
        EXPECT_FALSE(scan.Row(5).unused);
        EXPECT_EQ(scan.Row(5).bits, 12);
        EXPECT_NEAR(scan.Row(5).xResolution, 300, 1e-6);
        EXPECT_TRUE(scan.Row(6).mask);
        EXPECT_TRUE(scan.Row(6).unused);
    }
    const std::string out = EtsTestPdf::TempPath("scan-twelve-bits-out.pdf");
    int status = -1;
    const std::string said =
        kompax_test::Shell(std::string(KOMPAX_CLI_PATH) +
                               " -v true -DownsampleGrayImages true -GrayImageResolution 72 "
                               "-GrayImageDownsampleThreshold 1.0 '" +
                               in + "' '" + out + "'",
                           &status);
    EXPECT_EQ(status, 0) << said;
    EXPECT_NE(said.find("Skipping image 5 because it isn't 1, 8 or 16 bits per pixel (12)"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("Found unused image 5"), std::string::npos) << said;
    EXPECT_EQ(said.find("Bad image parameters"), std::string::npos) << said;
    PdfDocument result(ByteString::CreateFromCString(out.c_str()), nullptr, nullptr);
    ASSERT_TRUE(result.IsOk());
    EXPECT_EQ(ImageWidth(&result, 1, "J"), 37);
    EXPECT_EQ(SoftMaskWidth(&result, 1, "J"), 37);
    const std::string before = ScanRenderPage(in);
    ASSERT_FALSE(before.empty());
    EXPECT_GT(kompax_test::Psnr(before, ScanRenderPage(out)), 50.0);
    std::remove(out.c_str());
    std::remove(in.c_str());
}

TEST(EtsImageScan, JpegQualityOfADctImage) {
    KOMPAX_REQUIRE_TOOL("cjpeg");
    // Gray: the library's estimate follows the last quantisation table, and a colour JPEG's
    // last one is its chroma table.
    std::string ppm = "P5\n16 16\n255\n";
    for (int i = 0; i < 16 * 16; ++i) ppm += char(i * 3);
    const std::string ppmPath = EtsTestPdf::TempPath("q.ppm");
    const std::string jpgPath = EtsTestPdf::TempPath("q.jpg");
    std::ofstream(ppmPath, std::ios::binary) << ppm;
    ASSERT_EQ(
        std::system(("cjpeg -quality 50 -outfile '" + jpgPath + "' '" + ppmPath + "'").c_str()), 0);
    std::ifstream jpg(jpgPath, std::ios::binary);
    const std::string jpeg((std::istreambuf_iterator<char>(jpg)), std::istreambuf_iterator<char>());
    EtsTestPdf pdf;
    pdf.Add("<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.Add(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources "
        "<< /XObject << /J 5 0 R >> >> >>");
    pdf.AddStream("<< >>", "q 16 0 0 16 0 0 cm /J Do Q");
    pdf.AddStream(
        "<< /Type /XObject /Subtype /Image /Width 16 /Height 16 /ColorSpace /DeviceGray "
        "/BitsPerComponent 8 /Filter /DCTDecode >>",
        jpeg);
    const std::string path = pdf.Write("scan-dct");
    ScannedDoc scan(path);
    ASSERT_EQ(scan.Scan(), ETS_DONE);
    EXPECT_EQ(scan.Row(5).compression, ETS_COMPRESSION_DCT);
    EXPECT_NEAR(scan.Row(5).jpegQuality, 50, 2);
    EXPECT_NEAR(scan.Row(5).xResolution, 72, 1e-9);
    std::remove(path.c_str());
    std::remove(ppmPath.c_str());
    std::remove(jpgPath.c_str());
}

TEST(EtsImageScan, ObjectTableFromTheCrossReferenceTable) {
    EtsTestPdf pdf;
    pdf.Add("<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Add("<< /Type /Pages /Kids [] /Count 0 >>");
    pdf.AddFree();
    pdf.Add("<< /X 1 >>");
    const std::string path = pdf.Write("scan-table");
    ScannedDoc scan(path);
    ASSERT_TRUE(scan.doc->IsOk());
    ASSERT_EQ(ets_build_object_table(scan.doc->GetXRef(), scan.options), ETS_DONE);
    ASSERT_EQ(scan.options.objectCount, 5);
    EXPECT_TRUE(scan.Row(1).inUse);
    EXPECT_FALSE(scan.Row(3).inUse);
    EXPECT_TRUE(scan.Row(4).inUse);
    EXPECT_EQ(scan.Row(4).xResolution, -1.0);
    EXPECT_EQ(scan.Row(4).yResolution, -1.0);
    EXPECT_FALSE(scan.Row(4).drawn);
    std::remove(path.c_str());
}

TEST(EtsImageParams, ClassIsDecidedOnce) {
    struct Case {
        int bits, comps;
        bool indexed;
        EtsImageClass expected;
    };
    const Case cases[] = {
        {1, 1, false, EtsImageClass::Mono},  {1, 1, true, EtsImageClass::Mono},
        {8, 1, false, EtsImageClass::Gray},  {16, 1, false, EtsImageClass::Gray},
        {8, 1, true, EtsImageClass::Color},  {8, 3, false, EtsImageClass::Color},
        {8, 4, false, EtsImageClass::Color}, {8, 0, false, EtsImageClass::Color},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ets_image_class(c.bits, c.comps, c.indexed), c.expected)
            << c.bits << " " << c.comps << " " << c.indexed;
    }
}

// The class the decisions test an image against goes by its colour-space name alone: only
// DeviceGray (and image masks, which read as DeviceGray) count as Mono or Gray.
TEST(EtsImageParams, TestedClassGoesByTheColourSpaceName) {
    struct Case {
        int bits;
        const char* cs;
        int comps;
        bool indexed;
        EtsImageClass expected;
    };
    const Case cases[] = {
        {1, "DeviceGray", 1, false, EtsImageClass::Mono},
        {8, "DeviceGray", 1, false, EtsImageClass::Gray},
        {16, "DeviceGray", 1, false, EtsImageClass::Gray},
        // An indexed image over DeviceGray reads as its base.
        {8, "DeviceGray", 1, true, EtsImageClass::Gray},
        {8, "CalGray", 1, false, EtsImageClass::Color},
        {1, "CalGray", 1, false, EtsImageClass::Color},
        {8, "ICCBased", 1, false, EtsImageClass::Color},
        {8, "Separation", 1, false, EtsImageClass::Color},
        {8, "DeviceRGB", 3, false, EtsImageClass::Color},
        {1, "DeviceRGB", 1, true, EtsImageClass::Color},
        {8, "", 0, false, EtsImageClass::Color},
    };
    for (const Case& c : cases) {
        EtsImageParams p;
        p.bits = c.bits;
        p.colorSpaceName = c.cs;
        p.components = c.comps;
        p.indexed = c.indexed;
        EXPECT_EQ(ets_tested_class(p), c.expected) << c.bits << " " << c.cs << " " << c.indexed;
    }
}

TEST(EtsImageParams, ReadsTheDictionary) {
    EtsTestPdf pdf;
    pdf.Add("<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Add("<< /Type /Pages /Kids [] /Count 0 >>");
    pdf.AddStream(
        "<< /Width 4 /Height 2 /BPC 4 /ColorSpace [/Indexed /DeviceRGB 1 <000000FFFFFF>] "
        "/Filter [/FlateDecode /DCTDecode] /SMask 5 0 R /Mask 6 0 R >>",
        "xxxx");
    pdf.AddStream("<< /N 1 >>", "icc");
    pdf.AddStream("<< /Width 1 /Height 1 /ColorSpace [/ICCBased 4 0 R] /Length 3 >>", "abc");
    pdf.AddStream("<< /Width 1 /Height 1 /ColorSpace [/DeviceN [/A /B /C] /DeviceRGB 1 0 R] >>",
                  "a");
    pdf.AddStream("<< /Width 1 /Height 1 /ImageMask true /ColorSpace /DeviceRGB >>", "a");
    const std::string path = pdf.Write("params");
    ScannedDoc scan(path);
    CrossRefTable* xref = scan.doc->GetXRef();
    PdfObject obj;
    xref->Fetch(3, 0, &obj);
    EtsImageParams p = ets_read_image_params(&obj);
    obj.Free();
    EXPECT_EQ(p.width, 4);
    EXPECT_EQ(p.bits, 4);
    EXPECT_TRUE(p.indexed);
    EXPECT_EQ(p.components, 1);
    EXPECT_EQ(p.colorSpaceName, "DeviceRGB");
    EXPECT_EQ(p.filterName, "DCTDecode");
    EXPECT_EQ(p.maskRef, 6);
    EXPECT_EQ(p.length, 4);
    xref->Fetch(5, 0, &obj);
    p = ets_read_image_params(&obj);
    obj.Free();
    EXPECT_EQ(p.colorSpaceName, "ICCBased");
    EXPECT_EQ(p.components, 1);
    EXPECT_EQ(p.bits, 1);
    EXPECT_EQ(p.maskRef, -1);
    EXPECT_EQ(p.filterName, "");
    xref->Fetch(6, 0, &obj);
    p = ets_read_image_params(&obj);
    obj.Free();
    EXPECT_EQ(p.components, 3);
    xref->Fetch(7, 0, &obj);
    p = ets_read_image_params(&obj);
    obj.Free();
    EXPECT_TRUE(p.imageMask);
    EXPECT_EQ(p.colorSpaceName, "DeviceGray");
    EXPECT_EQ(p.components, 1);
    std::remove(path.c_str());
}

}  // namespace
