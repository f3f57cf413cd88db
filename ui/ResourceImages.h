// The images the windows show by resource name ("../../icons/AvatarIcons/play_32x32.png"):
// the entry of that name in the embedded icon archive "MyIcons.zip", else a plain stand-in
// drawn here, so that a window never shows a hole.
#pragma once

#include <wx/bitmap.h>
#include <wx/icon.h>
#include <wx/string.h>

namespace Orvane {

// The archive's image (through the memory file system), or a null bitmap.
wxBitmap LoadArchiveBitmap(const wxString& resourceName);
// The archive's image, else the stand-in of `size` drawn with `label` on it.
wxBitmap ResourceBitmapOr(const wxString& resourceName, const wxSize& size, const wxString& label);

}  // namespace Orvane
