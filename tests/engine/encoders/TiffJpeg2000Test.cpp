// libtiff's JPEG2000 codec: TIFF files written through it carry one strip that is a JPEG 2000
// codestream, checked by decoding it with opj_decompress (an independent decoder).
#include "engine/encoders/TiffJpeg2000.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/KompaxTest.h"
#include "tests/support/Psnr.h"

namespace {

// Every file the tests write goes under the shared scratch directory, so a reused name overwrites
// the earlier file.
std::string TiffJpeg2000Scratch(const std::string& name) {
    return kompax_test::ScratchDir() + "/" + name;
}

// Reads the whole file as bytes. A missing file gives an empty vector, which the size checks below
// then reject.
std::vector<uint8_t> TiffJpeg2000ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A picture with smooth areas and edges: gradients, a disc, a little texture.
std::vector<uint8_t> Picture(int width, int height, int samples) {
    std::vector<uint8_t> v(size_t(width) * height * samples);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < samples; ++c) {
                const int dx = x - width / 2, dy = y - height / 3;
                // The disc is centred at a third of the height, and its squared radius is
                // width²/12. For width 97 that is 9409/12, or 784, about 28 pixels.
                const bool disc = dx * dx + dy * dy < (width * width) / 12;
                int value = (x * 255 / width + y * (c + 1) * 60 / height + c * 40) % 256;
                if (disc) value = 255 - value / 3;
                // Adds a small deterministic texture from -2 to +2 before clamping to 0..255, so
                // the codec sees fine detail as well as gradients.
                value += ((x * 7 + y * 13 + c) % 5) - 2;
                v[(size_t(y) * width + x) * samples + c] =
                    uint8_t(std::min(255, std::max(0, value)));
            }
    return v;
}

// Collects libtiff's diagnostics for one handle, so a test can assert on how many there are and
// what they say.
struct Messages {
    std::vector<std::string> errors, warnings;
};

// Formats into a fixed 512-byte buffer, so longer messages are truncated. The module name is
// prefixed, and an empty one is used when it is null.
int KeepMessage(std::vector<std::string>* list, const char* module, const char* fmt, va_list ap) {
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    list->push_back(std::string(module ? module : "") + ": " + text);
    return 1;
}
// The user pointer is the Messages passed to Open, and it must outlive the TIFF handle.
int KeepError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
    return KeepMessage(&static_cast<Messages*>(user)->errors, module, fmt, ap);
}
int KeepWarning(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
    return KeepMessage(&static_cast<Messages*>(user)->warnings, module, fmt, ap);
}

// The handlers are attached per handle through open options, so messages reach the caller's
// Messages and not a process-wide handler. The options are freed at once after the open.
TIFF* Open(const std::string& path, const char* mode, Messages* messages) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, KeepError, messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options, KeepWarning, messages);
    TIFF* tif = TIFFOpenExt(path.c_str(), mode, options);
    TIFFOpenOptionsFree(options);
    return tif;
}

// A handle for writing an 8-bit image of the samples through the codec.
TIFF* OpenForCodec(const std::string& path, int width, int height, int samples,
                   Messages* messages) {
    TIFF* tif = Open(path, "w", messages);
    if (!tif) return nullptr;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // Picks the photometric interpretation from the sample count: 3 is RGB, 4 is separated (CMYK),
    // and anything else is grayscale.
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
                 samples == 3   ? PHOTOMETRIC_RGB
                 : samples == 4 ? PHOTOMETRIC_SEPARATED
                                : PHOTOMETRIC_MINISBLACK);
    // Selecting the scheme fails unless the codec can take it. The handle is then closed and null
    // is returned, so callers see only usable handles.
    if (TIFFSetField(tif, TIFFTAG_COMPRESSION, kTiffJpeg2000Scheme) != 1) {
        TIFFJPEG2000Close(tif);
        return nullptr;
    }
    return tif;
}

