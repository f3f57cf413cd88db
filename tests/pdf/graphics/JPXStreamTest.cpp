#include "pdf/graphics/JPXStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../core/StreamTestSupport.h"
#include "pdf/core/MemStream.h"
#include "pdf/core/RunContext.h"
#include "pdf/graphics/GraphicsRun.h"
#include "tests/support/KompaxTest.h"

namespace {

using JpxBytes = streamtest::Bytes;
using streamtest::ErrorCapture;

JpxBytes Fixture(const std::string& name) {
    return streamtest::ReadFixture("jpx/" + name);
}

struct JpxDecoded {
    JpxBytes bytes;
    int width = 0, height = 0, components = 0;
    unsigned damage = 0;
    std::string messages;
};

JpxDecoded JPXStreamDecode(const JpxBytes& data, uint64_t budget = 0) {
    ErrorCapture errors;
    auto* base = new MemStream(reinterpret_cast<const char*>(data.data()), 0,
                               static_cast<uint32_t>(data.size()), nullptr);
    JPXStream jpx(base);
    if (budget) jpx.SetSampleBudget(budget);
    jpx.reset();
    JpxDecoded d;
    d.width = jpx.Width();
    d.height = jpx.Height();
    d.components = jpx.Components();
    uint8_t buf[1000];
    int n;
    while ((n = jpx.ReadBlock(buf, sizeof buf)) > 0) d.bytes.insert(d.bytes.end(), buf, buf + n);
    d.damage = jpx.Damage();
    d.messages = errors.Joined();
    jpx.close();
    return d;
}

// A binary PGM or PPM: its samples (two bytes each above maxval 255).
struct Pnm {
    int width = 0, height = 0, channels = 0, maxval = 0;
    std::vector<int> samples;
};

Pnm ReadPnm(const std::string& name) {
    const JpxBytes b = Fixture(name);
    Pnm p;
    // Header fields, with "#" comment lines (opj_decompress writes one) left out.
    size_t pos = 0;
    int fields[4] = {};
    for (int f = 0; f < 4 && pos < b.size();) {
        if (b[pos] == '#') {
            while (pos < b.size() && b[pos] != '\n') ++pos;
        } else if (std::isspace(b[pos])) {
            ++pos;
        } else {
            size_t end = pos;
            while (end < b.size() && !std::isspace(b[end])) ++end;
            const std::string token(b.begin() + pos, b.begin() + end);
            fields[f] = f == 0 ? token[1] - '0' : std::atoi(token.c_str());
            ++f;
            pos = end;
        }
    }
    ++pos;  // the one blank after maxval
    p.channels = fields[0] == 6 ? 3 : 1;
    p.width = fields[1];
    p.height = fields[2];
    p.maxval = fields[3];
    const size_t n = static_cast<size_t>(p.width) * p.height * p.channels;
    for (size_t i = 0; i < n && pos < b.size(); ++i) {
        if (p.maxval > 255) {
            p.samples.push_back((b[pos] << 8) | b[pos + 1]);
            pos += 2;
        } else {
            p.samples.push_back(b[pos++]);
        }
    }
    return p;
}

// Samples packed as a PDF image: bits per sample, rows padded to a byte.
JpxBytes Pack(const std::vector<int>& samples, int perRow, int bits) {
    JpxBytes out;
    uint32_t acc = 0;
    int n = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        acc = (acc << bits) | static_cast<uint32_t>(samples[i]);
        n += bits;
        while (n >= 8) {
            n -= 8;
            out.push_back(static_cast<uint8_t>(acc >> n));
        }
        acc &= (1u << n) - 1;
        if ((i + 1) % perRow == 0 && n > 0) {
            out.push_back(static_cast<uint8_t>(acc << (8 - n)));
            acc = 0;
            n = 0;
        }
    }
    return out;
}

struct ReversibleCase {
    const char* file;
    const char* source;
    int bits;
};

