// The application object of PDF Kompax: its identity and version, the configuration list
// and the main window; the shell services come from wxOrvaneAppBase.
#pragma once

#include <wx/string.h>

#include <boost/any.hpp>

#include <chrono>
#include <memory>

#include "ui/KompaxShell.h"
#include "ui/OrvaneApp.h"
#include "ui/Prefs.h"

class MainFrame;
class MyMonitor;
class wxDebugReport;

namespace Orvane {
class UpdateService;
namespace Crash {
struct ReportSettings;
}
}  // namespace Orvane

namespace Orvane {
namespace ConfigGrid {
class Table;
}
namespace CompletedGrid {
class Table;
}
namespace Instance {
class SingleInstance;
}
}  // namespace Orvane

class PDFKompax5App : public wxOrvaneApp<KompaxPrefs>, public Orvane::KompaxShell {
public:
    static const char kUsersGuideName[];  // "PDF Kompax Users Guide.pdf"

    PDFKompax5App();
    ~PDFKompax5App() override;

    // The running application object when it is this class, else null.
    static PDFKompax5App* Get();

    // Preferences, resources, the configuration table, the main window (tracked as
    // "main"); false ends the process before the event loop.
    bool OnInit() override;
    // Removes the active log target. Always 0.
    int OnExit() override;
    // Hands the pending files to the main window, queued with the default configuration.
    void ProcessPendingFiles() override;

    std::shared_ptr<Orvane::ConfigGrid::Table> GetConfigTable() const override {
        return configTable_;
    }
    Orvane::CompletedGrid::Table* GetCompletedTable() override { return completedTable_.get(); }
    KompaxPrefs* GetKompaxPrefs() override { return prefs_.get(); }
    // The guide in the installed data folder (<prefix>/share/PDF Kompax).
    wxString UsersGuidePath() override;
    // Opens the guide with the desktop's default application (xdg-open, its path one
    // argument); false when the guide is missing or the opener could not be started.
    bool OpenUsersGuide() override;

    MainFrame* GetMainFrame() const { return mainFrame_; }

    // Update checks, through the update service (none without a base URL).
    bool CheckForUpdates(wxWindow* parent, bool interactive) override;
    bool IsCheckingForUpdates() const override;
    Orvane::UpdateService* GetUpdateService() const { return updates_.get(); }

    // Crash reports. ReportCrash makes the report of the current context and shows it.
    void ReportCrash(int context) override;
    // The copies of the configurations (passwords emptied) for a report.
    bool AddFilesToReport(wxDebugReport& report);
    // On the GUI thread, from the queue monitor: shows the report of a queue thread's
    // crash, then ends the process with the fault status.
    void OnQueueCrash(const boost::any& record);
    Orvane::Crash::ReportSettings CrashSettings();

protected:
    // Records a fault of the GUI thread (the report is offered at the next start).
    bool EnableFatalExceptionHandling() override;

public:
    // Single instance (AppInstance.cpp). True once this process has handed its files to
    // the running copy: its start-up is refused, and it ends with status 0.
    static bool EndedByHandOver();
    // SIGTERM, SIGINT, SIGHUP, on the GUI thread: ends the program as closing the main
    // window does, without the question (open modal dialogs end as cancelled).
    void Terminate(int signal);

protected:
    // The hand-over to a running copy; false when this copy is to end.
    bool RunSingleInstanceHandOver() override;

private:
    void FinishTermination();
    // The service and the lock of the first copy; released (socket and lock file
    // removed) in OnExit.
    std::shared_ptr<Orvane::Instance::SingleInstance> instance_;
    bool terminating_ = false;
    std::chrono::steady_clock::time_point terminationDeadline_;

    void Init();
    void CreateConfigTable();

    MainFrame* mainFrame_ = nullptr;
    std::shared_ptr<MyMonitor> monitor_;
    std::unique_ptr<Orvane::UpdateService> updates_;
    std::unique_ptr<Orvane::CompletedGrid::Table> completedTable_;
    std::shared_ptr<Orvane::ConfigGrid::Table> configTable_;
};
