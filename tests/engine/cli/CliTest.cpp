/*
 * Tests the command-line front end. ParseCliArguments turns argv into input and output names, a
 * tag table, help requests and refusals, and CliHelpText describes the tags. CliRun drives an
 * EtsEngineBackend through open, scan and processing, and writes into a CliTemporaryOutput that
 * takes the output's place only on success. CliStatus reports progress and answers cancels. Fake
 * backends stand in for the engine, so each outcome (success, refusal, failed open, cancel,
 * exception, exit) is checked for its status, its messages and the files it leaves. The CliProgram
 * tests run the built binary, some only when qpdf, mutool or the corpus is present.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/EtsEngineBackend.h"
#include "engine/EtsScanPhase.h"
#include "engine/base/EtsLog.h"
#include "engine/base/EtsResult.h"
#include "engine/cli/CliArguments.h"
#include "engine/cli/CliOutputFile.h"
#include "engine/cli/CliRun.h"
#include "engine/cli/CliStatus.h"
#include "engine/options/EtsOptionTable.h"
#include "pdf/core/LibraryError.h"
#include "tests/engine/EtsTestPdf.h"
#include "tests/engine/HostilePdf.h"
#include "tests/support/KompaxTest.h"

namespace fs = std::filesystem;

namespace {

// Puts the program name first, so the parser skips argv[0] as on a real command line. The vector
// is taken by value, so inserting into it leaves the caller's list as it was.
CliArguments Parse(std::vector<const char*> argv) {
    argv.insert(argv.begin(), "pdfkompax-cli");
    return ParseCliArguments(static_cast<int>(argv.size()), argv.data());
}

// One row of the table: the arguments, and either the expected input and output names or a part of
// the expected refusal.
struct ParseCase {
    std::vector<const char*> argv;
    const char* input;
    const char* output;
    const char* error;  // a part of the refusal, or nullptr
};

// The default output puts "-kompaxed" before the file name's last extension (dir/in.x.pdf gives
// dir/in.x-kompaxed.pdf), or adds it with ".pdf" when there is none. "--" ends the tags, so a name
// starting with a dash is a file. The same output given by -o and by position is accepted, while
// two different ones are refused.
TEST(CliArguments, Table) {
    const ParseCase cases[] = {
        {{"in.pdf"}, "in.pdf", "in-kompaxed.pdf", nullptr},
        {{"dir/in.x.pdf"}, "dir/in.x.pdf", "dir/in.x-kompaxed.pdf", nullptr},
        {{"dir/noext"}, "dir/noext", "dir/noext-kompaxed.pdf", nullptr},
        {{"in.pdf", "x.pdf"}, "in.pdf", "x.pdf", nullptr},
        {{"-o", "y.pdf", "in.pdf"}, "in.pdf", "y.pdf", nullptr},
        {{"-o", "y.pdf", "in.pdf", "y.pdf"}, "in.pdf", "y.pdf", nullptr},
        {{"-o", "my file.pdf", "in.pdf"}, "in.pdf", "my file.pdf", nullptr},
        {{"--", "-odd.pdf"}, "-odd.pdf", "-odd-kompaxed.pdf", nullptr},
        {{"dir/"}, "", "", "no output file"},
        {{"-o", "y.pdf", "in.pdf", "z.pdf"}, "", "", "two different outputs"},
        {{"a", "b", "c"}, "", "", "too many file names"},
        {{}, "", "", "no input file"},
        {{"-o", "", "in.pdf"}, "", "", "no output file"},
        {{"-keyLength", "64", "in.pdf"}, "", "", "The value '64' for tag 'keyLength'"},
        {{"-v"}, "", "", "missing value for tag '-v'"},
        {{"-Bogus", "1", "in.pdf"}, "", "", "unknown tag '-Bogus'"},
        {{"-StatusCallbacks", "4096", "in.pdf"}, "", "", "cannot be set from text"},
        {{"-GrayImageResolution", "7,5", "in.pdf"}, "", "", "is a double"},
    };
    // A refusal row only checks that its part appears in the error. Names and outputNamed are
    // compared only for accepted rows.
    for (const auto& c : cases) {
        CliArguments a = Parse(c.argv);
        if (c.error) {
            EXPECT_NE(a.error.find(c.error), std::string::npos) << a.error;
        } else {
            EXPECT_EQ(a.error, "");
            EXPECT_EQ(a.input, c.input);
            EXPECT_EQ(a.output, c.output);
            // Only an output the user chose may replace a file.
            EXPECT_EQ(a.outputNamed, std::string(c.output).find("-kompaxed") == std::string::npos)
                << c.output;
        }
    }
    // --version sets its own flag. verbose follows the value given to -v and is off without it.
    EXPECT_TRUE(Parse({"--version"}).version);
    EXPECT_FALSE(Parse({"in.pdf"}).verbose);
    EXPECT_TRUE(Parse({"-v", "true", "in.pdf"}).verbose);
}

// -screen fills the image settings (gray JPEG quality 60, CCITT for mono images). The quality tag
// given after it, in hex as 0x20, sets its own entry to 32. -password lands in its own field.
TEST(CliArguments, TagsAndPresets) {
    CliArguments a = Parse(
        {"-screen", "-ColorImageJPEGQuality", "0x20", "-password", "pw", "-v", "true", "in.pdf"});
    ASSERT_EQ(a.error, "");
    EXPECT_EQ(etsopt_get_int(a.tags.get(), "ColorImageJPEGQuality"), 32);
    EXPECT_EQ(etsopt_get_int(a.tags.get(), "GrayImageJPEGQuality"), 60);
    EXPECT_STREQ(etsopt_get_string(a.tags.get(), "MonoImageFilter"), "CCITTFaxEncode");
    EXPECT_TRUE(etsopt_get_bool(a.tags.get(), "v"));
    EXPECT_EQ(a.password, "pw");
}

// -help anywhere among the arguments asks for help, and sets no error.
TEST(CliArguments, HelpForms) {
    for (auto argv : std::vector<std::vector<const char*>>{
             {"-h"}, {"-help"}, {"--help"}, {"in.pdf", "-help"}, {"-help", "usage"}}) {
        CliArguments a = Parse(argv);
        EXPECT_TRUE(a.help);
        EXPECT_EQ(a.error, "");
    }
    // The word after -help names one tag, with or without a leading dash. "usage" gives the same
    // text as no tag.
    CliArguments one = Parse({"-help", "keyLength"});
    EXPECT_EQ(one.helpTag, "keyLength");
    EXPECT_EQ(CliHelpText(Parse({"-help", "-keyLength"}).helpTag), CliHelpText("keyLength"));
    EXPECT_EQ(CliHelpText("usage"), CliHelpText(""));
    // An unknown tag is refused, not answered with the whole list.
    for (auto argv :
         std::vector<std::vector<const char*>>{{"-help", "NoSuchTag"}, {"-help", "in.pdf"}}) {
        // A word after -help that is not a tag, even a file name, turns the call into a refusal
        // that quotes it, and help stays off.
        CliArguments unknown = Parse(argv);
        EXPECT_FALSE(unknown.help);
        EXPECT_EQ(unknown.error, std::string("-help: unknown tag '") + argv[1] + "'");
    }
    // One tag's help shows its dashed name and its allowed values (40,128 for keyLength), and no
    // other tag.
    const std::string text = CliHelpText("keyLength");
    EXPECT_NE(text.find("-keyLength"), std::string::npos);
    EXPECT_NE(text.find("40,128"), std::string::npos);
    EXPECT_EQ(text.find("-encrypt"), std::string::npos);
}

// Every name returned by etsopt_tags must appear in the full help on a line of the form "  -name
// ".
TEST(CliArguments, HelpListsEveryTag) {
    const std::string text = CliHelpText("");
    const EtsTagDefinition* table = nullptr;
    CliArguments a = Parse({"in.pdf"});
    // The list ends with a null entry and is released with free once read.
    const char** names = etsopt_tags(a.tags.get());
    ASSERT_NE(names, nullptr);
    int count = 0;
    for (const char** p = names; *p; ++p, ++count) {
        EXPECT_NE(text.find(std::string("  -") + *p + " "), std::string::npos) << *p;
    }
    free(names);
    (void)table;
    // 59 is the number of tags in the table, so adding or removing one changes this count and the
    // help.
    EXPECT_EQ(count, 59);
    EXPECT_NE(text.find("Average,Bicubic,Subsample"), std::string::npos);
    EXPECT_NE(text.find("Resolution for color images"), std::string::npos);
}

// A value the engine would refuse at the start of the run is refused with the tag, the
// value and the range it takes; the lowest value of each range passes.
TEST(CliArguments, OutOfRangeValuesNameTagValueAndRange) {
    // Each refusal names the dashed tag, the value as typed (0x4 stays 0x4) and the range. The
    // lowest value of a range passes. A flate level of 12 is accepted, the range text saying that
    // a level above 9 is coded as 6. Recompression takes level 0.
    struct Case {
        const char* tag;
        const char* value;
        const char* error;  // the whole refusal, or nullptr when accepted
    } cases[] = {
        {"ColorImageJPEGQuality", "3",
         "-ColorImageJPEGQuality 3 is out of range: it takes 5 to 100 (above 100 counts as 100)"},
        {"ColorImageJPEGQuality", "5", nullptr},
        {"GrayImageJPEGQuality", "0x4",
         "-GrayImageJPEGQuality 0x4 is out of range: it takes 5 to 100 (above 100 counts as "
         "100)"},
        {"ColorImageFlateLevel", "2",
         "-ColorImageFlateLevel 2 is out of range: it takes 4 to 9 (a level above 9 is coded as "
         "6)"},
        {"MonoImageFlateLevel", "4", nullptr},
        {"MonoImageFlateLevel", "12", nullptr},
        {"GrayImageResolution", "4.9",
         "-GrayImageResolution 4.9 is out of range: it takes 5 dpi or more"},
        {"MonoImageResolution", "5", nullptr},
        {"ColorImageJPXQuality", "-1",
         "-ColorImageJPXQuality -1 is out of range: it takes 5 or more (100 codes without loss)"},
        {"RecompressStreamsFlateLevel", "0", nullptr},  // the engine takes any level here
    };
    // The whole refusal is compared, so its wording is part of what is tested.
    for (const Case& c : cases) {
        const std::string tag = std::string("-") + c.tag;
        CliArguments a = Parse({tag.c_str(), c.value, "in.pdf"});
        EXPECT_EQ(a.error, c.error ? c.error : "") << c.tag << " " << c.value;
    }
}

// A tag the command line does not name holds the option table's default, but for the front
// end's own (a cross-reference stream), and -help shows the value that the run gets.
TEST(CliArguments, UnnamedTagsHoldTheTablesDefaultsButTheFrontEndsOwn) {
    // Tags whose front-end default differs from the option table's default. Here there is only
    // WriteXRefStream, which the front end sets to true.
    const std::pair<std::string, std::string> own[] = {{"WriteXRefStream", "true"}};
    CliArguments a = Parse({"in.pdf"});
    ASSERT_EQ(a.error, "");
    // Walks the option table up to its row with a null name. Pointer and alias rows are left out
    // of the comparison.
    for (const EtsTagDefinition* row = ets_option_table(); row->name; ++row) {
        if (row->type == ETS_TAG_POINTER || row->type == ETS_TAG_ALIAS) continue;
        SCOPED_TRACE(row->name);
        std::string expected = row->defaultValue;
        for (const auto& entry : own)
            if (entry.first == row->name) expected = entry.second;
        const char* value = etsopt_get_string(a.tags.get(), row->name);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value, expected);
        if (std::string(row->name) == "o") continue;  // the help names the real output instead
        // The help shows an empty default as a pair of quotes. Each default is looked for between
        // spaces, so a longer value that starts with it cannot match.
        const std::string shown = expected.empty() ? "\"\"" : expected;
        EXPECT_NE(CliHelpText(row->name).find(" default " + shown + " "), std::string::npos)
            << CliHelpText(row->name);
    }
}

// The help of -o gives the stem rule rather than a fixed name. Tags that do less than their names
// say carry a note, and the note's text is checked.
TEST(CliArguments, HelpSaysWhatTheOutputDefaultAndTheRemovalsReallyAre) {
    const std::string o = CliHelpText("o");
    EXPECT_EQ(o.find("out.pdf"), std::string::npos) << o;
    EXPECT_NE(o.find("default <stem>-kompaxed.pdf"), std::string::npos) << o;
    const std::string structure = CliHelpText("RemoveStructuredPDF");
    EXPECT_NE(structure.find("Removes Tagged/Structured PDF"), std::string::npos);
    EXPECT_NE(structure.find("note: Has no effect"), std::string::npos) << structure;
    for (const char* tag : {"RemoveBase14Fonts", "RemoveAllFonts"}) {
        // A wrapped line goes on after a newline and 34 spaces. Replacing those 35 characters with
        // one space joins the note, so a phrase split across lines is still found.
        std::string text = CliHelpText(tag);
        // The note is wrapped; read it as one line.
        for (size_t at; (at = text.find("\n" + std::string(34, ' '))) != std::string::npos;)
            text.replace(at, 35, " ");
        EXPECT_NE(text.find("Removes only embedded TrueType programs (/FontFile2)"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("Type 1 and CFF programs (/FontFile, /FontFile3)"), std::string::npos)
            << text;
    }
    EXPECT_NE(CliHelpText("ColorImageJPEGQuality").find("values: 5 to 100"), std::string::npos);
    EXPECT_NE(CliHelpText("WriteXRefStream").find("default true"), std::string::npos);
    const std::string all = CliHelpText("");
    // The full help lists each exit status from 0 to 8 with its word.
    for (const char* status :
         {"0 done", "1 bad arguments", "2 cancelled", "3 scanning", "4 cannot write",
          "5 not permitted", "6 cannot open", "7 out of memory", "8 internal error"}) {
        EXPECT_NE(all.find(status), std::string::npos) << status;
    }
}

// A folder of its own per test, removed afterwards.
class TempFolder {
public:
    // mkdtemp rewrites the six X's in place, so it is given a writable copy of the template that
    // ends in a null byte.
    TempFolder() {
        std::string templ = (fs::temp_directory_path() / "kompax-cli-XXXXXX").string();
        std::vector<char> buffer(templ.begin(), templ.end());
        buffer.push_back('\0');
        path_ = mkdtemp(buffer.data());
    }
    // Uses the error_code overload, so a failed removal does not throw from the destructor.
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    // File("") gives the folder with a trailing separator, which the settings test uses with cd.
    std::string File(const char* name) const { return (path_ / name).string(); }
    // Counts the entries at the top level, files and folders alike. Tests use it to show that no
    // temporary file was left beside the output.
    size_t Count() const {
        size_t n = 0;
        for (auto& e : fs::directory_iterator(path_)) {
            (void)e;
            ++n;
        }
        return n;
    }

private:
    fs::path path_;
};

// Binary mode writes the bytes as given. The stream is a temporary, so the file is closed and
// flushed at the end of the statement.
void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Reads the whole file in binary mode. A file that is not there gives an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An input that opens, is not encrypted and may be changed, so a run goes on past the open step.
struct AlwaysOpen : EtsInputDocument {
    bool IsOk() const override { return true; }
    int ErrorCode() const override { return 0; }
    bool IsEncrypted() const override { return false; }
    bool OkToChange() const override { return true; }
};

// Scan steps that report three pages and do nothing, so ets_scan_phase runs its phase and its
// status calls without a real document.
struct NoPages : EtsScanSteps {
    int BuildObjectTable(EtsOptions&) override { return 0; }
    bool StartDevice(EtsOptions&) override { return true; }
    int PageCount() override { return 3; }
    void ScanPage(int) override {}
    void FinishDevice() override {}
    void PostPass(EtsOptions&) override {}
};

// Writes a few bytes into the output, then answers `result`.
struct WritingBackend : EtsEngineBackend {
    // What ProcessDocument answers when no cancel was asked for. Tests set it to a failure code.
    int result = 0;
    // Counts the calls to Open, so a test can show that a refusal came before any input was read.
    int opened = 0;
    // The passwords Open received, with a null password kept as "(null)".
    std::string ownerSeen, userSeen;
    void PrepareRun(RunContext*) override {}
    // A single -password reaches Open as both the owner and the user password, which
    // SuccessRenamesIntoPlace checks.
    std::unique_ptr<EtsInputDocument> Open(const char*, const char* owner,
                                           const char* user) override {
        ++opened;
        ownerSeen = owner ? owner : "(null)";
        userSeen = user ? user : "(null)";
        return std::make_unique<AlwaysOpen>();
    }
    // Runs the real scan phase, so the front end's status callbacks see the "Scanning PDF..."
    // status.
    int ScanImages(EtsInputDocument&, EtsOptions& options) override {
        NoPages pages;
        return ets_scan_phase(options, pages);
    }
    // Writes into the path it is given. Because the earlier output survives a failed run, that
    // path is a temporary one, not the final output. It logs one detail message at level 6 and one
    // warning, so tests can check which messages each verbosity shows.
    int ProcessDocument(const char* out, EtsInputDocument&, EtsOptions& options) override {
        EtsLogMessage m = ets_log_template_message(6, "Removing unused obj %[obj_num]");
        m.Int("obj_num", 42);
        ets_log(m);
        ets_log_plain(ETS_LOG_WARNING, "Warning 7");
        WriteFile(out, "%PDF-1.4 new");
        // The cancel is checked after the file is written, so a cancelled run leaves a file that
        // the front end itself must remove.
        if (options.callbacks && options.callbacks->check(options.callbacks->user)) return 2;
        return result;
    }
};

// Two anonymous temporary files stand in for stdout and stderr, so CliRun's output can be read
// back. Closing them in the destructor also removes them.
struct Captured {
    FILE* out = tmpfile();
    FILE* err = tmpfile();
    ~Captured() {
        fclose(out);
        fclose(err);
    }
    // Flushes pending writes and rewinds before reading, so each call returns the whole text from
    // the start.
    static std::string Read(FILE* f) {
        fflush(f);
        rewind(f);
        std::string text;
        char buffer[1024];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
        return text;
    }
};

// Builds argv with the program name first and runs CliRun in this process, with the given backend
// and the captured streams. The strings in args outlive the call because the vector is held by
// value.
int RunCli(std::vector<std::string> args, EtsEngineBackend& backend, Captured& io) {
    std::vector<const char*> argv{"pdfkompax-cli"};
    for (auto& a : args) argv.push_back(a.c_str());
    return CliRun(static_cast<int>(argv.size()), argv.data(), &backend, io.out, io.err, false);
}

// The input is 38 bytes and the output 12, so the summary shows (12 - 38) / 38 = -68.4%. The old
// out.pdf is replaced, and only in.pdf and out.pdf remain.
TEST(CliRun, SuccessRenamesIntoPlace) {
    TempFolder dir;
    WriteFile(dir.File("in.pdf"), "%PDF-1.4 original input of some length");
    WriteFile(dir.File("out.pdf"), "old output");
    WritingBackend backend;
    Captured io;
    EXPECT_EQ(RunCli({"-password", "pw", dir.File("in.pdf"), dir.File("out.pdf")}, backend, io), 0);
    EXPECT_EQ(ReadFile(dir.File("out.pdf")), "%PDF-1.4 new");
    EXPECT_EQ(dir.Count(), 2u);  // no temporary file left
    const std::string out = Captured::Read(io.out);
    EXPECT_NE(out.find("38 -> 12 bytes (-68.4%) in "), std::string::npos) << out;
    const std::string err = Captured::Read(io.err);
    EXPECT_NE(err.find("Scanning PDF...\n"), std::string::npos) << err;
    // Detail messages only with -v true; warnings and errors always.
    EXPECT_EQ(err.find("Removing unused obj"), std::string::npos) << err;
    EXPECT_NE(err.find("Warning 7\n"), std::string::npos) << err;
    EXPECT_EQ(backend.ownerSeen, "pw");
    EXPECT_EQ(backend.userSeen, "pw");

    // The same backend runs again with -v true. Now the detail message appears, rendered with its
    // value 42.
    Captured verbose;
    EXPECT_EQ(RunCli({"-v", "true", dir.File("in.pdf"), dir.File("out.pdf")}, backend, verbose), 0);
    const std::string chatty = Captured::Read(verbose.err);
    EXPECT_NE(chatty.find("Removing unused obj 42\n"), std::string::npos) << chatty;
    EXPECT_NE(chatty.find("Warning 7\n"), std::string::npos) << chatty;
}

// Without a named output, the result goes beside the input as in-kompaxed.pdf.
TEST(CliRun, DefaultOutputGoesBesideTheInputAndNeverReplaces) {
    TempFolder dir;
    WriteFile(dir.File("in.pdf"), "%PDF-1.4 original input");
    WritingBackend backend;
    {
        Captured io;
        EXPECT_EQ(RunCli({dir.File("in.pdf")}, backend, io), 0) << Captured::Read(io.err);
        EXPECT_EQ(ReadFile(dir.File("in-kompaxed.pdf")), "%PDF-1.4 new");
    }
    // A second run keeps the first run's output and says so.
    WriteFile(dir.File("in-kompaxed.pdf"), "first run");
    Captured again;
    // The existing default output ends the second run with 1 before the input is opened, so opened
    // stays at 1 from the first run.
    EXPECT_EQ(RunCli({dir.File("in.pdf")}, backend, again), 1);
    EXPECT_EQ(backend.opened, 1);
    EXPECT_EQ(ReadFile(dir.File("in-kompaxed.pdf")), "first run");
    EXPECT_NE(Captured::Read(again.err).find("exists already"), std::string::npos);
    EXPECT_EQ(dir.Count(), 2u);
    // Named, the same file is replaced.
    Captured named;
    // Naming that same file as the output lets the run replace it.
    EXPECT_EQ(RunCli({dir.File("in.pdf"), dir.File("in-kompaxed.pdf")}, backend, named), 0);
    EXPECT_EQ(ReadFile(dir.File("in-kompaxed.pdf")), "%PDF-1.4 new");
}

// An input whose name fits the file system but whose "-kompaxed" name is too long: the
// output cannot be written, which is said with the reason, not taken for a file that exists.
TEST(CliRun, DefaultOutputNameTooLongIsAWriteFailure) {
    // 250 a's and ".pdf" make 254 bytes, under the usual 255-byte name limit. With "-kompaxed" the
    // name grows to 263 bytes, so creating the output fails with ENAMETOOLONG.
    TempFolder dir;
    const std::string input = dir.File((std::string(250, 'a') + ".pdf").c_str());
    WriteFile(input, "%PDF-1.4 original input");
    WritingBackend backend;
    Captured io;
    EXPECT_EQ(RunCli({input}, backend, io), ETS_WRITE_FAILED);
    const std::string err = Captured::Read(io.err);
    EXPECT_EQ(err.find("exists already"), std::string::npos) << err;
    EXPECT_NE(err.find(std::strerror(ENAMETOOLONG)), std::string::npos) << err;
    EXPECT_EQ(backend.opened, 0);
    // Only the input remains, and Open was never called.
    EXPECT_EQ(dir.Count(), 1u);
}

// A named OUTPUT that is there but is not a regular file (a device such as /dev/null, a
// pipe, a folder) is refused before the run: renaming the result onto it would replace a
// device node or a pipe with a plain file.
TEST(CliRun, NamedOutputThatIsNotARegularFileIsRefused) {
    TempFolder dir;
    WriteFile(dir.File("in.pdf"), "%PDF-1.4 original input");
    // A FIFO and an empty folder sit under output names, as things other than regular files.
    ASSERT_EQ(::mkfifo(dir.File("pipe.pdf").c_str(), 0600), 0);
    fs::create_directory(dir.File("folder.pdf"));
    for (const char* name : {"pipe.pdf", "folder.pdf"}) {
        SCOPED_TRACE(name);
        WritingBackend backend;
        Captured io;
        EXPECT_EQ(RunCli({dir.File("in.pdf"), dir.File(name)}, backend, io), ETS_WRITE_FAILED);
        const std::string err = Captured::Read(io.err);
        EXPECT_NE(err.find("is not a regular file"), std::string::npos) << err;
        EXPECT_EQ(backend.opened, 0);
    }
    // symlink_status looks at the entry itself, so this shows the pipe was not replaced by a plain
    // file. The folder stays empty, so nothing was written inside it either.
    EXPECT_EQ(fs::symlink_status(dir.File("pipe.pdf")).type(), fs::file_type::fifo);
    EXPECT_TRUE(fs::is_directory(dir.File("folder.pdf")));
    EXPECT_TRUE(fs::is_empty(dir.File("folder.pdf")));
    // The input, the pipe and the folder.
    EXPECT_EQ(dir.Count(), 3u);
}

// Create makes a temporary file beside x.pdf. A file that appears at x.pdf afterwards makes a
// Commit without replace fail and set exists, and that file is left as it was. Discard then
// removes the temporary, so only x.pdf remains.
TEST(CliOutputFile, CommitWithoutReplaceLeavesAFileThatAppearedMeanwhile) {
    TempFolder dir;
    CliTemporaryOutput t;
    std::string why;
    ASSERT_TRUE(t.Create(dir.File("x.pdf"), &why)) << why;
    WriteFile(t.Path(), "new");
    WriteFile(dir.File("x.pdf"), "someone else's");
    bool exists = false;
    EXPECT_FALSE(t.Commit(&why, false, &exists));
    EXPECT_TRUE(exists);
    EXPECT_NE(why.find("exists already"), std::string::npos) << why;
    EXPECT_EQ(ReadFile(dir.File("x.pdf")), "someone else's");
    t.Discard();
    EXPECT_EQ(dir.Count(), 1u);
}

// Reports the given library messages while opening, then fails to open.
struct FailingOpenBackend : EtsEngineBackend {
    // One library message to raise: its category, a byte position (-1 for none) and its text. A
    // position is printed in parentheses, as "Syntax Error (120)".
    struct Report {
        ErrorCategory category;
        long long position;
        const char* text;
    };
    std::vector<Report> reports;
    // An input that is not OK, with error code 3. CliRun stops after the open with status 6.
    struct Failed : EtsInputDocument {
        bool IsOk() const override { return false; }
        int ErrorCode() const override { return 3; }
        bool IsEncrypted() const override { return false; }
        bool OkToChange() const override { return true; }
    };
    void PrepareRun(RunContext*) override {}
    std::unique_ptr<EtsInputDocument> Open(const char*, const char*, const char*) override {
        // The text is passed as the argument of a "{0:s}" format, so it is never read as a format
        // itself.
        for (const Report& r : reports) ReportLibraryError(r.category, r.position, "{0:s}", r.text);
        return std::make_unique<Failed>();
    }
    int ScanImages(EtsInputDocument&, EtsOptions&) override { return 0; }
    int ProcessDocument(const char*, EtsInputDocument&, EtsOptions&) override { return 0; }
};

// The closing line takes one reason from the reports. An unimplemented feature wins over anything
// before it. Among errors, the first one without a position wins over earlier ones inside objects.
// An error at a position is used when it is the only report, and so is a lone warning. With no
// report the line ends with no reason at all.
TEST(CliRun, CannotOpenSaysWhyWithTheMostTellingLibraryMessage) {
    using R = FailingOpenBackend::Report;
    const struct {
        std::vector<R> reports;
        const char* reason;  // nullptr: no reason after the result text
    } cases[] = {
        // Errors inside objects, met by the rebuild, do not hide the document's own.
        {{{errSyntaxWarning, -1, "PDF file is damaged"},
          {errSyntaxError, 120, "Illegal character '>'"},
          {errSyntaxError, -1, "Couldn't find trailer dictionary"},
          {errSyntaxError, -1, "Couldn't read xref table"}},
         "Couldn't find trailer dictionary"},
        // An unsupported feature is the reason, whatever came before it.
        {{{errSyntaxError, 99, "Unterminated string"},
          {errSyntaxError, -1, "Catalog object is wrong type (null)"},
          {errUnimplemented, -1,
           "Unsupported version/revision (5/6) of Standard security handler"}},
         "Unsupported version/revision (5/6) of Standard security handler"},
        {{{errSyntaxError, 7, "Bad 'Length' attribute in stream"}},
         "Bad 'Length' attribute in stream"},
        {{{errSyntaxWarning, -1, "May not be a PDF file (continuing anyway)"}},
         "May not be a PDF file (continuing anyway)"},
        {{}, nullptr},
    };
    TempFolder dir;
    WriteFile(dir.File("in.pdf"), "%PDF-1.4 input");
    for (const auto& c : cases) {
        FailingOpenBackend backend;
        backend.reports = c.reports;
        Captured io;
        EXPECT_EQ(RunCli({dir.File("in.pdf"), dir.File("out.pdf")}, backend, io), 6);
        const std::string err = Captured::Read(io.err);
        const std::string expected = std::string("pdfkompax-cli: Failed to open input PDF") +
                                     (c.reason ? std::string(": ") + c.reason : "") + "\n";
        EXPECT_NE(err.find(expected), std::string::npos) << err;
        // The library's own lines only with -v true.
        EXPECT_EQ(err.find("Syntax Error"), std::string::npos) << err;
    }
    // With -v true the library's own lines are printed as well, with their positions when they
    // have one.
    FailingOpenBackend backend;
    backend.reports = cases[0].reports;
    Captured io;
    EXPECT_EQ(RunCli({"-v", "true", dir.File("in.pdf"), dir.File("out.pdf")}, backend, io), 6);
    const std::string err = Captured::Read(io.err);
    EXPECT_NE(err.find("Syntax Error (120): Illegal character '>'\n"), std::string::npos) << err;
    EXPECT_NE(err.find("Syntax Warning: PDF file is damaged\n"), std::string::npos) << err;
    // A failed open leaves neither an output nor a temporary file.
    EXPECT_EQ(dir.Count(), 1u);
}

// Status 4 from processing gives the message for a failed write. The temporary file is removed,
// the earlier out.pdf stays, and stdout gets no summary.
TEST(CliRun, FailureLeavesTheEarlierOutputAlone) {
    TempFolder dir;
    WriteFile(dir.File("in.pdf"), "%PDF-1.4 input");
    WriteFile(dir.File("out.pdf"), "old output");
    WritingBackend backend;
    backend.result = 4;
    Captured io;
    EXPECT_EQ(RunCli({dir.File("in.pdf"), dir.File("out.pdf")}, backend, io), 4);
    EXPECT_EQ(ReadFile(dir.File("out.pdf")), "old output");
    EXPECT_EQ(dir.Count(), 2u);
    EXPECT_NE(Captured::Read(io.err).find("pdfkompax-cli: Error writing output PDF\n"),
              std::string::npos);
    EXPECT_EQ(Captured::Read(io.out), "");
}

// g_cliCancelRequested is shared by the whole process and must be reset, or later tests would see
// a cancel. The backend writes its file, then answers 2 on the cancel check, and the run removes
// what it wrote.
TEST(CliRun, CancelLeavesNoFile) {
    TempFolder dir;
    WriteFile(dir.File("in.pdf"), "%PDF-1.4 input");
    WritingBackend backend;
    Captured io;
    g_cliCancelRequested = 1;
    const int rc = RunCli({dir.File("in.pdf"), dir.File("new.pdf")}, backend, io);
    g_cliCancelRequested = 0;
    EXPECT_EQ(rc, 2);
    EXPECT_FALSE(fs::exists(dir.File("new.pdf")));
    EXPECT_EQ(dir.Count(), 1u);
    EXPECT_NE(Captured::Read(io.err).find("Cancelled"), std::string::npos);
}

// A backend whose processing throws half-way through the output, as a fault of the engine
// would.
struct FaultingBackend : WritingBackend {
    // Leaves a half-written temporary file behind before it throws.
    int ProcessDocument(const char* out, EtsInputDocument&, EtsOptions&) override {
        WriteFile(out, "%PDF-1.4 half");
        throw std::out_of_range("vector::_M_range_check");
    }
};

// The exception's what() text is logged as an internal error. The run ends with ETS_INTERNAL_ERROR
// instead of the write-failure message, and the temporary file is gone.
TEST(CliRun, InternalErrorIsNamedAndLeavesNoFile) {
    TempFolder dir;
    WriteFile(dir.File("in.pdf"), "%PDF-1.4 input");
    FaultingBackend backend;
    Captured io;
    EXPECT_EQ(RunCli({dir.File("in.pdf"), dir.File("out.pdf")}, backend, io), ETS_INTERNAL_ERROR);
    EXPECT_EQ(dir.Count(), 1u);
    const std::string err = Captured::Read(io.err);
    EXPECT_NE(err.find("Internal error: vector::_M_range_check\n"), std::string::npos) << err;
    EXPECT_NE(err.find("pdfkompax-cli: Internal error\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("Error writing output PDF"), std::string::npos) << err;
    EXPECT_EQ(Captured::Read(io.out), "");
}

// A backend that ends the whole process in the middle of writing (as a library that exits
// would): the temporary file beside the output goes with it.
struct ExitingBackend : WritingBackend {
    int ProcessDocument(const char* out, EtsInputDocument&, EtsOptions&) override {
        WriteFile(out, "%PDF-1.4 half");
        std::exit(3);
    }
};

// Status 7 from processing leaves no temporary file. The exiting case runs in a death-test child,
// where CliRemovePendingOutput, registered with atexit, removes the temporary file when
// std::exit(3) ends the process.
TEST(CliRun, OutOfMemoryAndExitsLeaveNoTemporaryFile) {
    TempFolder dir;
    WriteFile(dir.File("in.pdf"), "%PDF-1.4 input");
    {
        WritingBackend backend;
        backend.result = 7;
        Captured io;
        EXPECT_EQ(RunCli({dir.File("in.pdf"), dir.File("out.pdf")}, backend, io), 7);
        EXPECT_EQ(dir.Count(), 1u);
    }
    EXPECT_EXIT(
        {
            std::atexit(CliRemovePendingOutput);
            ExitingBackend backend;
            Captured io;
            RunCli({dir.File("in.pdf"), dir.File("out.pdf")}, backend, io);
        },
        ::testing::ExitedWithCode(3), "");
    // Counted in the parent after the child has exited, so the removal really came from the
    // child's exit.
    EXPECT_EQ(dir.Count(), 1u);
}

// The output is compared with the input as a file, not by its name. The same path, a symbolic link
// to it and a hard link to it are each refused with 1 before Open.
TEST(CliRun, OutputThatIsTheInputIsRefused) {
    TempFolder dir;
    WriteFile(dir.File("in.pdf"), "%PDF-1.4 input");
    fs::create_symlink(dir.File("in.pdf"), dir.File("sym.pdf"));
    fs::create_hard_link(dir.File("in.pdf"), dir.File("hard.pdf"));
    for (const char* out : {"in.pdf", "sym.pdf", "hard.pdf"}) {
        WritingBackend backend;
        Captured io;
        EXPECT_EQ(RunCli({dir.File("in.pdf"), dir.File(out)}, backend, io), 1) << out;
        EXPECT_EQ(backend.opened, 0);
        EXPECT_NE(Captured::Read(io.err).find("is the input file"), std::string::npos);
    }
    // Through "-o" and a path spelt differently, too.
    WritingBackend backend;
    Captured io;
    // A path through "." differs as text but names the same file.
    const std::string dotted = dir.File(".") + "/in.pdf";
    EXPECT_EQ(RunCli({"-o", dotted, dir.File("in.pdf")}, backend, io), 1);
    EXPECT_EQ(ReadFile(dir.File("in.pdf")), "%PDF-1.4 input");
    // The input and its two links remain, and the input is unchanged.
    EXPECT_EQ(dir.Count(), 3u);
}

// An out-of-range value ends the run with 1 before Open. stderr then holds exactly the refusal and
// the pointer to --help, and no output is created.
TEST(CliRun, BadOptionValueOpensNothing) {
    TempFolder dir;
    WriteFile(dir.File("in.pdf"), "%PDF-1.4 input");
    WritingBackend backend;
    Captured io;
    EXPECT_EQ(
        RunCli({"-ColorImageResolution", "2", dir.File("in.pdf"), dir.File("o.pdf")}, backend, io),
        1);
    EXPECT_EQ(backend.opened, 0);
    EXPECT_EQ(Captured::Read(io.err),
              "pdfkompax-cli: -ColorImageResolution 2 is out of range: it takes 5 dpi or more\n"
              "Run 'pdfkompax-cli --help' for the tags.\n");
    EXPECT_EQ(dir.Count(), 1u);

    // An unknown tag asked of -help: refused, nothing listed.
    Captured help;
    // A tag that -help does not know ends with 1 and prints nothing on stdout.
    EXPECT_EQ(RunCli({"-help", "NoSuchTag"}, backend, help), 1);
    EXPECT_EQ(Captured::Read(help.out), "");
    EXPECT_NE(Captured::Read(help.err).find("unknown tag 'NoSuchTag'"), std::string::npos);
}

TEST(CliStatus, BarOnATerminalLinesOtherwise) {
    Captured io;
    CliStatus bar(io.err, true);
    EtsStatusCallbacks* cb = bar.Callbacks();
    EXPECT_EQ(cb->status(cb->user, "Scanning PDF..."), 0);
    EXPECT_EQ(cb->begin(cb->user), 0);
    EXPECT_EQ(cb->progress(cb->user, 0.5), 0);
    EXPECT_EQ(cb->progress(cb->user, 0.504), 0);  // same percent: not drawn again
    bar.ClearLine();
    const std::string drawn = Captured::Read(io.err);
    EXPECT_NE(drawn.find("Scanning PDF...    [###############---------------]  50%"),
              std::string::npos)
        << drawn;
    // "50%" occurs only once, which shows the second progress call drew nothing.
    EXPECT_EQ(drawn.find("50%", drawn.find("50%") + 1), std::string::npos);
    // ClearLine ends the text with a carriage return and ESC [K, which erase the line.
    EXPECT_EQ(drawn.substr(drawn.size() - 4), "\r\033[K");

    // Without a terminal, progress draws nothing and each status is written on a line of its own.
    // "Writing PDF..." is passed in by no status call here, so CliStatus writes it itself during
    // these calls.
    Captured plain;
    CliStatus lines(plain.err, false);
    cb = lines.Callbacks();
    cb->status(cb->user, "Scanning PDF...");
    cb->begin(cb->user);
    cb->progress(cb->user, 0.3);
    cb->end(cb->user);
    cb->status(cb->user, "Kompaxing PDF...");
    cb->begin(cb->user);
    EXPECT_EQ(Captured::Read(plain.err), "Scanning PDF...\nKompaxing PDF...\nWriting PDF...\n");

    // While a cancel is asked for, every callback answers non-zero, so the engine stops at its
    // next call. Once the flag is reset, check answers 0 again.
    g_cliCancelRequested = 1;
    EXPECT_NE(cb->check(cb->user), 0);
    EXPECT_NE(cb->progress(cb->user, 0.9), 0);
    EXPECT_NE(cb->begin(cb->user), 0);
    EXPECT_NE(cb->end(cb->user), 0);
    EXPECT_NE(cb->status(cb->user, "x"), 0);
    g_cliCancelRequested = 0;
    EXPECT_EQ(cb->check(cb->user), 0);
}

// Create fails with "cannot create" when the folder is missing. CliSameFile answers false for a
// path that is not there, even when compared with itself.
TEST(CliOutputFile, MissingFolderIsAnError) {
    CliTemporaryOutput t;
    std::string why;
    EXPECT_FALSE(t.Create("/nonexistent-folder-kompax/x.pdf", &why));
    EXPECT_NE(why.find("cannot create"), std::string::npos);
    EXPECT_FALSE(CliSameFile("/nonexistent-a", "/nonexistent-a"));
}

// Runs the built binary through the shell, with stderr merged into stdout. args is pasted in as it
// stands, so callers quote paths themselves. status holds pclose's wait status, read with
// WIFEXITED and WEXITSTATUS.
std::string RunProgram(const std::string& args, int* status) {
    std::string command = std::string(KOMPAX_CLI_PATH) + " " + args + " 2>&1";
    FILE* p = popen(command.c_str(), "r");
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) text.append(buffer, n);
    *status = pclose(p);
    return text;
}

TEST(CliProgram, HelpAndRefusals) {
    int status = 0;
    std::string text = RunProgram("--help", &status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(text.find("-ColorImageResolution"), std::string::npos);
    text = RunProgram("", &status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(text.find("no input file"), std::string::npos);

    TempFolder dir;
    WriteFile(dir.File("notpdf.pdf"), "hello");
    // A five-byte file that is not a PDF ends with 6. The engine's own error message is printed,
    // and the closing line gives the library's first error as the reason.
    text = RunProgram("'" + dir.File("notpdf.pdf") + "' '" + dir.File("o.pdf") + "'", &status);
    EXPECT_EQ(WEXITSTATUS(status), 6);
    EXPECT_NE(text.find("Error: PDF can't be opened"), std::string::npos) << text;
    // The reading library's first error says why, on the closing line.
    EXPECT_NE(text.find("Failed to open input PDF: Couldn't find trailer dictionary\n"),
              std::string::npos)
        << text;
    // Its messages with positions only when verbose.
    EXPECT_EQ(text.find("Syntax Warning"), std::string::npos) << text;
    // A failed open leaves only the input in the folder.
    EXPECT_EQ(dir.Count(), 1u);
    text =
        RunProgram("-v true '" + dir.File("notpdf.pdf") + "' '" + dir.File("o.pdf") + "'", &status);
    EXPECT_EQ(WEXITSTATUS(status), 6);
    EXPECT_NE(text.find("Syntax Warning: PDF file is damaged"), std::string::npos) << text;
    EXPECT_NE(text.find("Syntax Error: Couldn't find trailer dictionary\n"), std::string::npos)
        << text;

    text = RunProgram("--version", &status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(text.rfind("pdfkompax-cli ", 0), 0u) << text;

    // A file that takes a run over its memory ends it with 7 and leaves nothing beside the
    // output.
    WriteFile(dir.File("array.pdf"), hostile::ArrayInObjectStream(70000000));
    text = RunProgram("'" + dir.File("array.pdf") + "' '" + dir.File("o.pdf") + "'", &status);
    EXPECT_EQ(WEXITSTATUS(status), 7) << text;
    // The two inputs remain, and neither o.pdf nor a temporary file.
    EXPECT_EQ(dir.Count(), 2u);
}

// The settings file ".pdfkompax" in the folder the program starts in is read once, and the
// switches it names are the run's: errQuiet silences the library's reports even with
// -v true, drawAnnotations lets the scan see the image of an annotation's appearance.
TEST(CliProgram, TheSettingsFilesSwitchesReachTheRun) {
    // Each case is an optional settings file, and whether the library's syntax reports and the
    // annotation's image should then show in the output.
    const struct {
        const char* file;  // nullptr: no settings file
        bool reports;
        bool annotationsDrawn;
    } cases[] = {
        {nullptr, true, false},
        {"fontDir /nowhere\n", true, false},
        {"errQuiet yes\n", false, false},
        {"drawAnnotations yes\n", true, true},
        {"errQuiet yes\ndrawAnnotations yes\n", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file ? c.file : "(none)");
        TempFolder dir;
        // The damaged input makes the library report syntax errors and holds an image that only an
        // annotation draws. "Found unused image 8" therefore shows whether the scan drew
        // annotations.
        WriteFile(dir.File("in.pdf"), EtsDamagedPdfWithAnnotation());
        if (c.file) WriteFile(dir.File(".pdfkompax"), c.file);
        int status = 0;
        // The program starts inside the folder, so it reads that folder's .pdfkompax. A fontDir
        // line changes neither switch, which the second case checks.
        const std::string text = RunShellCommand(
            "cd '" + dir.File("") + "' && " + KOMPAX_CLI_PATH + " -v true in.pdf out.pdf 2>&1",
            &status);
        ASSERT_EQ(status, 0) << text;
        EXPECT_EQ(text.find("Syntax Error") != std::string::npos, c.reports) << text;
        EXPECT_EQ(text.find("Found unused image 8\n") == std::string::npos, c.annotationsDrawn)
            << text;
    }
}

// Images drawn only by an annotation's appearance are never seen by the image scan
// (it does not draw annotations): they and their soft masks must reach the output
// unchanged, whatever the options ask of drawn images.
TEST(CliProgram, ImageOfAnAnnotationAppearanceIsKeptIntact) {
    KOMPAX_REQUIRE_TOOL("qpdf");
    std::string pixels, alpha;
    // The sample bytes follow two different letter patterns, so each stream's data can be found
    // word for word in qpdf's uncompressed output.
    for (int i = 0; i < 64 * 64; ++i) {
        pixels += char('A' + (i * 7) % 26);
        alpha += char('a' + (i * 5) % 26);
    }
    EtsTestPdf pdf;
    pdf.Add("<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.Add(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
        "/Annots [5 0 R] >>");
    pdf.AddStream("<< >>", "0 0 m 10 10 l S");
    pdf.Add("<< /Type /Annot /Subtype /Stamp /Rect [10 10 110 110] /AP << /N 6 0 R >> >>");
    pdf.AddStream(
        "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] "
        "/Resources << /XObject << /Im1 7 0 R >> >> >>",
        "q 100 0 0 100 0 0 cm /Im1 Do Q");
    pdf.AddStream(
        "<< /Type /XObject /Subtype /Image /Width 64 /Height 64 /ColorSpace /DeviceGray "
        "/BitsPerComponent 8 /SMask 8 0 R >>",
        pixels);
    pdf.AddStream(
        "<< /Type /XObject /Subtype /Image /Width 64 /Height 64 /ColorSpace /DeviceGray "
        "/BitsPerComponent 8 >>",
        alpha);
    TempFolder dir;
    WriteFile(dir.File("in.pdf"), pdf.Bytes());
    // The run with no preset, -screen and -minsize each change drawn images in their own way. The
    // annotation's image and its mask must come through all three unchanged.
    for (const char* preset : {"", "-screen", "-minsize"}) {
        SCOPED_TRACE(preset);
        int status = 0;
        const std::string text = RunProgram(
            std::string(preset) + " '" + dir.File("in.pdf") + "' '" + dir.File("out.pdf") + "'",
            &status);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
        // --qdf with object streams turned off writes the streams uncompressed, so the raw sample
        // bytes can be searched for.
        const std::string qdf = RunShellCommand("qpdf --qdf --object-streams=disable '" +
                                                dir.File("out.pdf") + "' - 2>/dev/null");
        EXPECT_NE(qdf.find(pixels), std::string::npos) << "image data lost or changed";
        EXPECT_NE(qdf.find(alpha), std::string::npos) << "soft mask data lost or changed";
        EXPECT_NE(qdf.find("/SMask"), std::string::npos);
        EXPECT_NE(qdf.find("/Im1"), std::string::npos);
        EXPECT_NE(qdf.find("/Width 64"), std::string::npos);
        int checkStatus = 0;
        RunShellCommand("qpdf --check '" + dir.File("out.pdf") + "' > /dev/null 2>&1",
                        &checkStatus);
        EXPECT_EQ(checkStatus, 0);
    }
}

// A classic table asked for (as the usages for older viewers do) is written even when the
// input packs its objects into object streams: every object in the open, and the pages
// render as before. A cross-reference stream keeps them packed.
TEST(CliProgram, ClassicTableOfAnObjectStreamFile) {
    KOMPAX_REQUIRE_CORPUS();
    KOMPAX_REQUIRE_TOOL("qpdf");
    KOMPAX_REQUIRE_TOOL("mutool");
    const std::string in = kompax_test::CorpusDir() + "/pdfjs/issue2761.pdf";
    // The corpus file must hold compressed objects, or the classic case would prove nothing.
    ASSERT_NE(RunShellCommand("qpdf --show-xref '" + in + "'").find(": compressed"),
              std::string::npos);
    TempFolder dir;
    const std::string want = dir.File("in.ppm");
    // The input's first page, drawn at 72 dpi, is the reference image for each output.
    RunShellCommand("mutool draw -q -r 72 -o '" + want + "' '" + in + "' 1 2>&1");
    // "" names no WriteXRefStream: the front end then writes a stream, and the file does not
    // grow (the option table's own default would unpack every object).
    for (const char* xrefStream : {"false", "true", ""}) {
        SCOPED_TRACE(xrefStream);
        // Only "false" asks for a classic table. The empty string names no tag at all.
        const bool classic = std::string(xrefStream) == "false";
        const bool named = xrefStream[0] != 0;
        const std::string out =
            dir.File((std::string("out-") + (named ? xrefStream : "unnamed") + ".pdf").c_str());
        int status = 0;
        const std::string text =
            RunProgram(std::string("-noimage ") +
                           (named ? std::string("-WriteXRefStream ") + xrefStream : "") + " '" +
                           in + "' '" + out + "'",
                       &status);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
        if (!named) {
            EXPECT_LE(ReadFile(out).size(), ReadFile(in).size());
        }
        const std::string xref = RunShellCommand("qpdf --show-xref '" + out + "' 2>&1");
        // With a classic table there is no compressed entry, no /ObjStm and no /XRef, only a plain
        // "xref" keyword. With a stream, all four checks turn the other way.
        EXPECT_EQ(xref.find(": compressed") == std::string::npos, classic) << xref;
        const std::string bytes = ReadFile(out);
        EXPECT_EQ(bytes.find("/ObjStm") == std::string::npos, classic);
        EXPECT_EQ(bytes.find("/XRef") == std::string::npos, classic);
        EXPECT_EQ(bytes.find("\nxref\n") != std::string::npos, classic);
        int checkStatus = 0;
        const std::string check = RunShellCommand("qpdf --check '" + out + "' 2>&1", &checkStatus);
        EXPECT_EQ(checkStatus, 0) << check;
        const std::string got = dir.File("out.ppm");
        RunShellCommand("mutool draw -q -r 72 -o '" + got + "' '" + out + "' 1 2>&1");
        // The output's first page must render to exactly the same bytes as the input's.
        EXPECT_EQ(ReadFile(got), ReadFile(want));
    }
}

}  // namespace
