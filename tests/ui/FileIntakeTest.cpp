// The file intake: which files count as PDF files, which folders the walk enters, and how
// plain and encrypted files become jobs (order, "skip_encrypted", the password prompt with
// open and owner passwords, Cancel). Encrypted fixtures are made with qpdf.
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <wx/frame.h>
#include <wx/modalhook.h>
#include <wx/stattext.h>
#include <wx/textdlg.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <future>

#include "QueueTestSupport.h"
#include "tests/support/KompaxTest.h"
#include "ui/FileIntake.h"

namespace {

namespace fs = std::filesystem;
using kompax_test::Scratch;
using kompax_test::WriteAll;
using Orvane::KompaxConfig;
using Orvane::PDFKompaxJob;

std::string Blanks(std::size_t n) {
    return std::string(n, ' ');
}

// Every case in turn overwrites the one scratch file, and LooksLikePdf must answer from its bytes
// alone. The cases hold the header just before, across and after a read boundary, and also at
// offset 1024, just past the first kilobyte. Files with no header, a header cut short, or a header
// in lower case must all be refused.
TEST(LooksLikePdf, DecidesOnTheFirstCharacterThatIsNotWhiteSpace) {
    Scratch scratch("sniff");
    struct Case {
        const char* name;
        std::string bytes;
        bool pdf;
    } cases[] = {
        {"header", "%PDF-1.4\n%\xe2\xe3\n", true},
        {"two blank lines and spaces", "\n\r\n   \t%PDF-1.4\n", true},
        {"PostScript", "%!PS-Adobe-3.0\n", false},
        // The percent sign three bytes before the end of the first chunk: the missing two
        // bytes are read.
        {"125 blanks", Blanks(125) + "%PDF-1.4\n", true},
        {"126 blanks", Blanks(126) + "%PDF-1.4\n", true},
        {"300 blanks", Blanks(300) + "%PDF-1.4\n", true},
        {"empty", "", false},
        {"200 blanks", Blanks(200), false},
        {"NUL then text", std::string("\0abc", 4), false},
        {"header cut short", Blanks(10) + "%PDF", false},
        {"text first", "Hello %PDF-1.4", false},
        {"lower case", "%pdf-1.4", false},
        // Only the first kilobyte is looked at.
        {"1024 blanks", Blanks(1024) + "%PDF-1.4\n", false},
    };
    for (const Case& c : cases) {
        const fs::path path = scratch / "file";
        WriteAll(path, c.bytes);
        EXPECT_EQ(Orvane::LooksLikePdf(path.string()), c.pdf) << c.name;
    }
    // A path that does not exist and a path that names a folder both give false, not an error.
    EXPECT_FALSE(Orvane::LooksLikePdf((scratch / "missing").string()));
    EXPECT_FALSE(Orvane::LooksLikePdf(scratch.Path().string()));
}

// Opening a FIFO for reading blocks until some writer opens it, so LooksLikePdf must not wait on
// one. It runs on its own thread so that a hang shows as a failed check after twenty seconds
// instead of a test that never ends.
TEST(LooksLikePdf, AFifoWithoutWriterIsNotWaitedFor) {
    Scratch scratch("sniff-fifo");
    const fs::path fifo = scratch / "pipe.pdf";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    auto answer = std::async(std::launch::async, [&] { return Orvane::LooksLikePdf(fifo); });
    const bool done = answer.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    // A std::async future waits for its task when it is destroyed. A still-blocked check would
    // therefore keep the test from ending unless a writer releases the open first.
    if (!done) {
        // Let the blocked open go so the test can end.
        FILE* writer = std::fopen(fifo.c_str(), "w");
        if (writer) std::fclose(writer);
    }
    ASSERT_TRUE(done) << "the check blocked on a FIFO";
    // A FIFO counts as not a PDF, even when it is named "pipe.pdf".
    EXPECT_FALSE(answer.get());
}

// Turns the walker's files into paths relative to root and sorts them, so the expected lists do
// not depend on the order the file system lists entries in.
std::vector<std::string> Names(const std::vector<Orvane::FileManager::File>& files,
                               const fs::path& root) {
    std::vector<std::string> names;
    for (const auto& file : files)
        names.push_back(fs::path(file.GetPath()).lexically_relative(root).string());
    std::sort(names.begin(), names.end());
    return names;
}

// The expected list shows the rules: ".svn" and "_svn" folders are left out at any depth, but
// "caps/.SVN" is entered, so the match is exact in letter case. Hidden files and an upper-case
// ".PDF" are taken, while "fake.pdf" is refused by its content.
TEST(VersionControlSkipper, SkipsSubversionFoldersSymlinkedFoldersAndOtherFiles) {
    Scratch scratch("walk");
    const fs::path root = scratch / "drop";
    for (const char* dir : {"", ".svn", "_svn", "sub/.svn", "caps/.SVN", "deep/a/b"})
        fs::create_directories(root / dir);
    for (const char* pdf : {"a.pdf", ".svn/b.pdf", "_svn/e.pdf", "sub/.svn/c.pdf",
                            "caps/.SVN/d.pdf", "deep/a/b/f.PDF", ".hidden.pdf"})
        kompax_test::WriteAll(root / pdf, "%PDF-1.4\n");
    WriteAll(root / "notes.txt", "not a pdf");
    WriteAll(root / "fake.pdf", "%!PS");
    WriteAll(root / ".svn" / "entries", "");
    WriteAll(root / "_svn" / "entries", "");
    WriteAll(root / "caps" / ".SVN" / "entries", "");
    // Had the walk followed this link, every file would show up again under "loop/" or the walk
    // would never end; the expected list has no such entries.
    fs::create_directory_symlink(root, root / "loop");  // a link back up
    ASSERT_EQ(mkfifo((root / "pipe.pdf").c_str(), 0600), 0);

    Orvane::VersionControlSkipper walker;
    walker.Take(root.string());
    EXPECT_EQ(Names(walker.plain, root),
              (std::vector<std::string>{".hidden.pdf", "a.pdf", "caps/.SVN/d.pdf", "deep/a/b/f.PDF",
                                        "sub/.svn/c.pdf"}));
    // None of these unencrypted files is sorted into the encrypted list.
    EXPECT_TRUE(walker.encrypted.empty());

    // A ".svn" folder handed in itself is walked; so is a single file, and a missing path
    // is passed over.
    Orvane::VersionControlSkipper direct;
    direct.Take((root / ".svn").string());
    direct.Take((root / "a.pdf").string());
    direct.Take((root / "missing.pdf").string());
    // A non-PDF file handed over directly is also left out of plain, like the missing path.
    direct.Take((root / "notes.txt").string());
    EXPECT_EQ(Names(direct.plain, root), (std::vector<std::string>{".svn/b.pdf", "a.pdf"}));
}

// Fixtures for the probe and the password prompt: a plain file and encrypted copies.
class IntakeFixture : public ::testing::Test {
protected:
    // Each test gets a fresh "in" folder holding one small unencrypted PDF, which the other
    // fixtures and files copy from.
    void SetUp() override {
        folder_ = fs::path(kompax_test::ScratchDir()) / "in";
        fs::create_directories(folder_);
        kompax_test::WriteSmallPdf(folder_ / "plain.pdf");
    }
    // Encrypts a copy of plain.pdf with qpdf. A failed encryption marks the test failed, but the
    // path is still returned so the test goes on.
    fs::path Encrypted(const std::string& name, const std::string& user, const std::string& owner) {
        const fs::path out = folder_ / name;
        EXPECT_TRUE(kompax_test::EncryptPdf(folder_ / "plain.pdf", out, user, owner));
        return out;
    }
    fs::path folder_;
};

// One record per submitted job: the input's file name only, plus the config and job pointers,
// which the tests compare by identity or run.
struct Submitted {
    std::string file;
    std::shared_ptr<KompaxConfig> config;
    std::shared_ptr<PDFKompaxJob> job;
};

// Stands in for the window side of the intake and only records what it is asked and told. With no
// intake window there is nothing to parent dialogs to.
class RecordingHost : public Orvane::IntakeHost {
public:
    wxWindow* IntakeWindow() override { return nullptr; }
    void SubmitJob(const std::shared_ptr<PDFKompaxJob>& job) override {
        jobs.push_back(
            {fs::path(job->GetInputFile().GetPath()).filename().string(), job->GetConfig(), job});
    }
    // Storing the job count at this call shows when the intake calls it; the tests expect 1, that
    // is, right after the first job went in.
    void FirstSubmission() override {
        ++firstSubmissions;
        firstAt = jobs.size();
    }
    bool SkipEncrypted() override { return skipEncrypted; }
    bool DumpOptions() override { return false; }
    void NoConfiguration() override { ++noConfiguration; }
    void FilesNotTaken(const std::vector<Orvane::NotTaken>& files) override {
        notTaken.push_back(files);
    }

