/*
 * Reads the picture's header first and checks its declared sides and pixel count against the
 * limits before any decoder runs. It then decodes PNG with IconImage and hands every other kind to
 * the installed ConfigToolkit.
 */
#include "config/IconPicture.h"

#include "config/ConfigToolkit.h"

namespace Orvane {

IconImage DecodeIconPicture(const std::string& bytes, const IconPictureLimits& limits,
                            std::string* why) {
    auto refuse = [why](const std::string& reason) {
        if (why != nullptr) *why = reason;
        return IconImage();
    };
    ImageHeader header;
    std::string reason;
    // ReadImageHeader's own reason is passed through unchanged.
    if (!ReadImageHeader(bytes, header, &reason)) return refuse(reason);
    if (header.width > limits.maxSide || header.height > limits.maxSide ||
        header.pixels > limits.maxPixels) {
        return refuse("the picture is too large for an icon");
    }
    if (header.kind == ImageKind::kPng) {
        IconImage image = IconImage::DecodePng(bytes, &reason);
        // A PNG whose pixels libpng rejects is refused with libpng's message.
        if (!image.IsOk()) return refuse(reason);
        return image;
    }
    // Set in advance so that a decoder that fails without writing a reason still leaves one.
    reason = "the picture cannot be decoded";
    IconImage image =
        CurrentConfigToolkit()->DecodePicture(bytes, header.kind, limits.maxSide, &reason);
    if (!image.IsOk()) return refuse(reason);
    // The header bounded the decoder; a decoder that answers more than it declared is
    // refused all the same.
    if (image.Width() > static_cast<int>(limits.maxSide) ||
        image.Height() > static_cast<int>(limits.maxSide)) {
        return refuse("the picture is too large for an icon");
    }
    return image;
}

}  // namespace Orvane
