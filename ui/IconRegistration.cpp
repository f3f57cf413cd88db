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
#include "config/IconRegistry.h"
#include "config/KompaxConfig.h"

namespace Orvane {

namespace {

constexpr int kMaxIconSide = 256;
constexpr std::size_t kMaxIconFileSize = 4u << 20;

std::uint32_t Be32(const std::string& b, std::size_t at) {
    return (std::uint32_t(std::uint8_t(b[at])) << 24) |
           (std::uint32_t(std::uint8_t(b[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(b[at + 2])) << 8) | std::uint8_t(b[at + 3]);
}

std::uint32_t Le16(const std::string& b, std::size_t at) {
    return std::uint8_t(b[at]) | (std::uint32_t(std::uint8_t(b[at + 1])) << 8);
}

// False when the header already shows a side of 256 pixels or more (PNG, GIF, BMP);
// other kinds are checked after decoding.
bool HeaderSmallEnough(const std::string& bytes) {
    if (bytes.size() >= 24 && bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0)
        return Be32(bytes, 16) < kMaxIconSide && Be32(bytes, 20) < kMaxIconSide;
    if (bytes.size() >= 10 && bytes.compare(0, 3, "GIF") == 0)
        return Le16(bytes, 6) < kMaxIconSide && Le16(bytes, 8) < kMaxIconSide;
    if (bytes.size() >= 26 && bytes.compare(0, 2, "BM") == 0) {
        const auto w = static_cast<std::int32_t>(Le16(bytes, 18) | (Le16(bytes, 20) << 16));
        const auto h = static_cast<std::int32_t>(Le16(bytes, 22) | (Le16(bytes, 24) << 16));
        return w > -kMaxIconSide && w < kMaxIconSide && h > -kMaxIconSide && h < kMaxIconSide;
    }
    return true;
}

}  // namespace

ImageTraverser::ImageTraverser(const wxString& word) {
    SetPrefix(word);
}

void ImageTraverser::SetPrefix(const wxString& word) {
    prefix_ = word;
    if (!prefix_.empty() && !prefix_.EndsWith(":")) prefix_ += ":";
}

wxDirTraverseResult ImageTraverser::OnDir(const wxString& path) {
    struct stat info;
    if (::lstat(path.fn_str(), &info) != 0 || S_ISLNK(info.st_mode)) return wxDIR_IGNORE;
    return wxDIR_CONTINUE;
}

wxDirTraverseResult ImageTraverser::OnFile(const wxString& path) {
    wxLogNull quiet;
    wxFileSystem fs;
    std::unique_ptr<wxFSFile> file(fs.OpenFile(path, wxFS_READ));
    if (!file || file->GetStream() == nullptr) return wxDIR_CONTINUE;
    // Read whole (bounded): this also serves streams that cannot seek.
    std::string bytes;
    char block[2048];
    wxInputStream* in = file->GetStream();
    while (bytes.size() <= kMaxIconFileSize) {
        in->Read(block, sizeof block);
        const size_t got = in->LastRead();
        if (got == 0) break;
        bytes.append(block, got);
    }
    if (bytes.size() > kMaxIconFileSize || !HeaderSmallEnough(bytes)) return wxDIR_CONTINUE;
    wxMemoryInputStream memory(bytes.data(), bytes.size());
    wxImage image;
    if (!image.LoadFile(memory, wxBITMAP_TYPE_ANY) || !image.IsOk()) return wxDIR_CONTINUE;
    if (image.GetWidth() >= kMaxIconSide || image.GetHeight() >= kMaxIconSide)
        return wxDIR_CONTINUE;

    IconImage icon(image.GetWidth(), image.GetHeight(), image.HasAlpha());
    const unsigned char* rgb = image.GetData();
    std::copy(rgb, rgb + icon.Rgb().size(), icon.Rgb().begin());
    if (image.HasAlpha())
        std::copy(image.GetAlpha(), image.GetAlpha() + icon.Alpha().size(), icon.Alpha().begin());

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
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
    ImageTraverser traverser("Orvane");
    wxFileSystem fs;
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
