#include "pdf/graphics/JBIG2Stream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pdf/core/MemStream.h"
#include "pdf/core/RunContext.h"
#include "pdf/graphics/GraphicsRun.h"
#include "tests/pdf/core/StreamTestSupport.h"
#include "tests/support/KompaxTest.h"

namespace {

namespace fs = std::filesystem;
using Jbig2Bytes = streamtest::Bytes;
using streamtest::ErrorCapture;

struct Jbig2Decoded {
    Jbig2Bytes bytes;
    unsigned damage = 0;
};

Jbig2Decoded JBIG2StreamDecode(const Jbig2Bytes& data, const Jbig2Bytes* globals = nullptr) {
    PdfObject g;
    if (globals) {
        g.InitStream(new MemStream(reinterpret_cast<const char*>(globals->data()), 0,
                                   static_cast<uint32_t>(globals->size()), nullptr));
    } else {
        g.InitNull();
    }
    auto* base = new MemStream(reinterpret_cast<const char*>(data.data()), 0,
                               static_cast<uint32_t>(data.size()), nullptr);
    Jbig2Decoded d;
    {
        JBIG2Stream s(base, &g);
        g.Free();
        s.reset();
        uint8_t buf[4096];
        int n;
        while ((n = s.ReadBlock(buf, sizeof buf)) > 0) d.bytes.insert(d.bytes.end(), buf, buf + n);
        d.damage = s.Damage();
        s.close();
    }
    return d;
}

Jbig2Bytes JBIG2StreamReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Jbig2Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A P4 image: width, height and rows (1 = black).
struct Pbm {
    int w = 0, h = 0;
    Jbig2Bytes rows;
};

bool ParsePbm(const Jbig2Bytes& file, Pbm* out) {
    std::string head(file.begin(), file.begin() + std::min<size_t>(file.size(), 64));
    int w, h, used = 0;
    if (std::sscanf(head.c_str(), "P4 %d %d%n", &w, &h, &used) != 2) return false;
    size_t start = static_cast<size_t>(used) + 1;  // one white-space byte
    out->w = w;
    out->h = h;
    out->rows.assign(file.begin() + static_cast<long>(std::min(start, file.size())), file.end());
    return out->rows.size() == static_cast<size_t>(h) * ((w + 7) / 8);
}

// Our rows (0 = black) against a PBM (1 = black), padding bits ignored.
::testing::AssertionResult SameImage(const Jbig2Decoded& d, const Pbm& want) {
    const size_t line = (want.w + 7) / 8;
    if (d.bytes.size() != want.rows.size())
        return ::testing::AssertionFailure()
               << "size " << d.bytes.size() << " vs " << want.rows.size();
    const int pad = static_cast<int>(line * 8) - want.w;
    for (size_t i = 0; i < d.bytes.size(); ++i) {
        uint8_t mask = 0xff;
        if (i % line == line - 1) mask = static_cast<uint8_t>(0xff << pad);
        if (((d.bytes[i] ^ 0xff) & mask) != (want.rows[i] & mask))
            return ::testing::AssertionFailure()
                   << "differs at row " << i / line << " byte " << i % line;
    }
    return ::testing::AssertionSuccess();
}

fs::path Scratch(const std::string& name) {
    fs::path p =
        fs::temp_directory_path() / ("kompax-jbig2-" + name + "-" + std::to_string(::getpid()));
    fs::create_directories(p);
    return p;
}

// jbig2dec's page for an embedded stream (and globals), as a PBM.
bool Jbig2dec(const fs::path& dir, const Jbig2Bytes& data, const Jbig2Bytes* globals, Pbm* out) {
    std::ofstream(dir / "in.jb2", std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<long>(data.size()));
    std::string cmd = "jbig2dec -q -e -o '" + (dir / "out.pbm").string() + "' ";
    if (globals) {
        std::ofstream(dir / "in.glob", std::ios::binary)
            .write(reinterpret_cast<const char*>(globals->data()),
                   static_cast<long>(globals->size()));
        cmd += "'" + (dir / "in.glob").string() + "' ";
    }
    cmd += "'" + (dir / "in.jb2").string() + "' > /dev/null 2>&1";
    fs::remove(dir / "out.pbm");
    std::system(cmd.c_str());
    return ParsePbm(JBIG2StreamReadFile(dir / "out.pbm"), out);
}

Jbig2Bytes QpdfStream(const fs::path& pdf, int obj, const fs::path& dir, bool raw) {
    const fs::path out = dir / "stream.bin";
    fs::remove(out);
    std::string cmd = "qpdf --show-object=" + std::to_string(obj) +
                      (raw ? " --raw-stream-data '" : " --filtered-stream-data '") + pdf.string() +
                      "' > '" + out.string() + "' 2>/dev/null";
    std::system(cmd.c_str());
    return JBIG2StreamReadFile(out);
}

// The corpus's JBIG2 images against jbig2dec: generic regions with every
// template, adaptive pixels and typical prediction, a striped page, a region
// of unknown length, and a symbol dictionary in the globals with a text region.
TEST(JBIG2StreamTest, CorpusImagesMatchJbig2dec) {
    const fs::path corpus = KOMPAX_CORPUS_DIR;
    KOMPAX_REQUIRE_CORPUS();
    KOMPAX_REQUIRE_TOOL("jbig2dec");
    KOMPAX_REQUIRE_TOOL("qpdf");
    struct Case {
        const char* pdf;
        int obj;
        int globals;  // 0: none
    };
    const Case cases[] = {
        {"pdfjs/bitmap-initially-unknown-size.pdf", 5, 0},
        {"pdfjs/bitmap-p32-eof.pdf", 6, 3},
        {"pdfjs/bitmap-randomaccess.pdf", 5, 0},
        {"pdfjs/bitmap-stripe-single-no-end-of-stripe.pdf", 5, 0},
        {"pdfjs/bitmap-template1-customat-tpgdon.pdf", 5, 0},
        {"pdfjs/bitmap-template1-customat.pdf", 5, 0},
        {"pdfjs/bitmap-template1.pdf", 5, 0},
        {"pdfjs/bitmap-template2.pdf", 5, 0},
        {"pdfjs/bitmap-template3.pdf", 5, 0},
        {"pikepdf/jbig2global.pdf", 17, 22},
    };
    const fs::path dir = Scratch("corpus");
    int checked = 0;
    for (const Case& c : cases) {
        const fs::path pdf = corpus / c.pdf;
        if (!fs::exists(pdf)) continue;
        SCOPED_TRACE(c.pdf);
        const Jbig2Bytes data = QpdfStream(pdf, c.obj, dir, true);
        Jbig2Bytes globals;
        if (c.globals) globals = QpdfStream(pdf, c.globals, dir, false);
        ASSERT_FALSE(data.empty());
        Pbm want;
        ASSERT_TRUE(Jbig2dec(dir, data, c.globals ? &globals : nullptr, &want));
        // A blank page would prove little.
        size_t black = 0;
        for (uint8_t b : want.rows) black += b != 0;
        EXPECT_GT(black, want.rows.size() / 50);
        ErrorCapture errors;
        const Jbig2Decoded got = JBIG2StreamDecode(data, c.globals ? &globals : nullptr);
        EXPECT_TRUE(SameImage(got, want));
        EXPECT_EQ(got.damage, 0u) << errors.Joined();
        ++checked;
    }
    fs::remove_all(dir);
    EXPECT_GT(checked, 0);
}

// Hand-assembled segments (tests/fixtures/jbig2/make_fixtures.py) against the
// pages jbig2dec made of them: every generic template with typical prediction,
// moved adaptive pixels, MMR, refinement of the page and of an intermediate
// region, symbol dictionaries in the globals with text regions in every
// reference corner (transposed or not) and with refined instances, a halftone
// region and a striped page of unknown height.
TEST(JBIG2StreamTest, HandAssembledSegmentsMatchReference) {
    const fs::path dir = fs::path(KOMPAX_FIXTURES_DIR) / "jbig2";
    int checked = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() != ".jb2") continue;
        const std::string name = entry.path().stem().string();
        SCOPED_TRACE(name);
        const Jbig2Bytes data = JBIG2StreamReadFile(entry.path());
        fs::path globPath = entry.path();
        globPath.replace_extension(".glob");
        const bool hasGlobals = fs::exists(globPath);
        const Jbig2Bytes globals = hasGlobals ? JBIG2StreamReadFile(globPath) : Jbig2Bytes();
        fs::path pbmPath = entry.path();
        pbmPath.replace_extension(".pbm");
        Pbm want;
        ASSERT_TRUE(ParsePbm(JBIG2StreamReadFile(pbmPath), &want));
        size_t black = 0;
        for (uint8_t b : want.rows) black += b != 0;
        EXPECT_GT(black, 0u);
        ErrorCapture errors;
        const Jbig2Decoded got = JBIG2StreamDecode(data, hasGlobals ? &globals : nullptr);
        EXPECT_TRUE(SameImage(got, want));
        EXPECT_EQ(got.damage, 0u) << errors.Joined();
        EXPECT_EQ(errors.Joined(), "");
        ++checked;
    }
    EXPECT_GE(checked, 20);
}

