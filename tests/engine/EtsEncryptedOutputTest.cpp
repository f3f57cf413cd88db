// Encrypted outputs render exactly as the unencrypted outputs of the same run: one-image pages
// of every kind the engine rewrites, with every encoder and both key lengths, and every corpus
// file that opens (default image settings, every page). A string written while an image's data
// is being encrypted (an Indexed palette) must never disturb that image's cipher.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/EtsEngine.h"
#include "engine/base/EtsLog.h"
#include "engine/options/EtsOptionTable.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/EtsTestPdf.h"
#include "tests/support/KompaxTest.h"

namespace fs = std::filesystem;

namespace {

using enginetest::Quiet;
using enginetest::SetDeleter;

std::string Deflate(const std::string& data) {
    uLongf size = compressBound(uLong(data.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>(data.data()),
              uLong(data.size()), 6);
    out.resize(size);
    return out;
}

// Samples of a w x h raster with n components of `bits` bits, a pattern with edges and ramps.
std::string Raster(int w, int h, int n, int bits) {
    const int rowBits = w * n * bits;
    const int rowBytes = (rowBits + 7) / 8;
    std::string s(size_t(rowBytes) * size_t(h), '\0');
    const int maxv = (1 << bits) - 1;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < n; ++c) {
                int v = ((x * (c + 2) + y * (5 - c)) / 3 + ((x / 7 + y / 5) % 2) * 97) % (maxv + 1);
                const int bit = (x * n + c) * bits;
                for (int b = 0; b < bits; ++b) {
                    if (v & (1 << (bits - 1 - b))) {
                        const int at = bit + b;
                        s[size_t(y) * size_t(rowBytes) + size_t(at / 8)] |= char(0x80 >> (at % 8));
                    }
                }
            }
        }
    }
    return s;
}

// A palette of `entries` RGB colours as a literal PDF string (binary bytes escaped in octal).
std::string Palette(int entries) {
    std::string text = "(";
    for (int i = 0; i < entries * 3; ++i) {
        char esc[8];
        std::snprintf(esc, sizeof(esc), "\\%03o", unsigned((i * 53 + 17) & 255));
        text += esc;
    }
    return text + ")";
}

struct ImageKind {
    const char* name;
    const char* dict;  // the image dictionary without /Length, /Filter, /Width, /Height
    int n;             // components of the raster
    int bits;
    const char* cls;         // "Mono", "Gray" or "Color": the class whose encoder applies
    const char* extra = "";  // a soft or stencil mask object (number 6) when set
};

constexpr int kW = 96, kH = 80;

// One page drawing one image (object 5), an optional mask (object 6) and a string in the
// page's /Info-like dictionary, so strings and streams are interleaved in the output.
std::string OneImagePdf(const std::string& path, const ImageKind& kind) {
    EtsTestPdf pdf;
    pdf.Add("<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.Add(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
        "/Resources << /XObject << /Im1 5 0 R >> >> /PieceName (page \\001 text) >>");
    pdf.AddStream("<< >>", "0 0 1 rg 0 0 200 200 re f q 150 0 0 125 20 30 cm /Im1 Do Q\n");
    const std::string size = " /Width " + std::to_string(kW) + " /Height " + std::to_string(kH);
    std::string dict = std::string("<< /Type /XObject /Subtype /Image /Filter /FlateDecode") +
                       size + " " + kind.dict;
    if (*kind.extra)
        dict += std::string(" ") +
                (std::string(kind.extra) == "smask" ? "/SMask 6 0 R" : "/Mask 6 0 R");
    pdf.AddStream(dict + " >>", Deflate(Raster(kW, kH, kind.n, kind.bits)));
    if (std::string(kind.extra) == "smask") {
        pdf.AddStream(
            "<< /Type /XObject /Subtype /Image /ColorSpace /DeviceGray "
            "/BitsPerComponent 8 /Filter /FlateDecode" +
                size + " >>",
            Deflate(Raster(kW, kH, 1, 8)));
    } else if (std::string(kind.extra) == "stencil") {
        pdf.AddStream(
            "<< /Type /XObject /Subtype /Image /ImageMask true /Decode [1 0] "
            "/Filter /FlateDecode" +
                size + " >>",
            Deflate(Raster(kW, kH, 1, 1)));
    }
    std::ofstream(path, std::ios::binary) << pdf.Bytes();
    return path;
}

