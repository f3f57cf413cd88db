// A finished job's log, one line per message with its time in front, in a modal dialog
// with a read-only text field.
#pragma once

#include <wx/dialog.h>
#include <wx/textctrl.h>

#include <string>

#include "jobs/Job.h"

// The log text of a job: for each message the formatter accepts, its time ("%x %I:%M %p:  ")
// followed by the formatted message and a newline. Empty for a job without a log.
wxString BuildLogText(const Orvane::Queue::Job& job);

class LogDialog : public wxDialog {
public:
    enum {
        ID_LOG_DIALOG = 10067,
        ID_LOG_TEXT = 10068,
    };

    LogDialog() = default;
    LogDialog(wxWindow* parent, wxWindowID id = ID_LOG_DIALOG, const wxString& title = _("Log"),
              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(400, 300),
              long style = wxCAPTION | wxRESIZE_BORDER | wxCLOSE_BOX | wxTAB_TRAVERSAL);

    bool Create(wxWindow* parent, wxWindowID id = ID_LOG_DIALOG, const wxString& title = _("Log"),
                const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(400, 300),
                long style = wxCAPTION | wxRESIZE_BORDER | wxCLOSE_BOX | wxTAB_TRAVERSAL);
    void CreateControls();

    wxTextCtrl* GetText() const { return text_; }

private:
    wxTextCtrl* text_ = nullptr;
};
