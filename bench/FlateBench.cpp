// Throughput of our Flate decoder (FlateStream read byte by byte, as every
// consumer reads it) beside zlib's inflate on the same compressed data.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "pdf/core/FlateStream.h"
#include "pdf/core/MemStream.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds PDF-content-like text from a fixed list of words, with a fixed seed.
Bytes TextData(size_t n) {
    static const char* words[] = {
        "BT",    "/F1 12 Tf", "72 720 Td", "(Hello, world) Tj", "ET", "q", "1 0 0 1 0 0 cm", "Q",
        "0.5 g", "re f",      "\n"};
    std::mt19937 rnd(7);
    Bytes out;
    while (out.size() < n) {
        // The modulus must match the number of words, 11.
        const std::string w = words[rnd() % 11];
        out.insert(out.end(), w.begin(), w.end());
        out.push_back(' ');
    }
    // The last word is cut so the size is exactly n.
    out.resize(n);
    return out;
}

// Image-like rows: smooth gradients with noise, as scanned pages and photos are.
Bytes ImageData(size_t n) {
    std::mt19937 rnd(3);
    Bytes out(n);
    for (size_t i = 0; i < n; ++i) {
        // Each 3000-byte stretch rises one step every 12 bytes, from 0 to 249, with 0..7 of noise
        // added.
        out[i] = static_cast<uint8_t>(((i % 3000) / 12) + (rnd() & 7));
    }
    return out;
}

Bytes RandomData(size_t n) {
    std::mt19937 rnd(1);
    Bytes out(n);
    for (auto& b : out) b = static_cast<uint8_t>(rnd());
    return out;
}

Bytes Compress(const Bytes& in, int level) {
    // compressBound gives the largest possible output. compress2 lowers n to the size actually
    // written, and resize then trims to it.
    uLongf n = compressBound(in.size());
    Bytes out(n);
    compress2(out.data(), &n, in.data(), in.size(), level);
    out.resize(n);
    return out;
}

struct Input {
    Bytes plain;
    Bytes packed;
};

const Input& GetInput(int which) {
    // Inputs 0, 1 and 2 match kNames and DenseRange(0, 2); the sizes are 8 MiB (8,388,608 bytes),
    // 8 MiB and 4 MiB.
    static const Input inputs[] = {
        {TextData(8 << 20), {}},
        {ImageData(8 << 20), {}},
        {RandomData(4 << 20), {}},
    };
    // A function-local static runs its initializer once, so every input is compressed at level 6
    // only on the first call.
    static bool ready = [] {
        for (const Input& in : inputs) const_cast<Input&>(in).packed = Compress(in.plain, 6);
        return true;
    }();
    (void)ready;
    return inputs[which];
}

const char* const kNames[] = {"text", "image", "random"};

void BM_OurFlate(benchmark::State& state) {
    const Input& in = GetInput(static_cast<int>(state.range(0)));
    state.SetLabel(kNames[state.range(0)]);
    uint64_t sum = 0;
    for (auto _ : state) {
        FlateStream s(new MemStream(reinterpret_cast<const char*>(in.packed.data()), 0,
                                    static_cast<uint32_t>(in.packed.size()), nullptr),
                      1, 1, 1, 8);
        s.reset();
        size_t n = 0;
        // The sum covers every iteration and is kept live after the loop. n counts the bytes of
        // this iteration only.
        for (int c; (c = s.readByte()) >= 0; ++n) sum += static_cast<unsigned>(c);
        // A decode that yields a different length marks the run as an error rather than reporting
        // a false speed.
        if (n != in.plain.size()) state.SkipWithError("wrong size");
    }
    benchmark::DoNotOptimize(sum);
    // Throughput is counted in decompressed bytes: 8,388,608 per iteration for text.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.plain.size()));
}

// The same decoder read in blocks (ReadBlock), as bulk consumers read it.
void BM_OurFlateReadBlock(benchmark::State& state) {
    const Input& in = GetInput(static_cast<int>(state.range(0)));
    state.SetLabel(kNames[state.range(0)]);
    uint64_t sum = 0;
    for (auto _ : state) {
        FlateStream s(new MemStream(reinterpret_cast<const char*>(in.packed.data()), 0,
                                    static_cast<uint32_t>(in.packed.size()), nullptr),
                      1, 1, 1, 8);
        s.reset();
        uint8_t buf[4096];
        size_t n = 0;
        for (int got; (got = s.ReadBlock(buf, sizeof buf)) > 0; n += static_cast<size_t>(got)) {
            // Every byte is added, as in the byte-by-byte run, so the two runs do the same work on
            // the output.
            for (int i = 0; i < got; ++i) sum += buf[i];
        }
        if (n != in.plain.size()) state.SkipWithError("wrong size");
    }
    benchmark::DoNotOptimize(sum);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.plain.size()));
}

void BM_ZlibInflate(benchmark::State& state) {
    const Input& in = GetInput(static_cast<int>(state.range(0)));
    state.SetLabel(kNames[state.range(0)]);
    Bytes out(in.plain.size());
    for (auto _ : state) {
        // Zero-initialization leaves the allocator fields null, which makes zlib use its defaults.
        // inflateInit expects the zlib wrapper that compress2 writes.
        z_stream z{};
        inflateInit(&z);
        z.next_in = const_cast<Bytef*>(in.packed.data());
        z.avail_in = static_cast<uInt>(in.packed.size());
        z.next_out = out.data();
        // The output buffer holds exactly the plain size, so one inflate call with Z_FINISH must
        // reach Z_STREAM_END.
        z.avail_out = static_cast<uInt>(out.size());
        if (inflate(&z, Z_FINISH) != Z_STREAM_END) state.SkipWithError("inflate failed");
        inflateEnd(&z);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.plain.size()));
}

// zlib read the way a consumer of a byte stream would: inflate into a small
// buffer and hand out one byte at a time.
void BM_ZlibInflateByteByByte(benchmark::State& state) {
    const Input& in = GetInput(static_cast<int>(state.range(0)));
    state.SetLabel(kNames[state.range(0)]);
    uint64_t sum = 0;
    for (auto _ : state) {
        z_stream z{};
        inflateInit(&z);
        z.next_in = const_cast<Bytef*>(in.packed.data());
        z.avail_in = static_cast<uInt>(in.packed.size());
        uint8_t buf[4096];
        int rc;
        do {
            z.next_out = buf;
            // The 4096-byte buffer is refilled on each pass; got is how much this pass produced.
            z.avail_out = sizeof buf;
            rc = inflate(&z, Z_NO_FLUSH);
            const size_t got = sizeof buf - z.avail_out;
            for (size_t i = 0; i < got; ++i) sum += buf[i];
        } while (rc == Z_OK);
        inflateEnd(&z);
    }
    benchmark::DoNotOptimize(sum);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.plain.size()));
}

}  // namespace

BENCHMARK(BM_OurFlate)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OurFlateReadBlock)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibInflate)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibInflateByteByByte)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
