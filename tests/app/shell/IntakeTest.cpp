// File intake through the real application: "Process PDF" with two configurations and three
// sample files makes six jobs in order, shows the queue window beside the main window and
// starts the queue once; the jobs run in the real queue and land in the history with their
// outputs beside the inputs; a drop on a scrolled list queues with the row under the point,
// after the drop has been answered; files handed over with no configuration are not lost
// silently. Corpus files go the same way when the corpus is there.
#include <sys/wait.h>
#include <unistd.h>

#include <wx/filedlg.h>

#include <algorithm>
#include <mutex>

#include "ShellTestSupport.h"
#include "jobs/Manager.h"
#include "jobs/PDFKompaxJob.h"
#include "tests/support/KompaxTest.h"
#include "ui/CompletedGrid.h"
#include "ui/ConfigGrid.h"
#include "ui/DropTarget.h"
#include "ui/FileIntake.h"
#include "ui/LogDialog.h"
#include "ui/QueueFrame.h"

namespace {

namespace fs = std::filesystem;
using app_test::App;
using app_test::AppTest;
using app_test::ExpectDialog;
using app_test::ExpectMessage;
using app_test::Frame;
using app_test::PumpUntil;
using Orvane::Queue::Manager;

std::shared_ptr<Orvane::ConfigGrid::Table> Table() {
    return App().GetConfigTable();
}

int RowOf(const std::string& name) {
    for (int row = 0; row < Table()->GetNumberRows(); ++row)
        if (Table()->GetConfigAt(row)->Name.Str() == name) return row;
    return -1;
}

// Runs a program from an argument vector; its exit status (-1 when it could not run).
int RunProgram(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Every job the queue is handed, in order, as (configuration, file name).
class AddedJobs : public Manager::Monitor {
public:
    bool OnInfo(Manager*, const Manager::InfoPtr& info) override {
        if (info->type != Manager::Info::JobAdded) return true;
        const auto* job = boost::any_cast<Orvane::Queue::JobPtr>(&info->payload);
        auto pdf = job ? std::dynamic_pointer_cast<Orvane::PDFKompaxJob>(*job) : nullptr;
        if (!pdf) return true;
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back(pdf);
        return true;
    }
    std::vector<std::pair<std::string, std::string>> Added() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::pair<std::string, std::string>> added;
        for (const auto& job : jobs_)
            added.emplace_back(job->GetConfig()->Name.Str(),
                               fs::path(job->GetInputFile().GetPath()).filename().string());
        return added;
    }
    std::vector<std::shared_ptr<Orvane::PDFKompaxJob>> Jobs() {
        std::lock_guard<std::mutex> lock(mutex_);
        return jobs_;
    }

private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<Orvane::PDFKompaxJob>> jobs_;
};

class Intake : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(PumpUntil([] { return App().IsStartupComplete(); }));
        added_ = std::make_shared<AddedJobs>();
        Manager::Instance()->ConnectReceiver(added_, 1 << Manager::Info::JobAdded);
        in_ = fs::path(kompax_test::ScratchDir()) / "in";
        fs::create_directories(in_);
        // Off the middle of the screen, where other tests' windows are clicked at.
        Frame()->SetSize(860, 0, 420, 300);
    }
    // The project's sample document under each name (made once, copied).
    wxArrayString Samples(const std::vector<std::string>& names) {
        const fs::path made = in_ / "made.sample";
        if (!fs::exists(made)) {
            EXPECT_EQ(
                RunProgram({"python3",
                            std::string(KOMPAX_SOURCE_DIR) + "/resources/samples/make-sample.py",
                            made.string()}),
                0);
        }
        wxArrayString paths;
        for (const auto& name : names) {
            fs::copy_file(made, in_ / name, fs::copy_options::overwrite_existing);
            paths.Add(wxString::FromUTF8((in_ / name).string()));
        }
        return paths;
    }
    bool Delivered() { return Orvane::Messaging::WaitForDelivery(std::chrono::seconds(20)); }

    std::shared_ptr<AddedJobs> added_;
    fs::path in_;
};

