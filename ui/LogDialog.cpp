/*
 * Turns a job's log into text and shows it in a modal dialog. BuildLogText formats each message
 * and puts its time in front. LogDialog's constructor runs Create, which builds the controls and
 * then fits the dialog to its sizer. The layout is a read-only multi-line text field above a
 * centred OK button.
 */
#include "ui/LogDialog.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>

#include "logging/ALFFormatter.h"

wxString BuildLogText(const Orvane::Queue::Job& job) {
    wxString text;
    const Orvane::Queue::JobLogPtr log = job.GetLog();
    if (!log) return text;
    // One formatter serves every message of the log.
    CALFFancyFormatter formatter(Orvane::RString("GUI log"));
    for (const CALFMessagePtr& message : *log) {
        if (!message) continue;
        std::string line;
        // A message the formatter declines leaves no line, not even its time.
        if (!formatter.FormatForCurrentClient(*message, line)) continue;
        // A copy: the message is shared, and reading a value fills its text cache.
        const Orvane::LogInfo::Value time = message->Get(Orvane::LogInfo::TimeKey());
        text += wxString::FromUTF8(time.ToCStr("%x %I:%M %p:  "));
        text += wxString::FromUTF8(line);
        text += '\n';
    }
    return text;
}

LogDialog::LogDialog(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                     const wxSize& size, long style) {
    Create(parent, id, title, pos, size, style);
}

bool LogDialog::Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                       const wxSize& size, long style) {
    // Set before creation, so command events stop at this dialog instead of reaching the parent.
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    if (!wxDialog::Create(parent, id, title, pos, size, style, "dialog")) return false;
    CreateControls();
    // The dialog takes the sizer's minimum as its size hints, which fit the 500x400 text field and
    // the button row.
    if (GetSizer()) GetSizer()->SetSizeHints(this);
    Centre(wxBOTH);
    return true;
}

void LogDialog::CreateControls() {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(sizer);
    text_ = new wxTextCtrl(this, ID_LOG_TEXT, wxEmptyString, wxDefaultPosition, wxSize(500, 400),
                           wxTE_MULTILINE | wxTE_READONLY, wxDefaultValidator, "text");
    // Proportion 1: the text field takes all the height gained by resizing.
    sizer->Add(text_, 1, wxGROW | wxALL, 5);
    auto* buttons = new wxStdDialogButtonSizer;
    sizer->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    auto* ok = new wxButton(this, wxID_OK, _("&OK"), wxDefaultPosition, wxDefaultSize, 0,
                            wxDefaultValidator, "button");
    buttons->AddButton(ok);
    // Realize lays out the buttons added so far, so it follows AddButton.
    buttons->Realize();
    ok->SetDefault();
    // The text field takes Enter for itself: Enter closes the dialog as its OK button does
    // wherever the focus is (the text can still be selected and copied).
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
        const int key = event.GetKeyCode();
        // IsModal is checked because EndModal applies only to a modal dialog; modified Enter keys
        // pass through.
        if ((key == WXK_RETURN || key == WXK_NUMPAD_ENTER) && !event.HasAnyModifiers() &&
            IsModal()) {
            EndModal(wxID_OK);
            return;
        }
        // Every other key reaches the focused control unchanged.
        event.Skip();
    });
}
