// Resampling and image encoding beside their peers, in megapixels per second of CPU time
// (steadier than wall time on a shared machine; for external tools the CPU time of the child
// process, all its threads together):
// bicubic halving of a 12-megapixel RGB picture beside ImageMagick's
// "convert -filter Cubic -resize 50%" (as shipped, and limited to one thread); the JPEG path
// beside "cjpeg -optimize" and bare libjpeg; the JPEG 2000 path beside "opj_compress" at the
// same rate; CCITT G4 beside "tiffcp -c g4" on the same 12-megapixel bitmap.
// The external tools read and write files (PPM or TIFF on a RAM-backed temporary folder where
// there is one); our paths take rows from memory and hand bytes to a counting sink.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <tiffio.h>

#include "engine/encoders/ImageCompress.h"
#include "engine/scale/Scale.h"

namespace {

// 12 megapixels per picture; kMegapixels = 12.0 is the work credited to each iteration.
constexpr int kWidth = 4000, kHeight = 3000;
constexpr double kMegapixels = double(kWidth) * kHeight / 1e6;

// Fractal value noise with fine grain, roughly what a photograph gives a coder.
const std::vector<uint8_t>& Photo() {
    // The picture is built once, on first use, with the same fixed-seed noise as the decoder
    // benchmark.
    static const std::vector<uint8_t> rgb = [] {
        std::mt19937 rng(42);
        std::vector<float> acc(size_t(kWidth) * kHeight * 3, 0.f);
        const int scales[] = {512, 128, 32, 8};
        const float amps[] = {90.f, 40.f, 18.f, 8.f};
        for (int s = 0; s < 4; ++s) {
            const int step = scales[s], gw = kWidth / step + 2, gh = kHeight / step + 2;
            std::vector<float> grid(size_t(gw) * gh * 3);
            std::uniform_real_distribution<float> u(-1.f, 1.f);
            for (auto& g : grid) g = u(rng);
            for (int y = 0; y < kHeight; ++y) {
                const int gy = y / step;
                const float fy = float(y % step) / step;
                for (int x = 0; x < kWidth; ++x) {
                    const int gx = x / step;
                    const float fx = float(x % step) / step;
                    for (int c = 0; c < 3; ++c) {
                        auto at = [&](int i, int j) { return grid[(size_t(j) * gw + i) * 3 + c]; };
                        const float v = (at(gx, gy) * (1 - fx) + at(gx + 1, gy) * fx) * (1 - fy) +
                                        (at(gx, gy + 1) * (1 - fx) + at(gx + 1, gy + 1) * fx) * fy;
                        acc[(size_t(y) * kWidth + x) * 3 + c] += v * amps[s];
                    }
                }
            }
        }
        std::normal_distribution<float> grain(0.f, 3.f);
        std::vector<uint8_t> out(acc.size());
        for (size_t i = 0; i < acc.size(); ++i) {
            const float v = 128.f + acc[i] + grain(rng);
            out[i] = uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
        }
        return out;
    }();
    return rgb;
}

// A page of text-like strokes, 1 bit per pixel, 1 meaning black.
const std::vector<uint8_t>& Page() {
    static const std::vector<uint8_t> bits = [] {
        // (4000 + 7) / 8 = 500 bytes per row.
        const size_t rowBytes = (kWidth + 7) / 8;
        std::vector<uint8_t> b(rowBytes * kHeight, 0);
        std::mt19937 rng(7);
        auto set = [&](int x, int y) {
            // Pixels outside the page are dropped. Bits run most significant first: x = 10 sets
            // mask 0x20 in byte 1.
            if (x >= 0 && y >= 0 && x < kWidth && y < kHeight)
                b[size_t(y) * rowBytes + x / 8] |= uint8_t(0x80 >> (x % 8));
        };
        // Lines of "glyphs": small boxes of strokes in rows, with margins.
        for (int line = 200; line + 40 < kHeight - 200; line += 60) {
            for (int x = 250; x + 30 < kWidth - 250;) {
                // Each glyph is 14 to 29 pixels wide and made of five strokes. Each stroke is 3
                // pixels thick and 4 to 23 pixels long.
                const int gw = 14 + int(rng() % 16);
                for (int k = 0; k < 5; ++k) {
                    const int x0 = x + int(rng() % gw), y0 = line + int(rng() % 36);
                    const int len = 4 + int(rng() % 20);
                    const bool horizontal = rng() & 1;
                    for (int t = 0; t < 3; ++t)
                        for (int i = 0; i < len; ++i)
                            horizontal ? set(x0 + i, y0 + t) : set(x0 + t, y0 + i);
                }
                // About one gap in seven gets 20 extra pixels, like a space between words.
                x += gw + 4 + ((rng() % 7) == 0 ? 20 : 0);
            }
        }
        return b;
    }();
    return bits;
}

std::string Scratch(const std::string& name) {
    static const std::string dir = [] {
        // /dev/shm keeps the files in memory where it exists. The process id in the folder name
        // keeps concurrent runs apart.
        std::filesystem::path base = std::filesystem::exists("/dev/shm")
                                         ? "/dev/shm"
                                         : std::filesystem::temp_directory_path();
        base /= "kompax-imagebench-" + std::to_string(getpid());
        std::filesystem::create_directories(base);
        return base.string();
    }();
    return dir + "/" + name;
}

const std::string& PhotoPpm() {
    static const std::string path = [] {
        const std::string p = Scratch("photo.ppm");
        std::ofstream f(p, std::ios::binary);
        // A binary PPM header: 4000 × 3000 with a maximum value of 255, followed by the 36,000,000
        // RGB bytes.
        f << "P6\n" << kWidth << " " << kHeight << "\n255\n";
        f.write(reinterpret_cast<const char*>(Photo().data()), std::streamsize(Photo().size()));
        return p;
    }();
    return path;
}

const std::string& PageTiff() {
    static const std::string path = [] {
        const std::string p = Scratch("page.tif");
        TIFF* t = TIFFOpen(p.c_str(), "w");
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(kWidth));
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(kHeight));
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(1));
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
        // With min-is-white, a 1 bit is black, which matches Page.
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_MINISWHITE));
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
        TIFFSetField(t, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_NONE));
        // The whole page is one strip.
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, uint32_t(kHeight));
        // A mutable copy, because TIFFWriteScanline takes a non-const buffer.
        std::vector<uint8_t> page = Page();
        const size_t rowBytes = (kWidth + 7) / 8;
        for (int y = 0; y < kHeight; ++y) TIFFWriteScanline(t, page.data() + y * rowBytes, y, 0);
        TIFFClose(t);
        return p;
    }();
    return path;
}

