// Decoding speed of JBIG2Stream beside jbig2dec, in megapixels per second of
// wall time, on the same files in the same run:
// - "generic": a 2480x3508 text-like page as one arithmetic-coded generic
//   region (template 0, typical prediction), coded here by a small MQ encoder;
// - "text": the corpus's page with a symbol dictionary in its globals and one
//   text region (pikepdf/jbig2global.pdf, 4000x2864), when the corpus and qpdf
//   are there.
// jbig2dec runs as a process per page (as "jbig2dec -e -o out.pbm"): its time
// includes starting the program and writing the page, so the figure of a
// startup-only run on a 1x1 page is reported beside it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "pdf/core/LibraryError.h"
#include "pdf/core/MemStream.h"
#include "pdf/core/RunContext.h"
#include "pdf/graphics/JBIG2Stream.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The MQ encoder of the arithmetic coder (for making test data only).
class MQEncoder {
public:
    // Codes one bit in context cx. Each context's byte in st_ holds a state index in its upper
    // bits and the more probable symbol (MPS) in bit 0. The interval A shrinks by that state's Qe.
    // A is then doubled, and C shifted with it, until bit 15 (0x8000) is set again. ByteOut runs
    // each time the counter ct_ reaches zero.
    void Encode(uint32_t cx, int bit) {
        static const uint16_t qe[47] = {
            0x5601, 0x3401, 0x1801, 0x0AC1, 0x0521, 0x0221, 0x5601, 0x5401, 0x4801, 0x3801,
            0x3001, 0x2401, 0x1C01, 0x1601, 0x5601, 0x5401, 0x5101, 0x4801, 0x3801, 0x3401,
            0x3001, 0x2801, 0x2401, 0x2201, 0x1C01, 0x1801, 0x1601, 0x1401, 0x1201, 0x1101,
            0x0AC1, 0x09C1, 0x08A1, 0x0521, 0x0441, 0x02A1, 0x0221, 0x0141, 0x0111, 0x0085,
            0x0049, 0x0025, 0x0015, 0x0009, 0x0005, 0x0001, 0x5601};
        static const uint8_t nmps[47] = {1,  2,  3,  4,  5,  38, 7,  8,  9,  10, 11, 12,
                                         13, 29, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24,
                                         25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36,
                                         37, 38, 39, 40, 41, 42, 43, 44, 45, 45, 46};
        static const uint8_t nlps[47] = {1,  6,  9,  12, 29, 33, 6,  14, 14, 14, 17, 18,
                                         20, 21, 14, 14, 15, 16, 17, 18, 19, 19, 20, 21,
                                         22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33,
                                         34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 46};
        // Contexts are added on demand, starting at state 0 with MPS 0. A context number as large
        // as 0x9b25 or a full 16-bit template value makes st_ tens of thousands of entries long.
        if (st_.size() <= cx) st_.resize(cx + 1, 0);
        int i = st_[cx] >> 1, mps = st_[cx] & 1;
        const uint32_t q = qe[i];
        a_ -= q;
        if (bit == mps) {
            // While A stays at or above 0x8000 the MPS costs no renormalization: C moves up by Qe
            // and the context keeps its state.
            if (a_ & 0x8000) {
                c_ += q;
                return;
            }
            // When the MPS part would be smaller than Qe the two sub-intervals are exchanged, so A
            // becomes Qe and C is left as it is.
            if (a_ < q) {
                a_ = q;
            } else {
                c_ += q;
            }
            i = nmps[i];
        } else {
            // The mirror of the exchange above, for the less probable symbol.
            if (a_ < q) {
                c_ += q;
            } else {
                a_ = q;
            }
            // Only these three states flip the context's MPS on a less probable symbol; every
            // other state keeps it.
            if (i == 0 || i == 6 || i == 14) mps ^= 1;
            i = nlps[i];
        }
        st_[cx] = static_cast<uint8_t>(i << 1 | mps);
        // Renormalization always runs at least once here, because both branches leave A below
        // 0x8000.
        do {
            a_ = (a_ << 1) & 0xffff;
            c_ <<= 1;
            if (--ct_ == 0) ByteOut();
        } while (!(a_ & 0x8000));
    }
    // Sets as many trailing 1 bits as the final interval allows: C | 0xffff, stepped back by
    // 0x8000 when that reaches C + A. It then pushes two more bytes out, drops the placeholder
    // first byte and a trailing 0xff, and ends the data with the 0xff 0xac marker.
    Bytes Flush() {
        const uint32_t t = c_ + a_;
        c_ |= 0xffff;
        if (c_ >= t) c_ -= 0x8000;
        c_ <<= ct_;
        ByteOut();
        c_ <<= ct_;
        ByteOut();
        Bytes out(out_.begin() + 1, out_.end());
        if (!out.empty() && out.back() == 0xff) out.pop_back();
        out.push_back(0xff);
        out.push_back(0xac);
        return out;
    }

private:
    void Emit(uint32_t v) { out_.push_back(static_cast<uint8_t>(v)); }
    // Bit stuffing: after a 0xff byte only 7 bits go out, so the next byte's top bit is 0.
    // Otherwise 8 bits go out. A carry (c_ at or above 0x8000000) is first added into the last
    // byte. Example: last byte 0x12 and c_ = 0x8123456 make the last byte 0x13, then c_ >> 19 =
    // 0x102 is emitted and its cast keeps 0x02.
    void ByteOut() {
        if (out_.back() == 0xff) {
            Emit(c_ >> 20);
            c_ &= 0xfffff;
            ct_ = 7;
        } else if (c_ < 0x8000000) {
            Emit(c_ >> 19);
            c_ &= 0x7ffff;
            ct_ = 8;
        } else {
            ++out_.back();
            // The carry turned the last byte into 0xff, so the carry bit is cleared and the
            // stuffing rule for 0xff applies.
            if (out_.back() == 0xff) {
                c_ &= 0x7ffffff;
                Emit(c_ >> 20);
                c_ &= 0xfffff;
                ct_ = 7;
            } else {
                Emit(c_ >> 19);
                c_ &= 0x7ffff;
                ct_ = 8;
            }
        }
    }
    // The register starts with A at 0x8000 and 12 shifts before the first byte leaves C.
    uint32_t a_ = 0x8000, c_ = 0;
    int ct_ = 12;
    Bytes out_ = Bytes(1, 0);  // the byte before the codeword
    // One state byte per context, indexed by the context number.
    std::vector<uint8_t> st_;
};

