/*
 * Links the preferences and the running version to an update dialog. A check runs either hidden in
 * the background or as a modal dialog. A package found later arrives as an event and is offered
 * only if it is newer and not skipped. The user's choice then either opens a download page on the
 * server's host or records the version as skipped. The dialog is created on the first check and
 * held by weak reference. Without a base URL, no dialog is created and nothing runs.
 */
#include "app/UpdateService.h"

#include <wx/log.h>
#include <wx/utils.h>

namespace Orvane {

UpdateService::UpdateService(wxOrvaneAppBase::Prefs* prefs, const wxString& runningVersion)
    : prefs_(prefs), running_(runningVersion) {
    // Events of this type sent to this handler go to OnUpdateFound, including the clones that
    // OnUpdateFound queues back to itself.
    Bind(kEVT_UPDATE_FOUND, &UpdateService::OnUpdateFound, this);
}

UpdateService::~UpdateService() = default;

BaseUrl UpdateService::Base() const {
    BaseUrl base;
    // The URL is parsed again on every call, so a changed preference takes effect at once. Without
    // prefs the default base is returned, and callers treat IsEmpty as meaning no server.
    if (prefs_ != nullptr) BaseUrl::Parse(prefs_->baseUrl.ToStdString(wxConvUTF8), base);
    return base;
}

bool UpdateService::CanCheck() const {
    return !Base().IsEmpty();
}

bool UpdateService::CheckForUpdates(wxWindow* parent, bool interactive) {
    const BaseUrl base = Base();
    if (base.IsEmpty()) return false;  // no server: no network use at all
    // A wxWeakRef becomes null when its window is destroyed, so a new dialog is made here after
    // that; otherwise one dialog is reused.
    if (!dialog_) dialog_ = new UpdateDlg(parent, UpdateDlg::kId, _("Updating"));
    // The dialog is configured on every call, so a changed base URL or new limits reach a dialog
    // that already exists.
    dialog_->Configure(base, running_, this);
    dialog_->SetLimits(limits_);
    // The background path does not record the check here; OnUpdateFound records it when a package
    // is reported.
    if (!interactive) return dialog_->StartCheck();
    dialog_->SetRestartAtShow(true);
    dialog_->SetState(UpdateDlg::kIdle);
    const int answer = dialog_->ShowModal();
    // The check is recorded whatever the answer, Cancel included.
    RecordCheck();
    if (answer != wxID_OK) return false;
    InstallUpdate();
    return true;
}

bool UpdateService::IsCheckingForUpdates() const {
    return dialog_ && dialog_->GetState() == UpdateDlg::kChecking;
}

void UpdateService::RecordCheck() {
    if (prefs_ != nullptr && !prefs_->SetLastCheckToday())
        wxLogError(
            _("The preferences could not be saved: the next start checks for updates "
              "again."));
}

void UpdateService::OnUpdateFound(wxCommandEvent& event) {
    // Recorded before any filtering, so a reported package counts as today's check even if it is
    // not offered.
    RecordCheck();
    const std::string offered = event.GetString().ToStdString(wxConvUTF8);
    // Only a newer version is offered; "4.5" against 4.5.0 is the same one.
    if (Update::CheckVersion(offered, running_.ToStdString(wxConvUTF8)) != Update::kNewerVersion)
        return;
    if (prefs_ != nullptr && !prefs_->skippedVersion.empty()) {
        Update::Version skipped, version;
        Update::ParseVersion(prefs_->skippedVersion.ToStdString(wxConvUTF8), skipped);
        Update::ParseVersion(offered, version);
        // Skipped and offered versions are compared after parsing, not as text.
        if (Update::CompareVersions(skipped, version) == 0) return;
    }
    if (!CanOfferUpdate()) {
        // A clone is queued back to this handler, so the event later runs through RecordCheck and
        // every filter again.
        wxQueueEvent(this, event.Clone());
        return;
    }
    OnUpdateAvailable(event.GetString());
}

void UpdateService::OnUpdateAvailable(const wxString& version) {
    // The version is tested again, so a direct call with an older or equal version, or with no
    // dialog, shows nothing.
    if (!dialog_ || Update::CheckVersion(version.ToStdString(wxConvUTF8),
                                         running_.ToStdString(wxConvUTF8)) != Update::kNewerVersion)
        return;
    dialog_->UpdateState();
    if (dialog_->ShowModal() == wxID_OK) InstallUpdate();
}

void UpdateService::InstallUpdate() {
    if (!dialog_) return;
    const Update::Package* package = dialog_->GetOfferedPackage();
    if (package == nullptr) return;
    switch (dialog_->GetChoice()) {
        case UpdateDlg::kOpenPage: {
            const BaseUrl base = Base();
            // Only the first download on the base URL's host is opened. The method returns after
            // it even if the browser fails.
            for (const std::string& address : package->downloads) {
                if (!base.IsOnSameHost(address)) continue;
                if (!wxLaunchDefaultBrowser(wxString::FromUTF8(address)))
                    wxLogError(_("Could not open %s in the browser."), wxString::FromUTF8(address));
                return;
            }
            wxLogError(_("The update names no download page on the update server."));
            return;
        }
        case UpdateDlg::kSkip:
            if (prefs_ != nullptr &&
                !prefs_->SetSkippedVersion(wxString::FromUTF8(package->latestVersion)))
                wxLogError(
                    _("The preferences could not be saved: this update will be offered "
                      "again."));
            return;
        default:
            return;
    }
}

}  // namespace Orvane
