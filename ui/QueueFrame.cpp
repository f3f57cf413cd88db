#include "ui/QueueFrame.h"

#include <algorithm>

#include <wx/filename.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/splitter.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>

#include "jobs/PDFKompaxJob.h"
#include "ui/GridKeys.h"
#include "ui/KompaxShell.h"
#include "ui/LogDialog.h"
#include "ui/MainFrame.h"
#include "ui/QueueIcons.h"
#include "ui/ShellOpen.h"

using Orvane::Queue::Manager;

namespace {

// The private id of the queue-state event.
const int kQueueStatusId = wxWindow::NewControlId();

}  // namespace

bool QueueStatusWatcher::OnType(Manager*, Manager::Info::Type type) {
    if (type == Manager::Info::QueueStarted || type == Manager::Info::QueuePaused) {
        std::lock_guard<std::mutex> guard(lock_);
        if (frame_ != nullptr) frame_->PostQueueStatus();
    }
    return true;
}

void QueueStatusWatcher::Detach() {
    std::lock_guard<std::mutex> guard(lock_);
    frame_ = nullptr;
}

QueueFrame::QueueFrame(wxWindow* parent, Orvane::CompletedGrid::Table* completed,
                       std::shared_ptr<Manager> manager, wxWindowID id, const wxString& caption,
                       const wxPoint& pos, const wxSize& size, long style) {
    Create(parent, completed, std::move(manager), id, caption, pos, size, style);
}

QueueFrame::~QueueFrame() {
    // The destroy handler is a member of this class: it runs now, while the object is
    // whole, not from the base destructor (the toolkit sends the event once).
    SendDestroyEvent();
    Detach();
}

bool QueueFrame::Create(wxWindow* parent, Orvane::CompletedGrid::Table* completed,
                        std::shared_ptr<Manager> manager, wxWindowID id, const wxString& caption,
                        const wxPoint& pos, const wxSize& size, long style) {
    completed_ = completed;
    manager_ = manager ? std::move(manager) : Manager::Instance();
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    if (!wxFrame::Create(parent, id, caption, pos, size, style, "frame")) return false;
    CreateControls();
    wxIcon icon;
    icon.CopyFromBitmap(Orvane::QueueIcon("logo"));
    SetIcon(icon);
    Centre();
    return true;
}

