// Hostile inputs made by tests/engine/HostilePdf.h: each run ends with its result within
// seconds and in bounded memory, leaves no file beside its output, and the process goes on.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/EtsEngine.h"
#include "engine/EtsEngineBackend.h"
#include "engine/base/EtsLog.h"
#include "engine/options/EtsOptionTable.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/HostilePdf.h"
#include "tests/support/KompaxTest.h"

namespace fs = std::filesystem;

namespace {

using enginetest::SetDeleter;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

struct Outcome {
    int result = -1;
    double seconds = 0;
    EtsLogCollector log;
};

// memoryLimit 0: the engine's default.
Outcome RunEngine(const std::string& input, const std::string& output,
                  const std::vector<std::pair<std::string, std::string>>& tags = {},
                  long long memoryLimit = 0) {
    std::unique_ptr<EtsTagSet, SetDeleter> set(etsopt_initialize(ets_option_table(), 0));
    for (const auto& t : tags) {
        EXPECT_EQ(etsopt_put(set.get(), t.first.c_str(), t.second.c_str()), 0) << t.first;
    }
    Outcome o;
    EtsLogScope scope(o.log);
    const auto start = std::chrono::steady_clock::now();
    EtsRunSettings run;
    if (memoryLimit > 0) run.memoryLimit = memoryLimit;
    o.result = ets_optimize_with(ets_reading_library_backend(), run, input.c_str(), output.c_str(),
                                 nullptr, nullptr, set.get());
    o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return o;
}

// A size from /proc/self/status in MB ("VmHWM:" the peak resident size since the last
// ResetPeak(), "VmRSS:" the present one); -1 when the kernel does not tell.
long StatusMegabytes(const char* key) {
    std::ifstream status("/proc/self/status");
    const size_t length = std::strlen(key);
    for (std::string line; std::getline(status, line);) {
        if (line.compare(0, length, key) == 0) return std::stol(line.substr(length)) / 1024;
    }
    return -1;
}

// Sets the peak back to the present resident size ("5" to clear_refs, Linux 4.0 and later),
// after handing the allocator's free memory back to the system, and answers that size. A run
// is measured by how far the peak rises above it, so that it is measured alone also when the
// program runs every case in one process, after cases that left the heap large (the peak of
// getrusage only grows, and memory freed earlier stays resident in the allocator's pools).
long ResetPeak() {
    malloc_trim(0);
    std::ofstream refs("/proc/self/clear_refs");
    refs << "5";
    refs.flush();
    return refs ? StatusMegabytes("VmRSS:") : -1;
}

struct HostileCase {
    const char* name;
    std::string (*make)();
    std::vector<int> results;  // what the run may answer
    std::vector<std::pair<std::string, std::string>> tags;
    bool outputWritten;  // a done run's output may be at most its input + 1% + 1 KB
};

std::string MakeArray() {
    return hostile::ArrayInObjectStream(70000000);
}
// Hundreds of MiB; less under the sanitizers, whose decoders run many times slower.
std::string MakeInflating() {
    return hostile::InflatingContent(kSanitized ? 64LL << 20 : 300LL << 20);
}
// Strings of 64 MiB each (24 MiB under the sanitizers), more of them than a run's memory
// holds.
std::string MakeStrings() {
    return kSanitized ? hostile::StringsInObjectStream(2, 24LL << 20)
                      : hostile::StringsInObjectStream(8, 64LL << 20);
}
std::string MakeDeep() {
    return hostile::DeepNesting(200000);
}
std::string MakeHuge() {
    return hostile::HugeDeclaredSizes();
}

// Images of 2.5 thousand million samples each, drawn: an RGB one (7.5 GB declared) whose data
// inflates to 60 MB, kept before any of it is read, and a 1-bit one whose 312 MB of data are
// all there (a few rows under the sanitizers), rewritten row by row.
std::string MakeHugeImages() {
    hostile::Builder b;
    b.Add(hostile::kCatalog);
    b.Add(hostile::kPages);
    b.Add(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << "
        "/XObject << /A 5 0 R /B 6 0 R >> >> >>");
    b.AddStream("<< >>", "q 200 0 0 200 0 0 cm /A Do /B Do Q");
    b.AddStream(
        "<< /Type /XObject /Subtype /Image /Width 50000 /Height 50000 /ColorSpace /DeviceRGB "
        "/BitsPerComponent 8 /Filter /FlateDecode >>",
        hostile::DeflatedRepeat("", std::string(150000, '\x80'), 400, ""));
    b.AddStream(
        "<< /Type /XObject /Subtype /Image /Width 50000 /Height 50000 /ColorSpace /DeviceGray "
        "/BitsPerComponent 1 /Filter /FlateDecode >>",
        hostile::DeflatedRepeat("", std::string(6250, '\xf0'), kSanitized ? 100 : 50000, ""));
    return b.Bytes(false);
}

const HostileCase kCases[] = {
    {"array_of_seventy_million_numbers", MakeArray, {ETS_OUT_OF_MEMORY}, {}, false},
    {"content_inflating_to_300_MiB_stored_level",
     MakeInflating,
     {ETS_DONE},
     {{"RecompressStreamsFlateLevel", "0"}},
     true},
    {"content_inflating_to_300_MiB", MakeInflating, {ETS_DONE}, {}, true},
    {"eight_strings_of_64_MiB", MakeStrings, {ETS_OUT_OF_MEMORY}, {}, false},
    {"deep_nesting", MakeDeep, {ETS_DONE}, {}, true},
    {"huge_declared_sizes", MakeHuge, {ETS_DONE, ETS_CANNOT_OPEN}, {}, true},
    {"images_of_fifty_thousand_squared", MakeHugeImages, {ETS_DONE}, {}, true},
};

class EtsHostileInput : public ::testing::TestWithParam<HostileCase> {};

TEST_P(EtsHostileInput, EndsWithItsResultInBoundedTimeAndMemory) {
    const HostileCase& c = GetParam();
    const fs::path dir = kompax_test::ScratchDir();
    const std::string input = (dir / "input.pdf").string();
    const std::string output = (dir / "output.pdf").string();
    {
        const std::string bytes = c.make();
        std::ofstream(input, std::ios::binary) << bytes;
    }
    const auto inputSize = fs::file_size(input);
    // Under the sanitizers the fixtures are smaller, and so is the run's memory.
    const long long memory = kSanitized ? 32LL << 20 : 0;
    const long before = ResetPeak();
    Outcome o = RunEngine(input, output, c.tags, memory);
    const long peak = StatusMegabytes("VmHWM:");
    EXPECT_NE(std::find(c.results.begin(), c.results.end(), o.result), c.results.end())
        << "result " << o.result;
    // Seconds on an idle machine; the bound leaves room for a loaded CI host.
    EXPECT_LT(o.seconds, kSanitized ? 240.0 : 60.0);
    std::printf("result %d in %.2f s\n", o.result, o.seconds);
    if (!kSanitized) {
        ASSERT_GE(before, 0) << "cannot reset the peak resident size (/proc/self/clear_refs)";
        ASSERT_GT(peak, 0) << "no VmHWM in /proc/self/status";
        EXPECT_LT(peak - before, 512)
            << "peak resident MB of this run (" << before << " MB resident before it)";
    }
    if (o.result == ETS_OUT_OF_MEMORY) {
        EXPECT_TRUE(o.log.Contains("Error: out of memory"));
    }
    if (o.result == ETS_DONE) {
        ASSERT_TRUE(fs::exists(output));
        if (c.outputWritten) {
            EXPECT_LE(fs::file_size(output), inputSize + inputSize / 100 + 1024);
        }
        fs::remove(output);
    }
    // Nothing is left beside the output.
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"input.pdf"});

    // The process goes on: a plain file runs to its end afterwards.
    hostile::Builder plain;
    plain.Add(hostile::kCatalog);
    plain.Add(hostile::kPages);
    plain.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
    const std::string plainPath = (dir / "plain.pdf").string();
    std::ofstream(plainPath, std::ios::binary) << plain.Bytes(false);
    EXPECT_EQ(RunEngine(plainPath, output).result, ETS_DONE);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, EtsHostileInput, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<HostileCase>& info) {
                             return std::string(info.param.name);
                         });

