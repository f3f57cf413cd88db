// Colour components as 16.16 fixed-point numbers (65536 is 1.0) and colours of
// up to 32 components, the most any colour space of the library has.
#pragma once

#include <cmath>
#include <cstdint>

using ColorComponent = int32_t;

constexpr int kMaxColorComponents = 32;
constexpr ColorComponent kColorComponentOne = 65536;

struct ColorValue {
    ColorComponent c[kMaxColorComponents];
};

// Truncates x × 65536 toward zero. Values from a file may be huge or NaN, and
// converting such a double to an integer is undefined, so they are clamped to
// the component's range first (NaN becomes 0).
inline ColorComponent DoubleToColorComponent(double x) {
    double v = x * 65536.0;
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<ColorComponent>(v);
}

inline double ColorComponentToDouble(ColorComponent c) {
    return c / 65536.0;
}

// Clamps a component to 0..1.0.
inline ColorComponent ClipColorComponent(int64_t c) {
    return c < 0 ? 0 : c > kColorComponentOne ? kColorComponentOne : static_cast<ColorComponent>(c);
}

struct GrayColor {
    ColorComponent gray;
};

struct RgbColor {
    ColorComponent r, g, b;
};

struct CmykColor {
    ColorComponent c, m, y, k;
};
