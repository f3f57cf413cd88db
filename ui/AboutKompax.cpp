#include "ui/AboutKompax.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "ui/OrvaneApp.h"
#include "ui/ResourceImages.h"

// These paths also serve as keys that GetBitmapResource compares names against.
const char AboutKompax::kMakerLogo[] = "../../icons/PDFKompax/Orvane_100x39.png";
const char AboutKompax::kProductLogo[] = "../../icons/PDFKompax/Logo_64x64.png";

wxIMPLEMENT_DYNAMIC_CLASS(AboutKompax, wxDialog);

wxBEGIN_EVENT_TABLE(AboutKompax, wxDialog)
wxEND_EVENT_TABLE()

AboutKompax::AboutKompax() = default;

AboutKompax::AboutKompax(wxWindow* parent, wxWindowID id, const wxString& caption,
                         const wxPoint& pos, const wxSize& size, long style) {
    Create(parent, id, caption, pos, size, style);
}

bool AboutKompax::Create(wxWindow* parent, wxWindowID id, const wxString& caption,
                         const wxPoint& pos, const wxSize& size, long style) {
    // Set before the window is created, so command events stop at this dialog instead of reaching
    // the parent.
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    // An empty caption falls back to the translated default title.
    wxDialog::Create(parent, id, caption.empty() ? _("About PDFKompax") : caption, pos, size, style,
                     "dialog");
    CreateControls();
    // Sizes the dialog to its sizer's minimum and sets that as its minimum size.
    if (GetSizer() != nullptr) GetSizer()->SetSizeHints(this);
    Centre(wxBOTH);
    return true;
}

// Substitutes the placeholders in the translated text. Version "5.1" with build 812 gives "Version
// 5.1 (build 812)". With no application, it gives "Version ? (build 0)".
wxString AboutKompax::VersionLine() {
    wxString text = _("Version %1% (build %2%)");
    const wxOrvaneAppBase* app = wxOrvaneAppBase::Get();
    text.Replace("%1%", app != nullptr ? app->GetVersionString(-2) : wxString("?"));
    text.Replace("%2%", wxString::Format("%d", app != nullptr ? app->GetBuildNumber() : 0));
    return text;
}

wxBitmap AboutKompax::GetBitmapResource(const wxString& name) {
    // Each logo is asked for at the same size its static bitmap is given in CreateControls.
    if (name == kProductLogo) return Orvane::ResourceBitmapOr(name, wxSize(64, 64), "PDF");
    if (name == kMakerLogo) return Orvane::ResourceBitmapOr(name, wxSize(100, 39), "Orvane");
    // Any other name yields a null bitmap.
    return wxNullBitmap;
}

void AboutKompax::CreateControls() {
    auto* top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);

    auto* logos = new wxBoxSizer(wxHORIZONTAL);
    top->Add(logos, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    m_makerLogo = new wxStaticBitmap(this, ID_MAKER_LOGO, GetBitmapResource(kMakerLogo),
                                     wxDefaultPosition, wxSize(100, 39), 0, "staticBitmap");
    logos->Add(m_makerLogo, 0, wxALIGN_CENTER_VERTICAL | wxALL, 15);
    // A 5-by-5 spacer between the two logos.
    logos->Add(5, 5, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    m_productLogo = new wxStaticBitmap(this, ID_PRODUCT_LOGO, GetBitmapResource(kProductLogo),
                                       wxDefaultPosition, wxSize(64, 64), 0, "staticBitmap");
    logos->Add(m_productLogo, 0, wxALIGN_CENTER_VERTICAL | wxALL, 15);

    auto* texts = new wxBoxSizer(wxVERTICAL);
    top->Add(texts, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    auto* name = new wxStaticText(this, wxID_STATIC, _("PDF Kompax"), wxDefaultPosition,
                                  wxDefaultSize, 0, "staticText");
    texts->Add(name, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    m_versionText = new wxStaticText(this, ID_VERSION_TEXT, _("Version"), wxDefaultPosition,
                                     wxDefaultSize, 0, "staticText");
    // No top border, so the version line sits close to the product name.
    texts->Add(m_versionText, 0, wxALIGN_CENTER_HORIZONTAL | wxLEFT | wxRIGHT | wxBOTTOM, 5);
    auto* copyright =
        new wxStaticText(this, wxID_STATIC,
                         wxGetTranslation(wxString::FromUTF8("Copyright \u00a9 2007-2026 Orvane. "
                                                             "All rights reserved.")),
                         wxDefaultPosition, wxDefaultSize, 0, "staticText");
    texts->Add(copyright, 0, wxALIGN_CENTER_HORIZONTAL | wxLEFT | wxRIGHT | wxBOTTOM, 5);

    // A dialog a user can leave: a Close button, which Enter and Esc press too.
    wxStdDialogButtonSizer* buttons = CreateStdDialogButtonSizer(wxCLOSE);
    // The sizer is added only when the toolkit created one.
    if (buttons != nullptr) top->Add(buttons, 0, wxEXPAND | wxALL, 10);
    // Focus starts on Close.
    if (wxWindow* close = FindWindow(wxID_CLOSE)) close->SetFocus();
    SetAffirmativeId(wxID_CLOSE);
    SetEscapeId(wxID_CLOSE);

    // Done last, replacing the placeholder label "Version" once the control exists.
    m_versionText->SetLabel(VersionLine());
}
