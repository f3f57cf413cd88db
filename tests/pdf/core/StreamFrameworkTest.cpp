// The stream family and the chain builder: filter names, parameters, bad
// filters, the chain cap, and the base streams' positions.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "StreamTestSupport.h"
#include "pdf/core/BufStream.h"
#include "pdf/core/ByteString.h"
#include "pdf/core/DecryptStream.h"
#include "pdf/core/EOFStream.h"
#include "pdf/core/EmbedStream.h"
#include "pdf/core/FileStream.h"

using namespace streamtest;

namespace {

// Encodes four bytes at a time as a big-endian number in base 85, zero-padding a short last group
// and ending with "~>"; it never uses the "z" shortcut, so a zero group comes out as five '!'
// characters.
std::string Ascii85(const Bytes& in) {
    std::string out;
    for (size_t i = 0; i < in.size(); i += 4) {
        uint32_t t = 0;
        // k is how many real bytes this group holds, from 1 to 4; the rest of t is filled with
        // zero bytes.
        const size_t k = std::min<size_t>(4, in.size() - i);
        for (size_t j = 0; j < 4; ++j) t = (t << 8) | (j < k ? in[i + j] : 0);
        char g[5];
        // Digits are filled from the last slot back, so g[0] holds the most significant one.
        for (int j = 4; j >= 0; --j) {
            g[j] = static_cast<char>('!' + t % 85);
            t /= 85;
        }
        // A group of k bytes needs only k+1 characters; for example, the single byte 'H' gives two
        // characters and the other three are dropped.
        out.append(g, k + 1);
    }
    return out + "~>";
}

// Builds an array of name objects in the given order, ready to use as a Filter entry.
PdfObject Filters(std::vector<const char*> names) {
    std::vector<PdfObject> items;
    for (const char* n : names) items.push_back(Name(n));
    return Array(items);
}

}  // namespace

// Data is compressed first and ASCII85-encoded second, so the decode order, and the order
// FilterNames lists, is ASCII85Decode then FlateDecode.
TEST(StreamChain, FilterNamesListTheChainInApplicationOrder) {
    const Bytes plain = ToBytes("chained data, chained data, chained data");
    Chain two(ToBytes(Ascii85(Zlib(plain))),
              Dict({{"Filter", Filters({"ASCII85Decode", "FlateDecode"})}}));
    EXPECT_EQ(Names(two.stream()), "ASCII85Decode,FlateDecode");
    EXPECT_TRUE(two.ReadAll() == plain);
    // With no decryption stage, the undecoded stream and the base are the same MemStream.
    EXPECT_EQ(two->getUndecoded(), two->getBase());
    EXPECT_EQ(two->getSource()->getStreamKind(), kindASCII85);

    Chain one(Zlib(plain), "FlateDecode");
    EXPECT_EQ(Names(one.stream()), "FlateDecode");
    // With no Filter entry, FilterNames gives an empty string rather than null, and the bytes pass
    // through unchanged.
    Chain none(plain, Dict({}));
    EXPECT_EQ(Names(none.stream()), "");
    EXPECT_TRUE(none.ReadAll() == plain);
    EXPECT_EQ(none->getStreamKind(), kindOther);
}

// Only the unknown name is reported, once, as a syntax error at position 0; that stage and the one
// above it report no names, while the AHx stage beneath keeps its name; reading yields nothing and
// the chain is marked unsupported.
TEST(StreamChain, UnknownFilterGivesAnEmptyUnusableChain) {
    ErrorCapture errors;
    Chain chain(ToBytes("414243>"), Dict({{"Filter", Filters({"AHx", "Bogus", "RL"})}}));
    EXPECT_TRUE(chain.ReadAll().empty());
    ASSERT_EQ(errors.reports().size(), 1u);
    EXPECT_EQ(errors.reports()[0].message, "Unknown filter 'Bogus'");
    EXPECT_EQ(errors.reports()[0].category, errSyntaxError);
    EXPECT_EQ(errors.reports()[0].position, 0);
    EXPECT_EQ(Names(chain.stream()), "<null>");
    EXPECT_EQ(Names(chain->getSource()), "<null>");
    EXPECT_EQ(Names(chain->getSource()->getSource()), "ASCIIHexDecode");
    EXPECT_TRUE(chain->Damage() & kDamageUnsupported);
    // The stage that stands in for the unknown filter gives no PostScript text at any level.
    EXPECT_EQ(chain->getSource()->psFilterText(3, ""), nullptr);
}