// Runs the engine with the tags given as name/value pairs; answers its result.
int EncryptedOutputOptimize(const std::string& in, const std::string& out,
                            const std::vector<std::pair<std::string, std::string>>& tags) {
    std::unique_ptr<EtsTagSet, SetDeleter> set(etsopt_initialize(ets_option_table(), 0));
    for (const auto& t : tags)
        EXPECT_EQ(etsopt_put(set.get(), t.first.c_str(), t.second.c_str()), 0);
    Quiet quiet;
    EtsLogScope scope(quiet);
    return ets_optimize(in.c_str(), out.c_str(), nullptr, nullptr, set.get());
}

// Every page rendered by mutool at `dpi` (gray), with its exit status; empty when it failed.
std::string Render(const std::string& pdf, int dpi, int* status) {
    return RunShellCommand("mutool draw -q -r " + std::to_string(dpi) + " -c gray -F pgm -o - '" +
                               pdf + "' 2>/dev/null",
                           status);
}

const char* const kMonoEncoders[] = {"CCITTFaxEncode", "CCITTFax3Encode", "FlateEncode",
                                     "LZWEncode",      "RunLengthEncode", ""};
const char* const kColorEncoders[] = {"DCTEncode", "FlateEncode", "LZWEncode", "JPXEncode", ""};

// Three shards of the kinds below, each a test of its own, so that each stays short.
class EtsEncryptedOutput : public ::testing::TestWithParam<int> {};

TEST_P(EtsEncryptedOutput, EveryImageKindAndEncoderRendersAsThePlainOutput) {
    KOMPAX_REQUIRE_TOOL("mutool");
    KOMPAX_REQUIRE_TOOL("qpdf");
    const std::string pal1 =
        "/ColorSpace [/Indexed /DeviceRGB 1 " + Palette(2) + "] /BitsPerComponent 1";
    const std::string pal2 =
        "/ColorSpace [/Indexed /DeviceRGB 3 " + Palette(4) + "] /BitsPerComponent 2";
    const std::string pal4 =
        "/ColorSpace [/Indexed /DeviceRGB 15 " + Palette(16) + "] /BitsPerComponent 4";
    const std::string pal8 =
        "/ColorSpace [/Indexed /DeviceRGB 255 " + Palette(256) + "] /BitsPerComponent 8";
    const ImageKind kinds[] = {
        {"indexed-1", pal1.c_str(), 1, 1, "Color"},
        {"indexed-2", pal2.c_str(), 1, 2, "Color"},
        {"indexed-4", pal4.c_str(), 1, 4, "Color"},
        {"indexed-8", pal8.c_str(), 1, 8, "Color"},
        {"indexed-8-smask", pal8.c_str(), 1, 8, "Color", "smask"},
        {"mono", "/ColorSpace /DeviceGray /BitsPerComponent 1", 1, 1, "Mono"},
        {"mono-decode", "/ColorSpace /DeviceGray /BitsPerComponent 1 /Decode [1 0]", 1, 1, "Mono"},
        {"stencil", "/ImageMask true", 1, 1, "Mono"},
        {"gray", "/ColorSpace /DeviceGray /BitsPerComponent 8", 1, 8, "Gray"},
        {"gray-decode", "/ColorSpace /DeviceGray /BitsPerComponent 8 /Decode [1 0]", 1, 8, "Gray"},
        {"rgb", "/ColorSpace /DeviceRGB /BitsPerComponent 8", 3, 8, "Color"},
        {"rgb-smask", "/ColorSpace /DeviceRGB /BitsPerComponent 8", 3, 8, "Color", "smask"},
        {"rgb-stencil-mask", "/ColorSpace /DeviceRGB /BitsPerComponent 8", 3, 8, "Color",
         "stencil"},
        {"rgb-colour-key", "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Mask [0 40 0 40 0 40]", 3,
         8, "Color"},
        {"cmyk", "/ColorSpace /DeviceCMYK /BitsPerComponent 8", 4, 8, "Color"},
        {"cmyk-decode", "/ColorSpace /DeviceCMYK /BitsPerComponent 8 /Decode [1 0 1 0 1 0 1 0]", 4,
         8, "Color"},
        {"rgb-16", "/ColorSpace /DeviceRGB /BitsPerComponent 16", 3, 16, "Color"},
        {"gray-16", "/ColorSpace /DeviceGray /BitsPerComponent 16", 1, 16, "Gray"},
    };
    const std::string dir = kompax_test::ScratchDir();
    int rewritten = 0, compared = 0, index = 0;
    for (const ImageKind& kind : kinds) {
        if (index++ % 3 != GetParam()) continue;
        const std::string in = OneImagePdf(dir + "/" + kind.name + ".pdf", kind);
        const bool mono = std::string(kind.cls) == "Mono";
        for (const char* encoder :
             mono
                 ? std::vector<const char*>(std::begin(kMonoEncoders), std::end(kMonoEncoders))
                 : std::vector<const char*>(std::begin(kColorEncoders), std::end(kColorEncoders))) {
            const std::string cls = kind.cls;
            std::vector<std::pair<std::string, std::string>> tags = {
                {"PreventGrowth", "false"},
                {cls + "ImageResolution", "72"},
                {"Encode" + cls + "Images", *encoder ? "true" : "false"},
            };
            if (*encoder) tags.emplace_back(cls + "ImageFilter", encoder);
            const std::string what = std::string(kind.name) + " " + (*encoder ? encoder : "none");
            const std::string plain = dir + "/plain.pdf";
            ASSERT_EQ(EncryptedOutputOptimize(in, plain, tags), ETS_DONE) << what;
            int status = 0;
            const std::string reference = Render(plain, 50, &status);
            ASSERT_EQ(status, 0) << what;
            ASSERT_FALSE(reference.empty()) << what;
            if (RunShellCommand("qpdf --show-object=5 '" + plain + "'") !=
                RunShellCommand("qpdf --show-object=5 '" + in + "'")) {
                ++rewritten;
            }
            for (const char* bits : {"40", "128"}) {
                auto encTags = tags;
                encTags.emplace_back("encrypt", "true");
                encTags.emplace_back("keyLength", bits);
                const std::string enc = dir + "/enc.pdf";
                ASSERT_EQ(EncryptedOutputOptimize(in, enc, encTags), ETS_DONE)
                    << what << " " << bits;
                int checkStatus = 0;
                const std::string check =
                    RunShellCommand("qpdf --check '" + enc + "' 2>&1", &checkStatus);
                EXPECT_EQ(checkStatus, 0) << what << " " << bits << "\n" << check;
                EXPECT_EQ(Render(enc, 50, &status), reference) << what << " " << bits;
                EXPECT_EQ(status, 0) << what << " " << bits;
                ++compared;
                fs::remove(enc);
            }
            fs::remove(plain);
        }
    }
    // Most cases rewrite the image (2- and 4-bit images are copied as they are).
    EXPECT_GT(rewritten, compared / 2 / 2);
}

