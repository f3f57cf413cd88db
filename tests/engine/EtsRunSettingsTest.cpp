// Each run hands the reading library and the writer its own settings: runs with different
// annotation and quiet switches, report receivers and file identifier sources on several
// threads at once give each the output and log it gives alone (the file identifier's clock
// and counter fixed, so that outputs compare byte for byte); a settings file's switches reach
// the runs a program makes from it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/EtsEngine.h"
#include "engine/EtsEngineBackend.h"
#include "engine/base/EtsLog.h"
#include "engine/options/EtsOptionTable.h"
#include "pdf/core/LibrarySettings.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/EtsTestPdf.h"
#include "tests/support/KompaxTest.h"

namespace fs = std::filesystem;

namespace {

using enginetest::FixedNow;
using enginetest::FixedSerial;
using enginetest::SetDeleter;

std::time_t OtherNow() {
    return 1600000000;
}
unsigned OtherSerial() {
    return 7;
}
const FileIdSource kRunSettingsFixedIds{FixedNow, FixedSerial};
const FileIdSource kOtherIds{OtherNow, OtherSerial};

// size x size samples of a smooth pattern, components per sample.
std::string Samples(int size, int components, int seed) {
    std::string data;
    data.reserve(size_t(size) * size_t(size) * size_t(components));
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            for (int c = 0; c < components; ++c)
                data += char((x * (c + 1) + y * (seed + 2) + c * 40) & 0xff);
    return data;
}

// A page that draws a colour image and has a Square annotation whose appearance draws a gray
// image: with annotations drawn, the scan finds the second image on the page as well. The
// page's content also holds an operator the library does not know, which it reports.
std::string WriteFixture() {
    return EtsPageWithAnnotationImage(
               "<< /Type /XObject /Subtype /Image /Width 300 /Height 300 /ColorSpace /DeviceRGB "
               "/BitsPerComponent 8 >>",
               Samples(300, 3, 1),
               "<< /Type /XObject /Subtype /Image /Width 300 /Height 300 /ColorSpace /DeviceGray "
               "/BitsPerComponent 8 >>",
               Samples(300, 1, 2))
        .Write("run-settings");
}

struct RunSettingsOutcome {
    int result = -1;
    std::string bytes;
    std::vector<std::string> log;  // each message rendered, with its level
    int libraryReports = 0;

