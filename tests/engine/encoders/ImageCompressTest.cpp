// The image encoder: each code's output wrapped in a one-image PDF and rendered by MuPDF and
// Ghostscript (exact for lossless codes, a PSNR floor for JPEG and JPEG 2000), JPEG markers,
// the layout rules, refusals, and threads.
#include "engine/encoders/ImageCompress.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/encoders/EtsEncodeJpx.h"
#include "engine/encoders/JpegStreamEncoder.h"
#include "engine/encoders/TiffSubvert.h"
#include "tests/engine/EtsTestPdf.h"
#include "tests/support/KompaxTest.h"
#include "tests/support/Psnr.h"
#include "tests/support/ShellCommand.h"

namespace fs = std::filesystem;

namespace {

using kompax_test::Shell;

// A scratch folder of its own for each test.
class Scratch {
public:
    // Each test gets its own folder under the system temp directory, named by process id, suite
    // and test name, so parallel runs and other tests never share files.
    Scratch() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path() / ("kompax-imagecompress-" + std::to_string(getpid()) +
                                            "-" + info->test_suite_name() + "-" + info->name());
        fs::create_directories(dir_);
    }
    // Removal takes an error_code so a folder that cannot be removed does not throw from the
    // destructor.
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

private:
    fs::path dir_;
};

// Keeps what the encoder sends so tests can inspect it. Every op is recorded in order, but only
// ImageSinkData calls add bytes. Returning the full length reports that each call was taken whole.
class BufferSink : public ImageSink {
public:
    int32_t StreamSink(int32_t num, uint8_t* data, int32_t length, int32_t op) override {
        ops.push_back(op);
        lastNum = num;
        if (op == ImageSinkData) bytes.insert(bytes.end(), data, data + length);
        return length;
    }
    std::vector<uint8_t> bytes;
    std::vector<int32_t> ops;
    int32_t lastNum = -1;
};

// Holds an image as packed rows: 8-bit samples interleaved per pixel, or 1-bit samples packed most
// significant bit first.
struct ImageCompressImage {
    int w, h, samples, bits;
    std::vector<uint8_t> data;  // packed rows
    // A 1-bit row rounds up to whole bytes; for example a width of 101 gives 13 bytes. An 8-bit
    // row is width times samples, with no padding.
    size_t RowBytes() const {
        return bits == 1 ? size_t(samples) * ((size_t(w) + 7) / 8) : size_t(w) * samples;
    }
};

// Smooth shapes with a little noise: what a scanned photo gives a coder.
ImageCompressImage Photo(int w, int h, int samples, unsigned seed) {
    ImageCompressImage im{w, h, samples, 8, std::vector<uint8_t>(size_t(w) * h * samples)};
    // A fixed seed makes the same arguments give the same pixels. The thread test and the repeated
    // Flate encodes rely on this to compare bytes.
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> noise(-3, 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < samples; ++c) {
                // Each channel gets its own frequency and phase, so colour images have channels
                // that differ. The noise of plus or minus 3 is clamped to 0 to 255.
                const double v =
                    128 + 90 * std::sin(x * 0.05 * (c + 1) + y * 0.03) * std::cos(y * 0.04 - c);
                im.data[(size_t(y) * w + x) * samples + c] =
                    uint8_t(std::min(255.0, std::max(0.0, v + noise(rng))));
            }
    return im;
}

// Text-like strokes on white (0 bits), as a scanned page.
ImageCompressImage Bitmap(int w, int h, unsigned seed) {
    // This is a one-sample, one-bit image, so RowBytes rounds the width up to whole bytes.
    ImageCompressImage im{w, h, 1, 1, {}};
    im.data.assign(im.RowBytes() * h, 0);
    std::mt19937 rng(seed);
    // Strokes may start near an edge. The bounds check drops the pixels that fall outside, so no
    // stroke writes past the row.
    auto set = [&](int x, int y) {
        if (x >= 0 && y >= 0 && x < w && y < h)
            im.data[size_t(y) * im.RowBytes() + x / 8] |= uint8_t(0x80 >> (x % 8));
    };
    // There is about one stroke per 60 pixels, each 0 to 11 pixels long and running either across
    // or down.
    for (int k = 0; k < w * h / 60; ++k) {
        const int x = int(rng() % w), y = int(rng() % h), len = int(rng() % 12);
        const bool horizontal = rng() & 1;
        for (int i = 0; i < len; ++i) horizontal ? set(x + i, y) : set(x, y + i);
    }
    for (int y = 0; y < h; ++y) set(y % w, y);  // a diagonal reaching the edges
    return im;
}

// Collects what one encode produced. init is Init's answer, and 1 means the encoder was made. rows
// and finished record whether every WriteScanline call and Finish succeeded. count is the
// encoder's own bytesWritten, which is compared with the bytes the sink saw.
struct Encoded {
    int init = 0;
    bool rows = false, finished = false;
    std::vector<uint8_t> bytes;
    int64_t count = 0;
    std::vector<int32_t> ops;
    ImageCompress* keep = nullptr;
};

