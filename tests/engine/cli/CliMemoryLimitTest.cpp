// pdfkompax-cli under an address-space limit set in the child before it starts: from the
// lowest limit at which the program loads up to where its run completes, memory runs out at
// every point on the way (the libraries' initialisers, the settings file, the command line,
// the log's set-up, the engine's run), and each ends with the out-of-memory status and its
// message, never with an abort or a crash.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/base/EtsResult.h"
#include "tests/engine/EtsTestPdf.h"
#include "tests/support/KompaxTest.h"

namespace fs = std::filesystem;

// The sanitizers reserve terabytes of address space when the program starts and answer a
// refused block with their own report: under them an address-space limit tests nothing of
// the program's (pdf/core's MemTest leaves its limit test out of those builds too).
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KOMPAX_CLI_LIMIT_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KOMPAX_CLI_LIMIT_SANITIZED 1
#endif

#if !defined(KOMPAX_CLI_LIMIT_SANITIZED)

namespace {

struct LimitedRun {
    bool exited = false;  // false: ended by a signal
    int status = -1;
    std::string err;
};

// Runs the program with args in folder under an address-space limit of kilobytes.
LimitedRun RunUnderLimit(const std::vector<std::string>& args, long kilobytes,
                         const std::string& folder) {
    const std::string errPath = folder + "/stderr.txt";
    const pid_t pid = fork();
    if (pid == 0) {
        const int errFd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int nullFd = open("/dev/null", O_WRONLY);
        if (errFd < 0 || nullFd < 0 || dup2(errFd, 2) < 0 || dup2(nullFd, 1) < 0 ||
            chdir(folder.c_str()) != 0)
            _exit(120);
        struct rlimit limit {};
        limit.rlim_cur = limit.rlim_max = rlim_t(kilobytes) * 1024;
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(121);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(KOMPAX_CLI_PATH));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(KOMPAX_CLI_PATH, argv.data());
        _exit(122);
    }
    LimitedRun run;
    int raw = 0;
    if (pid < 0 || waitpid(pid, &raw, 0) != pid) return run;
    run.exited = WIFEXITED(raw);
    run.status = run.exited ? WEXITSTATUS(raw) : -WTERMSIG(raw);
    std::ifstream in(errPath, std::ios::binary);
    run.err.assign(std::istreambuf_iterator<char>(in), {});
    return run;
}

// Status 127 with the dynamic loader's or the C library's own words: the program never
// started, and no code of its own ran.
bool NeverStarted(const LimitedRun& run) {
    return run.exited && run.status == 127 &&
           (run.err.find("error while loading shared libraries") != std::string::npos ||
            run.err.find("cannot allocate TLS data structures") != std::string::npos ||
            run.err.find("Fatal glibc error") != std::string::npos);
}

// The files in folder other than those named.
std::vector<std::string> OtherFiles(const std::string& folder,
                                    const std::vector<std::string>& known) {
    std::vector<std::string> other;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        bool isKnown = false;
        for (const std::string& k : known) isKnown = isKnown || name == k;
        if (!isKnown) other.push_back(name);
    }
    return other;
}

}  // namespace

TEST(CliMemoryLimit, RunningOutOfMemoryAnywhereEndsWithItsStatus) {
    const std::string folder = kompax_test::ScratchDir();
    EtsTestPdf pdf;
    pdf.Add("<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.Add(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources "
        "<< /XObject << /Im 5 0 R >> >> >>");
    pdf.AddStream("<< >>", "q 100 0 0 100 50 50 cm /Im Do Q");
    std::string pixels;
    for (int i = 0; i < 300 * 300; ++i) pixels += char((i % 300) * 255 / 299);
    pdf.AddStream(
        "<< /Type /XObject /Subtype /Image /Width 300 /Height 300 /ColorSpace /DeviceGray "
        "/BitsPerComponent 8 >>",
        pixels);
    std::ofstream(folder + "/in.pdf", std::ios::binary) << pdf.Bytes();
    const std::vector<std::string> args = {"-v", "true", "in.pdf", "out.pdf"};

    // A limit under which the run completes, and the lowest one under which the program
    // starts at all (below it the loader cannot map the libraries).
    const long enough = 256 * 1024;
    ASSERT_EQ(RunUnderLimit(args, enough, folder).status, 0);
    fs::remove(folder + "/out.pdf");
    long low = 1024, high = enough;
    while (high - low > 4) {
        const long mid = (low + high) / 2;
        (NeverStarted(RunUnderLimit(args, mid, folder)) ? low : high) = mid;
        fs::remove(folder + "/out.pdf");
    }

    // From there upwards in steps of a few pages, until the run completes a few times in a
    // row: every way the runs end is one of three.
    int beforeTheRun = 0, inTheRun = 0, done = 0, doneInARow = 0;
    for (long kb = high; doneInARow < 8 && kb < enough; kb += 12) {
        SCOPED_TRACE("limit " + std::to_string(kb) + " KB");
        const LimitedRun run = RunUnderLimit(args, kb, folder);
        ASSERT_TRUE(run.exited) << "ended by signal " << -run.status << ":\n" << run.err;
        if (NeverStarted(run)) {
            doneInARow = 0;
            continue;
        }
        if (run.status == 0) {
            ++done;
            ++doneInARow;
            EXPECT_TRUE(fs::exists(folder + "/out.pdf")) << run.err;
            fs::remove(folder + "/out.pdf");
        } else {
            doneInARow = 0;
            ASSERT_EQ(run.status, ETS_OUT_OF_MEMORY) << run.err;
            const std::string last = "pdfkompax-cli: Memory allocation error\n";
            ASSERT_GE(run.err.size(), last.size()) << run.err;
            EXPECT_EQ(run.err.substr(run.err.size() - last.size()), last) << run.err;
            EXPECT_EQ(run.err.find("terminate called"), std::string::npos) << run.err;
            // The engine's run names its phases as it enters them.
            ++(run.err.find("Scanning PDF...") == std::string::npos ? beforeTheRun : inTheRun);
        }
        // Neither an output nor a temporary file is left by a run that ran out.
        EXPECT_EQ(OtherFiles(folder, {"in.pdf", "stderr.txt"}), std::vector<std::string>{});
    }
    EXPECT_GT(beforeTheRun, 0);
    EXPECT_GT(inTheRun, 0);
    EXPECT_GE(done, 8);
    std::printf(
        "the program starts from %ld KB; %d runs out of memory before the engine's "
        "run, %d in it, %d done\n",
        high, beforeTheRun, inTheRun, done);
}

#endif  // !KOMPAX_CLI_LIMIT_SANITIZED
