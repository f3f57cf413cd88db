#include "pdf/graphics/MQDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "pdf/core/MemStream.h"
#include "tests/pdf/core/StreamTestSupport.h"

namespace {

using streamtest::Bytes;
using streamtest::FromHex;

// The arithmetic coder test sequence of the JBIG2 standard: 256 decisions in
// one context and their codeword (tests/fixtures/jbig2/mq_encoder.py encodes
// the first into the second).
const char* kTestDecisions = "00020051000000c00352872aaaaaaaaa82c02000fcd79ef6bf7fed904f46a3bf";
const char* kTestCodeword = "84c73bfce1a1430402200000410dbb86f4317fff88ff37471adb6adfffac";

// A base stream that counts what it delivered.
struct Source {
    explicit Source(const Bytes& b)
        : bytes(b),
          stream(new MemStream(reinterpret_cast<const char*>(bytes.data()), 0,
                               static_cast<uint32_t>(bytes.size()), nullptr)) {
        stream->reset();
    }
    ~Source() { delete stream; }
    Bytes bytes;
    MemStream* stream;
};

std::vector<int> DecisionBits() {
    std::vector<int> bits;
    for (uint8_t b : FromHex(kTestDecisions))
        for (int k = 7; k >= 0; --k) bits.push_back((b >> k) & 1);
    return bits;
}

TEST(MQDecoderTest, DecodesTheStandardTestSequence) {
    Source src(FromHex(kTestCodeword));
    MQDecoder mq;
    MQDecoderStats stats(1);
    mq.SetStream(src.stream);
    mq.Start();
    const std::vector<int> want = DecisionBits();
    for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(mq.DecodeBit(0, &stats), want[i]) << i;
}

TEST(MQDecoderTest, NeverReadsPastTheEndMarker) {
    Bytes data = FromHex(kTestCodeword);
    data.push_back(0x12);
    data.push_back(0x34);
    Source src(data);
    MQDecoder mq;
    MQDecoderStats stats(1);
    mq.SetStream(src.stream);
    mq.Start();
    for (int i = 0; i < 5000; ++i) mq.DecodeBit(0, &stats);
    EXPECT_EQ(src.stream->currentPos(), static_cast<int>(data.size()) - 2);
    EXPECT_EQ(src.stream->readByte(), 0x12);
}

TEST(MQDecoderTest, LimitedToNothingReadsNothing) {
    Source src(FromHex(kTestCodeword));
    MQDecoder mq;
    MQDecoderStats stats(1);
    mq.SetStream(src.stream);
    mq.SetLimit(true);
    mq.SetDataLen(0);
    mq.Start();
    for (int i = 0; i < 100; ++i) mq.DecodeBit(0, &stats);
    EXPECT_EQ(src.stream->currentPos(), 0);
}

TEST(MQDecoderTest, CleanupDropsTheRestOfTheLimitedData) {
    Bytes data = FromHex(kTestCodeword);
    data.push_back(0x77);
    Source src(data);
    MQDecoder mq;
    MQDecoderStats stats(1);
    mq.SetStream(src.stream);
    mq.SetLimit(true);
    mq.SetDataLen(static_cast<int>(data.size()) - 1);
    mq.Start();
    for (int i = 0; i < 20; ++i) mq.DecodeBit(0, &stats);
    mq.Cleanup();
    EXPECT_EQ(src.stream->readByte(), 0x77);
}

// A codeword cut into two segments decodes as the whole one when the decoder
// is restarted with the second segment, also after it has made up bytes past
// the end of the first.
TEST(MQDecoderTest, RestartContinuesTheCodeword) {
    const Bytes data = FromHex(kTestCodeword);
    const std::vector<int> want = DecisionBits();
    const int total = static_cast<int>(data.size()) - 2;  // without the marker
    int tried = 0, pastEnd = 0;
    for (int cut = 1; cut < total; ++cut) {
        for (size_t k = 1; k < want.size(); k += 3) {
            Source src(data);
            MQDecoder mq;
            MQDecoderStats stats(1);
            mq.SetStream(src.stream);
            mq.SetLimit(true);
            mq.SetDataLen(cut);
            mq.Start();
            bool good = true;
            for (size_t i = 0; i < k && good; ++i) good = mq.DecodeBit(0, &stats) == want[i];
            // Decisions taken from made-up bytes may differ; those cuts prove nothing.
            if (!good) continue;
            ++tried;
            if (mq.GetDataLen() < -1) ++pastEnd;
            // The new length counts from the stream's position: bytes of the
            // first segment not yet read come first.
            mq.Restart(total - cut + std::max(mq.GetDataLen(), 0));
            for (size_t i = k; i < want.size(); ++i)
                ASSERT_EQ(mq.DecodeBit(0, &stats), want[i]) << "cut " << cut << " k " << k;
        }
    }
    EXPECT_GT(tried, 100);
    EXPECT_GT(pastEnd, 10);
}

TEST(MQDecoderTest, IntegersOutOfBandAndSymbolIds) {
    // mq_encoder.py: the values below, OOB in the middle, then IAID 5 and 2
    // with code length 3.
    Source src(FromHex("a0c2befb6b8816876f1d2a648f8670bb272a29646771b5e4c75cf3d4bfffac"));
    MQDecoder mq;
    MQDecoderStats iadt(512), iaid(1 << 4);
    mq.SetStream(src.stream);
    mq.Start();
    const int values[] = {0,    3,    4,     -19,        20,          83, -84, 339, 340,
                          4435, 4436, -4436, 2147483647, -2147483647, 0,  1,   -1,  65536};
    for (int i = 0; i < 18; ++i) {
        int x = 12345;
        const bool ok = mq.DecodeInt(&x, &iadt);
        if (i == 14) {
            EXPECT_FALSE(ok) << "OOB";
        } else {
            EXPECT_TRUE(ok) << i;
            EXPECT_EQ(x, values[i]) << i;
        }
    }
    EXPECT_EQ(mq.DecodeIAID(3, &iaid), 5u);
    EXPECT_EQ(mq.DecodeIAID(3, &iaid), 2u);
    const int before = src.stream->currentPos();
    EXPECT_EQ(mq.DecodeIAID(0, &iaid), 0u);
    EXPECT_EQ(src.stream->currentPos(), before);
}

TEST(MQDecoderTest, StatsCopyResetAndEntries) {
    MQDecoderStats a(4);
    a.setEntry(2, 46, 1);
    std::unique_ptr<MQDecoderStats> b(a.copy());
    EXPECT_EQ(b->getContextSize(), 4);
    // State 46 with MPS 1: every decision in the uniform state; a fresh table
    // decodes the same data differently.
    Source s1(FromHex(kTestCodeword)), s2(FromHex(kTestCodeword));
    MQDecoder m1, m2;
    m1.SetStream(s1.stream);
    m2.SetStream(s2.stream);
    m1.Start();
    m2.Start();
    MQDecoderStats fresh(4);
    std::vector<int> x, y;
    for (int i = 0; i < 64; ++i) {
        x.push_back(m1.DecodeBit(2, b.get()));
        y.push_back(m2.DecodeBit(2, &fresh));
    }
    EXPECT_NE(x, y);
    b->reset();
    MQDecoderStats c(4);
    c.copyFrom(a);
    c.reset();
    Source s3(FromHex(kTestCodeword));
    MQDecoder m3;
    m3.SetStream(s3.stream);
    m3.Start();
    std::vector<int> z;
    for (int i = 0; i < 64; ++i) z.push_back(m3.DecodeBit(2, b.get()));
    EXPECT_EQ(z, y);
}

}  // namespace