// ---- Segments assembled here ----

void Put32(Jbig2Bytes* b, uint32_t v) {
    for (int k = 24; k >= 0; k -= 8) b->push_back(static_cast<uint8_t>(v >> k));
}

Jbig2Bytes Segment(uint32_t num, uint8_t type, const Jbig2Bytes& data,
                   std::vector<uint8_t> refs = {}) {
    Jbig2Bytes b;
    Put32(&b, num);
    b.push_back(type);
    b.push_back(static_cast<uint8_t>(refs.size() << 5));
    for (uint8_t r : refs) b.push_back(r);
    b.push_back(1);
    Put32(&b, static_cast<uint32_t>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

Jbig2Bytes PageInfo(uint32_t w, uint32_t h, int defPixel = 0, uint16_t striping = 0) {
    Jbig2Bytes b;
    Put32(&b, w);
    Put32(&b, h);
    Put32(&b, 0);
    Put32(&b, 0);
    b.push_back(static_cast<uint8_t>(defPixel << 2));
    b.push_back(static_cast<uint8_t>(striping >> 8));
    b.push_back(static_cast<uint8_t>(striping));
    return b;
}

Jbig2Bytes RegionInfo(uint32_t w, uint32_t h, uint32_t x, uint32_t y, uint8_t op = 0) {
    Jbig2Bytes b;
    Put32(&b, w);
    Put32(&b, h);
    Put32(&b, x);
    Put32(&b, y);
    b.push_back(op);
    return b;
}

Jbig2Bytes Cat(std::initializer_list<Jbig2Bytes> parts) {
    Jbig2Bytes out;
    for (const Jbig2Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// An MMR generic region of w x h that is all black: each row is one
// horizontal code (white 0, black w) after the first, vertical 0 codes after.
Jbig2Bytes BlackMmrRegion(uint32_t w, uint32_t h, uint32_t x, uint32_t y) {
    // Width 8: row 0 "001" + white-0 "00110101" + black-8 "000101"; later rows
    // "1" (V0 at b1 = 0) and "1" (V0 at the row end).
    std::string bits =
        "001"
        "00110101"
        "000101";
    for (uint32_t i = 1; i < h; ++i) bits += "11";
    Jbig2Bytes data = RegionInfo(w, h, x, y);
    data.push_back(1);  // MMR
    Jbig2Bytes packed((bits.size() + 7) / 8, 0);
    for (size_t i = 0; i < bits.size(); ++i)
        if (bits[i] == '1') packed[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    data.insert(data.end(), packed.begin(), packed.end());
    return data;
}

// An immediate MMR generic region of unknown data length (0xFFFFFFFF in the segment header):
// `rows` all-black rows of width 8 coded, the end-of-block code, then the marker 0x00 0x00 and
// the row count. heightField and widthField are the region's declared size.
Jbig2Bytes UnknownLengthMmrSegment(uint32_t num, uint32_t heightField, uint32_t rows,
                                   uint32_t rowCount, uint32_t y, uint32_t widthField = 8) {
    // The first row: horizontal mode, white 0, black 8; each later one: V0, V0.
    std::string bits;
    if (rows > 0) bits = std::string("001") + "00110101" + "000101";
    for (uint32_t i = 1; i < rows; ++i) bits += "11";
    const std::string eol = "000000000001";
    bits += eol + eol;
    Jbig2Bytes data = RegionInfo(widthField, heightField, 0, y);
    data.push_back(1);  // MMR
    Jbig2Bytes packed((bits.size() + 7) / 8, 0);
    for (size_t i = 0; i < bits.size(); ++i)
        if (bits[i] == '1') packed[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    data.insert(data.end(), packed.begin(), packed.end());
    data.insert(data.end(), {0, 0});
    Put32(&data, rowCount);
    Jbig2Bytes seg;
    Put32(&seg, num);
    seg.insert(seg.end(), {38, 0, 1});
    Put32(&seg, 0xffffffff);
    seg.insert(seg.end(), data.begin(), data.end());
    return seg;
}

TEST(JBIG2StreamTest, MmrRegionOfUnknownLengthEndsAtItsEndOfBlock) {
    struct Case {
        const char* name;
        uint32_t heightField, rows, rowCount;
        Jbig2Bytes want;  // 8 rows, 0x00 black
    };
    const Jbig2Bytes w = {0xff}, b = {0x00};
    auto rows = [](std::initializer_list<Jbig2Bytes> parts) { return Cat(parts); };
    const Case cases[] = {
        {"height given", 3, 3, 3, rows({w, b, b, b, w, w, b, b})},
        // The row count gives the height a coder could not know.
        {"height from the row count", 0xffffffff, 3, 3, rows({w, b, b, b, w, w, b, b})},
        {"row count below the height", 5, 3, 3, rows({w, b, b, b, w, w, b, b})},
        // The end-of-block code ends the rows early; the rest stays white.
        {"end of block before the last row", 3, 1, 3, rows({w, b, w, w, w, w, b, b})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A region of known length after it must still be found.
        const Jbig2Bytes data =
            Cat({Segment(0, 48, PageInfo(8, 8)),
                 UnknownLengthMmrSegment(1, c.heightField, c.rows, c.rowCount, 1),
                 Segment(2, 38, BlackMmrRegion(8, 2, 0, 6))});
        ErrorCapture errors;
        const Jbig2Decoded d = JBIG2StreamDecode(data);
        EXPECT_EQ(d.bytes, c.want);
        EXPECT_EQ(errors.Joined(), "");
        EXPECT_EQ(d.damage, 0u);
    }
}

TEST(JBIG2StreamTest, RefusedRegionOfUnknownLengthIsNotReadAsSegments) {
    // A region far beyond the decoded-size budget is refused, and the segments after its end
    // marker are read.
    const Jbig2Bytes huge = UnknownLengthMmrSegment(1, 0x7ffffff0, 2, 0x7ffffff0, 0, 0x7ffffff0);
    ErrorCapture errors;
    Jbig2Decoded d = JBIG2StreamDecode(
        Cat({Segment(0, 48, PageInfo(8, 4)), huge, Segment(2, 38, BlackMmrRegion(8, 2, 0, 2))}));
    EXPECT_EQ(errors.Joined(), "Bad bitmap size in JBIG2 generic region");
    EXPECT_EQ(d.bytes, (Jbig2Bytes{0xff, 0xff, 0x00, 0x00}));
    // A region refused before its end is known (an extended template) ends the reading of the
    // stream: what follows is its data, not segments.
    Jbig2Bytes extended = RegionInfo(8, 2, 0, 0);
    extended.push_back(0x10);
    extended.insert(extended.end(), 24, 0);
    extended.insert(extended.end(), {0xff, 0xac, 0, 0, 0, 2});
    Jbig2Bytes seg;
    Put32(&seg, 1);
    seg.insert(seg.end(), {38, 0, 1});
    Put32(&seg, 0xffffffff);
    ErrorCapture errors2;
    d = JBIG2StreamDecode(Cat({Segment(0, 48, PageInfo(8, 4)), seg, extended}));
    EXPECT_EQ(errors2.Joined(), "Extended templates in JBIG2 generic regions are not supported");
    EXPECT_EQ(d.bytes, Jbig2Bytes(4, 0xff));
    // Data that ends before the marker is a truncated stream, reported once.
    Jbig2Bytes cut = UnknownLengthMmrSegment(1, 2, 2, 2, 0);
    cut.resize(cut.size() - 6);
    ErrorCapture errors3;
    d = JBIG2StreamDecode(Cat({Segment(0, 48, PageInfo(8, 4)), cut}));
    EXPECT_EQ(errors3.Joined(), "Unexpected EOF in JBIG2 stream");
    EXPECT_TRUE(d.damage & kDamageTruncated);
}

TEST(JBIG2StreamTest, NoPageInformationYieldsNothing) {
    ErrorCapture errors;
    const Jbig2Decoded d = JBIG2StreamDecode(Segment(1, 38, BlackMmrRegion(8, 2, 0, 0)));
    EXPECT_TRUE(d.bytes.empty());
    EXPECT_NE(d.damage, 0u);
    EXPECT_EQ(errors.Count(
                  "First JBIG2 segment associated with a page must be a page information segment"),
              1);
    EXPECT_TRUE(JBIG2StreamDecode(Jbig2Bytes()).bytes.empty());
}

TEST(JBIG2StreamTest, EmptyPageIsWhite) {
    const Jbig2Decoded d = JBIG2StreamDecode(Segment(0, 48, PageInfo(10, 3)));
    EXPECT_EQ(d.bytes, Jbig2Bytes(6, 0xff));
    EXPECT_EQ(d.damage, 0u);
    const Jbig2Decoded black = JBIG2StreamDecode(Segment(0, 48, PageInfo(10, 3, 1)));
    ASSERT_EQ(black.bytes.size(), 6u);
    EXPECT_EQ(black.bytes[0], 0x00);
}

TEST(JBIG2StreamTest, MmrRegionAndStripedPageGrowth) {
    // Unknown height, stripes of 64: a region reaching row 100 makes 100 rows.
    const Jbig2Bytes data =
        Cat({Segment(0, 48, PageInfo(8, 0xffffffff, 0, 0x8000 | 64)),
             Segment(1, 38, BlackMmrRegion(8, 4, 0, 96)), Segment(2, 50, Jbig2Bytes{0, 0, 0, 99})});
    ErrorCapture errors;
    const Jbig2Decoded d = JBIG2StreamDecode(data);
    ASSERT_EQ(d.bytes.size(), 100u) << errors.Joined();
    EXPECT_EQ(d.bytes[0], 0xff);
    EXPECT_EQ(d.bytes[95], 0xff);
    EXPECT_EQ(d.bytes[96], 0x00);
    EXPECT_EQ(d.bytes[99], 0x00);
    EXPECT_EQ(d.damage, 0u) << errors.Joined();
}

TEST(JBIG2StreamTest, SkippedAndUnknownSegmentsKeepTheirLength) {
    const Jbig2Bytes data =
        Cat({Segment(0, 48, PageInfo(8, 4)), Segment(1, 62, Jbig2Bytes(5, 0xee)),
             Segment(2, 52, Jbig2Bytes(3, 0x00)), Segment(3, 49, Jbig2Bytes()),
             Segment(4, 38, BlackMmrRegion(8, 2, 0, 1))});
    ErrorCapture errors;
    const Jbig2Decoded d = JBIG2StreamDecode(data);
    EXPECT_EQ(errors.Joined(), "Unknown segment type (31) in JBIG2 stream");
    EXPECT_EQ(d.bytes, (Jbig2Bytes{0xff, 0x00, 0x00, 0xff}));
    // End of page is harmless; a really unknown type marks the page.
    EXPECT_EQ(d.damage, 0u);
    EXPECT_NE(
        JBIG2StreamDecode(Cat({Segment(0, 48, PageInfo(8, 4)), Segment(1, 33, Jbig2Bytes(2, 0))}))
            .damage,
        0u);
}

TEST(JBIG2StreamTest, MissingReferenceDropsOnlyThatRegion) {
    Jbig2Bytes text = RegionInfo(8, 8, 0, 0);
    text.insert(text.end(), {0, 0});  // arithmetic, no refinement
    Put32(&text, 1);
    const Jbig2Bytes data = Cat({Segment(0, 48, PageInfo(8, 4)), Segment(1, 6, text, {9}),
                                 Segment(2, 38, BlackMmrRegion(8, 2, 0, 2))});
    ErrorCapture errors;
    const Jbig2Decoded d = JBIG2StreamDecode(data);
    EXPECT_EQ(errors.Count("Invalid segment reference in JBIG2 text region"), 1);
    EXPECT_EQ(d.bytes, (Jbig2Bytes{0xff, 0xff, 0x00, 0x00}));
    EXPECT_NE(d.damage, 0u);
}

TEST(JBIG2StreamTest, FailingGlobalDictionaryStopsOnlyTheGlobals) {
    // A symbol dictionary whose first height class has delta height 0... in
    // Huffman coding B.4 has no 0, so use a custom table that is missing.
    Jbig2Bytes sd{0x00, 0x0d};  // Huffman, delta height from a custom table (none referred)
    Put32(&sd, 1);
    Put32(&sd, 1);
    const Jbig2Bytes globals = Cat({Segment(0, 0, sd), Segment(1, 62, Jbig2Bytes(1, 0))});
    const Jbig2Bytes data =
        Cat({Segment(2, 48, PageInfo(8, 2)), Segment(3, 38, BlackMmrRegion(8, 1, 0, 1))});
    ErrorCapture errors;
    const Jbig2Decoded d = JBIG2StreamDecode(data, &globals);
    EXPECT_EQ(errors.Count("Missing code table in JBIG2 symbol dictionary"), 1);
    EXPECT_EQ(d.bytes, (Jbig2Bytes{0xff, 0x00}));
}

TEST(JBIG2StreamTest, ExhaustedTextRegionEndsQuickly) {
    // Four billion instances from no data, with the symbols of a sound
    // dictionary (segment 0 of the fixture's globals): the region stops once
    // the arithmetic data is plainly used up.
    const Jbig2Bytes globals =
        JBIG2StreamReadFile(fs::path(KOMPAX_FIXTURES_DIR) / "jbig2" / "text-c0.glob");
    ASSERT_FALSE(globals.empty());
    Jbig2Bytes text = RegionInfo(64, 64, 0, 0);
    text.insert(text.end(), {0, 0x10});  // arithmetic, top left
    Put32(&text, 0xffffffff);
    const Jbig2Bytes data = Cat({Segment(1, 48, PageInfo(64, 64)), Segment(2, 6, text, {0})});
    ErrorCapture errors;
    const Jbig2Decoded d = JBIG2StreamDecode(data, &globals);
    EXPECT_EQ(d.bytes.size(), 64u * 8);
    EXPECT_TRUE(d.damage & kDamageTruncated);
    EXPECT_LE(errors.reports().size(), 2u) << errors.Joined();
    EXPECT_EQ(errors.Count("Unexpected EOF in JBIG2 stream"), 1);
}

TEST(JBIG2StreamTest, RefinedIntermediateBitmapIsUsedUp) {
    Jbig2Bytes refine = RegionInfo(8, 2, 0, 0, 4);
    refine.push_back(1);  // template 1, no typical prediction
    Jbig2Bytes generic = BlackMmrRegion(8, 2, 0, 0);
    const Jbig2Bytes data = Cat({Segment(0, 48, PageInfo(8, 2)), Segment(1, 36, generic),
                                 Segment(2, 42, refine, {1}), Segment(3, 42, refine, {1})});
    ErrorCapture errors;
    const Jbig2Decoded d = JBIG2StreamDecode(data);
    EXPECT_EQ(errors.Count("Bad bitmap reference in JBIG2 generic refinement segment"), 1);
    EXPECT_EQ(d.bytes.size(), 2u);
}

TEST(JBIG2StreamTest, OversizedSegmentsAreRefusedBeforeAllocation) {
    ErrorCapture errors;
    // A page of 2^31 x 2^31 pixels.
    Jbig2Decoded d = JBIG2StreamDecode(Segment(0, 48, PageInfo(0x7fffffff, 0x7fffffff)));
    EXPECT_TRUE(d.bytes.empty());
    EXPECT_NE(d.damage, 0u);
    // A region far larger than the decoded-size budget.
    const Jbig2Bytes region =
        Cat({RegionInfo(0x7ffffff0, 0x7ffffff0, 0, 0), Jbig2Bytes{0}, Jbig2Bytes(8, 0)});
    d = JBIG2StreamDecode(Cat({Segment(0, 48, PageInfo(8, 2)), Segment(1, 38, region)}));
    EXPECT_EQ(d.bytes, Jbig2Bytes(2, 0xff));
    EXPECT_NE(d.damage, 0u);
    // A symbol dictionary declaring 2^32 - 1 new symbols.
    Jbig2Bytes sd{0x00, 0x00, 3, 0xff, 0xfd, 0xff, 2, 0xfe, 0xfe, 0xfe};
    Put32(&sd, 1);
    Put32(&sd, 0xffffffff);
    d = JBIG2StreamDecode(Cat({Segment(0, 48, PageInfo(8, 2)), Segment(1, 0, sd)}));
    EXPECT_EQ(errors.Count("Too many symbols in JBIG2 symbol dictionary"), 1);
    // A referred-segment count far beyond the data.
    Jbig2Bytes many;
    Put32(&many, 5);
    many.push_back(0);
    Put32(&many, 0xefffffff);
    many.push_back(1);
    d = JBIG2StreamDecode(Cat({Segment(0, 48, PageInfo(8, 2)), many}));
    EXPECT_NE(d.damage, 0u);
}

TEST(JBIG2StreamTest, UnsupportedFeatureMarksTheStream) {
    Jbig2Bytes region = RegionInfo(8, 2, 0, 0);
    region.push_back(0x10);  // extended template
    region.insert(region.end(), 8, 0);
    ErrorCapture errors;
    const Jbig2Decoded d =
        JBIG2StreamDecode(Cat({Segment(0, 48, PageInfo(8, 2)), Segment(1, 38, region)}));
    EXPECT_TRUE(d.damage & kDamageUnsupported);
}

TEST(JBIG2StreamTest, BuiltForTheFilterNameInARunThatNamesIt) {
    RunContext run;
    UseGraphicsLibrary(&run);
    RunContextScope scope(&run);
    streamtest::Chain chain(
        Cat({Segment(0, 48, PageInfo(8, 2)), Segment(1, 38, BlackMmrRegion(8, 1, 0, 0))}),
        "JBIG2Decode");
    EXPECT_EQ(chain->getStreamKind(), kindJBIG2);
    EXPECT_EQ(streamtest::Names(chain.stream()), "JBIG2Decode");
    EXPECT_EQ(chain.ReadAll(), (Jbig2Bytes{0x00, 0xff}));
    EXPECT_FALSE(chain->IsDamaged());
}

}  // namespace