TEST(StreamChain, BadFilterEntries) {
    {
        ErrorCapture errors;
        // A non-name entry in the filter array spoils the whole chain, as an unknown name does.
        PdfObject filters = Array({Name("AHx"), Int(7)});
        Chain chain(ToBytes("41>"), Dict({{"Filter", filters}}));
        EXPECT_TRUE(chain.ReadAll().empty());
        EXPECT_EQ(errors.Count("Bad filter name"), 1);
        EXPECT_EQ(Names(chain.stream()), "<null>");
    }
    {
        ErrorCapture errors;
        // A Filter that is neither a name nor an array is reported, but the data is then read raw,
        // with no filter at all.
        Chain chain(ToBytes("41>"), Dict({{"Filter", Int(3)}}));
        EXPECT_TRUE(chain.ReadAll() == ToBytes("41>"));
        EXPECT_EQ(errors.Count("Bad 'Filter' attribute in stream"), 1);
    }
    {
        // Inline-image abbreviations: /F and /DP.
        Chain chain(ToBytes("41 42>"), Dict({{"F", Name("AHx")}}));
        // /F is read like /Filter, so the hex text decodes to "AB".
        EXPECT_TRUE(chain.ReadAll() == ToBytes("AB"));
    }
}

TEST(StreamChain, ChainsAreCapped) {
    ErrorCapture errors;
    // Ten filters over the cap give a single report, and the chain reads nothing.
    std::vector<const char*> many(Stream::kMaxFilterChain + 10, "A85");
    Chain chain(ToBytes("~>"), Dict({{"Filter", Filters(many)}}));
    EXPECT_TRUE(chain.ReadAll().empty());
    EXPECT_EQ(errors.Count("Too many filters in stream"), 1);
    EXPECT_TRUE(chain->Damage() & kDamageUnsupported);
    int depth = 0;
    // Counts the stages that still have a source, so the walk stops at the stage that has none.
    for (Stream* s = chain.stream(); s->getSource(); s = s->getSource()) ++depth;
    EXPECT_EQ(depth, Stream::kMaxFilterChain + 1);  // the cap plus the EOFStream

    // Exactly the cap is accepted; the count stays at 1 because the same capture still holds the
    // first chain's report.
    std::vector<const char*> allowed(Stream::kMaxFilterChain, "A85");
    Chain full(ToBytes("~>"), Dict({{"Filter", Filters(allowed)}}));
    EXPECT_FALSE(full->IsDamaged());
    EXPECT_EQ(errors.Count("Too many filters in stream"), 1);
}

TEST(StreamChain, ParametersAreReadOnlyFromADictionary) {
    // Rows of 4 bytes, PNG Up: the tag bytes vanish only when the predictor runs.
    Bytes rows;
    // Each row is the PNG tag 2 (Up) and four 1s; Up adds the byte above, so the decoded rows
    // become all 1s, then all 2s, then all 3s.
    for (int r = 0; r < 3; ++r) rows.insert(rows.end(), {2, 1, 1, 1, 1});
    const Bytes packed = Zlib(rows);
    const Bytes predicted = {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3};

    Chain good(packed, "FlateDecode", Dict({{"Predictor", Int(12)}, {"Columns", Int(4)}}));
    EXPECT_TRUE(good.ReadAll() == predicted);
    // A chain with a predictor gives no PostScript text at level 3.
    EXPECT_EQ(good->psFilterText(3, ""), nullptr);

    // A single name with an array of parameters: defaults.
    Chain arrayParams(packed, "FlateDecode",
                      Array({Dict({{"Predictor", Int(12)}, {"Columns", Int(4)}})}));
    // A parameters array next to a single filter name is ignored, so the tag bytes stay in the
    // output.
    EXPECT_TRUE(arrayParams.ReadAll() == rows);

    // Columns 0 cannot describe a row: the predictor is dropped.
    Chain zeroColumns(packed, "FlateDecode", Dict({{"Predictor", Int(12)}, {"Columns", Int(0)}}));
    EXPECT_TRUE(zeroColumns.ReadAll() == rows);

    // A value of the wrong type keeps the default (Columns 1).
    PdfObject real;
    // Columns given as a real is ignored and stays 1: {2,1,2,1} is two one-byte Up rows, which
    // decode to 1 and then 1+1=2.
    real.InitReal(4.0);
    Chain wrongType(Zlib({2, 1, 2, 1}), "FlateDecode",
                    Dict({{"Predictor", Int(12)}, {"Columns", real}}));
    EXPECT_TRUE(wrongType.ReadAll() == (Bytes{1, 2}));

    // A filter array takes the parameters at the same index.
    Chain indexed(
        ToBytes(Ascii85(packed)),
        Dict({{"Filter", Filters({"A85", "Fl"})},
              {"DecodeParms",
               Array({Name("x"), Dict({{"Predictor", Int(12)}, {"Columns", Int(4)}})})}}));
    // The name at index 0 is ignored for A85, and the dictionary at index 1 applies to the Flate
    // stage.
    EXPECT_TRUE(indexed.ReadAll() == predicted);
}