class CountingSink : public ImageSink {
public:
    int32_t StreamSink(int32_t, uint8_t*, int32_t length, int32_t op) override {
        // Only data bytes are counted. Returning the full length reports every byte as taken.
        if (op == ImageSinkData) bytes += length;
        return length;
    }
    int64_t bytes = 0;
};

void Rate(benchmark::State& state) {
    state.counters["MP/s"] =
        benchmark::Counter(kMegapixels, benchmark::Counter::kIsIterationInvariantRate);
}

double ChildrenCpuSeconds() {
    rusage u{};
    // RUSAGE_CHILDREN totals the user and system time of finished, waited-for children across all
    // their threads. std::system waits, so the difference between two readings is one command's
    // time.
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double ThreadCpuSeconds() {
    timespec t{};
    // Only the calling thread, so our in-process paths are timed by their own CPU use.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Times an external command by the CPU time of the child; fails the benchmark when it fails.
void External(benchmark::State& state, const std::string& command) {
    for (auto _ : state) {
        const double t0 = ChildrenCpuSeconds();
        // Output is discarded so the tools' messages do not mix with the report.
        const int rc = std::system((command + " >/dev/null 2>&1").c_str());
        const double t1 = ChildrenCpuSeconds();
        if (rc != 0) {
            state.SkipWithError(("failed: " + command).c_str());
            return;
        }
        // Required in every iteration by UseManualTime.
        state.SetIterationTime(t1 - t0);
    }
    Rate(state);
}

bool Have(const char* tool) {
    // The shell's command -v exits with 0 only when the tool is found on the path.
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

void OursBicubicHalf(benchmark::State& state) {
    const std::vector<uint8_t>& rgb = Photo();
    const int outW = kWidth / 2, outH = kHeight / 2;
    for (auto _ : state) {
        const double t0 = ThreadCpuSeconds();
        scale_state* s = scale_init(0, 0, 8, 24, kWidth * 24, 0, 0, kHeight, kWidth, outH, outW, 0,
                                    0, "bicubic", 0, 0, 8, 24, outW * 24, 3);
        // A row of 2000 output pixels is 6000 bytes. The buffer holds the most rows one input row
        // can produce, plus one.
        std::vector<uint8_t> out(size_t(outW) * 3 * (scale_max_rows_per_input(s) + 1));
        uint8_t* buf = out.data();
        int first = 0, count = 0;
        int64_t rows = 0;
        bool scaled = true;
        for (int y = 0; y < kHeight && scaled; ++y) {
            scaled = scale_do(s, rgb.data() + size_t(y) * kWidth * 3, 8, y, 1, &buf, 8, &first,
                              &count) == 1;
            // count is the number of rows released by this call. The total is passed to
            // DoNotOptimize so no work is optimized away.
            rows += count;
        }
        // The flush releases the rows still held at the end; it runs only if every earlier call
        // succeeded.
        scaled = scaled && scale_flush(s, &buf, 8, &first, &count) == 1;
        rows += count;
        benchmark::DoNotOptimize(rows);
        // The state is freed before the error check, so a failed run does not leak it.
        scale_free(s);
        if (!scaled) {
            state.SkipWithError("the resampler failed");
            return;
        }
        // The timed span includes setup and the output buffer, not just resampling.
        state.SetIterationTime(ThreadCpuSeconds() - t0);
    }
    Rate(state);
}

void ImageMagickCubicHalf(benchmark::State& state) {
    if (!std::filesystem::exists("/usr/bin/convert")) {
        state.SkipWithError("ImageMagick missing (/usr/bin/convert)");
        return;
    }
    // Argument 1 puts MAGICK_THREAD_LIMIT=1 in the command's environment and limits the tool to
    // one thread.
    const std::string limit = state.range(0) ? "MAGICK_THREAD_LIMIT=1 " : "";
    External(state, limit + "/usr/bin/convert " + PhotoPpm() + " -filter Cubic -resize 50% " +
                        Scratch("im-half.ppm"));
}

// The same program reading and writing the picture without resizing: its file cost.
void ImageMagickCopyOnly(benchmark::State& state) {
    if (!std::filesystem::exists("/usr/bin/convert")) {
        state.SkipWithError("ImageMagick missing (/usr/bin/convert)");
        return;
    }
    External(state, "/usr/bin/convert " + PhotoPpm() + " " + Scratch("im-copy.ppm"));
}

void OursEncode(benchmark::State& state, uint16_t code, bool bitmap, int quality) {
    const std::vector<uint8_t>& data = bitmap ? Page() : Photo();
    const size_t rowBytes = bitmap ? (kWidth + 7) / 8 : size_t(kWidth) * 3;
    int64_t size = 0;
    for (auto _ : state) {
        const double t0 = ThreadCpuSeconds();
        CountingSink sink;
        ImageCompress enc;
        // bitmap selects 1 bit and 1 component per pixel; otherwise 8 bits and 3 components per
        // pixel.
        if (!enc.Init(&sink, 1, code, kWidth, kHeight, bitmap ? 1 : 8, bitmap ? 1 : 3, false,
                      true)) {
            state.SkipWithError("Init failed");
            return;
        }
        // A refused quality leaves written false, so no rows are written and the encoder's error
        // is reported.
        bool written = enc.SetQuality(quality);
        for (int y = 0; y < kHeight && written; ++y)
            written = enc.WriteScanline(data.data() + size_t(y) * rowBytes);
        if (!written || !enc.Finish()) {
            state.SkipWithError(enc.Error().c_str());
            return;
        }
        // The output size of the last iteration becomes the bytes counter.
        size = sink.bytes;
        state.SetIterationTime(ThreadCpuSeconds() - t0);
    }
    state.counters["bytes"] = double(size);
    Rate(state);
}

void OursJpeg(benchmark::State& state) {
    OursEncode(state, 7, false, 75);
}
void OursJpx(benchmark::State& state) {
    OursEncode(state, 34712, false, 80);
}
void OursG4(benchmark::State& state) {
    OursEncode(state, 4, true, 0);
}

// libjpeg in-process with the same settings as our path: the bare library.
void BareLibjpeg(benchmark::State& state) {
    const std::vector<uint8_t>& rgb = Photo();
    for (auto _ : state) {
        const double t0 = ThreadCpuSeconds();
        jpeg_compress_struct c;
        jpeg_error_mgr err;
        c.err = jpeg_std_error(&err);
        jpeg_create_compress(&c);
        unsigned char* out = nullptr;
        unsigned long outSize = 0;
        jpeg_mem_dest(&c, &out, &outSize);
        c.image_width = kWidth;
        c.image_height = kHeight;
        c.input_components = 3;
        c.in_color_space = JCS_RGB;
        jpeg_set_defaults(&c);
        jpeg_set_quality(&c, 75, TRUE);
        // Optimized Huffman coding and 2×2 luma sampling match the options given to cjpeg.
        c.optimize_coding = TRUE;
        c.comp_info[0].h_samp_factor = 2;
        c.comp_info[0].v_samp_factor = 2;
        jpeg_start_compress(&c, TRUE);
        for (int y = 0; y < kHeight; ++y) {
            JSAMPROW row = const_cast<JSAMPROW>(rgb.data() + size_t(y) * kWidth * 3);
            jpeg_write_scanlines(&c, &row, 1);
        }
        jpeg_finish_compress(&c);
        jpeg_destroy_compress(&c);
        // jpeg_mem_dest allocated the output with malloc; it is freed in every iteration.
        std::free(out);
        state.SetIterationTime(ThreadCpuSeconds() - t0);
    }
    Rate(state);
}

void Cjpeg(benchmark::State& state) {
    if (!Have("cjpeg")) {
        state.SkipWithError("cjpeg missing");
        return;
    }
    External(state, "cjpeg -quality 75 -optimize -sample 2x2 -outfile " + Scratch("c.jpg") + " " +
                        PhotoPpm());
}

void OpjCompress(benchmark::State& state) {
    if (!Have("opj_compress")) {
        state.SkipWithError("opj_compress missing");
        return;
    }
    // Quality 80: 0.8 bits per pixel of 24, a compression ratio of 30, irreversible.
    External(state, "opj_compress -i " + PhotoPpm() + " -o " + Scratch("o.jp2") + " -r 30 -I -n 6");
}

void TiffcpG4(benchmark::State& state) {
    if (!Have("tiffcp")) {
        state.SkipWithError("tiffcp missing");
        return;
    }
    External(state, "tiffcp -c g4 " + PageTiff() + " " + Scratch("g4.tif"));
}

}  // namespace

// With UseManualTime, each run reports the times set by SetIterationTime rather than the library's
// own clock.
BENCHMARK(OursBicubicHalf)->Unit(benchmark::kMillisecond)->UseManualTime();
// Arguments 0 and 1 run ImageMagick as shipped and then limited to one thread.
BENCHMARK(ImageMagickCubicHalf)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(ImageMagickCopyOnly)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(OursJpeg)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BareLibjpeg)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(Cjpeg)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(OursJpx)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(OpjCompress)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(OursG4)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(TiffcpG4)->Unit(benchmark::kMillisecond)->UseManualTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    // The parent of any Scratch path is the per-process folder. The error_code overload turns a
    // failed removal into no exception.
    std::filesystem::remove_all(std::filesystem::path(Scratch("x")).parent_path(), ec);
    return 0;
}
