/*
 * Tests CCITTFaxStream, the CCITT Group 3/4 fax decoder. Decode wraps encoded bytes in a
 * MemStream, runs the decoder and collects its packed 1-bit rows and damage flags. The bytes are
 * compared with reference pictures by SamePixels, which masks the padding bits at the end of each
 * row. The cases cover reference fixtures under each parameter set, row limits, end-of-block
 * codes, clipping, resynchronisation after corruption, bounded output on random data, construction
 * through the filter chain and the PostScript filter text. An optional check compares real corpus
 * images with mutool's decoder.
 */
#include "pdf/core/CCITTFaxStream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "StreamTestSupport.h"
#include "pdf/core/MemStream.h"
#include "tests/support/KompaxTest.h"

namespace {

using streamtest::Bytes;
using streamtest::ErrorCapture;

// The defaults follow the CCITTFaxDecode parameter defaults used by the corpus test below: K 0,
// 1728 columns, Rows 0 and EndOfBlock on.
struct Params {
    int k = 0;
    bool eol = false, align = false;
    int columns = 1728, rows = 0;
    bool eob = true, blackIs1 = false;
};

struct Result {
    Bytes bytes;
    // A bit set of damage flags reported by the decoder, such as kDamageLimit or kDamageCorrupt.
    unsigned damage = 0;
};

Result Decode(const Bytes& data, const Params& p) {
    auto* base = new MemStream(reinterpret_cast<const char*>(data.data()), 0,
                               static_cast<uint32_t>(data.size()), nullptr);
    CCITTFaxStream s(base, p.k, p.eol, p.align, p.columns, p.rows, p.eob, p.blackIs1);
    // reset must be called before the first readByte.
    s.reset();
    Result r;
    int c;
    // Reading stops at end of stream, or after 16 MiB (1 << 24 bytes), so a decoder that runs on
    // without end cannot hang the test.
    while ((c = s.readByte()) >= 0 && r.bytes.size() < (1u << 24))
        r.bytes.push_back(static_cast<uint8_t>(c));
    r.damage = s.Damage();
    return r;
}

Bytes CCITTFixture(const std::string& name) {
    return streamtest::ReadFixture("ccitt/" + name);
}

// Packs a string of bits ("0101...") into bytes, zero-filled on the right.
Bytes Bits(const std::string& bits) {
    // Bits are packed most significant first: "10011" becomes the single byte 0x98.
    Bytes out((bits.size() + 7) / 8, 0);
    for (size_t i = 0; i < bits.size(); ++i)
        if (bits[i] == '1') out[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    return out;
}

// Pixels only: the bits after a row's last pixel are masked off.
bool SamePixels(const Bytes& a, const Bytes& b, int columns) {
    if (a.size() != b.size()) return false;
    size_t bpr = (columns + 7) / 8;
    // For 100 columns a row takes 13 bytes and uses only 4 bits of the last one, so that byte is
    // masked with 0xFF << 4, which is 0xF0; a multiple of 8 columns needs no mask.
    uint8_t last = columns % 8 ? static_cast<uint8_t>(0xFF << (8 - columns % 8)) : 0xFF;
    for (size_t i = 0; i < a.size(); ++i) {
        uint8_t m = i % bpr == bpr - 1 ? last : 0xFF;
        if ((a[i] & m) != (b[i] & m)) return false;
    }
    return true;
}

struct FixtureCase {
    const char* fax;
    const char* source;
    Params params;
};

class CCITTAgainstGhostscript : public testing::TestWithParam<FixtureCase> {};

// Every fixture was coded by Ghostscript from the source picture and decodes
// back to it with Ghostscript's own decoder (see make-ccitt-fixtures.sh).
TEST_P(CCITTAgainstGhostscript, DecodesToTheSourcePicture) {
    const FixtureCase& c = GetParam();
    ErrorCapture errors;
    Result r = Decode(CCITTFixture(c.fax), c.params);
    Bytes want = CCITTFixture(c.source);
    EXPECT_TRUE(SamePixels(r.bytes, want, c.params.columns))
        << r.bytes.size() << " bytes, want " << want.size();
    // The message is built only when the check fails, which is the only time there is a report to
    // read.
    EXPECT_TRUE(errors.reports().empty()) << errors.reports()[0].message;
    EXPECT_EQ(r.damage, 0u);
    // The bits after the last pixel are 0 before BlackIs1 inverts them.
    if (c.params.columns % 8) {
        size_t bpr = (c.params.columns + 7) / 8;
        // With 100 columns the padding mask is 0xFF >> 4, which is 0x0F: the four unused low bits
        // of each row's last byte must be 0, or all 1 under BlackIs1.
        uint8_t pad = static_cast<uint8_t>(0xFF >> (c.params.columns % 8));
        for (size_t i = bpr - 1; i < r.bytes.size(); i += bpr)
            EXPECT_EQ(r.bytes[i] & pad, c.params.blackIs1 ? pad : 0) << i;
    }
}

Params P(int k, int columns, int rows = 30) {
    Params p;
    p.k = k;
    p.columns = columns;
    p.rows = rows;
    return p;
}
// Takes the Params by value, so each call sets one flag on its own copy and the calls can be
// nested.
Params With(Params p, bool Params::*flag, bool value) {
    p.*flag = value;
    return p;
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, CCITTAgainstGhostscript,
    testing::Values(
        FixtureCase{"g4.fax", "small.raw", P(-1, 100)},
        FixtureCase{"g4-noeob.fax", "small.raw", With(P(-1, 100), &Params::eob, false)},
        FixtureCase{"g4-align.fax", "small.raw", With(P(-1, 100), &Params::align, true)},
        FixtureCase{"g3-1d.fax", "small.raw", P(0, 100)},
        FixtureCase{"g3-1d-eol.fax", "small.raw", With(P(0, 100), &Params::eol, true)},
        // Data that starts with an EOL switches EOL handling on by itself.
        FixtureCase{"g3-1d-eol.fax", "small.raw", P(0, 100)},
        FixtureCase{"g3-1d-align.fax", "small.raw", With(P(0, 100), &Params::align, true)},
        FixtureCase{"g3-2d-eol.fax", "small.raw", With(P(4, 100), &Params::eol, true)},
        FixtureCase{"g3-2d-eol-align.fax", "small.raw",
                    With(With(P(2, 100), &Params::eol, true), &Params::align, true)},
        FixtureCase{"g3-2d-noeob.fax", "small.raw",
                    With(With(P(3, 100), &Params::eol, true), &Params::eob, false)},
        FixtureCase{"g4-wide.fax", "wide.raw", P(-1, 2000, 6)},
        FixtureCase{"g3-1d-wide.fax", "wide.raw", P(0, 2000, 6)},
        FixtureCase{"g4-blackis1.fax", "small.raw", With(P(-1, 100), &Params::blackIs1, true)}),
    [](const testing::TestParamInfo<FixtureCase>& info) {
        std::string n = info.param.fax;
        n = n.substr(0, n.find('.'));
        for (char& ch : n)
            if (ch == '-') ch = '_';
        // The index keeps the names unique when one fax file appears twice: "g3-1d-eol.fax" at
        // index 4 becomes "g3_1d_eol_4".
        return n + "_" + std::to_string(info.index);
    });

TEST(CCITTFaxStream, RowsLimitWithoutEndOfBlock) {
    Params p = With(P(-1, 100, 10), &Params::eob, false);
    Result r = Decode(CCITTFixture("g4-noeob.fax"), p);
    Bytes want = CCITTFixture("small.raw");
    // Rows 10 without an end-of-block code must stop after ten rows of 13 bytes each.
    want.resize(10 * 13);
    EXPECT_TRUE(SamePixels(r.bytes, want, 100)) << r.bytes.size();
}

TEST(CCITTFaxStream, AllWhiteRowOfEightColumns) {
    // White run 8 is 10011.
    Bytes data = Bits("10011");
    for (bool blackIs1 : {false, true}) {
        Params p = With(P(0, 8, 1), &Params::eob, false);
        p.blackIs1 = blackIs1;
        // By default white pixels are 1 bits, so eight white pixels give 0xFF; BlackIs1 inverts
        // this to 0x00.
        EXPECT_EQ(Decode(data, p).bytes, Bytes{static_cast<uint8_t>(blackIs1 ? 0x00 : 0xFF)});
    }
}

TEST(CCITTFaxStream, ColumnsBelowOneWorkAsOne) {
    // White run 0, black run 1 (010): one black pixel.
    Bytes data = Bits(
        "00110101"
        "010");
    for (int columns : {0, -5, 1}) {
        Params p = With(P(0, columns, 1), &Params::eob, false);
        auto* base = new MemStream(reinterpret_cast<const char*>(data.data()), 0,
                                   static_cast<uint32_t>(data.size()), nullptr);
        // Only the reported column count is checked on this stream; the decoding itself is checked
        // through Decode.
        CCITTFaxStream s(base, 0, false, false, columns, 1, false, false);
        EXPECT_EQ(s.Columns(), 1);
        // A single black pixel sits in the high bit and the padding bits are 0, so the byte is
        // 0x00.
        EXPECT_EQ(Decode(data, p).bytes, Bytes{0x00}) << columns;
    }
}

TEST(CCITTFaxStream, TooWideIsRefused) {
    ErrorCapture errors;
    Params p = P(-1, CCITTFaxStream::kMaxColumns + 1);
    Result r = Decode(CCITTFixture("g4.fax"), p);
    EXPECT_TRUE(r.bytes.empty());
    // A width over kMaxColumns produces no rows, sets the limit damage flag and leads to exactly
    // one error report.
    EXPECT_TRUE(r.damage & kDamageLimit);
    EXPECT_EQ(errors.reports().size(), 1u);
}

TEST(CCITTFaxStream, RowLongerThanColumnsIsClipped) {
    ErrorCapture errors;
    // Columns 8: white 10 (00111) runs past the row end.
    Result r = Decode(Bits("00111"), With(P(0, 8, 1), &Params::eob, false));
    // The run of 10 is cut to the 8 columns, giving one white byte. The error report and the
    // corrupt flag show the clipping.
    EXPECT_EQ(r.bytes, Bytes{0xFF});
    EXPECT_EQ(errors.Count("CCITTFax row is wrong length (10)"), 1);
    EXPECT_TRUE(r.damage & kDamageCorrupt);
}

TEST(CCITTFaxStream, EndOfBlockCodesEndTheImage) {
    // K=-1: one all-white 8-column row by vertical mode 0 ("1"), then EOFB;
    // anything after it is not decoded.
    std::string eol = "000000000001";
    // Two EOLs after the row form the end-of-block code, so the trailing 1 bits are never decoded
    // as another row.
    Result g4 = Decode(Bits("1" + eol + eol + "1111111111"), P(-1, 8, 0));
    EXPECT_EQ(g4.bytes, Bytes{0xFF});
    // K=0: a row (white 8), then RTC: six EOLs, all of them consumed and checked.
    ErrorCapture errors;
    std::string rtc;
    for (int i = 0; i < 6; ++i) rtc += eol;
    Result g3 = Decode(Bits("10011" + rtc + "10011"), P(0, 8, 0));
    EXPECT_EQ(g3.bytes, Bytes{0xFF});
    EXPECT_TRUE(errors.reports().empty());
    // An RTC with only three EOLs is reported and still ends the image.
    Result shortRtc = Decode(Bits("10011" + eol + eol + eol + "0000"), P(0, 8, 0));
    EXPECT_EQ(shortRtc.bytes, Bytes{0xFF});
    EXPECT_GE(errors.Count("Bad RTC code in CCITTFax stream"), 1);
}

TEST(CCITTFaxStream, DamagedRowResynchronisesOnTheNextEol) {
    Bytes data = CCITTFixture("g3-1d-eol.fax");
    Bytes want = CCITTFixture("small.raw");
    Params p = With(P(0, 100), &Params::eol, true);
    // Spoil bytes in the middle of the data: rows around them may be lost or
    // wrong, but decoding resumes at a later EOL and the last rows are right.
    Bytes bad = data;
    // Three bytes at one third of the data are overwritten with 0x5A. Only the last ten rows (130
    // bytes) are compared, since rows near the damage may be lost or wrong.
    for (size_t i = bad.size() / 3; i < bad.size() / 3 + 3; ++i) bad[i] = 0x5A;
    ErrorCapture errors;
    Result r = Decode(bad, p);
    EXPECT_FALSE(errors.reports().empty());
    ASSERT_GE(r.bytes.size(), size_t(10) * 13);
    Bytes tail(r.bytes.end() - 10 * 13, r.bytes.end());
    Bytes wantTail(want.end() - 10 * 13, want.end());
    EXPECT_TRUE(SamePixels(tail, wantTail, 100));
}

TEST(CCITTFaxStream, HostileDataStaysBounded) {
    // Random bytes under every parameter set: no crash, output within the
    // size the data could describe.
    uint32_t seed = 12345;
    for (int round = 0; round < 200; ++round) {
        Bytes data(64 + round);
        for (auto& b : data) {
            // A fixed-seed linear congruential generator makes the random data the same on every
            // run.
            seed = seed * 1103515245 + 12345;
            b = static_cast<uint8_t>(seed >> 16);
        }
        // The rounds cycle K through -1, 0 and 1, widen the columns by 7 each round, set Rows from
        // 0 to 4, and take EOL, alignment and EOB from the low bits of the round number.
        Params p = P(round % 3 - 1, 1 + round * 7, round % 5);
        p.eol = round & 1;
        p.align = round & 2;
        p.eob = round & 4;
        ErrorCapture errors;
        Result r = Decode(data, p);
        // The bound allows about one row per input bit, plus two, times the bytes per row.
        EXPECT_LE(r.bytes.size(), (data.size() * 8 + 2) * size_t((p.columns + 7) / 8));
    }
}

// Runs a command and answers its standard output.
Bytes Output(const std::string& command) {
    Bytes out;
    FILE* f = popen(command.c_str(), "r");
    if (!f) return out;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    pclose(f);
    return out;
}

// Reads "/Key value" from a dictionary text; fallback when absent.
int IntParam(const std::string& dict, const std::string& key, int fallback) {
    // Skips "/Key", then expects a single space and parses the number after it with atoi, so "/K
    // -1" gives -1; any other layout gives the fallback.
    size_t at = dict.find("/" + key);
    if (at == std::string::npos) return fallback;
    at += key.size() + 1;
    if (dict.compare(at, 1, " ") != 0) return fallback;
    return std::atoi(dict.c_str() + at + 1);
}
bool BoolParam(const std::string& dict, const std::string& key, bool fallback) {
    size_t at = dict.find("/" + key);
    if (at == std::string::npos) return fallback;
    // Only " true" straight after the key counts as true; when the key is present with any other
    // value the result is false, whatever the fallback.
    return dict.compare(at + key.size() + 1, 5, " true") == 0;
}

// The CCITT images of the real-world corpus against MuPDF's decoder (mutool),
// pixel rows up to /Height. Images whose only filter is CCITTFaxDecode with a
// direct parameters dictionary are taken; skipped without the corpus or mutool.
TEST(CCITTFaxStream, CorpusImagesMatchMutool) {
    namespace fs = std::filesystem;
    fs::path corpus = KOMPAX_CORPUS_DIR;
    KOMPAX_REQUIRE_CORPUS();
    KOMPAX_REQUIRE_TOOL("mutool");
    std::ifstream manifest(corpus / "MANIFEST.tsv");
    std::string line;
    int checked = 0;
    while (std::getline(manifest, line)) {
        // Only manifest lines that mention ccitt are examined, and the first tab-separated column
        // is the PDF path.
        if (line.find("ccitt") == std::string::npos) continue;
        std::string pdf = (corpus / line.substr(0, line.find('\t'))).string();
        // The grep listing prints one object per line, so each line is scanned as one object.
        Bytes listing = Output("mutool show '" + pdf + "' grep 2>/dev/null");
        std::string text(listing.begin(), listing.end());
        size_t pos = 0;
        while (pos < text.size()) {
            size_t end = text.find('\n', pos);
            if (end == std::string::npos) end = text.size();
            std::string obj = text.substr(pos, end - pos);
            pos = end + 1;
            if (obj.find("/Filter/CCITTFaxDecode") == std::string::npos &&
                obj.find("/Filter[/CCITTFaxDecode]") == std::string::npos)
                continue;
            size_t dp = obj.find("/DecodeParms");
            std::string parms;
            if (dp != std::string::npos) {
                // The parameter text runs from the first "<<" after /DecodeParms up to the first
                // ">>" after it; objects without both markers are skipped.
                size_t open = obj.find("<<", dp), close = obj.find(">>", dp);
                if (open == std::string::npos || close == std::string::npos) continue;
                parms = obj.substr(open, close - open);
            }
            // The line begins with the object number, which atoi reads and which is used below to
            // extract the stream.
            int num = std::atoi(obj.c_str());
            int height = IntParam(obj, "Height", 0);
            Params p;
            p.k = IntParam(parms, "K", 0);
            p.eol = BoolParam(parms, "EndOfLine", false);
            p.align = BoolParam(parms, "EncodedByteAlign", false);
            p.columns = IntParam(parms, "Columns", 1728);
            p.rows = IntParam(parms, "Rows", 0);
            p.eob = BoolParam(parms, "EndOfBlock", true);
            p.blackIs1 = BoolParam(parms, "BlackIs1", false);
            std::string ref = " '" + pdf + "' " + std::to_string(num) + " 2>/dev/null";
            // With -e mutool gives the stream still encoded, which is the decoder's input; without
            // it mutool gives the decoded reference pixels.
            Bytes raw = Output("mutool show -b -e" + ref);
            Bytes want = Output("mutool show -b" + ref);
            size_t bpr = (p.columns + 7) / 8;
            if (raw.empty() || want.empty() || height <= 0) continue;
            // Only the rows that both /Height and the reference output cover are compared.
            size_t rows = std::min<size_t>(height, want.size() / bpr);
            ErrorCapture errors;
            Result r = Decode(raw, p);
            SCOPED_TRACE(pdf + " object " + std::to_string(num));
            ASSERT_GE(r.bytes.size(), rows * bpr);
            EXPECT_TRUE(SamePixels(Bytes(r.bytes.begin(), r.bytes.begin() + rows * bpr),
                                   Bytes(want.begin(), want.begin() + rows * bpr), p.columns));
            ++checked;
        }
    }
    std::printf("checked %d corpus images\n", checked);
    EXPECT_GT(checked, 0);
}

PdfObject BoolObject(bool b) {
    PdfObject o;
    o.InitBool(b);
    return o;
}

TEST(CCITTFaxStream, BuiltByTheFilterChain) {
    using streamtest::Chain;
    using streamtest::Dict;
    using streamtest::Int;
    // The filter chain builds the decoder from the name and the parameter dictionary, which shows
    // that the dictionary keys reach the right parameters.
    Chain chain(CCITTFixture("g4-noeob.fax"), "CCITTFaxDecode",
                Dict({{"K", Int(-1)},
                      {"Columns", Int(100)},
                      {"Rows", Int(30)},
                      {"EndOfBlock", BoolObject(false)}}));
    EXPECT_EQ(chain->getStreamKind(), kindCCITTFax);
    EXPECT_TRUE(SamePixels(chain.ReadAll(), CCITTFixture("small.raw"), 100));
}

TEST(CCITTFaxStream, FilterTexts) {
    auto* base = new MemStream("", 0, 0, nullptr);
    CCITTFaxStream s(base, -1, true, false, 100, 30, false, true);
    EXPECT_EQ(s.getStreamKind(), kindCCITTFax);
    std::unique_ptr<ByteString> names(s.FilterNames());
    ASSERT_TRUE(names);
    EXPECT_STREQ(names->GetCString(), "CCITTFaxDecode");
    std::unique_ptr<ByteString> ps(s.psFilterText(2, ""));
    ASSERT_TRUE(ps);
    // The PostScript text lists the parameters given to the constructor; EncodedByteAlign, which
    // is false here, does not appear.
    EXPECT_STREQ(ps->GetCString(),
                 "<< /K -1 /EndOfLine true /Columns 100 /Rows 30 /EndOfBlock false /BlackIs1 true "
                 ">> /CCITTFaxDecode filter\n");
    s.reset();
    // An empty source stream gives end of data at once.
    EXPECT_EQ(s.readByte(), -1);
}

}  // namespace