TEST(StreamChain, EncryptedChainsListOnlyDecodeFilters) {
    const uint8_t key[5] = {1, 2, 3, 4, 5};
    const Bytes data = ToBytes("not really encrypted");
    PdfObject dict = Dict({{"Filter", Name("AHx")}});
    PdfObject copy;
    // The base stream gets its own copy of the dictionary, so the original can be freed once the
    // filters are added.
    dict.Copy(&copy);
    Stream* base = new MemStream(reinterpret_cast<const char*>(data.data()), 0,
                                 static_cast<uint32_t>(data.size()), &copy);
    Stream* decrypt = new DecryptStream(base, key, kCipherRC4, 5, 7, 0);
    Stream* chain = decrypt->AddFilters(&dict);
    dict.Free();
    EXPECT_EQ(Names(chain), "ASCIIHexDecode");
    // The decryption stage sits between the base and the filters: getUndecoded stops there, while
    // getBase goes on down to the MemStream.
    EXPECT_EQ(chain->getUndecoded(), decrypt);
    EXPECT_EQ(chain->getBase(), base);
    EXPECT_NE(chain->getStreamDict(), nullptr);
    delete chain;
}

TEST(MemStream, PositionsAndSubStreams) {
    const char data[] = "0123456789";
    // The window covers absolute positions 2 up to 8; positions are reported in the buffer's
    // terms, not relative to the window.
    MemStream s(data, 2, 6, nullptr);  // "234567"
    s.reset();
    EXPECT_EQ(s.currentPos(), 2);
    EXPECT_EQ(s.readByte(), '2');
    // A position past the end is clamped to the end, 8, where reading gives -1.
    s.setPos(100);
    EXPECT_EQ(s.readByte(), -1);
    EXPECT_EQ(s.currentPos(), 8);
    // With -1 the position counts back from the end: 100 clamps to the start, and 2 from 8 lands
    // on '6'.
    s.setPos(100, -1);
    EXPECT_EQ(s.readByte(), '2');
    s.setPos(2, -1);
    EXPECT_EQ(s.readByte(), '6');
    s.setPos(0);
    EXPECT_EQ(s.readByte(), '2');

    // Substream starts are absolute positions: 4 with length 2 gives "45".
    BaseStream* sub = s.makeSubStream(4, true, 2, nullptr);
    sub->reset();
    EXPECT_EQ(sub->readByte(), '4');
    EXPECT_EQ(sub->readByte(), '5');
    EXPECT_EQ(sub->readByte(), -1);
    delete sub;
    sub = s.makeSubStream(5, true, 100, nullptr);  // cut at the parent's end
    sub->reset();
    std::string got;
    for (int c; (c = sub->readByte()) >= 0;) got += static_cast<char>(c);
    EXPECT_EQ(got, "567");
    delete sub;
    sub = s.makeSubStream(50, false, 0, nullptr);  // past the end: empty
    sub->reset();
    EXPECT_EQ(sub->readByte(), -1);
    delete sub;

    // moveStart shifts the start from 2 to 5; a move below zero stops at the buffer's first byte.
    s.moveStart(3);
    s.reset();
    EXPECT_EQ(s.readByte(), '5');
    s.moveStart(-100);
    s.reset();
    EXPECT_EQ(s.readByte(), '0');
}

