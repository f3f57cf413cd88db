// Decoding throughput of DCTStream beside libjpeg-turbo, in megapixels per
// second of CPU time (steadier than wall time on a shared machine), on photo-like pictures of
// 4000x3000 pixels coded at quality 90 with 4:2:0 and 4:4:4 sampling (baseline) and 4:2:0
// progressive.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <vector>

#include <jpeglib.h>

#include "pdf/core/DCTStream.h"
#include "pdf/core/LibraryError.h"
#include "pdf/core/MemStream.h"
#include "pdf/core/RunContext.h"

namespace {

// 4000 × 3000 is 12 megapixels per decode, which is the figure SetCounters turns into MP/s.
constexpr int kWidth = 4000, kHeight = 3000;

// Fractal value noise with fine grain: smooth regions, edges and texture at
// several scales, roughly what a photograph gives the entropy coder.
std::vector<uint8_t> PhotoLikePicture() {
    // A fixed seed gives the same picture on every run, so the results of separate runs can be
    // compared.
    std::mt19937 rng(42);
    std::vector<uint8_t> rgb(size_t(kWidth) * kHeight * 3);
    std::vector<float> acc(size_t(kWidth) * kHeight * 3, 0.f);
    const int scales[] = {512, 128, 32, 8};
    const float amps[] = {90.f, 40.f, 18.f, 8.f};
    for (int s = 0; s < 4; ++s) {
        int step = scales[s];
        // The +2 leaves room for the gx+1 neighbour. At step 512, 4000/512 is 7, the largest gx is
        // 7, and the read at 8 needs gw = 9.
        int gw = kWidth / step + 2, gh = kHeight / step + 2;
        std::vector<float> grid(size_t(gw) * gh * 3);
        std::uniform_real_distribution<float> u(-1.f, 1.f);
        for (auto& g : grid) g = u(rng);
        for (int y = 0; y < kHeight; ++y) {
            int gy = y / step;
            // fx and fy lie in [0, 1); for example, x = 256 at step 512 gives gx = 0 and fx = 0.5,
            // halfway between two grid values.
            float fy = float(y % step) / step;
            for (int x = 0; x < kWidth; ++x) {
                int gx = x / step;
                float fx = float(x % step) / step;
                for (int c = 0; c < 3; ++c) {
                    auto at = [&](int i, int j) { return grid[(size_t(j) * gw + i) * 3 + c]; };
                    // Bilinear mixing keeps v within [-1, 1], so this scale adds at most its
                    // amplitude.
                    float v = (at(gx, gy) * (1 - fx) + at(gx + 1, gy) * fx) * (1 - fy) +
                              (at(gx, gy + 1) * (1 - fx) + at(gx + 1, gy + 1) * fx) * fy;
                    acc[(size_t(y) * kWidth + x) * 3 + c] += v * amps[s];
                }
            }
        }
    }
    std::normal_distribution<float> grain(0.f, 3.f);
    for (size_t i = 0; i < acc.size(); ++i) {
        // The amplitudes add to 156, so 128 plus the noise can reach -28 to 284 before grain is
        // added; the clamp keeps each value in 0..255.
        float v = 128.f + acc[i] + grain(rng);
        rgb[i] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
    return rgb;
}

enum Layout { k420, k444, k420Progressive };

const std::vector<uint8_t>& Jpeg(Layout layout) {
    // std::map keeps references to its elements valid across later inserts, so the reference
    // returned for one layout survives the encoding of another.
    static std::map<Layout, std::vector<uint8_t>> cache;
    auto it = cache.find(layout);
    if (it != cache.end()) return it->second;
    // The 36,000,000-byte source picture is built only once, on the first encode.
    static const std::vector<uint8_t> picture = PhotoLikePicture();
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
    // libjpeg needs in_color_space before jpeg_set_defaults. The defaults must come before the
    // quality and sampling changes, or they would overwrite them.
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    // A factor of 2 on the first component against the defaults of the others gives 4:2:0; a
    // factor of 1 gives 4:4:4.
    int h = layout == k444 ? 1 : 2;
    c.comp_info[0].h_samp_factor = h;
    c.comp_info[0].v_samp_factor = h;
    if (layout == k420Progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(&picture[size_t(c.next_scanline) * kWidth * 3]);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    auto& v = cache[layout];
    v.assign(out, out + outSize);
    // jpeg_mem_dest allocates with malloc, so the bytes are copied into the cache and the buffer
    // is released with free.
    std::free(out);
    return v;
}

void SetCounters(benchmark::State& state, const std::vector<uint8_t>& jpeg) {
    state.counters["MP/s"] = benchmark::Counter(double(kWidth) * kHeight / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
    state.counters["KB"] = double(jpeg.size()) / 1024;
}

// Byte by byte through readByte, as the engine reads image streams.
void OursReadByte(benchmark::State& state) {
    RunContext quiet;  // the decoder's reports are dropped
    quiet.quietErrors = true;
    RunContextScope scope(&quiet);
    const auto& jpeg = Jpeg(Layout(state.range(0)));
    for (auto _ : state) {
        auto* base = new MemStream(reinterpret_cast<const char*>(jpeg.data()), 0,
                                   static_cast<uint32_t>(jpeg.size()), nullptr);
        DCTStream dct(base);
        dct.reset();
        uint64_t sum = 0;
        int c;
        while ((c = dct.readByte()) >= 0) sum += c;
        benchmark::DoNotOptimize(sum);
        dct.close();
    }
    SetCounters(state, jpeg);
}

// Rows at a time through ReadBlock.
void OursReadBlock(benchmark::State& state) {
    RunContext quiet;  // the decoder's reports are dropped
    quiet.quietErrors = true;
    RunContextScope scope(&quiet);
    const auto& jpeg = Jpeg(Layout(state.range(0)));
    // One row of 4000 × 3 = 12,000 bytes, reused by every call.
    std::vector<uint8_t> row(size_t(kWidth) * 3);
    for (auto _ : state) {
        auto* base = new MemStream(reinterpret_cast<const char*>(jpeg.data()), 0,
                                   static_cast<uint32_t>(jpeg.size()), nullptr);
        DCTStream dct(base);
        dct.reset();
        while (dct.ReadBlock(row.data(), static_cast<int>(row.size())) > 0)
            benchmark::DoNotOptimize(row.data());
        dct.close();
    }
    SetCounters(state, jpeg);
}

// libjpeg-turbo with its defaults (integer IDCT, SIMD); range(1) 0 keeps its
// fancy upsampling, 1 repeats samples as we do.
void LibjpegTurbo(benchmark::State& state) {
    const auto& jpeg = Jpeg(Layout(state.range(0)));
    std::vector<uint8_t> row(size_t(kWidth) * 3);
    for (auto _ : state) {
        jpeg_decompress_struct d;
        jpeg_error_mgr err;
        d.err = jpeg_std_error(&err);
        jpeg_create_decompress(&d);
        jpeg_mem_src(&d, jpeg.data(), jpeg.size());
        jpeg_read_header(&d, TRUE);
        // This must be set after jpeg_read_header, which resets decompression defaults, and before
        // jpeg_start_decompress. For example, the arguments {2, 1} decode the progressive file
        // with plain upsampling.
        d.do_fancy_upsampling = state.range(1) ? FALSE : TRUE;
        jpeg_start_decompress(&d);
        while (d.output_scanline < d.output_height) {
            // Every scanline overwrites the same buffer; only decoding time is measured.
            JSAMPROW r = row.data();
            jpeg_read_scanlines(&d, &r, 1);
        }
        benchmark::DoNotOptimize(row.data());
        jpeg_finish_decompress(&d);
        jpeg_destroy_decompress(&d);
    }
    SetCounters(state, jpeg);
}

void Layouts(benchmark::internal::Benchmark* b) {
    // Each layout value is passed as range(0) and cast back to Layout; these three values register
    // three runs.
    b->ArgNames({"layout"})->Arg(k420)->Arg(k444)->Arg(k420Progressive);
}
void PeerLayouts(benchmark::internal::Benchmark* b) {
    b->ArgNames({"layout", "plain_upsampling"});
    // Three layouts times two upsampling modes give six runs.
    for (int l : {k420, k444, k420Progressive})
        for (int plain : {0, 1}) b->Args({l, plain});
}

BENCHMARK(OursReadByte)->Apply(Layouts)->Unit(benchmark::kMillisecond);
BENCHMARK(OursReadBlock)->Apply(Layouts)->Unit(benchmark::kMillisecond);
BENCHMARK(LibjpegTurbo)->Apply(PeerLayouts)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
