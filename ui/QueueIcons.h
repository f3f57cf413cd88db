// The queue window's tool and state images: the registered icon of the name ("Orvane:play",
// ...) when the icon set provides it, else a plain drawing of the same meaning.
#pragma once

#include <wx/bitmap.h>

namespace Orvane {

// "play", "stop", "del", "addbk" or "logo"; 32 x 32.
wxBitmap QueueIcon(const char* name);

}  // namespace Orvane