TEST(Stream, ReadLine) {
    const char data[] = "one\r\ntwo\rthree\nlonger line\n\nlast";
    MemStream s(data, 0, sizeof data - 1, nullptr);
    s.reset();
    char buf[8];
    // An 8-byte buffer holds seven characters and the terminator, so "longer line" comes back in
    // two parts; CR LF, a lone CR and a lone LF each end exactly one line.
    const char* expected[] = {"one", "two", "three", "longer ", "line", "", "last"};
    for (const char* e : expected) {
        ASSERT_NE(s.readLine(buf, sizeof buf), nullptr);
        EXPECT_STREQ(buf, e);
    }
    EXPECT_EQ(s.readLine(buf, sizeof buf), nullptr);
    s.reset();
    // A size of 1 leaves room only for the terminator, so nothing is consumed and the next byte is
    // still 'o'.
    EXPECT_STREQ(s.readLine(buf, 1), "");
    EXPECT_EQ(s.readByte(), 'o');
    EXPECT_EQ(s.readLine(buf, -1), nullptr);
}

TEST(Stream, MisuseIsReported) {
    ErrorCapture errors;
    MemStream base(nullptr, 0, 0, nullptr);
    // A base stream has no raw-char path: the call returns -1 and logs an internal error with no
    // position.
    EXPECT_EQ(base.getRawChar(), -1);
    EXPECT_EQ(errors.Count("Called getRawChar() on non-predictor stream"), 1);
    EXPECT_EQ(errors.reports()[0].category, errInternal);
    EXPECT_EQ(errors.reports()[0].position, -1);
    Chain chain(ToBytes("41>"), "AHx");
    chain->setPos(0);
    EXPECT_EQ(errors.Count("Called setPos() on FilterStream"), 1);
}

TEST(EmbedStream, ReadsOnFromItsSource) {
    const char data[] = "abcdef";
    MemStream source(data, 0, 6, nullptr);
    source.reset();
    source.readByte();
    // An embedded stream reads on from wherever its source is; here the limit of 2 gives 'b' and
    // 'c' and leaves the source at 'd'.
    EmbedStream limited(&source, nullptr, true, 2);
    limited.reset();  // does not rewind the source
    EXPECT_EQ(limited.peekByte(), 'b');
    EXPECT_EQ(limited.readByte(), 'b');
    EXPECT_EQ(limited.readByte(), 'c');
    EXPECT_EQ(limited.readByte(), -1);
    EXPECT_EQ(limited.peekByte(), -1);
    EXPECT_EQ(source.peekByte(), 'd');
    EXPECT_EQ(limited.getStreamKind(), kindOther);

    EmbedStream empty(&source, nullptr, true, 0);
    EXPECT_EQ(empty.readByte(), -1);

    ErrorCapture errors;
    // Unlimited, it reads until its source ends; setPos, makeSubStream, getStart and moveStart
    // give one report each, four in all, and none of them moves the source, so the next byte is
    // 'e'.
    EmbedStream open(&source, nullptr, false, 0);
    EXPECT_EQ(open.readByte(), 'd');
    open.setPos(0);
    EXPECT_EQ(open.makeSubStream(0, false, 0, nullptr), nullptr);
    EXPECT_EQ(open.getStart(), 0u);
    open.moveStart(1);
    EXPECT_EQ(errors.reports().size(), 4u);
    EXPECT_EQ(open.readByte(), 'e');
}

