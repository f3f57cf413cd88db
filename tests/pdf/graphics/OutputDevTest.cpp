/*
 * Checks the default behaviour of the OutputDev base class through two small subclasses. PlainDev
 * answers the three queries every device must give, and OrderDev also records, in call order, the
 * names of a few update and draw callbacks. The tests cover the rounding and clamping in
 * UserToDevice, the inverse of the default transform (including a singular one), the order
 * UpdateAll uses, how a soft mask made from an image mask is passed on, and the base answers to
 * capability queries.
 */
#include "pdf/graphics/OutputDev.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Overrides only the three queries every device must answer, plus what a
// test watches.
class PlainDev : public OutputDev {
public:
    bool IsUpsideDown() override { return false; }
    bool UsesDrawChar() override { return false; }
    bool InterpretsType3Glyphs() override { return false; }
};

// Only the five overridden callbacks are recorded. Any other callback UpdateAll makes goes to the
// base class and does not appear in calls.
class OrderDev : public PlainDev {
public:
    std::vector<std::string> calls;
    void UpdateFillColorSpace(GraphicsState*) override { calls.push_back("FillColorSpace"); }
    void UpdateFillColor(GraphicsState*) override { calls.push_back("FillColor"); }
    void UpdateStrokeColorSpace(GraphicsState*) override { calls.push_back("StrokeColorSpace"); }
    void UpdateLineDash(GraphicsState*) override { calls.push_back("LineDash"); }
    void UpdateFont(GraphicsState*) override { calls.push_back("Font"); }
    void DrawImageMask(GraphicsState*, PdfObject*, Stream*, int w, int h, bool invert,
                       bool inl) override {
        calls.push_back("DrawImageMask " + std::to_string(w) + "x" + std::to_string(h) +
                        (invert ? " invert" : "") + (inl ? " inline" : ""));
    }
};

}  // namespace

// With the identity transform the result is x + 0.5 truncated toward zero: -0.7 gives -0.2 and so
// 0, -1.7 gives -1, 2.5 gives 3 and 2.4 gives 2. Values beyond the int range clamp to INT32_MAX or
// INT32_MIN.
TEST(OutputDev, UserToDeviceRoundsHalfUpThenTruncatesTowardZero) {
    PlainDev dev;
    dev.SetDefaultTransform(1, 0, 0, 1, 0, 0);
    struct Case {
        double x;
        int expected;
    };
    for (Case c : {Case{-0.7, 0}, Case{-1.7, -1}, Case{2.5, 3}, Case{2.4, 2},
                   Case{1e300, INT32_MAX}, Case{-1e300, INT32_MIN}}) {
        // Both outputs start at 7, so a value the call fails to write is caught.
        int dx = 7, dy = 7;
        dev.UserToDevice(c.x, 0, &dx, &dy);
        EXPECT_EQ(dx, c.expected) << c.x;
        EXPECT_EQ(dy, 0);
    }
}

TEST(OutputDev, DefaultTransformInverse) {
    PlainDev dev;
    // This matrix maps user (x, y) to device (-2y + 10, 2x + 20). User (5, 3) therefore lands at
    // (4, 30), which the inverse must map back.
    dev.SetDefaultTransform(0, 2, -2, 0, 10, 20);
    double ux = 0, uy = 0;
    dev.DeviceToUser(10 - 2 * 3, 20 + 2 * 5, &ux, &uy);
    EXPECT_DOUBLE_EQ(ux, 5);
    EXPECT_DOUBLE_EQ(uy, 3);
    // A singular transform leaves a usable (identity) inverse, not infinities.
    dev.SetDefaultTransform(0, 0, 0, 0, 1, 1);
    dev.DeviceToUser(4, 5, &ux, &uy);
    EXPECT_EQ(ux, 4);
    EXPECT_EQ(uy, 5);
}

TEST(OutputDev, UpdateAllPutsFillColourAfterItsSpace) {
    OrderDev dev;
    dev.UpdateAll(nullptr);
    EXPECT_EQ(dev.calls, (std::vector<std::string>{"LineDash", "FillColorSpace", "FillColor",
                                                   "StrokeColorSpace", "Font"}));
}

// The width, height, invert and inline arguments must reach DrawImageMask unchanged.
TEST(OutputDev, SoftMaskFromImageMaskGoesToDrawImageMask) {
    OrderDev dev;
    dev.SetSoftMaskFromImageMask(nullptr, nullptr, nullptr, 5, 3, true, true);
    EXPECT_EQ(dev.calls, std::vector<std::string>{"DrawImageMask 5x3 invert inline"});
}

// CheckPage must answer true by default, so a plain device draws every page.
TEST(OutputDev, QueriesDefaults) {
    PlainDev dev;
    EXPECT_FALSE(dev.UsesTilingPatternFill());
    EXPECT_FALSE(dev.UsesShadedFills());
    EXPECT_FALSE(dev.UsesDrawForm());
    EXPECT_TRUE(dev.NeedsNonText());
    EXPECT_FALSE(dev.NeedsCharCount());
    EXPECT_TRUE(
        dev.CheckPage(nullptr, 72, 72, 0, true, false, -1, -1, -1, -1, false, nullptr, nullptr));
}
