#include "ui/MainFrame.h"

#include <algorithm>

#include <wx/busyinfo.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/statusbr.h>
#include <wx/textdlg.h>
#include <wx/toolbar.h>
#include <wx/utils.h>

#include <boost/thread/locks.hpp>
#include <boost/thread/shared_mutex.hpp>

#include <chrono>
#include <list>

#ifdef __WXGTK__
#include <dlfcn.h>
#endif

#include "common/AsciiCase.h"
#include "jobs/Manager.h"
#include "ui/AboutKompax.h"
#include "ui/CompletedGrid.h"
#include "ui/ConfigGrid.h"
#include "ui/DropTarget.h"
#include "ui/FileIntake.h"
#include "ui/GridKeys.h"
#include "ui/IconRegistration.h"
#include "ui/KompaxShell.h"
#include "ui/ModalFront.h"
#include "ui/OrvaneApp.h"
#include "ui/PreferencesDlg.h"
#include "ui/Prefs.h"
#include "ui/QueueFrame.h"
#include "ui/ResourceImages.h"
#include "ui/wizard/ConfigWizard.h"
#include "ui/wizard/WizardServices.h"

using Orvane::KompaxConfig;
using Orvane::RString;
using ConfigPtr = std::shared_ptr<KompaxConfig>;
using SharedLock = boost::shared_lock<boost::shared_mutex>;
using UniqueLock = boost::unique_lock<boost::shared_mutex>;