TEST(BufStream, LooksAhead) {
    const char data[] = "xyz";
    // A lookahead of 2 lets PeekAt(1) see the byte after the next one; past the data it gives -1.
    BufStream buf(new MemStream(data, 0, 3, nullptr), 2);
    buf.reset();
    EXPECT_EQ(buf.peekByte(), 'x');
    EXPECT_EQ(buf.PeekAt(1), 'y');
    EXPECT_EQ(buf.readByte(), 'x');
    EXPECT_EQ(buf.PeekAt(1), 'z');
    EXPECT_EQ(buf.readByte(), 'y');
    EXPECT_EQ(buf.readByte(), 'z');
    EXPECT_EQ(buf.readByte(), -1);
    EXPECT_EQ(buf.PeekAt(5), -1);
}

class FileStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The file is unlinked right after it is created, so it goes away once the descriptor is
        // closed in TearDown.
        char name[] = "/tmp/kompax-filestream-XXXXXX";
        fd_ = mkstemp(name);
        ASSERT_GE(fd_, 0);
        unlink(name);
        // 10000 bytes cycling 'a' to 'z' let any offset be checked against content_.
        for (int i = 0; i < 10000; ++i) content_.push_back(static_cast<char>('a' + i % 26));
        ASSERT_EQ(write(fd_, content_.data(), content_.size()),
                  static_cast<ssize_t>(content_.size()));
    }
    void TearDown() override { close(fd_); }

    int fd_ = -1;
    std::string content_;
};

TEST_F(FileStreamTest, StreamsOverOneFileKeepTheirOwnPositions) {
    FileStream whole(fd_, 0, false, 0, nullptr);
    BaseStream* a = whole.makeSubStream(100, true, 5000, nullptr);
    BaseStream* b = whole.makeSubStream(7000, true, 3000, nullptr);
    a->reset();
    b->reset();
    // Interleaved reads, one pass never closed: each stream reads its own bytes.
    std::string gotA, gotB;
    // Reads alternate between the two substreams over one descriptor, so each must keep and seek
    // to its own offset.
    for (int i = 0; i < 5000; ++i) {
        gotA += static_cast<char>(a->readByte());
        if (i < 3000) gotB += static_cast<char>(b->readByte());
    }
    EXPECT_EQ(gotA, content_.substr(100, 5000));
    EXPECT_EQ(gotB, content_.substr(7000, 3000));
    EXPECT_EQ(a->readByte(), -1);
    EXPECT_EQ(a->currentPos(), 5100);
    EXPECT_FALSE(a->IsDamaged());
    delete a;
    delete b;
}

TEST_F(FileStreamTest, PositionsLimitsAndTruncation) {
    FileStream s(fd_, 0, false, 0, nullptr);
    s.reset();
    // Counted back from the end, 26 lands on 9974; 20000 back clamps to 0.
    s.setPos(26, -1);
    EXPECT_EQ(s.currentPos(), 10000 - 26);
    EXPECT_EQ(s.readByte(), content_[10000 - 26]);
    s.setPos(20000, -1);
    EXPECT_EQ(s.currentPos(), 0);
    s.setPos(9999);
    EXPECT_EQ(s.readByte(), content_[9999]);
    EXPECT_EQ(s.readByte(), -1);
    s.moveStart(30);
    s.reset();
    EXPECT_EQ(s.getStart(), 30u);
    EXPECT_EQ(s.readByte(), content_[30]);

    // A limited stream of length 0 is empty but is not damaged.
    FileStream empty(fd_, 10, true, 0, nullptr);
    empty.reset();
    EXPECT_EQ(empty.readByte(), -1);
    EXPECT_FALSE(empty.IsDamaged());

    // A limited stream that runs past the end of the file was cut.
    FileStream cut(fd_, 9990, true, 100, nullptr);
    cut.reset();
    int n = 0;
    while (cut.readByte() >= 0) ++n;
    EXPECT_EQ(n, 10);
    EXPECT_TRUE(cut.Damage() & kDamageTruncated);

    // The FILE gets a duplicated descriptor, so fclose leaves fd_ open for TearDown; start 3 is
    // the fourth byte, 'd'.
    std::FILE* file = fdopen(dup(fd_), "rb");
    {
        FileStream viaStdio(file, 3, true, 2, nullptr);
        viaStdio.reset();
        EXPECT_EQ(viaStdio.readByte(), 'd');
        EXPECT_EQ(viaStdio.getStreamKind(), kindFile);
    }
    std::fclose(file);
}