// A JBIG2 segment of an embedded stream: number, type, page 1, the data.
std::string Jbig2Segment(uint32_t number, uint8_t type, const std::string& data) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) s += char((number >> shift) & 0xff);
    s += char(type);
    s += '\0';  // no referred-to segments
    s += '\1';  // page 1
    const uint32_t n = uint32_t(data.size());
    for (int shift = 24; shift >= 0; shift -= 8) s += char((n >> shift) & 0xff);
    return s + data;
}

// A page of w x h pixels and nothing on it: a few bytes of file, w x h / 8 bytes of decoder
// buffers (the page bitmap and the rows delivered from it).
std::string EmptyJbig2Page(uint32_t w, uint32_t h) {
    std::string info;
    for (uint32_t v : {w, h, 0u, 0u})
        for (int shift = 24; shift >= 0; shift -= 8) info += char((v >> shift) & 0xff);
    info += std::string(3, '\0');  // flags, striping
    return Jbig2Segment(0, 48, info) + Jbig2Segment(1, 49, "");
}

// The decoders' buffers count in the run's budget: a small file whose JBIG2 page needs
// 72 MiB of buffers ends with the out-of-memory result under a 16 MiB budget, and leaves no
// output; the same file under the default budget is done.
TEST(EtsHostileInputBudget, DecoderBuffersCountInTheRunsBudget) {
    const fs::path dir = kompax_test::ScratchDir();
    hostile::Builder b;
    b.Add(hostile::kCatalog);
    b.Add(hostile::kPages);
    b.Add(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        "/Resources << /XObject << /Im1 5 0 R >> >> >>");
    b.AddStream("<< >>", "q 612 0 0 792 0 0 cm /Im1 Do Q");
    b.AddStream(
        "<< /Type /XObject /Subtype /Image /Width 24000 /Height 24000 /ColorSpace /DeviceGray "
        "/BitsPerComponent 1 /Filter /JBIG2Decode >>",
        EmptyJbig2Page(24000, 24000));
    const std::string input = (dir / "jbig2-page.pdf").string();
    std::ofstream(input, std::ios::binary) << b.Bytes(false);
    const std::string output = (dir / "out.pdf").string();

    Outcome o = RunEngine(input, output, {}, 16LL << 20);
    EXPECT_EQ(o.result, ETS_OUT_OF_MEMORY);
    EXPECT_TRUE(o.log.Contains("Error: out of memory"));
    EXPECT_FALSE(fs::exists(output));

    EXPECT_EQ(RunEngine(input, output).result, ETS_DONE);
    EXPECT_TRUE(fs::exists(output));
}

