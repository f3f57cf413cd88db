// Pictures that become configuration icons: any kind with a header we read, with the size read
// from the header and bounded before a decoder allocates anything (a file of a few bytes can
// declare millions of pixels), then decoded by the decoder of the kind that was read: PNG by
// IconImage (so that equal files give equal icons), every other kind by the window layer's
// decoder (ConfigToolkit), never by guessing the kind again.
#pragma once

#include <cstdint>
#include <string>

#include "config/IconImage.h"
#include "config/ImageHeader.h"

namespace Orvane {

struct IconPictureLimits {
    std::uint32_t maxSide = static_cast<std::uint32_t>(IconImage::kMaxSide);
    // Every frame of an animated picture and every picture of an icon file counts.
    std::uint64_t maxPixels = static_cast<std::uint64_t>(IconImage::kMaxSide) *
                              static_cast<std::uint64_t>(IconImage::kMaxSide);
};

// The picture as an image, or an empty image with the reason in *why: a kind whose header
// cannot be read, a size beyond the limits, a kind without a decoder, or bytes the decoder
// refuses.
IconImage DecodeIconPicture(const std::string& bytes, const IconPictureLimits& limits = {},
                            std::string* why = nullptr);

}  // namespace Orvane
