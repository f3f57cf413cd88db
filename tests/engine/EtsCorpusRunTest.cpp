// The engine over the real-world corpus with default options: outputs stay compact (classic
// table and cross-reference stream asked for, images kept), files with object streams stay
// readable with all their pages (in the open under a classic table), and runs on four threads
// give the same bytes as runs on one (the file identifier's clock and counter fixed).
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/EtsEngine.h"
#include "engine/EtsEngineBackend.h"
#include "engine/base/EtsLog.h"
#include "engine/options/EtsOptionTable.h"
#include "engine/writer/PdfWriter.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/EtsTestPdf.h"
#include "tests/support/KompaxTest.h"

namespace fs = std::filesystem;

namespace {

using enginetest::FixedNow;
using enginetest::FixedSerial;
using enginetest::Quiet;
using enginetest::SetDeleter;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t kStride = 16;  // the sanitizers run many times slower: a fixed spread
#else
constexpr size_t kStride = 1;
#endif

struct CorpusFile {
    std::string path;
    std::string features;
};

// The files of one of kShards shards (each a test of its own, so that each stays short).
constexpr size_t kShards = 8;

std::vector<CorpusFile> Files(size_t shard) {
    std::vector<CorpusFile> files;
    std::ifstream in(kompax_test::CorpusDir() + "/MANIFEST.tsv");
    std::string line;
    std::getline(in, line);
    size_t k = 0;
    while (std::getline(in, line)) {
        std::stringstream ss(line);
        std::string path, bytes, source, features;
        std::getline(ss, path, '\t');
        std::getline(ss, bytes, '\t');
        std::getline(ss, source, '\t');
        std::getline(ss, features, '\t');
        const size_t at = k++;
        if (at % kStride == 0 && (at / kStride) % kShards == shard)
            files.push_back({kompax_test::CorpusDir() + "/" + path, features});
    }
    return files;
}

bool Has(const std::string& features, const char* word) {
    std::stringstream ss(features);
    std::string f;
    while (std::getline(ss, f, ',')) {
        if (f == word) return true;
    }
    return false;
}

std::string Relative(const std::string& path) {
    return path.substr(kompax_test::CorpusDir().size() + 1);
}

// The pinned results: every corpus file is done in both forms except those listed in
// tests/fixtures/engine/corpus-run-results.tsv (path, classic result, stream result, why).
struct Pinned {
    int classic = ETS_DONE;
    int stream = ETS_DONE;
};
std::map<std::string, Pinned> PinnedResults() {
    std::map<std::string, Pinned> pinned;
    std::ifstream in(std::string(KOMPAX_FIXTURES_DIR) + "/engine/corpus-run-results.tsv");
    EXPECT_TRUE(in) << "no corpus-run-results.tsv";
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::stringstream row(line);
        std::string path, classic, stream;
        std::getline(row, path, '\t');
        std::getline(row, classic, '\t');
        std::getline(row, stream, '\t');
        pinned[path] = {std::stoi(classic), std::stoi(stream)};
    }
    return pinned;
}

// Outputs of one input compare byte for byte: the file identifier's clock and counter fixed.
const FileIdSource kFixedIds{FixedNow, FixedSerial};

// The runs of each file: default options with a classic table asked for, with a
// cross-reference stream, and images kept (the -noimage preset).
constexpr int kModes = 3;
const char* const kModeNames[kModes] = {" (classic)", " (stream)", " (images kept)"};

int Optimize(const std::string& in, const std::string& out, int mode) {
    std::unique_ptr<EtsTagSet, SetDeleter> set(etsopt_initialize(ets_option_table(), 0));
    EXPECT_EQ(etsopt_put(set.get(), "WriteXRefStream", mode == 1 ? "true" : "false"), 0);
    if (mode == 2) {
        for (const char* cls : {"Color", "Gray", "Mono"}) {
            EXPECT_EQ(etsopt_put(set.get(), ("Downsample" + std::string(cls) + "Images").c_str(),
                                 "false"),
                      0);
            EXPECT_EQ(
                etsopt_put(set.get(), ("Encode" + std::string(cls) + "Images").c_str(), "false"),
                0);
        }
    }
    Quiet quiet;
    EtsLogScope scope(quiet);
    EtsRunSettings run;
    run.fileIds = &kFixedIds;
    return ets_optimize_with(ets_reading_library_backend(), run, in.c_str(), out.c_str(), nullptr,
                             nullptr, set.get());
}

// A checksum of a file's bytes; 0 when it is missing.
unsigned long Checksum(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return 0;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.data()),
                 uInt(bytes.size())) ^
           (bytes.size() << 1);
}

class EtsCorpusRun : public ::testing::TestWithParam<int> {};

