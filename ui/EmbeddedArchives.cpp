#include "ui/EmbeddedArchives.h"

#include <wx/filesys.h>
#include <wx/fs_arc.h>
#include <wx/fs_mem.h>

namespace Orvane {

void MountEmbeddedArchives() {
    static bool mounted = false;
    if (mounted) return;
    mounted = true;
    wxFileSystem::AddHandler(new wxArchiveFSHandler);
    wxFileSystem::AddHandler(new wxLocalFSHandler);
    wxFileSystem::AddHandler(new wxMemoryFSHandler);
    wxMemoryFSHandler::AddFileWithMimeType("MySettings.zip", kMySettingsZip, kMySettingsZipSize,
                                           "application/zip");
}

}  // namespace Orvane
