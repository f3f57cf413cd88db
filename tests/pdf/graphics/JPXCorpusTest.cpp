// JPEG 2000 images of the shared corpus (skipped when it or opj_decompress is
// absent): every JPXDecode stream that opj_decompress decodes to as many
// samples as we deliver agrees with it within 2 (palettised images and opacity
// channels, which we deliver as indices and leave out, are told by their sizes).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "pdf/core/ByteString.h"
#include "pdf/core/CrossRefTable.h"
#include "pdf/core/LibraryError.h"
#include "pdf/core/MemStream.h"
#include "pdf/core/PdfDict.h"
#include "pdf/core/PdfDocument.h"
#include "pdf/core/RunContext.h"
#include "pdf/graphics/JPXStream.h"
#include "tests/support/KompaxTest.h"

namespace {

namespace fs = std::filesystem;

// Rewinds the stream, then appends blocks until ReadBlock returns zero or less, and closes the
// stream again, so a stream is left closed after each call.
std::vector<uint8_t> ReadAll(Stream* s) {
    std::vector<uint8_t> out;
    s->reset();
    uint8_t buf[4096];
    int n;
    while ((n = s->ReadBlock(buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
    s->close();
    return out;
}

// The corpus files that mention JPXDecode in their bytes.
std::vector<fs::path> FilesWithJpx() {
    std::vector<fs::path> files;
    std::error_code ec;
    // The error_code overloads make a missing or unreadable corpus yield an empty list instead of
    // throwing.
    if (!fs::is_directory(KOMPAX_CORPUS_DIR, ec)) return files;
    for (const auto& e : fs::recursive_directory_iterator(KOMPAX_CORPUS_DIR, ec)) {
        if (!e.is_regular_file() || e.path().extension() != ".pdf") continue;
        std::ifstream in(e.path(), std::ios::binary);
        // Searches the file's raw bytes, so only files where the name appears literally in those
        // bytes are picked up.
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        if (text.find("JPXDecode") != std::string::npos) files.push_back(e.path());
    }
    // Sorting gives a fixed order, so traces and counts are the same from run to run.
    std::sort(files.begin(), files.end());
    return files;
}

TEST(JPXCorpusTest, AgreesWithOpjDecompress) {
    KOMPAX_REQUIRE_TOOL("opj_decompress");
    KOMPAX_REQUIRE_CORPUS();
    const std::vector<fs::path> files = FilesWithJpx();
    ASSERT_FALSE(files.empty()) << "no JPEG 2000 image in the corpus";
    // The process id in the name keeps test runs going at the same time from sharing one scratch
    // directory.
    const fs::path scratch = fs::temp_directory_path() / ("jpxcorpus-" + std::to_string(getpid()));
    fs::create_directories(scratch);
    RunContext run;
    run.quietErrors = true;
    // Held on the heap so it can be released at the end of the test, before the scratch directory
    // is removed.
    auto scope = std::make_unique<RunContextScope>(&run);
    int compared = 0;
    for (const fs::path& file : files) {
        PdfDocument doc(new ByteString(file.string().c_str()), nullptr, nullptr);
        if (!doc.IsOk()) continue;
        CrossRefTable* xref = doc.GetXRef();
        for (int num = 1; num < xref->GetSize(); ++num) {
            const CrossRefEntry* entry = xref->GetEntry(num);
            if (!entry) continue;
            PdfObject obj;
            // Type 2 entries are objects inside object streams, which always have generation 0;
            // other entries use their stored generation.
            xref->Fetch(num, entry->type == 2 ? 0 : entry->gen, &obj);
            PdfObject filter;
            if (obj.IsStream()) obj.GetStream()->getStreamDict()->Lookup("Filter", &filter);
            if (!filter.IsName("JPXDecode")) {
                filter.Free();
                obj.Free();
                continue;
            }
            filter.Free();
            // The undecoded bytes are the raw JPEG 2000 data, so our decoder and opj_decompress
            // both get the same input.
            const std::vector<uint8_t> data = ReadAll(obj.GetStream()->getUndecoded());
            obj.Free();
            SCOPED_TRACE(file.filename().string() + " object " + std::to_string(num));
            JPXStream jpx(new MemStream(reinterpret_cast<const char*>(data.data()), 0,
                                        static_cast<uint32_t>(data.size()), nullptr));
            jpx.reset();
            // Width, height and component count are read after reset, which is when the header has
            // been parsed.
            const int w = jpx.Width(), h = jpx.Height(), c = jpx.Components();
            const std::vector<uint8_t> ours = ReadAll(&jpx);
            const fs::path in = scratch / "image.jp2", out = scratch / "image.raw";
            {
                std::ofstream f(in, std::ios::binary);
                f.write(reinterpret_cast<const char*>(data.data()), data.size());
            }
            // Removing the old output keeps a raw file left by an earlier image from being
            // compared if opj_decompress writes nothing this time.
            fs::remove(out);
            const std::string cmd =
                "opj_decompress -i " + in.string() + " -o " + out.string() + " > /dev/null 2>&1";
            // Images that opj_decompress refuses are skipped and not counted.
            if (std::system(cmd.c_str()) != 0) continue;
            std::ifstream f(out, std::ios::binary);
            const std::vector<uint8_t> ref((std::istreambuf_iterator<char>(f)),
                                           std::istreambuf_iterator<char>());
            // 8-bit images of the same shape only (opj writes planes one after another).
            if (ours.empty() || ref.size() != ours.size() || size_t(w) * h * c != ours.size()) {
                continue;
            }
            int worst = 0;
            for (int k = 0; k < c; ++k) {
                for (size_t i = 0; i < size_t(w) * h; ++i) {
                    // Our samples are interleaved and the reference is planar: with w=2, h=1, c=3,
                    // component 1 of pixel 1 is ours[4] against ref[3].
                    worst = std::max(worst, std::abs(ours[i * c + k] - ref[k * size_t(w) * h + i]));
                }
            }
            EXPECT_LE(worst, 2);
            ++compared;
        }
    }
    // Ends the run-context scope before the scratch files are deleted and the summary is printed.
    scope.reset();
    fs::remove_all(scratch);
    std::printf("compared %d JPEG 2000 images with opj_decompress\n", compared);
    EXPECT_GT(compared, 0);
}

}  // namespace