void QueueFrame::CreateControls() {
    auto* menuBar = new wxMenuBar;
    auto* file = new wxMenu;
    file->Append(wxID_OPEN, _("Pr&ocess PDF\tCtrl-O"),
                 _("Process a PDF file using the selected configuration"));
    file->Append(wxID_EXIT, wxEmptyString, _("Exit PDF Kompax"));
    menuBar->Append(file, _("&File"));
    auto* queue = new wxMenu;
    queue->Append(wxID_DELETE, _("&Delete job"), _("Delete the selected job or jobs"));
    queue->Append(ID_TOGGLE_QUEUE, _("&Start queue"), _("Start the processing queue"));
    queue->Append(ID_CLEAR_HISTORY, _("&Clear history"), _("Clear completed jobs"));
    menuBar->Append(queue, _("Queue"));
    auto* job = new wxMenu;
    job->Append(ID_OPEN_OUTPUT, _("&Open"), _("Open the output file with the default application"));
    job->Append(ID_SHOW_IN_FOLDER, _("&Show in folder"),
                _("Show the output file in the file manager"));
    job->Append(ID_SHOW_LOG, _("Show &log"), _("Display the log for the selected job"));
    menuBar->Append(job, _("Job"));
    auto* window = new wxMenu;
    window->Append(ID_TOGGLE_CONFIG_WINDOW, _("Hide configuration window\tCtrl-1"));
    menuBar->Append(window, _("&Window"));
    auto* help = new wxMenu;
    help->Append(wxID_ABOUT, _("&About PDF Kompax"));
    help->Append(ID_MANUAL, _("PDF Kompax Manual"));
    menuBar->Append(help, _("&Help"));
    SetMenuBar(menuBar);

    wxToolBar* toolbar =
        CreateToolBar(wxTB_HORIZONTAL | wxTB_FLAT | wxTB_TEXT, ID_TOOLBAR, "toolbar");
    toolbar->SetToolBitmapSize(wxSize(32, 32));
    toolbar->AddTool(wxID_DELETE, _("Delete job"), Orvane::QueueIcon("del"), wxNullBitmap,
                     wxITEM_NORMAL, wxEmptyString, _("Delete the selected job or jobs"));
    toolbar->AddTool(ID_TOGGLE_QUEUE, _("Start queue"), Orvane::QueueIcon("play"), wxNullBitmap,
                     wxITEM_NORMAL, wxEmptyString, _("Start the processing queue"));
    toolbar->AddTool(ID_CLEAR_HISTORY, _("Clear history"), Orvane::QueueIcon("addbk"), wxNullBitmap,
                     wxITEM_NORMAL, wxEmptyString, _("Clear completed jobs"));
    toolbar->Realize();

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(sizer);
    auto* splitter = new wxSplitterWindow(this, ID_SPLITTER, wxDefaultPosition, wxSize(100, 100),
                                          wxSP_3D | wxNO_BORDER, "splitter");
    splitter->SetMinimumPaneSize(50);
    splitter->SetSashGravity(0.5);
    sizer->Add(splitter, 1, wxGROW | wxALL, 0);

    auto makePane = [splitter](int panelId, const wxString& title, int gridId, int proportion,
                               wxGrid*& grid) {
        auto* panel = new wxPanel(splitter, panelId, wxDefaultPosition, wxDefaultSize,
                                  wxTAB_TRAVERSAL | wxNO_BORDER, "panel");
        auto* box = new wxBoxSizer(wxVERTICAL);
        panel->SetSizer(box);
        box->Add(new wxStaticText(panel, wxID_STATIC, title), 0, wxGROW | wxALL, 5);
        grid = new wxGrid(panel, gridId, wxDefaultPosition, wxSize(200, 150),
                          wxHSCROLL | wxVSCROLL | wxSIMPLE_BORDER, "grid");
        box->Add(grid, proportion, wxGROW | wxALL, 0);
        return panel;
    };
    wxPanel* upper = makePane(10038, _("Job queue"), ID_QUEUE_GRID, 1, queueGrid_);
    wxPanel* lower = makePane(10052, _("Completed jobs"), ID_COMPLETED_GRID, 11, completedGrid_);
    for (wxGrid* grid : {queueGrid_, completedGrid_}) {
        grid->SetDefaultColSize(50, false);
        grid->SetDefaultRowSize(10, false);
        grid->SetColLabelSize(wxGRID_AUTOSIZE);
        grid->SetRowLabelSize(0);
    }
    splitter->SplitHorizontally(upper, lower, 50);
    // Each pane keeps its title (a line and its border), the grid's label row and a row of
    // jobs in view.
    const int line = upper->GetCharHeight();
    const int pane = std::max(splitter->GetMinimumPaneSize(), line + 10 + 2 * (2 * line));

    CreateStatusBar(1, wxST_SIZEGRIP | wxNO_BORDER, ID_STATUS_BAR, "statusBar");
    // The start/pause tool is made with the start label; the pause label may be wider.
    const int widerLabel =
        std::max(0, toolbar->GetTextExtent(wxStripMenuCodes(_("&Pause queue"))).x -
                        toolbar->GetTextExtent(wxStripMenuCodes(_("&Start queue"))).x);
    SetMinimumForLayout(this, 2 * pane + splitter->GetSashSize(), widerLabel);

    Bind(wxEVT_DESTROY, &QueueFrame::OnDestroy, this, GetId());
    Bind(wxEVT_BUTTON, &QueueFrame::OnQueueStatus, this, kQueueStatusId);
    PostQueueStatus();

    // Both tables are attached before the queue is first started by the main window.
    queueGrid_->SetTable(new Orvane::QueueGrid::Table(manager_), true, wxGrid::wxGridSelectRows);
    if (completed_ != nullptr)
        completedGrid_->SetTable(completed_, false, wxGrid::wxGridSelectRows);

    statusWatcher_ = std::make_shared<QueueStatusWatcher>(this);
    manager_->ConnectReceiver(
        statusWatcher_, (1 << Manager::Info::QueueStarted) | (1 << Manager::Info::QueuePaused));

    for (int id :
         {static_cast<int>(wxID_OPEN), static_cast<int>(wxID_EXIT), static_cast<int>(wxID_ABOUT)})
        Bind(wxEVT_MENU, &QueueFrame::ForwardToParent, this, id);
    Bind(wxEVT_MENU, &QueueFrame::OnManual, this, ID_MANUAL);
    Bind(wxEVT_UPDATE_UI, &QueueFrame::OnUpdateManual, this, ID_MANUAL);
    Bind(wxEVT_MENU, &QueueFrame::OnDeleteJobs, this, wxID_DELETE);
    Bind(wxEVT_MENU, &QueueFrame::OnToggleQueue, this, ID_TOGGLE_QUEUE);
    Bind(wxEVT_MENU, &QueueFrame::OnClearHistory, this, ID_CLEAR_HISTORY);
    Bind(wxEVT_MENU, &QueueFrame::OnOpenOutput, this, ID_OPEN_OUTPUT);
    Bind(wxEVT_MENU, &QueueFrame::OnOpenOutput, this, ID_POPUP_OPEN);
    Bind(wxEVT_MENU, &QueueFrame::OnShowInFolder, this, ID_SHOW_IN_FOLDER);
    Bind(wxEVT_MENU, &QueueFrame::OnShowInFolder, this, ID_POPUP_SHOW_IN_FOLDER);
    Bind(wxEVT_MENU, &QueueFrame::OnShowLog, this, ID_SHOW_LOG);
    Bind(wxEVT_MENU, &QueueFrame::OnShowLog, this, ID_POPUP_SHOW_LOG);
    Bind(wxEVT_MENU, &QueueFrame::OnToggleConfigWindow, this, ID_TOGGLE_CONFIG_WINDOW);
    Bind(wxEVT_UPDATE_UI, &QueueFrame::OnUpdateDelete, this, wxID_DELETE);
    Bind(wxEVT_UPDATE_UI, &QueueFrame::OnUpdateClearHistory, this, ID_CLEAR_HISTORY);
    for (int id : {ID_SHOW_LOG, ID_POPUP_SHOW_LOG})
        Bind(wxEVT_UPDATE_UI, &QueueFrame::OnUpdateCompletedSelection, this, id);
    for (int id : {ID_OPEN_OUTPUT, ID_SHOW_IN_FOLDER, ID_POPUP_OPEN, ID_POPUP_SHOW_IN_FOLDER})
        Bind(wxEVT_UPDATE_UI, &QueueFrame::OnUpdateHasOutput, this, id);
    Bind(wxEVT_UPDATE_UI, &QueueFrame::OnUpdateConfigWindow, this, ID_TOGGLE_CONFIG_WINDOW);
    for (wxGrid* grid : {queueGrid_, completedGrid_}) {
        grid->Bind(wxEVT_GRID_SELECT_CELL, &QueueFrame::OnGridSelect, this);
        grid->Bind(wxEVT_GRID_RANGE_SELECTED, &QueueFrame::OnGridRangeSelect, this);
        grid->Bind(wxEVT_GRID_TABBING, &QueueFrame::OnGridTabbing, this);
        // Notes the grid whose key is being handled (until the key's handling is over).
        grid->Bind(wxEVT_KEY_DOWN, [this, grid](wxKeyEvent& event) {
            keyGrid_ = grid;
            CallAfter([this] { keyGrid_ = nullptr; });
            OnGridKey(grid, event);
        });
        grid->Bind(wxEVT_GRID_CELL_RIGHT_CLICK, &QueueFrame::OnCellRightClick, this);
    }
    completedGrid_->Bind(wxEVT_GRID_CELL_LEFT_DCLICK, &QueueFrame::OnCellDoubleClick, this);
}

