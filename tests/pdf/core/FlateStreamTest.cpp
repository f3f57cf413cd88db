/*
 * Checks the FlateDecode decoder against zlib, and against hand-built deflate bit streams for
 * cases zlib never writes. The helpers make fixed-seed plain data, and Deflate packs it with
 * chosen levels, strategies and flushes. Chain, from the test support header, builds a decoding
 * stream from the packed bytes and a filter name, and ReadAll collects its output. Damage flags
 * and ErrorCapture then show what the decoder reported. Each hand-built stream is first checked
 * with Inflate, so that a failure points at the decoder and not at the test data.
 */
#include "pdf/core/FlateStream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

#include "StreamTestSupport.h"
#include "pdf/core/EmbedStream.h"
#include "pdf/core/RunContext.h"

using namespace streamtest;

namespace {

// zlib (the reference inflater and deflater) with explicit block choices.
Bytes Deflate(const Bytes& in, int level, int strategy = Z_DEFAULT_STRATEGY, int memLevel = 8,
              size_t flushEvery = 0, int flushKind = Z_SYNC_FLUSH) {
    z_stream z{};
    // A window size of 15 with no negation asks zlib for its own wrapper: a two-byte header and an
    // Adler-32 trailer. That is the format the FlateDecode filter reads.
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, 15, memLevel, strategy), Z_OK);
    // The output buffer is sized once so that no deflate call runs out of room. deflateBound
    // covers a single pass, 64 more bytes give slack, and 16 more bytes per flushed chunk cover
    // the markers each flush adds. With flushEvery at 0 the last term is zero.
    Bytes out(deflateBound(&z, in.size()) + 64 + (flushEvery ? in.size() / flushEvery * 16 : 0));
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    size_t pos = 0;
    // A do-while runs at least once, so empty input still gets one Z_FINISH call and yields a
    // complete stream.
    do {
        // Each chunk is flushEvery bytes, or the whole rest when flushEvery is 0. For example,
        // 3000 bytes flushed every 97 give 30 chunks of 97 and a last chunk of 90.
        size_t n = flushEvery ? std::min(flushEvery, in.size() - pos) : in.size() - pos;
        z.next_in = const_cast<Bytes::value_type*>(in.data()) + pos;
        z.avail_in = static_cast<uInt>(n);
        pos += n;
        // Only the call that takes the last chunk finishes the stream; every earlier chunk ends
        // with the requested flush kind.
        const int flush = pos >= in.size() ? Z_FINISH : flushKind;
        int rc = deflate(&z, flush);
        EXPECT_TRUE(rc == Z_OK || rc == Z_STREAM_END) << rc;
    } while (pos < in.size());
    // total_out is what deflate actually wrote, so the slack from the sizing above is cut off.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Inflates through a 64 KiB buffer for as long as inflate returns Z_OK. It stops at Z_STREAM_END
// or at any error code and returns whatever was produced up to that point.
Bytes Inflate(const Bytes& in) {
    z_stream z{};
    EXPECT_EQ(inflateInit(&z), Z_OK);
    Bytes out;
    unsigned char buf[65536];
    z.next_in = const_cast<Bytes::value_type*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    int rc;
    do {
        z.next_out = buf;
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_NO_FLUSH);
        // Appends only the part of buf filled in this round: its size less what is left in
        // avail_out.
        out.insert(out.end(), buf, buf + (sizeof buf - z.avail_out));
    } while (rc == Z_OK);
    inflateEnd(&z);
    return out;
}

// Makes PDF-like words from a fixed seed, so the same n always gives the same bytes. Tests rely on
// this when they call TextData(5000) a second time to get the expected output. The result is cut
// to exactly n bytes, possibly inside a word, and n of 0 gives an empty result.
Bytes TextData(size_t n) {
    static const char* words[] = {"page",
                                  "stream",
                                  "image",
                                  "font",
                                  "0 0 612 792 re",
                                  "BT /F1 12 Tf",
                                  "ET",
                                  "q 1 0 0 1 72 720 cm",
                                  "Q",
                                  "(Hello) Tj",
                                  "\n"};
    std::mt19937 rnd(7);
    Bytes out;
    while (out.size() < n) {
        // rnd() % 11 picks one of the eleven entries, the newline included.
        const std::string w = words[rnd() % 11];
        out.insert(out.end(), w.begin(), w.end());
        out.push_back(' ');
    }
    out.resize(n);
    return out;
}

