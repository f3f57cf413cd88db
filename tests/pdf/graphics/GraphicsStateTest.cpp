/*
 * Tests for GraphicsState and GraphicsPath. The constructor takes horizontal and vertical
 * resolution, the page box corners, the rotation and the upside-down flag, and builds the page
 * transform and the initial clip box from them. The tests cover that transform, translation shifts
 * and their exact inverse, clamping of matrix entries, and concatenation order. They also cover
 * Save/Restore, which return the state to use next and carry the current path across a restore.
 * The remaining tests cover clip boxes, subpath storage growth and curve flags, text shifts and
 * blend mode parsing.
 */
#include "pdf/graphics/GraphicsState.h"

#include <gtest/gtest.h>

#include "pdf/graphics/GfxColorSpace.h"
#include "tests/pdf/graphics/TestObjects.h"

namespace {

// One page setup: the rotation and flag, the expected six-entry device transform, and the expected
// device page width and height.
struct PageCase {
    int rotate;
    bool upsideDown;
    double ctm[6];
    double width, height;
};

// Page box (0, 0, 612, 792) at 72 dpi, and a box with an offset at 144 × 72 dpi.
TEST(GraphicsStateTest, PageTransformByRotationAndFlag) {
    // Rotation 45 is expected to behave like 0. Rotations 90 and 270 swap the page width and
    // height.
    const PageCase cases[] = {
        {0, true, {1, 0, 0, -1, 0, 792}, 612, 792},
        {0, false, {1, 0, 0, 1, 0, 0}, 612, 792},
        {45, true, {1, 0, 0, -1, 0, 792}, 612, 792},
        {90, true, {0, 1, 1, 0, 0, 0}, 792, 612},
        {90, false, {0, -1, 1, 0, 0, 612}, 792, 612},
        {180, true, {-1, 0, 0, 1, 612, 0}, 612, 792},
        {180, false, {-1, 0, 0, -1, 612, 792}, 612, 792},
        {270, true, {0, -1, -1, 0, 792, 612}, 792, 612},
        {270, false, {0, 1, -1, 0, 792, 0}, 792, 612},
    };
    for (const PageCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "rotate " << c.rotate << " up " << c.upsideDown);
        GraphicsState st(72, 72, 0, 0, 612, 792, c.rotate, c.upsideDown);
        for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(st.GetTransform()[i], c.ctm[i] + 0.0) << i;
        EXPECT_DOUBLE_EQ(st.GetPageWidth(), c.width);
        EXPECT_DOUBLE_EQ(st.GetPageHeight(), c.height);
        double x0, y0, x1, y1;
        // The initial clip box is always the whole device page.
        st.GetClipBox(&x0, &y0, &x1, &y1);
        EXPECT_EQ(x0, 0);
        EXPECT_EQ(y0, 0);
        EXPECT_DOUBLE_EQ(x1, c.width);
        EXPECT_DOUBLE_EQ(y1, c.height);
    }
}

TEST(GraphicsStateTest, PageTransformWithOffsetBoxAndResolution) {
    // kx = 2, ky = 1; box (10, 20, 110, 220).
    GraphicsState st(144, 72, 10, 20, 110, 220, 0, true);
    const double* m = st.GetTransform();
    EXPECT_EQ(m[0], 2);
    EXPECT_EQ(m[3], -1);
    EXPECT_EQ(m[4], -20);
    EXPECT_EQ(m[5], 220);
    EXPECT_EQ(st.GetPageWidth(), 200);
    EXPECT_EQ(st.GetPageHeight(), 200);
    // The box's corners land on the device page.
    double dx, dy;
    st.TransformPoint(10, 220, &dx, &dy);
    EXPECT_EQ(dx, 0);
    EXPECT_EQ(dy, 0);
    st.TransformPoint(110, 20, &dx, &dy);
    EXPECT_EQ(dx, 200);
    EXPECT_EQ(dy, 200);
}

