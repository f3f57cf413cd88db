// Image rewriting over the corpus files with the most image bytes, with the peer benchmark's
// settings: every output is no larger than its input (beyond a few hundred bytes), keeps its
// page count and qpdf's verdict, renders close to the input (page PSNR of mutool renders), and
// four runs on four threads at once give the same bytes as runs one at a time (CI runs this
// test under ThreadSanitizer too).
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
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
#include "tests/support/KompaxTest.h"
#include "tests/support/Psnr.h"
#include "tests/support/ShellCommand.h"

namespace fs = std::filesystem;

namespace {

using enginetest::FixedNow;
using enginetest::FixedSerial;
using enginetest::Quiet;
using enginetest::SetDeleter;

// The sanitizers run many times slower. The four heaviest still hold CMYK and RGB JPEG, run
// length, JPEG 2000, CCITT, Flate, indexed and inline images.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr size_t kFiles = 4;
#else
constexpr size_t kFiles = 20;
#endif
// Pages rendered per file.
constexpr int kMaxPages = 5;
// Growth allowed beyond the input's size: the new file identifier and trailer keys.
constexpr uintmax_t kSlack = 400;

// The settings of bench/peer/peer_bench.py.
const char* const kBenchSettings[][2] = {
    {"DownsampleColorImages", "true"},
    {"ColorImageDownsampleType", "Bicubic"},
    {"ColorImageResolution", "150"},
    {"ColorImageDownsampleThreshold", "1.0"},
    {"EncodeColorImages", "true"},
    {"ColorImageFilter", "DCTEncode"},
    {"ColorImageJPEGQuality", "75"},
    {"DownsampleGrayImages", "true"},
    {"GrayImageDownsampleType", "Bicubic"},
    {"GrayImageResolution", "150"},
    {"GrayImageDownsampleThreshold", "1.0"},
    {"EncodeGrayImages", "true"},
    {"GrayImageFilter", "DCTEncode"},
    {"GrayImageJPEGQuality", "75"},
    {"DownsampleMonoImages", "true"},
    {"MonoImageResolution", "300"},
    {"MonoImageDownsampleThreshold", "1.0"},
    {"EncodeMonoImages", "true"},
    {"MonoImageFilter", "CCITTFaxEncode"},
    {"RemoveDuplicateObjects", "true"},
    {"WriteXRefStream", "true"},
    {"ColorTransform", "true"},
};

// Pages that cannot reach 30 dB at these settings, with the cause. Ghostscript's pdfwrite with
// the same settings comes out within a decibel of these.
const std::map<std::string, double> kLowerFloor = {
    // Scanned text pages at 200 dpi brought to 150 dpi: thin strokes soften (22.6 dB).
    {"pdfjs/issue7229.pdf", 20.0},
};

// The image-heaviest files of the corpus (the imgbytes feature of MANIFEST.tsv), heaviest first.
std::vector<std::string> HeavyFiles(size_t count) {
    std::vector<std::pair<long, std::string>> rows;
    std::ifstream in(kompax_test::CorpusDir() + "/MANIFEST.tsv");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::stringstream ss(line);
        std::string path, bytes, source, features;
        std::getline(ss, path, '\t');
        std::getline(ss, bytes, '\t');
        std::getline(ss, source, '\t');
        std::getline(ss, features, '\t');
        const size_t at = features.find("imgbytes=");
        if (at == std::string::npos) continue;
        rows.push_back({-std::atol(features.c_str() + at + 9), path});
    }
    std::sort(rows.begin(), rows.end());
    std::vector<std::string> files;
    for (size_t i = 0; i < rows.size() && i < count; ++i) files.push_back(rows[i].second);
    return files;
}

// Outputs of one input compare byte for byte: the file identifier's clock and counter fixed.
const FileIdSource kImageCorpusFixedIds{FixedNow, FixedSerial};

int ImageCorpusOptimize(const std::string& in, const std::string& out) {
    std::unique_ptr<EtsTagSet, SetDeleter> set(etsopt_initialize(ets_option_table(), 0));
    for (const auto& s : kBenchSettings) EXPECT_EQ(etsopt_put(set.get(), s[0], s[1]), 0);
    Quiet quiet;
    EtsLogScope scope(quiet);
    EtsRunSettings run;
    run.fileIds = &kImageCorpusFixedIds;
    return ets_optimize_with(ets_reading_library_backend(), run, in.c_str(), out.c_str(), nullptr,
                             nullptr, set.get());
}

std::string ReadImageCorpusFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

unsigned long ImageCorpusChecksum(const std::string& path) {
    const std::string bytes = ReadImageCorpusFile(path);
    if (bytes.empty()) return 0;
    return crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.data()),
                 uInt(bytes.size())) ^
           (bytes.size() << 1);
}

using kompax_test::Shell;