    std::vector<Submitted> jobs;
    std::vector<std::vector<Orvane::NotTaken>> notTaken;  // one entry per time told
    int firstSubmissions = 0;
    std::size_t firstAt = 0;
    int noConfiguration = 0;
    bool skipEncrypted = false;
};

// Answers the password prompt without showing it: the next queued text, or Cancel for an
// empty optional.
class PasswordAnswers : public wxModalDialogHook {
public:
    // The hook is live for exactly this object's lifetime, so each test's answers apply only to
    // the dialogs opened inside its scope.
    PasswordAnswers() { Register(); }
    ~PasswordAnswers() override { Unregister(); }
    std::deque<std::pair<bool, std::string>> answers;  // (accepted, text)
    int shown = 0;
    wxString message, caption;

protected:
    // A return other than wxID_NONE stops the toolkit from showing the dialog and becomes its
    // result. Every dialog is counted, even one answered with Cancel because it is not a text
    // entry or no answers are left.
    int Enter(wxDialog* dialog) override {
        ++shown;
        auto* entry = dynamic_cast<wxTextEntryDialog*>(dialog);
        if (entry == nullptr || answers.empty()) return wxID_CANCEL;
        message.clear();
        // The prompt's text is rebuilt from the static labels inside the dialog, so it can be
        // compared with the program's message constant.
        for (wxWindow* child : entry->GetChildren())
            if (auto* text = dynamic_cast<wxStaticText*>(child)) message += text->GetLabel();
        caption = entry->GetTitle();
        const auto answer = answers.front();
        answers.pop_front();
        if (!answer.first) return wxID_CANCEL;
        // Setting the entry's value before returning OK lets the intake read the queued text as if
        // it had been typed.
        entry->SetValue(wxString::FromUTF8(answer.second));
        return wxID_OK;
    }
    void Exit(wxDialog*) override {}
};

// A config with only its name set; the tests tell configs apart by pointer, not by content.
std::shared_ptr<KompaxConfig> Config(const char* name) {
    auto config = std::make_shared<KompaxConfig>();
    config->Name = Orvane::RString(name);
    return config;
}

// Runs the job on the calling thread and reports its outcome, so the tests can check that a
// password reached the engine.
int RunJob(const std::shared_ptr<PDFKompaxJob>& job) {
    job->Execute();
    return job->GetResult();
}

// The probe moves to encrypted only the file that needs a password to open. "owner-only.pdf" opens
// without one, and "broken.pdf" has only a header, yet both stay with the plain files.
TEST_F(IntakeFixture, TheProbeSortsPlainAndEncryptedFiles) {
    KOMPAX_REQUIRE_TOOL("qpdf");
    Encrypted("locked.pdf", "open-me", "own-me");
    Encrypted("owner-only.pdf", "", "own-me");  // opens without a password, full permissions
    WriteAll(folder_ / "broken.pdf", "%PDF-1.4\nnothing else");
    Orvane::VersionControlSkipper walker;
    walker.Take(folder_.string());
    EXPECT_EQ(Names(walker.plain, folder_),
              (std::vector<std::string>{"broken.pdf", "owner-only.pdf", "plain.pdf"}));
    EXPECT_EQ(Names(walker.encrypted, folder_), (std::vector<std::string>{"locked.pdf"}));
}

// Two files under two configs give four jobs: every file under C1 in the order handed over, then
// every file under C2. FirstSubmission is called once, after the first of them.
TEST_F(IntakeFixture, JobsGoInConfigurationByConfigurationAndTheFirstOneShowsTheQueue) {
    kompax_test::WriteSmallPdf(folder_ / "second.pdf");
    RecordingHost host;
    const auto c1 = Config("C1"), c2 = Config("C2");
    wxArrayString paths;
    paths.Add(wxString::FromUTF8((folder_ / "plain.pdf").string()));
    paths.Add(wxString::FromUTF8((folder_ / "second.pdf").string()));
    const auto result = Orvane::ProcessFiles(paths, {c1, c2}, host);
    EXPECT_EQ(result.submitted, 4u);
    ASSERT_EQ(host.jobs.size(), 4u);
    const std::pair<std::string, std::shared_ptr<KompaxConfig>> expected[] = {
        {"plain.pdf", c1}, {"second.pdf", c1}, {"plain.pdf", c2}, {"second.pdf", c2}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(host.jobs[i].file, expected[i].first) << i;
        EXPECT_EQ(host.jobs[i].config, expected[i].second) << i;
    }
    EXPECT_EQ(host.firstSubmissions, 1);
    EXPECT_EQ(host.firstAt, 1u);
}

// With no configuration the host is told once and no file is looked at for submission.
TEST_F(IntakeFixture, AnEmptyListTakesNothingAndSaysSo) {
    RecordingHost host;
    wxArrayString paths;
    paths.Add(wxString::FromUTF8((folder_ / "plain.pdf").string()));
    EXPECT_EQ(Orvane::ProcessFiles(paths, {}, host).submitted, 0u);
    EXPECT_TRUE(host.jobs.empty());
    EXPECT_EQ(host.noConfiguration, 1);
}

// "plain.pdf/inside.pdf" treats a file as a folder and is reported as missing. The told list
// follows the cases' order because they are handed over in that order, between the walked folder
// and plain.pdf.
TEST_F(IntakeFixture, HandedOverFilesThatAreNotTakenAreToldOnceWithTheirReasons) {
    using Orvane::NotTaken;
    // A folder's own non-PDF files are passed over without a word; what is handed over by
    // itself and not taken is told, in the order handed over, after the good files went in.
    WriteAll(folder_ / "x.pdf", "just text\n");
    WriteAll(folder_ / "notes.txt", "notes\n");
    WriteAll(folder_ / "empty.pdf", "");
    fs::create_directories(folder_ / "walked");
    WriteAll(folder_ / "walked" / "readme.txt", "text\n");
    ASSERT_EQ(::mkfifo((folder_ / "pipe.pdf").c_str(), 0600), 0);
    const struct {
        const char* name;
        NotTaken::Reason reason;
        const char* text;
    } cases[] = {
        {"x.pdf", NotTaken::kNotPdf, "not a PDF file"},
        {"notes.txt", NotTaken::kNotPdf, "not a PDF file"},
        {"empty.pdf", NotTaken::kEmpty, "the file is empty"},
        {"missing.pdf", NotTaken::kMissing, "the file does not exist"},
        {"plain.pdf/inside.pdf", NotTaken::kMissing, "the file does not exist"},
        {"pipe.pdf", NotTaken::kNotRegular, "not a regular file"},
    };
    RecordingHost host;
    wxArrayString paths;
    paths.Add(wxString::FromUTF8((folder_ / "walked").string()));
    for (const auto& c : cases) paths.Add(wxString::FromUTF8((folder_ / c.name).string()));
    paths.Add(wxString::FromUTF8((folder_ / "plain.pdf").string()));
    const auto result = Orvane::ProcessFiles(paths, {Config("C")}, host);
    // Only plain.pdf goes in; the walked folder holds nothing but a text file.
    EXPECT_EQ(result.submitted, 1u);
    ASSERT_EQ(host.notTaken.size(), 1u);
    const std::vector<NotTaken>& told = host.notTaken.front();
    ASSERT_EQ(told.size(), std::size(cases));
    const wxString message = Orvane::NotTakenMessage(told);
    for (std::size_t i = 0; i < told.size(); ++i) {
        const std::string path = (folder_ / cases[i].name).string();
        EXPECT_EQ(told[i].path, path) << i;
        EXPECT_EQ(told[i].reason, cases[i].reason) << path;
        // Each line of the message has the form "path: reason text".
        EXPECT_NE(message.Find(wxString::FromUTF8(path + ": " + cases[i].text)), wxNOT_FOUND)
            << message;
    }
    EXPECT_EQ(message.Find("readme"), wxNOT_FOUND) << message;
    // "plain.pdf/inside.pdf" contains the name plain.pdf, so the check looks for it as a whole
    // line to show that the good file is not listed.
    EXPECT_EQ(message.Find("plain.pdf\n"), wxNOT_FOUND) << message;

    // Only the good files: nothing to tell.
    RecordingHost quiet;
    // With nothing to report, FilesNotTaken is not called at all, not even with an empty list.
    Orvane::ProcessFiles(wxArrayString(1, wxString::FromUTF8((folder_ / "walked").string())),
                         {Config("C")}, quiet);
    EXPECT_TRUE(quiet.notTaken.empty());
}

// Files of a folder walk named like PDF files that cannot be taken are told with their
// reasons, in the one message of the intake; files of other kinds stay silent.
TEST_F(IntakeFixture, AWalkedFolderTellsItsPdfNamedFilesThatAreNotTaken) {
    using Orvane::NotTaken;
    // Within a walk only files named like PDF files are reported, the ".PDF" in capitals included.
    // good.pdf and sub/inner.pdf make the two submissions.
    const fs::path drop = folder_ / "drop";
    fs::create_directories(drop / "sub");
    kompax_test::WriteSmallPdf(drop / "good.pdf");
    WriteAll(drop / "x.pdf", "just some text, no PDF header\n");
    WriteAll(drop / "empty.pdf", "");
    WriteAll(drop / "notes.txt", "notes\n");
    WriteAll(drop / "picture.png", "\x89PNG");
    WriteAll(drop / "sub" / "Scan.PDF", "text in capitals\n");
    kompax_test::WriteSmallPdf(drop / "sub" / "inner.pdf");
    ASSERT_EQ(::mkfifo((drop / "pipe.pdf").c_str(), 0600), 0);
    RecordingHost host;
    wxArrayString paths(1, wxString::FromUTF8(drop.string()));
    const auto result = Orvane::ProcessFiles(paths, {Config("C")}, host);
    EXPECT_EQ(result.submitted, 2u);
    ASSERT_EQ(host.notTaken.size(), 1u);
    const std::vector<NotTaken>& told = host.notTaken.front();
    // Sub-folders first, then the folder's own files, each by name.
    const std::pair<const char*, NotTaken::Reason> expected[] = {
        {"sub/Scan.PDF", NotTaken::kNotPdf},
        {"empty.pdf", NotTaken::kEmpty},
        {"pipe.pdf", NotTaken::kNotRegular},
        {"x.pdf", NotTaken::kNotPdf},
    };
    ASSERT_EQ(told.size(), std::size(expected));
    for (std::size_t i = 0; i < told.size(); ++i) {
        EXPECT_EQ(told[i].path, (drop / expected[i].first).string()) << i;
        EXPECT_EQ(told[i].reason, expected[i].second) << told[i].path;
    }
    const wxString message = Orvane::NotTakenMessage(told);
    EXPECT_NE(message.Find(wxString::FromUTF8((drop / "x.pdf").string() + ": not a PDF file")),
              wxNOT_FOUND)
        << message;
    EXPECT_NE(
        message.Find(wxString::FromUTF8((drop / "empty.pdf").string() + ": the file is empty")),
        wxNOT_FOUND)
        << message;
    for (const char* silent : {"notes.txt", "picture.png", "good.pdf", "inner.pdf"})
        EXPECT_EQ(message.Find(silent), wxNOT_FOUND) << silent << ": " << message;
}

// A folder's files go in by name (letter case aside), not in the order the file system lists
// them; its sub-folders, also by name, come first.
TEST_F(IntakeFixture, AWalkedFolderIsQueuedByName) {
    // Creating the files with falling numbers and alternating 'a' and 'B' prefixes gives
    // "a47.pdf", "B45.pdf", …, "B01.pdf", so the creation order is not the expected order. In byte
    // order every "B" name would come before every "a" name.
    const fs::path drop = folder_ / "many";
    std::vector<std::string> names;
    for (int i = 0; i < 24; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%c%02d.pdf", i % 2 ? 'B' : 'a', 47 - i * 2);
        names.push_back(name);
    }
    fs::create_directories(drop / "zz-sub");
    fs::create_directories(drop / "Sub");
    for (const std::string& name : names) kompax_test::WriteSmallPdf(drop / name);
    kompax_test::WriteSmallPdf(drop / "zz-sub" / "first.pdf");
    kompax_test::WriteSmallPdf(drop / "Sub" / "second.pdf");
    RecordingHost host;
    Orvane::ProcessFiles(wxArrayString(1, wxString::FromUTF8(drop.string())), {Config("C")}, host);
    // The case-blind order puts all "a" names first (a03 … a47), then the "B" names (B01 … B45).
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return ::strcasecmp(a.c_str(), b.c_str()) < 0;
    });
    // The sub-folders come first, "Sub" before "zz-sub", so second.pdf is queued before first.pdf.
    names.insert(names.begin(), {"second.pdf", "first.pdf"});
    std::vector<std::string> queued;
    for (const Submitted& job : host.jobs) queued.push_back(job.file);
    EXPECT_EQ(queued, names);
}