Orvane::QueueGrid::Table* QueueFrame::GetQueueTable() const {
    return queueGrid_ ? dynamic_cast<Orvane::QueueGrid::Table*>(queueGrid_->GetTable()) : nullptr;
}

void QueueFrame::PostQueueStatus() {
    // wxQueueEvent may be called from any thread; the watcher calls it under its lock.
    wxQueueEvent(GetEventHandler(), new wxCommandEvent(wxEVT_BUTTON, kQueueStatusId));
}

void QueueFrame::OnQueueStatus(wxCommandEvent&) {
    const bool running = manager_->IsRunning();
    const wxString label = running ? _("&Pause queue") : _("&Start queue");
    const wxString help =
        running ? _("Stop the processing queue") : _("Start the processing queue");
    if (wxMenuBar* bar = GetMenuBar()) {
        if (wxMenuItem* item = bar->FindItem(ID_TOGGLE_QUEUE)) {
            item->SetItemLabel(label);
            item->SetHelp(help);
        }
    }
    if (wxToolBar* toolbar = GetToolBar()) {
        if (wxToolBarToolBase* tool = toolbar->FindById(ID_TOGGLE_QUEUE)) {
            tool->SetLabel(wxStripMenuCodes(label));
            toolbar->SetToolLongHelp(ID_TOGGLE_QUEUE, help);
            toolbar->SetToolNormalBitmap(ID_TOGGLE_QUEUE,
                                         Orvane::QueueIcon(running ? "stop" : "play"));
            toolbar->Realize();
        }
    }
    // The rows of running jobs read "Paused" (and their bars change colour) while the queue
    // is paused, and the status bar says so; both go back when it starts again.
    SetStatusText(running ? wxString() : _("Queue paused"));
    queueGrid_->ForceRefresh();
}

