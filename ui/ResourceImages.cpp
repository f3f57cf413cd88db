/*
 * Loads a named image from the icon archive mounted in wx's memory file system, or else draws a
 * labelled box of the asked size. Only names beginning with "../../icons/" are looked up. The rest
 * of the name becomes the entry path inside the zip. The whole entry is read into memory first and
 * then decoded by whichever image handler recognises it.
 */
#include "ui/ResourceImages.h"

#include <wx/dcmemory.h>
#include <wx/filesys.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include <memory>
#include <vector>

namespace Orvane {

namespace {

const char kResourcePrefix[] = "../../icons/";
// 4 << 20 = 4194304 bytes; an entry above this is refused, not decoded.
constexpr size_t kMaxImageBytes = 4u << 20;

}  // namespace

wxBitmap LoadArchiveBitmap(const wxString& resourceName) {
    wxString entry = resourceName;
    // StartsWith stores the remainder in entry, so "../../icons/AvatarIcons/play_32x32.png"
    // becomes "AvatarIcons/play_32x32.png"; other names yield a null bitmap.
    if (!entry.StartsWith(kResourcePrefix, &entry)) return wxNullBitmap;
    // Silences the toolkit's error log while opening and decoding, since a miss is answered with a
    // null bitmap.
    wxLogNull quiet;
    wxFileSystem fs;
    std::unique_ptr<wxFSFile> file(fs.OpenFile("memory:MyIcons.zip#zip:" + entry, wxFS_READ));
    if (!file || file->GetStream() == nullptr) return wxNullBitmap;
    // The archive's streams cannot seek; the image readers want to.
    wxInputStream& in = *file->GetStream();
    std::vector<char> bytes;
    char block[2048];
    // Reading stops once the buffer has passed the limit, so at most one block beyond it is read
    // before the size check rejects it.
    while (bytes.size() <= kMaxImageBytes) {
        in.Read(block, sizeof block);
        const size_t got = in.LastRead();
        if (got == 0) break;
        bytes.insert(bytes.end(), block, block + got);
    }
    if (bytes.empty() || bytes.size() > kMaxImageBytes) return wxNullBitmap;
    wxMemoryInputStream memory(bytes.data(), bytes.size());
    wxImage image;
    // wxBITMAP_TYPE_ANY lets every image handler added to the program try the bytes.
    if (!image.LoadFile(memory, wxBITMAP_TYPE_ANY) || !image.IsOk()) return wxNullBitmap;
    return wxBitmap(image);
}

wxBitmap ResourceBitmapOr(const wxString& resourceName, const wxSize& size, const wxString& label) {
    wxBitmap bitmap = LoadArchiveBitmap(resourceName);
    if (bitmap.IsOk()) return bitmap;
    bitmap.Create(size, 24);
    {
        wxMemoryDC dc(bitmap);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        dc.SetPen(wxPen(wxColour(40, 70, 140), 2));
        dc.SetBrush(wxBrush(wxColour(205, 220, 245)));
        dc.DrawRoundedRectangle(1, 1, size.GetWidth() - 2, size.GetHeight() - 2, 4);
        dc.SetTextForeground(wxColour(40, 70, 140));
        wxFont font = *wxNORMAL_FONT;
        // Text height is a third of the box, at least 8 pixels: a height of 32 gives 10.
        font.SetPixelSize(wxSize(0, std::max(8, size.GetHeight() / 3)));
        font.SetWeight(wxFONTWEIGHT_BOLD);
        dc.SetFont(font);
        const wxSize text = dc.GetTextExtent(label);
        dc.DrawText(label, (size.GetWidth() - text.GetWidth()) / 2,
                    (size.GetHeight() - text.GetHeight()) / 2);
    }
    return bitmap;
}

}  // namespace Orvane