// "link/../b.pdf" names the b.pdf beside the link's target, as the system resolves it; the
// text rewrite to "b.pdf" beside the link would take another file.
TEST_F(IntakeFixture, AStepUpAfterASymbolicLinkIsResolvedByTheSystem) {
    // "link" points at real/inner, so "link/.." is real, and its target.pdf differs from the
    // folder's own target.pdf.
    const fs::path real = folder_ / "real" / "inner";
    fs::create_directories(real);
    kompax_test::WriteSmallPdf(folder_ / "real" / "target.pdf");
    kompax_test::WriteSmallPdf(folder_ / "target.pdf");  // the file a text rewrite names
    fs::create_directory_symlink(real, folder_ / "link");
    RecordingHost host;
    const std::string given = (folder_ / "link").string() + "/../target.pdf";
    Orvane::ProcessFiles(wxArrayString(1, wxString::FromUTF8(given)), {Config("C")}, host);
    ASSERT_EQ(host.jobs.size(), 1u);
    // The job's input path is the resolved one under the canonical real folder, not the path as
    // given.
    EXPECT_EQ(host.jobs[0].job->GetInputFile().GetPath(),
              (fs::canonical(folder_ / "real") / "target.pdf").string());
    // A folder handed over the same way is walked where the system finds it.
    RecordingHost walked;
    // "link/.." is walked as the real folder, which holds target.pdf and the empty inner folder,
    // so there is one job.
    Orvane::ProcessFiles(wxArrayString(1, wxString::FromUTF8((folder_ / "link").string() + "/..")),
                         {Config("C")}, walked);
    ASSERT_EQ(walked.jobs.size(), 1u);
    EXPECT_EQ(walked.jobs[0].job->GetInputFile().GetPath(),
              (fs::canonical(folder_ / "real") / "target.pdf").string());
    // A path through a folder that does not exist, and a path without "..", both come back
    // unchanged.
    EXPECT_EQ(Orvane::ResolveParentSteps("/no/such/../a.pdf"), "/no/such/../a.pdf");
    EXPECT_EQ(Orvane::ResolveParentSteps("/plain/a.pdf"), "/plain/a.pdf");
}