// A fixed seed of 1 makes the data repeatable; random bytes give deflate little to compress.
Bytes RandomData(size_t n) {
    const uint32_t seed = 1;
    std::mt19937 rnd(seed);
    Bytes out(n);
    for (auto& b : out) b = static_cast<uint8_t>(rnd());
    return out;
}

// Image-like data: runs, gradients and noise.
Bytes MixedData(size_t n) {
    std::mt19937 rnd(3);
    Bytes out;
    while (out.size() < n) {
        // Picks at random among a run of one repeated byte, a gradient, and low-value noise until
        // n bytes exist.
        switch (rnd() % 3) {
            case 0:
                // A run of 0 to 2999 copies of one random byte.
                out.insert(out.end(), rnd() % 3000, static_cast<uint8_t>(rnd()));
                break;
            case 1:
                // A gradient of 2000 bytes in which each value repeats 7 times; i / 7 goes up to
                // 285, and the cast to uint8_t wraps values above 255.
                for (int i = 0; i < 2000; ++i) out.push_back(static_cast<uint8_t>(i / 7));
                break;
            default:
                // Noise limited to 16 values by the mask.
                for (int i = 0; i < 500; ++i) out.push_back(static_cast<uint8_t>(rnd() & 0x0f));
        }
    }
    // The last piece may overshoot n, so the result is cut back to exactly n.
    out.resize(n);
    return out;
}

Bytes ZlibWrap(const Bytes& deflate) {
    // The header 0x78 0x01 reads as 30721, which is 31 × 991, so it passes the header check. No
    // Adler-32 trailer follows, and CutDataDeliversWhatWasDecoded shows that a missing trailer
    // alone is not damage.
    Bytes out = {0x78, 0x01};
    out.insert(out.end(), deflate.begin(), deflate.end());
    return out;
}

}  // namespace

// One data set for the parameterized suite. name becomes the test name suffix, and data is called
// with size to make the plain bytes.
struct FlateCase {
    const char* name;
    Bytes (*data)(size_t);
    size_t size;
};

class FlateAgreesWithZlib : public ::testing::TestWithParam<FlateCase> {};

