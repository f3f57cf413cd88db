/*
 * Stores pixels as a packed RGB buffer plus an optional one-byte alpha plane, both row by row from
 * the top. Scaled builds per-axis tap lists with AxisWeights and sums each source pixel through
 * Sum, weighted by its alpha, then divides the alpha back out. DecodePng and EncodePng go through
 * libpng's simplified png_image interface and convert between its interleaved RGB or RGBA rows and
 * the two planes. ImagesEqual compares the planes and skips colours under zero alpha.
 */
#include "config/IconImage.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Orvane {

IconImage::IconImage(int width, int height, bool withAlpha) {
    // A non-positive side leaves the default empty image, so IsOk stays false.
    if (width <= 0 || height <= 0) return;
    width_ = width;
    height_ = height;
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    rgb_.assign(pixels * 3, 0);
    if (withAlpha) alpha_.assign(pixels, 255);
}

void IconImage::InitAlpha() {
    if (alpha_.empty() && IsOk())
        alpha_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), 255);
}

void IconImage::SetPixel(int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                         std::uint8_t a) {
    // Writes outside the image are dropped, and without an alpha plane the a argument is ignored.
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    const std::size_t i = static_cast<std::size_t>(y) * width_ + x;
    rgb_[i * 3] = r;
    rgb_[i * 3 + 1] = g;
    rgb_[i * 3 + 2] = b;
    if (!alpha_.empty()) alpha_[i] = a;
}

namespace {

// Accumulates alpha-weighted colour for one output pixel.
struct Sum {
    double r = 0, g = 0, b = 0, a = 0, weight = 0;
    // Colours are premultiplied by alpha, so a fully transparent source pixel adds weight but no
    // colour.
    void Add(const IconImage& img, int x, int y, double w) {
        const std::size_t i = static_cast<std::size_t>(y) * img.Width() + x;
        const double alpha = img.AlphaAt(x, y) / 255.0;
        r += img.Rgb()[i * 3] * alpha * w;
        g += img.Rgb()[i * 3 + 1] * alpha * w;
        b += img.Rgb()[i * 3 + 2] * alpha * w;
        a += alpha * w;
        weight += w;
    }
};

std::uint8_t ToByte(double v) {
    // Rounds to the nearest integer and clamps, so the result always lands in 0 to 255.
    return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

// Output coordinate -> weights over source indexes along one axis.
struct Tap {
    int index;
    double weight;
};

std::vector<std::vector<Tap>> AxisWeights(int from, int to) {
    std::vector<std::vector<Tap>> taps(static_cast<std::size_t>(to));
    const double scale = static_cast<double>(from) / to;
    for (int o = 0; o < to; ++o) {
        std::vector<Tap>& t = taps[static_cast<std::size_t>(o)];
        // Shrinking 3 to 2 gives a scale of 1.5: output 0 takes source 0 at weight 1 and source 1
        // at 0.5, and output 1 takes source 1 at 0.5 and source 2 at 1. The weights need no
        // normalising because Scaled divides by their sum.
        if (to <= from) {
            // Area average over the output pixel's footprint.
            const double lo = o * scale;
            const double hi = (o + 1) * scale;
            for (int s = static_cast<int>(std::floor(lo)); s < hi && s < from; ++s) {
                const double w = std::min(hi, s + 1.0) - std::max(lo, static_cast<double>(s));
                if (w > 0) t.push_back({s, w});
            }
        } else {
            // Bilinear between the two nearest source centres.
            double centre = (o + 0.5) * scale - 0.5;
            // Clamping holds edge outputs on the edge source pixel. Growing 2 to 4, output 0 has
            // centre -0.25, clamped to 0, and one tap; output 1 has centre 0.25 and taps 0 at 0.75
            // and 1 at 0.25.
            centre = std::clamp(centre, 0.0, static_cast<double>(from - 1));
            const int s0 = static_cast<int>(std::floor(centre));
            const int s1 = std::min(s0 + 1, from - 1);
            const double f = centre - s0;
            t.push_back({s0, 1.0 - f});
            if (s1 != s0 && f > 0) t.push_back({s1, f});
        }
        // Every output gets at least one tap, so Scaled never meets an empty list.
        if (t.empty()) t.push_back({std::min(o, from - 1), 1.0});
    }
    return taps;
}

}  // namespace

IconImage IconImage::Scaled(int width, int height) const {
    if (!IsOk() || width <= 0 || height <= 0) return IconImage();
    IconImage out(width, height, HasAlpha());
    const auto xs = AxisWeights(width_, width);
    const auto ys = AxisWeights(height_, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            Sum sum;
            for (const Tap& ty : ys[static_cast<std::size_t>(y)])
                for (const Tap& tx : xs[static_cast<std::size_t>(x)])
                    sum.Add(*this, tx.index, ty.index, tx.weight * ty.weight);
            // Alpha is the weighted average, and colour is the premultiplied sum divided by total
            // alpha: equal parts opaque red and transparent green give pure red at alpha 128.
            const double alpha = sum.weight > 0 ? sum.a / sum.weight : 0;
            // When every tap is transparent the sums are zero, and the colour comes out black.
            const double div = sum.a > 0 ? sum.a : 1;
            out.SetPixel(x, y, ToByte(sum.r / div), ToByte(sum.g / div), ToByte(sum.b / div),
                         ToByte(alpha * 255.0));
        }
    }
    return out;
}

