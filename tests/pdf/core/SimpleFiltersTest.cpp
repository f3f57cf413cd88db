// ASCIIHex, ASCII85, LZW and RunLength against Ghostscript's encoders and the
// edge cases of each format.
#include <gtest/gtest.h>

#include <string>

#include "StreamTestSupport.h"
#include "pdf/core/ByteString.h"
#include "pdf/core/RunContext.h"

using namespace streamtest;

namespace {

Bytes SimpleFiltersDecode(const Bytes& data, const char* filter, PdfObject params = PdfObject()) {
    Chain chain(data, filter, params);
    return chain.ReadAll();
}

}  // namespace

TEST(SimpleFilters, AgreeWithGhostscriptEncoders) {
    struct Encoding {
        const char* extension;
        const char* filter;
        int earlyChange;  // -1: no parameters
    };
    const Encoding encodings[] = {
        {"lzw", "LZWDecode", -1},     {"lzw0", "LZWDecode", 0},      {"rl", "RunLengthDecode", -1},
        {"a85", "ASCII85Decode", -1}, {"ahx", "ASCIIHexDecode", -1},
    };
    for (const char* input : {"text", "random", "runs", "empty", "allbytes"}) {
        const Bytes plain = ReadFixture(std::string("streams/") + input + ".bin");
        if (std::string(input) != "empty") {
            ASSERT_FALSE(plain.empty()) << input;
        }
        for (const Encoding& e : encodings) {
            SCOPED_TRACE(std::string(input) + "." + e.extension);
            const Bytes encoded = ReadFixture(std::string("streams/") + input + "." + e.extension);
            ASSERT_FALSE(encoded.empty());
            PdfObject params;
            if (e.earlyChange >= 0) params = Dict({{"EarlyChange", Int(e.earlyChange)}});
            ErrorCapture errors;
            Chain chain(encoded, e.filter, params);
            EXPECT_TRUE(chain.ReadAll() == plain);
            EXPECT_FALSE(chain->IsDamaged());
            EXPECT_TRUE(errors.reports().empty());
        }
    }
}

TEST(SimpleFilters, LzwWithTheWrongEarlyChangeGoesWrong) {
    // Ghostscript's default is EarlyChange 1; read as 0 the width changes one
    // code late and the data cannot come out right.
    const Bytes plain = ReadFixture("streams/random.bin");
    ErrorCapture errors;
    EXPECT_FALSE(SimpleFiltersDecode(ReadFixture("streams/random.lzw"), "LZW",
                                     Dict({{"EarlyChange", Int(0)}})) == plain);
}

TEST(ASCIIHexStream, Cases) {
    struct Case {
        const char* in;
        Bytes out;
        int illegal;  // count of illegal-character reports
        bool damaged;
    };
    const Case cases[] = {
        {"48656c6c6f>", {0x48, 0x65, 0x6c, 0x6c, 0x6f}, 0, false},
        {"7>", {0x70}, 0, false},
        {"4 8\n6\t5\r6C6c 6F  >", {0x48, 0x65, 0x6c, 0x6c, 0x6f}, 0, false},
        {"4G>", {0x40}, 1, true},
        {">", {}, 0, false},
        {"48>656c", {0x48}, 0, false},
        // Data without ">" gives exactly the digits that are there.
        {"4865", {0x48, 0x65}, 0, true},
        {"486", {0x48, 0x60}, 0, true},
        {"", {}, 0, true},
    };
    for (const Case& c : cases) {
        ErrorCapture errors;
        Chain chain(ToBytes(c.in), "AHx");
        EXPECT_TRUE(chain.ReadAll() == c.out) << c.in;
        EXPECT_EQ(errors.Count("Illegal character <47> in ASCIIHex stream"), c.illegal) << c.in;
        EXPECT_EQ(chain->IsDamaged(), c.damaged) << c.in;
    }
}

