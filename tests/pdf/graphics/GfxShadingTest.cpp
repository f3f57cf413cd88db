/*
 * Tests for shading and pattern parsing. Each test builds PDF objects from text through an
 * ObjectPool and passes them to GfxShading::Parse or GfxPattern::Parse. It then casts the result
 * to the concrete subclass for the declared type and checks parsed fields, evaluated colours, mesh
 * or patch geometry, and the exact warnings that ErrorCapture collected. Mesh tests write raw
 * bytes with GfxShadingBytes and PatchData and use them as stream data. Colour components are
 * compared as fixed-point integers in which 65536 stands for 1.0 and 32768 for 0.5.
 */
#include "pdf/graphics/GfxShading.h"

#include <gtest/gtest.h>

#include <string>

#include "pdf/graphics/Function.h"
#include "pdf/graphics/GfxPattern.h"
#include "pdf/graphics/ShadingBitReader.h"
#include "tests/pdf/graphics/TestObjects.h"

namespace {

// Exponential function with N 1 and one input. Its output is C0 + t·(C1 − C0), so it returns its
// input t unchanged as a single gray value.
const char kGrayFn[] = "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>";

// Packs each int into one byte, so mesh stream data can be written value by value. Values are
// expected to lie in 0..255.
std::string GfxShadingBytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}

TEST(GfxShadingTest, FunctionAxialRadial) {
    ObjectPool pool;
    {
        ErrorCapture errors;
        // A failed parse must produce a null result and exactly one message, not a partial
        // shading.
        auto s = GfxShading::Parse(pool.Parse(
            std::string("<< /ShadingType 1 /ColorSpace /DeviceGray /Domain [0 2 0 4] /Function "
                        "<< /FunctionType 4 /Domain [0 2 0 4] /Range [0 1] /Length 0 >> >>")));
        // A dictionary is not a stream, so the calculator cannot be built.
        EXPECT_FALSE(s);
        EXPECT_EQ(errors.Messages(), std::vector<std::string>{"Type 4 function isn't a stream"});
    }
    {
        auto s = GfxShading::Parse(pool.Parse(
            std::string("<< /ShadingType 1 /ColorSpace /DeviceGray /Domain [0 2 0 4] /Matrix [2 0 "
                        "0 2 5 5] /Function [") +
            kGrayFn + "] >>"));
        // The Matrix is [2 0 0 2 5 5], so GetMatrix()[4] is the x translation 5. Domain [0 2 0 4]
        // is returned as x0=0, x1=2, y0=0, y1=4.
        ASSERT_TRUE(s);
        auto* f = static_cast<GfxFunctionShading*>(s.get());
        double x0, y0, x1, y1;
        f->GetDomain(&x0, &y0, &x1, &y1);
        EXPECT_EQ(x0, 0);
        EXPECT_EQ(x1, 2);
        EXPECT_EQ(y0, 0);
        EXPECT_EQ(y1, 4);
        EXPECT_EQ(f->GetMatrix()[4], 5);
        ColorValue c;
        // The gray function sees x = 0.5 and returns 0.5, which is 32768 in fixed point.
        f->GetColor(0.5, 3, &c);
        EXPECT_EQ(c.c[0], 32768);
    }
    {
        auto s = GfxShading::Parse(pool.Parse(
            std::string(
                "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Domain [0 "
                "2] /Extend [true false] /BBox [0 0 10 10] /Background [1 0 0] /Function ") +
            "<< /FunctionType 2 /Domain [0 2] /C0 [0 0 0] /C1 [1 0.5 0.25] /N 1 >> >>"));
        // With Domain [0 2] the function is evaluated at t directly. So t = 1 gives exactly C1 =
        // [1 0.5 0.25], which is 65536, 32768 and 16384.
        ASSERT_TRUE(s);
        auto* a = static_cast<GfxAxialShading*>(s.get());
        EXPECT_EQ(a->GetType(), 2);
        EXPECT_EQ(a->GetDomain1(), 2);
        EXPECT_TRUE(a->GetExtend0());
        EXPECT_FALSE(a->GetExtend1());
        EXPECT_TRUE(a->HasBBox());
        EXPECT_TRUE(a->HasBackground());
        EXPECT_EQ(a->GetBackground().c[0], 65536);
        ColorValue c;
        a->GetColor(1, &c);
        EXPECT_EQ(c.c[0], 65536);
        EXPECT_EQ(c.c[1], 32768);
        EXPECT_EQ(c.c[2], 16384);
        // The copy must carry its own functions, so it evaluates to the same colour as the
        // original.
        auto copy = s->Copy();
        static_cast<GfxAxialShading*>(copy.get())->GetColor(1, &c);
        EXPECT_EQ(c.c[1], 32768);
    }
    {
        auto s = GfxShading::Parse(pool.Parse(
            std::string("<< /ShadingType 3 /ColorSpace /DeviceGray /Coords [0 0 1 5 5 10] "
                        "/Function ") +
            kGrayFn + " >>"));
        ASSERT_TRUE(s);
        // Radial Coords are x0 y0 r0 x1 y1 r1, so v[2] is the first radius (1) and v[5] is the
        // second (10).
        double v[6];
        static_cast<GfxRadialShading*>(s.get())->GetCoords(&v[0], &v[1], &v[2], &v[3], &v[4],
                                                           &v[5]);
        EXPECT_EQ(v[2], 1);
        EXPECT_EQ(v[5], 10);
    }
}