IconImage IconImage::DecodePng(const std::string& bytes, std::string* error) {
    auto fail = [error](const char* why) {
        if (error != nullptr) *error = why;
        return IconImage();
    };
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    // The signature check rejects non-PNG bytes before libpng reads anything.
    if (bytes.size() < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, 8) != 0)
        return fail("not a PNG image");
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return fail(image.message[0] != '\0' ? image.message : "unreadable PNG image");
    // The sides are checked from the header before the pixel buffer is allocated.
    if (image.width == 0 || image.height == 0 || image.width > kMaxSide ||
        image.height > kMaxSide) {
        png_image_free(&image);
        return fail("PNG image too large");
    }
    const bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    // Asking for RGB or RGBA makes libpng convert palette, grey and 16-bit images to 8-bit
    // channels.
    image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    const int channels = alpha ? 4 : 3;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(image.width) * image.height *
                                     static_cast<std::size_t>(channels));
    // A row stride of 0 means rows packed with no padding, matching the buffer size above.
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return fail(image.message[0] != '\0' ? image.message : "unreadable PNG image");
    }
    png_image_free(&image);
    IconImage out(static_cast<int>(image.width), static_cast<int>(image.height), alpha);
    const std::size_t count = static_cast<std::size_t>(image.width) * image.height;
    for (std::size_t i = 0; i < count; ++i) {
        out.rgb_[i * 3] = pixels[i * channels];
        out.rgb_[i * 3 + 1] = pixels[i * channels + 1];
        out.rgb_[i * 3 + 2] = pixels[i * channels + 2];
        if (alpha) out.alpha_[i] = pixels[i * channels + 3];
    }
    return out;
}

bool IconImage::EncodePng(std::string& out) const {
    if (!IsOk()) return false;
    const bool alpha = HasAlpha();
    const int channels = alpha ? 4 : 3;
    const std::size_t count = static_cast<std::size_t>(width_) * height_;
    std::vector<std::uint8_t> pixels(count * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < count; ++i) {
        pixels[i * channels] = rgb_[i * 3];
        pixels[i * channels + 1] = rgb_[i * 3 + 1];
        pixels[i * channels + 2] = rgb_[i * 3 + 2];
        if (alpha) pixels[i * channels + 3] = alpha_[i];
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width_);
    image.height = static_cast<png_uint_32>(height_);
    image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    // The first pass only measures the encoded size, so that out can be sized before the real
    // write.
    if (!png_image_write_get_memory_size(image, size, 0, pixels.data(), 0, nullptr)) return false;
    out.resize(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        out.clear();
        return false;
    }
    // Shrinks out to the length that the write reported.
    out.resize(size);
    return true;
}

bool ImagesEqual(const IconImage& a, const IconImage& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
    if (a.HasAlpha() != b.HasAlpha()) return false;
    if (!a.HasAlpha()) return a.Rgb() == b.Rgb();
    if (a.Alpha() != b.Alpha()) return false;
    const std::size_t count = a.Alpha().size();
    for (std::size_t i = 0; i < count; ++i) {
        // The alpha planes are already equal here, so a zero in a means both pixels are fully
        // transparent, and their colours are not compared.
        if (a.Alpha()[i] == 0) continue;
        if (a.Rgb()[i * 3] != b.Rgb()[i * 3] || a.Rgb()[i * 3 + 1] != b.Rgb()[i * 3 + 1] ||
            a.Rgb()[i * 3 + 2] != b.Rgb()[i * 3 + 2])
            return false;
    }
    return true;
}

}  // namespace Orvane
