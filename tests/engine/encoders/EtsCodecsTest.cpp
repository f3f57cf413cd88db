// The codec table against what reads it: every value the option table offers for an image
// filter names a row, every row an option can ask for has an encoder that codes an image of the
// samples the row says it takes, and the scan records each input filter under its row's code.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "engine/encoders/EtsCodecs.h"
#include "engine/encoders/ImageCompress.h"
#include "engine/encoders/ImageSink.h"
#include "engine/options/EtsOptionTable.h"
#include "pdf/core/Stream.h"

namespace {

class CountingSink : public ImageSink {
public:
    int32_t StreamSink(int32_t, uint8_t*, int32_t length, int32_t op) override {
        if (op == ImageSinkData) bytes += length;
        return length;
    }
    int64_t bytes = 0;
};

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

TEST(EtsCodecs, EveryFilterOptionValueNamesARow) {
    int values = 0;
    for (const EtsTagDefinition* tag = ets_option_table(); tag->name; ++tag) {
        if (!EndsWith(tag->name, "ImageFilter")) continue;
        ASSERT_NE(tag->valid, nullptr) << tag->name;
        std::stringstream list(tag->valid);
        std::string value;
        while (std::getline(list, value, ',')) {
            SCOPED_TRACE(std::string(tag->name) + " " + value);
            const EtsCodec* codec = ets_codec(ets_codec_for_option(value.c_str()));
            ASSERT_NE(codec, nullptr);
            ASSERT_NE(codec->optionName, nullptr);
            EXPECT_STREQ(codec->optionName, value.c_str());
            ++values;
        }
        // The default is one of the values too.
        EXPECT_STREQ(ets_codec(ets_codec_for_option(tag->defaultValue))->optionName,
                     tag->defaultValue);
    }
    EXPECT_GT(values, 0);
    // A value no row names, or none, asks for Flate.
    EXPECT_EQ(ets_codec_for_option("JBIG2Encode"), ETS_COMPRESSION_FLATE);
    EXPECT_EQ(ets_codec_for_option(nullptr), ETS_COMPRESSION_FLATE);
    EXPECT_EQ(ets_codec(12345), nullptr);
}

// The values each class's filter option offers come from the rows, in the order -help and
// the settings files have always listed them.
TEST(EtsCodecs, EachClassOffersItsRowsInTheirOrder) {
    const struct {
        const char* option;
        const char* values;
    } cases[] = {
        {"MonoImageFilter", "CCITTFaxEncode,CCITTFax3Encode,FlateEncode,LZWEncode,RunLengthEncode"},
        {"GrayImageFilter", "DCTEncode,FlateEncode,LZWEncode,JPXEncode"},
        {"ColorImageFilter", "DCTEncode,FlateEncode,LZWEncode,JPXEncode"},
    };
    for (const auto& c : cases) {
        const EtsTagDefinition* tag = ets_option_table();
        while (tag->name && std::string(tag->name) != c.option) ++tag;
        ASSERT_NE(tag->name, nullptr) << c.option;
        EXPECT_STREQ(tag->valid, c.values) << c.option;
    }
    EXPECT_STREQ(ets_codec_choices(3), "");
    EXPECT_STREQ(ets_codec_choices(-1), "");
}

TEST(EtsCodecs, EveryRowAnOptionAsksForHasItsEncoder) {
    int rows = 0;
    for (const EtsCodec* codec = ets_codecs(); codec->code; ++codec) {
        SCOPED_TRACE(codec->logName);
        ASSERT_TRUE(codec->oneBit || codec->eightBits);
        EXPECT_EQ(codec->filterName == nullptr, codec->code == ETS_COMPRESSION_NONE);
        const int bits = codec->eightBits ? 8 : 1;
        const int w = 80, h = 80;
        CountingSink sink;
        ImageCompress encoder;
        const bool made =
            encoder.Init(&sink, 7, uint16_t(codec->code), w, h, bits, 1, false, false) == 1;
        // A row no option asks for need not be coded (JBIG2 is not).
        if (!codec->optionName && codec->code != ETS_COMPRESSION_NONE) continue;
        ASSERT_TRUE(made) << encoder.Error();
        EXPECT_TRUE(encoder.SetQuality(75));
        std::vector<uint8_t> row(encoder.RowBytes());
        for (int y = 0; y < h; ++y) {
            for (size_t x = 0; x < row.size(); ++x) row[x] = uint8_t((x * 3 + size_t(y)) & 0xF0);
            ASSERT_TRUE(encoder.WriteScanline(row.data())) << y;
        }
        ASSERT_TRUE(encoder.Finish()) << encoder.Error();
        EXPECT_GT(sink.bytes, 0);
        EXPECT_EQ(encoder.bytesWritten, sink.bytes);
        ++rows;
    }
    EXPECT_GE(rows, 8);
}

// The quality setter the row names is the one that takes effect: a Flate level outside 1 to 9
// is coded as 6, so a Flate encoder answers true; a JPEG quality goes to the JPEG encoder only.
TEST(EtsCodecs, QualityGoesToTheRowsSetter) {
    CountingSink sink;
    ImageCompress jpeg;
    ASSERT_EQ(jpeg.Init(&sink, 1, ETS_COMPRESSION_DCT, 16, 16, 8, 1, false, false), 1);
    EXPECT_TRUE(jpeg.SetQuality(50));
    EXPECT_FALSE(jpeg.SetZipQuality(6));
    ImageCompress lzw;
    ASSERT_EQ(lzw.Init(&sink, 1, ETS_COMPRESSION_LZW, 16, 16, 8, 1, false, false), 1);
    EXPECT_TRUE(lzw.SetQuality(50));
    EXPECT_FALSE(lzw.SetJpegQuality(50));
}

// The wizard's compression buttons: a row marks only classes whose option offers its value,
// gray and colour together (one page sets both), and the marks give the pages the buttons
// they have always had.
TEST(EtsCodecs, WizardButtonsAreForValuesTheClassOffers) {
    std::string mono, grayAndColor;
    for (const EtsCodec* codec = ets_codecs(); codec->code; ++codec) {
        SCOPED_TRACE(codec->logName);
        if (codec->wizardClasses == 0) continue;
        ASSERT_NE(codec->optionName, nullptr);
        EXPECT_EQ(codec->wizardClasses & ~codec->offeredTo, 0u);
        EXPECT_EQ((codec->wizardClasses & ETS_CODEC_FOR_GRAY) != 0,
                  (codec->wizardClasses & ETS_CODEC_FOR_COLOR) != 0);
        if (codec->wizardClasses & ETS_CODEC_FOR_MONO) mono += std::string(codec->optionName) + " ";
        if (codec->wizardClasses & ETS_CODEC_FOR_COLOR)
            grayAndColor += std::string(codec->optionName) + " ";
    }
    EXPECT_EQ(mono, "CCITTFaxEncode FlateEncode ");
    EXPECT_EQ(grayAndColor, "DCTEncode FlateEncode JPXEncode ");
}

// The code the scan records for an image stream's outermost filter, by its rows: an image
// mask is not recorded for plain, JPEG or JPEG 2000 data, CCITT data is recorded as Group 4,
// and the text encodings and unknown filters are not recorded.
TEST(EtsCodecs, InputFiltersRecordTheirRowsCode) {
    struct Case {
        int kind;
        int image, mask;
    };
    const Case cases[] = {
        {kindFile, 1, 0},     {kindLZW, 5, 5},     {kindRunLength, 2, 2},     {kindCCITTFax, 4, 4},
        {kindDCT, 7, 0},      {kindFlate, 8, 8},   {kindJBIG2, 34715, 34715}, {kindJPX, 34712, 0},
        {kindASCIIHex, 0, 0}, {kindASCII85, 0, 0}, {kindOther, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ets_codec_for_input(c.kind, false), c.image) << c.kind;
        EXPECT_EQ(ets_codec_for_input(c.kind, true), c.mask) << c.kind;
    }
    EXPECT_EQ(ets_codec_for_input(-1, false), 0);
}
