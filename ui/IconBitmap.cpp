/*
 * Builds a registered icon's wxBitmap on request. The registry is handed a maker that copies the
 * icon's RGB bytes, and its alpha bytes when present, into a wxImage and then a bitmap. The raw
 * pointer is returned while the registry holds the shared pointer.
 */
#include "ui/IconBitmap.h"

#include <wx/bitmap.h>
#include <wx/image.h>

#include <algorithm>
#include <memory>

#include "config/IconRegistry.h"

namespace Orvane {

const wxBitmap* GetRegisteredIconBitmap(const RString& name) {
    if (name.IsNull() || name.IsEmpty()) return nullptr;
    void* bitmap = GetIconRegistry().EntryBitmap(
        VarString(name), [](const IconImage& icon) -> std::shared_ptr<void> {
            wxImage image(icon.Width(), icon.Height(), false);
            std::copy(icon.Rgb().begin(), icon.Rgb().end(), image.GetData());
            if (icon.HasAlpha()) {
                image.InitAlpha();
                std::copy(icon.Alpha().begin(), icon.Alpha().end(), image.GetAlpha());
            }
            auto made = std::make_shared<wxBitmap>(image);
            // A bitmap that fails to build becomes null, which the caller sees as no bitmap.
            if (!made->IsOk()) return nullptr;
            return made;
        });
    return static_cast<const wxBitmap*>(bitmap);
}

}  // namespace Orvane
