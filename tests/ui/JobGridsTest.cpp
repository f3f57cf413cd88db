// The queue grid and the completed-jobs grid over queues of their own running real PDF jobs:
// row order from the snapshot and from notifications, the progress bar of a running job,
// the history newest first with its texts, removal and clearing, and tables and grids
// destroyed while jobs report progress.
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/grid.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "QueueTestSupport.h"
#include "jobs/Manager.h"
#include "tests/support/KompaxTest.h"
#include "ui/CompletedGrid.h"
#include "ui/QueueGrid.h"

namespace {

namespace fs = std::filesystem;
using kompax_test::WaitUntil;
using Orvane::KompaxConfig;
using Orvane::PDFKompaxJob;
using Orvane::Queue::Job;
using Orvane::Queue::Manager;

std::shared_ptr<KompaxConfig> JobGridsConfig(const char* name) {
    auto config = std::make_shared<KompaxConfig>();
    config->Name = Orvane::RString(name);
    return config;
}

class JobGrids : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kompax_test::g_haveDisplay) KOMPAX_SKIP_OR_FAIL("no display (set DISPLAY)");
        folder_ = fs::path(kompax_test::ScratchDir()) / "in";
        fs::create_directories(folder_);
        config_ = JobGridsConfig("Web");
    }
    void TearDown() override {
        delete frame_;
        frame_ = nullptr;
        if (manager_) manager_->Shutdown(std::chrono::seconds(20));
    }

    fs::path Pdf(const std::string& name) {
        const fs::path path = folder_ / (name + ".pdf");
        if (!fs::exists(path)) kompax_test::WriteSmallPdf(path);
        return path;
    }
    template <class J = PDFKompaxJob>
    std::shared_ptr<J> MakeJob(const std::string& name) {
        return std::make_shared<J>(Orvane::FileManager::File(Pdf(name).string()), config_, false,
                                   nullptr);
    }
    wxGrid* MakeGrid(wxGridTableBase* table, bool own) {
        if (frame_ == nullptr) {
            frame_ = new wxFrame(nullptr, wxID_ANY, "grids", wxDefaultPosition, wxSize(600, 300));
            frame_->Show();
        }
        auto* grid = new wxGrid(frame_, wxID_ANY, wxDefaultPosition, wxSize(580, 260));
        grid->SetRowLabelSize(0);
        grid->SetTable(table, own, wxGrid::wxGridSelectRows);
        return grid;
    }
    static std::vector<std::string> Names(wxGrid* grid, int nameColumn) {
        std::vector<std::string> names;
        for (int row = 0; row < grid->GetNumberRows(); ++row)
            names.push_back(grid->GetCellValue(row, nameColumn).utf8_string());
        return names;
    }

    fs::path folder_;
    std::shared_ptr<KompaxConfig> config_;
    std::shared_ptr<Manager> manager_;
    wxFrame* frame_ = nullptr;
};

// Columns as shown: Status, Name, Settings, Submitted.
constexpr int kQueueStatus = 0, kQueueName = 1, kQueueSettings = 2, kQueueSubmitted = 3;