// Lossless files from opj_compress give back their source exactly: every
// precision, JP2 and bare codestreams, tiles, offsets, the five progression
// orders with layers, precincts, the code-block modes, SOP/EPH markers,
// tile-parts.
TEST(JPXStreamTest, ReversibleFilesDecodeToTheirSource) {
    const ReversibleCase cases[] = {
        {"gray1.j2k", "gray1.pgm", 1},
        {"gray4.j2k", "gray4.pgm", 4},
        {"gray8.j2k", "gray8.pgm", 8},
        {"gray12.j2k", "gray12.pgm", 12},
        {"gray16.j2k", "gray16.pgm", 16},
        {"gray8.jp2", "gray8.pgm", 8},
        {"gray8-levels0.j2k", "gray8.pgm", 8},
        {"gray8-modes.j2k", "gray8.pgm", 8},
        {"gray8-sopeph.j2k", "gray8.pgm", 8},
        {"gray8-tileparts.j2k", "gray8.pgm", 8},
        {"rgb8.jp2", "rgb8.ppm", 8},
        {"rgb8-nomct.j2k", "rgb8.ppm", 8},
        {"rgb16.jp2", "rgb16.ppm", 16},
        {"rgb8-tiles.j2k", "rgb8.ppm", 8},
        {"rgb8-offset.j2k", "rgb8.ppm", 8},
        {"rgb8-lrcp.j2k", "rgb8.ppm", 8},
        {"rgb8-rlcp.j2k", "rgb8.ppm", 8},
        {"rgb8-rpcl.j2k", "rgb8.ppm", 8},
        {"rgb8-pcrl.j2k", "rgb8.ppm", 8},
        {"rgb8-cprl.j2k", "rgb8.ppm", 8},
        {"rgb8-precincts-lrcp.j2k", "rgb8.ppm", 8},
        {"rgb8-precincts-rlcp.j2k", "rgb8.ppm", 8},
        {"rgb8-precincts-rpcl.j2k", "rgb8.ppm", 8},
        {"rgb8-precincts-pcrl.j2k", "rgb8.ppm", 8},
        {"rgb8-precincts-cprl.j2k", "rgb8.ppm", 8},
        {"rgb8-precincts-tiles.j2k", "rgb8.ppm", 8},
    };
    for (const ReversibleCase& c : cases) {
        SCOPED_TRACE(c.file);
        const Pnm src = ReadPnm(c.source);
        ASSERT_FALSE(src.samples.empty());
        const JpxDecoded d = JPXStreamDecode(Fixture(c.file));
        EXPECT_EQ(d.damage, 0u) << d.messages;
        EXPECT_EQ(d.width, src.width);
        EXPECT_EQ(d.height, src.height);
        EXPECT_EQ(d.components, src.channels);
        const JpxBytes want = Pack(src.samples, src.width * src.channels, c.bits);
        ASSERT_EQ(d.bytes.size(), want.size());
        EXPECT_TRUE(d.bytes == want);
    }
}

TEST(JPXStreamTest, BareCodestreamWarnsAndMatchesTheJp2File) {
    const JpxDecoded bare = JPXStreamDecode(Fixture("gray8.j2k"));
    const JpxDecoded boxed = JPXStreamDecode(Fixture("gray8.jp2"));
    EXPECT_NE(bare.messages.find("Naked JPEG 2000 codestream, missing JP2/JPX wrapper"),
              std::string::npos);
    EXPECT_EQ(boxed.messages.find("Naked"), std::string::npos);
    EXPECT_TRUE(bare.bytes == boxed.bytes);
}

