// Shadings the device does not take are painted by the interpreter as plain
// fills: their colours at known points, their counts and their bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "InterpTestSupport.h"
#include "pdf/graphics/ContentInterpreter.h"
#include "pdf/graphics/GraphicsPath.h"
#include "pdf/graphics/GraphicsState.h"
#include "pdf/graphics/PageDisplay.h"

namespace {

// One record per Fill call; gray is on the scale where 65536 is full white, and points counts
// every point of every subpath, the closing point included.
struct FillRecord {
    int gray;       // first colour component
    double firstX;  // first point, device space (x is not flipped)
    double meanX;   // mean of all points
    int subpaths;
    int points;
};

// The device declines axial shadings unless takeAxial is set; shadingActive goes up on each
// activation and down on each release, and must return to 0.
class ShadingDev : public RecordingDev {
public:
    bool takeAxial = false;
    int shadingActive = 0;
    std::vector<FillRecord> fills;

    bool UsesShadedFills() override { return takeAxial; }
    bool AxialShadedFill(GraphicsState*, GfxAxialShading*) override { return takeAxial; }
    void SetShadingFillActive(bool active) override { shadingActive += active ? 1 : -1; }
    // The base class records the call first, so the Clip and Fill counts of RecordingDev stay
    // correct.
    void Fill(GraphicsState* st) override {
        RecordingDev::Fill(st);
        const GraphicsPath* p = st->GetPath();
        FillRecord r{st->GetFillColor().c[0], 0, 0, p->GetSubpathCount(), 0};
        double sum = 0;
        for (int i = 0; i < p->GetSubpathCount(); ++i) {
            const GraphicsSubpath& s = p->GetSubpath(i);
            for (int k = 0; k < s.GetPointCount(); ++k) {
                if (r.points == 0) r.firstX = s.GetX(k);
                sum += s.GetX(k);
                ++r.points;
            }
        }
        // An empty path leaves the mean at 0 instead of dividing by zero.
        r.meanX = r.points ? sum / r.points : 0;
        fills.push_back(r);
    }
};

// A 200 × 100 page running "/Sh sh" with the given shading object (object 5).
void RunShading(const std::string& shading, ShadingDev* dev,
                uint64_t budget = ContentInterpreter::kDefaultWorkBudget) {
    // The shading is object 5 and the content stream "/Sh sh" is object 4.
    MemoryPdf pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Resources << /Shading "
                   "<< /Sh 5 0 R >> >> /Contents 4 0 R >>",
                   MemoryPdf::StreamObj("", "/Sh sh"), shading});
    PdfPage* page = pdf.Page(1);
    ASSERT_NE(page, nullptr);
    DisplayPage(page, dev, 72, 72, 0, true, false, false, nullptr, nullptr, nullptr, nullptr,
                budget);
    // Every activation of shading fills must have been matched by a release.
    EXPECT_EQ(dev->shadingActive, 0);
}

// A type 2 function with N 1 maps t in 0..1 straight to gray t, so gray equals the position along
// the axis.
const char kGrayRamp[] = "/Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>";

std::string ShadingBytes(std::initializer_list<int> v) {
    std::string s;
    for (int b : v) s += static_cast<char>(b);
    return s;
}

// The Decode array maps coordinate bytes to 0..255 unchanged and the colour byte to 0..1, so byte
// 255 is white and (200, 100) is a point on the page.
const char kMesh[] =
    "/ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 "
    "/Decode [0 255 0 255 0 1]";

}  // namespace

// The axis runs along the whole page width, so a band whose points average x = 100 should have
// gray near 32768.
TEST(ContentInterpreterShading, AxialBandsFollowTheRampInSmallSteps) {
    ShadingDev dev;
    RunShading(std::string("<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 200 0] ") +
                   kGrayRamp + " >>",
               &dev);
    ASSERT_GE(dev.fills.size(), 128u);
    EXPECT_LE(dev.fills.size(), 256u);
    for (size_t i = 0; i < dev.fills.size(); ++i) {
        const FillRecord& f = dev.fills[i];
        EXPECT_EQ(f.points, 5);  // closed quadrilateral
        // A tolerance of 600 is under 1% of full scale, and neighbouring bands may differ by at
        // most about two 256ths.
        EXPECT_NEAR(f.gray, f.meanX / 200 * 65536, 600) << i;
        if (i > 0) {
            EXPECT_LE(std::abs(f.gray - dev.fills[i - 1].gray), 2 * 256 + 2) << i;
        }
    }
    EXPECT_LT(dev.fills.front().gray, 600);
    EXPECT_GT(dev.fills.back().gray, 65536 - 600);
}

