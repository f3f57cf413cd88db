// The kind and size of an image file read from its header alone, so that a picture can be
// refused before a decoder allocates for it (an image of a few bytes can declare millions
// of pixels).
#pragma once

#include <cstdint>
#include <string>

namespace Orvane {

enum class ImageKind {
    kUnknown,
    kPng,
    kGif,
    kBmp,
    kJpeg,
    kTiff,
    kPnm,
    kPcx,
    kIco,
    kCur,
    kXpm,
    kTga,
    kIff,
    kAni
};

struct ImageHeader {
    ImageKind kind = ImageKind::kUnknown;
    // The largest width and height that any picture of the file declares.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Pixels a decoder may hold for the whole file: every frame of a GIF (each at least
    // as large as its screen), every picture of an icon file.
    std::uint64_t pixels = 0;
};

// Reads the header of PNG, GIF (every frame), BMP, JPEG, TIFF (the first directory, which
// is what gets decoded), PNM (P1 to P6), PCX, ICO and CUR (every picture), XPM, IFF (ILBM),
// ANI (every picture of every frame) and TGA images. TGA has no signature: bytes that are
// none of the others are taken for TGA only when its header is plausible. False, with the
// reason, for other kinds and for headers that are cut short or make no sense.
[[nodiscard]] bool ReadImageHeader(const std::string& bytes, ImageHeader& out,
                                   std::string* why = nullptr);

}  // namespace Orvane
