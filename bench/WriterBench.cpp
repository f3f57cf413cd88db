// Copy throughput of the engine's writer (with the defaults users get, and with streams kept or
// recompressed) beside qpdf copying the same large, image-heavy file ("qpdf in out") in the same
// run. The file is made here:
// 48 pages, each with one 1.5 MB Flate image of noisy gradients and a short content stream.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/options/EtsOptions.h"
#include "engine/writer/PdfWriter.h"
#include "pdf/core/ByteString.h"
#include "pdf/core/CrossRefTable.h"
#include "pdf/core/PdfDocument.h"

namespace {

// File names carry the process id, so parallel runs use different files.
std::string Temp(const char* name) {
    return (std::filesystem::temp_directory_path() /
            ("kompax-writer-bench-" + std::to_string(getpid()) + "-" + name))
        .string();
}

// zlib at level 6. compress2 turns cap, the size bound, into the compressed size, which the string
// is cut to.
std::string Deflate(const std::string& in) {
    uLongf cap = compressBound(uLong(in.size()));
    std::string out(cap, '\0');
    compress2(reinterpret_cast<Bytef*>(&out[0]), &cap, reinterpret_cast<const Bytef*>(in.data()),
              uLong(in.size()), 6);
    out.resize(cap);
    return out;
}

const std::string& InputFile() {
    // Built once, on the first call, which main makes before any timing starts.
    static const std::string path = [] {
        const std::string p = Temp("input.pdf");
        const int pages = 48, w = 1000, h = 500;
        std::mt19937 rnd(11);
        // A second line of high bytes, as PDF files carry to mark binary content.
        std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
        std::vector<size_t> offsets;
        auto add = [&](const std::string& body) {
            offsets.push_back(pdf.size());
            pdf += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
        };
        std::string kids;
        // Each page uses three objects: the page at 3 + 3i, its contents at +1 and its image at
        // +2.
        for (int i = 0; i < pages; ++i) kids += std::to_string(3 + 3 * i) + " 0 R ";
        add("<< /Type /Catalog /Pages 2 0 R >>");
        add("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
        for (int i = 0; i < pages; ++i) {
            const int page = 3 + 3 * i;
            add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                std::to_string(page + 1) + " 0 R /Resources << /XObject << /Im0 " +
                std::to_string(page + 2) + " 0 R >> >> >>");
            const std::string content = Deflate("q 500 0 0 250 50 400 cm /Im0 Do Q\n");
            add("<< /Length " + std::to_string(content.size()) +
                " /Filter /FlateDecode >>\nstream\n" + content + "\nendstream");
            // 1000 × 500 × 3 bytes, about 1.5 MB. Byte k is a left-to-right gradient plus 0–63 of
            // noise. Column 500 gives 500 × 255 / 1000 = 127, so its bytes fall in 127–190.
            std::string pixels(size_t(w) * h * 3, '\0');
            for (size_t k = 0; k < pixels.size(); ++k) {
                pixels[k] = char(((k / 3) % w) * 255 / w + (rnd() & 63));
            }
            const std::string image = Deflate(pixels);
            add("<< /Type /XObject /Subtype /Image /Width " + std::to_string(w) + " /Height " +
                std::to_string(h) +
                " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode /Length " +
                std::to_string(image.size()) + " >>\nstream\n" + image + "\nendstream");
        }
        const size_t x = pdf.size();
        pdf += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
        for (size_t o : offsets) {
            char line[32];
            std::snprintf(line, sizeof(line), "%010zu 00000 n \n", o);
            pdf += line;
        }
        pdf += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) +
               " /Root 1 0 R >>\nstartxref\n" + std::to_string(x) + "\n%%EOF\n";
        std::ofstream(p, std::ios::binary) << pdf;
        return p;
    }();
    return path;
}

// Bytes processed per copy are counted as the input's size, whatever the output size.
int64_t InputSize() {
    return int64_t(std::filesystem::file_size(InputFile()));
}

// Copies the file with the defaults users get, changed by `adjust`.
void CopyWithWriter(benchmark::State& state, void (*adjust)(EtsOptions&)) {
    const std::string out = Temp("ours.pdf");
    for (auto _ : state) {
        PdfDocument doc(ByteString::CreateFromCString(InputFile().c_str()), nullptr, nullptr);
        EtsOptions options;
        ets_options_defaults(&options);
        if (adjust) adjust(options);
        PdfWriter writer(&doc, &options);
        // Either a document that failed to open or a failed write marks the benchmark as failed.
        if (!doc.IsOk() || !writer.Write(out.c_str())) state.SkipWithError("writer failed");
    }
    state.SetBytesProcessed(state.iterations() * InputSize());
    std::filesystem::remove(out);
}

// The writer as users run it: the option table's defaults, nothing changed.
void BM_WriterDefaults(benchmark::State& state) {
    CopyWithWriter(state, nullptr);
}
// Streams kept as they are, a classic table.
void BM_WriterCopy(benchmark::State& state) {
    CopyWithWriter(state, [](EtsOptions& o) {
        o.writeXRefStream = false;
        o.recompressStreams = false;
    });
}
void BM_WriterCopyXRefStreamRecompress(benchmark::State& state) {
    CopyWithWriter(state, [](EtsOptions& o) {
        o.writeXRefStream = true;
        o.recompressStreams = true;
    });
}

// qpdf's plain copy ("qpdf in out": streams kept as they are, object streams preserved) is the
// peer of BM_WriterCopy; with --object-streams=generate it writes a cross-reference stream as
// BM_WriterCopyXRefStreamRecompress does.
void QpdfCopy(benchmark::State& state, const std::string& flags) {
    const std::string out = Temp("qpdf.pdf");
    const std::string command =
        "qpdf " + flags + "'" + InputFile() + "' '" + out + "' >/dev/null 2>&1";
    // Without qpdf on the shell's path the qpdf benchmarks are skipped.
    if (std::system("command -v qpdf >/dev/null 2>&1") != 0) {
        state.SkipWithError("qpdf not installed");
        return;
    }
    for (auto _ : state) {
        const int rc = std::system(command.c_str());
        // std::system returns the wait status, so 3 × 256 is exit code 3, which qpdf uses for
        // success with warnings.
        if (rc != 0 && rc != 3 * 256) state.SkipWithError("qpdf failed");
    }
    state.SetBytesProcessed(state.iterations() * InputSize());
    std::filesystem::remove(out);
}

void BM_QpdfCopy(benchmark::State& state) {
    QpdfCopy(state, "");
}
void BM_QpdfCopyObjectStreams(benchmark::State& state) {
    QpdfCopy(state, "--object-streams=generate ");
}

// At least two seconds per benchmark, since each copy handles about 70 MB.
BENCHMARK(BM_WriterDefaults)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_WriterCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_WriterCopyXRefStreamRecompress)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);
BENCHMARK(BM_QpdfCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_QpdfCopyObjectStreams)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The input is built here so that its cost falls outside every timed benchmark.
    InputFile();
    benchmark::RunSpecifiedBenchmarks();
    std::filesystem::remove(InputFile());
    return 0;
}