// A run over its memory budget ends alone: another run on another thread at the same time
// is done.
TEST(EtsHostileInputThreads, OneRunOutOfMemoryOthersGoOn) {
    const fs::path dir = kompax_test::ScratchDir();
    const std::string hostileIn = (dir / "hostile.pdf").string();
    std::ofstream(hostileIn, std::ios::binary) << hostile::ArrayInObjectStream(70000000);
    hostile::Builder plain;
    plain.Add(hostile::kCatalog);
    plain.Add(hostile::kPages);
    plain.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
    const std::string plainIn = (dir / "plain.pdf").string();
    std::ofstream(plainIn, std::ios::binary) << plain.Bytes(true);
    const long long memory = kSanitized ? 32LL << 20 : 0;
    int hostileResult = -1;
    std::vector<int> plainResults(3, -1);
    std::thread bad(
        [&] { hostileResult = RunEngine(hostileIn, (dir / "h.pdf").string(), {}, memory).result; });
    std::vector<std::thread> good;
    for (size_t i = 0; i < plainResults.size(); ++i) {
        good.emplace_back([&, i] {
            for (int k = 0; k < 20; ++k) {
                plainResults[i] =
                    RunEngine(plainIn, (dir / ("p" + std::to_string(i) + ".pdf")).string(), {},
                              memory)
                        .result;
                if (plainResults[i] != ETS_DONE) break;
            }
        });
    }
    bad.join();
    for (auto& t : good) t.join();
    EXPECT_EQ(hostileResult, ETS_OUT_OF_MEMORY);
    for (int r : plainResults) EXPECT_EQ(r, ETS_DONE);
    EXPECT_FALSE(fs::exists(dir / "h.pdf"));
}

}  // namespace