TEST(GfxShadingTest, SeveralFunctionsWriteFromTheirPosition) {
    ObjectPool pool;
    // Each one-output gray function fills the next colour slot: the first fills slot 0 and the
    // second slot 1. The Identity function then starts writing at slot 2.
    auto s = GfxShading::Parse(pool.Parse(
        std::string("<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Function [") +
        kGrayFn + " " + kGrayFn + " /Identity] >>"));
    ASSERT_TRUE(s);
    ColorValue c;
    // t = 0.25 passes through each gray function unchanged, so each gives 0.25 × 65536 = 16384.
    static_cast<GfxAxialShading*>(s.get())->GetColor(0.25, &c);
    EXPECT_EQ(c.c[0], 16384);
    EXPECT_EQ(c.c[1], 16384);
    // The identity writes 32 outputs from position 2; those past 31 are dropped.
    EXPECT_EQ(c.c[2], 16384);
    EXPECT_EQ(c.c[31], 0);
}

TEST(GfxShadingTest, Errors) {
    // Builds a Function array of 33 entries, one more than the 32 colour slots from the previous
    // test. Parse must reject it.
    std::string fns = "[";
    for (int i = 0; i < 33; ++i) fns += std::string(" ") + kGrayFn;
    fns += "]";
    // Each case pairs a shading text with every message it must raise, in order.
    struct Case {
        std::string text;
        std::vector<std::string> messages;
    };
    // An unknown colour space gives two messages: one from the colour space parser and one from
    // the shading parser. The other cases give one message each.
    const Case cases[] = {
        {"<< /ColorSpace /DeviceGray >>", {"Invalid ShadingType in shading dictionary"}},
        {"<< /ShadingType 8 >>", {"Unknown shading type 8"}},
        {"<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 100] /Function /Identity >>",
         {"Missing or invalid Coords in shading dictionary"}},
        {"<< /ShadingType 3 /ColorSpace /DeviceGray /Coords [0 0 1 1] /Function /Identity >>",
         {"Missing or invalid Coords in shading dictionary"}},
        {"<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 1] >>",
         {"Expected function dictionary or stream"}},
        {"<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 1] /Function " + fns + " >>",
         {"Invalid Function array in shading dictionary"}},
        {"<< /ShadingType 2 /ColorSpace /Foo /Coords [0 0 1 1] /Function /Identity >>",
         {"Bad color space 'Foo'", "Bad color space in shading dictionary"}},
        {"<< /ShadingType 4 /ColorSpace /DeviceGray >>", {"Invalid Type 4 shading object"}},
        {"<< /ShadingType 5 /ColorSpace /DeviceGray >>", {"Invalid Type 5 shading object"}},
        {"<< /ShadingType 6 /ColorSpace /DeviceGray >>", {"Invalid Type 6 shading object"}},
        {"<< /ShadingType 7 /ColorSpace /DeviceGray >>", {"Invalid Type 7 shading object"}},
    };
    ObjectPool pool;
    for (const Case& c : cases) {
        // Truncated to 80 characters, because the Function-array case makes a very long trace.
        SCOPED_TRACE(c.text.substr(0, 80));
        ErrorCapture errors;
        EXPECT_FALSE(GfxShading::Parse(pool.Parse(c.text)));
        EXPECT_EQ(errors.Messages(), c.messages);
    }
    // Other kinds of objects give null silently.
    ErrorCapture errors;
    // A name is neither a dictionary nor a stream. It yields null, and no message is expected.
    EXPECT_FALSE(GfxShading::Parse(pool.Parse("/Sh1")));
    EXPECT_TRUE(errors.Messages().empty());
}