// opj_decompress's raw output: each component's plane in turn; answered interleaved.
bool DecodeWithOpenJpeg(const std::vector<uint8_t>& codestream, const std::string& stem, int width,
                        int height, int samples, std::vector<uint8_t>* pixels) {
    const std::string j2k = TiffJpeg2000Scratch(stem + ".j2k"),
                      raw = TiffJpeg2000Scratch(stem + ".raw");
    std::ofstream(j2k, std::ios::binary)
        .write(reinterpret_cast<const char*>(codestream.data()),
               std::streamsize(codestream.size()));
    // Paths are single-quoted for the shell, and the decoder's output goes to a per-stem log file,
    // which keeps the test output quiet.
    const std::string command = "opj_decompress -i '" + j2k + "' -o '" + raw + "' >'" +
                                TiffJpeg2000Scratch(stem + ".log") + "' 2>&1";
    if (std::system(command.c_str()) != 0) return false;
    const std::vector<uint8_t> planes = TiffJpeg2000ReadFile(raw);
    const size_t area = size_t(width) * height;
    // Expects exactly one byte per sample for every pixel. Any other size, for example from a
    // different bit depth, counts as a failed decode.
    if (planes.size() != area * samples) return false;
    pixels->assign(planes.size(), 0);
    // Turns planar data into interleaved data: sample c of pixel i comes from planes[c*area+i].
    // For a 2×1 RGB image, the planes R0 R1 G0 G1 B0 B1 become R0 G0 B0 R1 G1 B1.
    for (int c = 0; c < samples; ++c)
        for (size_t i = 0; i < area; ++i) (*pixels)[i * samples + c] = planes[c * area + i];
    return true;
}

using kompax_test::Psnr;

TEST(TiffJpeg2000, IsInLibtiffsCodecTable) {
    // Registration is repeatable: a second call still succeeds, and the codec stays findable by
    // its scheme number.
    ASSERT_TRUE(TIFFRegisterJPEG2000());
    ASSERT_TRUE(TIFFRegisterJPEG2000());  // once is enough; a second call changes nothing
    const TIFFCodec* codec = TIFFFindCODEC(kTiffJpeg2000Scheme);
    ASSERT_NE(codec, nullptr);
    EXPECT_STREQ(codec->name, "JPEG2000");
    EXPECT_TRUE(TIFFIsCODECConfigured(kTiffJpeg2000Scheme));
}

TEST(TiffJpeg2000, StripsDecodeToTheImageWrittenThroughTheCodec) {
    KOMPAX_REQUIRE_TOOL("opj_decompress");
    ASSERT_TRUE(TIFFRegisterJPEG2000());
    const struct {
        int samples, quality, width, height;
        bool lossless;
    } cases[] = {
        {1, 0, 97, 61, true},      // the default quality is lossless
        {3, 100, 64, 80, true},    // so is 100
        {4, 0, 50, 33, true},      // CMYK
        {3, 30, 160, 120, false},  // 0.3 bits per pixel
        {1, 50, 128, 96, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.samples << " samples, quality " << c.quality);
        const std::string path = TiffJpeg2000Scratch("image.tif");
        const std::vector<uint8_t> picture = Picture(c.width, c.height, c.samples);
        Messages messages;
        TIFF* tif = OpenForCodec(path, c.width, c.height, c.samples, &messages);
        ASSERT_NE(tif, nullptr);
        // A quality of 0 is never set, so the check below confirms that the codec's default reads
        // back as 0.
        if (c.quality != 0) {
            ASSERT_EQ(TIFFSetField(tif, kTiffTagJpeg2000Quality, c.quality), 1);
        }
        ASSERT_EQ(TIFFSetField(tif, kTiffTagT88Options, uint32_t(0)), 1);
        // The -1 sentinel shows that TIFFGetField really wrote the value.
        int quality = -1;
        ASSERT_EQ(TIFFGetField(tif, kTiffTagJpeg2000Quality, &quality), 1);
        EXPECT_EQ(quality, c.quality);
        // Rows arrive two at a time, the last one alone when the height is odd.
        const size_t scanline = size_t(c.width) * c.samples;
        // For height 61 this makes 30 calls of two rows and one final call of a single row.
        // Together they cover every row exactly once.
        for (int y = 0; y < c.height; y += 2) {
            const int rows = std::min(2, c.height - y);
            ASSERT_EQ(TIFFJPEG2000EncodeRows(tif, picture.data() + y * scanline,
                                             tmsize_t(rows * scanline)),
                      1);
        }
        // The codestream is produced only at post-encode, after all rows have been given.
        ASSERT_EQ(TIFFJPEG2000PostEncode(tif), 1);
        TIFFJPEG2000Close(tif);
        // The streamed front() runs only when the expectation fails, which is when the list is
        // non-empty.
        EXPECT_TRUE(messages.errors.empty()) << messages.errors.front();
        EXPECT_TRUE(messages.warnings.empty()) << messages.warnings.front();

        // Read back as a plain TIFF: one strip, compression 34712, the options stored.
        TIFF* in = Open(path, "r", &messages);
        ASSERT_NE(in, nullptr);
        uint16_t compression = 0;
        // Starting at 7 shows whether the stored T88 options value really overwrites it.
        uint32_t options = 7;
        ASSERT_TRUE(TIFFGetField(in, TIFFTAG_COMPRESSION, &compression));
        EXPECT_EQ(compression, kTiffJpeg2000Scheme);
        EXPECT_TRUE(TIFFGetField(in, kTiffTagT88Options, &options));
        EXPECT_EQ(options, 0u);
        ASSERT_EQ(TIFFNumberOfStrips(in), 1u);
        std::vector<uint8_t> codestream(size_t(TIFFRawStripSize(in, 0)));
        ASSERT_EQ(TIFFReadRawStrip(in, 0, codestream.data(), tmsize_t(codestream.size())),
                  tmsize_t(codestream.size()));
        TIFFJPEG2000Close(in);
        // A bare codestream: start of codestream, then the image and tile size marker.
        ASSERT_GT(codestream.size(), 4u);
        EXPECT_EQ(codestream[0], 0xFF);
        EXPECT_EQ(codestream[1], 0x4F);
        EXPECT_EQ(codestream[2], 0xFF);
        EXPECT_EQ(codestream[3], 0x51);

        std::vector<uint8_t> decoded;
        ASSERT_TRUE(
            DecodeWithOpenJpeg(codestream, "strip", c.width, c.height, c.samples, &decoded));
        if (c.lossless) {
            EXPECT_EQ(decoded, picture);
        } else {
            // Quality is read as hundredths of a bit per pixel. For quality 30 at 160×120 the
            // budget is 0.3·19200/8 = 720 bytes, and up to 200 bytes of header overhead are
            // allowed on top.
            const double budget = c.quality / 100.0 * c.width * c.height / 8.0;
            EXPECT_LE(double(codestream.size()), budget + 200) << "the layer's byte budget";
            EXPECT_NE(decoded, picture);
            // Lossy output must differ from the source but stay above 20 dB PSNR.
            EXPECT_GT(Psnr(decoded, picture), 20.0);
        }
    }
}