// When the device takes the axial shading itself, the interpreter paints no bands.
TEST(ContentInterpreterShading, AxialTakenByTheDeviceIsNotDecomposed) {
    ShadingDev dev;
    dev.takeAxial = true;
    RunShading(std::string("<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 200 0] ") +
                   kGrayRamp + " >>",
               &dev);
    EXPECT_TRUE(dev.fills.empty());
}

// Each case pushes the axis length or a radius to 1e-30 or 1e30; the fill count must stay within
// 258, the most bands of a normal radial plus its two extends.
TEST(ContentInterpreterShading, ExtremeAxisAndRadiiStayBounded) {
    const std::vector<std::string> cases = {
        "/ShadingType 2 /Coords [0 0 1e-30 0] /Extend [true true]",
        "/ShadingType 2 /Coords [0 0 1e30 1e30] /Extend [true true]",
        "/ShadingType 3 /Coords [100 50 0 100 50 1e30] /Extend [true true]",
        "/ShadingType 3 /Coords [0 0 1 1e-9 0 1e9] /Extend [true true]",
        "/ShadingType 3 /Coords [0 0 5 150 0 20] /Extend [true true]",
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c);
        ShadingDev dev;
        RunShading("<< " + c + " /ColorSpace /DeviceGray " + kGrayRamp + " >>", &dev);
        EXPECT_LE(dev.fills.size(), 258u);
    }
}

// The rings come first and grow lighter outward; the last two fills are the disc inside radius 10
// at gray 0 and the area outside radius 40 at full white.
TEST(ContentInterpreterShading, RadialRingsWithExtendsFillDiscAndOutside) {
    ShadingDev dev;
    RunShading(std::string("<< /ShadingType 3 /ColorSpace /DeviceGray "
                           "/Coords [100 50 10 100 50 40] /Extend [true true] ") +
                   kGrayRamp + " >>",
               &dev);
    ASSERT_GE(dev.fills.size(), 3u);
    EXPECT_LE(dev.fills.size(), 258u);
    // Rings: two closed polygons each, darker inside.
    for (size_t i = 0; i + 2 < dev.fills.size(); ++i) {
        EXPECT_EQ(dev.fills[i].subpaths, 2);
        if (i > 0) {
            EXPECT_GE(dev.fills[i].gray, dev.fills[i - 1].gray);
        }
    }
    const FillRecord& disc = dev.fills[dev.fills.size() - 2];
    const FillRecord& outside = dev.fills.back();
    EXPECT_EQ(disc.subpaths, 1);
    EXPECT_EQ(disc.gray, 0);
    EXPECT_EQ(outside.subpaths, 2);
    EXPECT_EQ(outside.gray, 65536);
    // Radius 40 at 72 dpi: well above a triangle, at most 200 sides.
    EXPECT_GT(disc.points, 3);
    EXPECT_LE(outside.points, 4 + 200);
}

// The function reference 6 0 R names no object in this document.
TEST(ContentInterpreterShading, ShadingThatFailsToParseDrawsNothing) {
    ShadingDev dev;
    RunShading(MemoryPdf::StreamObj("/ShadingType 1 /ColorSpace /DeviceGray /Domain [0 1 0 1] "
                                    "/Matrix [200 0 0 100 0 0] /Function 6 0 R",
                                    "") +
                   "",
               &dev);
    // Object 6 is absent: the shading fails to parse and nothing is drawn.
    EXPECT_TRUE(dev.fills.empty());
}