TEST(GfxShadingTest, BadBackgroundAndBBoxAreIgnored) {
    ObjectPool pool;
    ErrorCapture errors;
    // Background has two numbers for a three-component RGB space, and BBox has three numbers. Each
    // is dropped with its own warning, but the shading still parses.
    auto s = GfxShading::Parse(
        pool.Parse("<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 1] /Function "
                   "/Identity /Background [1 0] /BBox [0 0 1] >>"));
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->HasBackground());
    EXPECT_FALSE(s->HasBBox());
    EXPECT_EQ(errors.Messages(), (std::vector<std::string>{"Bad Background in shading dictionary",
                                                           "Bad BBox in shading dictionary"}));
}

// With 8-bit coordinates and components, this Decode keeps x and y as raw byte values 0..255. It
// maps gray bytes 0..255 onto 0..1, so 255 gives 65536 and 51 gives 0.2.
const char kMeshDict[] =
    "/ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 /Decode [0 255 0 255 0 1]";

TEST(GfxShadingTest, FreeFormTriangles) {
    ObjectPool pool;
    // flag, x, y, gray for five vertices with flags 0 0 0 1 2, then a partial one.
    std::string data = GfxShadingBytes(
        {0, 0, 0, 0, 0, 10, 0, 255, 0, 0, 10, 51, 1, 10, 10, 0, 2, 20, 20, 0, 0, 30});
    // The five full vertices are (0,0), (10,0), (0,10), (10,10) and (20,20). The trailing three
    // bytes are one short of a sixth vertex, so only 5 vertices are kept.
    auto s = GfxShading::Parse(
        pool.ParseStream(std::string("/ShadingType 4 /BitsPerFlag 8 ") + kMeshDict, data));
    ASSERT_TRUE(s);
    auto* t = static_cast<GfxGouraudTriangleShading*>(s.get());
    ASSERT_EQ(t->GetVertexCount(), 5);
    ASSERT_EQ(t->GetTriangleCount(), 3);
    // Flags 0 0 0 start triangle {0,1,2}. Flag 1 reuses the last two vertices of the previous
    // triangle, giving {1,2,3}. Flag 2 reuses its first and last, giving {1,3,4}.
    const int expected[3][3] = {{0, 1, 2}, {1, 2, 3}, {1, 3, 4}};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) EXPECT_EQ(t->GetTriangleIndices(i)[j], expected[i][j]);
    }
    double x[3], y[3];
    ColorValue c[3];
    t->GetTriangle(0, &x[0], &y[0], &c[0], &x[1], &y[1], &c[1], &x[2], &y[2], &c[2]);
    EXPECT_EQ(x[1], 10);
    EXPECT_EQ(c[1].c[0], 65536);
    EXPECT_EQ(c[2].c[0], DoubleToColorComponent(0.2));
    EXPECT_EQ(s->Copy()->GetType(), 4);
}

TEST(GfxShadingTest, TrianglesWithFunctionUseFirstComponent) {
    ObjectPool pool;
    // With a Function, each vertex carries one parametric value instead of a colour. This function
    // maps t = 0 to 1 and t = 1 (byte 255) to 0, which the checks below expect as 65536 and 0.
    std::string data = GfxShadingBytes({0, 0, 0, 0, 0, 10, 0, 255, 0, 0, 10, 128});
    auto s = GfxShading::Parse(pool.ParseStream(
        std::string("/ShadingType 4 /BitsPerFlag 8 /Function << /FunctionType 2 /Domain [0 1] "
                    "/C0 [1] /C1 [0] /N 1 >> ") +
            kMeshDict,
        data));
    ASSERT_TRUE(s);
    auto* t = static_cast<GfxGouraudTriangleShading*>(s.get());
    double x[3], y[3];
    ColorValue c[3];
    t->GetTriangle(0, &x[0], &y[0], &c[0], &x[1], &y[1], &c[1], &x[2], &y[2], &c[2]);
    EXPECT_EQ(c[0].c[0], 65536);
    EXPECT_EQ(c[1].c[0], 0);
}

