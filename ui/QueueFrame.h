// The queue window: the waiting and running jobs above, the history of finished jobs below,
// and the commands on them (start or pause the queue, cancel jobs, clear the history, open
// an output, show it in the file manager, read a job's log). Owned by the main window, which
// makes it the first time it is needed; commands of the main window are passed to it.
#pragma once

#include <wx/frame.h>
#include <wx/grid.h>

#include <functional>
#include <memory>

#include "jobs/Manager.h"
#include "ui/CompletedGrid.h"
#include "ui/QueueGrid.h"

class QueueFrame;

// Hears the queue start and pause (on the delivery thread) and asks the frame to show it.
class QueueStatusWatcher : public Orvane::Queue::Manager::Monitor {
public:
    explicit QueueStatusWatcher(QueueFrame* frame) : frame_(frame) {}
    bool OnType(Orvane::Queue::Manager* manager, Orvane::Queue::Manager::Info::Type type) override;
    // After this no event is posted to the frame (GUI thread, before the frame goes).
    void Detach();

private:
    std::mutex lock_;
    QueueFrame* frame_;
};

class QueueFrame : public wxFrame {
public:
    enum {
        ID_QUEUE_FRAME = 10010,
        ID_TOOLBAR = 10011,
        ID_CLEAR_HISTORY = 10014,
        ID_SPLITTER = 10017,
        ID_QUEUE_GRID = 10018,
        ID_COMPLETED_GRID = 10000,
        ID_OPEN_OUTPUT = 10001,
        ID_SHOW_IN_FOLDER = 10002,
        ID_MANUAL = 10003,
        ID_SHOW_LOG = 10004,
        ID_TOGGLE_CONFIG_WINDOW = 10006,
        ID_TOGGLE_QUEUE = 10059,
        ID_STATUS_BAR = 10090,
        // The completed-job context menu.
        ID_POPUP_SHOW_LOG = 10064,
        ID_POPUP_OPEN = 10065,
        ID_POPUP_SHOW_IN_FOLDER = 10066,
    };

    QueueFrame() = default;
    // `completed` is the application's history table (not owned); `manager` the queue (the
    // process-wide one when empty).
    QueueFrame(wxWindow* parent, Orvane::CompletedGrid::Table* completed,
               std::shared_ptr<Orvane::Queue::Manager> manager = nullptr,
               wxWindowID id = ID_QUEUE_FRAME, const wxString& caption = _("Queue"),
               const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(600, 400),
               long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxMINIMIZE_BOX |
                            wxRESIZE_BORDER);
    ~QueueFrame() override;

    bool Create(wxWindow* parent, Orvane::CompletedGrid::Table* completed,
                std::shared_ptr<Orvane::Queue::Manager> manager, wxWindowID id,
                const wxString& caption, const wxPoint& pos, const wxSize& size, long style);
    void CreateControls();

    // Any thread: asks the GUI thread to show the queue's state on the start/pause command.
    void PostQueueStatus();
    // Called once when the frame is destroyed (the main window forgets it).
    void SetOnDestroyed(std::function<void()> onDestroyed) {
        onDestroyed_ = std::move(onDestroyed);
    }
    // The parent is being destroyed (and this frame with it): nothing is done to it.
    void ParentGone() {
        onDestroyed_ = nullptr;
        parentGone_ = true;
    }

    wxGrid* GetQueueGrid() const { return queueGrid_; }
    wxGrid* GetCompletedGrid() const { return completedGrid_; }
    Orvane::QueueGrid::Table* GetQueueTable() const;
    Orvane::CompletedGrid::Table* GetCompletedTable() const { return completed_; }

    // Command handlers (public for the main window and tests).
    void OnToggleQueue(wxCommandEvent& event);
    void OnDeleteJobs(wxCommandEvent& event);
    void OnClearHistory(wxCommandEvent& event);
    void OnOpenOutput(wxCommandEvent& event);
    void OnShowInFolder(wxCommandEvent& event);
    void OnShowLog(wxCommandEvent& event);
    void OnToggleConfigWindow(wxCommandEvent& event);

private:
    void ForwardToParent(wxCommandEvent& event);
    void OnManual(wxCommandEvent& event);
    void OnUpdateManual(wxUpdateUIEvent& event);
    void OnQueueStatus(wxCommandEvent& event);
    void OnDestroy(wxWindowDestroyEvent& event);
    void OnGridSelect(wxGridEvent& event);
    void OnGridRangeSelect(wxGridRangeSelectEvent& event);
    void OnGridTabbing(wxGridEvent& event);
    void OnCellRightClick(wxGridEvent& event);
    void OnCellDoubleClick(wxGridEvent& event);
    // The Menu key and Shift+F10 (the grid's menu), and Enter on a finished job (Open).
    void OnGridKey(wxGrid* grid, wxKeyEvent& event);
    // The grid's context menu for its selection; at the mouse for wxDefaultPosition, else
    // at that screen point.
    void ShowGridMenu(wxGrid* grid, const wxPoint& where);
    void OnUpdateDelete(wxUpdateUIEvent& event);
    void OnUpdateClearHistory(wxUpdateUIEvent& event);
    void OnUpdateCompletedSelection(wxUpdateUIEvent& event);
    void OnUpdateHasOutput(wxUpdateUIEvent& event);
    void OnUpdateConfigWindow(wxUpdateUIEvent& event);
    void SelectedFrom(wxGrid* grid);
    void Detach();

    Orvane::CompletedGrid::Table* completed_ = nullptr;
    std::shared_ptr<Orvane::Queue::Manager> manager_;
    wxGrid* queueGrid_ = nullptr;
    wxGrid* completedGrid_ = nullptr;
    std::shared_ptr<QueueStatusWatcher> statusWatcher_;
    std::function<void()> onDestroyed_;
    // The grid whose key press is being handled now, else null.
    wxGrid* keyGrid_ = nullptr;
    bool detached_ = false;
    bool parentGone_ = false;
};
