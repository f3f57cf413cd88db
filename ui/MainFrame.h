// The main window: menus, toolbar, the configuration list and a status bar; the home of
// the commands that create, edit, rename, delete, duplicate and mark configurations, the
// owner of the queue window, and the place where the icons are registered and the reading
// library's process-wide settings are put in force.
#pragma once

#include <wx/arrstr.h>
#include <wx/frame.h>
#include <wx/grid.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "config/KompaxConfig.h"

class QueueFrame;
class wxMenu;
class wxToolBar;

namespace Orvane {
namespace ConfigGrid {
class Table;
}
}  // namespace Orvane

class MainFrame : public wxFrame {
    wxDECLARE_DYNAMIC_CLASS(MainFrame);
    wxDECLARE_EVENT_TABLE();

public:
    enum {
        ID_MAIN_FRAME = 10000,
        ID_TOOLBAR = 10001,
        ID_RENAME = 10002,
        ID_EDIT = 10003,
        ID_WIZARD = 10004,
        ID_MAKE_DEFAULT = 10005,
        ID_SHOW_QUEUE = 10009,
        ID_QUEUE_FRAME = 10010,
        ID_GRID = 10022,
        ID_JOB_SHOW_LOG = 10064,
        ID_JOB_OPEN = 10065,
        ID_JOB_SHOW_IN_FOLDER = 10066,
        ID_PREFERENCES_DLG = 10069,
        ID_ABOUT_DLG = 10070,
        ID_TEST_CRASH = 10075,
        ID_TEST_QUEUE_CRASH = 10076,
        ID_TEST_MULTIPLE_QUEUE_CRASH = 10000,
        ID_HIDE_DEBUG = 10077,
        ID_WRITE_ETSOPTS = 10078,
        ID_MANUAL = 10079,
        ID_CHECK_UPDATES = 10081,
        ID_STATUS_BAR = 10089,
        ID_PROCESS_PDF = 5000,
        ID_DUPLICATE = 5036,
    };
    static constexpr long kStyle =
        wxCAPTION | wxCLOSE_BOX | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxRESIZE_BORDER;

    MainFrame();
    MainFrame(wxWindow* parent, wxWindowID id = ID_MAIN_FRAME,
              const wxString& title = wxEmptyString, const wxPoint& pos = wxDefaultPosition,
              const wxSize& size = wxSize(600, 400), long style = kStyle);
    ~MainFrame() override;

    bool Create(wxWindow* parent, wxWindowID id = ID_MAIN_FRAME,
                const wxString& title = wxEmptyString, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxSize(600, 400), long style = kStyle);
    void CreateControls();

    static wxBitmap GetBitmapResource(const wxString& name);
    static wxIcon GetIconResource(const wxString& name);

    // Shows or hides the queue window, making it on first use.
    void ShowQueueFrame(bool show);
    // File intake: queues every PDF file among the paths (folders walked) with each of the
    // configurations, in that order.
    void ProcessFiles(const wxArrayString& paths,
                      const std::vector<std::shared_ptr<Orvane::KompaxConfig>>& configs);
    // The same with the list's default configuration alone; nothing without a default.
    void ProcessFilesWithDefaultConfig(const wxArrayString& paths);

    wxGrid* GetGrid() const { return m_grid; }
    wxMenu* GetDebugMenu() const { return m_debugMenu; }
    QueueFrame* GetQueueFrame() const { return m_queueFrame; }
    // True from "Cancel all jobs?" Yes until the window is gone.
    bool IsCancellingJobs() const { return m_closing; }

    // Commands.
    void OnProcessPdf(wxCommandEvent& event);
    void OnPreferences(wxCommandEvent& event);
    void OnCheckForUpdates(wxCommandEvent& event);
    void OnExit(wxCommandEvent& event);
    void OnNewConfig(wxCommandEvent& event);
    void OnRenameConfig(wxCommandEvent& event);
    void OnDeleteConfig(wxCommandEvent& event);
    void OnDuplicateConfig(wxCommandEvent& event);
    void OnMakeDefault(wxCommandEvent& event);
    void OnShowQueue(wxCommandEvent& event);
    void OnAbout(wxCommandEvent& event);
    void OnManual(wxCommandEvent& event);
    void OnHideDebugMenu(wxCommandEvent& event);
    void OnWriteEtsopts(wxCommandEvent& event);

    // Update-UI rules.
    void OnUpdateNeedsSelection(wxUpdateUIEvent& event);
    void OnUpdateNeedsOneRow(wxUpdateUIEvent& event);
    void OnUpdateMakeDefault(wxUpdateUIEvent& event);
    void OnUpdateCheckForUpdates(wxUpdateUIEvent& event);
    void OnUpdateShowQueue(wxUpdateUIEvent& event);
    void OnUpdateManual(wxUpdateUIEvent& event);
    void OnUpdateWriteEtsopts(wxUpdateUIEvent& event);

    // The grid and the window.
    void OnEditConfig(wxGridEvent& event);
    // Enter on the list edits the selected row, Delete and F2 delete and rename, the Menu
    // key and Shift+F10 open the list's menu.
    void OnGridKey(wxKeyEvent& event);
    // A right click on a row: the list's menu for it.
    void OnCellRightClick(wxGridEvent& event);
    // Edits the selected configuration (the row with the cursor when it is selected).
    void OnEditSelected(wxCommandEvent& event);
    void OnSelectCell(wxGridEvent& event);
    void OnCloseWindow(wxCloseEvent& event);
    void OnDestroyWindow(wxWindowDestroyEvent& event);
    void OnIdle(wxIdleEvent& event);

    // Edits the configuration of a row with the wizard (the double-click command).
    void EditConfigAt(int row);

private:
    std::shared_ptr<Orvane::ConfigGrid::Table> Table() const;
    void RegisterIcons();
    // After "Cancel all jobs?" Yes: the jobs are cancelled and the queue's runners stopped
    // on a helper thread; the window goes once they are (OnIdle).
    void BeginCancellingJobs();
    // The configuration list's menu for its selection; at the mouse for wxDefaultPosition,
    // else at that screen point.
    void ShowConfigMenu(const wxPoint& where);

    wxToolBar* m_toolbar = nullptr;
    wxGrid* m_grid = nullptr;
    bool m_startQueueOnFirstShow = true;
    QueueFrame* m_queueFrame = nullptr;
    wxMenu* m_debugMenu = nullptr;

    bool m_closing = false;
    std::thread m_shutdownThread;
    std::shared_ptr<std::atomic<bool>> m_shutdownDone;
};

// The context menu of the completed-jobs list (the caller owns it).
wxMenu* MakeCompletedJobMenu();
// The context menu of the configuration list (the caller owns it): the commands on the
// selected configurations.
wxMenu* MakeConfigurationMenu();
// The Debug menu.
wxMenu* MakeDebugMenu();

// Gives a frame the smallest size its layout takes: as wide as its toolbar (and
// `extraWidth` for a tool label that may grow) and its menu bar, and a client area at least
// `clientHeight` high (below that the toolkit lays the bars out at negative sizes).
void SetMinimumForLayout(wxFrame* frame, int clientHeight, int extraWidth = 0);
