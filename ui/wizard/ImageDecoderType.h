// The toolkit's decoders for pictures whose kind was read from their header: one place for
// the icon registration, the settings files (through the configuration model's
// ConfigToolkit) and the wizard. Pictures are decoded with the decoder of the kind that was
// checked, never by guessing again.
#pragma once

#include <wx/gdicmn.h>

#include <cstdint>
#include <string>

#include "config/IconImage.h"
#include "config/ImageHeader.h"

namespace Orvane {

// The toolkit's decoder type for a kind; PNG has none here (IconImage decodes it, so that
// equal files give equal icons), nor has an unknown kind: wxBITMAP_TYPE_INVALID.
wxBitmapType ToolkitImageType(ImageKind kind);

// The picture decoded by the toolkit's decoder of the kind, as an image with an alpha channel
// when the picture has one (a mask becomes alpha); an empty image and the reason in *why
// (when not null) for a kind without a decoder, bytes the decoder refuses or a picture wider
// or higher than maxSide. The decoders the program did not install at start-up are installed
// on first need. Any thread.
// Installs every decoder of the toolkit that is not installed yet, so that a file dialog's
// list of image kinds names all that DecodeToolkitPicture reads. GUI thread.
void InstallToolkitPictureDecoders();

IconImage DecodeToolkitPicture(const std::string& bytes, ImageKind kind, std::uint32_t maxSide,
                               std::string* why = nullptr);

}  // namespace Orvane