// With a limit of three, f0 to f2 are named, and the two left over from five are counted. A single
// file gets a heading in the singular.
TEST(NotTakenMessage, NamesAtMostTheLimitAndCountsTheRest) {
    std::vector<Orvane::NotTaken> files;
    for (int i = 0; i < 5; ++i)
        files.push_back({"/in/f" + std::to_string(i) + ".pdf", Orvane::NotTaken::kNotPdf});
    const wxString text = Orvane::NotTakenMessage(files, 3);
    EXPECT_NE(text.Find("/in/f2.pdf: not a PDF file"), wxNOT_FOUND) << text;
    EXPECT_EQ(text.Find("/in/f3.pdf"), wxNOT_FOUND) << text;
    EXPECT_NE(text.Find("... and 2 more"), wxNOT_FOUND) << text;
    EXPECT_TRUE(Orvane::NotTakenMessage({files[0]}).StartsWith("This file was not processed:"));
}

// Although the locked file is handed over first, it is queued after plain.pdf and no prompt
// appears.
TEST_F(IntakeFixture, SkipEncryptedQueuesThemLastWithoutAsking) {
    KOMPAX_REQUIRE_TOOL("qpdf");
    Encrypted("a-locked.pdf", "open-me", "own-me");
    PasswordAnswers answers;
    RecordingHost host;
    host.skipEncrypted = true;
    wxArrayString paths;
    paths.Add(wxString::FromUTF8((folder_ / "a-locked.pdf").string()));
    paths.Add(wxString::FromUTF8((folder_ / "plain.pdf").string()));
    Orvane::ProcessFiles(paths, {Config("C")}, host);
    ASSERT_EQ(host.jobs.size(), 2u);
    EXPECT_EQ(host.jobs[0].file, "plain.pdf");
    EXPECT_EQ(host.jobs[1].file, "a-locked.pdf");
    EXPECT_EQ(answers.shown, 0);
    // Queued without a password, the locked file's job fails in the engine.
    EXPECT_EQ(RunJob(host.jobs[1].job), Orvane::Queue::Job::kError);
}