TEST_F(JobGrids, AQueueWindowOpenedMidRunListsRunningJobsFirstThenTheWaitingOnes) {
    manager_ = Manager::Create(2);
    auto waitA = MakeJob("wait-a");
    auto held1 = MakeJob<kompax_test::HeldPdfJob>("held-1");
    auto waitB = MakeJob("wait-b");
    auto held2 = MakeJob<kompax_test::HeldPdfJob>("held-2");
    auto waitC = MakeJob("wait-c");
    // The held jobs go first so that they take both runners.
    manager_->Submit(held1, 0);
    manager_->Submit(held2, 0);
    for (const auto& job : {waitA, waitB, waitC}) manager_->Submit(job, 0);
    manager_->Start();
    ASSERT_TRUE(WaitUntil([&] { return held1->Started() && held2->Started(); }));

    auto* table = new Orvane::QueueGrid::Table(manager_);
    wxGrid* grid = MakeGrid(table, true);
    ASSERT_EQ(grid->GetNumberRows(), 5);
    const auto names = Names(grid, kQueueName);
    EXPECT_TRUE((names[0] == "held-1" && names[1] == "held-2") ||
                (names[0] == "held-2" && names[1] == "held-1"))
        << names[0] << " " << names[1];
    EXPECT_EQ(std::vector<std::string>(names.begin() + 2, names.end()),
              (std::vector<std::string>{"wait-a", "wait-b", "wait-c"}));
    EXPECT_EQ(grid->GetColLabelValue(kQueueStatus), "Status");
    EXPECT_EQ(grid->GetColLabelValue(kQueueSubmitted), "Submitted");
    EXPECT_EQ(grid->GetCellValue(0, kQueueStatus), "Running");
    EXPECT_EQ(grid->GetCellValue(2, kQueueStatus), "Pending");
    EXPECT_EQ(grid->GetCellValue(2, kQueueSettings), "Web");
    EXPECT_FALSE(grid->GetCellValue(2, kQueueSubmitted).empty());

    // Every job leaves the grid once it has finished.
    held1->Release();
    held2->Release();
    ASSERT_TRUE(WaitUntil([&] { return grid->GetNumberRows() == 0; }));
    for (const auto& job : {waitA, waitB, waitC}) EXPECT_EQ(job->GetResult(), Job::kSuccess);
}

TEST_F(JobGrids, RowsFollowTheNotificationsAndACancelledWaitingJobLeaves) {
    manager_ = Manager::Create(1);
    auto* table = new Orvane::QueueGrid::Table(manager_);
    wxGrid* grid = MakeGrid(table, true);
    EXPECT_EQ(grid->GetNumberRows(), 0);
    auto held = MakeJob<kompax_test::HeldPdfJob>("held");
    auto waiting = MakeJob("waiting");
    auto last = MakeJob("last");
    for (const auto& job :
         {std::static_pointer_cast<Job>(held), std::static_pointer_cast<Job>(waiting),
          std::static_pointer_cast<Job>(last)})
        manager_->Submit(job, 0);
    ASSERT_TRUE(WaitUntil([&] { return grid->GetNumberRows() == 3; }));
    EXPECT_EQ(Names(grid, kQueueName), (std::vector<std::string>{"held", "waiting", "last"}));
    manager_->Start();
    ASSERT_TRUE(WaitUntil([&] { return held->Started(); }));
    // The started job keeps its row; its status follows with the next progress message.
    ASSERT_TRUE(WaitUntil([&] { return grid->GetCellValue(0, kQueueStatus) == "Running"; }));
    manager_->CancelJob(waiting->GetId());
    ASSERT_TRUE(WaitUntil([&] { return grid->GetNumberRows() == 2; }));
    EXPECT_EQ(Names(grid, kQueueName), (std::vector<std::string>{"held", "last"}));
    EXPECT_EQ(waiting->GetResult(), Job::kCanceled);
    held->Release();
    ASSERT_TRUE(WaitUntil([&] { return grid->GetNumberRows() == 0; }));
}