// This is the single path every test uses to encode: Init, colour space, optional quality, all
// rows, then Finish. The sink and encoder are local, so their results are copied out before
// returning.
Encoded Encode(const ImageCompressImage& im, uint16_t code, bool predictor = false,
               bool transform = false, int quality = -1, const char* space = nullptr) {
    BufferSink sink;
    ImageCompress enc;
    Encoded e;
    e.init = enc.Init(&sink, 7, code, im.w, im.h, im.bits, im.samples, predictor, transform);
    // If Init fails, nothing more is tried. init stays 0 and the other fields keep their defaults.
    if (!e.init) return e;
    // When no colour space is given, it follows the sample count: 1 gives gray, 3 gives RGB, and
    // anything else gives CMYK.
    enc.colorSpace = space ? space
                           : (im.samples == 1   ? "DeviceGray"
                              : im.samples == 3 ? "DeviceRGB"
                                                : "DeviceCMYK");
    // Only the JPEG, Flate and JPEG 2000 codes have a quality setter here. For other codes a
    // quality is accepted but has no effect.
    if (quality >= 0) {
        // Before the first row every coder takes its quality.
        bool taken = true;
        if (code == 7) taken = enc.SetJpegQuality(quality);
        if (code == 8) taken = enc.SetZipQuality(quality);
        if (code == 34712) taken = enc.SetJpxQuality(quality);
        EXPECT_TRUE(taken) << "code " << code;
    }
    e.rows = true;
    // The write comes before the && so every row is still sent after an earlier row fails. rows
    // then ends up true only if all rows succeeded.
    for (int y = 0; y < im.h; ++y)
        e.rows = enc.WriteScanline(im.data.data() + size_t(y) * im.RowBytes()) && e.rows;
    e.finished = enc.Finish();
    e.bytes = sink.bytes;
    e.count = enc.bytesWritten;
    e.ops = sink.ops;
    return e;
}

// The filter entries a caller writes for the code.
std::string FilterEntries(const ImageCompressImage& im, uint16_t code, bool predictor,
                          bool transform) {
    // The Columns entries below use the pixel width, and Rows uses the height.
    const std::string dims = std::to_string(im.w);
    switch (code) {
        case 2:
            return "/Filter /RunLengthDecode";
        case 3:
        case 4:
            // In PDF, K -1 marks Group 4 data and K 0 marks one-dimensional Group 3 data, matching
            // codes 4 and 3.
            return "/Filter /CCITTFaxDecode /DecodeParms << /K " +
                   std::string(code == 4 ? "-1" : "0") + " /Columns " + dims + " /Rows " +
                   std::to_string(im.h) + " /EndOfBlock false /BlackIs1 true >>";
        case 5:
            return "/Filter /LZWDecode";
        case 7:
            return std::string("/Filter /DCTDecode") +
                   (transform && im.samples == 3 ? " /DecodeParms << /ColorTransform 1 >>" : "");
        case 8:
            // These are the same conditions under which LayoutRules expects the encoder to
            // difference rows: switch on, 8 bits, three or four samples. In every other case,
            // plain FlateDecode is the right description.
            if (predictor && im.bits == 8 && im.samples >= 3)
                return "/Filter /FlateDecode /DecodeParms << /Predictor 2 /Colors " +
                       std::to_string(im.samples) + " /BitsPerComponent 8 /Columns " + dims + " >>";
            return "/Filter /FlateDecode";
        case 34712:
            return "/Filter /JPXDecode";
        default:
            // Code 1 and any unknown code get no filter, so the stream is read as raw samples.
            return "";
    }
}

std::string WrapPdf(const Scratch& dir, const ImageCompressImage& im, uint16_t code,
                    const Encoded& e, bool predictor, bool transform) {
    EtsTestPdf pdf;
    // Objects are numbered in the order they are added. This catalog is object 1, and the
    // references 2, 3, 4 and 5 rely on that numbering.
    pdf.Add("<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    // The MediaBox is the pixel size in points, so a 72 dpi render gives one device pixel per
    // image sample.
    pdf.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(im.w) + " " +
            std::to_string(im.h) +
            "] /Resources << /XObject << /Im0 5 0 R >> >> /Contents 4 0 R >>");
    // The content stream scales the unit image square to the full page.
    pdf.AddStream("<< >>", "q " + std::to_string(im.w) + " 0 0 " + std::to_string(im.h) +
                               " 0 0 cm /Im0 Do Q");
    const char* space = im.samples == 1   ? "/DeviceGray"
                        : im.samples == 3 ? "/DeviceRGB"
                                          : "/DeviceCMYK";
    pdf.AddStream("<< /Type /XObject /Subtype /Image /Width " + std::to_string(im.w) + " /Height " +
                      std::to_string(im.h) + " /ColorSpace " + space + " /BitsPerComponent " +
                      std::to_string(im.bits) + " " +
                      FilterEntries(im, code, predictor, transform) + " >>",
                  std::string(e.bytes.begin(), e.bytes.end()));
    // The file is named by code, so a later case with the same code in the same test overwrites
    // the earlier file.
    const std::string path = dir.Path("image-" + std::to_string(code) + ".pdf");
    std::ofstream(path, std::ios::binary) << pdf.Bytes();
    return path;
}