INSTANTIATE_TEST_SUITE_P(Shards, EtsEncryptedOutput, ::testing::Range(0, 3));

// Every corpus file that opens: the encrypted output (40-bit key, default image settings)
// renders every page as the plain output does. Eight shards keep each test short; under the
// sanitizers, which run many times slower, a quarter of the files (a fixed spread) is enough
// to show a memory fault on these paths.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kCorpusStride = 4;
#else
constexpr int kCorpusStride = 1;
#endif

class EtsEncryptedCorpus : public ::testing::TestWithParam<int> {};

TEST_P(EtsEncryptedCorpus, EncryptedOutputsRenderAsPlainOnes) {
    KOMPAX_REQUIRE_CORPUS();
    KOMPAX_REQUIRE_TOOL("mutool");
    constexpr int kShards = 8;
    std::ifstream manifest(kompax_test::CorpusDir() + "/MANIFEST.tsv");
    std::string line;
    std::getline(manifest, line);
    const std::string dir = kompax_test::ScratchDir();
    int k = 0, done = 0;
    while (std::getline(manifest, line)) {
        const int at = k++;
        if (at % kCorpusStride != 0 || (at / kCorpusStride) % kShards != GetParam()) continue;
        const std::string path = kompax_test::CorpusDir() + "/" + line.substr(0, line.find('\t'));
        const std::string plain = dir + "/plain.pdf", enc = dir + "/enc.pdf";
        if (EncryptedOutputOptimize(path, plain, {}) != ETS_DONE) continue;
        ASSERT_EQ(EncryptedOutputOptimize(path, enc, {{"encrypt", "true"}}), ETS_DONE) << path;
        int plainStatus = 0, encStatus = 0;
        const std::string a = Render(plain, 12, &plainStatus);
        const std::string b = Render(enc, 12, &encStatus);
        EXPECT_EQ(encStatus, plainStatus) << path;
        EXPECT_TRUE(a == b) << path << ": encrypted output renders differently";
        ++done;
        fs::remove(plain);
        fs::remove(enc);
    }
    EXPECT_GT(done, 20 / kCorpusStride);
}

INSTANTIATE_TEST_SUITE_P(Shards, EtsEncryptedCorpus, ::testing::Range(0, 8));

}  // namespace
