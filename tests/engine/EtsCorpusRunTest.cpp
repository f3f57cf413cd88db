// The engine over the real-world corpus with default options: outputs stay compact (classic
// table and cross-reference stream), and runs on four threads give the same bytes as runs on
// one (the file identifier's clock and counter fixed).
#include <gtest/gtest.h>
#include <zlib.h>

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
#include "engine/EtsLog.h"
#include "engine/options/EtsOptionTable.h"
#include "engine/writer/PdfWriter.h"
#include "tests/support/KompaxTest.h"

namespace fs = std::filesystem;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t kStride = 16;  // the sanitizers run many times slower: a fixed spread
#else
constexpr size_t kStride = 1;
#endif

struct CorpusFile {
    std::string path;
    std::string features;
};

std::vector<CorpusFile> Files() {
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
        if (k++ % kStride == 0) files.push_back({kompax_test::CorpusDir() + "/" + path, features});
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

// Files that may grow, with the cause.
const std::map<std::string, const char*> kMayGrow = {
    // An object inside an object stream changed (metadata removed from the catalog): the
    // stream's objects are written one by one, as the writer makes no object streams.
    {"pdfjs/issue11045.pdf", "object stream unpacked"},
    {"pdfjs/issue17056.pdf", "object stream unpacked"},
    // Damaged files read through the rebuild, which finds objects of older revisions too.
    {"qpdf/qpdf_extra-70306.pdf", "rebuilt damaged file"},
    {"qpdf/qpdf_extra-69977e.pdf", "rebuilt damaged file"},
    {"qpdf/qpdf_extra-17630a.pdf", "rebuilt damaged file"},
    {"qpdf/qpdf_extra-4720043549327360.pdf",
     "rebuilt damaged file (no header, trailer found by the scan)"},
};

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

struct SetDeleter {
    void operator()(EtsTagSet* set) const { etsopt_free(set); }
};

class Quiet : public EtsLogReceiver {
    void Receive(const EtsLogMessage&) override {}
};

int Optimize(const std::string& in, const std::string& out, bool xrefStream) {
    std::unique_ptr<EtsTagSet, SetDeleter> set(etsopt_initialize(ets_option_table(), 0));
    etsopt_put(set.get(), "WriteXRefStream", xrefStream ? "true" : "false");
    Quiet quiet;
    EtsLogScope scope(quiet);
    return ets_optimize(in.c_str(), out.c_str(), nullptr, nullptr, set.get());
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

std::time_t FixedNow() {
    return 1700000000;
}
unsigned FixedSerial() {
    return 1;
}

TEST(EtsCorpusRun, OutputsStayCompactAndFourThreadsMatchOne) {
    KOMPAX_REQUIRE_CORPUS();
    static const FileIdSource fixed{FixedNow, FixedSerial};
    SetFileIdSource(&fixed);
    const std::vector<CorpusFile> files = Files();
    ASSERT_FALSE(files.empty());
    const fs::path dir = kompax_test::ScratchDir();

    // One thread: each file's result as pinned, sizes, and the checksum of every output.
    const std::map<std::string, Pinned> pinned = PinnedResults();
    std::vector<unsigned long> single(files.size() * 2, 0);
    int done = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        const auto pin = pinned.find(Relative(files[i].path));
        const Pinned expected = pin == pinned.end() ? Pinned() : pin->second;
        for (int stream = 0; stream < 2; ++stream) {
            // A classic table cannot hold objects in object streams: inputs that use them
            // are only held to the bound in the stream form.
            const bool bound = stream == 1 || (!Has(files[i].features, "objstm") &&
                                               !Has(files[i].features, "xrefstm"));
            const std::string out = (dir / ("one-" + std::to_string(stream) + ".pdf")).string();
            const int result = Optimize(files[i].path, out, stream == 1);
            // On a change, the line for corpus-run-results.tsv follows the failure.
            EXPECT_EQ(result, stream == 1 ? expected.stream : expected.classic)
                << files[i].path << (stream ? " (stream)" : " (classic)")
                << "\npin: " << Relative(files[i].path) << '\t'
                << (stream ? expected.classic : result) << '\t'
                << (stream ? result : expected.stream);
            if (result != ETS_DONE) {
                EXPECT_FALSE(fs::exists(out)) << files[i].path;
                continue;
            }
            ++done;
            const auto in = fs::file_size(files[i].path);
            const auto size = fs::file_size(out);
            if (bound && !kMayGrow.count(Relative(files[i].path))) {
                EXPECT_LE(size, in + in / 100 + 1024)
                    << files[i].path << (stream ? " (stream)" : " (classic)");
            }
            single[i * 2 + size_t(stream)] = Checksum(out);
            fs::remove(out);
        }
    }
    EXPECT_GT(done, 0);

    // Four threads, each run with its own output: the same bytes.
    std::vector<unsigned long> multi(single.size(), 0);
    std::atomic<size_t> next{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (size_t job = next++; job < single.size(); job = next++) {
                const std::string out = (dir / ("thread-" + std::to_string(t) + ".pdf")).string();
                if (Optimize(files[job / 2].path, out, job % 2 == 1) == ETS_DONE) {
                    multi[job] = Checksum(out);
                }
                fs::remove(out);
            }
        });
    }
    for (auto& t : threads) t.join();
    for (size_t job = 0; job < single.size(); ++job) {
        EXPECT_EQ(multi[job], single[job])
            << files[job / 2].path << (job % 2 ? " (stream)" : " (classic)");
    }
    SetFileIdSource(nullptr);
}

}  // namespace