TEST(ASCII85Stream, Cases) {
    struct Case {
        const char* in;
        Bytes out;
        bool damaged;
    };
    const Case cases[] = {
        {"87cURDZ~>", ToBytes("Hello"), false},
        {"87cUR\nD Z~>", ToBytes("Hello"), false},
        {"z~>", {0, 0, 0, 0}, false},
        {"zz~>", Bytes(8, 0), false},
        // A two-character final group: one byte, the rest counted as "u".
        {"87~>", {'H'}, false},
        {"8~>", {}, false},
        {"~>", {}, false},
        {"87cURDZ", ToBytes("Hello"), true},
        // Characters outside the alphabet are summed, not refused.
        {"{{{{{~>", {0x1b, 0x5c, 0x0f, 0xd2}, true},
    };
    for (const Case& c : cases) {
        ErrorCapture errors;
        Chain chain(ToBytes(c.in), "A85");
        const Bytes got = chain.ReadAll();
        EXPECT_TRUE(got == c.out) << c.in;
        EXPECT_EQ(chain->IsDamaged(), c.damaged) << c.in;
        EXPECT_TRUE(errors.reports().empty());
    }
}

TEST(RunLengthStream, Cases) {
    EXPECT_TRUE(SimpleFiltersDecode({0x02, 'a', 'b', 'c', 0xfe, 'x', 0x80}, "RL") ==
                ToBytes("abcxxx"));
    EXPECT_TRUE(SimpleFiltersDecode({0x81, 'z', 0x80, 0x00, 'q'}, "RL") == Bytes(128, 'z'));
    {
        // A byte missing inside a run comes out as 0xFF; the chain is cut.
        Chain chain(Bytes{0x03, 'a', 'b'}, "RunLengthDecode");
        EXPECT_TRUE(chain.ReadAll() == (Bytes{'a', 'b', 0xff, 0xff}));
        EXPECT_TRUE(chain->Damage() & kDamageTruncated);
    }
    RunContext run;
    run.decodedSizeLimit = 1000;
    RunContextScope scope(&run);
    Bytes bomb;
    for (int i = 0; i < 100; ++i) bomb.insert(bomb.end(), {0x81, 0x00});
    Chain chain(bomb, "RL");
    ErrorCapture errors;
    const Bytes got = chain.ReadAll();
    EXPECT_LE(got.size(), 1000u);
    EXPECT_TRUE(chain->Damage() & kDamageLimit);
}

// Writes LZW codes most significant bit first with the decoder's width rule.
class LzwWriter {
public:
    explicit LzwWriter(int earlyChange) : early_(earlyChange) {}
    void Put(int code) {
        acc_ = (acc_ << width_) | static_cast<uint32_t>(code);
        bits_ += width_;
        while (bits_ >= 8) {
            out_.push_back(static_cast<uint8_t>(acc_ >> (bits_ - 8)));
            bits_ -= 8;
        }
    }
    // The decoder adds an entry for every code after the first one since a clear.
    void Added() {
        ++next_;
        const int reach = next_ + early_;
        width_ = reach >= 2048 ? 12 : reach >= 1024 ? 11 : reach >= 512 ? 10 : 9;
    }
    void Clear() {
        next_ = 258;
        width_ = 9;
    }
    Bytes Finish() {
        if (bits_ > 0) out_.push_back(static_cast<uint8_t>(acc_ << (8 - bits_)));
        return out_;
    }
    int width() const { return width_; }

private:
    int early_;
    int next_ = 258;
    int width_ = 9;
    uint64_t acc_ = 0;
    int bits_ = 0;
    Bytes out_;
};

TEST(LZWStream, CodeWidthGrowsAtTheRightEntry) {
    // Literal codes only: entry k is added with the k-th code after the first.
    // The width must change right after entry 510 (EarlyChange 1) or entry
    // 511 (EarlyChange 0) is added.
    for (int early : {0, 1}) {
        LzwWriter w(early);
        Bytes plain;
        for (int i = 0; i < 600; ++i) {
            const int byte = (i * 7) & 0xff;
            w.Put(byte);
            plain.push_back(static_cast<uint8_t>(byte));
            if (i > 0) {
                w.Added();
                const int entry = 257 + i;  // the entry this code added
                if (entry == 510 - early) {
                    EXPECT_EQ(w.width(), 9);
                }
                if (entry == 511 - early) {
                    EXPECT_EQ(w.width(), 10);
                }
            }
        }
        w.Put(257);
        Chain chain(w.Finish(), "LZWDecode", Dict({{"EarlyChange", Int(early)}}));
        EXPECT_TRUE(chain.ReadAll() == plain) << early;
        EXPECT_FALSE(chain->IsDamaged());
    }
}

