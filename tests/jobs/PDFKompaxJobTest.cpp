// The PDF job in scratch folders: placement under each output rule, the options
// file, the size change, progress and status, failures that must leave the input
// as it was, and corpus files through a queue of four runners.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/FileDB.h"
#include "engine/base/EtsResult.h"
#include "engine/options/EtsOptionTable.h"
#include "jobs/Manager.h"
#include "jobs/PDFKompaxJob.h"
#include "pdf/core/LibrarySettings.h"
#include "tests/engine/EtsTestPdf.h"
#include "tests/support/KompaxTest.h"

namespace Orvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Reads the whole file as bytes; a file that cannot be opened gives an empty string, so the
// comparisons below fail rather than throw.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A one-page PDF with dead weight for the engine to remove (XMP metadata, piece info).
std::string SamplePdf() {
    // The references below (2 0 R to 6 0 R) rely on the objects taking the numbers 1 to 6 in the
    // order they are added: catalog, pages, page, metadata, contents, piece data.
    EtsTestPdf pdf;
    std::string xmp(4000, ' ');
    // The header is exactly 30 characters, so replacing the first 30 spaces keeps the packet at
    // 4000 bytes of mostly padding.
    xmp.replace(0, 30, "<?xpacket begin='' id='W5M0'?>");
    pdf.Add("<< /Type /Catalog /Pages 2 0 R /Metadata 4 0 R >>");
    pdf.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.Add(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 5 0 R "
        "/PieceInfo << /Illustrator << /Private 6 0 R >> >> >>");
    pdf.AddStream("<< /Type /Metadata /Subtype /XML >>", xmp);
    pdf.AddStream("<< >>", "0 0 1 rg 10 10 100 100 re f");
    // 3000 bytes of private piece data that no page draws, more weight for the engine to drop.
    pdf.AddStream("<< >>", std::string(3000, 'x'));
    return pdf.Bytes();
}

// How many of the job's log messages are the reading library's reports, and whether the
// scan logged object 8 as an image no page draws.
struct JobLogFacts {
    // Messages that carry a library_category field or whose text contains "Syntax"; the settings
    // tests compare this with zero.
    int libraryReports = 0;
    // True once the scan logs "Found unused image" for object 8 of the damaged sample, that is,
    // when annotations were not drawn.
    bool annotationImageUnused = false;
};

// Walks the job's log once and fills both facts; a job with no log gives zero reports and false.
JobLogFacts FactsOf(const Queue::Job& job) {
    JobLogFacts facts;
    if (!job.GetLog()) return facts;
    for (const auto& message : *job.GetLog()) {
        // May be null for a message without main text, so it is tested before any string is built
        // from it.
        const char* text = message->GetText(LogInfo::MessageKey());
        if (message->Find("library_category") ||
            (text && std::string(text).find("Syntax") != std::string::npos))
            ++facts.libraryReports;
        const char* format = message->GetText("Format");
        const auto* obj = message->Find("obj_num");
        // Both the format text and obj_num must match: another unused image, or this format naming
        // another object, does not set the fact.
        if (format && std::string(format) == "Found unused image %[obj_num]" && obj &&
            obj->GetLong() == 8)
            facts.annotationImageUnused = true;
    }
    return facts;
}

// Each test writes one sample PDF into its own folder under the temp directory, named by process
// id and test name, so parallel processes do not share files.
class PDFKompaxJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        scratch_ = fs::temp_directory_path() /
                   ("kompax-pdfjob-" + std::to_string(getpid()) + "-" + info->name());
        // Clears what an earlier run with the same process id and test name may have left.
        fs::remove_all(scratch_);
        fs::create_directories(scratch_ / "in");
        input_ = scratch_ / "in" / "report.pdf";
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before any test reads it.
        std::ofstream(input_, std::ios::binary) << SamplePdf();
    }
    void TearDown() override { fs::remove_all(scratch_); }

    // The suffix flag is set only for a non-empty suffix, so an empty suffix means no suffix at
    // all rather than an empty one.
    std::shared_ptr<KompaxConfig> Config(int handling, const std::string& suffix = "",
                                         const std::string& destination = "") {
        auto config = std::make_shared<KompaxConfig>();
        config->OutputHandling = handling;
        config->SetFlag(KompaxConfig::AddSuffix, !suffix.empty());
        config->OutputSuffix = suffix;
        config->OutputDestination = destination;
        return config;
    }

    // Runs the job on the calling thread through Execute, with no queue; its result, output and
    // log can be read as soon as this returns. dump asks for the options file beside the output.
    std::shared_ptr<PDFKompaxJob> RunJob(const std::shared_ptr<KompaxConfig>& config,
                                         bool dump = false, const fs::path& input = fs::path()) {
        auto job = std::make_shared<PDFKompaxJob>(
            FileManager::File((input.empty() ? input_ : input).string()), config, dump, nullptr);
        job->Execute();
        return job;
    }
    // A job whose run settings a settings file with the given text makes.
    std::shared_ptr<PDFKompaxJob> RunJobWithSettingsFile(const std::string& text) {
        // One file per test folder, truncated on each call so an earlier case's text cannot
        // linger.
        const fs::path path = scratch_ / "settings.cfg";
        std::ofstream(path, std::ios::trunc) << text;
        // The run settings are built from this object, which exists only during this call; the job
        // is run before it goes away.
        const LibrarySettings library(path.string().c_str());
        auto job = std::make_shared<PDFKompaxJob>(FileManager::File(input_.string()),
                                                  Config(KompaxConfig::kSaveBesideSource), false,
                                                  nullptr, PDFKompaxJob::RunSettings(library));
        job->Execute();
        return job;
    }

    // Directory order is unspecified, so the names are sorted to compare with fixed lists.
    static std::vector<std::string> Names(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Joins each message's main text, one per line; messages without text are left out. The tests
    // search for lines ending in a newline, which this adds.
    static std::string LogText(const Queue::Job& job) {
        std::string text;
        if (!job.GetLog()) return text;
        for (const auto& message : *job.GetLog()) {
            const char* line = message->GetText(LogInfo::MessageKey());
            if (line) text += std::string(line) + "\n";
        }
        return text;
    }

    fs::path scratch_;
    fs::path input_;
};