// A stream holding more vertices than the bound keeps the bound's worth.
TEST(GfxShadingTest, MeshSizeIsBounded) {
    // Type 5 vertices have no flag byte, so each is 3 bytes: x, y and gray.
    ObjectPool pool;
    const int n = GfxShading::kMaxMeshVertices + 5;
    std::string data(static_cast<size_t>(n) * 3, '\x01');
    ErrorCapture errors;
    auto s = GfxShading::Parse(
        pool.ParseStream(std::string("/ShadingType 5 /VerticesPerRow 1024 ") + kMeshDict, data));
    ASSERT_TRUE(s);
    auto* t = static_cast<GfxGouraudTriangleShading*>(s.get());
    EXPECT_EQ(t->GetVertexCount(), GfxShading::kMaxMeshVertices);
    // Only full rows form triangles. Each pair of adjacent 1024-vertex rows gives 2 × 1023
    // triangles, and there are kMaxMeshVertices / 1024 − 1 such pairs.
    EXPECT_EQ(t->GetTriangleCount(), 2 * 1023 * (GfxShading::kMaxMeshVertices / 1024 - 1));
    EXPECT_EQ(errors.Messages(), std::vector<std::string>{"Too many vertices in shading mesh"});
}

TEST(GfxShadingTest, LatticeTriangles) {
    ObjectPool pool;
    std::string data;
    // Seven 3-byte vertices at (i, i). With 3 per row this makes two full rows plus one extra
    // vertex.
    for (int i = 0; i < 7; ++i) data += GfxShadingBytes({i, i, i * 10});
    auto s = GfxShading::Parse(
        pool.ParseStream(std::string("/ShadingType 5 /VerticesPerRow 3 ") + kMeshDict, data));
    ASSERT_TRUE(s);
    auto* t = static_cast<GfxGouraudTriangleShading*>(s.get());
    EXPECT_EQ(t->GetVertexCount(), 7);
    // The two full rows make 2 × (3 − 1) = 4 triangles. The seventh vertex is still counted but is
    // used by no triangle.
    ASSERT_EQ(t->GetTriangleCount(), 4);
    // Each column step adds the triangle with two top vertices, then the one with two bottom
    // vertices.
    const int expected[4][3] = {{0, 1, 3}, {1, 3, 4}, {1, 2, 4}, {2, 4, 5}};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 3; ++j) EXPECT_EQ(t->GetTriangleIndices(i)[j], expected[i][j]);
    }
    // One row only: no triangles.
    auto one = GfxShading::Parse(pool.ParseStream(
        std::string("/ShadingType 5 /VerticesPerRow 3 ") + kMeshDict, data.substr(0, 12)));
    ASSERT_TRUE(one);
    EXPECT_EQ(static_cast<GfxGouraudTriangleShading*>(one.get())->GetTriangleCount(), 0);
}

