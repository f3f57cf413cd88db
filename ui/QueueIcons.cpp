/*
 * Supplies the queue window's 32 x 32 tool and state images. It first asks ConfigGrid for an icon
 * registered under "Orvane:" plus the name. Only when that bitmap is not usable does it draw one
 * on a white canvas with a memory DC. It then makes white the mask colour so the background shows
 * through.
 */
#include "ui/QueueIcons.h"

#include <wx/dcmemory.h>
#include <wx/image.h>

#include <cstring>
#include <string>

#include "ui/ConfigGrid.h"

namespace Orvane {

namespace {

// Width and height of every drawn image in pixels; the shape coordinates below are laid out for
// it.
constexpr int kSide = 32;

wxBitmap Drawn(const char* name) {
    wxBitmap bitmap(kSide, kSide, 24);
    {
        // The DC lives in its own block so that the bitmap is no longer selected into it when it
        // is converted below.
        wxMemoryDC dc(bitmap);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        dc.SetPen(*wxBLACK_PEN);
        if (std::strcmp(name, "play") == 0) {
            const wxPoint triangle[] = {{9, 6}, {26, 16}, {9, 26}};
            dc.SetBrush(wxBrush(wxColour(40, 160, 60)));
            dc.DrawPolygon(3, triangle);
        } else if (std::strcmp(name, "stop") == 0) {
            dc.SetBrush(wxBrush(wxColour(200, 40, 40)));
            dc.DrawRectangle(8, 8, 16, 16);
        } else if (std::strcmp(name, "del") == 0) {
            dc.SetPen(wxPen(wxColour(200, 40, 40), 4));
            dc.DrawLine(8, 8, 24, 24);
            dc.DrawLine(24, 8, 8, 24);
        } else if (std::strcmp(name, "addbk") == 0) {
            dc.SetBrush(wxBrush(wxColour(90, 120, 200)));
            dc.DrawRectangle(7, 5, 18, 22);
            dc.SetPen(*wxWHITE_PEN);
            // Four horizontal lines, at y = 10, 14, 18 and 22.
            for (int y = 10; y <= 22; y += 4) dc.DrawLine(10, y, 22, y);
        } else {
            dc.SetBrush(wxBrush(wxColour(200, 40, 40)));
            dc.DrawRoundedRectangle(4, 4, 24, 24, 4);
        }
        dc.SelectObject(wxNullBitmap);
    }
    wxImage image = bitmap.ConvertToImage();
    // Every pure white pixel becomes transparent, the background and anything drawn in white
    // alike.
    image.SetMaskColour(255, 255, 255);
    return wxBitmap(image);
}

}  // namespace

wxBitmap QueueIcon(const char* name) {
    const wxBitmap registered =
        ConfigGrid::GetIconBitmap(RString(("Orvane:" + std::string(name)).c_str()));
    if (registered.IsOk()) return registered;
    return Drawn(name);
}

}  // namespace Orvane
