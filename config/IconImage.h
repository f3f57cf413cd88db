// A small RGB image with an optional alpha channel, as configurations carry for their
// icons, with PNG reading and writing (libpng) and the high-quality resampling used to
// bring icons to 32 x 32.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Orvane {

class IconImage {
public:
    IconImage() = default;
    // A black image of the size, with or without an alpha channel (all opaque).
    IconImage(int width, int height, bool withAlpha);

    bool IsOk() const { return width_ > 0 && height_ > 0; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    bool HasAlpha() const { return !alpha_.empty(); }
    // Adds an opaque alpha channel when there is none.
    void InitAlpha();

    // Three bytes per pixel, rows top to bottom.
    std::vector<std::uint8_t>& Rgb() { return rgb_; }
    const std::vector<std::uint8_t>& Rgb() const { return rgb_; }
    // One byte per pixel; empty without an alpha channel.
    std::vector<std::uint8_t>& Alpha() { return alpha_; }
    const std::vector<std::uint8_t>& Alpha() const { return alpha_; }

    void SetPixel(int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                  std::uint8_t a = 255);
    std::uint8_t AlphaAt(int x, int y) const {
        return alpha_.empty() ? 255 : alpha_[static_cast<std::size_t>(y) * width_ + x];
    }

    // A copy scaled to the size: area averaging when shrinking, bilinear when growing;
    // colours are weighted by alpha so transparent pixels do not bleed.
    IconImage Scaled(int width, int height) const;

    // PNG only, at most kMaxSide pixels a side; an empty image (and the reason) on failure.
    static IconImage DecodePng(const std::string& bytes, std::string* error = nullptr);
    // RGB or RGBA PNG as the image has an alpha channel; false on failure.
    [[nodiscard]] bool EncodePng(std::string& out) const;

    static constexpr int kMaxSide = 2048;

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint8_t> rgb_;
    std::vector<std::uint8_t> alpha_;
};

// Equal sizes, alpha channels on both or neither, equal alpha bytes and equal colours
// wherever a pixel is not fully transparent (all colours without alpha).
bool ImagesEqual(const IconImage& a, const IconImage& b);

}  // namespace Orvane