// Size of the generated page, in pixels.
constexpr int kW = 2480, kH = 3508;

// Appends v big-endian, most significant byte first, as JBIG2 fields are stored.
void Put32(Bytes* b, uint32_t v) {
    for (int k = 24; k >= 0; k -= 8) b->push_back(static_cast<uint8_t>(v >> k));
}

// Writes a segment header with no referred-to segments and page association 1, then the data
// length and the data. No file header is written, so the bytes form an embedded stream.
void Segment(Bytes* out, uint32_t num, uint8_t type, const Bytes& data) {
    Put32(out, num);
    out->push_back(type);
    out->push_back(0);
    out->push_back(1);
    Put32(out, static_cast<uint32_t>(data.size()));
    out->insert(out->end(), data.begin(), data.end());
}

// Page information data, 19 bytes: width and height, both resolutions 0, a flags byte 0 and
// striping info 0.
Bytes PageInfo(uint32_t w, uint32_t h) {
    Bytes b;
    Put32(&b, w);
    Put32(&b, h);
    Put32(&b, 0);
    Put32(&b, 0);
    b.push_back(0);
    b.push_back(0);
    b.push_back(0);
    return b;
}

// Lines of "words": blobs of random strokes with white gaps, as a scanned page.
std::vector<uint8_t> TextLikePage() {
    // One byte per pixel: 1 for black, 0 for white.
    std::vector<uint8_t> px(size_t(kW) * kH, 0);
    // The fixed seed makes every run code the same page.
    std::mt19937 rng(7);
    // Text lines start every 60 rows and stay 150 rows inside the top and bottom edges.
    for (int line = 150; line + 40 < kH - 150; line += 60) {
        int x = 150;
        while (x < kW - 200) {
            // A word has 2 to 9 glyphs. Each glyph box is 14–27 by 24–35 pixels and holds three
            // strokes, each 3 pixels thick and 10–29 pixels long.
            const int glyphs = 2 + int(rng() % 8);
            for (int g = 0; g < glyphs; ++g) {
                const int gw = 14 + int(rng() % 14), gh = 24 + int(rng() % 12);
                for (int s = 0; s < 3; ++s) {
                    int sx = x + int(rng() % gw), sy = line + int(rng() % gh);
                    const int len = 10 + int(rng() % 20);
                    const bool vertical = rng() & 1;
                    for (int k = 0; k < len; ++k)
                        for (int t = 0; t < 3; ++t) {
                            const int px_ = vertical ? sx + t : sx + k,
                                      py = vertical ? sy + k : sy + t;
                            // Only the right and bottom edges need checking, because sx and sy
                            // start at 150 or more.
                            if (px_ < kW && py < kH) px[size_t(py) * kW + px_] = 1;
                        }
                }
                // Glyphs are 3 pixels apart, and words are 20 pixels further apart.
                x += gw + 3;
            }
            x += 20;
        }
    }
    return px;
}