namespace {

// How long closing waits for cancelled jobs to end before their runners are let go.
constexpr std::chrono::seconds kShutdownLimit(10);

std::string NameOf(const KompaxConfig& config) {
    SharedLock lock(*config.GetMutex());
    return config.Name.Str();
}

wxString WxName(const KompaxConfig& config) {
    return wxString::FromUTF8(NameOf(config));
}

KompaxPrefs* AppPrefs() {
    Orvane::KompaxShell* shell = Orvane::KompaxShell::Get();
    return shell != nullptr ? shell->GetKompaxPrefs() : nullptr;
}

// Refusals: an OK box with an error icon and no parent.
void ShowError(const wxString& text, const wxString& caption) {
    wxMessageBox(text, caption, wxOK | wxCENTRE | wxICON_ERROR);
}

// The configuration list's name rules as the wizard asks for them.
class TableNameRules : public Orvane::ConfigNameRules {
public:
    explicit TableNameRules(std::shared_ptr<Orvane::ConfigGrid::Table> table)
        : table_(std::move(table)) {}
    bool IsValidName(const wxString& name) const override {
        return Orvane::ConfigGrid::Table::IsValidName(name.utf8_string());
    }
    bool IsNameUnused(const wxString& name) const override {
        return table_ && table_->IsNameUnused(name.utf8_string());
    }

private:
    std::shared_ptr<Orvane::ConfigGrid::Table> table_;
};

// A wizard over the list: its name rules and the last output folder of the preferences.
ConfigWizard* MakeWizard(wxWindow* parent, const TableNameRules& rules) {
    auto* wizard = new ConfigWizard(parent, MainFrame::ID_WIZARD, wxDefaultPosition);
    wizard->m_services.names = &rules;
    wizard->m_services.getLastOutputDir = [] {
        KompaxPrefs* prefs = AppPrefs();
        return prefs != nullptr ? prefs->lastOutputDir : wxGetCwd();
    };
    wizard->m_services.setLastOutputDir = [](const wxString& folder) {
        KompaxPrefs* prefs = AppPrefs();
        if (prefs != nullptr && !prefs->SetLastOutputDir(folder))
            ShowError(_("The preferences could not be saved: the next new configuration will "
                        "not offer this output folder."),
                      _("Error"));
    };
    return wizard;
}

#ifdef __WXGTK__
// A GTK function looked up in the running process (the toolkit has loaded GTK); null when it
// is not there.
template <class Function>
Function* GtkFunction(const char* name) {
    return reinterpret_cast<Function*>(dlsym(RTLD_DEFAULT, name));
}
#endif

// GTK gives every tool button the width of the widest one, so six labelled tools need more
// than the window's default width and the last ones go into the overflow menu. Each tool
// takes the width of its own label instead.
void FitToolsToTheirLabels(wxToolBar* toolbar) {
#ifdef __WXGTK__
    auto* binChild = GtkFunction<void*(void*)>("gtk_bin_get_child");
    auto* isA = GtkFunction<int(void*, unsigned long)>("g_type_check_instance_is_a");
    auto* toolbarType = GtkFunction<unsigned long()>("gtk_toolbar_get_type");
    auto* count = GtkFunction<int(void*)>("gtk_toolbar_get_n_items");
    auto* nth = GtkFunction<void*(void*, int)>("gtk_toolbar_get_nth_item");
    auto* setHomogeneous = GtkFunction<void(void*, int)>("gtk_tool_item_set_homogeneous");
    if (!binChild || !isA || !toolbarType || !count || !nth || !setHomogeneous) return;
    // The toolkit's toolbar window is an event box around the GTK toolbar.
    void* bar = toolbar->GetHandle();
    if (bar != nullptr && !isA(bar, toolbarType())) bar = binChild(bar);
    if (bar == nullptr || !isA(bar, toolbarType())) return;
    for (int i = 0; i < count(bar); ++i)
        if (void* item = nth(bar, i)) setHomogeneous(item, 0);
    toolbar->InvalidateBestSize();
#else
    (void)toolbar;
#endif
}

// GTK moves the tools that do not fit into an overflow menu, and so lets the window shrink
// below its toolbar: without that menu, the toolbar's smallest width holds every tool.
void KeepEveryToolInTheBar(wxToolBar* toolbar) {
#ifdef __WXGTK__
    auto* binChild = GtkFunction<void*(void*)>("gtk_bin_get_child");
    auto* isA = GtkFunction<int(void*, unsigned long)>("g_type_check_instance_is_a");
    auto* toolbarType = GtkFunction<unsigned long()>("gtk_toolbar_get_type");
    auto* setShowArrow = GtkFunction<void(void*, int)>("gtk_toolbar_set_show_arrow");
    if (!binChild || !isA || !toolbarType || !setShowArrow) return;
    void* bar = toolbar->GetHandle();
    if (bar != nullptr && !isA(bar, toolbarType())) bar = binChild(bar);
    if (bar == nullptr || !isA(bar, toolbarType())) return;
    setShowArrow(bar, 0);
    toolbar->InvalidateBestSize();
#else
    (void)toolbar;
#endif
}

// Under a window manager the toolkit defers the first showing of a window until the manager
// has told it the size of the frame decorations, and realises it meanwhile with a stand-in
// allocation of almost no size: the toolbar and the grid's scroll bars then complain on
// standard error (negative widths). Given its own size as its allocation first, the window
// is laid out at that size. (Realising it early instead would skip the toolkit's accounting
// of the decorations, and a restored window would grow by its frame at every start.)
void AllocateBeforeShowing(wxWindow* window) {
#ifdef __WXGTK__
    struct Allocation {
        int x, y, width, height;
    };
    auto* setAllocation = GtkFunction<void(void*, const Allocation*)>("gtk_widget_set_allocation");
    const wxSize size = window->GetSize();
    const Allocation allocation{0, 0, size.x, size.y};
    if (setAllocation != nullptr && window->GetHandle() != nullptr)
        setAllocation(window->GetHandle(), &allocation);
#else
    (void)window;
#endif
}

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(MainFrame, wxFrame);

wxBEGIN_EVENT_TABLE(MainFrame, wxFrame)
    EVT_MENU(ID_PROCESS_PDF, MainFrame::OnProcessPdf)
    EVT_UPDATE_UI(ID_PROCESS_PDF, MainFrame::OnUpdateNeedsSelection)
    EVT_MENU(wxID_PREFERENCES, MainFrame::OnPreferences)
    EVT_MENU(ID_CHECK_UPDATES, MainFrame::OnCheckForUpdates)
    EVT_UPDATE_UI(ID_CHECK_UPDATES, MainFrame::OnUpdateCheckForUpdates)
    EVT_MENU(wxID_EXIT, MainFrame::OnExit)
    EVT_MENU(wxID_NEW, MainFrame::OnNewConfig)
    EVT_MENU(ID_RENAME, MainFrame::OnRenameConfig)
    EVT_UPDATE_UI(ID_RENAME, MainFrame::OnUpdateNeedsOneRow)
    EVT_MENU(wxID_DELETE, MainFrame::OnDeleteConfig)
    EVT_UPDATE_UI(wxID_DELETE, MainFrame::OnUpdateNeedsSelection)
    EVT_MENU(ID_DUPLICATE, MainFrame::OnDuplicateConfig)
    EVT_UPDATE_UI(ID_DUPLICATE, MainFrame::OnUpdateNeedsSelection)
    EVT_MENU(ID_MAKE_DEFAULT, MainFrame::OnMakeDefault)
    EVT_UPDATE_UI(ID_MAKE_DEFAULT, MainFrame::OnUpdateMakeDefault)
    EVT_MENU(ID_SHOW_QUEUE, MainFrame::OnShowQueue)
    EVT_UPDATE_UI(ID_SHOW_QUEUE, MainFrame::OnUpdateShowQueue)
    EVT_MENU(wxID_ABOUT, MainFrame::OnAbout)
    EVT_MENU(ID_MANUAL, MainFrame::OnManual)
    EVT_UPDATE_UI(ID_MANUAL, MainFrame::OnUpdateManual)
    EVT_MENU(ID_HIDE_DEBUG, MainFrame::OnHideDebugMenu)
    EVT_MENU(ID_WRITE_ETSOPTS, MainFrame::OnWriteEtsopts)
    EVT_UPDATE_UI(ID_WRITE_ETSOPTS, MainFrame::OnUpdateWriteEtsopts)
    EVT_MENU(ID_EDIT, MainFrame::OnEditSelected)
    EVT_UPDATE_UI(ID_EDIT, MainFrame::OnUpdateNeedsSelection)
    EVT_GRID_CELL_LEFT_DCLICK(MainFrame::OnEditConfig)
    EVT_GRID_CELL_RIGHT_CLICK(MainFrame::OnCellRightClick)
    EVT_GRID_SELECT_CELL(MainFrame::OnSelectCell)
    EVT_CLOSE(MainFrame::OnCloseWindow)
    EVT_IDLE(MainFrame::OnIdle)
wxEND_EVENT_TABLE()

MainFrame::MainFrame() = default;

MainFrame::MainFrame(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                     const wxSize& size, long style) {
    Create(parent, id, title, pos, size, style);
}

MainFrame::~MainFrame() {
    // The destroy handler is a member of this class: it runs now, while the object is
    // whole, not from the base destructor (the toolkit sends the event once).
    SendDestroyEvent();
    if (m_shutdownThread.joinable()) m_shutdownThread.join();
    // The queue window goes with this frame: it has no main window to tell or show.
    if (m_queueFrame != nullptr) m_queueFrame->ParentGone();
    // The grid goes with the frame; the table (the application's) stays.
}

bool MainFrame::Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                       const wxSize& size, long style) {
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    wxFrame::Create(parent, id, title.empty() ? _("PDF Kompax") : title, pos, size, style, "frame");
    CreateControls();
    SetIcon(GetIconResource("../../icons/PDFKompax/Logo_32x32.png"));
    Centre(wxBOTH);
    AllocateBeforeShowing(this);
    return true;
}