// Reads a binary PNM (P5 or P6) into 8-bit RGB.
bool ReadPnm(const std::string& path, int* w, int* h, std::vector<uint8_t>* rgb) {
    std::ifstream f(path, std::ios::binary);
    // Header fields, skipping "#" comment lines (Ghostscript writes one).
    auto field = [&](std::string* out) {
        while (f >> *out) {
            if ((*out)[0] != '#') return true;
            std::string rest;
            std::getline(f, rest);
        }
        return false;
    };
    std::string magic, ws, hs, ms;
    // Only a maximum value of 255 is accepted, so each sample is exactly one byte.
    if (!field(&magic) || !field(&ws) || !field(&hs) || !field(&ms) || ms != "255") return false;
    *w = std::stoi(ws);
    *h = std::stoi(hs);
    // This consumes the single whitespace byte that separates the header from the pixel data.
    f.get();
    const int channels = magic == "P6" ? 3 : (magic == "P5" ? 1 : 0);
    if (!channels) return false;
    std::vector<uint8_t> raw(size_t(*w) * *h * channels);
    // A file shorter than the header promises gives false rather than a partly filled picture.
    if (!f.read(reinterpret_cast<char*>(raw.data()), std::streamsize(raw.size()))) return false;
    rgb->resize(size_t(*w) * *h * 3);
    // A P5 gray sample is copied into all three channels, so gray and colour renders compare the
    // same way.
    for (size_t i = 0; i < size_t(*w) * *h; ++i)
        for (int c = 0; c < 3; ++c) (*rgb)[i * 3 + c] = raw[i * channels + (channels == 3 ? c : 0)];
    return true;
}

