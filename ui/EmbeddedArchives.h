// The archives compiled into the program, mounted in the toolkit's virtual file system,
// and the images of the icon archive by their resource names.
#pragma once

#include <wx/bitmap.h>
#include <wx/icon.h>
#include <wx/image.h>
#include <wx/string.h>

#include <cstddef>

namespace Orvane {

// The bytes of "MySettings.zip" (the preset settings files under "Settings/").
extern const unsigned char kMySettingsZip[];
extern const std::size_t kMySettingsZipSize;
// The bytes of "MyIcons.zip" (the icon set: "AvatarIcons/<name>_32x32.png"; under
// "PDFKompax/" the product's logos, the wizard picture and the maker's logos
// "Orvane_100x39.png" and "Orvane_200x78.png").
extern const unsigned char kMyIconsZip[];
extern const std::size_t kMyIconsZipSize;

// Installs the archive, local-file and memory handlers and adds the embedded archives as
// "memory:MyIcons.zip" and "memory:MySettings.zip". Safe to call more than once (GUI
// thread).
void MountEmbeddedArchives();

// The windows name their pictures as the icon archive's entries prefixed "../../icons/"
// ("../../icons/PDFKompax/Logo_64x64.png"). The image of such a name from the mounted
// archive (mounted here when it is not yet); an invalid image for any other name.
wxImage GetResourceImage(const wxString& name);
wxBitmap GetResourceBitmap(const wxString& name);
wxIcon GetResourceIcon(const wxString& name);

// The maker's logo of 100 x 39 pixels, as the About box shows it.
extern const char kMakerLogoResource[];  // "../../icons/PDFKompax/Orvane_100x39.png"

}  // namespace Orvane
