// Each run hands the reading library its own settings: runs with different annotation and
// quiet switches on four threads at once give each the output and log it gives alone (the
// file identifier's clock and counter fixed, so that outputs compare byte for byte).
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
#include "engine/writer/PdfWriter.h"
#include "tests/engine/EtsTestPdf.h"
#include "tests/support/KompaxTest.h"

namespace fs = std::filesystem;

namespace {

struct SetDeleter {
    void operator()(EtsTagSet* set) const { etsopt_free(set); }
};

std::time_t FixedNow() {
    return 1700000000;
}
unsigned FixedSerial() {
    return 1;
}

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
    EtsTestPdf pdf;
    pdf.Add("<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.Add(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
        "/Resources << /XObject << /Im1 5 0 R >> >> /Annots [6 0 R] >>");
    pdf.AddStream("<< >>", "q 100 0 0 100 0 0 cm /Im1 Do Q 1 2 kompaxUnknownOp");
    pdf.AddStream(
        "<< /Type /XObject /Subtype /Image /Width 300 /Height 300 /ColorSpace /DeviceRGB "
        "/BitsPerComponent 8 >>",
        Samples(300, 3, 1));
    pdf.Add("<< /Type /Annot /Subtype /Square /Rect [100 100 200 200] /F 4 /AP << /N 7 0 R >> >>");
    pdf.AddStream(
        "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] "
        "/Resources << /XObject << /Im2 8 0 R >> >> >>",
        "q 100 0 0 100 0 0 cm /Im2 Do Q");
    pdf.AddStream(
        "<< /Type /XObject /Subtype /Image /Width 300 /Height 300 /ColorSpace /DeviceGray "
        "/BitsPerComponent 8 >>",
        Samples(300, 1, 2));
    return pdf.Write("run-settings");
}

struct Outcome {
    int result = -1;
    std::string bytes;
    std::vector<std::string> log;  // each message rendered, with its level
    int libraryReports = 0;

    bool operator==(const Outcome& o) const {
        return result == o.result && bytes == o.bytes && log == o.log;
    }
};

Outcome RunOnce(const std::string& input, const std::string& output, const EtsRunSettings& run) {
    std::unique_ptr<EtsTagSet, SetDeleter> set(etsopt_initialize(ets_option_table(), 0));
    Outcome o;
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
    static const FileIdSource fixed{FixedNow, FixedSerial};
    SetFileIdSource(&fixed);
    const std::string input = WriteFixture();
    const fs::path dir = kompax_test::ScratchDir();

    // Annotations off and on, reports logged and dropped.
    std::vector<EtsRunSettings> runs(4);
    for (size_t k = 0; k < runs.size(); ++k) {
        runs[k].drawAnnotations = k % 2 == 1;
        runs[k].quietLibrary = k >= 2;
    }
    std::vector<Outcome> alone;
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
    std::vector<std::vector<Outcome>> together(runs.size());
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
    SetFileIdSource(nullptr);
    for (size_t k = 0; k < runs.size(); ++k) {
        for (int round = 0; round < kRounds; ++round) {
            const Outcome& o = together[k][size_t(round)];
            EXPECT_TRUE(o == alone[k])
                << "run " << k << " round " << round << ": result " << o.result << ", "
                << o.bytes.size() << " bytes against " << alone[k].bytes.size() << ", "
                << o.log.size() << " log lines against " << alone[k].log.size();
        }
    }
    fs::remove(input);
}

}  // namespace