    bool operator==(const RunSettingsOutcome& o) const {
        return result == o.result && bytes == o.bytes && log == o.log;
    }
};

RunSettingsOutcome RunOnce(const std::string& input, const std::string& output,
                           const EtsRunSettings& run) {
    std::unique_ptr<EtsTagSet, SetDeleter> set(etsopt_initialize(ets_option_table(), 0));
    RunSettingsOutcome o;
    EtsLogCollector log;
    {
        EtsLogScope scope(log);
        o.result = ets_optimize_with(ets_reading_library_backend(), run, input.c_str(),
                                     output.c_str(), nullptr, nullptr, set.get());
    }
    for (const EtsLogMessage& m : log.messages) {
        o.log.push_back(std::to_string(m.level) + " " + ets_log_render(m));
        if (m.Find("library_category")) ++o.libraryReports;
    }
    std::ifstream in(output, std::ios::binary);
    o.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    fs::remove(output);
    return o;
}

TEST(EtsRunSettings, FourRunsWithTheirOwnSwitchesOnFourThreadsMatchEachAlone) {
    const std::string input = WriteFixture();
    const fs::path dir = kompax_test::ScratchDir();

    // Annotations off and on, reports logged and dropped.
    std::vector<EtsRunSettings> runs(4);
    for (size_t k = 0; k < runs.size(); ++k) {
        runs[k].drawAnnotations = k % 2 == 1;
        runs[k].quietLibrary = k >= 2;
        runs[k].fileIds = &kRunSettingsFixedIds;
    }
    std::vector<RunSettingsOutcome> alone;
    for (size_t k = 0; k < runs.size(); ++k) {
        alone.push_back(
            RunOnce(input, (dir / ("alone-" + std::to_string(k) + ".pdf")).string(), runs[k]));
        ASSERT_EQ(alone[k].result, ETS_DONE) << k;
        ASSERT_FALSE(alone[k].bytes.empty()) << k;
    }
    // The switches are the run's: the annotation's image is rewritten only when annotations
    // are drawn, and the library's reports reach the log only when the run is not quiet.
    EXPECT_NE(alone[0].bytes, alone[1].bytes);
    EXPECT_EQ(alone[0].bytes, alone[2].bytes);
    EXPECT_EQ(alone[1].bytes, alone[3].bytes);
    EXPECT_GT(alone[0].libraryReports, 0);
    EXPECT_GT(alone[1].libraryReports, 0);
    EXPECT_EQ(alone[2].libraryReports, 0);
    EXPECT_EQ(alone[3].libraryReports, 0);

    // All four at once, several times over, each on its own thread.
    constexpr int kRounds = 3;
    std::vector<std::vector<RunSettingsOutcome>> together(runs.size());
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (size_t k = 0; k < runs.size(); ++k) {
        threads.emplace_back([&, k] {
            ++ready;
            while (ready.load() < int(runs.size())) std::this_thread::yield();
            for (int round = 0; round < kRounds; ++round) {
                together[k].push_back(RunOnce(
                    input, (dir / ("thread-" + std::to_string(k) + ".pdf")).string(), runs[k]));
            }
        });
    }
    for (auto& t : threads) t.join();
    for (size_t k = 0; k < runs.size(); ++k) {
        for (int round = 0; round < kRounds; ++round) {
            const RunSettingsOutcome& o = together[k][size_t(round)];
            EXPECT_TRUE(o == alone[k])
                << "run " << k << " round " << round << ": result " << o.result << ", "
                << o.bytes.size() << " bytes against " << alone[k].bytes.size() << ", "
                << o.log.size() << " log lines against " << alone[k].log.size();
        }
    }
    fs::remove(input);
}

// What one run's receiver of the library's reports collected, and on which threads.
struct Received {
    std::vector<std::string> reports;
    std::vector<std::thread::id> threads;
};

void ReceiveA(void* data, ErrorCategory category, long long position, const char* message) {
    auto* r = static_cast<Received*>(data);
    r->reports.push_back(std::string("A ") + ErrorCategoryText(category) + " " +
                         std::to_string(position) + " " + message);
    r->threads.push_back(std::this_thread::get_id());
}

void ReceiveB(void* data, ErrorCategory category, long long position, const char* message) {
    auto* r = static_cast<Received*>(data);
    r->reports.push_back(std::string("B ") + ErrorCategoryText(category) + " " +
                         std::to_string(position) + " " + message);
    r->threads.push_back(std::this_thread::get_id());
}

// The receiver of the library's reports and the file identifier's source are each run's own:
// two runs on two threads at once, with different receivers and sources, each get their own
// reports (and the log none) and the bytes they get alone, and nothing of either is left for
// a later run.
TEST(EtsRunSettings, ReportReceiversAndFileIdSourcesAreEachRunsOwn) {
    const std::string input = WriteFixture();
    const fs::path dir = kompax_test::ScratchDir();
    struct Side {
        LibraryErrorCallback receiver;
        const FileIdSource* ids;
        bool quiet;
    } sides[2] = {{ReceiveA, &kRunSettingsFixedIds, true}, {ReceiveB, &kOtherIds, false}};
    auto settings = [&](size_t k, Received* received) {
        EtsRunSettings run;
        run.quietLibrary = sides[k].quiet;
        run.fileIds = sides[k].ids;
        run.libraryReports = sides[k].receiver;
        run.libraryReportsData = received;
        return run;
    };

    Received aloneReceived[2];
    RunSettingsOutcome alone[2];
    for (size_t k = 0; k < 2; ++k) {
        alone[k] = RunOnce(input, (dir / ("side-alone-" + std::to_string(k) + ".pdf")).string(),
                           settings(k, &aloneReceived[k]));
        ASSERT_EQ(alone[k].result, ETS_DONE) << k;
        // The receiver takes the reports, quiet or not; the log holds none of them.
        EXPECT_FALSE(aloneReceived[k].reports.empty()) << k;
        EXPECT_EQ(alone[k].libraryReports, 0) << k;
    }
    // The file identifier follows each run's source: same input, same options, other bytes.
    EXPECT_NE(alone[0].bytes, alone[1].bytes);
    EXPECT_EQ(alone[0].bytes.size(), alone[1].bytes.size());

    constexpr int kRounds = 3;
    Received together[2];
    std::vector<RunSettingsOutcome> outcomes[2];
    std::thread::id ids[2];
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (size_t k = 0; k < 2; ++k) {
        threads.emplace_back([&, k] {
            ids[k] = std::this_thread::get_id();
            ++ready;
            while (ready.load() < 2) std::this_thread::yield();
            for (int round = 0; round < kRounds; ++round) {
                outcomes[k].push_back(
                    RunOnce(input, (dir / ("side-thread-" + std::to_string(k) + ".pdf")).string(),
                            settings(k, &together[k])));
            }
        });
    }
    for (auto& t : threads) t.join();
    for (size_t k = 0; k < 2; ++k) {
        for (const RunSettingsOutcome& o : outcomes[k]) EXPECT_TRUE(o == alone[k]) << "run " << k;
        ASSERT_EQ(together[k].reports.size(), aloneReceived[k].reports.size() * kRounds) << k;
        for (size_t i = 0; i < together[k].reports.size(); ++i) {
            EXPECT_EQ(together[k].reports[i],
                      aloneReceived[k].reports[i % aloneReceived[k].reports.size()])
                << k;
            EXPECT_EQ(together[k].threads[i], ids[k]) << k;
        }
    }

    // A later run with neither gets the clock's identifier and logs as its switches say.
    EtsRunSettings plain;
    plain.quietLibrary = false;
    const RunSettingsOutcome later = RunOnce(input, (dir / "side-later.pdf").string(), plain);
    ASSERT_EQ(later.result, ETS_DONE);
    EXPECT_NE(later.bytes, alone[0].bytes);
    EXPECT_NE(later.bytes, alone[1].bytes);
    EXPECT_GT(later.libraryReports, 0);
    fs::remove(input);
}

// A program makes its runs' settings from the reading library's settings: the switches that
// the settings file names reach the run, the others stay the program's own.
TEST(EtsRunSettings, TheSettingsFilesSwitchesReachTheRun) {
    const fs::path dir = kompax_test::ScratchDir();
    struct Case {
        const char* file;
        bool programQuiet;
        bool drawAnnotations;
        bool quiet;
    } cases[] = {
        // A file that names neither: the program's switches (the engine's own by default).
        {"", true, false, true},
        {"fontDir /nowhere\n", false, false, false},
        {"drawAnnotations yes\n", true, true, true},
        {"errQuiet no\n", true, false, false},
        {"errQuiet yes\ndrawAnnotations no\n", false, false, true},
        // A line that does not read is no switch.
        {"drawAnnotations perhaps\nerrQuiet 1\n", false, false, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        const fs::path path = dir / ("settings-" + std::to_string(n++) + ".cfg");
        std::ofstream(path) << c.file;
        testing::internal::CaptureStderr();  // the library's reports about bad lines
        const LibrarySettings library(path.string().c_str());
        testing::internal::GetCapturedStderr();
        EtsRunSettings program;
        program.quietLibrary = c.programQuiet;
        program.memoryLimit = 12345678;
        program.fileIds = &kOtherIds;
        const EtsRunSettings run = ets_run_settings(library, program);
        EXPECT_EQ(run.library, &library) << c.file;
        EXPECT_EQ(run.drawAnnotations, c.drawAnnotations) << c.file;
        EXPECT_EQ(run.quietLibrary, c.quiet) << c.file;
        EXPECT_EQ(run.memoryLimit, 12345678) << c.file;
        EXPECT_EQ(run.fileIds, &kOtherIds) << c.file;
    }

    // And they act: a file asking for annotations and reports gives the run with those
    // switches.
    const std::string input = WriteFixture();
    const fs::path path = dir / "both.cfg";
    std::ofstream(path) << "drawAnnotations yes\nerrQuiet no\n";
    const LibrarySettings library(path.string().c_str());
    EtsRunSettings program;
    program.fileIds = &kRunSettingsFixedIds;
    const RunSettingsOutcome fromFile =
        RunOnce(input, (dir / "from-file.pdf").string(), ets_run_settings(library, program));
    EtsRunSettings byHand = program;
    byHand.drawAnnotations = true;
    byHand.quietLibrary = false;
    const RunSettingsOutcome expected = RunOnce(input, (dir / "by-hand.pdf").string(), byHand);
    ASSERT_EQ(expected.result, ETS_DONE);
    EXPECT_TRUE(fromFile == expected);
    EXPECT_GT(fromFile.libraryReports, 0);
    const RunSettingsOutcome plain = RunOnce(input, (dir / "plain.pdf").string(), program);
    EXPECT_NE(plain.bytes, fromFile.bytes);
    EXPECT_EQ(plain.libraryReports, 0);
    fs::remove(input);
}

}  // namespace
