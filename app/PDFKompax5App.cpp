#include "app/PDFKompax5App.h"

#include <wx/filename.h>
#include <wx/image.h>
#include <wx/imaggif.h>
#include <wx/imagjpeg.h>
#include <wx/imagpng.h>
#include <wx/imagtiff.h>
#include <wx/imagxpm.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/stdpaths.h>
#include <wx/utils.h>

#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "app/CrashReport.h"
#include "app/CrashReporting.h"
#include "app/CrashTests.h"
#include "app/MyMonitor.h"
#include "app/SingleInstance.h"
#include "app/Termination.h"
#include "app/UpdateService.h"
#include "common/FileManager.h"
#include "common/LeftoverFolders.h"
#include "common/ProgramVersion.h"
#include "engine/EtsEngine.h"
#include "jobs/CrashHandler.h"
#include "jobs/Manager.h"
#include "ui/CompletedGrid.h"
#include "ui/ConfigGrid.h"
#include "ui/EmbeddedArchives.h"
#include "ui/MainFrame.h"

namespace {

// A start after the first (tests start the application again) adds no second handler.
template <typename Handler>
void AddImageHandler(wxBitmapType type) {
    if (wxImage::FindHandler(type) == nullptr) wxImage::AddHandler(new Handler);
}

// Removes the temporary folders that copies of the program which have ended left behind
// (after kill -9, a crash, a crash report that could not be sent): the per-process folders
// with their partial outputs, and the crash reports' folders. Only this user's, and only
// those whose process no longer runs.
void RemoveLeftoverFolders() {
    using Orvane::FileManager::LeftoverKind;
    std::vector<LeftoverKind> kinds = {{"OrvaneFM_", "_dir", false}};
    std::set<std::string> reportNames = {wxTheApp->GetAppName().utf8_string(),
                                         Orvane::Crash::kAppName};
    for (const std::string& name : reportNames) kinds.push_back({name + "_dbgrpt-", "", true});
    const std::set<std::string> parents = {Orvane::FileManager::GetSystemTempPath(),
                                           wxFileName::GetTempDir().utf8_string()};
    for (const std::string& parent : parents) {
        for (const std::string& path :
             Orvane::FileManager::RemoveLeftoverFolders(parent, kinds, ::geteuid()))
            wxLogTrace("kompax-leftovers", "removed %s", wxString::FromUTF8(path));
    }
}

}  // namespace

const char PDFKompax5App::kUsersGuideName[] = "PDF Kompax Users Guide.pdf";

PDFKompax5App::PDFKompax5App() {
    Init();
}

PDFKompax5App::~PDFKompax5App() = default;  // the tables outlive every window

PDFKompax5App* PDFKompax5App::Get() {
    return dynamic_cast<PDFKompax5App*>(wxApp::GetInstance());
}

void PDFKompax5App::Init() {
    SetVendorName(_("Orvane"));
    SetAppName(_("PDF Kompax"));
    SetVersion(Orvane::ProgramVersion::kMajor, Orvane::ProgramVersion::kMinor,
               Orvane::ProgramVersion::kRelease);
    SetBuildNumber(Orvane::ProgramVersion::kBuildText);
    // The queue's crash handler keeps the fault's context; the monitor carries the crashed
    // notification to the GUI thread, where the report is shown.
    Orvane::Queue::SetCrashHandler(Orvane::Crash::CaptureWorkerCrash);
    monitor_ =
        std::make_shared<MyMonitor>([this](const boost::any& record) { OnQueueCrash(record); });
    Orvane::Queue::Manager::Instance()->ConnectReceiver(
        monitor_, 1 << Orvane::Queue::Manager::Info::QueueCrashed);
}

void PDFKompax5App::CreateConfigTable() {
    configTable_ = std::make_shared<Orvane::ConfigGrid::Table>(prefs_.get());
}