TEST_F(PDFKompaxJobTest, BesideTheInputTakesTheNextFreeNumber) {
    std::string original = ReadAll(input_);
    // The input's own name is taken, so the first output beside it gets a number.
    auto first = RunJob(Config(KompaxConfig::kSaveBesideSource));
    ASSERT_EQ(first->GetResult(), Queue::Job::kSuccess) << LogText(*first);
    auto second = RunJob(Config(KompaxConfig::kSaveBesideSource));
    ASSERT_EQ(second->GetResult(), Queue::Job::kSuccess) << LogText(*second);
    // Sorted order puts "report-1.pdf" before "report.pdf" because '-' sorts before '.'.
    EXPECT_EQ(Names(scratch_ / "in"),
              (std::vector<std::string>{"report-1.pdf", "report-2.pdf", "report.pdf"}));
    EXPECT_EQ(first->GetOutput()->GetPath(), (scratch_ / "in" / "report-1.pdf").string());
    // Saving beside the source must not alter the input's bytes.
    EXPECT_EQ(ReadAll(input_), original);
    // The job's name is the input's file name without its extension.
    EXPECT_EQ(first->GetName(), "report");
}

TEST_F(PDFKompaxJobTest, ASuffixNamesTheOutputAndStillAvoidsTakenNames) {
    // With a suffix the plain name "report_small.pdf" is free, so the first run takes it without a
    // number.
    ASSERT_EQ(RunJob(Config(KompaxConfig::kSaveBesideSource, "_small"))->GetResult(),
              Queue::Job::kSuccess);
    ASSERT_EQ(RunJob(Config(KompaxConfig::kSaveBesideSource, "_small"))->GetResult(),
              Queue::Job::kSuccess);
    // The second run finds report_small.pdf taken and adds -1; '.' sorts before '_', so report.pdf
    // comes first.
    EXPECT_EQ(Names(scratch_ / "in"),
              (std::vector<std::string>{"report.pdf", "report_small-1.pdf", "report_small.pdf"}));
}

// An output deleted outside the program frees its name for the next run in the same
// process, whether the earlier job is still held (the history) or gone (history cleared).
TEST_F(PDFKompaxJobTest, AnOutputDeletedMeanwhileLeavesItsNameFree) {
    auto first = RunJob(Config(KompaxConfig::kSaveBesideSource, "-A"));
    ASSERT_EQ(first->GetResult(), Queue::Job::kSuccess) << LogText(*first);
    ASSERT_EQ(first->GetOutput()->GetPath(), (scratch_ / "in" / "report-A.pdf").string());
    // Deleted behind the program's back while the first job is still held.
    fs::remove(scratch_ / "in" / "report-A.pdf");
    auto second = RunJob(Config(KompaxConfig::kSaveBesideSource, "-A"));
    ASSERT_EQ(second->GetResult(), Queue::Job::kSuccess) << LogText(*second);
    // The second run must take the plain name again, not report-A-1.pdf.
    EXPECT_EQ(second->GetOutput()->GetPath(), (scratch_ / "in" / "report-A.pdf").string());
    EXPECT_EQ(Names(scratch_ / "in"), (std::vector<std::string>{"report-A.pdf", "report.pdf"}));

    // Dropping both jobs checks that the name is also free when no earlier job holds it.
    first.reset();
    second.reset();
    fs::remove(scratch_ / "in" / "report-A.pdf");
    auto third = RunJob(Config(KompaxConfig::kSaveBesideSource, "-A"));
    ASSERT_EQ(third->GetResult(), Queue::Job::kSuccess) << LogText(*third);
    EXPECT_EQ(Names(scratch_ / "in"), (std::vector<std::string>{"report-A.pdf", "report.pdf"}));
}

