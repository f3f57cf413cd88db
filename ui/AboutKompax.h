// The About box: the maker's logo and the product's logo side by side, then the product's
// name, its version and build, and the copyright line.
#pragma once

#include <wx/bitmap.h>
#include <wx/dialog.h>

class wxStaticBitmap;
class wxStaticText;

class AboutKompax : public wxDialog {
    wxDECLARE_DYNAMIC_CLASS(AboutKompax);
    wxDECLARE_EVENT_TABLE();

public:
    enum {
        ID_DIALOG = 10070,
        ID_VERSION_TEXT = 10072,
        ID_MAKER_LOGO = 10073,
        ID_PRODUCT_LOGO = 10074,
    };
    static constexpr long kStyle =
        wxCAPTION | wxRESIZE_BORDER | wxSYSTEM_MENU | wxCLOSE_BOX | wxTAB_TRAVERSAL;

    AboutKompax();
    AboutKompax(wxWindow* parent, wxWindowID id = ID_DIALOG,
                const wxString& caption = wxEmptyString, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxSize(400, 300), long style = kStyle);

    bool Create(wxWindow* parent, wxWindowID id = ID_DIALOG,
                const wxString& caption = wxEmptyString, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxSize(400, 300), long style = kStyle);
    void CreateControls();

    // "Version 4.5 (build 5856)" for the running application.
    static wxString VersionLine();
    static wxBitmap GetBitmapResource(const wxString& name);

    static const char kMakerLogo[];
    static const char kProductLogo[];

    wxStaticBitmap* m_makerLogo = nullptr;
    wxStaticBitmap* m_productLogo = nullptr;
    wxStaticText* m_versionText = nullptr;
};