TEST(GraphicsStateTest, ShiftTransformRoundTripIsExact) {
    GraphicsState st(72, 72, 0, 0, 612, 792, 0, true);
    st.ConcatTransform(0.3, 0.1, -0.7, 0.9, 13.25, -7.5);
    double before[6];
    st.GetTransform(before);
    double c0[4];
    st.GetClipBox(&c0[0], &c0[1], &c0[2], &c0[3]);

    GraphicsState plain(72, 72, 0, 0, 612, 792, 0, true);
    // A shift moves both the translation and the clip box: 792 − 20 = 772, and the box becomes
    // (−10, −20, 602, 772).
    plain.ShiftTransform(-10, -20);
    EXPECT_EQ(plain.GetTransform()[4], -10);
    EXPECT_EQ(plain.GetTransform()[5], 772);
    double x0, y0, x1, y1;
    plain.GetClipBox(&x0, &y0, &x1, &y1);
    EXPECT_EQ(x0, -10);
    EXPECT_EQ(y0, -20);
    EXPECT_EQ(x1, 602);
    EXPECT_EQ(y1, 772);
    plain.ShiftTransform(10, 20);
    plain.GetClipBox(&x0, &y0, &x1, &y1);
    EXPECT_EQ(x0, 0);
    EXPECT_EQ(y1, 792);
    EXPECT_EQ(plain.GetTransform()[5], 792);

    st.ShiftTransform(-10, -20);
    st.ShiftTransform(10, 20);
    // EXPECT_EQ rather than a tolerance: shifting by (−10, −20) then (10, 20) must restore a
    // fractional matrix and its clip box bit for bit.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(st.GetTransform()[i], before[i]);
    double c1[4];
    st.GetClipBox(&c1[0], &c1[1], &c1[2], &c1[3]);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(c1[i], c0[i]);
}

TEST(GraphicsStateTest, TransformIsClampedButShiftIsNot) {
    GraphicsState st(72, 72, 0, 0, 100, 100, 0, false);
    // Concat and Set clamp each matrix entry to ±1e10, including the 5e11 translation.
    // ShiftTransform adds with no clamp, so the x translation reaches 2e10.
    st.ConcatTransform(1e12, 0, 0, 1, 0, 0);
    EXPECT_EQ(st.GetTransform()[0], 1e10);
    st.SetTransform(-1e300, 0, 0, 1, 5e11, 0);
    EXPECT_EQ(st.GetTransform()[0], -1e10);
    EXPECT_EQ(st.GetTransform()[4], 1e10);
    st.ShiftTransform(1e10, 0);
    EXPECT_EQ(st.GetTransform()[4], 2e10);
}

TEST(GraphicsStateTest, ConcatPreMultiplies) {
    GraphicsState st(72, 72, 0, 0, 100, 100, 0, false);
    st.SetTransform(2, 0, 0, 3, 10, 20);
    // The new matrix is the argument times the old one, so tx = 5·2 + 10 = 20 and ty = 7·3 + 20 =
    // 41.
    st.ConcatTransform(1, 0, 0, 1, 5, 7);  // translate in user space first
    EXPECT_EQ(st.GetTransform()[4], 20);
    EXPECT_EQ(st.GetTransform()[5], 41);
}

TEST(GraphicsStateTest, SaveRestoreHandsThePathOver) {
    GraphicsState* st = new GraphicsState(72, 72, 0, 0, 612, 792, 0, true);
    st->SetLineWidth(3);
    st->MoveTo(1, 2);
    st->LineTo(3, 4);
    // Save and Restore return the state to use next, so the caller must replace its pointer each
    // time.
    st = st->Save();
    EXPECT_TRUE(st->HasSaves());
    ASSERT_EQ(st->GetPath()->GetSubpathCount(), 1);
    st->SetLineWidth(7);
    st->ClearPath();
    st->MoveTo(10, 10);
    st->LineTo(20, 30);
    st->LineTo(40, 50);
    st = st->Restore();
    EXPECT_FALSE(st->HasSaves());
    // The path and current point survive Q; everything else is restored.
    EXPECT_EQ(st->GetLineWidth(), 3);
    ASSERT_EQ(st->GetPath()->GetSubpathCount(), 1);
    EXPECT_EQ(st->GetPath()->GetSubpath(0).GetPointCount(), 3);
    EXPECT_EQ(st->GetPath()->GetSubpath(0).GetX(0), 10);
    EXPECT_EQ(st->GetCurX(), 40);
    EXPECT_EQ(st->GetCurY(), 50);
    // Restore without a saved state changes nothing.
    EXPECT_EQ(st->Restore(), st);
    delete st;
}

TEST(GraphicsStateTest, NestedSavesEachRestoreOnce) {
    GraphicsState* st = new GraphicsState(72, 72, 0, 0, 612, 792, 0, true);
    // Each level adds one path point and sets RGB. Restoring all 50 levels brings back DeviceGray
    // but keeps all 50 points.
    for (int i = 0; i < 50; ++i) {
        st = st->Save();
        st->LineTo(i, i);
        st->SetFillColorSpace(std::make_unique<GfxDeviceRGBColorSpace>());
    }
    for (int i = 0; i < 50; ++i) st = st->Restore();
    EXPECT_FALSE(st->HasSaves());
    EXPECT_EQ(st->GetFillColorSpace()->GetMode(), csDeviceGray);
    EXPECT_EQ(st->GetPath()->GetSubpath(0).GetPointCount(), 50);
    delete st;
}