// Dots in a suffix are plain characters of the output's name beside the input, as the wizard
// lets them be.
TEST_F(PDFKompaxJobTest, DotsInTheSuffixArePartOfTheName) {
    // The output name is the stem "report", then the suffix, then ".pdf": for ".v2." that is
    // "report" + ".v2." + ".pdf" = "report.v2..pdf".
    const std::pair<const char*, const char*> cases[] = {
        {"..small", "report..small.pdf"},
        {"..", "report...pdf"},
        {".", "report..pdf"},
        {".v2.", "report.v2..pdf"},
    };
    for (const auto& [suffix, name] : cases) {
        SCOPED_TRACE(suffix);
        auto job = RunJob(Config(KompaxConfig::kSaveBesideSource, suffix));
        ASSERT_EQ(job->GetResult(), Queue::Job::kSuccess) << LogText(*job);
        EXPECT_EQ(job->GetOutput()->GetPath(), (scratch_ / "in" / name).string());
        // The placed file starts with the PDF header, so it is a real output and not an empty
        // file.
        EXPECT_EQ(ReadAll(scratch_ / "in" / name).compare(0, 5, "%PDF-"), 0);
        // Removed so the next case finds only the input and gets its plain name.
        fs::remove(scratch_ / "in" / name);
    }
    EXPECT_EQ(Names(scratch_ / "in"), (std::vector<std::string>{"report.pdf"}));
}

// A suffixed name longer than a file name may be fails before the engine runs, with the
// message a failed write gives and the reason, and touches nothing.
TEST_F(PDFKompaxJobTest, ANameTooLongForTheFileSystemSaysSo) {
    // 248 characters plus ".pdf" make 252 bytes; "-s" gives 248 + 2 + 4 = 254, which fits in 255,
    // while "_small" gives 248 + 6 + 4 = 258, which does not.
    const fs::path input = scratch_ / "in" / (std::string(248, 'r') + ".pdf");  // 252 bytes
    fs::copy_file(input_, input);
    auto fits = RunJob(Config(KompaxConfig::kSaveBesideSource, "-s"), false, input);
    EXPECT_EQ(fits->GetResult(), Queue::Job::kSuccess) << LogText(*fits);
    auto job = RunJob(Config(KompaxConfig::kSaveBesideSource, "_small"), false, input);
    EXPECT_EQ(job->GetResult(), Queue::Job::kError);
    const std::string log = LogText(*job);
    EXPECT_NE(log.find("Error writing output PDF\n"), std::string::npos) << log;
    EXPECT_NE(log.find("would be 258 bytes long; a file name holds at most 255 bytes"),
              std::string::npos)
        << log;
    // The engine did not run.
    EXPECT_EQ(log.find("Status:  Scanning PDF..."), std::string::npos) << log;
    // The -s output from the first run stays; the failed run adds nothing. 'e' sorts before 'r',
    // and '-' before '.'.
    EXPECT_EQ(Names(scratch_ / "in"),
              (std::vector<std::string>{"report.pdf", std::string(248, 'r') + "-s.pdf",
                                        std::string(248, 'r') + ".pdf"}));
}

// A job whose run's tags are made from the engine's table with one row changed, so that a tag
// the job sets itself is refused.
class JobWithOwnTable : public PDFKompaxJob {
public:
    // Copies the engine's rows up to the one with a null name, changing the row whose name is row;
    // an empty row changes none.
    JobWithOwnTable(const FileManager::File& input, std::shared_ptr<KompaxConfig> config,
                    const char* row, void (*change)(EtsTagDefinition&))
        : PDFKompaxJob(input, std::move(config), false, nullptr) {
        for (const EtsTagDefinition* d = ets_option_table(); d->name != nullptr; ++d) {
            table_.push_back(*d);
            if (std::string(d->name) == row) change(table_.back());
        }
        // A default row ends the copy as the null-named row ends the engine's table.
        table_.push_back(EtsTagDefinition{});
    }

protected:
    // The vector is not changed after construction, so this pointer stays valid for the job's
    // life.
    const EtsTagDefinition* OptionTable() const override { return table_.data(); }

private:
    std::vector<EtsTagDefinition> table_;
};