std::shared_ptr<Orvane::ConfigGrid::Table> MainFrame::Table() const {
    Orvane::KompaxShell* shell = Orvane::KompaxShell::Get();
    return shell != nullptr ? shell->GetConfigTable() : nullptr;
}

namespace {

void ApplyMinimumForLayout(wxFrame* frame, int clientHeight, int extraWidth) {
    int width = 0;
    if (wxToolBar* toolbar = frame->GetToolBar()) {
        KeepEveryToolInTheBar(toolbar);
        width = std::max(width, toolbar->GetBestSize().x + extraWidth);
    }
    if (wxMenuBar* menuBar = frame->GetMenuBar()) width = std::max(width, menuBar->GetBestSize().x);
    // Only the hint: the size the window has right after it is shown may still be the
    // toolkit's stand-in, and the window manager keeps the window within the hint anyway.
    frame->SetMinClientSize(wxSize(width, clientHeight));
}

}  // namespace

void SetMinimumForLayout(wxFrame* frame, int clientHeight, int extraWidth) {
    ApplyMinimumForLayout(frame, clientHeight, extraWidth);
    // The bars' sizes are final once the window is shown: the client area's share of the
    // window is measured again then.
    frame->Bind(wxEVT_SHOW, [frame, clientHeight, extraWidth](wxShowEvent& event) {
        event.Skip();
        if (event.IsShown())
            frame->CallAfter([frame, clientHeight, extraWidth] {
                ApplyMinimumForLayout(frame, clientHeight, extraWidth);
            });
    });
}

wxMenu* MakeDebugMenu() {
    auto* menu = new wxMenu;
    menu->Append(MainFrame::ID_TEST_CRASH, _("Test &crash handling"),
                 _("Causes a divide by zero in the main program"));
    menu->Append(MainFrame::ID_TEST_QUEUE_CRASH, _("Test crash handling in &queue"),
                 _("Runs a job that contains a divide by zero"));
    menu->Append(MainFrame::ID_TEST_MULTIPLE_QUEUE_CRASH,
                 _("Test &multiple crash handling in queue"),
                 _("Runs multiple jobs that contain a divide by zero"));
    menu->Append(MainFrame::ID_HIDE_DEBUG, _("&Hide debug menu"), _("Hide this menu"));
    menu->AppendCheckItem(MainFrame::ID_WRITE_ETSOPTS, _("&Write etsopts"),
                          _("Write etsopts file with output file (filename.etsopts)"));
    return menu;
}

wxMenu* MakeConfigurationMenu() {
    auto* menu = new wxMenu;
    menu->Append(MainFrame::ID_EDIT, _("&Edit...\tEnter"),
                 _("Change the selected configuration in the wizard"));
    menu->Append(MainFrame::ID_PROCESS_PDF, _("Pr&ocess PDF..."),
                 _("Process a PDF file using the selected configuration"));
    menu->Append(MainFrame::ID_RENAME, _("&Rename\tF2"), _("Rename the selected configuration"));
    menu->Append(wxID_DELETE, _("&Delete\tDel"), _("Delete the selected configuration"));
    menu->Append(MainFrame::ID_DUPLICATE, _("D&uplicate"),
                 _("Duplicate the selected configuration"));
    menu->Append(MainFrame::ID_MAKE_DEFAULT, _("&Make default"),
                 _("Make the selected configuration the default"));
    return menu;
}

wxMenu* MakeCompletedJobMenu() {
    auto* menu = new wxMenu;
    menu->Append(MainFrame::ID_JOB_OPEN, _("&Open"),
                 _("Open the output file with the default application"));
    menu->Append(MainFrame::ID_JOB_SHOW_IN_FOLDER, _("&Show in folder"),
                 _("Show the output file in the file manager"));
    menu->Append(MainFrame::ID_JOB_SHOW_LOG, _("Show &log"),
                 _("Display the log for the selected job"));
    return menu;
}