TEST(GfxShadingTest, MeshParameterErrors) {
    struct Case {
        std::string dict;
        std::string message;
    };
    // Six numbers, enough for x, y and one gray component.
    const std::string dec = " /Decode [0 1 0 1 0 1]";
    // VerticesPerRow must be present and at least 2. BitsPerCoordinate 0 and 40 are both rejected.
    // A five-number Decode is one short for a gray patch mesh.
    const Case cases[] = {
        {"/ShadingType 5 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8" + dec,
         "Missing or invalid VerticesPerRow in shading dictionary"},
        {"/ShadingType 5 /VerticesPerRow 1 /ColorSpace /DeviceGray /BitsPerCoordinate 8 "
         "/BitsPerComponent 8" +
             dec,
         "Missing or invalid VerticesPerRow in shading dictionary"},
        {"/ShadingType 5 /VerticesPerRow 0 /ColorSpace /DeviceGray /BitsPerCoordinate 8 "
         "/BitsPerComponent 8" +
             dec,
         "Missing or invalid VerticesPerRow in shading dictionary"},
        {"/ShadingType 4 /BitsPerFlag 8 /ColorSpace /DeviceGray /BitsPerCoordinate 0 "
         "/BitsPerComponent 8" +
             dec,
         "Missing or invalid BitsPerCoordinate in shading dictionary"},
        {"/ShadingType 4 /BitsPerFlag 8 /ColorSpace /DeviceGray /BitsPerCoordinate 40 "
         "/BitsPerComponent 8" +
             dec,
         "Missing or invalid BitsPerCoordinate in shading dictionary"},
        {"/ShadingType 4 /BitsPerFlag 8 /BitsPerCoordinate 8" + dec,
         "Missing or invalid BitsPerComponent in shading dictionary"},
        {"/ShadingType 6 /BitsPerCoordinate 8 /BitsPerComponent 8" + dec,
         "Missing or invalid BitsPerFlag in shading dictionary"},
        {"/ShadingType 7 /BitsPerFlag 8 /BitsPerCoordinate 8 /BitsPerComponent 8 /Decode [0 1 0 1 "
         "0]",
         "Missing or invalid Decode array in shading dictionary"},
    };
    ObjectPool pool;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dict);
        ErrorCapture errors;
        // Every case is given the same 3-byte stream and must raise exactly one message.
        EXPECT_FALSE(GfxShading::Parse(pool.ParseStream(c.dict, "\x01\x02\x03")));
        EXPECT_EQ(errors.Messages(), std::vector<std::string>{c.message});
    }
}

// Writes one flag byte, then `points` (x, y) pairs with x = base + i and y = base + 2i, then
// `colors` gray bytes 10(i+1) + base. A fresh Coons patch needs 12 points and 4 colours, an
// edge-sharing one needs 8 and 2, and a tensor patch needs 16 and 4.
std::string PatchData(int flag, int points, int colors, int base) {
    std::string d = GfxShadingBytes({flag});
    for (int i = 0; i < points; ++i) d += GfxShadingBytes({base + i, base + 2 * i});
    for (int i = 0; i < colors; ++i) d += GfxShadingBytes({10 * (i + 1) + base});
    return d;
}

TEST(GfxShadingTest, CoonsPatchesWithEdgeFlags) {
    ObjectPool pool;
    std::string data = PatchData(0, 12, 4, 0) + PatchData(3, 8, 2, 100) + PatchData(1, 8, 2, 50);
    auto s = GfxShading::Parse(
        pool.ParseStream(std::string("/ShadingType 6 /BitsPerFlag 8 ") + kMeshDict, data));
    ASSERT_TRUE(s);
    auto* m = static_cast<GfxPatchMeshShading*>(s.get());
    ASSERT_EQ(m->GetPatchCount(), 3);
    const GfxPatch& p0 = m->GetPatch(0);
    // Boundary order p00 p01 p02 p03 p13 p23 p33 p32 p31 p30 p20 p10.
    EXPECT_EQ(p0.x[0][0], 0);
    EXPECT_EQ(p0.x[0][3], 3);
    EXPECT_EQ(p0.x[3][3], 6);
    EXPECT_EQ(p0.y[3][3], 12);
    EXPECT_EQ(p0.x[1][0], 11);
    // Corner colours are stored 2×2. [0][0] is p00, [0][1] is p03, [1][1] is p33 and [1][0] is
    // p30, taking gray bytes 10, 20, 30 and 40 in that order.
    EXPECT_EQ(p0.color[0][0].c[0], DoubleToColorComponent(10 / 255.0));
    EXPECT_EQ(p0.color[0][1].c[0], DoubleToColorComponent(20 / 255.0));
    EXPECT_EQ(p0.color[1][1].c[0], DoubleToColorComponent(30 / 255.0));
    EXPECT_EQ(p0.color[1][0].c[0], DoubleToColorComponent(40 / 255.0));
    // Interior point from the Coons formula.
    double expected = (-4 * p0.x[0][0] + 6 * (p0.x[0][1] + p0.x[1][0]) -
                       2 * (p0.x[0][3] + p0.x[3][0]) + 3 * (p0.x[3][1] + p0.x[1][3]) - p0.x[3][3]) /
                      9;
    EXPECT_DOUBLE_EQ(p0.x[1][1], expected);

    // Flag 3: the first edge is p30 p20 p10 p00 of the previous patch; its
    // colours at p00 and p03 are the previous patch's at p30 and p00.
    const GfxPatch& p1 = m->GetPatch(1);
    EXPECT_EQ(p1.x[0][0], p0.x[3][0]);
    EXPECT_EQ(p1.x[0][1], p0.x[2][0]);
    EXPECT_EQ(p1.x[0][3], p0.x[0][0]);
    EXPECT_EQ(p1.color[0][0].c[0], p0.color[1][0].c[0]);
    EXPECT_EQ(p1.color[0][1].c[0], p0.color[0][0].c[0]);
    // The eight new points of an edge-sharing patch start at p13, so p13 takes the first one, with
    // x = 100. Its two colours go to p33 and p30.
    EXPECT_EQ(p1.x[1][3], 100);
    EXPECT_EQ(p1.color[1][1].c[0], DoubleToColorComponent(110 / 255.0));
    EXPECT_EQ(p1.color[1][0].c[0], DoubleToColorComponent(120 / 255.0));

    // Flag 1: p03 p13 p23 p33 of the previous one.
    const GfxPatch& p2 = m->GetPatch(2);
    EXPECT_EQ(p2.x[0][0], p1.x[0][3]);
    EXPECT_EQ(p2.x[0][3], p1.x[3][3]);
    EXPECT_EQ(p2.color[0][0].c[0], p1.color[0][1].c[0]);
    EXPECT_EQ(p2.color[0][1].c[0], p1.color[1][1].c[0]);
}