// The job's own tags (its callbacks, the verbose switch) refused: the job fails with a line
// that names the tag and the reason, before the engine runs, and places nothing.
TEST_F(PDFKompaxJobTest, ARefusedTagOfTheJobsOwnFailsTheJobWithItsLine) {
    // Each case changes one row and gives the line the job must log for it.
    const struct {
        const char* row;
        void (*change)(EtsTagDefinition&);
        const char* line;
    } cases[] = {
        {"v", [](EtsTagDefinition& d) { d.valid = "false"; },
         "Cannot set the engine option \"v\" to \"true\": The value 'true' for tag 'v' is not "
         "valid.\nThe set of valid values is 'false'.\n"},
        {"StatusCallbacks", [](EtsTagDefinition& d) { d.type = ETS_TAG_STRING; },
         "Cannot set the engine option \"StatusCallbacks\": tag 'StatusCallbacks' is not a "
         "pointer tag\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        auto job = std::make_shared<JobWithOwnTable>(FileManager::File(input_.string()),
                                                     Config(KompaxConfig::kSaveBesideSource), c.row,
                                                     c.change);
        job->Execute();
        EXPECT_EQ(job->GetResult(), Queue::Job::kError);
        // Refused before the engine runs, so there is no output object at all.
        EXPECT_FALSE(job->GetOutput());
        const std::string log = LogText(*job);
        EXPECT_NE(log.find(c.line), std::string::npos) << log;
        // Absence of the scan's first status line shows the engine never started.
        EXPECT_EQ(log.find("Status:  Scanning PDF..."), std::string::npos) << log;
        // Nothing placed beside the input in any case.
        EXPECT_EQ(Names(scratch_ / "in"), (std::vector<std::string>{"report.pdf"}));
    }
    // The same job with the engine's own table runs.
    auto job = std::make_shared<JobWithOwnTable>(FileManager::File(input_.string()),
                                                 Config(KompaxConfig::kSaveBesideSource), "",
                                                 [](EtsTagDefinition&) {});
    job->Execute();
    EXPECT_EQ(job->GetResult(), Queue::Job::kSuccess) << LogText(*job);
}