void MainFrame::CreateControls() {
    auto* menuBar = new wxMenuBar;
    auto* file = new wxMenu;
    file->Append(ID_PROCESS_PDF, _("Pr&ocess PDF\tCtrl-O"),
                 _("Process a PDF file using the selected configuration"));
    file->Append(wxID_PREFERENCES, wxEmptyString, _("Open the preferences dialog"));
    file->Append(ID_CHECK_UPDATES, _("Check for &updates"), _("Check for updates to PDF Kompax"));
    file->Append(wxID_EXIT, wxEmptyString, _("Exit PDF Kompax"));
    menuBar->Append(file, _("&File"));
    auto* configuration = new wxMenu;
    configuration->Append(wxID_NEW, wxEmptyString, _("Create a new configuration"));
    configuration->Append(ID_RENAME, _("&Rename"), _("Rename the selected configuration"));
    configuration->Append(wxID_DELETE, wxEmptyString, _("Delete the selected configuration"));
    configuration->Append(ID_DUPLICATE, _("D&uplicate"), _("Duplicate the selected configuration"));
    configuration->Append(ID_MAKE_DEFAULT, _("&Make default"),
                          _("Make the selected configuration the default"));
    menuBar->Append(configuration, _("&Configuration"));
    auto* window = new wxMenu;
    window->Append(ID_SHOW_QUEUE, _("Show queue manager\tCtrl-2"), wxEmptyString);
    menuBar->Append(window, _("&Window"));
    auto* help = new wxMenu;
    help->Append(wxID_ABOUT, _("&About PDF Kompax"), wxEmptyString);
    help->Append(ID_MANUAL, _("PDF Kompax Manual"), wxEmptyString);
    menuBar->Append(help, _("&Help"));
    SetMenuBar(menuBar);

    m_toolbar = CreateToolBar(wxTB_HORIZONTAL | wxTB_FLAT | wxTB_TEXT, ID_TOOLBAR, "toolbar");
    m_toolbar->SetToolBitmapSize(wxSize(32, 32));
    struct Tool {
        int id;
        const char* label;
        const char* icon;
        const char* help;
    };
    const Tool tools[] = {
        {ID_PROCESS_PDF, "Process PDF", "play",
         "Process a PDF file using the selected configuration"},
        {wxID_NEW, "New", "add", "Create new configuration"},
        {ID_RENAME, "Rename", "odnu", "Rename the selected configuration"},
        {wxID_DELETE, "Delete", "del", "Delete the selected configuration"},
        {ID_DUPLICATE, "Duplicate", "copy", "Duplicate the selected configuration"},
        {ID_MAKE_DEFAULT, "Make default", "flag", "Make the selected configuration the default"},
    };
    for (const Tool& tool : tools) {
        const wxString resource =
            wxString::Format("../../icons/AvatarIcons/%s_32x32.png", tool.icon);
        m_toolbar->AddTool(tool.id, wxGetTranslation(tool.label), GetBitmapResource(resource),
                           wxNullBitmap, wxITEM_NORMAL, wxEmptyString, wxGetTranslation(tool.help));
    }
    m_toolbar->Realize();
    FitToolsToTheirLabels(m_toolbar);
    SetToolBar(m_toolbar);

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(sizer);
    m_grid = new wxGrid(this, ID_GRID, wxDefaultPosition, wxSize(200, 150),
                        wxVSCROLL | wxHSCROLL | wxSUNKEN_BORDER, "grid");
    m_grid->SetDefaultColSize(m_grid->GetColMinimalAcceptableWidth());
    m_grid->SetDefaultRowSize(m_grid->GetRowMinimalAcceptableHeight());
    m_grid->SetColLabelSize(0);
    m_grid->SetRowLabelSize(0);
    // The list is edited through the wizard, never in place: a click on a selected cell
    // must not open a text editor over it (it would also take the double click).
    m_grid->EnableEditing(false);
    m_grid->Bind(wxEVT_KEY_DOWN, &MainFrame::OnGridKey, this);
    sizer->Add(m_grid, 1, wxEXPAND | wxALL, 0);

    wxStatusBar* status =
        CreateStatusBar(1, wxSTB_SIZEGRIP | wxNO_BORDER, ID_STATUS_BAR, "statusBar");
    SetStatusBar(status);

    Bind(wxEVT_DESTROY, &MainFrame::OnDestroyWindow, this, ID_MAIN_FRAME);

    KompaxPrefs* prefs = AppPrefs();
    if (prefs != nullptr && prefs->showDebug) {
        m_debugMenu = MakeDebugMenu();
        menuBar->Append(m_debugMenu, _("&Debug"));
    }

    const auto table = Table();
    if (table) m_grid->SetTable(table.get(), false, wxGrid::wxGridSelectRows);

    // Dropped files are taken once the drag source has its answer (DropTarget).
    m_grid->GetGridWindow()->SetDropTarget(new DropTarget(
        this, m_grid, [this](const wxArrayString& paths, const std::vector<ConfigPtr>& configs) {
            ProcessFiles(paths, configs);
        }));

    RegisterIcons();
    if (table) table->Load();
    // Two rows of the list stay in view.
    const int row =
        m_grid->GetNumberRows() > 0 ? m_grid->GetRowSize(0) : m_grid->GetDefaultRowSize();
    SetMinimumForLayout(this, 2 * std::max(row, m_grid->GetDefaultRowSize()) + 4);
}

void MainFrame::RegisterIcons() {
    Orvane::RegisterConfigIcons();
}

wxBitmap MainFrame::GetBitmapResource(const wxString& name) {
    static const char* const known[] = {
        "../../icons/AvatarIcons/play_32x32.png", "../../icons/AvatarIcons/add_32x32.png",
        "../../icons/AvatarIcons/odnu_32x32.png", "../../icons/AvatarIcons/del_32x32.png",
        "../../icons/AvatarIcons/copy_32x32.png", "../../icons/AvatarIcons/flag_32x32.png",
        "../../icons/AvatarIcons/exp_32x32.png",
    };
    for (const char* entry : known) {
        if (name != entry) continue;
        // The stand-in shows the icon's short name.
        const wxString word = name.AfterLast('/').BeforeFirst('_');
        return Orvane::ResourceBitmapOr(name, wxSize(32, 32), word.Left(3));
    }
    return wxNullBitmap;
}

