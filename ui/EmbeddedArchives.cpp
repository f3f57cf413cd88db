/*
 * Serves the archives compiled into the program through wxFileSystem. MountEmbeddedArchives
 * registers the handlers and adds both zip blobs as memory files once. GetResourceImage reads a
 * PNG entry of the icon archive from a name carrying the "../../icons/" prefix, and mounts the
 * archives first when needed. The bitmap and icon getters build on that image and return null
 * objects whenever it is invalid.
 */
#include "ui/EmbeddedArchives.h"

#include <wx/filesys.h>
#include <wx/fs_arc.h>
#include <wx/fs_mem.h>
#include <wx/log.h>

#include <memory>

namespace Orvane {

const char kMakerLogoResource[] = "../../icons/PDFKompax/Orvane_100x39.png";

namespace {

const char kResourcePrefix[] = "../../icons/";

}  // namespace

void MountEmbeddedArchives() {
    // The flag is set before the work, so every later call returns without adding the handlers or
    // memory files again.
    static bool mounted = false;
    if (mounted) return;
    mounted = true;
    // The archive handler resolves the "#zip:" part and the memory handler the "memory:" part of
    // the URL that GetResourceImage opens.
    wxFileSystem::AddHandler(new wxArchiveFSHandler);
    wxFileSystem::AddHandler(new wxLocalFSHandler);
    wxFileSystem::AddHandler(new wxMemoryFSHandler);
    wxMemoryFSHandler::AddFileWithMimeType("MyIcons.zip", kMyIconsZip, kMyIconsZipSize,
                                           "application/zip");
    wxMemoryFSHandler::AddFileWithMimeType("MySettings.zip", kMySettingsZip, kMySettingsZipSize,
                                           "application/zip");
}

wxImage GetResourceImage(const wxString& name) {
    wxString entry;
    // Only names inside the archive: no way up and out of it.
    if (!name.StartsWith(kResourcePrefix, &entry) || entry.empty() || entry.Contains("..") ||
        entry.Contains("#") || entry.Contains(":") || entry.StartsWith("/")) {
        return wxImage();
    }
    MountEmbeddedArchives();
    // Loading a PNG from a stream needs its handler, which is registered only when absent.
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
    // While in scope, this silences the toolkit's messages about a missing entry or bad data; the
    // caller sees only an invalid image.
    wxLogNull quiet;
    wxFileSystem fs;
    // "../../icons/PDFKompax/Logo_64x64.png" opens
    // "memory:MyIcons.zip#zip:PDFKompax/Logo_64x64.png".
    std::unique_ptr<wxFSFile> file(fs.OpenFile("memory:MyIcons.zip#zip:" + entry, wxFS_READ));
    if (!file || file->GetStream() == nullptr) return wxImage();
    wxImage image;
    if (!image.LoadFile(*file->GetStream(), wxBITMAP_TYPE_PNG)) return wxImage();
    return image;
}

wxBitmap GetResourceBitmap(const wxString& name) {
    const wxImage image = GetResourceImage(name);
    return image.IsOk() ? wxBitmap(image) : wxNullBitmap;
}

wxIcon GetResourceIcon(const wxString& name) {
    const wxBitmap bitmap = GetResourceBitmap(name);
    if (!bitmap.IsOk()) return wxNullIcon;
    wxIcon icon;
    icon.CopyFromBitmap(bitmap);
    return icon;
}

}  // namespace Orvane