// A job whose input does not open logs the engine's line, the job's line and the reason why,
// in the engine's words.
TEST_F(PDFKompaxJobTest, AnInputThatDoesNotOpenSaysWhy) {
    // Fixture files that exist only for the open failures below.
    const fs::path fixtures = fs::path(KOMPAX_FIXTURES_DIR) / "engine";
    const struct {
        fs::path input;
        const char* password;
        const char* reason;
    } cases[] = {
        {scratch_ / "in" / "deleted-while-queued.pdf", nullptr,
         "The file cannot be opened: No such file or directory."},
        {fixtures / "aes256-userpw.pdf", "open", "cannot decrypt (such as AES-256)"},
        {fixtures / "broken-page-tree.pdf", nullptr, "catalog or page tree cannot be read"},
        {fixtures / "rc4-userpw.pdf", nullptr, "encrypted with an open password, and none"},
        {fixtures / "rc4-userpw.pdf", "wrong", "the password given does not open it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        // The output folder is set to one that does not exist yet, so its absence afterwards shows
        // nothing was created for a failed open.
        auto job = std::make_shared<PDFKompaxJob>(
            FileManager::File(c.input.string()),
            Config(KompaxConfig::kSaveInFolder, "", (scratch_ / "out").string()), false,
            c.password);
        job->Execute();
        EXPECT_EQ(job->GetResult(), Queue::Job::kError);
        const std::string log = LogText(*job);
        const size_t engine = log.find("Error: PDF can't be opened\n");
        const size_t table = log.find("Failed to open input PDF\n");
        const size_t reason = log.find(c.reason);
        ASSERT_NE(engine, std::string::npos) << log;
        ASSERT_NE(table, std::string::npos) << log;
        ASSERT_NE(reason, std::string::npos) << log;
        // The engine's line comes first, then the job's line for the result, then the reason.
        EXPECT_LT(engine, table);
        EXPECT_LT(table, reason);
        EXPECT_FALSE(fs::exists(scratch_ / "out"));
    }
}

// An output that cannot be placed is kept, and the log says why in the system's words.
TEST_F(PDFKompaxJobTest, AnOutputThatCannotBePlacedSaysWhy) {
    // Each error code with the text the system gives for it, which the log must carry.
    const std::pair<int, const char*> cases[] = {
        {ENOSPC, "No space left on device"},
        {EACCES, "Permission denied"},
        {EROFS, "Read-only file system"},
    };
    const fs::path out = scratch_ / "out";
    for (const auto& [error, text] : cases) {
        SCOPED_TRACE(text);
        // The first move, into the output folder, fails; keeping it in the temporary folder
        // works.
        auto moves = std::make_shared<int>(0);
        // The init-capture copies the structured binding, which a plain capture list may not name
        // under C++17.
        FileManager::FileDB::SetFaultHookForTesting([moves, error = error](const char* step) {
            // Only the first "rename" step fails with the chosen error; every other step,
            // including later renames, gets 0 and goes ahead.
            return std::string(step) == "rename" && ++*moves == 1 ? error : 0;
        });
        auto job = RunJob(Config(KompaxConfig::kSaveInFolder, "", out.string()));
        // Cleared before any assertion can leave the loop, so later cases and tests run without
        // injected faults.
        FileManager::FileDB::SetFaultHookForTesting(nullptr);
        EXPECT_EQ(job->GetResult(), Queue::Job::kError);
        const std::string log = LogText(*job);
        const std::string said =
            "Cannot place the output in " + out.string() + ": " + text + "; it was kept as ";
        const size_t at = log.find(said);
        ASSERT_NE(at, std::string::npos) << log;
        // The kept path runs from the end of the message up to the end of that log line.
        const fs::path kept = log.substr(at + said.size(), log.find('\n', at) - at - said.size());
        EXPECT_EQ(ReadAll(kept).compare(0, 5, "%PDF-"), 0) << kept;
        // Removed so the next case's kept file is the only one.
        fs::remove(kept);
    }
}

// The log of a finished job names its input and its output with their sizes in bytes.
TEST_F(PDFKompaxJobTest, TheLogNamesTheInputAndTheOutputWithTheirSizes) {
    // Measured before the run, while the input still holds the sample.
    const auto inputSize = fs::file_size(input_);
    auto job = RunJob(Config(KompaxConfig::kSaveBesideSource, "_small"));
    ASSERT_EQ(job->GetResult(), Queue::Job::kSuccess) << LogText(*job);
    const fs::path output = scratch_ / "in" / "report_small.pdf";
    const std::string log = LogText(*job);
    EXPECT_NE(
        log.find("Input: " + input_.string() + " (" + std::to_string(inputSize) + " bytes)\n"),
        std::string::npos)
        << log;
    EXPECT_NE(log.find("Output: " + output.string() + " (" + std::to_string(fs::file_size(output)) +
                       " bytes)\n"),
              std::string::npos)
        << log;
    // A failed job names its input too.
    std::ofstream(input_, std::ios::binary | std::ios::trunc) << "not a pdf";
    auto failed = RunJob(Config(KompaxConfig::kSaveBesideSource, "_small"));
    EXPECT_NE(LogText(*failed).find("Input: " + input_.string() + " (9 bytes)\n"),
              std::string::npos)
        << LogText(*failed);
    // A failed job logs no output line.
    EXPECT_EQ(LogText(*failed).find("Output: "), std::string::npos) << LogText(*failed);
}

TEST_F(PDFKompaxJobTest, OverwriteReplacesTheInputKeepsItsModeAndIgnoresTheSuffix) {
    ::chmod(input_.c_str(), 0640);
    long long before = static_cast<long long>(fs::file_size(input_));
    auto job = RunJob(Config(KompaxConfig::kOverwriteOriginal, "_small"));
    ASSERT_EQ(job->GetResult(), Queue::Job::kSuccess) << LogText(*job);
    EXPECT_EQ(Names(scratch_ / "in"), (std::vector<std::string>{"report.pdf"}));
    long long after = static_cast<long long>(fs::file_size(input_));
    EXPECT_LT(after, before);
    // The size change compares with the input as it was before the run.
    EXPECT_NEAR(job->GetSizeChange(), (before - after) * 100.0 / before, 1e-9);
    struct stat info {};
    ASSERT_EQ(::stat(input_.c_str(), &info), 0);
    // Masking with 07777 compares permission and special bits only, not the file type bits.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST_F(PDFKompaxJobTest, OverwriteThroughALinkReplacesTheTargetAndKeepsTheLink) {
    fs::create_directories(scratch_ / "links");
    fs::path link = scratch_ / "links" / "report.pdf";
    // The link points at the real input, so the job's input path is the link.
    fs::create_symlink(input_, link);
    std::string original = ReadAll(input_);
    auto job = RunJob(Config(KompaxConfig::kOverwriteOriginal), false, link);
    ASSERT_EQ(job->GetResult(), Queue::Job::kSuccess) << LogText(*job);
    // The link stays a link, and reading through it gives the new bytes of its target.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_NE(ReadAll(input_), original);
    EXPECT_EQ(ReadAll(link), ReadAll(input_));
}

TEST_F(PDFKompaxJobTest, IntoAFolderThatDoesNotExistYet) {
    // Two levels that do not exist, so the job must create both.
    fs::path destination = scratch_ / "out" / "deeper";
    auto job = RunJob(Config(KompaxConfig::kSaveInFolder, "", destination.string()));
    ASSERT_EQ(job->GetResult(), Queue::Job::kSuccess) << LogText(*job);
    EXPECT_EQ(Names(destination), (std::vector<std::string>{"report.pdf"}));
}

TEST_F(PDFKompaxJobTest, IntoAnotherFileSystem) {
    // Without /dev/shm there is no second file system to test against.
    if (!fs::is_directory("/dev/shm")) KOMPAX_SKIP_OR_FAIL("no /dev/shm");
    // /dev/shm is usually a memory file system, apart from the temp directory, so a rename into it
    // cannot simply move the file.
    fs::path destination = fs::path("/dev/shm") / ("kompax-pdfjob-" + std::to_string(getpid()));
    auto job = RunJob(Config(KompaxConfig::kSaveInFolder, "", destination.string()));
    EXPECT_EQ(job->GetResult(), Queue::Job::kSuccess) << LogText(*job);
    EXPECT_EQ(Names(destination), (std::vector<std::string>{"report.pdf"}));
    // Outside the scratch folder, so TearDown would not remove it.
    fs::remove_all(destination);
}

TEST_F(PDFKompaxJobTest, RefusedOutputRulesFailWithAMessageAndTouchNothing) {
    struct Case {
        int handling;
        std::string suffix;
        std::string destination;
        std::string message;
    };
    // Each case breaks one output rule; message is the part of the log line it must give.
    const Case cases[] = {
        {5, "", "", "Unknown output handling 5"},
        {KompaxConfig::kSaveBesideSource, "/../x", "", "must not contain \"/\""},
        {KompaxConfig::kSaveBesideSource, "a/b", "", "must not contain \"/\""},
        {KompaxConfig::kSaveInFolder, "", "relative/folder", "is not an absolute path"},
        {KompaxConfig::kSaveInFolder, "", "", "No output folder is set"},
    };
    // The input bytes must be the same after every refused case.
    std::string original = ReadAll(input_);
    // Run from an empty working folder, which must stay empty.
    const fs::path workFolder = scratch_ / "work";
    fs::create_directories(workFolder);
    const fs::path oldWorkFolder = fs::current_path();
    // The process's working folder changes here and is restored after the loop; only non-returning
    // checks come in between.
    fs::current_path(workFolder);
    for (const Case& c : cases) {
        auto job = RunJob(Config(c.handling, c.suffix, c.destination));
        EXPECT_EQ(job->GetResult(), Queue::Job::kError) << c.message;
        EXPECT_NE(LogText(*job).find(c.message), std::string::npos) << LogText(*job);
        EXPECT_EQ(Names(scratch_ / "in"), (std::vector<std::string>{"report.pdf"}));
        EXPECT_EQ(ReadAll(input_), original);
        EXPECT_TRUE(Names(workFolder).empty()) << c.message;
    }
    fs::current_path(oldWorkFolder);
}

TEST_F(PDFKompaxJobTest, AFailedPlacementKeepsTheInputAndTheFinishedOutput) {
    // The destination "folder" is a file: nothing can be placed there.
    fs::path blocker = scratch_ / "blocker";
    std::ofstream(blocker) << "not a folder";
    std::string original = ReadAll(input_);
    auto job = RunJob(Config(KompaxConfig::kSaveInFolder, "", blocker.string()));
    EXPECT_EQ(job->GetResult(), Queue::Job::kError);
    EXPECT_EQ(ReadAll(input_), original);
    // The blocking file is left as it was.
    EXPECT_EQ(ReadAll(blocker), "not a folder");
    std::string log = LogText(*job);
    auto kept = log.find("it was kept as ");
    ASSERT_NE(kept, std::string::npos) << log;
    // 15 is the length of "it was kept as ", so the path starts right after it and runs to the end
    // of the line.
    fs::path keptPath = log.substr(kept + 15, log.find('\n', kept) - kept - 15);
    EXPECT_TRUE(fs::is_regular_file(keptPath)) << keptPath;
    EXPECT_EQ(ReadAll(keptPath).compare(0, 5, "%PDF-"), 0);
    // Removed so the kept output does not outlive the test.
    fs::remove(keptPath);
}

TEST_F(PDFKompaxJobTest, TheOptionsFileGoesBesideTheOutputWithoutPasswords) {
    auto config = Config(KompaxConfig::kSaveBesideSource);
    // Both passwords contain "top-secret", the text that must not appear in the options file.
    config->OwnerPassword = "top-secret-owner";
    config->OpenPassword = "top-secret-open";
    // An older options file of the name is replaced.
    std::ofstream(scratch_ / "in" / "report-1.etsopts") << "old";
    // dump is true, so the job writes the options file beside the output.
    auto job = RunJob(config, true);
    ASSERT_EQ(job->GetResult(), Queue::Job::kSuccess) << LogText(*job);
    EXPECT_EQ(Names(scratch_ / "in"),
              (std::vector<std::string>{"report-1.etsopts", "report-1.pdf", "report.pdf"}));
    std::string options = ReadAll(scratch_ / "in" / "report-1.etsopts");
    // " = " shows the file holds option lines.
    EXPECT_NE(options.find(" = "), std::string::npos);
    EXPECT_EQ(options.find("top-secret"), std::string::npos);
    EXPECT_NE(options, "old");
}

TEST_F(PDFKompaxJobTest, EngineFailuresAreLoggedWithTheirMessage) {
    // Bytes that are no PDF, so the engine cannot open the input.
    std::ofstream(input_, std::ios::binary | std::ios::trunc) << "not a pdf at all";
    auto job = RunJob(Config(KompaxConfig::kSaveBesideSource));
    EXPECT_EQ(job->GetResult(), Queue::Job::kError);
    EXPECT_NE(LogText(*job).find("Failed to open input PDF"), std::string::npos) << LogText(*job);
    // A failed open leaves only the input.
    EXPECT_EQ(Names(scratch_ / "in"), (std::vector<std::string>{"report.pdf"}));
}

// The job runs the engine with the reading library quiet: a damaged file that the library
// repairs leaves none of its reports in the job's log.
TEST_F(PDFKompaxJobTest, TheReadingLibrarysReportsStayOutOfTheLog) {
    // The damaged sample triggers repair reports and carries an annotation whose appearance draws
    // object 8.
    std::ofstream(input_, std::ios::binary | std::ios::trunc) << EtsDamagedPdfWithAnnotation();
    auto job = RunJob(Config(KompaxConfig::kSaveBesideSource));
    ASSERT_EQ(job->GetResult(), Queue::Job::kSuccess) << LogText(*job);
    const JobLogFacts facts = FactsOf(*job);
    EXPECT_EQ(facts.libraryReports, 0) << LogText(*job);
    // Nor does it draw annotations: the image of the annotation's appearance is unused.
    EXPECT_TRUE(facts.annotationImageUnused);
    // The job's own messages are there.
    EXPECT_NE(LogText(*job).find("Status:  Scanning PDF..."), std::string::npos) << LogText(*job);
}

// The settings file's errQuiet and drawAnnotations reach the job's run; a file that names
// neither leaves the job's own switches.
TEST_F(PDFKompaxJobTest, TheSettingsFilesSwitchesReachTheRun) {
    // Each settings text with whether library reports appear and whether annotations are drawn.
    const struct {
        const char* file;
        bool reports;
        bool annotationsDrawn;
    } cases[] = {
        {"", false, false},
        {"errQuiet no\n", true, false},
        {"drawAnnotations yes\n", false, true},
        {"errQuiet no\ndrawAnnotations yes\n", true, true},
        {"errQuiet yes\ndrawAnnotations no\n", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Each case starts from a fresh damaged input.
        std::ofstream(input_, std::ios::binary | std::ios::trunc) << EtsDamagedPdfWithAnnotation();
        // Earlier outputs are removed so every case's output takes the same name beside the input.
        for (const auto& entry : fs::directory_iterator(scratch_ / "in"))
            if (entry.path() != input_) fs::remove(entry.path());
        auto job = RunJobWithSettingsFile(c.file);
        ASSERT_EQ(job->GetResult(), Queue::Job::kSuccess) << LogText(*job);
        const JobLogFacts facts = FactsOf(*job);
        EXPECT_EQ(facts.libraryReports > 0, c.reports) << LogText(*job);
        // Drawn annotations use object 8, so the unused-image message is absent exactly when
        // annotations are drawn.
        EXPECT_EQ(facts.annotationImageUnused, !c.annotationsDrawn);
    }
}

TEST(PDFKompaxJobMessages, EveryEngineResultHasItsText) {
    // Each engine result code with its text; any code outside the list, such as -1, gives the same
    // text as the internal error.
    const std::pair<int, const char*> table[] = {
        {ETS_BAD_ARGUMENTS, "Internal argument error"},
        {ETS_SCAN_FAILED, "Error scanning PDF"},
        {ETS_WRITE_FAILED, "Error writing output PDF"},
        {ETS_NOT_PERMITTED, "Correct password needed to process encrypted PDF"},
        {ETS_CANNOT_OPEN, "Failed to open input PDF"},
        {ETS_OUT_OF_MEMORY, "Memory allocation error"},
        {ETS_INTERNAL_ERROR, "Unknown error"},
        {-1, "Unknown error"},
    };
    for (const auto& row : table)
        EXPECT_STREQ(EngineErrorMessage(row.first), row.second) << row.first;
}

TEST(PDFKompaxJobProgress, PhasesShareTheProgressThirtySeventy) {
    PDFKompaxJob job(FileManager::File("/nonexistent/x.pdf"), std::make_shared<KompaxConfig>(),
                     false, nullptr);
    // Returns 0 so the engine goes on.
    EXPECT_EQ(PDFKompaxJob::ProgressCallback(&job, 0.5), 0);
    // No phase has begun, so the fraction given is stored as it is.
    EXPECT_DOUBLE_EQ(job.GetFraction(), 0.5);  // before the first phase: unchanged
    EXPECT_EQ(PDFKompaxJob::TickCallback(&job), 0);
    EXPECT_EQ(PDFKompaxJob::ProgressCallback(&job, 0.5), 0);
    // The first phase holds the first 30 percent: 0.5 * 0.30 = 0.15.
    EXPECT_DOUBLE_EQ(job.GetFraction(), 0.15);
    EXPECT_EQ(PDFKompaxJob::TickCallback(&job), 0);
    EXPECT_EQ(PDFKompaxJob::ProgressCallback(&job, 0.5), 0);
    // The second phase holds the other 70 percent after 0.30: 0.30 + 0.5 * 0.70 = 0.65.
    EXPECT_DOUBLE_EQ(job.GetFraction(), 0.65);
    // A fraction out of range stops the run instead of throwing through the engine.
    EXPECT_EQ(PDFKompaxJob::ProgressCallback(&job, 7.0), -1);
    // After a cancel request both callbacks answer -1, which stops the engine's run.
    job.GetImpl().RequestCancel();
    EXPECT_EQ(PDFKompaxJob::CheckCallback(&job), -1);
    EXPECT_EQ(PDFKompaxJob::StatusCallback(&job, "Scanning PDF..."), -1);
}

// The manifest's features of each corpus file, by its path below the corpus.
std::map<std::string, std::string> CorpusFeatures() {
    std::map<std::string, std::string> features;
    std::ifstream in(fs::path(KOMPAX_CORPUS_DIR) / "MANIFEST.tsv");
    for (std::string line; std::getline(in, line);) {
        std::stringstream row(line);
        std::string path, bytes, source, list;
        // Columns are path, size, source and features; only the first and last are kept.
        std::getline(row, path, '\t');
        std::getline(row, bytes, '\t');
        std::getline(row, source, '\t');
        std::getline(row, list, '\t');
        features[path] = "," + list + ",";
    }
    return features;
}

TEST(PDFKompaxJobQueue, CorpusFilesThroughFourRunnersGiveValidOutputs) {
    fs::path corpus = fs::path(KOMPAX_CORPUS_DIR) / "qpdf";
    // The corpus and qpdf must be present; the checks' outcome is decided by these macros.
    KOMPAX_REQUIRE_CORPUS();
    KOMPAX_REQUIRE_TOOL("qpdf");
    std::vector<fs::path> candidates;
    for (const auto& entry : fs::directory_iterator(corpus))
        if (entry.path().extension() == ".pdf" && entry.file_size() <= 200000)
            candidates.push_back(entry.path());
    // Sorted so the same files are chosen on every run.
    std::sort(candidates.begin(), candidates.end());
    std::vector<fs::path> inputs;
    for (const auto& path : candidates) {
        // At most 16 inputs, taken from the candidates that qpdf accepts.
        if (inputs.size() == 16) break;
        // A return of 0 means qpdf exited with status 0, so only files it finds valid are used.
        if (std::system(("qpdf --check '" + path.string() + "' >/dev/null 2>&1").c_str()) == 0)
            inputs.push_back(path);
    }
    // At least four, so each of the four runners can get work.
    ASSERT_GE(inputs.size(), 4u);

    // All jobs share this folder; the inputs come from one directory, so their names do not
    // collide.
    fs::path out = fs::temp_directory_path() / ("kompax-pdfjob-queue-" + std::to_string(getpid()));
    fs::remove_all(out);
    auto config = std::make_shared<KompaxConfig>();
    config->OutputHandling = KompaxConfig::kSaveInFolder;
    config->OutputDestination = out.string();
    // Four runners work the jobs at once, all submitted before Start.
    auto queue = Queue::Manager::Create(4);
    std::vector<std::shared_ptr<PDFKompaxJob>> jobs;
    for (const auto& input : inputs) {
        jobs.push_back(std::make_shared<PDFKompaxJob>(FileManager::File(input.string()), config,
                                                      false, nullptr));
        queue->Submit(jobs.back(), 0);
    }
    queue->Start();
    const std::map<std::string, std::string> featureList = CorpusFeatures();
    auto features = [&featureList](const std::string& path) {
        auto it = featureList.find(path);
        return it == featureList.end() ? std::string() : it->second;
    };
    int succeeded = 0;
    // One deadline for all jobs: jobs are waited for in submit order, and a late one leaves less
    // time for the rest.
    auto deadline = std::chrono::steady_clock::now() + 300s;
    for (auto& job : jobs) {
        while (job->GetState() != Queue::Job::kFinished &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        // A job not finished by the deadline ends the test here, before the queue is shut down.
        ASSERT_EQ(job->GetState(), Queue::Job::kFinished) << job->GetInput();
        // Each input passed qpdf --check: one that is not encrypted must come through. An
        // encrypted one may be refused (it needs a password), cleanly.
        const std::string name = fs::path(job->GetInput()).filename().string();
        // The manifest names files by path below the corpus, hence the "qpdf/" prefix.
        const bool encrypted = features("qpdf/" + name).find(",encrypted") != std::string::npos;
        if (job->GetResult() != Queue::Job::kSuccess) {
            EXPECT_TRUE(encrypted) << job->GetInput() << " failed";
            continue;
        }
        ++succeeded;
        ASSERT_TRUE(job->GetOutput()) << job->GetInput();
        std::string output = job->GetOutput()->GetPath();
        int status = std::system(("qpdf --check '" + output + "' >/dev/null 2>&1").c_str());
        // WEXITSTATUS takes qpdf's exit code from the status that system returns.
        EXPECT_EQ(WEXITSTATUS(status), 0) << output << " from " << job->GetInput();
    }
    EXPECT_GE(succeeded, 4);
    // The runners are stopped before their output folder is removed.
    queue->Shutdown();
    fs::remove_all(out);
}

}  // namespace
}  // namespace Orvane
