/*
 * Tests ImageRowReader, which reads fixed-width rows from a MemStream and can invert every byte,
 * and its KeepHighBytes helper, which reduces 16-bit samples to 8. The row test runs each check
 * twice: once plain and once inverted. In both runs, padding bytes read as x, which is 0 plain and
 * 0xFF inverted.
 */
#include "engine/encoders/ImageRowReader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pdf/core/MemStream.h"

namespace {

TEST(ImageRowReader, RowsInBlocksZeroFilledAtAnEarlyEnd) {
    const std::string data = "abcdefg";  // two rows of 3, then one byte of a third
    for (bool invert : {false, true}) {
        std::unique_ptr<MemStream> s(new MemStream(data.data(), 0, uint32_t(data.size()), nullptr));
        s->reset();
        ImageRowReader reader(s.get(), 3, invert);
        const uint8_t x = invert ? 0xFF : 0;
        uint8_t row[3];
        EXPECT_TRUE(reader.ReadRow(row));
        EXPECT_EQ(row[0] ^ x, 'a');
        EXPECT_EQ(row[2] ^ x, 'c');
        EXPECT_TRUE(reader.ReadRow(row));
        EXPECT_EQ(row[0] ^ x, 'd');
        EXPECT_FALSE(reader.EndedEarly());
        // The third read finds only 'g'. It returns false and flags the early end, but it still
        // places 'g' in row[0] and pads the rest of the row.
        EXPECT_FALSE(reader.ReadRow(row));
        EXPECT_TRUE(reader.EndedEarly());
        EXPECT_EQ(row[0] ^ x, 'g');
        EXPECT_EQ(row[1], x);
        EXPECT_EQ(row[2], x);
        // Once the stream is exhausted, each further read returns false and yields a row of
        // padding only.
        EXPECT_FALSE(reader.ReadRow(row));
        EXPECT_EQ(row[0], x);
    }
}

TEST(ImageRowReader, SixteenBitSamplesKeepTheirHighByte) {
    const uint8_t in[] = {0x12, 0x34, 0xFF, 0x00, 0x00, 0xFF};
    uint8_t out[3];
    // Each input pair holds the high byte first, so the pairs 12 34, FF 00 and 00 FF keep 0x12,
    // 0xFF and 0x00.
    ImageRowReader::KeepHighBytes(in, 3, out);
    EXPECT_EQ(out[0], 0x12);
    EXPECT_EQ(out[1], 0xFF);
    EXPECT_EQ(out[2], 0x00);
}

}  // namespace
