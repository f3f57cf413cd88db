// Peak signal-to-noise ratio of two runs of 8-bit samples (pixels as decoded or rendered), the
// measure the tests compare pictures by.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kompax_test {

// The answer for equal samples, and for runs that cannot be compared (sizes differ, or empty).
constexpr double kPsnrEqual = 99;
constexpr double kPsnrUncomparable = -1;

// In dB over every sample: 10 log10(255² / mean squared difference).
inline double Psnr(const std::uint8_t* a, std::size_t aSize, const std::uint8_t* b,
                   std::size_t bSize) {
    if (aSize != bSize || aSize == 0) return kPsnrUncomparable;
    double sum = 0;
    for (std::size_t i = 0; i < aSize; ++i) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    if (sum == 0) return kPsnrEqual;
    return 10 * std::log10(255.0 * 255.0 * double(aSize) / sum);
}

inline double Psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    return Psnr(a.data(), a.size(), b.data(), b.size());
}

// Samples held as bytes of a string.
inline double Psnr(const std::string& a, const std::string& b) {
    return Psnr(reinterpret_cast<const std::uint8_t*>(a.data()), a.size(),
                reinterpret_cast<const std::uint8_t*>(b.data()), b.size());
}

}  // namespace kompax_test