// Builds the picture a correct render should show, as 8-bit RGB.
std::vector<uint8_t> SourceRgb(const ImageCompressImage& im) {
    std::vector<uint8_t> rgb(size_t(im.w) * im.h * 3);
    for (int y = 0; y < im.h; ++y)
        for (int x = 0; x < im.w; ++x)
            for (int c = 0; c < 3; ++c) {
                uint8_t v;
                // A set bit becomes 255 and a clear bit becomes 0. Gray samples are repeated
                // across the three channels, and RGB samples are copied as they are.
                if (im.bits == 1)
                    v = (im.data[size_t(y) * im.RowBytes() + x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
                else
                    v = im.data[(size_t(y) * im.w + x) * im.samples + (im.samples == 3 ? c : 0)];
                rgb[(size_t(y) * im.w + x) * 3 + c] = v;
            }
    return rgb;
}

using kompax_test::Psnr;

// Renders page 1 with both renderers; answers each one's PSNR against the source.
std::vector<double> RenderPsnr(const Scratch& dir, const std::string& pdf,
                               const ImageCompressImage& im) {
    std::vector<double> out;
    const std::vector<uint8_t> want = SourceRgb(im);
    // Both renderers write into the same scratch folder, and each call overwrites the previous
    // picture.
    const std::string m = dir.Path("mu.ppm"), g = dir.Path("gs.ppm");
    int status = 0;
    // mutool's status is checked before its output is read, so a failed render shows up both as a
    // status failure and as a missing picture.
    Shell("mutool draw -q -r 72 -c rgb -o " + m + " " + pdf + " 1", &status);
    int w = 0, h = 0;
    std::vector<uint8_t> got;
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(ReadPnm(m, &w, &h, &got)) << "mutool gave no picture";
    // Only mutool's picture size is checked. Ghostscript's picture is compared through PSNR alone.
    EXPECT_EQ(w, im.w);
    EXPECT_EQ(h, im.h);
    out.push_back(Psnr(got, want));
    Shell("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=ppmraw -r72 -sOutputFile=" + g + " " + pdf,
          &status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(ReadPnm(g, &w, &h, &got)) << "gs gave no picture";
    out.push_back(Psnr(got, want));
    return out;
}

// Both renderers the pixel checks compare with.
#define REQUIRE_RENDERERS()            \
    do {                               \
        KOMPAX_REQUIRE_TOOL("mutool"); \
        KOMPAX_REQUIRE_TOOL("gs");     \
    } while (0)

// Every lossless code must come back exactly through both renderers. Flate runs at levels 9 and 1
// and with the predictor, and JPEG 2000 runs at quality 100.
TEST(ImageCompress, LosslessCodesRenderExactly) {
    REQUIRE_RENDERERS();
    Scratch dir;
    const ImageCompressImage gray = Photo(67, 45, 1, 1), rgb = Photo(53, 31, 3, 2),
                             bits = Bitmap(101, 57, 3);
    struct Case {
        const ImageCompressImage* im;
        uint16_t code;
        bool predictor;
        int quality;
    } cases[] = {
        {&gray, 1, false, -1},      {&rgb, 1, false, -1},      {&bits, 1, false, -1},
        {&gray, 2, false, -1},      {&rgb, 2, false, -1},      {&bits, 2, false, -1},
        {&bits, 3, false, -1},      {&bits, 4, false, -1},     {&gray, 5, false, -1},
        {&rgb, 5, false, -1},       {&bits, 5, false, -1},     {&gray, 8, false, 9},
        {&rgb, 8, true, -1},        {&rgb, 8, false, 1},       {&bits, 8, true, -1},
        {&gray, 34712, false, 100}, {&rgb, 34712, false, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("code " + std::to_string(c.code) + " samples " +
                     std::to_string(c.im->samples) + " bits " + std::to_string(c.im->bits));
        const Encoded e = Encode(*c.im, c.code, c.predictor, false, c.quality);
        ASSERT_EQ(e.init, 1);
        ASSERT_TRUE(e.rows);
        ASSERT_TRUE(e.finished);
        EXPECT_EQ(e.count, int64_t(e.bytes.size()));
        const std::string pdf = WrapPdf(dir, *c.im, c.code, e, c.predictor, false);
        for (double p : RenderPsnr(dir, pdf, *c.im))
            EXPECT_EQ(p, kompax_test::kPsnrEqual) << "not exact";
    }
}

// Four-sample images: qpdf's decoding of the stream gives the rows back.
TEST(ImageCompress, CmykDecodesExactlyWithQpdf) {
    // The renderers convert CMYK to RGB by their own rules, so exactness is checked on the decoded
    // stream instead. Object 5 is the image that WrapPdf writes.
    KOMPAX_REQUIRE_TOOL("qpdf");
    Scratch dir;
    const ImageCompressImage cmyk = Photo(37, 23, 4, 8);
    struct Case {
        uint16_t code;
        bool predictor;
    } cases[] = {{8, true}, {8, false}, {5, false}, {2, false}, {1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("code " + std::to_string(c.code));
        const Encoded e = Encode(cmyk, c.code, c.predictor);
        ASSERT_TRUE(e.finished);
        const std::string pdf = WrapPdf(dir, cmyk, c.code, e, c.predictor, false);
        const std::string decoded =
            RunShellCommand("qpdf --show-object=5 --filtered-stream-data " + pdf);
        // qpdf undoes the filter and any predictor, so the output must equal the packed source
        // samples byte for byte.
        EXPECT_EQ(decoded, std::string(cmyk.data.begin(), cmyk.data.end()));
    }
}

// Each case sets its own PSNR floor in decibels. The floors are lower for RGB than for gray, and
// the RGB JPEG cases cover both the transform on and off.
TEST(ImageCompress, LossyCodesRenderAbovePsnrFloor) {
    REQUIRE_RENDERERS();
    Scratch dir;
    const ImageCompressImage gray = Photo(130, 90, 1, 4), rgb = Photo(250, 230, 3, 5);
    struct Case {
        const ImageCompressImage* im;
        uint16_t code;
        bool transform;
        int quality;
        double floor;
    } cases[] = {
        {&gray, 7, false, 90, 38},     {&rgb, 7, true, 90, 33},      {&rgb, 7, false, 75, 33},
        {&gray, 34712, false, 80, 35}, {&rgb, 34712, false, 80, 33},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("code " + std::to_string(c.code) + " samples " +
                     std::to_string(c.im->samples));
        const Encoded e = Encode(*c.im, c.code, false, c.transform, c.quality);
        ASSERT_EQ(e.init, 1);
        ASSERT_TRUE(e.finished);
        const std::string pdf = WrapPdf(dir, *c.im, c.code, e, false, c.transform);
        for (double p : RenderPsnr(dir, pdf, *c.im)) EXPECT_GT(p, c.floor);
    }
}

// A CMYK JPEG renders as the same samples uncompressed do (no reader inverts it).
TEST(ImageCompress, CmykJpegRendersLikeTheRawSamples) {
    REQUIRE_RENDERERS();
    Scratch dir;
    const ImageCompressImage cmyk = Photo(96, 64, 4, 14);
    // The raw image serves as the reference instead of the source. Both files go through the same
    // CMYK conversion in a renderer, so any difference left comes from the JPEG coding.
    const Encoded raw = Encode(cmyk, 1), jpeg = Encode(cmyk, 7, false, false, 92);
    ASSERT_TRUE(raw.finished && jpeg.finished);
    const std::string rawPdf = WrapPdf(dir, cmyk, 1, raw, false, false);
    const std::string jpegPath = dir.Path("cmyk-jpeg.pdf");
    fs::copy_file(WrapPdf(dir, cmyk, 7, jpeg, false, false), jpegPath);
    // Each renderer is compared only with itself, because the two renderers may convert CMYK
    // differently.
    for (const std::string tool : {"mutool", "gs"}) {
        std::vector<uint8_t> pictures[2];
        const std::string files[2] = {rawPdf, jpegPath};
        for (int i = 0; i < 2; ++i) {
            const std::string out = dir.Path("r.ppm");
            if (tool == "mutool")
                Shell("mutool draw -q -r 72 -c rgb -o " + out + " " + files[i] + " 1");
            else
                Shell("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=ppmraw -r72 -sOutputFile=" + out +
                      " " + files[i]);
            int w = 0, h = 0;
            ASSERT_TRUE(ReadPnm(out, &w, &h, &pictures[i])) << tool;
        }
        EXPECT_GT(Psnr(pictures[0], pictures[1]), 30) << tool;
    }
}

// The segments of a JPEG stream: marker and payload.
std::vector<std::pair<int, std::vector<uint8_t>>> JpegSegments(const std::vector<uint8_t>& b) {
    std::vector<std::pair<int, std::vector<uint8_t>>> out;
    // Scanning starts at 2 to skip the start-of-image marker.
    size_t i = 2;
    while (i + 4 <= b.size() && b[i] == 0xFF) {
        const int marker = b[i + 1];
        // A segment's length counts its own two length bytes, so the payload runs from i+4 to
        // i+2+len. For example, a length of 67 gives a 65-byte payload and the next marker at
        // i+69.
        const size_t len = size_t(b[i + 2]) << 8 | b[i + 3];
        out.push_back({marker, std::vector<uint8_t>(b.begin() + i + 4, b.begin() + i + 2 + len)});
        // The start-of-scan segment is followed by entropy-coded data that has no length, so the
        // walk stops there.
        if (marker == 0xDA) break;
        i += 2 + len;
    }
    return out;
}

TEST(ImageCompress, JpegCarriesAdobeMarkerTablesAndSubsampling) {
    struct Case {
        int w, h, samples;
        bool transform;
        // transformFlag is the Adobe segment's transform byte, and hs and vs are the first
        // component's sampling factors. With the transform on, the three-sample cases pin the
        // factors the encoder picks for each size. With it off, or for gray and four samples,
        // every case expects 1x1 and a flag of 0.
        int transformFlag, hs, vs;
    } cases[] = {
        {150, 150, 3, true, 1, 1, 1}, {300, 300, 3, true, 1, 1, 2},  {500, 300, 3, true, 1, 2, 2},
        {300, 700, 3, true, 1, 2, 2}, {300, 300, 3, false, 0, 1, 1}, {64, 40, 1, true, 0, 1, 1},
        {40, 30, 4, false, 0, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " samples " +
                     std::to_string(c.samples));
        const ImageCompressImage im = Photo(c.w, c.h, c.samples, 9);
        const Encoded e = Encode(im, 7, false, c.transform, 80);
        ASSERT_TRUE(e.finished);
        const std::vector<uint8_t>& b = e.bytes;
        ASSERT_GT(b.size(), 4u);
        // The stream must begin with the start-of-image marker and end with the end-of-image
        // marker.
        EXPECT_EQ(b[0], 0xFF);
        EXPECT_EQ(b[1], 0xD8);
        EXPECT_EQ(b[b.size() - 2], 0xFF);
        EXPECT_EQ(b[b.size() - 1], 0xD9);
        bool adobe = false, jfif = false, dqt = false, dht = false;
        for (const auto& [marker, payload] : JpegSegments(b)) {
            // The Adobe segment holds "Adobe", then a 2-byte version and two 2-byte flag fields,
            // so the transform byte sits at index 11.
            if (marker == 0xEE && payload.size() >= 12 &&
                std::memcmp(payload.data(), "Adobe", 5) == 0) {
                adobe = true;
                EXPECT_EQ(payload[11], c.transformFlag);
            }
            jfif |= marker == 0xE0;
            dqt |= marker == 0xDB;
            dht |= marker == 0xC4;
            // In the baseline frame header, index 5 is the component count and index 7 is the
            // first component's sampling byte, with horizontal in the high nibble and vertical in
            // the low.
            if (marker == 0xC0) {
                ASSERT_EQ(payload[5], c.samples);
                EXPECT_EQ(payload[7] >> 4, c.hs);
                EXPECT_EQ(payload[7] & 15, c.vs);
            }
        }
        EXPECT_TRUE(adobe);
        // The stream must carry no JFIF segment, only the Adobe one, alongside its quantisation
        // and Huffman tables.
        EXPECT_FALSE(jfif);
        EXPECT_TRUE(dqt);
        EXPECT_TRUE(dht);
    }
}

TEST(ImageCompress, RunLengthEndsWithEndOfData) {
    const ImageCompressImage im = Photo(40, 10, 1, 11);
    const Encoded e = Encode(im, 2);
    ASSERT_TRUE(e.finished);
    ASSERT_FALSE(e.bytes.empty());
    EXPECT_EQ(e.bytes.back(), 128);
    // Decoding the runs by hand gives the rows back, and the 128 is the last byte used.
    std::vector<uint8_t> out;
    size_t i = 0;
    // A count n below 128 copies the next n+1 bytes. A count above 128 repeats the next byte 257-n
    // times, so 255 gives 2 copies. A count of 128 ends the data.
    while (i < e.bytes.size() && e.bytes[i] != 128) {
        const int n = e.bytes[i++];
        if (n < 128) {
            out.insert(out.end(), e.bytes.begin() + i, e.bytes.begin() + i + n + 1);
            i += size_t(n) + 1;
        } else {
            out.insert(out.end(), size_t(257 - n), e.bytes[i++]);
        }
    }
    // The decoder must have stopped on the final byte. An earlier 128 would leave undecoded bytes
    // behind it.
    EXPECT_EQ(i, e.bytes.size() - 1);
    EXPECT_EQ(out, im.data);
}

TEST(ImageCompress, LayoutRules) {
    BufferSink sink;
    {
        ImageCompress enc;
        // A row of 10 one-bit pixels rounds up to 2 bytes.
        ASSERT_EQ(enc.Init(&sink, 1, 1, 10, 3, 1, 1, false, false), 1);
        EXPECT_EQ(enc.RowBytes(), 2u);  // a 1-bit row of 10 pixels
    }
    {
        ImageCompress enc;
        // JPEG 2000 RGB rows are buffered with four bytes per pixel, so 10 pixels take 40 bytes.
        ASSERT_EQ(enc.Init(&sink, 1, 34712, 10, 3, 8, 3, false, false), 1);
        EXPECT_EQ(enc.RowBytes(), 40u);  // RGB buffered in four bytes per pixel
    }
    // The predictor the Flate data carries: each row differenced (TIFF predictor 2, a sample
    // less the one a pixel before it) only for 8-bit rows of three or four samples with the
    // switch on; otherwise the rows as they are.
    struct Case {
        int bits, samples;
        bool predictor;
        bool differenced;
    } predictors[] = {{8, 3, true, true},
                      {8, 4, true, true},
                      {8, 1, true, false},
                      {1, 1, true, false},
                      {8, 3, false, false}};
    for (const Case& c : predictors) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits, " + std::to_string(c.samples) +
                     " samples, switch " + (c.predictor ? "on" : "off"));
        const ImageCompressImage im = c.bits == 1 ? Bitmap(16, 2, 13) : Photo(16, 2, c.samples, 13);
        const Encoded e = Encode(im, 8, c.predictor);
        ASSERT_TRUE(e.finished);
        std::vector<uint8_t> rows(im.data.size());
        uLongf size = uLongf(rows.size());
        // zlib's uncompress reads the raw Flate stream directly. The buffer is sized to the
        // source, and the size check confirms nothing is missing.
        ASSERT_EQ(uncompress(rows.data(), &size, e.bytes.data(), uLong(e.bytes.size())), Z_OK);
        ASSERT_EQ(size, rows.size());
        std::vector<uint8_t> want = im.data;
        if (c.differenced) {
            const size_t rowBytes = im.RowBytes();
            // Columns are walked from right to left so each subtraction uses its left neighbour
            // before that neighbour is changed. For example, an RGB row 10,20,30,15,25,35 becomes
            // 10,20,30,5,5,5.
            for (size_t y = 0; y < size_t(im.h); ++y)
                for (size_t x = rowBytes; x-- > size_t(c.samples);)
                    want[y * rowBytes + x] = uint8_t(want[y * rowBytes + x] -
                                                     want[y * rowBytes + x - size_t(c.samples)]);
        }
        EXPECT_EQ(rows, want);
    }
    ImageCompress flate;
    ASSERT_EQ(flate.Init(&sink, 1, 8, 16, 2, 8, 1, false, false), 1);
    // A Flate encoder refuses a JPEG quality but accepts a zip level, even one outside the range.
    EXPECT_FALSE(flate.SetJpegQuality(50));
    EXPECT_TRUE(flate.SetZipQuality(0));
    // Levels outside 1 to 9 become 6.
    const ImageCompressImage im = Photo(64, 64, 1, 12);
    const Encoded six = Encode(im, 8, false, false, 6);
    // Levels 0 and 12 give the same bytes as level 6, and level 1 gives different bytes. This
    // shows the out-of-range levels really became 6.
    EXPECT_EQ(Encode(im, 8, false, false, 0).bytes, six.bytes);
    EXPECT_EQ(Encode(im, 8, false, false, 12).bytes, six.bytes);
    EXPECT_NE(Encode(im, 8, false, false, 1).bytes, six.bytes);
}

TEST(ImageCompress, SinkSeesBeginDataEndAndTheCount) {
    const ImageCompressImage im = Photo(300, 300, 3, 13);
    // Every code that takes three 8-bit samples is checked, with the predictor, transform and
    // quality all given.
    for (uint16_t code : {1, 2, 5, 7, 8, 34712}) {
        const Encoded e = Encode(im, code, true, true, 60);
        ASSERT_TRUE(e.finished) << code;
        ASSERT_GE(e.ops.size(), 3u);
        EXPECT_EQ(e.ops.front(), ImageSinkBegin);
        EXPECT_EQ(e.ops.back(), ImageSinkEnd);
        // Between the first Begin and the last End, every op must be data. A second Begin or an
        // early End fails the test.
        for (size_t i = 1; i + 1 < e.ops.size(); ++i) EXPECT_EQ(e.ops[i], ImageSinkData);
        EXPECT_EQ(e.count, int64_t(e.bytes.size())) << code;
    }
}

TEST(ImageCompress, RefusesWhatACodecCannotTake) {
    BufferSink sink;
    struct Case {
        uint16_t code;
        int w, h, bits, samples;
    } cases[] = {
        {7, 10, 10, 1, 1},            // 1-bit rows never reach JPEG
        {34712, 10, 10, 1, 1},        // nor JPEG 2000
        {34712, 20000, 20000, 8, 3},  // over the JPEG 2000 buffer bound
        {3, 10, 10, 8, 1},            // CCITT is for bitmaps
        {34715, 10, 10, 1, 1},        // JBIG2 is not coded at all
        {7, 10, 10, 8, 2},            // JPEG of two samples
        {6, 10, 10, 8, 1},            // no such code
        {8, 0, 10, 8, 1},             // empty
        {8, 10, 10, 16, 1},           // 16-bit rows are reduced by the caller
    };
    for (const Case& c : cases) {
        ImageCompress enc;
        // Each refused Init answers 0 and leaves a message. The encoder must then refuse rows and
        // Finish too.
        EXPECT_EQ(enc.Init(&sink, 1, c.code, c.w, c.h, c.bits, c.samples, false, false), 0)
            << c.code << " " << c.w << "x" << c.h;
        EXPECT_FALSE(enc.Error().empty());
        uint8_t row[64] = {};
        EXPECT_FALSE(enc.WriteScanline(row));
        EXPECT_FALSE(enc.Finish());
    }
    // One sink is shared by all the refused cases, so an empty op list shows that none of them
    // sent even a Begin.
    EXPECT_TRUE(sink.ops.empty()) << "nothing reached the sink";
    // Finishing before every row has come fails the image.
    ImageCompress enc;
    // This is a valid 16-row JPEG that receives only one row, so Finish must fail.
    ASSERT_EQ(enc.Init(&sink, 1, 7, 16, 16, 8, 1, false, false), 1);
    uint8_t row[16] = {};
    EXPECT_TRUE(enc.WriteScanline(row));
    EXPECT_FALSE(enc.Finish());
}

TEST(ImageCompress, ThreadsGiveTheSameBytes) {
    const ImageCompressImage gray = Photo(120, 90, 1, 21), rgb = Photo(200, 150, 3, 22),
                             bits = Bitmap(300, 200, 23);
    struct Job {
        const ImageCompressImage* im;
        uint16_t code;
    } jobs[] = {{&bits, 2}, {&bits, 3}, {&bits, 4},     {&gray, 5},
                {&rgb, 7},  {&rgb, 8},  {&gray, 34712}, {&rgb, 34712}};
    std::vector<std::vector<uint8_t>> want;
    // The expected bytes are made serially, before any thread starts.
    for (const Job& j : jobs) want.push_back(Encode(*j.im, j.code, true, true, 70).bytes);
    std::vector<std::thread> threads;
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 2; ++round)
                for (size_t k = 0; k < std::size(jobs); ++k) {
                    const size_t i = (k + size_t(t)) % std::size(jobs);
                    if (Encode(*jobs[i].im, jobs[i].code, true, true, 70).bytes != want[i])
                        ++mismatches[size_t(t)];
                }
        });
    for (auto& t : threads) t.join();
    for (int m : mismatches) EXPECT_EQ(m, 0);
}

