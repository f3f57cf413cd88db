// The resampler's filter table: kernels evaluated in double precision.
#include "engine/scale/Scale.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Equals 1 on [-0.5, 0.5] with both ends widened by 1e-7, so a position that rounding puts just
// past an edge still counts; x = -0.5 gives -0.4999999 > -0.5, hence 1.
double Box(double x, int) {
    return (x + 0.0000001 > -0.5 && x - 0.0000001 <= 0.5) ? 1.0 : 0.0;
}

// A tent of height 1 that reaches zero at |x| = 1, matching its support of 1; x = 0.25 gives 0.75.
double Triangle(double x, int) {
    x = std::fabs(x);
    return x < 1.0 ? 1.0 - x : 0.0;
}

// Six times the Keys cubic convolution kernel with a = -0.6; no cut-off of its own.
double Bicubic(double x, int) {
    // Both pieces give 0 at a = 1, and the outer one gives 0 at a = 2 (-28.8 + 72 - 57.6 + 14.4),
    // so the table's support of 2 cuts it where it meets zero; at a = 0 it is 6.
    const double a = std::fabs(x);
    if (a < 1.0) return 8.4 * a * a * a - 14.4 * a * a + 6.0;
    return -3.6 * a * a * a + 18.0 * a * a - 28.8 * a + 14.4;
}

double Blackman(double x, int) {
    return 0.42 + 0.5 * std::cos(kPi * x) + 0.08 * std::cos(2.0 * kPi * x);
}

double BlackmanBessel(double x, int p) {
    // At zero j1(πx)/(2x) tends to π/4, so that limit replaces the division by zero; the window is
    // stretched by 3.2383, the filter's support in the table.
    if (x == 0.0) return Blackman(0.0, p) * kPi / 4.0;
    return Blackman(x / 3.2383, p) * ::j1(kPi * x) / (2.0 * x);
}

double BlackmanSinc(double x, int p) {
    // Sinc tends to 1 at zero; elsewhere it is windowed by a Blackman stretched over the support
    // of 4.
    if (x == 0.0) return Blackman(0.0, p);
    return Blackman(x / 4.0, p) * std::sin(kPi * x) / (kPi * x);
}

double CatmullRom(double x, int) {
    const double a = std::fabs(x);
    if (a < 1.0) return (2.0 - 5.0 * a * a + 3.0 * a * a * a) / 2.0;
    if (a < 2.0) return (4.0 - 8.0 * a + 5.0 * a * a - a * a * a) / 2.0;
    return 0.0;
}

double CubicBSpline(double x, int) {
    const double a = std::fabs(x);
    if (a < 1.0) return (4.0 - 6.0 * a * a + 3.0 * a * a * a) / 6.0;
    if (a < 2.0) return (2.0 - a) * (2.0 - a) * (2.0 - a) / 6.0;
    return 0.0;
}

double Gaussian(double x, int) {
    return std::exp(-2.0 * x * x) * std::sqrt(2.0 / kPi);
}

double Hamming(double x, int) {
    return 0.54 + 0.46 * std::cos(kPi * x);
}

double Hanning(double x, int) {
    return 0.5 + 0.5 * std::cos(kPi * x);
}

double Hermite(double x, int) {
    const double a = std::fabs(x);
    return a < 1.0 ? 2.0 * a * a * a - 3.0 * a * a + 1.0 : 0.0;
}

double Mitchell(double x, int) {
    const double a = std::fabs(x);
    if (a < 1.0) return 8.0 / 9.0 - 2.0 * a * a + 7.0 / 6.0 * a * a * a;
    if (a < 2.0) return 16.0 / 9.0 - 10.0 / 3.0 * a + 2.0 * a * a - 7.0 / 18.0 * a * a * a;
    return 0.0;
}

double Quadratic(double x, int) {
    const double a = std::fabs(x);
    if (a < 0.5) return 0.75 - a * a;
    if (a < 1.5) return 0.5 * (a - 1.5) * (a - 1.5);
    return 0.0;
}

// Lookup is by exact name; several names share one kernel and differ only in support, as box,
// LWbox and point do.
const scale_filter kFilters[] = {
    {Box, "box", 0, 0.5f},
    {Box, "ptbox", 0, 0.5f},
    {Triangle, "triangle", 0, 1.0f},
    {Box, "LWbox", 0, 0.25f},
    {Box, "point", 0, 0.0f},
    {Bicubic, "bicubic", 0, 2.0f},
    {Blackman, "blackman", 0, 1.0f},
    {BlackmanBessel, "blackmanbessel", 0, 3.2383f},
    {BlackmanSinc, "blackmansinc", 0, 4.0f},
    {CatmullRom, "catrom", 0, 2.0f},
    {CubicBSpline, "cubic", 0, 2.0f},
    {Gaussian, "gaussian", 0, 1.25f},
    {Hamming, "hamming", 0, 1.0f},
    {Hanning, "hanning", 0, 1.0f},
    {Hermite, "hermite", 0, 1.0f},
    {Hermite, "lanczos", 0, 3.0f},
    {Mitchell, "mitchell", 0, 2.0f},
    {Quadratic, "quadratic", 0, 1.5f},
};

}  // namespace

scale_filter* scale_find_filter(const char* name) {
    if (!name) return nullptr;
    for (const scale_filter& f : kFilters) {
        // A heap copy, so the caller can free it; null also when that allocation fails.
        if (std::strcmp(f.name, name) == 0) return new (std::nothrow) scale_filter(f);
    }
    return nullptr;
}