bool PDFKompax5App::OnInit() {
    if (!wxOrvaneApp<KompaxPrefs>::OnInit()) return false;
    RemoveLeftoverFolders();
    // The reading library's settings, read once from the folder the program started in and
    // shared by every job's run, which takes the switches its file names
    // (PDFKompaxJob::RunSettings).
    ets_library_settings();
    AddImageHandler<wxTIFFHandler>(wxBITMAP_TYPE_TIFF);
    Orvane::MountEmbeddedArchives();
    // Made empty: the main window loads it once the icons are registered.
    CreateConfigTable();
    completedTable_ = std::make_unique<Orvane::CompletedGrid::Table>();
    AddImageHandler<wxXPMHandler>(wxBITMAP_TYPE_XPM);
    AddImageHandler<wxPNGHandler>(wxBITMAP_TYPE_PNG);
    AddImageHandler<wxJPEGHandler>(wxBITMAP_TYPE_JPEG);
    AddImageHandler<wxGIFHandler>(wxBITMAP_TYPE_GIF);

    mainFrame_ = new MainFrame(nullptr, MainFrame::ID_MAIN_FRAME, GetAppName(), wxDefaultPosition,
                               wxSize(600, 400), MainFrame::kStyle);
    MainFrame* frame = mainFrame_;
    frame->Bind(wxEVT_DESTROY, [this, frame](wxWindowDestroyEvent& event) {
        event.Skip();
        if (event.GetEventObject() == frame && mainFrame_ == frame) mainFrame_ = nullptr;
    });
    TrackWindow("main", mainFrame_);
    Orvane::BindCrashTests(mainFrame_);
    updates_ = std::make_unique<Orvane::UpdateService>(prefs_.get(), GetVersionString(3));
    mainFrame_->Show(true);
    SetTopWindow(mainFrame_);
    // Faults of earlier runs are offered once the window is up, then their records go.
    CallAfter([this] { Orvane::Crash::OfferEarlierRecords(CrashSettings()); });
    return true;
}

bool PDFKompax5App::CheckForUpdates(wxWindow* parent, bool interactive) {
    return updates_ && updates_->CheckForUpdates(parent, interactive);
}

bool PDFKompax5App::IsCheckingForUpdates() const {
    return updates_ && updates_->IsCheckingForUpdates();
}

Orvane::Crash::ReportSettings PDFKompax5App::CrashSettings() {
    Orvane::Crash::ReportSettings settings;
    if (prefs_) Orvane::BaseUrl::Parse(prefs_->baseUrl.ToStdString(wxConvUTF8), settings.base);
    settings.version = GetVersionString(4);
    settings.addFiles = [this](wxDebugReport& report) { return AddFilesToReport(report); };
    settings.parent = mainFrame_;
    return settings;
}

bool PDFKompax5App::AddFilesToReport(wxDebugReport& report) {
    if (configTable_)
        Orvane::Crash::AddConfigurationCopies(report, configTable_->GetSettingsFolder());
    return true;
}

void PDFKompax5App::ReportCrash(int) {
    // Only the current context exists here: a fault of the GUI thread leaves a record
    // instead (EnableFatalExceptionHandling).
    Orvane::Crash::ReportCurrentContext(CrashSettings());
}

void PDFKompax5App::OnQueueCrash(const boost::any& record) {
    Orvane::Queue::TakeCrashRecord();
    // An empty record throws here; the exception leaves the event loop and OnRun reports
    // it for the current context.
    Orvane::Crash::ReportQueueCrash(record, CrashSettings());
    // The queue is shut down and a runner may be parked in its fault: the process ends.
    Orvane::Queue::EndProcessAfterFault(Orvane::Queue::kFaultExitStatus);
}

bool PDFKompax5App::EnableFatalExceptionHandling() {
    // The toolkit's own fatal-exception handling would build a report and show a dialog
    // inside the signal handler; the GUI thread's faults only leave a record instead.
    Orvane::Queue::GuardMainThread();
    Orvane::Queue::AddFaultCleanup([] {
        try {
            std::error_code ec;
            if (const auto folder = Orvane::FileManager::GetTempDirectory())
                std::filesystem::remove_all(folder->GetPath(), ec);
        } catch (...) {
        }
    });
    return true;
}

int PDFKompax5App::OnExit() {
    // The socket and the lock file go with the service.
    instance_.reset();
    delete wxLog::SetActiveTarget(nullptr);
    return 0;
}

void PDFKompax5App::ProcessPendingFiles() {
    const wxArrayString files = TakePendingFiles();
    wxLogTrace("kompax-intake", "%zu file(s) handed to the main window: %s", files.size(),
               wxJoin(files, '|', 0));
    if (mainFrame_ != nullptr) mainFrame_->ProcessFilesWithDefaultConfig(files);
}

wxString PDFKompax5App::UsersGuidePath() {
    wxFileName guide(wxStandardPaths::Get().GetResourcesDir(), kUsersGuideName);
    return guide.GetFullPath();
}

bool PDFKompax5App::OpenUsersGuide() {
    const wxString path = UsersGuidePath();
    if (!wxFileName::FileExists(path)) return false;
    // The path is one argument of the opener, never part of a command text.
    const wxScopedCharBuffer file = path.utf8_str();
    const char* argv[] = {"xdg-open", file.data(), nullptr};
    return wxExecute(argv, wxEXEC_ASYNC) > 0;
}
