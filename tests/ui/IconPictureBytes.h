// Small pictures of the kinds the toolkit reads, written by the toolkit's own encoders, and
// base64 for the files that carry them as text.
#pragma once

#include <wx/imagbmp.h>
#include <wx/image.h>
#include <wx/mstream.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "config/IconImage.h"

namespace kompax_test {

// 24 x 12 in eight colours (few enough for GIF and PCX palettes), with stripes and a block.
inline wxImage IconSource() {
    wxImage image(24, 12);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 24; ++x) {
            const int k = (x / 3 + y / 4) % 8;
            image.SetRGB(x, y, (k & 1) ? 230 : 20, (k & 2) ? 200 : 40, (k & 4) ? 180 : 60);
        }
    return image;
}

// The picture in the given kind, or empty when the toolkit cannot write it.
inline std::string IconBytes(const wxImage& image, wxBitmapType type) {
    if (wxImage::FindHandler(type) == nullptr) {
        wxInitAllImageHandlers();
        if (wxImage::FindHandler(wxBITMAP_TYPE_BMP) == nullptr)
            wxImage::AddHandler(new wxBMPHandler);  // added by the toolkit's start-up only
    }
    wxMemoryOutputStream out;
    if (!image.SaveFile(out, type)) return std::string();
    std::string bytes(out.GetSize(), '\0');
    out.CopyTo(&bytes[0], bytes.size());
    return bytes;
}

inline Orvane::IconImage IconOf(const wxImage& image) {
    Orvane::IconImage icon(image.GetWidth(), image.GetHeight(), false);
    std::copy(image.GetData(), image.GetData() + icon.Rgb().size(), icon.Rgb().begin());
    return icon;
}

// With `pad` false the text ends without "=" (as the settings files' archives write it).
inline std::string Base64(const std::string& bytes, bool pad = true) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 3; ++k)
            v = (v << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        for (std::size_t k = 0; k < 4; ++k)
            if (k <= n)
                text += kAlphabet[(v >> (18 - 6 * k)) & 63];
            else if (pad)
                text += '=';
    }
    return text;
}

}  // namespace kompax_test
