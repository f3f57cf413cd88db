// The toolkit's decoder for a picture whose kind was read from its header: pictures are
// decoded with the decoder of the kind that was checked, never by guessing again.
#pragma once

#include <wx/gdicmn.h>

#include "config/ImageHeader.h"

namespace Orvane {

inline wxBitmapType ToolkitImageType(ImageKind kind) {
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
        default:
            return wxBITMAP_TYPE_INVALID;
    }
}

}  // namespace Orvane