void QueueFrame::Detach() {
    if (detached_) return;
    detached_ = true;
    if (statusWatcher_) {
        statusWatcher_->Detach();
        manager_->DisconnectReceiver(statusWatcher_);
    }
}

void QueueFrame::OnDestroy(wxWindowDestroyEvent& event) {
    event.Skip();
    if (event.GetEventObject() != this) return;
    Detach();
    if (onDestroyed_) {
        auto onDestroyed = std::move(onDestroyed_);
        onDestroyed_ = nullptr;
        onDestroyed();
    }
    wxWindow* parent = parentGone_ ? nullptr : GetParent();
    if (parent != nullptr && !parent->IsBeingDeleted()) {
        // Never leave the user without a window.
        if (!parent->IsShown()) parent->Show();
        parent->Raise();
    }
}

void QueueFrame::ForwardToParent(wxCommandEvent& event) {
    if (wxWindow* parent = GetParent()) parent->GetEventHandler()->ProcessEvent(event);
}

void QueueFrame::OnManual(wxCommandEvent&) {
    // As the main window's manual command.
    Orvane::KompaxShell* shell = Orvane::KompaxShell::Get();
    if (shell != nullptr && !shell->OpenUsersGuide())
        wxMessageBox(_("The user's guide could not be opened."), _("Error"),
                     wxOK | wxCENTRE | wxICON_ERROR);
}

void QueueFrame::OnUpdateManual(wxUpdateUIEvent& event) {
    Orvane::KompaxShell* shell = Orvane::KompaxShell::Get();
    event.Enable(shell != nullptr && wxFileName::FileExists(shell->UsersGuidePath()));
}