TEST_F(Intake, ProcessPdfWithTwoConfigurationsAndThreeFilesMakesSixJobsInOrder) {
    KOMPAX_REQUIRE_TOOL("qpdf");
    const wxArrayString paths = Samples({"a.pdf", "b.pdf", "c.pdf"});
    wxGrid* grid = Frame()->GetGrid();
    grid->SelectRow(RowOf("Print"), false);
    grid->SelectRow(RowOf("Web"), true);
    ASSERT_EQ(Frame()->GetQueueFrame(), nullptr);

    wxTEST_DIALOG(app_test::Command(MainFrame::ID_PROCESS_PDF),
                  ExpectDialog<Orvane::PdfFileDialog>([&](Orvane::PdfFileDialog* dialog) {
                      EXPECT_EQ(dialog->GetMessage(), "Choose a PDF file to process");
                      EXPECT_TRUE(dialog->HasFlag(wxFD_MULTIPLE));
                      dialog->SetPaths(paths);
                      return wxID_OK;
                  }));
    ASSERT_TRUE(Delivered());
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Print", "a.pdf"}, {"Print", "b.pdf"}, {"Print", "c.pdf"},
        {"Web", "a.pdf"},   {"Web", "b.pdf"},   {"Web", "c.pdf"}};
    EXPECT_EQ(added_->Added(), expected);

    // The queue window: beside the main window, and the queue started.
    QueueFrame* queue = Frame()->GetQueueFrame();
    ASSERT_NE(queue, nullptr);
    EXPECT_TRUE(queue->IsShown());
    EXPECT_EQ(queue->GetPosition(), Frame()->GetPosition() + wxPoint(30, 30));
    EXPECT_EQ(queue->GetSize(), wxSize(600, 400));

    // Every job ends in the history as a success, its output beside its input.
    wxGrid* done = queue->GetCompletedGrid();
    ASSERT_TRUE(PumpUntil([&] { return done->GetNumberRows() == 6; }, 120));
    EXPECT_EQ(queue->GetQueueGrid()->GetNumberRows(), 0);
    for (int row = 0; row < 6; ++row) {
        EXPECT_EQ(done->GetCellValue(row, 0), "Success") << row;
        EXPECT_FALSE(done->GetCellValue(row, 3).empty()) << row;
        EXPECT_TRUE(done->GetCellValue(row, 4).EndsWith("%")) << row;
    }
    for (const auto& job : added_->Jobs()) {
        ASSERT_TRUE(job->GetOutput());
        const fs::path output = job->GetOutput()->GetPath();
        EXPECT_EQ(output.parent_path(), in_);
        EXPECT_TRUE(fs::exists(output));
        EXPECT_EQ(RunProgram({"qpdf", "--check", output.string()}), 0) << output;
    }

    // The log of the newest job.
    done->SelectRow(0);
    wxString log;
    wxTEST_DIALOG(
        {
            wxCommandEvent show(wxEVT_MENU, QueueFrame::ID_SHOW_LOG);
            queue->GetEventHandler()->ProcessEvent(show);
        },
        ExpectDialog<LogDialog>([&](LogDialog* dialog) {
            log = dialog->GetText()->GetValue();
            return wxID_OK;
        }));
    EXPECT_NE(log.Find("Scaling obj"), wxNOT_FOUND) << log;

    // The queue is started once: paused from the window, a second Process PDF leaves it so.
    wxCommandEvent toggle(wxEVT_MENU, QueueFrame::ID_TOGGLE_QUEUE);
    queue->GetEventHandler()->ProcessEvent(toggle);
    ASSERT_TRUE(PumpUntil([] { return !Manager::Instance()->IsRunning(); }));
    wxTEST_DIALOG(app_test::Command(MainFrame::ID_PROCESS_PDF),
                  ExpectDialog<Orvane::PdfFileDialog>([&](Orvane::PdfFileDialog* dialog) {
                      wxArrayString one;
                      one.Add(paths[0]);
                      dialog->SetPaths(one);
                      return wxID_OK;
                  }));
    ASSERT_TRUE(Delivered());
    EXPECT_EQ(added_->Added().size(), 8u);
    EXPECT_EQ(Frame()->GetQueueFrame(), queue);
    ASSERT_TRUE(PumpUntil([&] { return queue->GetQueueGrid()->GetNumberRows() == 2; }));
    EXPECT_FALSE(Manager::Instance()->IsRunning());
}