TEST(LZWStream, FullTableWithoutClearCode) {
    // 3840 literal codes after the first add entries 258..4097; the next code
    // finds the table full: one report, a fresh table, decoding goes on.
    LzwWriter w(1);
    Bytes plain;
    for (int i = 0; i < 3841; ++i) {
        w.Put('a' + i % 3);
        plain.push_back(static_cast<uint8_t>('a' + i % 3));
        if (i > 0 && i < 3840) w.Added();
    }
    // The decoder cleared its table before this code: back to 9 bits.
    w.Clear();
    w.Put('z');
    w.Put('y');
    plain.push_back('z');
    plain.push_back('y');
    w.Added();
    w.Put(257);
    ErrorCapture errors;
    Chain chain(w.Finish(), "LZW");
    EXPECT_TRUE(chain.ReadAll() == plain);
    EXPECT_EQ(errors.Count("Bad LZW stream - expected clear-table code"), 1);
}

TEST(LZWStream, UnexpectedCodeEnds) {
    LzwWriter w(1);
    w.Put('a');
    w.Put('b');
    w.Added();
    w.Put(300);  // far beyond the next code (259)
    w.Put('c');
    ErrorCapture errors;
    Chain chain(w.Finish(), "LZW");
    EXPECT_TRUE(chain.ReadAll() == ToBytes("ab"));
    EXPECT_EQ(errors.Count("Bad LZW stream - unexpected code"), 1);
    EXPECT_TRUE(chain->Damage() & kDamageCorrupt);
}

TEST(LZWStream, CodeEqualToNextCodeRepeatsThePreviousSequence) {
    LzwWriter w(1);
    w.Put('a');
    w.Put(258);  // "a" + "a"
    w.Added();
    w.Put(259);  // "aa" + "a"
    w.Added();
    w.Put(257);
    EXPECT_TRUE(SimpleFiltersDecode(w.Finish(), "LZW") == ToBytes("aaaaaa"));
}

TEST(SimpleFilters, FilterTextsAndNames) {
    struct Case {
        const char* filter;
        StreamKind kind;
        const char* ps;
        bool binary;
    };
    const Case cases[] = {
        {"AHx", kindASCIIHex, " /ASCIIHexDecode filter\n", false},
        {"A85", kindASCII85, " /ASCII85Decode filter\n", false},
        {"LZW", kindLZW, " << >> /LZWDecode filter\n", true},
        {"RL", kindRunLength, " /RunLengthDecode filter\n", true},
    };
    for (const Case& c : cases) {
        Chain chain(Bytes{}, c.filter);
        EXPECT_EQ(chain->getStreamKind(), c.kind);
        EXPECT_EQ(chain->psFilterText(1, " "), nullptr);
        ByteString* ps = chain->psFilterText(2, " ");
        ASSERT_NE(ps, nullptr);
        EXPECT_STREQ(ps->GetCString(), c.ps);
        delete ps;
        EXPECT_EQ(chain->mayHoldBinary(true), c.binary);
    }
    Chain lzw0(Bytes{}, "LZWDecode", Dict({{"EarlyChange", Int(0)}}));
    ByteString* ps = lzw0->psFilterText(2, "");
    EXPECT_STREQ(ps->GetCString(), "<< /EarlyChange 0 >> /LZWDecode filter\n");
    delete ps;
    Chain predicted(Bytes{}, "LZWDecode", Dict({{"Predictor", Int(12)}}));
    EXPECT_EQ(predicted->psFilterText(3, ""), nullptr);
    EXPECT_EQ(Names(predicted.stream()), "LZWDecode");
}