// Chroma at half resolution: each pixel takes the sample at its position
// divided by the separation, rounded down.
// (Also with precincts in the position-driven orders, where the chroma
// precincts sit at other grid points than the luma ones.)
TEST(JPXStreamTest, SubsampledComponentsAreReplicatedRoundingDown) {
    for (const char* name :
         {"sub420.j2k", "sub420-precincts-rpcl.j2k", "sub420-precincts-cprl.j2k"}) {
        SCOPED_TRACE(name);
        const JpxBytes raw = Fixture("sub420.raw");
        ASSERT_EQ(raw.size(), 36u * 28 + 2 * 18 * 14);
        const JpxDecoded d = JPXStreamDecode(Fixture(name));
        ASSERT_EQ(d.damage, 0u) << d.messages;
        ASSERT_EQ(d.width, 36);
        ASSERT_EQ(d.height, 28);
        JpxBytes want;
        const uint8_t* y = raw.data();
        const uint8_t* cb = y + 36 * 28;
        const uint8_t* cr = cb + 18 * 14;
        for (int r = 0; r < 28; ++r) {
            for (int x = 0; x < 36; ++x) {
                want.push_back(y[r * 36 + x]);
                want.push_back(cb[(r / 2) * 18 + x / 2]);
                want.push_back(cr[(r / 2) * 18 + x / 2]);
            }
        }
        EXPECT_TRUE(d.bytes == want);
    }
}

TEST(JPXStreamTest, OpacityChannelsAreNotDeliveredAsColour) {
    const JpxDecoded d = JPXStreamDecode(Fixture("rgba.jp2"));
    ASSERT_EQ(d.damage, 0u) << d.messages;
    EXPECT_EQ(d.components, 3);
    EXPECT_TRUE(d.bytes == Fixture("rgba.rgb"));
}

// Irreversible files agree with opj_decompress within 2.
TEST(JPXStreamTest, IrreversibleFilesAgreeWithOpenJpeg) {
    const char* cases[][2] = {
        {"gray8-irr.j2k", "gray8-irr.opj.pgm"},
        {"rgb8-irr.jp2", "rgb8-irr.opj.ppm"},
        {"rgb8-irr-tiles.j2k", "rgb8-irr-tiles.opj.ppm"},
        {"gray12-irr.j2k", "gray12-irr.opj.pgm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0]);
        const Pnm ref = ReadPnm(c[1]);
        ASSERT_FALSE(ref.samples.empty());
        const JpxDecoded d = JPXStreamDecode(Fixture(c[0]));
        ASSERT_EQ(d.damage, 0u) << d.messages;
        const int bytesPer = ref.maxval > 255 ? 0 : 1;
        std::vector<int> got;
        if (bytesPer == 1) {
            got.assign(d.bytes.begin(), d.bytes.end());
        } else {
            // 12-bit samples, two per three bytes (the width is odd: rows padded).
            const int bits = 12;
            const size_t rowBytes = (static_cast<size_t>(ref.width) * bits + 7) / 8;
            for (int r = 0; r < ref.height; ++r) {
                for (int x = 0; x < ref.width; ++x) {
                    const size_t bit = static_cast<size_t>(x) * bits;
                    const uint8_t* p = &d.bytes[r * rowBytes + bit / 8];
                    const int v =
                        (bit % 8) == 0 ? (p[0] << 4) | (p[1] >> 4) : ((p[0] & 0xF) << 8) | p[1];
                    got.push_back(v);
                }
            }
        }
        ASSERT_EQ(got.size(), ref.samples.size());
        int worst = 0;
        for (size_t i = 0; i < got.size(); ++i)
            worst = std::max(worst, std::abs(got[i] - ref.samples[i]));
        EXPECT_LE(worst, 2);
    }
}

// Features the decoder does not implement: no data, the stream marked damaged
// as unsupported, and a report saying why.
TEST(JPXStreamTest, UnimplementedFeaturesFailCleanly) {
    const char* cases[][2] = {
        {"unsup-bypass.j2k", "bypass"},
        {"unsup-poc.j2k", "POC"},
        {"unsup-roi.j2k", "RGN"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0]);
        const JpxDecoded d = JPXStreamDecode(Fixture(c[0]));
        EXPECT_TRUE(d.bytes.empty());
        EXPECT_NE(d.damage & kDamageUnsupported, 0u);
        EXPECT_NE(d.messages.find(c[1]), std::string::npos) << d.messages;
    }
}