// Builds, once per process, the page information segment and an immediate generic region segment.
// The region's arithmetic data is coded here in the order the decoder reads it.
const Bytes& GenericPage() {
    static const Bytes stream = [] {
        const std::vector<uint8_t> px = TextLikePage();
        auto at = [&](int x, int y) -> uint32_t {
            // Pixels outside the page read as 0 in the context template.
            return x >= 0 && x < kW && y >= 0 && y < kH ? px[size_t(y) * kW + x] : 0;
        };
        MQEncoder e;
        int ltp = 0;
        for (int y = 0; y < kH; ++y) {
            // Typical prediction: a row equal to the one above it is not coded. For row 0 the
            // comparison is with an all-white row.
            const bool same =
                y > 0 ? std::equal(px.begin() + size_t(y) * kW, px.begin() + size_t(y + 1) * kW,
                                   px.begin() + size_t(y - 1) * kW)
                      : std::all_of(px.begin(), px.begin() + kW, [](uint8_t v) { return v == 0; });
            // The row-repeat flag is coded as a change from the previous row's flag, in a fixed
            // context of its own. Two repeated rows in a row therefore code 0 for the second.
            e.Encode(0x9b25, same != bool(ltp));
            ltp = same;
            if (ltp) continue;
            for (int x = 0; x < kW; ++x) {
                // A 16-bit context. Bits 0–3 are the four pixels to the left, and bits 5–9, 12–14
                // are fixed neighbours above. Bits 4, 10, 11 and 15 are the adaptive pixels at
                // (+3,−1), (−3,−1), (+2,−2) and (−2,−2), which must match the offsets written
                // below.
                const uint32_t cx =
                    at(x - 1, y - 2) << 14 | at(x, y - 2) << 13 | at(x + 1, y - 2) << 12 |
                    at(x - 2, y - 1) << 9 | at(x - 1, y - 1) << 8 | at(x, y - 1) << 7 |
                    at(x + 1, y - 1) << 6 | at(x + 2, y - 1) << 5 | at(x - 4, y) << 3 |
                    at(x - 3, y) << 2 | at(x - 2, y) << 1 | at(x - 1, y) | at(x + 3, y - 1) << 4 |
                    at(x - 3, y - 1) << 10 | at(x + 2, y - 2) << 11 | at(x - 2, y - 2) << 15;
                e.Encode(cx, px[size_t(y) * kW + x]);
            }
        }
        // Region information: width, height, x and y position 0, and external combination operator
        // 0.
        Bytes region;
        Put32(&region, kW);
        Put32(&region, kH);
        Put32(&region, 0);
        Put32(&region, 0);
        region.push_back(0);
        region.push_back(0x08);  // template 0, typical prediction
        // The four adaptive pixel offsets as (x, y) pairs, with negative values stored as
        // two's-complement bytes.
        for (int8_t v : {3, -1, -3, -1, 2, -2, -2, -2}) region.push_back(static_cast<uint8_t>(v));
        const Bytes coded = e.Flush();
        region.insert(region.end(), coded.begin(), coded.end());
        Bytes out;
        // Segment types 48 (page information) and 38 (immediate lossless generic region).
        Segment(&out, 0, 48, PageInfo(kW, kH));
        Segment(&out, 1, 38, region);
        return out;
    }();
    return stream;
}

// A test page. Its width and height feed the size check and the MP/s counter, and its files are
// written for jbig2dec.
struct Page {
    Bytes data, globals;
    int w = 0, h = 0;
    fs::path file, globalsFile;
};

// A directory per process, created on the first call and then reused.
fs::path Scratch() {
    static const fs::path dir = [] {
        fs::path p =
            fs::temp_directory_path() / ("kompax-jbig2-bench-" + std::to_string(::getpid()));
        fs::create_directories(p);
        return p;
    }();
    return dir;
}

void Write(const fs::path& p, const Bytes& b) {
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<long>(b.size()));
}