// The prompt's answer is tried as the open (user) password and as the owner password, both
// by the probe and by the job, which then succeeds.
TEST_F(IntakeFixture, TheOpenPasswordAndTheOwnerPasswordBothWork) {
    KOMPAX_NEED_DISPLAY();
    KOMPAX_REQUIRE_TOOL("qpdf");
    const fs::path locked = Encrypted("locked.pdf", "open-me", "own-me");
    // Each password runs through a fresh hook and host, so the prompt count and the
    // first-submission count belong to that run alone.
    for (const char* password : {"open-me", "own-me"}) {
        PasswordAnswers answers;
        answers.answers.push_back({true, password});
        RecordingHost host;
        wxArrayString paths;
        paths.Add(wxString::FromUTF8(locked.string()));
        Orvane::ProcessFiles(paths, {Config("C")}, host);
        EXPECT_EQ(answers.shown, 1) << password;
        // The prompt's text and title are read from the dialog itself and compared with the
        // program's constants.
        EXPECT_EQ(answers.message, Orvane::kPasswordMessage);
        EXPECT_EQ(answers.caption, Orvane::kPasswordCaption);
        ASSERT_EQ(host.jobs.size(), 1u) << password;
        EXPECT_EQ(host.firstSubmissions, 1);
        EXPECT_EQ(RunJob(host.jobs[0].job), Orvane::Queue::Job::kSuccess) << password;
    }
}