// A marker segment (marker byte m, payload) put into gray8.j2k: at the end of
// the main header, or at the start of the first tile-part's header (its Psot
// grown to match).
JpxBytes WithSegment(int m, const JpxBytes& payload, bool inTilePart) {
    JpxBytes cs = Fixture("gray8.j2k");
    size_t p = 2;  // after SOC
    while (!(cs[p] == 0xFF && cs[p + 1] == 0x90)) p += 2 + ((cs[p + 2] << 8) | cs[p + 3]);
    const size_t len = payload.size() + 2;
    JpxBytes seg = {0xFF, static_cast<uint8_t>(m), static_cast<uint8_t>(len >> 8),
                    static_cast<uint8_t>(len)};
    seg.insert(seg.end(), payload.begin(), payload.end());
    if (inTilePart) {
        uint32_t psot =
            (uint32_t(cs[p + 6]) << 24) | (cs[p + 7] << 16) | (cs[p + 8] << 8) | cs[p + 9];
        psot += static_cast<uint32_t>(seg.size());
        for (int i = 0; i < 4; ++i) cs[p + 6 + i] = static_cast<uint8_t>(psot >> (24 - 8 * i));
        p += 12;  // past SOT
    }
    cs.insert(cs.begin() + static_cast<long>(p), seg.begin(), seg.end());
    return cs;
}

struct SegmentCase {
    const char* name;
    int marker;
    bool inTilePart;
    JpxBytes payload;
    const char* message;  // the one report expected; null: none, and the image decodes
    ErrorCategory category;
};

