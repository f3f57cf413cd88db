// Decoding speed of JPXStream beside opj_decompress (OpenJPEG's command-line
// decoder, run as a program: our build links OpenJPEG for encoding only), in
// megapixels per second of CPU time (ours: the decoding thread's; the peer's:
// the child process's user and system time, so both stay steady on a busy
// machine), on a 2048x1536 photo-like RGB picture
// coded by opj_compress losslessly (5-3) and at 20:1 (9-7), with its default
// 64x64 code-blocks and six resolution levels. The peer's time includes its
// start-up and writing a raw file, a few milliseconds; its decoding runs on
// one thread as ours does. The shell that starts it adds a millisecond or so.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include <ctime>

#include "pdf/core/LibraryError.h"
#include "pdf/core/MemStream.h"
#include "pdf/core/RunContext.h"
#include "pdf/graphics/JPXStream.h"

namespace {

constexpr int kWidth = 2048, kHeight = 1536;

std::string ScratchDir() {
    static const std::string dir = [] {
        char tmpl[] = "/tmp/jpxbench-XXXXXX";
        const char* d = mkdtemp(tmpl);
        return std::string(d ? d : "/tmp");
    }();
    return dir;
}

// Smooth value noise at several scales with fine grain, as in the DCT benchmark.
void WritePicture(const std::string& path) {
    std::mt19937 rng(42);
    std::vector<float> acc(size_t(kWidth) * kHeight * 3, 0.f);
    const int scales[] = {512, 128, 32, 8};
    const float amps[] = {90.f, 40.f, 18.f, 8.f};
    for (int s = 0; s < 4; ++s) {
        const int step = scales[s];
        const int gw = kWidth / step + 2, gh = kHeight / step + 2;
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
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << kWidth << " " << kHeight << "\n255\n";
    for (float a : acc) {
        const float v = 128.f + a + grain(rng);
        out.put(static_cast<char>(v < 0 ? 0 : (v > 255 ? 255 : v)));
    }
}

enum Coding { kLossless, kLossy };

// The coded file's path and bytes; empty when opj_compress is missing.
const std::vector<uint8_t>& Coded(Coding coding, std::string* path) {
    static std::map<Coding, std::vector<uint8_t>> cache;
    const std::string ppm = ScratchDir() + "/picture.ppm";
    const std::string file = ScratchDir() + (coding == kLossless ? "/lossless.j2k" : "/lossy.j2k");
    *path = file;
    auto it = cache.find(coding);
    if (it != cache.end()) return it->second;
    if (access(ppm.c_str(), F_OK) != 0) WritePicture(ppm);
    const std::string cmd = "opj_compress -i " + ppm + " -o " + file +
                            (coding == kLossy ? " -I -r 20" : "") + " > /dev/null 2>&1";
    auto& v = cache[coding];
    if (std::system(cmd.c_str()) == 0) {
        std::ifstream in(file, std::ios::binary);
        v.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return v;
}

double ThreadSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

// CPU time of the waited-for child processes so far.
double ChildSeconds() {
    rusage u;
    getrusage(RUSAGE_CHILDREN, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

void SetCounters(benchmark::State& state, const std::vector<uint8_t>& data) {
    state.counters["MP/s"] = benchmark::Counter(double(kWidth) * kHeight / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
    state.counters["KB"] = double(data.size()) / 1024;
}

// The lossless file must give back the picture (checked once, untimed).
bool LosslessMatchesPicture(const std::vector<uint8_t>& data) {
    std::ifstream in(ScratchDir() + "/picture.ppm", std::ios::binary);
    const std::vector<uint8_t> ppm((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
    const size_t pixels = size_t(kWidth) * kHeight * 3;
    if (ppm.size() < pixels) return false;
    auto* base = new MemStream(reinterpret_cast<const char*>(data.data()), 0,
                               static_cast<uint32_t>(data.size()), nullptr);
    JPXStream jpx(base);
    jpx.reset();
    std::vector<uint8_t> out(pixels + 1);
    size_t n = 0;
    int got;
    while (n < out.size() &&
           (got = jpx.ReadBlock(out.data() + n, static_cast<int>(out.size() - n))) > 0) {
        n += got;
    }
    jpx.close();
    return n == pixels && std::equal(out.begin(), out.begin() + pixels, ppm.end() - pixels);
}

void Ours(benchmark::State& state) {
    RunContext quiet;  // the decoder's reports are dropped
    quiet.quietErrors = true;
    RunContextScope scope(&quiet);
    std::string path;
    const auto& data = Coded(Coding(state.range(0)), &path);
    if (data.empty()) {
        state.SkipWithError("opj_compress is not installed");
        return;
    }
    std::vector<uint8_t> buf(size_t(kWidth) * 3);
    if (state.range(0) == kLossless && !LosslessMatchesPicture(data)) {
        state.SkipWithError("lossless decoding differs from the picture");
        return;
    }
    for (auto _ : state) {
        const double start = ThreadSeconds();
        auto* base = new MemStream(reinterpret_cast<const char*>(data.data()), 0,
                                   static_cast<uint32_t>(data.size()), nullptr);
        JPXStream jpx(base);
        jpx.reset();
        while (jpx.ReadBlock(buf.data(), static_cast<int>(buf.size())) > 0)
            benchmark::DoNotOptimize(buf.data());
        if (jpx.IsDamaged()) state.SkipWithError("decoding failed");
        jpx.close();
        state.SetIterationTime(ThreadSeconds() - start);
    }
    SetCounters(state, data);
}

void OpjDecompress(benchmark::State& state) {
    std::string path;
    const auto& data = Coded(Coding(state.range(0)), &path);
    if (data.empty()) {
        state.SkipWithError("opj_compress is not installed");
        return;
    }
    const std::string cmd = "opj_decompress -threads 1 -i " + path + " -o " + ScratchDir() +
                            "/out.raw > /dev/null 2>&1";
    for (auto _ : state) {
        const double start = ChildSeconds();
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("opj_decompress failed");
        state.SetIterationTime(ChildSeconds() - start);
    }
    SetCounters(state, data);
}

void Codings(benchmark::internal::Benchmark* b) {
    b->ArgNames({"lossy"})->Arg(kLossless)->Arg(kLossy);
}

BENCHMARK(Ours)->Apply(Codings)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(OpjDecompress)->Apply(Codings)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