TEST(GfxShadingTest, PatchesWithoutPredecessorOrUnknownFlagAreDropped) {
    ObjectPool pool;
    // A first patch that continues nothing, a flag-5 patch, then a good one and
    // a truncated one.
    std::string data = PatchData(2, 8, 2, 0) + PatchData(0, 12, 4, 0) + PatchData(5, 8, 2, 0) +
                       PatchData(0, 12, 4, 1) + PatchData(0, 12, 4, 2).substr(0, 20);
    auto s = GfxShading::Parse(
        pool.ParseStream(std::string("/ShadingType 6 /BitsPerFlag 8 ") + kMeshDict, data));
    ASSERT_TRUE(s);
    auto* m = static_cast<GfxPatchMeshShading*>(s.get());
    // The flag-2 patch has no predecessor and the flag-5 patch has an unknown flag, so both are
    // dropped. Each is written as 8 points and 2 colours. The base-1 patch after them is still
    // read in step, as its x[0][0] of 1 shows, and the 20-byte tail is too short to form a patch.
    ASSERT_EQ(m->GetPatchCount(), 2);
    EXPECT_EQ(m->GetPatch(1).x[0][0], 1);
}

TEST(GfxShadingTest, TensorPatch) {
    ObjectPool pool;
    auto s = GfxShading::Parse(pool.ParseStream(
        std::string("/ShadingType 7 /BitsPerFlag 8 ") + kMeshDict, PatchData(0, 16, 4, 0)));
    ASSERT_TRUE(s);
    auto* m = static_cast<GfxPatchMeshShading*>(s.get());
    ASSERT_EQ(m->GetPatchCount(), 1);
    // Interior points follow in the order p11 p12 p22 p21.
    EXPECT_EQ(m->GetPatch(0).x[1][1], 12);
    EXPECT_EQ(m->GetPatch(0).x[1][2], 13);
    EXPECT_EQ(m->GetPatch(0).x[2][2], 14);
    EXPECT_EQ(m->GetPatch(0).x[2][1], 15);
}

TEST(ShadingBitReaderTest, ReadsAcrossBytes) {
    ObjectPool pool;
    PdfObject* str =
        pool.ParseStream("", GfxShadingBytes({0xA5, 0xFF, 0x01, 0x80, 0x00, 0x00, 0x01}));
    // Bits are read most significant first and may cross byte boundaries.
    ShadingBitReader r(str->GetStream());
    uint32_t v;
    ASSERT_TRUE(r.GetBits(4, &v));
    EXPECT_EQ(v, 0xAu);
    ASSERT_TRUE(r.GetBits(8, &v));
    // The low nibble of 0xA5 and the high nibble of 0xFF give 0x5F.
    EXPECT_EQ(v, 0x5Fu);
    // Discards the four bits left in 0xFF, so the next read starts at 0x01.
    r.FlushBits();
    ASSERT_TRUE(r.GetBits(1, &v));
    EXPECT_EQ(v, 0u);
    // The seven low bits of 0x01, all of 0x80 0x00 0x00 and the top bit of the last byte make
    // 0000001 1 0…0, which is 0x03000000.
    ASSERT_TRUE(r.GetBits(32, &v));
    EXPECT_EQ(v, 0x03000000u);
    // Only seven bits remain, so an 8-bit read fails.
    EXPECT_FALSE(r.GetBits(8, &v));
}

