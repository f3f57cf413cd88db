/*
 * ImageTraverser reads each file whole up to a size cap, decodes it within side and pixel limits,
 * derives a name from the file name, and saves the icon under its prefix. RegisterConfigIcons
 * first feeds each file of the embedded archive's AvatarIcons folder to the traverser under
 * "Orvane". It then switches the prefix to "User" and walks the icon folder when that folder
 * exists. Symlinked folders are skipped during the walk.
 */
#include "ui/IconRegistration.h"

#include <sys/stat.h>

#include <wx/filename.h>
#include <wx/filesys.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include <memory>
#include <string>

#include "config/IconImage.h"
#include "config/IconPicture.h"
#include "config/IconRegistry.h"
#include "config/KompaxConfig.h"
#include "ui/EmbeddedArchives.h"

namespace Orvane {

namespace {

// The decode limit is set one below this, so accepted icons are under 256 pixels on each side.
constexpr std::uint32_t kMaxIconSide = 256;
// Every frame of an animated picture is decoded: bounded all together.
constexpr std::uint64_t kMaxIconFilePixels = 1u << 20;
// Reading stops just past this cap, and anything larger is not decoded.
constexpr std::size_t kMaxIconFileSize = 4u << 20;

}  // namespace

ImageTraverser::ImageTraverser(const wxString& word) {
    SetPrefix(word);
}

void ImageTraverser::SetPrefix(const wxString& word) {
    prefix_ = word;
    // A colon is added only once, so "Orvane" and "Orvane:" give the same prefix.
    if (!prefix_.empty() && !prefix_.EndsWith(":")) prefix_ += ":";
}

wxDirTraverseResult ImageTraverser::OnDir(const wxString& path) {
    struct stat info;
    // A folder that cannot be examined with lstat is skipped as well.
    if (::lstat(path.fn_str(), &info) != 0 || S_ISLNK(info.st_mode)) return wxDIR_IGNORE;
    return wxDIR_CONTINUE;
}

wxDirTraverseResult ImageTraverser::OnFile(const wxString& path) {
    // Keeps wx from logging errors for files that fail to open or read.
    wxLogNull quiet;
    wxFileSystem fs;
    std::unique_ptr<wxFSFile> file(fs.OpenFile(path, wxFS_READ));
    if (!file || file->GetStream() == nullptr) return wxDIR_CONTINUE;
    // Read whole (bounded): this also serves streams that cannot seek.
    std::string bytes;
    char block[2048];
    wxInputStream* in = file->GetStream();
    // Reading goes on while the size is at most the cap, so a file of exactly the cap is kept and
    // a larger one overshoots and is refused below.
    while (bytes.size() <= kMaxIconFileSize) {
        in->Read(block, sizeof block);
        const size_t got = in->LastRead();
        if (got == 0) break;
        bytes.append(block, got);
    }
    // The size comes from the header, before any decoder allocates for it; a kind whose
    // header we cannot read is skipped. The decoder used is the one of the kind read.
    if (bytes.size() > kMaxIconFileSize) return wxDIR_CONTINUE;
    IconPictureLimits limits;
    limits.maxSide = kMaxIconSide - 1;
    limits.maxPixels = kMaxIconFilePixels;
    const IconImage icon = DecodeIconPicture(bytes, limits);
    if (!icon.IsOk()) return wxDIR_CONTINUE;

    // The text after the last slash and colon, without its last extension.
    // "memory:MyIcons.zip#zip:AvatarIcons/doc_32x32.png" gives "doc_32x32", then "doc" under the
    // "Orvane:" prefix.
    wxString name = path.AfterLast('/').AfterLast(':');
    if (name.Find('.') != wxNOT_FOUND) name = name.BeforeLast('.');
    if (prefix_ == "Orvane:") {
        const int cut = name.Find("_32x32");
        if (cut != wxNOT_FOUND) name = name.Left(static_cast<size_t>(cut));
    }
    KompaxConfig::SaveIconToUserDirByName(icon, (prefix_ + name).utf8_string().c_str(), false);
    return wxDIR_CONTINUE;
}

void RegisterConfigIcons(const wxString& iconFolder) {
    MountEmbeddedArchives();
    ImageTraverser traverser("Orvane");
    wxFileSystem fs;
    // wxFILE limits the matches to files, so every match goes straight to OnFile with no folder
    // walk.
    for (wxString found = fs.FindFirst("memory:MyIcons.zip#zip:AvatarIcons/*.*", wxFILE);
         !found.empty(); found = fs.FindNext())
        traverser.OnFile(found);
    const wxString folder =
        iconFolder.empty() ? wxString::FromUTF8(UserIconDirectory().string()) : iconFolder;
    if (!wxDirExists(folder)) return;
    traverser.SetPrefix("User");
    wxDir dir(folder);
    if (dir.IsOpened()) dir.Traverse(traverser, wxEmptyString, wxDIR_FILES | wxDIR_DIRS);
}

}  // namespace Orvane