// libjpeg's errors come back as a failed image with libjpeg's message; the process goes on.
TEST(JpegStreamEncoder, LibjpegErrorsFailTheImage) {
    std::vector<uint8_t> out;
    JpegStreamEncoder enc(
        [](void* user, uint8_t* b, size_t n) {
            static_cast<std::vector<uint8_t>*>(user)->insert(
                static_cast<std::vector<uint8_t>*>(user)->end(), b, b + n);
        },
        &out);
    ASSERT_TRUE(enc.Setup(16, 16, 1, false, 1, 1));
    std::vector<uint8_t> row(16, 100);
    // Only 5 of the 16 rows are written before Finish.
    for (int y = 0; y < 5; ++y) ASSERT_TRUE(enc.WriteRow(row.data()));
    EXPECT_FALSE(enc.Finish());
    // The message must be libjpeg's own. After the failure, the encoder also refuses any further
    // row.
    EXPECT_NE(enc.Error().find("too few scanlines"), std::string::npos) << enc.Error();
    EXPECT_FALSE(enc.WriteRow(row.data()));
}

// libtiff's errors stay on the handle: nothing is printed, the first message is kept.
TEST(TIFFSubvertOpen, ErrorsGoToTheHandleNotTheProcess) {
    TIFFSubvertClient client;
    // The mode "x", the mode "wZ" and a null client are all refused without a handle.
    EXPECT_EQ(TIFFSubvertOpen(&client, "x"), nullptr);
    EXPECT_EQ(TIFFSubvertOpen(&client, "wZ"), nullptr);
    EXPECT_EQ(TIFFSubvertOpen(nullptr, "w"), nullptr);
    // stderr is captured from here on to show that libtiff's warnings and errors are not printed.
    testing::internal::CaptureStderr();
    TIFF* tif = TIFFSubvertOpen(&client, "w");
    ASSERT_NE(tif, nullptr);
    // A TIFF header is 8 bytes, so the client's position shows the header reached it.
    EXPECT_GE(client.position, 8u) << "the header went to the inactive client";
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 8u);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 2u);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(8));  // Group 4 takes 1 bit only
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    uint8_t row[8] = {};
    // Group 4 with 8-bit samples makes the write fail, so an error is recorded on the handle.
    EXPECT_NE(TIFFWriteScanline(tif, row, 0, 0), 1);
    TIFFClose(tif);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(client.error.empty());
}

