#include "pdf/graphics/JBIG2Stream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pdf/core/MemStream.h"
#include "tests/pdf/core/StreamTestSupport.h"

namespace {

namespace fs = std::filesystem;
using streamtest::Bytes;
using streamtest::ErrorCapture;

struct Decoded {
    Bytes bytes;
    unsigned damage = 0;
};

Decoded Decode(const Bytes& data, const Bytes* globals = nullptr) {
    PdfObject g;
    if (globals) {
        g.InitStream(new MemStream(reinterpret_cast<const char*>(globals->data()), 0,
                                   static_cast<uint32_t>(globals->size()), nullptr));
    } else {
        g.InitNull();
    }
    auto* base = new MemStream(reinterpret_cast<const char*>(data.data()), 0,
                               static_cast<uint32_t>(data.size()), nullptr);
    Decoded d;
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

Bytes ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A P4 image: width, height and rows (1 = black).
struct Pbm {
    int w = 0, h = 0;
    Bytes rows;
};

bool ParsePbm(const Bytes& file, Pbm* out) {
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
::testing::AssertionResult SameImage(const Decoded& d, const Pbm& want) {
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

bool HaveTool(const char* command) {
    return std::system(command) == 0;
}

// jbig2dec's page for an embedded stream (and globals), as a PBM.
bool Jbig2dec(const fs::path& dir, const Bytes& data, const Bytes* globals, Pbm* out) {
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
    return ParsePbm(ReadFile(dir / "out.pbm"), out);
}

Bytes QpdfStream(const fs::path& pdf, int obj, const fs::path& dir, bool raw) {
    const fs::path out = dir / "stream.bin";
    fs::remove(out);
    std::string cmd = "qpdf --show-object=" + std::to_string(obj) +
                      (raw ? " --raw-stream-data '" : " --filtered-stream-data '") + pdf.string() +
                      "' > '" + out.string() + "' 2>/dev/null";
    std::system(cmd.c_str());
    return ReadFile(out);
}

// The corpus's JBIG2 images against jbig2dec: generic regions with every
// template, adaptive pixels and typical prediction, a striped page, a region
// of unknown length, and a symbol dictionary in the globals with a text region.
TEST(JBIG2StreamTest, CorpusImagesMatchJbig2dec) {
    const fs::path corpus = KOMPAX_CORPUS_DIR;
    if (!fs::exists(corpus / "MANIFEST.tsv")) GTEST_SKIP() << "no corpus";
    if (!HaveTool("jbig2dec --version > /dev/null 2>&1") ||
        !HaveTool("qpdf --version > /dev/null 2>&1"))
        GTEST_SKIP() << "no jbig2dec or qpdf";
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
        const Bytes data = QpdfStream(pdf, c.obj, dir, true);
        Bytes globals;
        if (c.globals) globals = QpdfStream(pdf, c.globals, dir, false);
        ASSERT_FALSE(data.empty());
        Pbm want;
        ASSERT_TRUE(Jbig2dec(dir, data, c.globals ? &globals : nullptr, &want));
        // A blank page would prove little.
        size_t black = 0;
        for (uint8_t b : want.rows) black += b != 0;
        EXPECT_GT(black, want.rows.size() / 50);
        ErrorCapture errors;
        const Decoded got = Decode(data, c.globals ? &globals : nullptr);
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
        const Bytes data = ReadFile(entry.path());
        fs::path globPath = entry.path();
        globPath.replace_extension(".glob");
        const bool hasGlobals = fs::exists(globPath);
        const Bytes globals = hasGlobals ? ReadFile(globPath) : Bytes();
        fs::path pbmPath = entry.path();
        pbmPath.replace_extension(".pbm");
        Pbm want;
        ASSERT_TRUE(ParsePbm(ReadFile(pbmPath), &want));
        size_t black = 0;
        for (uint8_t b : want.rows) black += b != 0;
        EXPECT_GT(black, 0u);
        ErrorCapture errors;
        const Decoded got = Decode(data, hasGlobals ? &globals : nullptr);
        EXPECT_TRUE(SameImage(got, want));
        EXPECT_EQ(got.damage, 0u) << errors.Joined();
        EXPECT_EQ(errors.Joined(), "");
        ++checked;
    }
    EXPECT_GE(checked, 20);
}

}  // namespace