// The bar behind a running job's name is as wide as its fraction of the cell.
TEST_F(JobGrids, ARunningJobAtHalfwayShowsAHundredPixelBarInATwoHundredPixelCell) {
    EXPECT_EQ(Orvane::QueueGrid::BarWidth(0.5, 200), 100);
    EXPECT_EQ(Orvane::QueueGrid::BarWidth(0.0, 200), 0);
    EXPECT_EQ(Orvane::QueueGrid::BarWidth(1.0, 200), 200);
    EXPECT_EQ(Orvane::QueueGrid::BarWidth(0.0025, 200), 1);

    manager_ = Manager::Create(1);
    auto* table = new Orvane::QueueGrid::Table(manager_);
    wxGrid* grid = MakeGrid(table, true);
    auto held = MakeJob<kompax_test::HeldPdfJob>("held");
    auto waiting = MakeJob("waiting");
    manager_->Submit(held, 0);
    manager_->Submit(waiting, 0);
    manager_->Start();
    ASSERT_TRUE(WaitUntil([&] { return held->Started() && grid->GetNumberRows() == 2; }));

    auto cyanSpan = [&](int row) {
        wxGridCellAttr* attr = table->GetAttr(row, kQueueName, wxGridCellAttr::Any);
        wxGridCellRenderer* renderer = attr->GetRenderer(grid, row, kQueueName);
        wxBitmap bitmap(200, 40);
        int first = -1, last = -1;
        {
            wxMemoryDC dc(bitmap);
            dc.SetBackground(*wxWHITE_BRUSH);
            dc.Clear();
            renderer->Draw(*grid, *attr, dc, wxRect(0, 0, 200, 40), row, kQueueName, false);
            dc.SelectObject(wxNullBitmap);
        }
        const wxImage image = bitmap.ConvertToImage();
        for (int x = 0; x < 200; ++x) {
            const bool cyan = image.GetRed(x, 37) == 0 && image.GetGreen(x, 37) == 255 &&
                              image.GetBlue(x, 37) == 255;
            if (cyan && first < 0) first = x;
            if (cyan) last = x;
        }
        renderer->DecRef();
        attr->DecRef();
        return first < 0 ? 0 : last - first + 1 + 2;  // plus the black outline
    };
    EXPECT_EQ(held->GetState(), Job::kRunning);
    EXPECT_EQ(held->GetFraction(), 0.5);
    EXPECT_EQ(table->GetRow(0), held);
    EXPECT_EQ(cyanSpan(0), 100);  // running at 0.5
    EXPECT_EQ(cyanSpan(1), 0);    // waiting: no bar
    held->Release();
    ASSERT_TRUE(WaitUntil([&] { return grid->GetNumberRows() == 0; }));
}

// Columns as shown: Status, Name, Settings, Ended, Kompaxed.
constexpr int kDoneStatus = 0, kDoneName = 1, kDoneSettings = 2, kDoneEnded = 3, kDoneKompaxed = 4;

TEST_F(JobGrids, FinishedJobsAreListedNewestFirstWithTheirResults) {
    manager_ = Manager::Create(1);
    auto* table = new Orvane::CompletedGrid::Table(manager_);
    wxGrid* grid = MakeGrid(table, false);
    kompax_test::WriteAll(folder_ / "broken.pdf", "%PDF-1.4\nnothing else");
    auto a = MakeJob("a");
    auto b = MakeJob("broken");
    auto c = MakeJob("c");
    for (const auto& job : {a, b, c}) manager_->Submit(job, 0);
    manager_->Start();
    ASSERT_TRUE(WaitUntil([&] { return grid->GetNumberRows() == 3; }));
    EXPECT_EQ(Names(grid, kDoneName), (std::vector<std::string>{"c", "broken", "a"}));
    EXPECT_EQ(grid->GetCellValue(0, kDoneStatus), "Success");
    EXPECT_EQ(grid->GetCellValue(1, kDoneStatus), "Error");
    EXPECT_EQ(grid->GetCellValue(0, kDoneSettings), "Web");
    EXPECT_FALSE(grid->GetCellValue(0, kDoneEnded).empty());
    char expected[64];
    std::snprintf(expected, sizeof expected, "%.2f%%", c->GetSizeChange());
    EXPECT_EQ(grid->GetCellValue(0, kDoneKompaxed), expected);
    // A job that did not succeed measured no size change: nothing is shown.
    EXPECT_EQ(grid->GetCellValue(1, kDoneKompaxed), "");
    EXPECT_EQ(grid->GetColLabelValue(kDoneKompaxed), "Kompaxed");

    // A waiting job that is cancelled is listed as "Canceled".
    manager_->Pause();
    auto d = MakeJob("d");
    manager_->Submit(d, 0);
    manager_->CancelJob(d->GetId());
    ASSERT_TRUE(WaitUntil([&] { return grid->GetNumberRows() == 4; }));
    EXPECT_EQ(grid->GetCellValue(0, kDoneName), "d");
    EXPECT_EQ(grid->GetCellValue(0, kDoneStatus), "Canceled");
    EXPECT_EQ(grid->GetCellValue(0, kDoneEnded), "");

    // Detached, the table keeps its rows but takes no new ones.
    delete frame_;
    frame_ = nullptr;
    auto e = MakeJob("e");
    manager_->Submit(e, 0);
    manager_->Start();
    ASSERT_TRUE(WaitUntil([&] { return e->GetState() == Job::kFinished; }));
    ASSERT_TRUE(Orvane::Messaging::WaitForDelivery(std::chrono::seconds(10)));
    kompax_test::ProcessPending();
    grid = MakeGrid(table, false);
    kompax_test::ProcessPending();
    EXPECT_EQ(Names(grid, kDoneName), (std::vector<std::string>{"d", "c", "broken", "a"}));
    delete frame_;
    frame_ = nullptr;
    delete table;
}

