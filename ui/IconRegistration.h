// Registers the configuration icons at start-up: "Orvane:" names from the embedded icon
// archive, then "User:" names from the user's "Icons" folder (nothing is written).
#pragma once

#include <wx/dir.h>
#include <wx/string.h>

namespace Orvane {

class ImageTraverser : public wxDirTraverser {
public:
    explicit ImageTraverser(const wxString& word);
    void SetPrefix(const wxString& word);
    // Registers the image at the path (a file or virtual file system location) when it
    // decodes and is smaller than 256 pixels both ways; always continues.
    wxDirTraverseResult OnFile(const wxString& path) override;
    // Symlinked folders are not followed (a link back up would never end).
    wxDirTraverseResult OnDir(const wxString& path) override;

private:
    wxString prefix_;
};

// The whole registration; `iconFolder` empty: "Icons" in the user's data folder.
void RegisterConfigIcons(const wxString& iconFolder = wxString());

}  // namespace Orvane