wxIcon MainFrame::GetIconResource(const wxString& name) {
    if (name != "../../icons/PDFKompax/Logo_32x32.png") return wxNullIcon;
    wxIcon icon;
    icon.CopyFromBitmap(Orvane::ResourceBitmapOr(name, wxSize(32, 32), "PK"));
    return icon;
}

// ---------------------------------------------------------------------------
// File intake and the queue window.

void MainFrame::ShowQueueFrame(bool show) {
    if (m_queueFrame != nullptr) {
        const bool wasShown = m_queueFrame->IsShown();
        m_queueFrame->Show(show);
        if (show && wasShown) m_queueFrame->Raise();
        return;
    }
    if (!show) return;
    Orvane::KompaxShell* shell = Orvane::KompaxShell::Get();
    m_queueFrame =
        new QueueFrame(this, shell != nullptr ? shell->GetCompletedTable() : nullptr, nullptr,
                       ID_QUEUE_FRAME, _("Queue"), wxDefaultPosition, wxSize(600, 400), kStyle);
    m_queueFrame->SetOnDestroyed([this] { m_queueFrame = nullptr; });
    m_queueFrame->Move(GetPosition() + wxPoint(30, 30));
    if (wxOrvaneAppBase* app = wxOrvaneAppBase::Get()) app->TrackWindow("queue", m_queueFrame);
    // Both job grids exist now: the queue may dispatch.
    if (m_startQueueOnFirstShow && Orvane::Queue::Manager::Instance()->Start())
        m_startQueueOnFirstShow = false;
    // Its first showing waits for the window manager as the main window's does.
    AllocateBeforeShowing(m_queueFrame);
    m_queueFrame->Show(true);
}

namespace {

// The main window as the file intake's host: dialogs over it, jobs to the process-wide
// queue, the queue window after the first submission, the preferences.
class MainFrameIntake : public Orvane::IntakeHost {
public:
    explicit MainFrameIntake(MainFrame* frame) : frame_(frame) {}
    // The window in front (the queue window, when it came up for the files): a message or a
    // password prompt goes over what the user looks at.
    wxWindow* IntakeWindow() override { return Orvane::FrontWindow(frame_); }
    void FirstSubmission() override { frame_->ShowQueueFrame(true); }
    bool SkipEncrypted() override {
        KompaxPrefs* prefs = AppPrefs();
        return prefs != nullptr && prefs->skipEncrypted;
    }
    bool DumpOptions() override {
        KompaxPrefs* prefs = AppPrefs();
        return prefs != nullptr && prefs->dumpOptions;
    }
    void NoConfiguration() override {
        // Files handed over with no configuration to take them are not dropped silently.
        wxMessageBox(_("There is no configuration to process the files with. Create a "
                       "configuration first, then hand the files over again."),
                     _("PDF Kompax"), wxOK | wxCENTRE | wxICON_INFORMATION, IntakeWindow());
    }
    void FilesNotTaken(const std::vector<Orvane::NotTaken>& files) override {
        // Handed-over files that are not queued are named with the reason, all in one
        // message, so that a hand-over never ends without a word.
        const wxString text = Orvane::NotTakenMessage(files);
        wxLogTrace("kompax-intake", "%s", text);
        wxMessageBox(text, _(Orvane::kNotTakenCaption), wxOK | wxCENTRE | wxICON_WARNING,
                     IntakeWindow());
    }

private:
    MainFrame* frame_;
};

}  // namespace

void MainFrame::ProcessFiles(const wxArrayString& paths, const std::vector<ConfigPtr>& configs) {
    MainFrameIntake host(this);
    Orvane::ProcessFiles(paths, configs, host);
}

void MainFrame::ProcessFilesWithDefaultConfig(const wxArrayString& paths) {
    const auto table = Table();
    const ConfigPtr config = table ? table->GetDefault() : nullptr;
    if (!config) {
        // Nothing to queue them with: say so rather than lose them silently.
        if (!paths.empty()) MainFrameIntake(this).NoConfiguration();
        return;
    }
    ProcessFiles(paths, {config});
}

void MainFrame::OnProcessPdf(wxCommandEvent& event) {
    wxOrvaneAppBase* app = wxOrvaneAppBase::Get();
    if (app != nullptr && !app->IsStartupComplete()) return;
    wxWindow* parent = dynamic_cast<wxWindow*>(event.GetEventObject());
    if (parent == nullptr) parent = this;
    Orvane::PdfFileDialog dialog(parent);
    if (dialog.ShowModal() != wxID_OK) return;
    ShowQueueFrame(true);
    wxArrayString paths;
    dialog.GetPaths(paths);
    const auto table = Table();
    ProcessFiles(paths, table ? table->GetSelected() : std::vector<ConfigPtr>());
}

void MainFrame::OnShowQueue(wxCommandEvent&) {
    ShowQueueFrame(true);
}

void MainFrame::OnUpdateShowQueue(wxUpdateUIEvent&) {}

// ---------------------------------------------------------------------------
// Configuration commands.

void MainFrame::OnNewConfig(wxCommandEvent&) {
    const auto table = Table();
    if (!table) return;
    TableNameRules rules(table);
    ConfigWizard* wizard = MakeWizard(this, rules);
    auto config = std::make_shared<KompaxConfig>();
    config->Name = table->MakeUniqueName(RString("Untitled"));
    wizard->m_config = config;
    if (wizard->Run() && wizard->m_config) {
        const ConfigPtr made = wizard->m_config;
        if (!table->Add(made))
            ShowError(
                wxString::Format(_("The configuration \"%s\" could not be saved."), WxName(*made)),
                _("Error"));
    }
    wizard->Destroy();
}