TEST_F(JobGrids, RemovingSelectedRowsAndClearingTheHistory) {
    manager_ = Manager::Create(1);
    auto* table = new Orvane::CompletedGrid::Table(manager_);
    wxGrid* grid = MakeGrid(table, true);
    table->Clear();  // an empty history clears without harm
    for (const char* name : {"j0", "j1", "j2", "j3", "j4"})
        table->OnChange(boost::any(MakeJob(name)));
    EXPECT_EQ(Names(grid, kDoneName), (std::vector<std::string>{"j4", "j3", "j2", "j1", "j0"}));
    grid->SelectRow(0);
    grid->SelectRow(2, true);
    const auto selected = table->GetSelectedJobs();
    ASSERT_EQ(selected.size(), 2u);
    EXPECT_EQ(selected.front()->GetName(), "j4");
    EXPECT_EQ(selected.back()->GetName(), "j2");
    EXPECT_EQ(table->RemoveSelected().size(), 2u);
    EXPECT_EQ(Names(grid, kDoneName), (std::vector<std::string>{"j3", "j1", "j0"}));
    grid->ClearSelection();
    EXPECT_TRUE(table->RemoveSelected().empty());
    grid->ClearGrid();
    EXPECT_EQ(grid->GetNumberRows(), 0);
    EXPECT_FALSE(table->GetRow(0));
}

// A job that reports progress about ten thousand times a second until cancelled. (Without
// the pause it reported faster than a sanitizer build on a loaded machine delivers, and the
// test's event pump, which handles what is pending until nothing is, never came back.)
class BusyJob : public Job {
public:
    ~BusyJob() override { StopReporting(); }
    int Run() override {
        for (int step = 0; !ShouldCancel(); ++step) {
            SetFraction(Orvane::Progress::Fraction((step % 100) / 100.0));
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        return kCanceled;
    }
};

// Grids and their tables come and go while jobs report progress and finish: nothing is
// posted to a table or grid that has gone (AddressSanitizer watches).
TEST_F(JobGrids, TablesDestroyedWhileJobsReportProgress) {
    manager_ = Manager::Create(2);
    auto* completed = new Orvane::CompletedGrid::Table(manager_);
    std::vector<std::shared_ptr<BusyJob>> busy;
    for (int i = 0; i < 2; ++i) {
        busy.push_back(std::make_shared<BusyJob>());
        manager_->Submit(busy.back(), 0);
    }
    manager_->Start();
    ASSERT_TRUE(WaitUntil([&] {
        return busy[0]->GetState() == Job::kRunning && busy[1]->GetState() == Job::kRunning;
    }));
    for (int round = 0; round < 15; ++round) {
        auto* queueTable = new Orvane::QueueGrid::Table(manager_);
        MakeGrid(queueTable, true);
        MakeGrid(completed, false);
        kompax_test::ProcessPending();
        auto small = MakeJob("round-" + std::to_string(round));
        manager_->Submit(small, 0);
        delete frame_;  // both grids, and the queue table with its grid
        frame_ = nullptr;
        if (round % 5 == 4) {
            delete completed;
            completed = new Orvane::CompletedGrid::Table(manager_);
        }
    }
    for (const auto& job : busy) manager_->CancelJob(job->GetId());
    ASSERT_TRUE(WaitUntil([&] {
        return busy[0]->GetState() == Job::kFinished && busy[1]->GetState() == Job::kFinished;
    }));
    ASSERT_TRUE(Orvane::Messaging::WaitForDelivery(std::chrono::seconds(10)));
    kompax_test::ProcessPending();
    delete completed;
}

}  // namespace
