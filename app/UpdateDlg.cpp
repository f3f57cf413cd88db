/*
 * Runs the update check behind a dialog. While the state is idle, the first idle event starts a
 * Fetcher through StartCheck. Its kEVT_UPDATE_FETCHED result arrives in OnDownloadComplete, which
 * parses the description and picks this program's package, then either fails or keeps the package
 * as offered_. UpdateState turns the state and the offered package into texts, the choice box and
 * the buttons, and FitToState sizes the dialog to them. While the dialog is hidden, failures are
 * only logged verbosely and a found package goes to the listener.
 */
#include "app/UpdateDlg.h"

#include <wx/button.h>
#include <wx/log.h>
#include <wx/radiobox.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

wxDEFINE_EVENT(kEVT_UPDATE_FOUND, wxCommandEvent);

wxIMPLEMENT_DYNAMIC_CLASS(UpdateDlg, wxDialog);

wxBEGIN_EVENT_TABLE(UpdateDlg, wxDialog)
    EVT_SHOW(UpdateDlg::OnShow)
    EVT_IDLE(UpdateDlg::OnIdle)
    EVT_BUTTON(wxID_CANCEL, UpdateDlg::OnCancel)
wxEND_EVENT_TABLE()

UpdateDlg::UpdateDlg() {
    Init();
}

UpdateDlg::UpdateDlg(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                     const wxSize& size, long style) {
    Init();
    Create(parent, id, title, pos, size, style);
}

UpdateDlg::~UpdateDlg() = default;

// With restartAtShow_ true, the first show resets the state so that a fresh check starts.
void UpdateDlg::Init() {
    restartAtShow_ = true;
    state_ = kIdle;
    Bind(kEVT_UPDATE_FETCHED, &UpdateDlg::OnDownloadComplete, this);
}

bool UpdateDlg::Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                       const wxSize& size, long style) {
    // This is set before the window is created so that command events of the buttons stop at the
    // dialog and do not travel up to the parent.
    SetExtraStyle(GetExtraStyle() | wxWS_EX_BLOCK_EVENTS);
    if (!wxDialog::Create(parent, id, title, pos, size, style)) return false;
    CreateControls();
    GetSizer()->SetSizeHints(this);
    Centre();
    return true;
}