TEST_P(EtsCorpusRun, OutputsStayCompactAndFourThreadsMatchOne) {
    KOMPAX_REQUIRE_CORPUS();
    const std::vector<CorpusFile> files = Files(size_t(GetParam()));
    ASSERT_FALSE(files.empty());
    const fs::path dir = kompax_test::ScratchDir();

    // One thread: each file's result as pinned, sizes, and the checksum of every output.
    // No output is larger than its input by more than 1% + 1 KB, except where a classic table
    // is asked for of a file with object streams: every object is then written in the open,
    // and the output is no larger than the input so unpacked by qpdf (unreferenced objects
    // kept, as the engine keeps them) by more than 1% + 1 KB. Files with object streams come
    // out readable with all their pages, with no object stream left in a classic table.
    KOMPAX_REQUIRE_TOOL("qpdf");
    const bool qpdf = true;
    const std::map<std::string, Pinned> pinned = PinnedResults();
    std::vector<unsigned long> single(files.size() * kModes, 0);
    int done = 0, packed = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        const auto pin = pinned.find(Relative(files[i].path));
        const Pinned expected = pin == pinned.end() ? Pinned() : pin->second;
        const bool objstm = Has(files[i].features, "objstm");
        std::string pages;
        uintmax_t unpacked = 0;
        if (objstm && qpdf) {
            pages = RunShellCommand("qpdf --show-npages '" + files[i].path + "' 2>/dev/null");
            const std::string open = (dir / "unpacked.pdf").string();
            RunShellCommand("qpdf --object-streams=disable --preserve-unreferenced '" +
                            files[i].path + "' '" + open + "' >/dev/null 2>&1");
            std::error_code ec;
            unpacked = fs::exists(open) ? fs::file_size(open, ec) : 0;
            fs::remove(open, ec);
        }
        for (int mode = 0; mode < kModes; ++mode) {
            const std::string out = (dir / ("one-" + std::to_string(mode) + ".pdf")).string();
            const int result = Optimize(files[i].path, out, mode);
            // On a change, the line for corpus-run-results.tsv follows the failure (the
            // images-kept run writes a classic table, as the first does).
            const int want = mode == 1 ? expected.stream : expected.classic;
            EXPECT_EQ(result, want)
                << files[i].path << kModeNames[mode] << "\npin: " << Relative(files[i].path) << '\t'
                << (mode == 1 ? expected.classic : result) << '\t'
                << (mode == 1 ? result : expected.stream);
            if (result != ETS_DONE) {
                EXPECT_FALSE(fs::exists(out)) << files[i].path;
                continue;
            }
            ++done;
            const uintmax_t in = mode == 1 ? fs::file_size(files[i].path)
                                           : std::max(fs::file_size(files[i].path), unpacked);
            const auto size = fs::file_size(out);
            EXPECT_LE(size, in + in / 100 + 1024) << files[i].path << kModeNames[mode];
            if (objstm && qpdf && !pages.empty()) {
                int status = 0;
                const std::string check =
                    RunShellCommand("qpdf --check '" + out + "' 2>&1", &status);
                EXPECT_TRUE(status == 0 || status == 3) << files[i].path << kModeNames[mode] << "\n"
                                                        << check;
                EXPECT_EQ(check.find("ERROR"), std::string::npos)
                    << files[i].path << kModeNames[mode] << "\n"
                    << check;
                EXPECT_EQ(RunShellCommand("qpdf --show-npages '" + out + "' 2>/dev/null"), pages)
                    << files[i].path << kModeNames[mode];
                if (mode != 1) {
                    EXPECT_EQ(RunShellCommand("qpdf --show-xref '" + out + "' 2>/dev/null")
                                  .find(": compressed"),
                              std::string::npos)
                        << files[i].path << kModeNames[mode];
                }
                ++packed;
            }
            single[i * kModes + size_t(mode)] = Checksum(out);
            fs::remove(out);
        }
    }
    EXPECT_GT(done, 0);
    // A shard with a file in object streams that opens checks at least one output of it.
    int withObjectStreams = 0;
    for (const CorpusFile& file : files) withObjectStreams += Has(file.features, "objstm");
    if (withObjectStreams > 0 && done > 0) {
        EXPECT_GT(packed, 0);
    }

    // Four threads, each run with its own output: the same bytes.
    std::vector<unsigned long> multi(single.size(), 0);
    std::atomic<size_t> next{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (size_t job = next++; job < single.size(); job = next++) {
                const std::string out = (dir / ("thread-" + std::to_string(t) + ".pdf")).string();
                if (Optimize(files[job / kModes].path, out, int(job % kModes)) == ETS_DONE) {
                    multi[job] = Checksum(out);
                }
                fs::remove(out);
            }
        });
    }
    for (auto& t : threads) t.join();
    for (size_t job = 0; job < single.size(); ++job) {
        EXPECT_EQ(multi[job], single[job]) << files[job / kModes].path << kModeNames[job % kModes];
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, EtsCorpusRun, ::testing::Range(0, int(kShards)));

}  // namespace