// "wrong" opens neither file, so the prompt comes back, and "one" opens first.pdf. second.pdf is
// still locked, so a third prompt appears, and its Cancel queues second.pdf without a password.
// plain.pdf goes in before both encrypted files.
TEST_F(IntakeFixture, EachAnswerQueuesWhatItOpensAndCancelQueuesTheRestWithoutPassword) {
    KOMPAX_NEED_DISPLAY();
    KOMPAX_REQUIRE_TOOL("qpdf");
    const fs::path first = Encrypted("first.pdf", "one", "owner-one");
    const fs::path second = Encrypted("second.pdf", "two", "owner-two");
    PasswordAnswers answers;
    answers.answers.push_back({true, "wrong"});  // opens nothing: asked again
    answers.answers.push_back({true, "one"});
    answers.answers.push_back({false, ""});
    RecordingHost host;
    wxArrayString paths;
    paths.Add(wxString::FromUTF8(first.string()));
    paths.Add(wxString::FromUTF8(second.string()));
    paths.Add(wxString::FromUTF8((folder_ / "plain.pdf").string()));
    Orvane::ProcessFiles(paths, {Config("C")}, host);
    EXPECT_EQ(answers.shown, 3);
    ASSERT_EQ(host.jobs.size(), 3u);
    EXPECT_EQ(host.jobs[0].file, "plain.pdf");
    EXPECT_EQ(host.jobs[1].file, "first.pdf");
    EXPECT_EQ(host.jobs[2].file, "second.pdf");
    EXPECT_EQ(host.firstSubmissions, 1);
    EXPECT_EQ(RunJob(host.jobs[1].job), Orvane::Queue::Job::kSuccess);
    EXPECT_EQ(RunJob(host.jobs[2].job), Orvane::Queue::Job::kError);
}

}  // namespace