void QueueFrame::OnToggleQueue(wxCommandEvent&) {
    if (manager_->IsRunning())
        manager_->Pause();
    else
        manager_->Start();
}

void QueueFrame::OnDeleteJobs(wxCommandEvent&) {
    if (queueGrid_->IsSelection()) {
        if (Orvane::QueueGrid::Table* table = GetQueueTable())
            for (const auto& job : table->GetSelectedJobs()) manager_->CancelJob(job->GetId());
    } else if (completed_ != nullptr && completedGrid_->IsSelection()) {
        completed_->RemoveSelected();
    }
}

void QueueFrame::OnClearHistory(wxCommandEvent&) {
    completedGrid_->ClearGrid();
}

namespace {

std::list<std::string> SucceededOutputs(Orvane::CompletedGrid::Table* table) {
    std::list<std::string> outputs;
    if (table == nullptr) return outputs;
    for (const auto& job : table->GetSelectedJobs()) {
        if (job->GetResult() != Orvane::Queue::Job::kSuccess) continue;
        if (auto output = job->GetOutput()) outputs.push_back(output->GetPath());
    }
    return outputs;
}

}  // namespace

void QueueFrame::OnOpenOutput(wxCommandEvent&) {
    for (const auto& path : SucceededOutputs(completed_)) Orvane::OpenWithDefaultApplication(path);
}

void QueueFrame::OnShowInFolder(wxCommandEvent&) {
    for (const auto& path : SucceededOutputs(completed_)) Orvane::ShowInFileManager(path);
}

void QueueFrame::OnShowLog(wxCommandEvent&) {
    if (completed_ == nullptr) return;
    const auto jobs = completed_->GetSelectedJobs();
    if (jobs.size() != 1) return;
    LogDialog dialog(this);
    dialog.GetText()->SetValue(BuildLogText(*jobs.front()));
    dialog.ShowModal();
}

void QueueFrame::OnToggleConfigWindow(wxCommandEvent&) {
    wxWindow* parent = GetParent();
    if (parent == nullptr) return;
    parent->Show(!parent->IsShown());
}

void QueueFrame::OnUpdateConfigWindow(wxUpdateUIEvent& event) {
    wxWindow* parent = GetParent();
    event.SetText(parent != nullptr && parent->IsShown() ? _("Hide configuration window\tCtrl-1")
                                                         : _("Show configuration window\tCtrl-1"));
}

void QueueFrame::OnUpdateDelete(wxUpdateUIEvent& event) {
    event.Enable(queueGrid_->IsSelection() || completedGrid_->IsSelection());
}

void QueueFrame::OnUpdateClearHistory(wxUpdateUIEvent& event) {
    event.Enable(completedGrid_->GetNumberRows() > 0);
}

void QueueFrame::OnUpdateCompletedSelection(wxUpdateUIEvent& event) {
    event.Enable(completedGrid_->IsSelection());
}

void QueueFrame::OnUpdateHasOutput(wxUpdateUIEvent& event) {
    // A failed or cancelled job has no output to open or show: offered only when the
    // selection holds a job that has one.
    event.Enable(completedGrid_->IsSelection() && !SucceededOutputs(completed_).empty());
}

void QueueFrame::SelectedFrom(wxGrid* grid) {
    // At most one grid has a selection: the commands act on that one.
    if (grid == completedGrid_ && queueGrid_->IsSelection()) queueGrid_->ClearSelection();
    if (grid == queueGrid_ && completedGrid_->IsSelection()) completedGrid_->ClearSelection();
}