TEST(GraphicsStateTest, CopyWithPathIsIndependent) {
    GraphicsState st(72, 72, 0, 0, 612, 792, 0, true);
    st.MoveTo(0, 0);
    st.LineTo(5, 5);
    // Copy(true) takes its own path. Points and colour spaces added to the copy leave the original
    // unchanged, and the copy has no saved states.
    std::unique_ptr<GraphicsState> copy(st.Copy(true));
    copy->LineTo(6, 6);
    copy->SetFillColorSpace(std::make_unique<GfxDeviceCMYKColorSpace>());
    EXPECT_EQ(st.GetPath()->GetSubpath(0).GetPointCount(), 2);
    EXPECT_EQ(copy->GetPath()->GetSubpath(0).GetPointCount(), 3);
    EXPECT_EQ(st.GetFillColorSpace()->GetMode(), csDeviceGray);
    EXPECT_FALSE(copy->HasSaves());
}

TEST(GraphicsStateTest, ClipToPathOfMoveClose) {
    GraphicsState st(72, 72, 0, 0, 612, 792, 0, true);
    st.MoveTo(100, 200);
    st.ClosePath();
    ASSERT_EQ(st.GetPath()->GetSubpathCount(), 1);
    EXPECT_EQ(st.GetPath()->GetSubpath(0).GetPointCount(), 1);
    EXPECT_TRUE(st.GetPath()->GetSubpath(0).IsClosed());
    st.ClipToPath();
    double x0, y0, x1, y1;
    // The single point (100, 200) maps through the flipped page transform to y = 792 − 200 = 592,
    // so the clip box is that degenerate point.
    st.GetClipBox(&x0, &y0, &x1, &y1);
    EXPECT_EQ(x0, 100);
    EXPECT_EQ(x1, 100);
    EXPECT_EQ(y0, 592);
    EXPECT_EQ(y1, 592);
}

TEST(GraphicsStateTest, ClipBoxes) {
    GraphicsState st(72, 72, 0, 0, 612, 792, 0, false);
    // The rectangle is intersected with the page (0, 0, 612, 792), so −10 becomes 0 and 2000
    // becomes 792.
    st.ClipToRect(-10, 100, 300, 2000);
    double x0, y0, x1, y1;
    st.GetClipBox(&x0, &y0, &x1, &y1);
    EXPECT_EQ(x0, 0);
    EXPECT_EQ(y0, 100);
    EXPECT_EQ(x1, 300);
    EXPECT_EQ(y1, 792);

    // Stroke clipping widens by half the line width in device units.
    GraphicsState s2(72, 72, 0, 0, 612, 792, 0, false);
    s2.ConcatTransform(2, 0, 0, 2, 0, 0);
    s2.SetLineWidth(10);
    s2.MoveTo(50, 50);
    s2.LineTo(100, 60);
    // Scale 2 maps the line to device points (100,100) and (200,120). Width 10 becomes 20 in
    // device units, so the box grows by 10 on each side.
    s2.ClipToStrokePath();
    s2.GetClipBox(&x0, &y0, &x1, &y1);
    EXPECT_EQ(x0, 90);
    EXPECT_EQ(y0, 90);
    EXPECT_EQ(x1, 210);
    EXPECT_EQ(y1, 130);

    // The user clip box maps back through the inverse transform.
    s2.GetUserClipBox(&x0, &y0, &x1, &y1);
    EXPECT_DOUBLE_EQ(x0, 45);
    EXPECT_DOUBLE_EQ(y0, 45);
    EXPECT_DOUBLE_EQ(x1, 105);
    EXPECT_DOUBLE_EQ(y1, 65);

    // An empty path clips to (0, 0, 0, 0).
    GraphicsState s3(72, 72, 0, 0, 612, 792, 0, false);
    s3.ClipToPath();
    s3.GetClipBox(&x0, &y0, &x1, &y1);
    EXPECT_EQ(x1, 0);
    EXPECT_EQ(y1, 0);
}