// Skipped segments are checked for their layout, refused ones too before the
// report of the feature: a broken segment fails the image as corrupt, a
// well-formed unsupported one as unsupported (position -1), a well-formed
// skipped one changes nothing.
TEST(JPXStreamTest, MarkerSegmentsAreCheckedBeforeTheyAreSkippedOrRefused) {
    const JpxDecoded plain = JPXStreamDecode(Fixture("gray8.j2k"));
    ASSERT_FALSE(plain.bytes.empty());
    const auto err = errSyntaxError;
    const auto unimp = errUnimplemented;
    const SegmentCase cases[] = {
        // TLM: Ztlm, Stlm (bits 4-5 index size, bit 6 long lengths), entries.
        {"tlm", 0x55, false, {0, 0x00, 0x04, 0x60}, nullptr, err},
        {"tlm long", 0x55, false, {0, 0x60, 0, 0, 0, 0, 4, 0x60}, nullptr, err},
        {"tlm index size 3",
         0x55,
         false,
         {0, 0x30, 0, 0, 0, 0},
         "Error in JPX TLM marker segment",
         err},
        {"tlm partial entry",
         0x55,
         false,
         {0, 0x60, 0, 0, 0, 4, 0x60},
         "Error in JPX TLM marker segment",
         err},
        {"tlm no entry", 0x55, false, {0, 0x00}, "Error in JPX TLM marker segment", err},
        // PLM: Zplm, then Nplm and Nplm bytes.
        {"plm", 0x57, false, {0, 2, 0x88, 0x40}, nullptr, err},
        {"plm overrun", 0x57, false, {0, 5, 0x88, 0x40}, "Error in JPX PLM marker segment", err},
        {"plm empty", 0x57, false, {0}, "Error in JPX PLM marker segment", err},
        // CRG: four bytes per component (one here).
        {"crg", 0x63, false, {0, 0, 0, 0}, nullptr, err},
        {"crg two components",
         0x63,
         false,
         {0, 0, 0, 0, 0, 0, 0, 0},
         "Error in JPX CRG marker segment",
         err},
        // COM: Rcme then the text.
        {"com", 0x64, false, {0, 1, 'h', 'i'}, nullptr, err},
        {"com short", 0x64, false, {0}, "Error in JPX COM marker segment", err},
        {"com in tile-part", 0x64, true, {0, 1, 'h', 'i'}, nullptr, err},
        {"com short in tile-part", 0x64, true, {1}, "Error in JPX COM marker segment", err},
        // PLT: Zplt and packet lengths.
        {"plt", 0x58, true, {0, 0x88, 0x40}, nullptr, err},
        {"plt empty", 0x58, true, {0}, "Error in JPX PLT marker segment", err},
        // RGN: Crgn, Srgn (0), SPrgn.
        {"rgn", 0x5E, false, {0, 0, 3}, "got a JPX RGN segment", unimp},
        {"rgn style 1", 0x5E, false, {0, 1, 3}, "Error in JPX RGN marker segment", err},
        {"rgn component 1", 0x5E, false, {1, 0, 3}, "Error in JPX RGN marker segment", err},
        {"rgn short", 0x5E, false, {0, 0}, "Error in JPX RGN marker segment", err},
        {"rgn in tile-part", 0x5E, true, {0, 0, 3}, "Got a JPX RGN segment", unimp},
        {"rgn long in tile-part", 0x5E, true, {0, 0, 3, 0}, "Error in JPX RGN marker segment", err},
        // POC: RSpoc, CSpoc, LYEpoc (2), REpoc, CEpoc, Ppoc.
        {"poc", 0x5F, false, {0, 0, 0, 1, 6, 1, 2}, "got a JPX POC segment", unimp},
        {"poc order 5", 0x5F, false, {0, 0, 0, 1, 6, 1, 5}, "Error in JPX POC marker segment", err},
        {"poc partial", 0x5F, false, {0, 0, 0, 1, 6, 1}, "Error in JPX POC marker segment", err},
        {"poc in tile-part", 0x5F, true, {0, 0, 0, 1, 6, 1, 0}, "Got a JPX POC segment", unimp},
        // PPM and PPT: Zppm or Zppt, then packet headers.
        {"ppm", 0x60, false, {0, 0, 0, 0, 1, 0x80}, "Got a JPX PPM segment", unimp},
        {"ppm empty", 0x60, false, {}, "Error in JPX PPM marker segment", err},
        {"ppt", 0x61, true, {0, 0x80}, "Got a JPX PPT segment", unimp},
        {"ppt empty", 0x61, true, {}, "Error in JPX PPT marker segment", err},
    };
    for (const SegmentCase& c : cases) {
        SCOPED_TRACE(c.name);
        const JpxBytes data = WithSegment(c.marker, c.payload, c.inTilePart);
        ErrorCapture errors;
        auto* base = new MemStream(reinterpret_cast<const char*>(data.data()), 0,
                                   static_cast<uint32_t>(data.size()), nullptr);
        JPXStream jpx(base);
        jpx.reset();
        JpxBytes bytes;
        uint8_t buf[1000];
        int n;
        while ((n = jpx.ReadBlock(buf, sizeof buf)) > 0) bytes.insert(bytes.end(), buf, buf + n);
        std::vector<ErrorCapture::Report> reports;
        for (const auto& r : errors.reports()) {
            if (r.category != errSyntaxWarning) reports.push_back(r);  // the bare-codestream note
        }
        if (!c.message) {
            EXPECT_TRUE(reports.empty()) << errors.Joined();
            EXPECT_EQ(jpx.Damage(), 0u);
            EXPECT_EQ(bytes, plain.bytes);
        } else {
            EXPECT_EQ(reports.size(), 1u) << errors.Joined();
            if (!reports.empty()) {
                EXPECT_EQ(reports[0].message, c.message);
                EXPECT_EQ(reports[0].category, c.category);
                EXPECT_EQ(reports[0].position >= 0, c.category != errUnimplemented);
            }
            EXPECT_EQ(jpx.Damage(),
                      static_cast<unsigned>(c.category == errUnimplemented ? kDamageUnsupported
                                                                           : kDamageCorrupt));
            EXPECT_TRUE(bytes.empty());
        }
        jpx.close();
    }
}

struct ParamsCase {
    const char* file;
    int bits, mode;
};