void UpdateDlg::CreateControls() {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    status_ = new wxStaticText(this, wxID_STATIC, _("Checking for updates..."));
    wxFont bold = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    bold.SetPointSize(10);
    bold.SetWeight(wxFONTWEIGHT_BOLD);
    status_->SetFont(bold);
    sizer->Add(status_, 0, wxALL | wxEXPAND, 5);
    detail_ = new wxStaticText(this, wxID_STATIC, _("Trying to connect to the server"));
    sizer->Add(detail_, 0, wxALL | wxEXPAND, 5);
    const wxString choices[] = {_("&Open the download page"), _("&Skip this update"),
                                _("Remind me &later")};
    // The three options sit in one column, in the order of the Choice enum, so a selection index
    // is a Choice value.
    choice_ = new wxRadioBox(this, kChoiceId, wxEmptyString, wxDefaultPosition, wxDefaultSize, 3,
                             choices, 1, wxRA_SPECIFY_COLS);
    choice_->SetSelection(kOpenPage);
    sizer->Add(choice_, 0, wxALL | wxEXPAND, 5);
    auto* buttons = new wxStdDialogButtonSizer;
    auto* ok = new wxButton(this, wxID_OK, _("&OK"));
    // OK stays disabled until a package is offered, and UpdateState enables it.
    ok->Disable();
    buttons->AddButton(ok);
    buttons->AddButton(new wxButton(this, wxID_CANCEL, _("&Cancel")));
    buttons->Realize();
    sizer->Add(buttons, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    SetSizer(sizer);
}

void UpdateDlg::Configure(const Orvane::BaseUrl& base, const wxString& runningVersion,
                          wxEvtHandler* listener) {
    base_ = base;
    running_ = runningVersion;
    listener_ = listener;
}

int UpdateDlg::GetChoice() const {
    // Before CreateControls has run, the answer is kLater.
    return choice_ != nullptr ? choice_->GetSelection() : kLater;
}

void UpdateDlg::SetChoice(int choice) {
    if (choice_ != nullptr) choice_->SetSelection(choice);
}

void UpdateDlg::LogCheckFailure(wxLogLevel level, const wxString& text) {
    // A background check must not put a message in front of the user at start-up when the
    // server is away: only a check the user asked for reports at the given level.
    if (IsShown())
        wxLogGeneric(level, "%s", text);
    else
        wxLogVerbose("%s", text);
}

void UpdateDlg::Fail() {
    state_ = kFailed;
    if (IsShown()) UpdateState();
}

// An earlier fetch is cancelled and parked in retired_, not destroyed, so this call never waits
// for its worker. The incremented fetchId_ makes the earlier fetch's late result ignored.
// restartAtShow_ is cleared so that a check started while hidden keeps its result when the dialog
// is then shown. An empty base URL fails without a log entry.
bool UpdateDlg::StartCheck() {
    state_ = kChecking;
    restartAtShow_ = false;
    if (fetcher_) {
        fetcher_->Cancel();
        retired_.push_back(std::move(fetcher_));
    }
    if (base_.IsEmpty()) {
        Fail();
        return true;
    }
    fetcher_ = std::make_unique<Orvane::Update::Fetcher>(this, ++fetchId_, base_,
                                                         Orvane::Update::kDescriptionPath, limits_);
    if (!fetcher_->Started()) {
        fetcher_.reset();
        LogCheckFailure(wxLOG_Error, _("Couldn't create download thread"));
        Fail();
    }
    return true;
}

// Only a show with restartAtShow_ set discards the earlier state and package; the idle handler
// then starts the new check.
void UpdateDlg::OnShow(wxShowEvent& event) {
    if (event.IsShown() && restartAtShow_) {
        state_ = kIdle;
        restartAtShow_ = false;
        offered_.reset();
    }
    if (event.IsShown()) UpdateState();
    event.Skip();
}

void UpdateDlg::OnIdle(wxIdleEvent& event) {
    // Idle events keep coming, and the state guard lets only one in state idle start a check.
    if (state_ == kIdle) {
        state_ = kChecking;
        detail_->SetLabel(_("Getting update information"));
        StartCheck();
    }
    event.Skip();
}

void UpdateDlg::OnCancel(wxCommandEvent& event) {
    state_ = kCancelled;
    // The worker may still be in its request. Retiring it means the click does not wait on it, and
    // the cancelled state drops any result that still arrives.
    if (fetcher_) {
        fetcher_->Cancel();
        retired_.push_back(std::move(fetcher_));
    }
    event.Skip();  // the standard handling ends the dialog with Cancel
}

void UpdateDlg::OnDownloadComplete(wxThreadEvent& event) {
    // A result from an older fetch (its id differs) or one arriving after Cancel is dropped.
    if (event.GetInt() != fetchId_ || state_ == kCancelled) return;
    // The worker has queued its event and is returning, so this reset joins it almost at once.
    fetcher_.reset();  // its worker has posted its last
    const auto result = event.GetPayload<std::shared_ptr<Orvane::Update::FetchResult>>();
    if (!result || !result->ok) {
        LogCheckFailure(wxLOG_Warning, _("Error retrieving program update information"));
        Fail();
        return;
    }
    if (IsShown()) detail_->SetLabel(_("Parsing update information"));
    std::vector<Orvane::Update::Package> packages;
    if (!Orvane::Update::ParseDescription(result->body, packages)) {
        LogCheckFailure(wxLOG_Error, _("Error loading update information"));
        Fail();
        return;
    }
    const Orvane::Update::Package* own = Orvane::Update::FindOwnPackage(packages);
    // Finding no complete package of this program is a failure, but it is not logged.
    if (own == nullptr) {
        Fail();
        return;
    }
    const std::string running = running_.ToStdString(wxConvUTF8);
    const Orvane::Update::VersionCheck check =
        Orvane::Update::CheckVersion(own->latestVersion, running);
    // An older offer also counts as found; only texts that cannot be read fail. Example: an
    // offered 1.2 against a running 1.3 is found, and UpdateState then shows that no update is
    // available.
    if (check == Orvane::Update::kOlderOrUnreadable) {
        Orvane::Update::Version offered, mine;
        if (!Orvane::Update::ParseVersion(own->latestVersion, offered) ||
            !Orvane::Update::ParseVersion(running, mine)) {
            LogCheckFailure(wxLOG_Error, "Error in update version check");
            Fail();
            return;
        }
    }
    // Same and older versions also reach this point, so the listener hears of them too and gets
    // the offered version text to compare.
    state_ = kFound;
    offered_ = std::make_shared<Orvane::Update::Package>(*own);
    if (IsShown()) {
        UpdateState();
    } else if (listener_ != nullptr) {
        auto* found = new wxCommandEvent(kEVT_UPDATE_FOUND, 0);
        found->SetString(wxString::FromUTF8(own->latestVersion));
        wxQueueEvent(listener_, found);
    }
}

void UpdateDlg::UpdateState() {
    wxWindow* ok = FindWindow(wxID_OK);
    wxWindow* cancel = FindWindow(wxID_CANCEL);
    // Only a newer offered package shows the choice box. Otherwise the choice is forced to kLater,
    // and the choice box and Cancel are hidden, leaving OK as the only way out.
    if (offered_) {
        const std::string running = running_.ToStdString(wxConvUTF8);
        if (Orvane::Update::CheckVersion(offered_->latestVersion, running) ==
            Orvane::Update::kNewerVersion) {
            status_->SetLabel(_("New version available."));
            detail_->SetLabel(wxString::Format("Version %s of %s is available for download.",
                                               wxString::FromUTF8(offered_->latestVersion),
                                               Orvane::Update::kPackageId));
            choice_->Show();
        } else {
            status_->SetLabel(_("No update available."));
            detail_->SetLabel(wxString::Format(_("You have the latest version of %s."),
                                               Orvane::Update::kPackageId));
            choice_->SetSelection(kLater);
            choice_->Hide();
            if (cancel != nullptr) cancel->Hide();
        }
        if (ok != nullptr) ok->Enable();
    } else {
        // The cancelled state leaves the texts as they were, and the choice box is hidden whenever
        // nothing is offered.
        if (state_ == kIdle || state_ == kChecking) {
            status_->SetLabel(_("Checking for updates..."));
            if (state_ == kIdle) detail_->SetLabel(_("Trying to connect to the server"));
        } else if (state_ == kFailed) {
            status_->SetLabel(_("Update check failed"));
            detail_->SetLabel(wxEmptyString);
        }
        choice_->Hide();
    }
    FitToState();
}

void UpdateDlg::FitToState() {
    // The texts and the shown controls change with the state: the dialog takes the size
    // they need now, never less and never more (no blank area where a hidden control was).
    auto* ok = dynamic_cast<wxButton*>(FindWindow(wxID_OK));
    auto* cancel = dynamic_cast<wxButton*>(FindWindow(wxID_CANCEL));
    Layout();
    // The sizer's hints, not only its fit: the minimum goes with the content (the toolkit
    // keeps the first fitting size as the window's floor otherwise).
    GetSizer()->SetSizeHints(this);
    Layout();
    // Enter presses OK once it is offered, Cancel before; Esc presses Cancel while it is
    // shown, else OK. The focus goes to that button: a control that a state hides (the
    // choice box) must not take the keys with it.
    wxButton* preferred = ok != nullptr && ok->IsEnabled() && ok->IsShown()
                              ? ok
                              : (cancel != nullptr && cancel->IsShown() ? cancel : nullptr);
    // The focus moves only when it is lost, hidden, disabled, outside this dialog, or on OK or
    // Cancel. It therefore follows the default button between the two but stays on any other
    // control the user is in.
    if (preferred != nullptr) {
        preferred->SetDefault();
        if (IsShown()) {
            wxWindow* focus = FindFocus();
            if (focus == nullptr || !focus->IsShown() || !focus->IsEnabled() ||
                wxGetTopLevelParent(focus) != this || focus == ok || focus == cancel)
                preferred->SetFocus();
        }
    }
}