void QueueFrame::OnGridSelect(wxGridEvent& event) {
    event.Skip();
    auto* grid = dynamic_cast<wxGrid*>(event.GetEventObject());
    if (!event.Selecting() || grid == nullptr) return;
    SelectedFrom(grid);
    // The grid moves its cursor on the arrow keys without selecting anything, which would
    // leave the commands on the job greyed: a cursor moved by a key selects its row (Shift
    // extends the selection as the grid does; a click selects by itself, and a cursor the
    // grid places on its own selects nothing).
    if (grid != keyGrid_ || event.ShiftDown()) return;
    const int row = event.GetRow();
    CallAfter([grid, row] {
        if (grid->GetGridCursorRow() == row && row < grid->GetNumberRows() &&
            !grid->IsInSelection(row, 0))
            grid->SelectRow(row);
    });
}

void QueueFrame::OnGridTabbing(wxGridEvent& event) {
    // Tab goes from one list to the other (they are the window's only controls that take
    // the keys) instead of from cell to cell, and selects the cursor's row there.
    wxGrid* to = event.GetEventObject() == queueGrid_ ? completedGrid_ : queueGrid_;
    to->SetFocus();
    if (to->GetNumberRows() == 0 || to->IsSelection()) return;
    int row = to->GetGridCursorRow();
    if (row < 0 || row >= to->GetNumberRows()) {
        row = 0;
        to->SetGridCursor(0, 0);
    }
    to->SelectRow(row);
}

void QueueFrame::OnGridRangeSelect(wxGridRangeSelectEvent& event) {
    event.Skip();
    // Clearing the other grid's selection sends a deselecting event: it changes nothing.
    if (event.Selecting()) SelectedFrom(dynamic_cast<wxGrid*>(event.GetEventObject()));
}

void QueueFrame::OnCellRightClick(wxGridEvent& event) {
    auto* grid = dynamic_cast<wxGrid*>(event.GetEventObject());
    if (grid == nullptr) return;
    // A right click on a row that is not selected selects it alone first, so the menu acts
    // on the row the user pointed at; on a selected row the selection stays.
    Orvane::SelectRowForCommand(grid, event.GetRow());
    ShowGridMenu(grid, wxDefaultPosition);  // at the mouse position
}

void QueueFrame::ShowGridMenu(wxGrid* grid, const wxPoint& where) {
    if (!grid->IsSelection()) return;
    std::unique_ptr<wxMenu> menu;
    if (grid == completedGrid_) {
        // The main window's completed-job menu; its commands come back here.
        menu.reset(MakeCompletedJobMenu());
    } else {
        menu = std::make_unique<wxMenu>();
        menu->Append(wxID_DELETE, _("&Delete job"), _("Delete the selected job or jobs"));
    }
    PopupMenu(menu.get(), where == wxDefaultPosition ? where : ScreenToClient(where));
}

void QueueFrame::OnGridKey(wxGrid* grid, wxKeyEvent& event) {
    if (Orvane::IsContextMenuKey(event)) {
        // The menu a right click opens, for the row with the cursor, below that row.
        const int row = Orvane::KeyboardRow(grid);
        if (Orvane::SelectRowForCommand(grid, row))
            ShowGridMenu(grid, Orvane::MenuPointBelowRow(grid, row));
        return;
    }
    if (grid == completedGrid_ && Orvane::IsPlainEnterKey(event)) {
        // Enter opens the finished job's output, as a double click does (the grid's own
        // Enter would only move the cursor down).
        if (Orvane::SelectRowForCommand(grid, Orvane::KeyboardRow(grid)))
            Orvane::RunCommandIfEnabled(this, ID_OPEN_OUTPUT);
        return;
    }
    event.Skip();
}

void QueueFrame::OnCellDoubleClick(wxGridEvent& event) {
    // The row double-clicked alone, then Open as the menu has it (nothing for a job
    // without an output).
    const int row = event.GetRow();
    if (row < 0 || row >= completedGrid_->GetNumberRows()) return;
    completedGrid_->SetGridCursor(row, std::max(event.GetCol(), 0));
    completedGrid_->SelectRow(row);
    Orvane::RunCommandIfEnabled(this, ID_OPEN_OUTPUT);
}