TEST(JPXStreamTest, ImageParamsWithoutDecoding) {
    const ParamsCase cases[] = {
        {"gray8.jp2", 8, 1},     {"rgb8.jp2", 8, 2},  {"rgb16.jp2", 16, 2}, {"gray12.j2k", 12, 1},
        {"rgb8-lrcp.j2k", 8, 2}, {"gray1.j2k", 1, 1}, {"rgba.jp2", 8, 2},
    };
    for (const ParamsCase& c : cases) {
        SCOPED_TRACE(c.file);
        const JpxBytes data = Fixture(c.file);
        auto* base = new MemStream(reinterpret_cast<const char*>(data.data()), 0,
                                   static_cast<uint32_t>(data.size()), nullptr);
        JPXStream jpx(base);
        int bits = -7, mode = -7;
        jpx.imageParams(&bits, &mode);
        EXPECT_EQ(bits, c.bits);
        EXPECT_EQ(mode, c.mode);
    }
    // Data that says nothing leaves the values alone.
    ErrorCapture quiet;
    const JpxBytes junk = {'n', 'o', 'p', 'e'};
    auto* base = new MemStream(reinterpret_cast<const char*>(junk.data()), 0, 4, nullptr);
    JPXStream jpx(base);
    int bits = -7, mode = -7;
    jpx.imageParams(&bits, &mode);
    EXPECT_EQ(bits, -7);
    EXPECT_EQ(mode, -7);
}

// opj_dump's view of the same files, when the tool is there.
TEST(JPXStreamTest, ImageParamsAgreeWithOpjDump) {
    KOMPAX_REQUIRE_TOOL("opj_dump");
    for (const char* name : {"gray4.j2k", "gray16.j2k", "rgb8.jp2", "sub420.j2k", "rgb16.jp2"}) {
        SCOPED_TRACE(name);
        const std::string cmd =
            std::string("opj_dump -i ") + KOMPAX_FIXTURES_DIR + "/jpx/" + name + " 2>/dev/null";
        FILE* p = popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string text;
        char line[512];
        while (std::fgets(line, sizeof line, p)) text += line;
        pclose(p);
        int numcomps = 0, prec = 0;
        const size_t nc = text.find("numcomps=");
        const size_t pr = text.find("prec=");
        ASSERT_NE(nc, std::string::npos);
        ASSERT_NE(pr, std::string::npos);
        numcomps = std::atoi(text.c_str() + nc + 9);
        prec = std::atoi(text.c_str() + pr + 5);
        const JpxBytes data = Fixture(name);
        auto* base = new MemStream(reinterpret_cast<const char*>(data.data()), 0,
                                   static_cast<uint32_t>(data.size()), nullptr);
        JPXStream jpx(base);
        int bits = 0, mode = 0;
        jpx.imageParams(&bits, &mode);
        EXPECT_EQ(bits, prec);
        EXPECT_EQ(mode, numcomps == 1 ? 1 : (numcomps == 3 ? 2 : 3));
    }
}

TEST(JPXStreamTest, BuiltForTheFilterNameInARunThatNamesIt) {
    RunContext run;
    UseGraphicsLibrary(&run);
    RunContextScope scope(&run);
    streamtest::Chain chain(Fixture("gray8.jp2"), "JPXDecode");
    EXPECT_EQ(chain->getStreamKind(), kindJPX);
    EXPECT_EQ(streamtest::Names(chain.stream()), "JPXDecode");
    const Pnm src = ReadPnm("gray8.pgm");
    const JpxBytes got = chain.ReadAll();
    EXPECT_TRUE(got == Pack(src.samples, src.width, 8));
}

// Writes a bare codestream's main header (SOC, SIZ, COD, QCD) and an empty
// tile: enough to reach the bounds checks.
JpxBytes Header(uint32_t w, uint32_t h, uint32_t tw, uint32_t th, int precisionByte, int levels,
                int xcb, int ycb) {
    JpxBytes b = {0xFF, 0x4F, 0xFF, 0x51, 0, 41, 0, 0};
    auto u32 = [&](uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
    };
    u32(w);
    u32(h);
    u32(0);
    u32(0);
    u32(tw);
    u32(th);
    u32(0);
    u32(0);
    b.insert(b.end(), {0, 1, static_cast<uint8_t>(precisionByte), 1, 1});
    b.insert(b.end(), {0xFF, 0x52, 0, 12, 0, 0, 0, 1, 0, static_cast<uint8_t>(levels),
                       static_cast<uint8_t>(xcb), static_cast<uint8_t>(ycb), 0, 1});
    b.insert(b.end(), {0xFF, 0x5C, 0, 4, 0x40, 0x40});
    b.insert(b.end(), {0xFF, 0x90, 0, 10, 0, 0, 0, 0, 0, 0, 0, 1, 0xFF, 0x93, 0xFF, 0xD9});
    return b;
}