void MainFrame::OnEditConfig(wxGridEvent& event) {
    EditConfigAt(event.GetRow());
}

void MainFrame::OnGridKey(wxKeyEvent& event) {
    const int key = event.GetKeyCode();
    // The grid's Esc clears its selection, which greys every command on a configuration
    // (and makes Ctrl+O do nothing) with no way back from the keyboard: the list keeps
    // its selection.
    if (key == WXK_ESCAPE && !event.HasAnyModifiers()) return;
    if (Orvane::IsContextMenuKey(event)) {
        const int row = Orvane::KeyboardRow(m_grid);
        if (Orvane::SelectRowForCommand(m_grid, row))
            ShowConfigMenu(Orvane::MenuPointBelowRow(m_grid, row));
        return;
    }
    // Delete and F2 are the Delete (with its question) and Rename commands, under the
    // rules that offer them.
    if ((key == WXK_DELETE || key == WXK_NUMPAD_DELETE) && !event.HasAnyModifiers()) {
        Orvane::RunCommandIfEnabled(this, wxID_DELETE);
        return;
    }
    if (key == WXK_F2 && !event.HasAnyModifiers()) {
        Orvane::RunCommandIfEnabled(this, ID_RENAME);
        return;
    }
    if (!Orvane::IsPlainEnterKey(event)) {
        event.Skip();
        return;
    }
    // Enter edits the selected row: the one with the cursor when it is selected, else the
    // first selected one.
    wxCommandEvent edit(wxEVT_MENU, ID_EDIT);
    OnEditSelected(edit);
}

void MainFrame::OnCellRightClick(wxGridEvent& event) {
    // The row pointed at alone, unless it is part of the selection; its menu at the mouse.
    Orvane::SelectRowForCommand(m_grid, event.GetRow());
    ShowConfigMenu(wxDefaultPosition);
    event.Skip();
}

void MainFrame::ShowConfigMenu(const wxPoint& where) {
    const auto table = Table();
    if (!table || table->GetSelected().empty()) return;
    std::unique_ptr<wxMenu> menu(MakeConfigurationMenu());
    PopupMenu(menu.get(), where == wxDefaultPosition ? where : ScreenToClient(where));
}

void MainFrame::OnEditSelected(wxCommandEvent&) {
    // The row Enter edits.
    const auto table = Table();
    if (!table) return;
    const int cursor = m_grid->GetGridCursorRow();
    if (cursor >= 0 && m_grid->IsInSelection(cursor, 0)) {
        EditConfigAt(cursor);
        return;
    }
    for (int row = 0; row < table->GetNumberRows(); ++row) {
        if (m_grid->IsInSelection(row, 0)) {
            EditConfigAt(row);
            return;
        }
    }
}

void MainFrame::EditConfigAt(int row) {
    const auto table = Table();
    if (!table) return;
    const ConfigPtr config = table->GetConfigAt(row);
    if (!config) return;
    TableNameRules rules(table);
    ConfigWizard* wizard = MakeWizard(this, rules);
    wizard->m_config = config->Clone();
    std::string oldName;
    std::filesystem::path oldFile;
    {
        SharedLock lock(*config->GetMutex());
        oldName = config->Name.Str();
        oldFile = config->SettingsFile;
    }
    wizard->m_oldName = RString(oldName);
    if (wizard->Run() && wizard->m_config) {
        const ConfigPtr edited = wizard->m_config;
        std::string newName;
        {
            SharedLock lock(*edited->GetMutex());
            newName = edited->Name.Str();
        }
        // The edited settings go into the configuration itself (jobs holding it see them),
        // under its present name and file; the file is replaced only by a complete new
        // one, and when it cannot be written the configuration gets its old settings back.
        // A new name is then given by renaming, which writes the new file before the old
        // one goes.
        std::unique_ptr<KompaxConfig> backup;
        {
            SharedLock lock(*config->GetMutex());
            backup = std::make_unique<KompaxConfig>(*config);
        }
        {
            UniqueLock lock(*config->GetMutex());
            const std::filesystem::path keepFile = config->SettingsFile;
            const std::int32_t keepForm = config->FileFormat;
            *config = *edited;
            config->Name = RString(oldName);
            config->SettingsFile = keepFile;
            config->FileFormat = keepForm;
        }
        bool saved = false;
        if (newName != oldName && !newName.empty()) {
            saved = table->Rename(config, newName) || NameOf(*config) != oldName;
        } else {
            const std::filesystem::path target =
                table->GetSettingsFolder() / (oldName + Orvane::ConfigGrid::kSettingsExtension);
            saved = config->Save(target, KompaxConfig::kFormXml);
            if (saved && !oldFile.empty() && oldFile != target &&
                oldFile.parent_path() == table->GetSettingsFolder() &&
                oldFile.extension() == Orvane::ConfigGrid::kSettingsExtension) {
                std::error_code ec;
                std::filesystem::remove(oldFile, ec);
            }
        }
        if (!saved) {
            {
                UniqueLock lock(*config->GetMutex());
                *config = *backup;
            }
            ShowError(wxString::Format(_("The configuration \"%s\" could not be saved; it "
                                         "keeps its previous settings."),
                                       wxString::FromUTF8(oldName)),
                      _("Error"));
        }
        const int now = [&] {
            for (int r = 0; r < table->GetNumberRows(); ++r)
                if (table->GetConfigAt(r) == config) return r;
            return -1;
        }();
        if (now >= 0) m_grid->AutoSizeRow(now, true);
        m_grid->ForceRefresh();
    }
    wizard->Destroy();
}