TEST(ContentInterpreterShading, FunctionShadingColoursFollowTheFunction) {
    struct Case {
        const char* function;
        size_t minFills, maxFills;
    };
    // Constant: split once, never filled at depth 0. Ramp in x: finer.
    const Case cases[] = {
        {"<< /FunctionType 2 /Domain [0 1] /C0 [0.5] /C1 [0.5] /N 1 >>", 4, 4},
        {"<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>", 16, 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        ShadingDev dev;
        // A one-input function fed (x, y) reads x only.
        RunShading(std::string("<< /ShadingType 1 /ColorSpace /DeviceGray /Domain [0 1 0 1] "
                               "/Matrix [200 0 0 100 0 0] /Function ") +
                       c.function + " >>",
                   &dev);
        ASSERT_GE(dev.fills.size(), c.minFills);
        EXPECT_LE(dev.fills.size(), c.maxFills);
        // The ramp case is told apart by its lower bound, which is above 4.
        bool ramp = c.minFills > 4;
        for (const FillRecord& f : dev.fills) {
            if (ramp) {
                EXPECT_NEAR(f.gray, f.meanX / 200 * 65536, 65536 / 64 + 2);
            } else {
                EXPECT_EQ(f.gray, 32768);
            }
        }
    }
}

TEST(ContentInterpreterShading, GouraudTriangleColoursAtTheirVertices) {
    ShadingDev dev;
    // Black at x = 0, white at x = 200.
    std::string data = ShadingBytes({0, 0, 0, 0, 0, 200, 0, 255, 0, 0, 100, 0});
    RunShading(MemoryPdf::StreamObj(std::string("/ShadingType 4 ") + kMesh, data), &dev);
    ASSERT_GT(dev.fills.size(), 4u);
    EXPECT_LE(dev.fills.size(), 4096u);
    for (const FillRecord& f : dev.fills) {
        EXPECT_EQ(f.points, 4);  // closed triangle
        EXPECT_NEAR(f.gray, f.firstX / 200 * 65536, 64);
    }
}

TEST(ContentInterpreterShading, MeshFillsCountInTheWorkBudget) {
    // 60 triangles whose corners differ greatly: each alone would make 4096 fills.
    std::string data;
    // Here the third vertex is white, so each triangle varies in both directions and keeps
    // splitting until the budget of 1000 stops it.
    for (int i = 0; i < 60; ++i) data += ShadingBytes({0, 0, 0, 0, 0, 200, 0, 255, 0, 0, 100, 255});
    ShadingDev dev;
    RunShading(MemoryPdf::StreamObj(std::string("/ShadingType 4 ") + kMesh, data), &dev, 1000);
    EXPECT_GT(dev.fills.size(), 100u);
    EXPECT_LE(dev.fills.size(), 1001u);
}

TEST(ContentInterpreterShading, CoonsPatchColoursAreBilinear) {
    ShadingDev dev;
    // The square (0, 0)-(96, 96) in boundary order, black at x = 0, white at x = 96.
    std::string data = ShadingBytes({0});  // flag
    const int pts[12][2] = {{0, 0},   {0, 32},  {0, 64},  {0, 96}, {32, 96}, {64, 96},
                            {96, 96}, {96, 64}, {96, 32}, {96, 0}, {64, 0},  {32, 0}};
    for (const auto& p : pts) data += ShadingBytes({p[0], p[1]});
    data += ShadingBytes({0, 0, 255, 255});
    RunShading(MemoryPdf::StreamObj(std::string("/ShadingType 6 ") + kMesh, data), &dev);
    ASSERT_GT(dev.fills.size(), 4u);
    EXPECT_LE(dev.fills.size(), 4096u);
    for (const FillRecord& f : dev.fills) {
        EXPECT_EQ(f.subpaths, 1);
        EXPECT_NEAR(f.gray, f.firstX / 96 * 65536, 64);
    }
}

TEST(ContentInterpreterShading, LargePatchMeshesStartDeeper) {
    // Patches whose colours never get close stop only at depth 6: 4^(6 - start) pieces each.
    std::string patch = ShadingBytes({0});
    // A tiny 3 × 3 patch, black on one side and white on the other, so its colours never come
    // close.
    const int pts[12][2] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 3}, {2, 3},
                            {3, 3}, {3, 2}, {3, 1}, {3, 0}, {2, 0}, {1, 0}};
    for (const auto& p : pts) patch += ShadingBytes({p[0], p[1]});
    patch += ShadingBytes({0, 0, 255, 255});
    const struct {
        int patches;
        size_t each;
    } cases[] = {{16, 4096}, {17, 1024}, {65, 256}, {200, 64}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.patches);
        std::string data;
        for (int i = 0; i < c.patches; ++i) data += patch;
        ShadingDev dev;
        RunShading(MemoryPdf::StreamObj(std::string("/ShadingType 6 ") + kMesh, data), &dev);
        EXPECT_EQ(dev.fills.size(), c.patches * c.each);
    }
}