// Hostile sizes are refused before anything is allocated for them.
TEST(JPXStreamTest, SizesAreBoundedBeforeAllocation) {
    struct Case {
        JpxBytes data;
        unsigned damage;
    };
    const Case cases[] = {
        // A 65536 x 65536 image is over the default budget.
        {Header(65536, 65536, 65536, 65536, 7, 0, 4, 4), kDamageLimit},
        // 2^32 - 1 square with 1-pixel tiles: far too many tiles.
        {Header(0xFFFFFFFF, 0xFFFFFFFF, 1, 1, 7, 0, 4, 4), kDamageCorrupt},
        // Code-block exponents beyond 10 (or whose sum passes 12).
        {Header(8, 8, 8, 8, 7, 0, 9, 0), kDamageCorrupt},
        {Header(8, 8, 8, 8, 7, 0, 6, 6), kDamageCorrupt},
        // More than 32 decomposition levels.
        {Header(8, 8, 8, 8, 7, 33, 4, 4), kDamageCorrupt},
        // Precision 38.
        {Header(8, 8, 8, 8, 37, 0, 4, 4), kDamageUnsupported},
    };
    for (const Case& c : cases) {
        const JpxDecoded d = JPXStreamDecode(c.data);
        EXPECT_TRUE(d.bytes.empty());
        EXPECT_NE(d.damage & c.damage, 0u) << d.messages;
    }
    // The well-formed one decodes (a flat grey image).
    const JpxDecoded ok = JPXStreamDecode(Header(8, 8, 8, 8, 7, 0, 4, 4));
    EXPECT_EQ(ok.damage, 0u) << ok.messages;
    EXPECT_EQ(ok.bytes, JpxBytes(64, 128));
}

// The multiple-component transform needs three components.
TEST(JPXStreamTest, ComponentTransformWithOneComponentYieldsNoData) {
    JpxBytes b = Header(8, 8, 8, 8, 7, 0, 4, 4);
    // SOC (2) + SIZ (2 + 41) + COD marker and length (4) + Scod, order, layers (4): the mct byte.
    b[2 + 2 + 41 + 4 + 4] = 1;
    const JpxDecoded d = JPXStreamDecode(b);
    EXPECT_TRUE(d.bytes.empty());
    EXPECT_NE(d.damage, 0u);
    EXPECT_NE(d.messages.find("Error in JPX COD marker segment"), std::string::npos) << d.messages;
}

// A JP2 file's top-level boxes, each as (type, whole box bytes).
std::vector<std::pair<std::string, JpxBytes>> Boxes(const JpxBytes& file, size_t from, size_t to) {
    std::vector<std::pair<std::string, JpxBytes>> out;
    size_t pos = from;
    while (pos + 8 <= to) {
        const uint32_t len = (uint32_t(file[pos]) << 24) | (file[pos + 1] << 16) |
                             (file[pos + 2] << 8) | file[pos + 3];
        const size_t end = len == 0 ? to : pos + len;
        out.emplace_back(std::string(file.begin() + pos + 4, file.begin() + pos + 8),
                         JpxBytes(file.begin() + pos, file.begin() + end));
        pos = end;
    }
    return out;
}

JpxBytes Box(const std::string& type, const JpxBytes& payload) {
    const uint32_t len = static_cast<uint32_t>(payload.size() + 8);
    JpxBytes b(8 + payload.size());
    for (int i = 0; i < 4; ++i) {
        b[i] = static_cast<uint8_t>(len >> (24 - 8 * i));
        b[4 + i] = static_cast<uint8_t>(type[i]);
    }
    std::copy(payload.begin(), payload.end(), b.begin() + 8);
    return b;
}

