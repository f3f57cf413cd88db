/*
 * Maps the picture kinds read from a header to the toolkit's bitmap types, and decodes a picture
 * with the toolkit's handler for exactly that type into an IconImage. One process-wide mutex
 * guards the toolkit's handler list, which both InstallToolkitPictureDecoders and
 * DecodeToolkitPicture may grow; the decoding itself runs outside the lock. A kind that has no
 * handler, bytes the handler refuses and an oversized picture each end in an empty image and a
 * reason, never in a second guess at the kind.
 */
#include "ui/wizard/ImageDecoderType.h"

#include <wx/imagbmp.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include <algorithm>
#include <mutex>

namespace Orvane {

// Every kind without a case, PNG among them, falls to wxBITMAP_TYPE_INVALID, which
// DecodeToolkitPicture takes as having no decoder.
wxBitmapType ToolkitImageType(ImageKind kind) {
    switch (kind) {
        case ImageKind::kGif:
            return wxBITMAP_TYPE_GIF;
        case ImageKind::kBmp:
            return wxBITMAP_TYPE_BMP;
        case ImageKind::kJpeg:
            return wxBITMAP_TYPE_JPEG;
        case ImageKind::kTiff:
            return wxBITMAP_TYPE_TIFF;
        case ImageKind::kPnm:
            return wxBITMAP_TYPE_PNM;
        case ImageKind::kPcx:
            return wxBITMAP_TYPE_PCX;
        case ImageKind::kIco:
            return wxBITMAP_TYPE_ICO;
        case ImageKind::kCur:
            return wxBITMAP_TYPE_CUR;
        case ImageKind::kXpm:
            return wxBITMAP_TYPE_XPM;
        case ImageKind::kTga:
            return wxBITMAP_TYPE_TGA;
        case ImageKind::kIff:
            return wxBITMAP_TYPE_IFF;
        case ImageKind::kAni:
            return wxBITMAP_TYPE_ANI;
        default:
            return wxBITMAP_TYPE_INVALID;
    }
}

namespace {
// A function-local static, so the mutex exists before its first caller whatever the order of
// static initialisation, and both entry points share the one lock.
std::mutex& HandlersLock() {
    static std::mutex lock;
    return lock;
}

// Lock held.
void InstallAllDecoders() {
    // A decoder already there is not added twice.
    wxInitAllImageHandlers();
    // BMP is one of the toolkit's standard decoders, which only its start-up adds.
    if (wxImage::FindHandler(wxBITMAP_TYPE_BMP) == nullptr) wxImage::AddHandler(new wxBMPHandler);
}
}  // namespace

// Takes the same lock as DecodeToolkitPicture, so a decode on another thread never sees the
// handler list half grown.
void InstallToolkitPictureDecoders() {
    std::lock_guard<std::mutex> lock(HandlersLock());
    InstallAllDecoders();
}

IconImage DecodeToolkitPicture(const std::string& bytes, ImageKind kind, std::uint32_t maxSide,
                               std::string* why) {
    auto refuse = [why](const std::string& reason) {
        if (why != nullptr) *why = reason;
        return IconImage();
    };
    // The mapping is tested first, so PNG and unknown kinds are refused without touching the
    // handler list.
    const wxBitmapType type = ToolkitImageType(kind);
    if (type == wxBITMAP_TYPE_INVALID) return refuse("no decoder for this kind of picture");
    {
        // The program installs the decoders it uses at start-up; a caller without them gets
        // the toolkit's whole set.
        std::lock_guard<std::mutex> lock(HandlersLock());
        if (wxImage::FindHandler(type) == nullptr) InstallAllDecoders();
        // Tested again after installing: a type the toolkit has no handler for even in its full
        // set still ends in a refusal.
        if (wxImage::FindHandler(type) == nullptr)
            return refuse("no decoder for this kind of picture");
    }
    // Silences the toolkit's log messages about bad bytes while this object lives; the failure
    // reaches the caller through *why instead.
    wxLogNull quiet;
    wxMemoryInputStream memory(bytes.data(), bytes.size());
    wxImage loaded;
    if (!loaded.LoadFile(memory, type) || !loaded.IsOk())
        return refuse("the picture cannot be decoded");
    // The size test follows a full decode, so it bounds the result, not the memory the decoder
    // used.
    if (loaded.GetWidth() > static_cast<int>(maxSide) ||
        loaded.GetHeight() > static_cast<int>(maxSide)) {
        return refuse("the picture is too large for an icon");
    }
    // A mask is turned into an alpha channel, so transparency survives in the IconImage, which
    // holds only RGB and alpha.
    if (loaded.HasMask() && !loaded.HasAlpha()) loaded.InitAlpha();
    IconImage image(loaded.GetWidth(), loaded.GetHeight(), loaded.HasAlpha());
    // Copies as many bytes as the IconImage's RGB buffer holds from the toolkit's packed data,
    // three bytes per pixel; alpha follows the same way at one byte per pixel.
    std::copy(loaded.GetData(), loaded.GetData() + image.Rgb().size(), image.Rgb().begin());
    if (loaded.HasAlpha()) {
        std::copy(loaded.GetAlpha(), loaded.GetAlpha() + image.Alpha().size(),
                  image.Alpha().begin());
    }
    return image;
}

}  // namespace Orvane