void MainFrame::OnRenameConfig(wxCommandEvent&) {
    const auto table = Table();
    if (!table) return;
    const std::vector<ConfigPtr> selected = table->GetSelected();
    if (selected.empty()) return;
    const ConfigPtr config = selected.front();
    const wxString oldName = WxName(*config);
    wxTextEntryDialog dialog(this, _("Enter the new configuration name"), _("Enter name"), oldName,
                             wxOK | wxCANCEL | wxCENTRE, wxDefaultPosition);
    while (dialog.ShowModal() == wxID_OK) {
        const wxString text = dialog.GetValue();
        const std::string name = text.utf8_string();
        if (!Orvane::ConfigGrid::Table::IsValidName(name)) {
            wxMessageBox(wxString::Format(_("The configuration name \"%s\" is invalid."), text),
                         _("Invalid name"), wxOK | wxCENTRE);
            continue;
        }
        // Its own name, also in other letter case, changes nothing.
        if (Orvane::AsciiCompareNoCase(name.c_str(), oldName.utf8_string().c_str()) == 0) break;
        if (!table->IsNameUnused(name)) {
            wxMessageBox(wxString::Format(
                             _("The name \"%s\" is already used by another configuration."), text),
                         _("Name in use"), wxOK | wxCENTRE);
            continue;
        }
        if (!table->Rename(config, name) && WxName(*config) == oldName)
            ShowError(
                wxString::Format(_("The configuration \"%s\" could not be renamed."), oldName),
                _("Error"));
        break;
    }
}

void MainFrame::OnDeleteConfig(wxCommandEvent&) {
    const auto table = Table();
    if (!table) return;
    const std::vector<ConfigPtr> selected = table->GetSelected();
    const size_t n = selected.size();
    if (n == 0) return;
    wxString text;
    if (n == 1) {
        text = wxString::Format(
            wxGetTranslation("Are you sure you want to delete the configuration \"%s\"?",
                             "Are you sure you want to delete these configurations?", 1),
            WxName(*selected.front()));
    } else {
        text = wxGetTranslation("Are you sure you want to delete the configuration \"%s\"?",
                                "Are you sure you want to delete these configurations?",
                                static_cast<unsigned>(n));
        for (const ConfigPtr& config : selected) text += "\n\t" + WxName(*config);
    }
    wxMessageDialog ask(this, text, _("Confirm deletion"),
                        wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION);
    if (ask.ShowModal() != wxID_YES) return;
    for (const ConfigPtr& config : selected) table->Remove(config);
}

void MainFrame::OnDuplicateConfig(wxCommandEvent&) {
    const auto table = Table();
    if (!table) return;
    for (const ConfigPtr& config : table->GetSelected()) {
        const ConfigPtr copy = config->Clone();
        if (!table->Add(copy))
            ShowError(
                wxString::Format(_("The copy of \"%s\" could not be saved."), WxName(*config)),
                _("Error"));
    }
}

void MainFrame::OnMakeDefault(wxCommandEvent&) {
    const auto table = Table();
    if (!table) return;
    const std::vector<ConfigPtr> selected = table->GetSelected();
    if (selected.empty()) return;
    // False: the default changed, and its name went to the preferences.
    if (!table->SetDefault(selected.front()) && !table->IsDefaultStored())
        ShowError(_("The preferences could not be saved: the next start makes the old default "
                    "configuration the default again."),
                  _("Error"));
}

void MainFrame::OnSelectCell(wxGridEvent& event) {
    // A plain click selects that row alone; Ctrl and Shift clicks keep adding to the
    // selection as the grid does it. The event does not always carry the modifiers (the
    // grid makes it without the mouse event): the keyboard is asked too.
    const wxMouseState state = wxGetMouseState();
    if (event.ControlDown() || event.ShiftDown() || state.ControlDown() || state.ShiftDown() ||
        event.GetRow() < 0) {
        event.Skip();
        return;
    }
    m_grid->SelectRow(event.GetRow(), false);
}

// ---------------------------------------------------------------------------
// Update-UI rules.

void MainFrame::OnUpdateNeedsSelection(wxUpdateUIEvent& event) {
    const auto table = Table();
    event.Enable(table && !table->GetSelected().empty());
}

void MainFrame::OnUpdateNeedsOneRow(wxUpdateUIEvent& event) {
    const auto table = Table();
    event.Enable(table && table->GetSelected().size() == 1);
}

void MainFrame::OnUpdateMakeDefault(wxUpdateUIEvent& event) {
    const auto table = Table();
    if (!table) {
        event.Enable(false);
        return;
    }
    const std::vector<ConfigPtr> selected = table->GetSelected();
    event.Enable(selected.size() == 1 && selected.front() != table->GetDefault());
}

void MainFrame::OnUpdateCheckForUpdates(wxUpdateUIEvent& event) {
    wxOrvaneAppBase* app = wxOrvaneAppBase::Get();
    event.Enable(app != nullptr && app->CanCheckForUpdates() && !app->IsCheckingForUpdates());
}

void MainFrame::OnUpdateManual(wxUpdateUIEvent& event) {
    Orvane::KompaxShell* shell = Orvane::KompaxShell::Get();
    event.Enable(shell != nullptr && wxFileName::FileExists(shell->UsersGuidePath()));
}