// Reads the whole file. A missing file gives empty bytes.
Bytes Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Pages are cached: a nonzero w marks one as built. 0 is the generated page, 1 the corpus text
// page, and 2 a 1x1 page.
const Page& GetPage(int which) {
    static Page pages[3];
    Page& p = pages[which];
    if (p.w) return p;
    if (which == 0) {
        p.data = GenericPage();
        p.w = kW;
        p.h = kH;
    } else if (which == 1) {
        const fs::path pdf = fs::path(KOMPAX_CORPUS_DIR) / "pikepdf" / "jbig2global.pdf";
        const fs::path dir = Scratch();
        // Object 17 is taken raw (still JBIG2-coded) and object 22 decoded. qpdf's errors are
        // discarded, so without qpdf or the corpus the files come out empty and the benchmarks
        // skip this page. Because w is still set, that empty result stays cached.
        std::system(("qpdf --show-object=17 --raw-stream-data '" + pdf.string() + "' > '" +
                     (dir / "t.jb2").string() + "' 2>/dev/null")
                        .c_str());
        std::system(("qpdf --show-object=22 --filtered-stream-data '" + pdf.string() + "' > '" +
                     (dir / "t.glob").string() + "' 2>/dev/null")
                        .c_str());
        p.data = Read(dir / "t.jb2");
        p.globals = Read(dir / "t.glob");
        // The size is fixed to the corpus page's own size, not read from the data.
        p.w = 4000;
        p.h = 2864;
    } else {
        // This page holds only page information, so decoding it costs next to nothing.
        Segment(&p.data, 0, 48, PageInfo(1, 1));
        p.w = p.h = 1;
    }
    // The page is written to a file for jbig2dec even when the bytes are empty.
    p.file = Scratch() / ("page" + std::to_string(which) + ".jb2");
    Write(p.file, p.data);
    if (!p.globals.empty()) {
        p.globalsFile = Scratch() / ("page" + std::to_string(which) + ".glob");
        Write(p.globalsFile, p.globals);
    }
    return p;
}

// Pixels per iteration over measured wall time. Page 0 has 2480 × 3508 = 8.70 MP, so 50 ms per
// decode gives 174 MP/s.
void Counters(benchmark::State& state, const Page& p) {
    state.counters["MP/s"] =
        benchmark::Counter(double(p.w) * p.h / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// Each iteration decodes the page from memory, globals included, and reads out the whole bitmap.
void Ours(benchmark::State& state) {
    RunContext quiet;  // the decoder's reports are dropped
    quiet.quietErrors = true;
    RunContextScope scope(&quiet);
    const Page& p = GetPage(static_cast<int>(state.range(0)));
    if (p.data.empty()) {
        state.SkipWithError("no input (corpus or qpdf missing)");
        return;
    }
    uint8_t buf[65536];
    for (auto _ : state) {
        PdfObject g;
        // The globals are passed as a stream object when there are any, otherwise as a null
        // object.
        if (!p.globals.empty()) {
            g.InitStream(new MemStream(reinterpret_cast<const char*>(p.globals.data()), 0,
                                       static_cast<uint32_t>(p.globals.size()), nullptr));
        } else {
            g.InitNull();
        }
        JBIG2Stream s(new MemStream(reinterpret_cast<const char*>(p.data.data()), 0,
                                    static_cast<uint32_t>(p.data.size()), nullptr),
                      &g);
        g.Free();
        s.reset();
        size_t n = 0;
        int k;
        while ((k = s.ReadBlock(buf, sizeof buf)) > 0) n += static_cast<size_t>(k);
        // One bit per pixel with each row padded to whole bytes. For page 0 that is 3508 × 310 =
        // 1,087,480 bytes.
        if (n != size_t(p.h) * ((p.w + 7) / 8)) state.SkipWithError("wrong page size");
        benchmark::DoNotOptimize(buf);
        s.close();
    }
    Counters(state, p);
}

void Jbig2dec(benchmark::State& state) {
    const Page& p = GetPage(static_cast<int>(state.range(0)));
    // Probing with --version skips the benchmark when jbig2dec cannot be run at all.
    if (p.data.empty() || std::system("jbig2dec --version > /dev/null 2>&1") != 0) {
        state.SkipWithError("no input or no jbig2dec");
        return;
    }
    // -e reads the segments without a file header. The globals file, when there is one, comes
    // before the page file.
    const std::string cmd = "jbig2dec -q -e -o '" + (Scratch() / "out.pbm").string() + "' " +
                            (p.globalsFile.empty() ? "" : "'" + p.globalsFile.string() + "' ") +
                            "'" + p.file.string() + "'";
    for (auto _ : state) {
        // Each run writes out.pbm, and that write is part of the timed wall time.
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("jbig2dec failed");
    }
    Counters(state, p);
}

void Pages(benchmark::internal::Benchmark* b) {
    // Page 2 is left out here and registered on its own below.
    b->ArgNames({"page"})->Arg(0)->Arg(1);  // 0 generic, 1 text
}

// Wall time is used so that child processes, which the benchmark thread's CPU time would not
// include, can be compared on the same terms.
BENCHMARK(Ours)->Apply(Pages)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Jbig2dec)->Apply(Pages)->Unit(benchmark::kMillisecond)->UseRealTime();
// jbig2dec's start-up and page writing alone (a 1x1 page).
BENCHMARK(Jbig2dec)->ArgNames({"page"})->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