TEST_F(Intake, ADropOnAScrolledListQueuesWithTheRowUnderThePoint) {
    for (int n = 0; n < 30; ++n) {
        auto config = std::make_shared<Orvane::KompaxConfig>();
        config->Name = Orvane::RString(("Extra " + std::to_string(100 + n)).c_str());
        ASSERT_TRUE(Table()->Add(config));
    }
    wxGrid* grid = Frame()->GetGrid();
    PumpUntil([] { return false; }, 0.2);
    const int target = RowOf("Extra 129");  // near the end, not a row selected before
    grid->MakeCellVisible(Table()->GetNumberRows() - 1, 1);
    PumpUntil([] { return false; }, 0.2);
    int startX = 0, startY = 0;
    grid->GetViewStart(&startX, &startY);
    ASSERT_GT(startY, 0) << "the list did not scroll";
    const wxRect cell = grid->CellToRect(target, 1);
    const wxPoint point =
        grid->CalcScrolledPosition(cell.GetPosition() + wxPoint(5, cell.height / 2));
    // Unscrolled, the point would name another row.
    ASSERT_NE(grid->YToRow(point.y), target);

    grid->SelectRow(RowOf("Print"), false);
    grid->SelectRow(RowOf("Smartphone"), true);
    auto* drop = dynamic_cast<DropTarget*>(grid->GetGridWindow()->GetDropTarget());
    ASSERT_NE(drop, nullptr);
    const wxArrayString paths = Samples({"dropped.pdf"});
    drop->OnEnter(point.x, point.y, wxDragCopy);
    EXPECT_EQ(drop->OnDragOver(point.x, point.y, wxDragCopy), wxDragCopy);
    EXPECT_TRUE(grid->IsInSelection(target, 0));
    EXPECT_FALSE(grid->IsInSelection(RowOf("Print"), 0));
    EXPECT_TRUE(drop->OnDropFiles(point.x, point.y, paths));
    // Answered first: nothing has been walked or queued yet.
    ASSERT_TRUE(Delivered());
    EXPECT_TRUE(added_->Added().empty());
    // The selection from before the drag is back.
    EXPECT_TRUE(grid->IsInSelection(RowOf("Print"), 0));
    EXPECT_TRUE(grid->IsInSelection(RowOf("Smartphone"), 0));
    EXPECT_FALSE(grid->IsInSelection(target, 0));

    ASSERT_TRUE(PumpUntil([&] { return !added_->Added().empty(); }));
    const std::string name = Table()->GetConfigAt(target)->Name.Str();
    EXPECT_EQ(added_->Added(),
              (std::vector<std::pair<std::string, std::string>>{{name, "dropped.pdf"}}));
    EXPECT_NE(Frame()->GetQueueFrame(), nullptr);

    // Over no row, the default configuration takes the files.
    const wxPoint below(5, grid->GetGridWindow()->GetClientSize().y + 100);
    drop->OnEnter(5, 5, wxDragCopy);
    drop->OnDragOver(below.x, below.y, wxDragCopy);
    EXPECT_TRUE(grid->IsInSelection(Table()->GetDefaultRow(), 0));
    drop->OnLeave();
    EXPECT_TRUE(grid->IsInSelection(RowOf("Print"), 0));
}

TEST_F(Intake, FilesHandedOverWithNoConfigurationAreNotLostSilently) {
    while (Table()->GetNumberRows() > 0) ASSERT_TRUE(Table()->Remove(Table()->GetConfigAt(0)));
    const wxArrayString paths = Samples({"lonely.pdf"});
    wxString text;
    wxTEST_DIALOG(Frame()->ProcessFilesWithDefaultConfig(paths), ExpectMessage(wxID_OK, &text));
    EXPECT_NE(text.Find("no configuration"), wxNOT_FOUND) << text;

    auto* drop = dynamic_cast<DropTarget*>(Frame()->GetGrid()->GetGridWindow()->GetDropTarget());
    ASSERT_NE(drop, nullptr);
    drop->OnEnter(5, 5, wxDragCopy);
    EXPECT_FALSE(drop->OnDropFiles(5, 5, paths));
    text.clear();
    wxTEST_DIALOG(PumpUntil([&] { return !text.empty(); }, 5), ExpectMessage(wxID_OK, &text));
    EXPECT_NE(text.Find("no configuration"), wxNOT_FOUND) << text;
    ASSERT_TRUE(Delivered());
    EXPECT_TRUE(added_->Added().empty());
}

TEST_F(Intake, CorpusFilesThroughTheDefaultConfiguration) {
    KOMPAX_REQUIRE_CORPUS();
    KOMPAX_REQUIRE_TOOL("qpdf");
    const fs::path corpus = kompax_test::CorpusDir();
    wxArrayString paths;
    for (const char* name : {"pdfjs/alphatrans.pdf", "pdfjs/160F-2019.pdf"}) {
        const fs::path source = corpus / name;
        if (!fs::exists(source)) continue;
        const fs::path copy = in_ / source.filename();
        fs::copy_file(source, copy);
        paths.Add(wxString::FromUTF8(copy.string()));
    }
    ASSERT_FALSE(paths.empty());
    Frame()->ProcessFilesWithDefaultConfig(paths);
    ASSERT_TRUE(Delivered());
    ASSERT_EQ(added_->Added().size(), paths.size());
    QueueFrame* queue = Frame()->GetQueueFrame();
    ASSERT_NE(queue, nullptr);
    ASSERT_TRUE(PumpUntil(
        [&] {
            return queue->GetCompletedGrid()->GetNumberRows() == static_cast<int>(paths.size());
        },
        120));
    for (const auto& job : added_->Jobs()) {
        EXPECT_EQ(job->GetResult(), Orvane::Queue::Job::kSuccess) << job->GetName();
        if (job->GetOutput()) {
            EXPECT_EQ(RunProgram({"qpdf", "--check", job->GetOutput()->GetPath()}), 0);
        }
    }
}

}  // namespace