TEST(EtsEncodeJpx, BudgetFromQualityAndLosslessAtFullQuality) {
    // A quality of 1.0 or 0.0 gives a budget of 0, while 0.8 on a million pixels gives 100000
    // bytes.
    EXPECT_EQ(ets_jpx_budget(0.8f, 1000, 1000), 100000u);
    EXPECT_EQ(ets_jpx_budget(1.0f, 1000, 1000), 0u);
    EXPECT_EQ(ets_jpx_budget(0.0f, 1000, 1000), 0u);
    // A noisy image stays within its budget (plus the file boxes).
    const ImageCompressImage im = Photo(256, 256, 3, 31);
    // The RGB samples are copied into four bytes per pixel, with the fourth byte left at 255. This
    // is the layout that RowBytes reports for JPEG 2000 RGB.
    std::vector<uint8_t> buffer(size_t(256) * 256 * 4, 255);
    for (size_t i = 0; i < size_t(256) * 256; ++i) std::memcpy(&buffer[i * 4], &im.data[i * 3], 3);
    std::vector<uint8_t> out;
    std::string why;
    ASSERT_EQ(ets_encode_jpx(3, 256, 256, 8, 256 * 4, 32, buffer.data(), buffer.size(), 0.5f, &out,
                             "DeviceRGB", &why),
              0)
        << why;
    // The 400 bytes above the budget allow for the JP2 boxes around the codestream.
    EXPECT_LE(out.size(), ets_jpx_budget(0.5f, 256, 256) + 400);
    // A JP2 signature box first.
    ASSERT_GT(out.size(), 12u);
    // Bytes 4 to 8 of the first box are its type, which must be the JP2 signature.
    EXPECT_EQ(std::string(out.begin() + 4, out.begin() + 8), "jP  ");
    // Failures answer non-zero, never end the process.
    EXPECT_NE(ets_encode_jpx(3, 256, 256, 8, 256 * 4, 32, buffer.data(), 100, 0.5f, &out,
                             "DeviceRGB", &why),
              0);
    // Two components are refused and answer non-zero.
    EXPECT_NE(ets_encode_jpx(2, 256, 256, 8, 256 * 4, 32, buffer.data(), buffer.size(), 0.5f, &out,
                             "DeviceRGB", &why),
              0);
}

TEST(EtsEncodeJpx, IndexedImagesAreLossless) {
    KOMPAX_REQUIRE_TOOL("opj_decompress");
    Scratch dir;
    const ImageCompressImage im = Photo(70, 66, 1, 41);
    std::vector<uint8_t> out;
    std::string why;
    // The Indexed case must come back exact even at quality 0.3.
    ASSERT_EQ(ets_encode_jpx(1, 70, 66, 8, 70, 8, im.data.data(), im.data.size(), 0.3f, &out,
                             "Indexed", &why),
              0)
        << why;
    const std::string jp2 = dir.Path("i.jp2"), pgm = dir.Path("i.pgm");
    std::ofstream(jp2, std::ios::binary)
        .write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
    int status = 0;
    // opj_decompress writes a gray PGM. ReadPnm repeats each sample across three channels, which
    // matches SourceRgb's expansion of the gray source.
    Shell("opj_decompress -i " + jp2 + " -o " + pgm, &status);
    ASSERT_EQ(status, 0);
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(ReadPnm(pgm, &w, &h, &rgb));
    EXPECT_EQ(rgb, SourceRgb(im));
}

}  // namespace