namespace {

// A walk that takes long shows a progress dialog; it is gone again afterwards and the walk
// found everything.
TEST_F(IntakeFixture, ALongWalkShowsAProgressDialogAndRemovesIt) {
    // A zero delay makes the progress dialog show at once for a walk of twenty files.
    KOMPAX_NEED_DISPLAY();
    fs::create_directories(folder_ / "many");
    for (int n = 0; n < 20; ++n)
        kompax_test::WriteSmallPdf(folder_ / "many" / ("f" + std::to_string(n) + ".pdf"));
    wxFrame* owner = new wxFrame(nullptr, wxID_ANY, "owner");
    owner->Show();
    // Overrides only IntakeWindow, so that the progress dialog has a shown window to belong to.
    class Host : public RecordingHost {
    public:
        explicit Host(wxWindow* window) : window_(window) {}
        wxWindow* IntakeWindow() override { return window_; }

    private:
        wxWindow* window_;
    } host(owner);
    wxArrayString paths;
    paths.Add(wxString::FromUTF8((folder_ / "many").string()));
    const auto result =
        Orvane::ProcessFiles(paths, {Config("C")}, host, std::chrono::milliseconds(0));
    EXPECT_FALSE(result.canceled);
    EXPECT_EQ(result.submitted, 20u);
    // Handling pending events and one idle pass lets the toolkit finish destroying windows whose
    // deletion was only scheduled.
    kompax_test::ProcessPending();
    wxTheApp->ProcessIdle();
    // Every top-level window other than the owner must be gone or on its way out, so no progress
    // dialog is left behind.
    for (wxWindow* window : wxTopLevelWindows)
        EXPECT_TRUE(window == owner || window->IsBeingDeleted()) << window->GetLabel();
    // The owner frame is destroyed and the idle pass run so that it does not linger into later
    // tests.
    owner->Destroy();
    wxTheApp->ProcessIdle();
}

}  // namespace
