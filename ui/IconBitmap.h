// The bitmaps of the registered configuration icons (config/IconRegistry.h), which the
// windows draw.
#pragma once

#include "common/RString.h"

class wxBitmap;

namespace Orvane {

// The registered icon's bitmap, made from its image on the first request and kept with the
// registry's entry; null when the name is not registered or no bitmap can be made. The
// pointer stays valid while the entry exists. Windows' thread only (a bitmap needs the
// toolkit's display).
const wxBitmap* GetRegisteredIconBitmap(const RString& name);

}  // namespace Orvane
