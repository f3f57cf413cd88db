// The preferences dialog: whether and how often to check for updates, and whether
// encrypted input files are queued without asking for a password.
#pragma once

#include <wx/dialog.h>

class wxCheckBox;
class wxChoice;
class wxKeyEvent;
class wxUpdateUIEvent;

class PreferencesDlg : public wxDialog {
    wxDECLARE_DYNAMIC_CLASS(PreferencesDlg);
    wxDECLARE_EVENT_TABLE();

public:
    enum {
        ID_DIALOG = 10069,
        ID_CHECK_UPDATES = 10086,
        ID_INTERVAL = 10087,
        ID_SKIP_ENCRYPTED = 10088,
    };
    static constexpr long kStyle =
        wxCAPTION | wxRESIZE_BORDER | wxSYSTEM_MENU | wxCLOSE_BOX | wxTAB_TRAVERSAL;

    PreferencesDlg();
    PreferencesDlg(wxWindow* parent, wxWindowID id = ID_DIALOG,
                   const wxString& caption = wxEmptyString, const wxPoint& pos = wxDefaultPosition,
                   const wxSize& size = wxSize(400, 300), long style = kStyle);

    bool Create(wxWindow* parent, wxWindowID id = ID_DIALOG,
                const wxString& caption = wxEmptyString, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxSize(400, 300), long style = kStyle);
    void CreateControls();

    // The preferences into the controls; false when the stored interval is none of 1, 7
    // and 30 days (the choice keeps what it shows).
    bool TransferDataToWindow() override;
    // The controls into the preferences; false (the dialog stays open) when no interval is
    // chosen or a preference could not be written, which is reported.
    bool TransferDataFromWindow() override;

    void OnUpdateInterval(wxUpdateUIEvent& event);

    // An update server is set: the program can check for updates.
    static bool CanCheckForUpdates();

    wxCheckBox* m_checkUpdates = nullptr;
    wxChoice* m_interval = nullptr;
    wxCheckBox* m_skipEncrypted = nullptr;

private:
    void OnCharHook(wxKeyEvent& event);
};
