// The application's side of the update check: starts checks (in the background at start-up
// when one is due, or from the main window's command), hears of packages found in the
// background, offers only a newer version that is not skipped, and acts on the user's
// choice: open the download page (an http(s) address on the base URL's host, in the
// browser), skip that version, or nothing. Without a base URL nothing runs.
#pragma once

#include <wx/event.h>
#include <wx/weakref.h>

#include "app/UpdateDlg.h"
#include "ui/Prefs.h"

namespace Orvane {

class UpdateService : public wxEvtHandler {
public:
    // `prefs` (not owned) gives "base_url", "updates/skipped_version" and the last check.
    UpdateService(wxOrvaneAppBase::Prefs* prefs, const wxString& runningVersion);
    ~UpdateService() override;

    // True when a base URL is set: the check command is offered.
    bool CanCheck() const;
    // Background (not interactive): starts a check with the dialog hidden. Interactive:
    // shows the dialog modally, records the check, acts on OK. False without a base URL.
    bool CheckForUpdates(wxWindow* parent, bool interactive);
    // The dialog exists and is checking.
    bool IsCheckingForUpdates() const;

    void OnUpdateFound(wxCommandEvent& event);
    virtual bool CanOfferUpdate() { return true; }
    virtual void OnUpdateAvailable(const wxString& version);
    void InstallUpdate();

    UpdateDlg* GetDialog() const { return dialog_.get(); }
    void SetLimits(const Update::FetchLimits& limits) { limits_ = limits; }

private:
    BaseUrl Base() const;
    // Today becomes the last check; a refused write is reported (a check is due again at
    // the next start).
    void RecordCheck();

    wxOrvaneAppBase::Prefs* prefs_;
    wxString running_;
    wxWeakRef<UpdateDlg> dialog_;
    Update::FetchLimits limits_;
};

}  // namespace Orvane