TEST(TiffJpeg2000, RefusesBadFieldsAndDiscardsFractionalRows) {
    ASSERT_TRUE(TIFFRegisterJPEG2000());
    Messages messages;
    TIFF* tif = OpenForCodec(TiffJpeg2000Scratch("bad.tif"), 8, 2, 1, &messages);
    ASSERT_NE(tif, nullptr);
    // An options value of 3 is refused and 4 is accepted. Together with the two out-of-range
    // qualities, this makes the three expected errors.
    EXPECT_EQ(TIFFSetField(tif, kTiffTagT88Options, uint32_t(3)), 0);
    EXPECT_EQ(TIFFSetField(tif, kTiffTagT88Options, uint32_t(4)), 1);
    EXPECT_EQ(TIFFSetField(tif, kTiffTagJpeg2000Quality, 101), 0);
    EXPECT_EQ(TIFFSetField(tif, kTiffTagJpeg2000Quality, -1), 0);
    EXPECT_EQ(messages.errors.size(), 3u);
    // Nineteen bytes fill both 8-byte rows and leave 3 bytes over. The call still succeeds, but
    // the leftover bytes are dropped with a warning.
    const std::vector<uint8_t> rows(8 * 2 + 3, 77);
    EXPECT_EQ(TIFFJPEG2000EncodeRows(tif, rows.data(), tmsize_t(rows.size())), 1);
    ASSERT_EQ(messages.warnings.size(), 1u);
    EXPECT_NE(messages.warnings[0].find("fractional scanline discarded"), std::string::npos);
    // The image is full: a further row is an error, not a write past it.
    EXPECT_EQ(TIFFJPEG2000EncodeRows(tif, rows.data(), 8), 0);
    EXPECT_EQ(TIFFJPEG2000PostEncode(tif), 1);
    TIFFJPEG2000Close(tif);

    // Sixteen-bit samples are not coded.
    Messages wide;
    TIFF* deep = Open(TiffJpeg2000Scratch("deep.tif"), "w", &wide);
    ASSERT_NE(deep, nullptr);
    TIFFSetField(deep, TIFFTAG_IMAGEWIDTH, 4u);
    TIFFSetField(deep, TIFFTAG_IMAGELENGTH, 4u);
    TIFFSetField(deep, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(deep, TIFFTAG_SAMPLESPERPIXEL, 1);
    // Selecting the scheme succeeds at 16 bits, and the depth is rejected only when rows are
    // encoded.
    ASSERT_EQ(TIFFSetField(deep, TIFFTAG_COMPRESSION, kTiffJpeg2000Scheme), 1);
    const std::vector<uint8_t> row(8, 1);
    EXPECT_EQ(TIFFJPEG2000EncodeRows(deep, row.data(), 8), 0);
    EXPECT_FALSE(wide.errors.empty());
    TIFFJPEG2000Close(deep);
}

}  // namespace
