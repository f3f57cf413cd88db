#include "ui/OrvaneApp.h"

#include <wx/cmdline.h>
#include <wx/dialog.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/modalhook.h>
#include <wx/toplevel.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <system_error>

#include "ui/ConfigServices.h"
#include "ui/ModalFront.h"
#include "ui/Prefs.h"
#include "ui/WindowTracker.h"

namespace {

// Counts the dialogs shown modally, native ones (message boxes, file choosers) included:
// those are not among the toolkit's top-level windows.
class ModalCounter : public wxModalDialogHook {
public:
    ModalCounter() { Register(); }
    ~ModalCounter() override { Unregister(); }
    int open = 0;

protected:
    int Enter(wxDialog*) override {
        ++open;
        return wxID_NONE;
    }
    void Exit(wxDialog*) override {
        if (open > 0) --open;
    }
};

ModalCounter& Modals() {
    static ModalCounter counter;
    return counter;
}

}  // namespace

wxOrvaneAppBase::wxOrvaneAppBase() = default;
wxOrvaneAppBase::~wxOrvaneAppBase() = default;

wxOrvaneAppBase* wxOrvaneAppBase::Get() {
    return dynamic_cast<wxOrvaneAppBase*>(wxApp::GetInstance());
}

bool wxOrvaneAppBase::OnInit() {
    // The configuration model's decoders, catalogue and error log are the toolkit's.
    Orvane::InstallToolkitConfigServices();
    Modals();
    Orvane::KeepModalDialogsInFront();
    // The toolkit's own start-up parses the command line; a command line its parser
    // rejects has been reported by it, and start-up goes on. (The program answers its own
    // options before the toolkit starts, app/CommandLine: what reaches this parser is files,
    // after a "--" when one of them starts with "-".)
    wxApp::OnInit();

    updateDue_ = false;
    Prefs* prefs = GetPrefs();
    if (offerUpdateChecks_ && prefs != nullptr && prefs->checkForUpdates &&
        prefs->lastCheck.IsValid()) {
        const wxTimeSpan since = wxDateTime::Today() - prefs->lastCheck;
        const long long days = since.GetMilliseconds().GetValue() / 1000 / 60 / 1440;
        if (days >= prefs->daysBetweenChecks) updateDue_ = true;
    }

    startupRefused_ = false;
    startupComplete_ = false;
    if (singleInstance_ && !RunSingleInstanceHandOver()) startupRefused_ = true;

    // The update-check service connects its download-complete handler here.

    if (!startupRefused_ && !EnableFatalExceptionHandling()) startupRefused_ = true;
    return !startupRefused_;
}

bool wxOrvaneAppBase::RunSingleInstanceHandOver() {
    // Single instance: the hand-over to a running copy belongs here. Until it exists every
    // start goes on as its own instance.
    return true;
}

bool wxOrvaneAppBase::EnableFatalExceptionHandling() {
    // Crash reports: the fatal-fault handling of the GUI thread is turned on here.
    return true;
}

int wxOrvaneAppBase::OnRun() {
    try {
        return wxApp::OnRun();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "PDF Kompax: the event loop ended by an exception: %s\n", e.what());
        ReportCrash(0);
        return -1;
    }
}

void wxOrvaneAppBase::ReportCrash(int) {}

void wxOrvaneAppBase::AddCmdLineOptions(wxCmdLineParser&) {}

void wxOrvaneAppBase::OnInitCmdLine(wxCmdLineParser& parser) {
    AddCmdLineOptions(parser);
    parser.AddParam(_("input file"), wxCMD_LINE_VAL_STRING,
                    wxCMD_LINE_PARAM_OPTIONAL | wxCMD_LINE_PARAM_MULTIPLE);
}