// ---------------------------------------------------------------------------
// Patterns

TEST(GfxPatternTest, ShadingAndTilingKinds) {
    ObjectPool pool;
    const std::string shading = std::string(
                                    "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 "
                                    "0 1 1] /Function ") +
                                kGrayFn + " >>";
    auto sp = GfxPattern::Parse(
        pool.Parse("<< /PatternType 2 /Matrix [1 0 0 1 7 8] /Shading " + shading + " >>"));
    ASSERT_TRUE(sp);
    EXPECT_EQ(sp->GetType(), 2);
    auto* shp = static_cast<GfxShadingPattern*>(sp.get());
    EXPECT_EQ(shp->GetMatrix()[4], 7);
    EXPECT_EQ(shp->GetShading()->GetType(), 2);
    EXPECT_EQ(sp->Copy()->GetType(), 2);

    // A shading pattern given as a stream, and a tiling pattern given as a dictionary.
    EXPECT_FALSE(GfxPattern::Parse(pool.ParseStream("/PatternType 2 /Shading " + shading, "")));
    EXPECT_FALSE(GfxPattern::Parse(pool.Parse("<< /PatternType 1 /PaintType 1 >>")));
    EXPECT_FALSE(GfxPattern::Parse(pool.Parse("<< /PatternType 3 >>")));
    EXPECT_FALSE(GfxPattern::Parse(pool.Parse("<< /PatternType 2 /Shading 5 >>")));
}

TEST(GfxPatternTest, TilingDefaultsAndMessages) {
    ObjectPool pool;
    ErrorCapture errors;
    // PaintType and TilingType are missing. The test expects both to become 1, each with a syntax
    // warning.
    auto p = GfxPattern::Parse(pool.ParseStream(
        "/PatternType 1 /BBox [0 0 (x) 10] /XStep 5 /YStep 6 /Resources << >> /Matrix [2 0 0 2 1 "
        "1]",
        "0 0 m"));
    ASSERT_TRUE(p);
    auto* t = static_cast<GfxTilingPattern*>(p.get());
    EXPECT_EQ(t->GetPaintType(), 1);
    EXPECT_EQ(t->GetTilingType(), 1);
    // The non-numeric third BBox entry is expected to read as 1 and raise no message of its own.
    EXPECT_EQ(t->GetBBox()[2], 1);
    EXPECT_EQ(t->GetBBox()[3], 10);
    EXPECT_EQ(t->GetXStep(), 5);
    EXPECT_TRUE(t->GetResources()->IsDict());
    EXPECT_TRUE(t->GetContentStream()->IsStream());
    EXPECT_EQ(t->GetMatrix()[0], 2);
    EXPECT_EQ(errors.Messages(),
              (std::vector<std::string>{"Invalid or missing PaintType in pattern",
                                        "Invalid or missing TilingType in pattern"}));
    EXPECT_EQ(errors.Categories()[0], errSyntaxWarning);
    EXPECT_EQ(errors.Categories()[1], errSyntaxWarning);
    auto copy = p->Copy();
    EXPECT_TRUE(static_cast<GfxTilingPattern*>(copy.get())->GetContentStream()->IsStream());

    errors.Clear();
    // PaintType 2 and TilingType 3 are accepted without warnings. The missing BBox, XStep, YStep
    // and Resources each warn, and the missing Resources read back as null.
    auto q = GfxPattern::Parse(pool.ParseStream("/PatternType 1 /PaintType 2 /TilingType 3", ""));
    ASSERT_TRUE(q);
    EXPECT_TRUE(static_cast<GfxTilingPattern*>(q.get())->GetResources()->IsNull());
    EXPECT_EQ(
        errors.Messages(),
        (std::vector<std::string>{
            "Invalid or missing BBox in pattern", "Invalid or missing XStep in pattern",
            "Invalid or missing YStep in pattern", "Invalid or missing Resources in pattern"}));
}

}  // namespace