// gray8.jp2 with its header box's children changed by edit.
JpxBytes EditHeader(void (*edit)(std::vector<std::pair<std::string, JpxBytes>>&)) {
    const JpxBytes file = Fixture("gray8.jp2");
    JpxBytes out;
    for (auto& top : Boxes(file, 0, file.size())) {
        if (top.first != "jp2h") {
            out.insert(out.end(), top.second.begin(), top.second.end());
            continue;
        }
        auto children = Boxes(top.second, 8, top.second.size());
        edit(children);
        JpxBytes payload;
        for (auto& c : children) payload.insert(payload.end(), c.second.begin(), c.second.end());
        const JpxBytes box = Box("jp2h", payload);
        out.insert(out.end(), box.begin(), box.end());
    }
    return out;
}

// A palettised image delivers its indices; the PDF image's indexed colour
// space maps them.
TEST(JPXStreamTest, PaletteImagesYieldTheirIndices) {
    const JpxBytes file = EditHeader([](std::vector<std::pair<std::string, JpxBytes>>& boxes) {
        JpxBytes pclr = {1, 0, 3, 7, 7, 7};  // 256 entries, 3 columns of 8 bits
        for (int i = 0; i < 256; ++i) pclr.insert(pclr.end(), {uint8_t(i), uint8_t(255 - i), 0});
        boxes.emplace_back("pclr", Box("pclr", pclr));
        boxes.emplace_back("cmap", Box("cmap", {0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 1, 2}));
    });
    const JpxDecoded d = JPXStreamDecode(file);
    ASSERT_EQ(d.damage, 0u) << d.messages;
    const Pnm src = ReadPnm("gray8.pgm");
    EXPECT_EQ(d.components, 1);
    EXPECT_TRUE(d.bytes == Pack(src.samples, src.width, 8));
}

// Only an ICC profile: decoded all the same, after a report.
TEST(JPXStreamTest, IccOnlyColourSpecificationDecodes) {
    const JpxBytes file = EditHeader([](std::vector<std::pair<std::string, JpxBytes>>& boxes) {
        for (auto& b : boxes) {
            if (b.first == "colr") b.second[8] = 2;  // method 2: the rest is a profile
        }
    });
    const JpxDecoded d = JPXStreamDecode(file);
    EXPECT_EQ(d.damage, 0u);
    EXPECT_NE(d.messages.find("JPX stream has no supported color spec"), std::string::npos);
    const Pnm src = ReadPnm("gray8.pgm");
    EXPECT_TRUE(d.bytes == Pack(src.samples, src.width, 8));
}

// Cut and flipped data: a clean failure or some image, never a crash.
TEST(JPXStreamTest, DamagedDataFailsCleanly) {
    for (const char* name : {"rgb8.jp2", "gray8-modes.j2k", "rgb8-irr-tiles.j2k"}) {
        SCOPED_TRACE(name);
        const JpxBytes full = Fixture(name);
        for (size_t cut : {size_t(3), size_t(20), full.size() / 3, full.size() - 3}) {
            const JpxDecoded d = JPXStreamDecode(JpxBytes(full.begin(), full.begin() + cut));
            EXPECT_NE(d.damage, 0u);
            EXPECT_TRUE(d.bytes.empty());
        }
        // A changed byte either is caught (no data, marked damaged) or decodes to a whole
        // image of the size declared; a change in the headers is always caught somewhere.
        size_t caught = 0;
        for (size_t i = 0; i < full.size(); i += 7) {
            JpxBytes b = full;
            b[i] ^= 0x5A;
            const JpxDecoded d = JPXStreamDecode(b);
            if (d.damage != 0) {
                ++caught;
                EXPECT_TRUE(d.bytes.empty()) << "byte " << i;
            } else {
                EXPECT_FALSE(d.bytes.empty()) << "byte " << i;
                EXPECT_EQ(d.bytes.size(), size_t(d.width) * d.height * d.components)
                    << "byte " << i;
            }
        }
        EXPECT_GT(caught, 0u);
    }
}

}  // namespace
