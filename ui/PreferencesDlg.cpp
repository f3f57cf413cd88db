/*
 * Builds a dialog with an update check box, an update interval choice and a skip-encrypted check
 * box, and moves their values to and from the shell's KompaxPrefs. TransferDataToWindow fills the
 * controls from the preferences. TransferDataFromWindow writes them back through the preference
 * setters, and each of those setters flushes the settings file. The choice's item index maps to
 * days through kIntervalDays, so its items and that table must stay in the same order. An
 * update-UI handler greys the interval while the update box is unticked, and a char hook lets
 * Enter press OK from any control that is not a button.
 */
#include "ui/PreferencesDlg.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>

#include "ui/KompaxShell.h"
#include "ui/Prefs.h"

namespace {

// The interval choice's items, in order, and their days.
const int kIntervalDays[] = {1, 7, 30};
// There are three entries, and both transfer methods bound a choice index by this count before
// using it in kIntervalDays.
constexpr int kIntervalCount = sizeof(kIntervalDays) / sizeof(kIntervalDays[0]);

// This is null when there is no shell, or when the shell gives no preferences, and every caller
// checks for null before use.
KompaxPrefs* AppPrefs() {
    Orvane::KompaxShell* shell = Orvane::KompaxShell::Get();
    return shell != nullptr ? shell->GetKompaxPrefs() : nullptr;
}

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(PreferencesDlg, wxDialog);

wxBEGIN_EVENT_TABLE(PreferencesDlg, wxDialog)
    EVT_UPDATE_UI(ID_INTERVAL, PreferencesDlg::OnUpdateInterval)
wxEND_EVENT_TABLE()

PreferencesDlg::PreferencesDlg() = default;

PreferencesDlg::PreferencesDlg(wxWindow* parent, wxWindowID id, const wxString& caption,
                               const wxPoint& pos, const wxSize& size, long style) {
    Create(parent, id, caption, pos, size, style);
}

bool PreferencesDlg::Create(wxWindow* parent, wxWindowID id, const wxString& caption,
                            const wxPoint& pos, const wxSize& size, long style) {
    // This keeps command events from the dialog's controls from travelling on to the parent
    // window.
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    wxDialog::Create(parent, id, caption.empty() ? _("Preferences") : caption, pos, size, style,
                     "dialog");
    CreateControls();
    // Sets the dialog's minimum size from the controls' layout and fits the dialog to it, so the
    // requested size is not what the dialog ends up with.
    if (GetSizer() != nullptr) GetSizer()->SetSizeHints(this);
    Centre(wxBOTH);
    return true;
}

void PreferencesDlg::CreateControls() {
    auto* top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    top->Add(row, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 0);
    m_checkUpdates =
        new wxCheckBox(this, ID_CHECK_UPDATES, _("Check for &updates"), wxDefaultPosition,
                       wxDefaultSize, 0, wxDefaultValidator, "check");
    row->Add(m_checkUpdates, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    wxArrayString items;
    items.Add(_("Daily"));
    items.Add(_("Weekly"));
    items.Add(_("Monthly"));
    m_interval = new wxChoice(this, ID_INTERVAL, wxDefaultPosition, wxDefaultSize, items, 0,
                              wxDefaultValidator, "choice");
    // Weekly stays shown whenever the stored interval matches none of the table's entries.
    m_interval->SetStringSelection(_("Weekly"));
    row->Add(m_interval, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    m_skipEncrypted =
        new wxCheckBox(this, ID_SKIP_ENCRYPTED, _("Always &skip encrypted files"),
                       wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "check");
    top->Add(m_skipEncrypted, 0, wxALL, 5);
    auto* buttons = new wxStdDialogButtonSizer;
    buttons->AddButton(new wxButton(this, wxID_OK, _("&OK"), wxDefaultPosition, wxDefaultSize, 0,
                                    wxDefaultValidator, "button"));
    buttons->AddButton(new wxButton(this, wxID_CANCEL, _("&Cancel"), wxDefaultPosition,
                                    wxDefaultSize, 0, wxDefaultValidator, "button"));
    top->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    buttons->Realize();
    if (wxWindow* ok = FindWindow(wxID_OK)) static_cast<wxButton*>(ok)->SetDefault();
    // Enter presses OK wherever the focus is: a focused check box would otherwise take it
    // as a click and toggle.
    Bind(wxEVT_CHAR_HOOK, &PreferencesDlg::OnCharHook, this);
}

// Enter or keypad Enter with no modifiers, while OK is enabled and the focus is not on a button,
// becomes an OK button event sent through OK's own handler, so it acts as a click on OK. A focused
// button keeps Enter so that it presses itself, and every other key is skipped on to normal
// handling.
void PreferencesDlg::OnCharHook(wxKeyEvent& event) {
    const int key = event.GetKeyCode();
    auto* ok = dynamic_cast<wxButton*>(FindWindow(wxID_OK));
    if ((key == WXK_RETURN || key == WXK_NUMPAD_ENTER) && !event.HasAnyModifiers() &&
        ok != nullptr && ok->IsEnabled() && dynamic_cast<wxButton*>(FindFocus()) == nullptr) {
        wxCommandEvent press(wxEVT_BUTTON, wxID_OK);
        press.SetEventObject(ok);
        ok->GetEventHandler()->ProcessEvent(press);
        return;
    }
    event.Skip();
}

void PreferencesDlg::OnUpdateInterval(wxUpdateUIEvent& event) {
    // The interval is enabled only while the update box is ticked, so it is also greyed whenever
    // no server is set, because that box is then unticked.
    event.Enable(m_checkUpdates != nullptr && m_checkUpdates->GetValue());
}

bool PreferencesDlg::CanCheckForUpdates() {
    KompaxPrefs* prefs = AppPrefs();
    // An empty baseUrl covers both a missing URL and a stored URL that failed to parse, because
    // the Prefs constructor clears one that cannot be parsed.
    return prefs != nullptr && !prefs->baseUrl.empty();
}

bool PreferencesDlg::TransferDataToWindow() {
    KompaxPrefs* prefs = AppPrefs();
    if (prefs == nullptr) return false;
    bool answer = true;
    // Without an update server no check runs and the main window greys its update
    // command: the box says so too (unticked and greyed, the interval with it); the stored
    // choice is kept for when a server is set.
    const bool canCheck = CanCheckForUpdates();
    m_checkUpdates->SetValue(canCheck && prefs->checkForUpdates);
    m_checkUpdates->Enable(canCheck);
    if (!canCheck) {
        m_checkUpdates->SetToolTip(_("No update server is set (base_url in the settings file)."));
        // The keys must not stay with a control that was just greyed.
        m_skipEncrypted->SetFocus();
    }
    int item = wxNOT_FOUND;
    // If the same day count appeared twice, the last match would be kept. A stored 14 matches
    // nothing, so item stays wxNOT_FOUND, Weekly stays shown and the method answers false.
    for (int i = 0; i < kIntervalCount; ++i)
        if (kIntervalDays[i] == prefs->daysBetweenChecks) item = i;
    if (item != wxNOT_FOUND)
        m_interval->SetSelection(item);
    else
        answer = false;
    m_skipEncrypted->SetValue(prefs->skipEncrypted);
    return answer;
}

bool PreferencesDlg::TransferDataFromWindow() {
    KompaxPrefs* prefs = AppPrefs();
    if (prefs == nullptr) return false;
    bool answer = true;
    bool written = true;
    // A greyed box is always unticked, so it is not written, and the stored choice survives while
    // no server is set.
    if (m_checkUpdates->IsEnabled())
        written = prefs->SetCheckForUpdates(m_checkUpdates->GetValue());
    const int item = m_interval->GetSelection();
    if (item >= 0 && item < kIntervalCount)
        written = prefs->SetDaysBetweenChecks(kIntervalDays[item]) && written;
    else
        answer = false;
    written = prefs->SetSkipEncrypted(m_skipEncrypted->GetValue()) && written;
    // Any failed write produces this single message, and returning false keeps the dialog open.
    if (!written) {
        wxMessageBox(_("The preferences could not be saved: the settings file cannot be "
                       "written."),
                     _("Preferences"), wxOK | wxCENTRE | wxICON_ERROR);
        answer = false;
    }
    return answer;
}