TEST_P(FlateAgreesWithZlib, EveryLevelAndStrategy) {
    const FlateCase& c = GetParam();
    const Bytes plain = c.data(c.size);
    for (int level = 0; level <= 9; ++level) {
        for (int strategy : {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED}) {
            // Level 0 makes only stored blocks, so it runs once with the default strategy instead
            // of five times.
            if (level == 0 && strategy != Z_DEFAULT_STRATEGY) continue;
            SCOPED_TRACE("level " + std::to_string(level) + " strategy " +
                         std::to_string(strategy));
            const Bytes packed = Deflate(plain, level, strategy);
            Chain chain(packed, "FlateDecode");
            const Bytes got = chain.ReadAll();
            // Comparing sizes first makes a mismatch print both lengths before the byte
            // comparison, which prints nothing useful.
            ASSERT_EQ(got.size(), plain.size());
            ASSERT_TRUE(got == plain);
            EXPECT_FALSE(chain->IsDamaged());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Data, FlateAgreesWithZlib,
                         ::testing::Values(FlateCase{"empty", TextData, 0},
                                           FlateCase{"text", TextData, 200000},
                                           FlateCase{"random", RandomData, 100000},
                                           FlateCase{"mixed", MixedData, 300000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FlateStream, FlushedBlocksMixStoredAndCompressedData) {
    // Sync and full flushes end dynamic blocks with empty stored blocks in the
    // middle of a byte; stored data must start at the next byte boundary even
    // when the decoder holds more than one pending byte.
    const Bytes plain = MixedData(150000);
    for (int flushKind : {Z_SYNC_FLUSH, Z_FULL_FLUSH}) {
        for (size_t every : {size_t{1}, size_t{97}, size_t{4096}}) {
            for (int level : {0, 1, 6, 9}) {
                // Flushing after every byte adds a marker per byte, so that case uses only the
                // first 3000 bytes; the other two intervals use all 150000.
                const Bytes in(plain.begin(), plain.begin() + (every == 1 ? 3000 : plain.size()));
                const Bytes packed = Deflate(in, level, Z_DEFAULT_STRATEGY, 8, every, flushKind);
                // "Fl" is the short filter name; the test expects it to decode exactly like
                // "FlateDecode".
                Chain chain(packed, "Fl");
                EXPECT_TRUE(chain.ReadAll() == in) << flushKind << " " << every << " " << level;
                EXPECT_FALSE(chain->IsDamaged());
            }
        }
    }
}

TEST(FlateStream, HeaderErrorsDeliverNothing) {
    const Bytes good = Deflate(TextData(1000), 6);
    struct Case {
        Bytes data;
        const char* message;
    };
    Bytes cm7 = good;
    cm7[0] = 0x77;
    // 0x77 sets compression method 7 in the low nibble, which the expected message shows as <07>.
    // The check byte makes the header a multiple of 31: 0x77 × 256 = 30464, 30464 mod 31 = 22, and
    // 31 − 22 = 9, so 30464 + 9 = 30473 = 31 × 983.
    cm7[1] = static_cast<uint8_t>(31 - (0x77 * 256) % 31);  // a valid check value
    Bytes badCheck = good;
    // Flipping the low bit moves the 16-bit header value by one, so it is no longer a multiple of
    // 31.
    badCheck[1] ^= 0x01;
    Bytes fdict = {0x78, 0x20};
    // 0x7820 is 30752 = 31 × 992, so the remainder is 0 and the formula adds a full 31. That gives
    // 0x3F, which still has the FDICT bit 0x20 set and a valid check (30783 = 31 × 993).
    fdict[1] = static_cast<uint8_t>(0x20 + (31 - (0x78 * 256 + 0x20) % 31));
    fdict.insert(fdict.end(), good.begin() + 2, good.end());
    const Case cases[] = {
        {cm7, "Unknown compression method in flate stream <07>"},
        {badCheck, "Bad FCHECK in flate stream"},
        {fdict, "FDICT bit set in flate stream"},
        {Bytes{0x78}, nullptr},
        {Bytes{}, nullptr},
    };
    for (const Case& c : cases) {
        ErrorCapture errors;
        Chain chain(c.data, "FlateDecode");
        EXPECT_TRUE(chain.ReadAll().empty());
        EXPECT_TRUE(chain->IsDamaged());
        if (c.message) {
            EXPECT_EQ(errors.Count(c.message), 1) << c.message;
            // Only the first report's category is checked, since each case with a message expects
            // exactly one matching report.
            EXPECT_EQ(errors.reports()[0].category, errSyntaxError);
        } else {
            EXPECT_TRUE(errors.reports().empty());
        }
    }
}

TEST(FlateStream, StoredBlocks) {
    {
        // An empty stored final block.
        Chain chain(Bytes{0x78, 0x01, 0x01, 0x00, 0x00, 0xff, 0xff}, "FlateDecode");
        EXPECT_TRUE(chain.ReadAll().empty());
        EXPECT_FALSE(chain->IsDamaged());
    }
    {
        // NLEN that does not match LEN: reported once, LEN bytes delivered.
        ErrorCapture errors;
        // LEN is 5 but NLEN is 0x0000 rather than 0xfffa. The decoder reports the mismatch once
        // and still copies LEN bytes.
        Chain chain(Bytes{0x78, 0x01, 0x01, 0x05, 0x00, 0x00, 0x00, 'h', 'e', 'l', 'l', 'o'},
                    "FlateDecode");
        EXPECT_TRUE(chain.ReadAll() == ToBytes("hello"));
        EXPECT_EQ(errors.Count("Bad uncompressed block length in flate stream"), 1);
        EXPECT_EQ(errors.reports().size(), 1u);
    }
    {
        // The source ends inside a stored block: the bytes read, then the end.
        ErrorCapture errors;
        // LEN 0x000a is 10 and NLEN 0xfff5 matches it, but only 3 of the 10 bytes follow. Those 3
        // are delivered and the stream is marked truncated.
        Chain chain(Bytes{0x78, 0x01, 0x01, 0x0a, 0x00, 0xf5, 0xff, 'a', 'b', 'c'}, "FlateDecode");
        EXPECT_TRUE(chain.ReadAll() == ToBytes("abc"));
        EXPECT_TRUE(chain->Damage() & kDamageTruncated);
    }
}

// A dynamic block whose only length code is `lengthValue` (285 or the reserved
// 286), used once after the literal 'A' with distance 1, then end of block.
static Bytes DynamicBlockWithLength(int lengthValue) {
    BitWriter w;
    w.Bits(1, 1);                      // BFINAL
    w.Bits(2, 2);                      // dynamic
    // HLIT counts literal/length codes above 257, so lengthValue − 256 codes cover symbols 0
    // through lengthValue. For 285 that is 29 more, 286 codes in all.
    w.Bits(lengthValue - 257 + 1, 5);  // HLIT: codes 0..lengthValue
    w.Bits(0, 5);                      // HDIST: one distance code
    // HCLEN 14 means 18 code-length code lengths are sent, in the fixed order below. The 19th,
    // symbol 15, is left out and so has length 0.
    w.Bits(14, 4);                     // HCLEN: 18 code-length code lengths
    // Code-length code: symbols 0, 1, 2 and 18 of length 2 (codes 00 01 10 11).
    const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    for (int i = 0; i < 18; ++i) {
        const int sym = order[i];
        // Four symbols of length 2 make a complete code. Canonical order assigns 0 → 00, 1 → 01, 2
        // → 10 and 18 → 11.
        w.Bits(sym == 0 || sym == 1 || sym == 2 || sym == 18 ? 2 : 0, 3);
    }
    auto zeros = [&](int n) {
        while (n > 0) {
            // Symbol 18 repeats a zero length 11 to 138 times, with run − 11 in 7 extra bits, so
            // longer runs are split. The 190 zeros below go out as 138 and then 52; every n used
            // here is at least 28, so no run falls under 11.
            const int run = std::min(n, 138);
            w.Code(3, 2);
            w.Bits(run - 11, 7);
            n -= run;
        }
    };
    // Zeros for symbols 0 to 64, so that 'A' (65) comes next.
    zeros(65);
    w.Code(2, 2);  // 'A': length 2
    // Zeros for symbols 66 to 255.
    zeros(256 - 66);
    w.Code(2, 2);  // 256: length 2
    // Zeros for the length symbols below lengthValue: 28 for 285 and 29 for 286.
    zeros(lengthValue - 257);
    w.Code(1, 2);  // lengthValue: length 1
    // With one distance code of length 1, distance code 0 is the single bit 0.
    w.Code(1, 2);  // distance code 0: length 1
    // Literal/length codes: lengthValue -> 0, 'A' -> 10, 256 -> 11.
    w.Code(2, 2);
    w.Code(0, 1);
    w.Code(0, 1);  // distance 1
    w.Code(3, 2);
    return ZlibWrap(w.Take());
}

TEST(FlateStream, ReservedLengthCodesCopy258Bytes) {
    const Bytes expected(259, 'A');
    const Bytes valid = DynamicBlockWithLength(285);
    ASSERT_TRUE(Inflate(valid) == expected);  // the hand-made block is right
    Chain chain(valid, "FlateDecode");
    EXPECT_TRUE(chain.ReadAll() == expected);
    Chain reserved(DynamicBlockWithLength(286), "FlateDecode");
    // The test expects the reserved symbol 286 to decode like 285 and copy 258 bytes rather than
    // fail.
    EXPECT_TRUE(reserved.ReadAll() == expected);
}

TEST(FlateStream, FixedCodes) {
    // In the fixed code, literals 0 to 143 take 8-bit codes starting at 0x30.
    auto fixedLiteral = [](BitWriter& w, int v) { w.Code(0x30 + v, 8); };
    {
        // Distance 1 with length 258 repeats the previous byte.
        BitWriter w;
        w.Bits(1, 1);
        w.Bits(1, 2);
        fixedLiteral(w, 'x');
        // Length symbols 280 to 287 take 8-bit codes starting at 0xc0, so 285 is 0xc5. It means
        // length 258 with no extra bits.
        w.Code(0xc0 + (285 - 280), 8);
        // Fixed distance codes are 5 bits wide; code 0 means distance 1.
        w.Code(0, 5);
        w.Code(0, 7);  // end of block
        Bytes data = ZlibWrap(w.Take());
        ASSERT_TRUE(Inflate(data) == Bytes(259, 'x'));
        Chain chain(data, "FlateDecode");
        EXPECT_TRUE(chain.ReadAll() == Bytes(259, 'x'));
        EXPECT_FALSE(chain->IsDamaged());
    }
    // Deflate defines distance codes only up to 29. For 30 and 31, the bytes before the bad code
    // ("xy") are delivered, one report is made, and the stream is marked corrupt.
    for (int distanceCode : {30, 31}) {
        ErrorCapture errors;
        BitWriter w;
        w.Bits(1, 1);
        w.Bits(1, 2);
        fixedLiteral(w, 'x');
        fixedLiteral(w, 'y');
        w.Code(1, 7);  // 257: length 3
        w.Code(distanceCode, 5);
        w.Code(0, 7);
        Chain chain(ZlibWrap(w.Take()), "FlateDecode");
        EXPECT_TRUE(chain.ReadAll() == ToBytes("xy"));
        EXPECT_EQ(errors.Count("Unexpected end of file in flate stream"), 1);
        EXPECT_TRUE(chain->Damage() & kDamageCorrupt);
    }
}

TEST(FlateStream, BadHeadersAndTables) {
    struct Case {
        Bytes deflate;
        std::vector<std::string> messages;
    };
    BitWriter type3;
    type3.Bits(1, 1);
    type3.Bits(3, 2);
    BitWriter tooManyDistances;
    tooManyDistances.Bits(1, 1);
    tooManyDistances.Bits(2, 2);
    tooManyDistances.Bits(0, 5);
    // HDIST 30 asks for 31 distance codes, one more than deflate defines. The 16 zero bits after
    // HCLEN give the reader something to consume.
    tooManyDistances.Bits(30, 5);  // 31 distance codes
    tooManyDistances.Bits(0, 4);
    tooManyDistances.Bits(0, 16);
    // HLIT, HDIST and HCLEN are all 0, which leaves 4 code-length code lengths. Three of them are
    // 1, more codes of length 1 than one bit can tell apart.
    BitWriter overSubscribed;  // code-length code: three codes of length 1
    overSubscribed.Bits(1, 1);
    overSubscribed.Bits(2, 2);
    overSubscribed.Bits(0, 5);
    overSubscribed.Bits(0, 5);
    overSubscribed.Bits(0, 4);
    for (int i = 0; i < 4; ++i) overSubscribed.Bits(i < 3 ? 1 : 0, 3);
    // Padding bits, so that the failure comes from the table and not from running out of input.
    overSubscribed.Bits(0, 32);
    const Case cases[] = {
        {type3.Take(), {"Bad block header in flate stream"}},
        {tooManyDistances.Take(),
         {"Bad dynamic code table in flate stream", "Bad block header in flate stream"}},
        {overSubscribed.Take(),
         {"Bad dynamic code table in flate stream", "Bad block header in flate stream"}},
    };
    for (const Case& c : cases) {
        ErrorCapture errors;
        Chain chain(ZlibWrap(c.deflate), "FlateDecode");
        EXPECT_TRUE(chain.ReadAll().empty());
        // A bad table is reported first, then a bad block header, in that order; a reserved block
        // type gives only the header message.
        ASSERT_EQ(errors.reports().size(), c.messages.size());
        for (size_t i = 0; i < c.messages.size(); ++i) {
            EXPECT_EQ(errors.reports()[i].message, c.messages[i]);
        }
        EXPECT_TRUE(chain->IsDamaged());
    }
}

TEST(FlateStream, CutDataDeliversWhatWasDecoded) {
    const Bytes plain = TextData(100000);
    const Bytes packed = Deflate(plain, 9);
    // Cuts at a third, half and nine tenths of the packed size. Each cut must give a non-empty
    // prefix of the plain text, one report and a truncation mark.
    for (size_t keep : {packed.size() / 3, packed.size() / 2, packed.size() * 9 / 10}) {
        ErrorCapture errors;
        Chain chain(Bytes(packed.begin(), packed.begin() + keep), "FlateDecode");
        const Bytes got = chain.ReadAll();
        EXPECT_GT(got.size(), 0u);
        EXPECT_LT(got.size(), plain.size());
        EXPECT_TRUE(std::equal(got.begin(), got.end(), plain.begin()));
        EXPECT_EQ(errors.reports().size(), 1u);
        EXPECT_TRUE(chain->Damage() & kDamageTruncated);
    }
    // Only the 4-byte checksum missing: all data, nothing damaged.
    Chain chain(Bytes(packed.begin(), packed.end() - 4), "FlateDecode");
    EXPECT_TRUE(chain.ReadAll() == plain);
    EXPECT_FALSE(chain->IsDamaged());
}

TEST(FlateStream, TrailingDataIsIgnored) {
    Bytes packed = Deflate(TextData(5000), 6);
    // Bytes after the final block are not read as data and draw no report.
    packed.insert(packed.end(), {'g', 'a', 'r', 'b', 'a', 'g', 'e'});
    ErrorCapture errors;
    Chain chain(packed, "FlateDecode");
    EXPECT_TRUE(chain.ReadAll() == TextData(5000));
    EXPECT_TRUE(errors.reports().empty());
    EXPECT_FALSE(chain->IsDamaged());
}

TEST(FlateStream, DecodedSizeBudgetStopsABomb) {
    RunContext run;
    // The limit of 1 MiB lives in this RunContext, so it applies only inside the RunContextScope
    // below.
    run.decodedSizeLimit = 1 << 20;
    const Bytes bomb = Deflate(Bytes(16 << 20, 0), 9);  // 16 MiB of zeros in ~16 KiB
    Chain chain(bomb, "FlateDecode");
    Bytes got;
    size_t reports = 0;
    {
        RunContextScope scope(&run);
        ErrorCapture errors;
        got = chain.ReadAll();
        reports = errors.reports().size();
    }
    // The limit is the run's: outside it the whole bomb is delivered.
    Chain again(bomb, "FlateDecode");
    EXPECT_EQ(again.ReadAll().size(), size_t(16) << 20);
    EXPECT_LE(got.size(), 1u << 20);
    // Output stops at or under the 1 MiB limit but close to it: more than 900000 bytes.
    EXPECT_GT(got.size(), 900000u);
    EXPECT_TRUE(chain->Damage() & kDamageLimit);
    EXPECT_EQ(reports, 1u);
}

TEST(FlateStream, ResetAfterPartialReadStartsOver) {
    const Bytes plain = MixedData(200000);
    Chain chain(Deflate(plain, 6), "FlateDecode");
    chain->reset();
    for (int i = 0; i < 70000; ++i) chain->readByte();
    // After 70000 bytes have been read, ReadAll still returns the whole data, and a second ReadAll
    // returns it again. Each read therefore restarts decoding from the first byte.
    EXPECT_TRUE(chain.ReadAll() == plain);
    EXPECT_TRUE(chain.ReadAll() == plain);
}

TEST(FlateStream, FilterTextAndNames) {
    Chain chain(Deflate(TextData(10), 6), "FlateDecode");
    EXPECT_EQ(chain->getStreamKind(), kindFlate);
    ByteString* names = chain->FilterNames();
    ASSERT_NE(names, nullptr);
    EXPECT_STREQ(names->GetCString(), "FlateDecode");
    delete names;
    // At level 2 there is no PostScript filter text (null); at level 3 there is, indented by the
    // given prefix.
    EXPECT_EQ(chain->psFilterText(2, "  "), nullptr);
    ByteString* ps = chain->psFilterText(3, "  ");
    ASSERT_NE(ps, nullptr);
    EXPECT_STREQ(ps->GetCString(), "  << >> /FlateDecode filter\n");
    delete ps;
    EXPECT_TRUE(chain->mayHoldBinary(false));
}

TEST(FlateStream, BulkReadsAndEverySourceKindAgree) {
    const Bytes plain = MixedData(120000);
    Bytes packed = Deflate(plain, 6, Z_DEFAULT_STRATEGY, 8, 5000, Z_SYNC_FLUSH);
    // ReadBlock in odd sizes, PeekBlock/SkipBytes, and readByte give the same.
    Chain chain(packed, "FlateDecode");
    chain->reset();
    Bytes viaBlocks;
    uint8_t buf[777];
    for (int got;
         (got = chain->ReadBlock(buf, 1 + static_cast<int>(viaBlocks.size() % 777))) > 0;) {
        viaBlocks.insert(viaBlocks.end(), buf, buf + got);
    }
    EXPECT_TRUE(viaBlocks == plain);
    chain->reset();
    Bytes viaPeek;
    for (;;) {
        const uint8_t* p;
        int n = chain->PeekBlock(&p);
        // PeekBlock returning 0 marks the end of the data; each step takes at most 1000 of the
        // peeked bytes and skips exactly those.
        if (n == 0) break;
        n = std::min(n, 1000);
        viaPeek.insert(viaPeek.end(), p, p + n);
        chain->SkipBytes(n);
    }
    EXPECT_TRUE(viaPeek == plain);

    // Flate over Flate reads its input from the inner decoder's window.
    const Bytes twice = Deflate(packed, 1);
    Chain nested(twice, Dict({{"Filter", Array({Name("FlateDecode"), Name("FlateDecode")})}}));
    EXPECT_TRUE(nested.ReadAll() == plain);

    // Over an EmbedStream (no buffer to peek at) the decoder takes no byte
    // beyond what it decodes: the bytes after the data stay for the caller.
    Bytes withTail = Deflate(TextData(3000), 9);
    // Dropping the trailer leaves the decoder nothing to read past the final block, so "EI Q" must
    // stay unread in outer.
    withTail.resize(withTail.size() - 4);  // no checksum, as some writers do
    const std::string tail = "EI Q";
    withTail.insert(withTail.end(), tail.begin(), tail.end());
    MemStream outer(reinterpret_cast<const char*>(withTail.data()), 0,
                    static_cast<uint32_t>(withTail.size()), nullptr);
    outer.reset();
    Stream* embed = new EmbedStream(&outer, nullptr, false, 0);
    FlateStream inline_(embed, 1, 1, 1, 8);
    inline_.reset();
    Bytes got;
    for (int c; (c = inline_.readByte()) >= 0;) got.push_back(static_cast<uint8_t>(c));
    EXPECT_TRUE(got == TextData(3000));
    std::string rest;
    // What outer still yields after the decoder is done must be exactly the tail.
    for (int c; (c = outer.readByte()) >= 0;) rest += static_cast<char>(c);
    EXPECT_EQ(rest, tail);
}

TEST(FlateStream, BackReferenceBeforeTheFirstByteReadsZerosOnEveryPass) {
    // Fixed block: 'x', then length 3 at distance 4 (one byte more than was
    // written), then end of block. Every pass gives the same bytes.
    // Two stored blocks of 40000 'A' follow, so that a pass fills the whole
    // window and a later pass could see them where the zeros were.
    BitWriter w;
    // BFINAL is 0 so that the two stored blocks below follow this fixed block.
    w.Bits(0, 1);
    w.Bits(1, 2);
    w.Code(0x30 + 'x', 8);
    w.Code(1, 7);  // 257: length 3
    // Distance code 3 means distance 4, one more than the single byte written so far, so the copy
    // reaches before the start of the output.
    w.Code(3, 5);  // distance code 3: distance 4
    w.Code(0, 7);
    for (int final = 0; final < 2; ++final) {
        w.Bits(final, 1);
        w.Bits(0, 2);
        w.Align();
        // LEN 40000 is 0x9C40, written low byte first; NLEN is its complement 0x63BF, also low
        // byte first.
        for (uint8_t b : {0x40, 0x9c, 0xbf, 0x63}) w.Byte(b);  // LEN 40000, NLEN
        for (int i = 0; i < 40000; ++i) w.Byte('A');
    }
    Chain chain(ZlibWrap(w.Take()), "FlateDecode");
    // The three bytes copied from before the start read as zeros. The 80000 'A's that follow fill
    // the whole window, so a second pass would see 'A's there if the window were not cleared.
    Bytes expected = {'x', 0, 0, 0};
    expected.insert(expected.end(), 80000, 'A');
    EXPECT_TRUE(chain.ReadAll() == expected);
    // A second full pass must give the same bytes, zeros included.
    EXPECT_TRUE(chain.ReadAll() == expected);
    EXPECT_TRUE(chain->Damage() & kDamageCorrupt);

    // A valid stream read after a full pass of other data is unaffected.
    Chain valid(Deflate(TextData(70000), 6), "FlateDecode");
    EXPECT_TRUE(valid.ReadAll() == TextData(70000));
    EXPECT_FALSE(valid->IsDamaged());
}
