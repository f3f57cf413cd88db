// The update dialog, made once by the first check and reused. States: 0 idle, 1 checking,
// 2 failed, 3 found (this program's package is in the description), 4 cancelled. Every
// failure, a check that cannot start included, ends in state 2.
#pragma once

#include <wx/dialog.h>
#include <wx/log.h>

#include <memory>
#include <vector>

#include "app/UpdateCheck.h"

class wxButton;
class wxRadioBox;
class wxStaticText;

// Posted to the dialog's listener when a background check found this program's package:
// GetString() the offered version.
wxDECLARE_EVENT(kEVT_UPDATE_FOUND, wxCommandEvent);

class UpdateDlg : public wxDialog {
public:
    enum { kId = 10009, kChoiceId = 10014 };
    enum State { kIdle = 0, kChecking = 1, kFailed = 2, kFound = 3, kCancelled = 4 };
    enum Choice { kOpenPage = 0, kSkip = 1, kLater = 2 };

    UpdateDlg();
    UpdateDlg(wxWindow* parent, wxWindowID id, const wxString& title,
              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(500, 400),
              long style = wxCAPTION | wxTAB_TRAVERSAL);
    ~UpdateDlg() override;
    bool Create(wxWindow* parent, wxWindowID id, const wxString& title,
                const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(500, 400),
                long style = wxCAPTION | wxTAB_TRAVERSAL);

    // Before a check: where it fetches from, the running version (three parts), the
    // handler that hears of a package found while the dialog is hidden, the limits.
    void Configure(const Orvane::BaseUrl& base, const wxString& runningVersion,
                   wxEvtHandler* listener);
    void SetLimits(const Orvane::Update::FetchLimits& limits) { limits_ = limits; }

    // Starts a fetch: state 1; state 2 at once when none can start. Answers true.
    bool StartCheck();
    // Shows the texts of the state.
    void UpdateState();

    int GetState() const { return state_; }
    void SetState(int state) { state_ = state; }
    void SetRestartAtShow(bool restart) { restartAtShow_ = restart; }
    const Orvane::Update::Package* GetOfferedPackage() const { return offered_.get(); }
    int GetChoice() const;
    void SetChoice(int choice);

    wxStaticText* StatusText() const { return status_; }
    wxStaticText* DetailText() const { return detail_; }
    wxRadioBox* ChoiceBox() const { return choice_; }

private:
    void Init();
    void CreateControls();
    void OnShow(wxShowEvent& event);
    void OnIdle(wxIdleEvent& event);
    void OnCancel(wxCommandEvent& event);
    void OnDownloadComplete(wxThreadEvent& event);
    void Fail();
    // Sizes the dialog to what the state shows and gives the focus to its default button.
    void FitToState();
    void LogCheckFailure(wxLogLevel level, const wxString& text);

    wxStaticText* status_ = nullptr;
    wxStaticText* detail_ = nullptr;
    wxRadioBox* choice_ = nullptr;
    bool restartAtShow_ = true;
    int state_ = kIdle;
    std::unique_ptr<Orvane::Update::Fetcher> fetcher_;
    // Fetches given up (a cancelled check): waited for when the dialog goes.
    std::vector<std::unique_ptr<Orvane::Update::Fetcher>> retired_;
    int fetchId_ = 0;
    std::shared_ptr<Orvane::Update::Package> offered_;
    Orvane::BaseUrl base_;
    wxString running_;
    wxEvtHandler* listener_ = nullptr;
    Orvane::Update::FetchLimits limits_;

    wxDECLARE_DYNAMIC_CLASS(UpdateDlg);
    wxDECLARE_EVENT_TABLE();
};