TEST(ContentInterpreterShading, LatticeTriangleColours) {
    ShadingDev dev;
    // Two rows of two vertices: black at x = 0, white at x = 200.
    std::string data = ShadingBytes({0, 0, 0, 200, 0, 255, 0, 100, 0, 200, 100, 255});
    RunShading(MemoryPdf::StreamObj("/ShadingType 5 /VerticesPerRow 2 /ColorSpace /DeviceGray "
                                    "/BitsPerCoordinate 8 /BitsPerComponent 8 "
                                    "/Decode [0 255 0 255 0 1]",
                                    data),
               &dev);
    ASSERT_GT(dev.fills.size(), 8u);
    EXPECT_LE(dev.fills.size(), 2u * 4096u);
    for (const FillRecord& f : dev.fills) EXPECT_NEAR(f.gray, f.firstX / 200 * 65536, 64);
}

TEST(ContentInterpreterShading, RadialSidesFollowTheRadius) {
    // Radius 0.5 at 72 dpi: the extended inner disc is a triangle.
    ShadingDev dev;
    RunShading(std::string("<< /ShadingType 3 /ColorSpace /DeviceGray "
                           "/Coords [100 50 0.5 100 50 0.25] /Extend [false true] ") +
                   kGrayRamp + " >>",
               &dev);
    ASSERT_FALSE(dev.fills.empty());
    // The last fill is the extended end circle of radius 0.25, filled at t = 1 (white) as a closed
    // triangle of four points.
    EXPECT_EQ(dev.fills.back().points, 4);
    EXPECT_EQ(dev.fills.back().gray, 65536);
}

TEST(ContentInterpreterShading, RadialBetweenSeparateCirclesDarkToLight) {
    ShadingDev dev;
    // The circles have equal radii and centres 100 apart, so a band at mean x = 100 is half way
    // along and near 32768.
    RunShading(std::string("<< /ShadingType 3 /ColorSpace /DeviceGray "
                           "/Coords [50 50 10 150 50 10] ") +
                   kGrayRamp + " >>",
               &dev);
    ASSERT_GE(dev.fills.size(), 128u);
    EXPECT_LE(dev.fills.size(), 256u);
    for (size_t i = 0; i < dev.fills.size(); ++i) {
        EXPECT_EQ(dev.fills[i].subpaths, 2);
        EXPECT_NEAR(dev.fills[i].gray, (dev.fills[i].meanX - 50) / 100 * 65536, 2000) << i;
    }
}

TEST(ContentInterpreterShading, ShadingPatternFillPaintsBackgroundThenBands) {
    ShadingDev dev;
    // The page fills its whole box with pattern P, a type 2 pattern whose shading has a Background
    // of 0.5.
    MemoryPdf pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Resources << /Pattern "
                   "<< /P 5 0 R >> >> /Contents 4 0 R >>",
                   MemoryPdf::StreamObj("", "/Pattern cs /P scn 0 0 200 100 re f"),
                   std::string("<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace "
                               "/DeviceGray /Background [0.5] /Coords [0 0 200 0] ") +
                       kGrayRamp + " >> >>"});
    DisplayPage(pdf.Page(1), &dev, 72, 72, 0, true, false, false, nullptr, nullptr);
    EXPECT_EQ(dev.shadingActive, 0);
    ASSERT_GE(dev.fills.size(), 129u);
    // The Background is painted first, as one fill of gray 0.5, before the first band.
    EXPECT_EQ(dev.fills.front().gray, 32768);  // the Background
    EXPECT_LT(dev.fills[1].gray, 600);
    EXPECT_GT(dev.fills.back().gray, 65536 - 600);
    // The fill is clipped to the filled path at least once.
    EXPECT_GE(dev.Count("Clip"), 1);
}