bool wxOrvaneAppBase::OnCmdLineParsed(wxCmdLineParser& parser) {
    // Taken literally, relative to the working folder; "." parts and doubled separators are
    // dropped, ".." parts kept ("link/../b" is resolved by the system after following the
    // link, where a text rewrite would name another file); a name that begins with "~" is a
    // file of that name.
    for (size_t i = 0; i < parser.GetParamCount(); ++i) {
        const wxString param = parser.GetParam(i);
        if (param.empty()) continue;
        const std::filesystem::path given(param.utf8_string());
        std::error_code ec;
        std::filesystem::path full = std::filesystem::absolute(given, ec);
        if (ec) full = given;
        std::filesystem::path kept;
        for (const auto& part : full)
            if (part != "." && !part.empty()) kept /= part;
        pendingFiles_.Add(wxString::FromUTF8(kept.string()));
    }
    return true;
}

bool wxOrvaneAppBase::ModalDialogOpen() {
    if (Modals().open > 0) return true;
    for (wxWindow* window : wxTopLevelWindows) {
        auto* dialog = dynamic_cast<wxDialog*>(window);
        if (dialog != nullptr && dialog->IsModal()) return true;
    }
    return false;
}

bool wxOrvaneAppBase::ProcessIdle() {
    if (updateDue_) {
        updateDue_ = false;
        CheckForUpdates(GetTopWindow(), false);
    } else if (!pendingFiles_.empty()) {
        if (!ModalDialogOpen()) ProcessPendingFiles();
    } else if (!startupComplete_) {
        startupComplete_ = true;
    }
    return wxApp::ProcessIdle();
}

bool wxOrvaneAppBase::OpenFiles(const wxArrayString& files) {
    if (files.empty()) {
        if (wxWindow* top = GetTopWindow()) top->Raise();
        return true;
    }
    for (const wxString& file : files) pendingFiles_.Add(file);
    return true;
}

wxArrayString wxOrvaneAppBase::TakePendingFiles() {
    wxArrayString files;
    files.swap(pendingFiles_);
    return files;
}

bool wxOrvaneAppBase::CanOfferUpdate() {
    return true;
}

bool wxOrvaneAppBase::CheckForUpdates(wxWindow*, bool) {
    // Update check: the check and its dialog belong here. Until they exist none runs.
    return false;
}

bool wxOrvaneAppBase::IsCheckingForUpdates() const {
    return false;
}

bool wxOrvaneAppBase::CanCheckForUpdates() {
    Prefs* prefs = GetPrefs();
    return prefs != nullptr && !prefs->baseUrl.empty();
}

bool wxOrvaneAppBase::TrackWindow(const wxString& name, wxWindow* window) {
    return WindowTracker::Get().Track(name, window);
}

void wxOrvaneAppBase::SetVersion(int major, int minor, int release) {
    major_ = major;
    minor_ = minor;
    release_ = release;
}

void wxOrvaneAppBase::SetBuildNumber(const wxString& text) {
    buildText_ = text;
    const std::string bytes = text.utf8_string();
    int number = 0;
    char suffix[5] = {0};
    const int items = std::sscanf(bytes.c_str(), "%d%4s", &number, suffix);
    if (items < 1) return;
    buildNumber_ = number;
    if (items < 2) return;
    wxLogWarning("Build number (%s) contains a non-numeric", text);
    if (suffix[0] == ':') {
        int after = 0;
        if (std::sscanf(bytes.c_str(), "%*d:%d", &after) == 1) buildNumber_ = after;
    }
}

wxString wxOrvaneAppBase::GetVersionString(int parts) const {
    wxString text = wxString::Format("%d", major_);
    bool minor = false, release = false, build = false;
    if (parts >= 1) {
        minor = parts >= 2;
        release = parts >= 3;
        build = parts >= 4;
    } else {
        release = release_ != 0 || parts <= -3;
        minor = minor_ != 0 || release || parts <= -2;
        build = parts <= -4;
    }
    if (minor) text += wxString::Format(".%d", minor_);
    if (release) text += wxString::Format(".%d", release_);
    if (build) text += wxString::Format(".%d", buildNumber_);
    return text;
}
