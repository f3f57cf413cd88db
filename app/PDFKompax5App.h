// The application object of PDF Kompax: its identity and version, the configuration list
// and the main window; the shell services come from wxOrvaneAppBase.
#pragma once

#include <wx/string.h>

#include <memory>

#include "ui/KompaxShell.h"
#include "ui/OrvaneApp.h"
#include "ui/Prefs.h"

class MainFrame;

namespace Orvane {
namespace ConfigGrid {
class Table;
}
namespace CompletedGrid {
class Table;
}
}  // namespace Orvane

class PDFKompax5App : public wxOrvaneApp<KompaxPrefs>, public Orvane::KompaxShell {
public:
    static constexpr int kVersionMajor = 4;
    static constexpr int kVersionMinor = 5;
    static constexpr int kVersionRelease = 0;
    static const char kBuildText[];       // "5856"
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

private:
    void Init();
    void CreateConfigTable();

    MainFrame* mainFrame_ = nullptr;
    std::unique_ptr<Orvane::CompletedGrid::Table> completedTable_;
    std::shared_ptr<Orvane::ConfigGrid::Table> configTable_;
};