void MainFrame::OnUpdateWriteEtsopts(wxUpdateUIEvent& event) {
    KompaxPrefs* prefs = AppPrefs();
    event.Check(prefs != nullptr && prefs->dumpOptions);
}

// ---------------------------------------------------------------------------
// File, Window, Help and Debug commands.

void MainFrame::OnPreferences(wxCommandEvent&) {
    auto* dialog = new PreferencesDlg(this, PreferencesDlg::ID_DIALOG, _("Preferences"),
                                      wxDefaultPosition, wxSize(400, 300));
    dialog->ShowModal();
    dialog->Destroy();
}

void MainFrame::OnCheckForUpdates(wxCommandEvent&) {
    if (wxOrvaneAppBase* app = wxOrvaneAppBase::Get()) app->CheckForUpdates(this, true);
}

void MainFrame::OnExit(wxCommandEvent&) {
    Close(false);
}

void MainFrame::OnAbout(wxCommandEvent&) {
    auto* dialog = new AboutKompax(this, AboutKompax::ID_DIALOG, _("About PDFKompax"),
                                   wxDefaultPosition, wxSize(400, 300));
    dialog->ShowModal();
    dialog->Destroy();
}

void MainFrame::OnManual(wxCommandEvent&) {
    Orvane::KompaxShell* shell = Orvane::KompaxShell::Get();
    if (shell != nullptr && !shell->OpenUsersGuide())
        ShowError(_("The user's guide could not be opened."), _("Error"));
}

void MainFrame::OnHideDebugMenu(wxCommandEvent&) {
    wxMenuBar* bar = GetMenuBar();
    if (bar == nullptr) return;
    const int at = bar->FindMenu(_("&Debug"));
    if (at == wxNOT_FOUND) return;
    wxMenu* removed = bar->Remove(static_cast<size_t>(at));
    if (removed == nullptr) return;
    if (removed == m_debugMenu) m_debugMenu = nullptr;
    delete removed;
    KompaxPrefs* prefs = AppPrefs();
    if (prefs != nullptr && !prefs->SetShowDebug(false))
        ShowError(_("The preferences could not be saved: the Debug menu will come back at the "
                    "next start."),
                  _("Error"));
}

void MainFrame::OnWriteEtsopts(wxCommandEvent& event) {
    KompaxPrefs* prefs = AppPrefs();
    if (prefs != nullptr && !prefs->SetDumpOptions(event.IsChecked()))
        ShowError(_("The preferences could not be saved."), _("Error"));
}

// ---------------------------------------------------------------------------
// Closing.

void MainFrame::OnCloseWindow(wxCloseEvent& event) {
    if (m_closing) {
        // Jobs are being cancelled; the window goes once they are.
        if (event.CanVeto()) {
            event.Veto();
            return;
        }
    }
    const std::shared_ptr<Orvane::Queue::Manager> queue = Orvane::Queue::Manager::Instance();
    if (event.CanVeto() && !m_closing) {
        std::list<Orvane::Queue::JobPtr> running, pending;
        queue->GetJobs(&running, &pending);
        const size_t count = running.size() + pending.size();
        if (count > 0) {
            wxString text = wxGetTranslation(
                "There is %1% job in the queue.  Do you want to cancel the jobs and quit the "
                "program?",
                "There are %1% jobs in the queue.  Do you want to cancel the jobs and quit the "
                "program?",
                static_cast<unsigned>(count));
            text.Replace("%1%", wxString::Format("%zu", count));
            wxWindow* parent = dynamic_cast<wxWindow*>(event.GetEventObject());
            if (parent == nullptr) parent = this;
            wxMessageDialog ask(parent, text, _("Cancel all jobs?"),
                                wxYES_NO | wxNO_DEFAULT | wxICON_EXCLAMATION);
            if (ask.ShowModal() != wxID_YES) {
                event.Veto();
                return;
            }
            // The runners use the reading library's settings and the temporary folder,
            // both released at exit: the window (and with it the event loop) goes only
            // once the cancelled jobs have ended.
            BeginCancellingJobs();
            event.Veto();
            return;
        }
    }
    if (m_closing || !event.CanVeto()) {
        // A close that cannot wait: stop the runners here.
        if (m_shutdownThread.joinable()) m_shutdownThread.join();
        queue->Shutdown(kShutdownLimit);
    } else {
        queue->Stop();
    }
    event.Skip();
}

void MainFrame::BeginCancellingJobs() {
    m_closing = true;
    SetStatusText(_("Cancelling jobs..."));
    wxBeginBusyCursor();
    Enable(false);
    m_shutdownDone = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> done = m_shutdownDone;
    std::shared_ptr<Orvane::Queue::Manager> queue = Orvane::Queue::Manager::Instance();
    m_shutdownThread = std::thread([queue, done] {
        queue->Shutdown(kShutdownLimit);
        done->store(true);
        wxWakeUpIdle();
    });
}

void MainFrame::OnIdle(wxIdleEvent& event) {
    event.Skip();
    if (!m_closing || !m_shutdownDone || !m_shutdownDone->load()) return;
    m_shutdownDone.reset();
    if (m_shutdownThread.joinable()) m_shutdownThread.join();
    wxEndBusyCursor();
    SetStatusText(wxEmptyString);
    Destroy();
}

void MainFrame::OnDestroyWindow(wxWindowDestroyEvent& event) {
    event.Skip();
    if (event.GetEventObject() != this) return;
    Orvane::Queue::Manager::Instance()->Pause();
}