int PageCount(const std::string& file) {
    int status = 0;
    const std::string text = Shell("qpdf --show-npages '" + file + "'", &status);
    return status == 0 || status == 3 ? std::atoi(text.c_str()) : -1;
}

// qpdf --check's verdict: true when it reports errors (exit status 2).
bool QpdfErrors(const std::string& file) {
    int status = 0;
    Shell("qpdf --check '" + file + "'", &status);
    return status == 2;
}

// An RGB render (binary PPM) as width, height and samples; empty when missing or malformed.
struct ImageCorpusRaster {
    int width = 0, height = 0;
    std::string samples;
};

ImageCorpusRaster ReadPpm(const std::string& path) {
    ImageCorpusRaster r;
    const std::string data = ReadImageCorpusFile(path);
    std::istringstream in(data);
    std::string magic;
    int maxval = 0;
    if (!(in >> magic >> r.width >> r.height >> maxval) || magic != "P6" || maxval != 255)
        return ImageCorpusRaster{};
    const size_t start = size_t(in.tellg()) + 1;
    const size_t size = size_t(r.width) * size_t(r.height) * 3;
    if (data.size() < start + size) return ImageCorpusRaster{};
    r.samples = data.substr(start, size);
    return r;
}

// Page PSNR of b against a, in dB (99 when equal); -1 when the renders differ in size.
double ImageCorpusPsnr(const ImageCorpusRaster& a, const ImageCorpusRaster& b) {
    if (a.width != b.width || a.height != b.height) return kompax_test::kPsnrUncomparable;
    return kompax_test::Psnr(a.samples, b.samples);
}

void ImageCorpusRender(const std::string& pdf, const std::string& pattern, int pages) {
    Shell("mutool draw -q -r 72 -c rgb -o '" + pattern + "' '" + pdf + "' 1-" +
          std::to_string(pages));
}

TEST(EtsImageCorpus, BenchmarkSettingsShrinkKeepPagesRenderCloseAndMatchOnFourThreads) {
    KOMPAX_REQUIRE_CORPUS();
    KOMPAX_REQUIRE_TOOL("qpdf");
    KOMPAX_REQUIRE_TOOL("mutool");
    const std::vector<std::string> files = HeavyFiles(kFiles);
    ASSERT_EQ(files.size(), kFiles);
    const fs::path dir = kompax_test::ScratchDir();

    std::vector<unsigned long> single(files.size(), 0);
    int written = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i]);
        const std::string in = kompax_test::CorpusDir() + "/" + files[i];
        const std::string out = (dir / "one.pdf").string();
        const int result = ImageCorpusOptimize(in, out);
        if (result != ETS_DONE) {
            // Inputs the engine refuses (a password, an unsupported cipher) leave no file.
            EXPECT_FALSE(fs::exists(out));
            continue;
        }
        ++written;
        single[i] = ImageCorpusChecksum(out);
        EXPECT_LE(fs::file_size(out), fs::file_size(in) + kSlack);
        // qpdf cannot count the pages of some damaged inputs that the engine repairs.
        const int pages = PageCount(in);
        if (pages > 0) {
            EXPECT_EQ(PageCount(out), pages);
        }
        if (!QpdfErrors(in)) {
            EXPECT_FALSE(QpdfErrors(out));
        }
        const int drawn = std::min(pages, kMaxPages);
        if (drawn > 0) {
            ImageCorpusRender(in, (dir / "a%d.ppm").string(), drawn);
            ImageCorpusRender(out, (dir / "b%d.ppm").string(), drawn);
            const auto floor = kLowerFloor.find(files[i]);
            const double least = floor == kLowerFloor.end() ? 30.0 : floor->second;
            for (int p = 1; p <= drawn; ++p) {
                const std::string a = (dir / ("a" + std::to_string(p) + ".ppm")).string();
                const std::string b = (dir / ("b" + std::to_string(p) + ".ppm")).string();
                const ImageCorpusRaster ra = ReadPpm(a);
                // A page the oracle cannot draw from the input says nothing about ours.
                if (!ra.samples.empty()) {
                    EXPECT_GE(ImageCorpusPsnr(ra, ReadPpm(b)), least) << "page " << p;
                }
                fs::remove(a);
                fs::remove(b);
            }
        }
        fs::remove(out);
    }
    EXPECT_GE(written, int(kFiles) * 3 / 4);

    // Four runs at once, each with its own output: the same bytes as one at a time.
    std::vector<unsigned long> multi(files.size(), 0);
    std::atomic<size_t> next{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (size_t job = next++; job < files.size(); job = next++) {
                const std::string out = (dir / ("thread-" + std::to_string(t) + ".pdf")).string();
                if (ImageCorpusOptimize(kompax_test::CorpusDir() + "/" + files[job], out) ==
                    ETS_DONE)
                    multi[job] = ImageCorpusChecksum(out);
                fs::remove(out);
            }
        });
    }
    for (auto& t : threads) t.join();
    for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(multi[i], single[i]) << files[i];
}

}  // namespace