TEST(GraphicsPathTest, MoveRules) {
    GraphicsPath p;
    EXPECT_FALSE(p.HasCurrentPoint());
    p.MoveTo(1, 1);
    EXPECT_TRUE(p.HasCurrentPoint());
    // A second MoveTo with no segments in between replaces the start point rather than adding a
    // subpath.
    p.MoveTo(2, 3);
    p.LineTo(4, 5);
    ASSERT_EQ(p.GetSubpathCount(), 1);
    EXPECT_EQ(p.GetSubpath(0).GetX(0), 2);
    EXPECT_EQ(p.GetSubpath(0).GetY(0), 3);

    // lineto after closepath starts a new subpath at the closed one's last point.
    p.Close();
    EXPECT_EQ(p.GetSubpath(0).GetPointCount(), 3);
    p.LineTo(9, 9);
    ASSERT_EQ(p.GetSubpathCount(), 2);
    EXPECT_EQ(p.GetSubpath(1).GetX(0), 2);
    EXPECT_EQ(p.GetSubpath(1).GetY(0), 3);
    EXPECT_EQ(p.GetSubpath(1).GetPointCount(), 2);

    // Closing a subpath that already ends at its start adds no point.
    GraphicsPath q;
    q.MoveTo(0, 0);
    q.LineTo(1, 0);
    q.LineTo(0, 0);
    q.Close();
    EXPECT_EQ(q.GetSubpath(0).GetPointCount(), 3);
}

TEST(GraphicsPathTest, CurveFlagsAndGrowth) {
    GraphicsPath p;
    p.MoveTo(0, 0);
    for (int i = 1; i < 16; ++i) p.LineTo(i, 0);
    EXPECT_EQ(p.GetSubpath(0).GetPointCount(), 16);
    // Storage starts at 16 points and doubles when full, so the 17th point raises capacity to 32.
    EXPECT_EQ(p.GetSubpath(0).GetCapacity(), 16);
    p.LineTo(16, 0);
    EXPECT_EQ(p.GetSubpath(0).GetCapacity(), 32);

    GraphicsPath c;
    c.MoveTo(0, 0);
    for (int i = 1; i < 14; ++i) c.LineTo(i, 0);
    // The 14 points plus one curve make 17. The two control points, 14 and 15, are flagged as
    // curve points, and the end point 16 is not.
    c.CurveTo(1, 1, 2, 2, 3, 3);
    const GraphicsSubpath& sp = c.GetSubpath(0);
    EXPECT_EQ(sp.GetCapacity(), 32);
    EXPECT_EQ(sp.GetPointCount(), 17);
    EXPECT_FALSE(sp.IsCurvePoint(0));
    EXPECT_TRUE(sp.IsCurvePoint(14));
    EXPECT_TRUE(sp.IsCurvePoint(15));
    EXPECT_FALSE(sp.IsCurvePoint(16));

    auto copy = c.Copy();
    // The copy keeps the source's capacity, not just its point count.
    EXPECT_EQ(copy->GetSubpath(0).GetCapacity(), 32);
    EXPECT_EQ(copy->GetSubpath(0).GetPointCount(), 17);
}

TEST(GraphicsStateTest, TextShiftUsesTextMatrix) {
    GraphicsState st(72, 72, 0, 0, 100, 100, 0, false);
    st.SetTextMatrix(2, 0, 0, 3, 0, 0);
    // TextShift maps (1, 1) through the text matrix, giving (2, 3). Shift adds (1, −1) directly.
    st.TextShift(1, 1);
    EXPECT_EQ(st.GetCurX(), 2);
    EXPECT_EQ(st.GetCurY(), 3);
    st.Shift(1, -1);
    EXPECT_EQ(st.GetCurX(), 3);
    EXPECT_EQ(st.GetCurY(), 2);
}

TEST(GraphicsStateTest, ParseBlendMode) {
    struct Case {
        const char* text;
        bool ok;
        int mode;
    };
    // Names map to fixed mode numbers. An array takes its first known name, and an array of only
    // unknown names gives 0. An unknown plain name, a non-name array entry or a number fails.
    const Case cases[] = {
        {"/Multiply", true, 1},       {"/Compatible", true, 0},         {"/Luminosity", true, 15},
        {"/Foo", false, -1},          {"[/Foo /Multiply]", true, 1},    {"[/Foo]", true, 0},
        {"[1 /Multiply]", false, -1}, {"[/Screen /Multiply]", true, 2}, {"3", false, -1},
    };
    ObjectPool pool;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int mode = -1;
        EXPECT_EQ(GraphicsState::ParseBlendMode(pool.Parse(c.text), &mode), c.ok);
        // On failure the mode value is left unchecked.
        if (c.ok) {
            EXPECT_EQ(mode, c.mode);
        }
    }
}

}  // namespace
