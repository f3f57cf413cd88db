// The image plan on its own: image parameters and options in, a plan out. The compression
// ladder, the keep reasons, the sizes and the dictionary entries, each as a table of cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/decisions/EtsImagePlan.h"
#include "engine/encoders/EtsCompression.h"
#include "engine/options/EtsOptionTable.h"
#include "engine/options/EtsTagSet.h"
#include "tests/engine/EngineTestSupport.h"

namespace {

using enginetest::SetDeleter;

// An 8-bit DeviceRGB image of w x h drawn at 72 dpi, as its dictionary would list it.
EtsImageFacts Image(int w, int h, int bits = 8, int n = 3, const char* cs = "DeviceRGB") {
    EtsImageFacts f;
    f.num = 5;
    f.params.width = w;
    f.params.height = h;
    f.params.bits = bits;
    f.drawnBits = bits;
    f.params.components = n;
    f.params.colorSpaceName = cs;
    f.params.filterName = "FlateDecode";
    f.keys = {"Type",       "Subtype",          "Width",  "Height",
              "ColorSpace", "BitsPerComponent", "Filter", "Length"};
    f.xdpi = 72;
    f.ydpi = 72;
    return f;
}

// Every class encodes with `code` and downsamples to 150 dpi (threshold 1.5, bicubic).
EtsOptions Options(int32_t code, bool encode = true) {
    EtsOptions o;
    for (EtsImageClassOptions* c : {&o.mono, &o.gray, &o.color}) {
        c->downsample = true;
        c->scaleFilter = "bicubic";
        c->encode = encode;
        c->compression = code;
        c->resolution = 150;
        c->threshold = 1.5;
        c->jpegQuality = 75;
        c->jpxQuality = 60;
        c->flateLevel = 6;
    }
    return o;
}

// The dictionary in short: "Key=value" per entry, nested ones in braces, values taken from
// the input as <Key>, the length field as ?.
std::string Text(const std::vector<EtsPlanEntry>& entries);

std::string Text(const EtsPlanValue& v) {
    using Kind = EtsPlanValue::Kind;
    switch (v.kind) {
        case Kind::Int:
            return std::to_string(v.number);
        case Kind::Bool:
            return v.number ? "true" : "false";
        case Kind::Name:
            return v.text;
        case Kind::Reals: {
            std::string s = "[";
            for (size_t i = 0; i < v.reals.size(); ++i)
                s += (i ? " " : "") + std::to_string(v.reals[i]).substr(0, 4);
            return s + "]";
        }
        case Kind::Dict:
            return "{" + Text(v.entries) + "}";
        case Kind::Input:
            return "<" + v.text + ">";
        case Kind::InputLink:
            return "<<" + v.text + ">>";
        case Kind::LengthField:
            return "?";
    }
    return "";
}

std::string Text(const std::vector<EtsPlanEntry>& entries) {
    std::string s;
    for (const EtsPlanEntry& e : entries) s += (s.empty() ? "" : " ") + e.key + "=" + Text(e.value);
    return s;
}

}  // namespace

// Every step of the compression ladder: the class's code, then what the data allows.
TEST(EtsImagePlan, CompressionLadder) {
    struct Case {
        const char* name;
        std::function<void(EtsImageFacts&)> image;
        int32_t asked;
        bool encode;
        int32_t expect;
    };
    auto size = [](int w, int h, int bits, int n, const char* cs) {
        return [=](EtsImageFacts& f) { f = Image(w, h, bits, n, cs); };
    };
    auto rgb = size(100, 100, 8, 3, "DeviceRGB");
    auto mono = size(100, 100, 1, 1, "DeviceGray");
    auto indexed = [](EtsImageFacts& f) {
        f.params.indexed = true;
        f.params.components = 1;
    };
    const Case cases[] = {
        // 1. The class's own code, or none when it does not encode.
        {"class code", rgb, ETS_COMPRESSION_DCT, true, ETS_COMPRESSION_DCT},
        {"encode off", rgb, ETS_COMPRESSION_DCT, false, ETS_COMPRESSION_NONE},
        // 2. Indexed and colour-keyed images go to Flate (unless they are not encoded).
        {"indexed", indexed, ETS_COMPRESSION_DCT, true, ETS_COMPRESSION_FLATE},
        {"indexed, encode off", indexed, ETS_COMPRESSION_DCT, false, ETS_COMPRESSION_NONE},
        {"colour key", [](EtsImageFacts& f) { f.colorKey = true; }, ETS_COMPRESSION_JPX, true,
         ETS_COMPRESSION_FLATE},
        // 3. 1-bit data goes only to the codecs made for it; CCITT only up to 32000 columns,
        // and only with one component.
        {"1-bit DCT", mono, ETS_COMPRESSION_DCT, true, ETS_COMPRESSION_FLATE},
        {"1-bit JPX", mono, ETS_COMPRESSION_JPX, true, ETS_COMPRESSION_FLATE},
        {"1-bit G4", mono, ETS_COMPRESSION_CCITT_G4, true, ETS_COMPRESSION_CCITT_G4},
        {"1-bit G3", mono, ETS_COMPRESSION_CCITT_G3, true, ETS_COMPRESSION_CCITT_G3},
        {"1-bit JBIG2", mono, ETS_COMPRESSION_JBIG2, true, ETS_COMPRESSION_JBIG2},
        {"1-bit LZW", mono, ETS_COMPRESSION_LZW, true, ETS_COMPRESSION_LZW},
        {"1-bit RunLength", mono, ETS_COMPRESSION_RUNLENGTH, true, ETS_COMPRESSION_RUNLENGTH},
        {"1-bit three components", size(100, 100, 1, 3, "DeviceRGB"), ETS_COMPRESSION_CCITT_G4,
         true, ETS_COMPRESSION_FLATE},
        {"1-bit three components, encode off", size(100, 100, 1, 3, "DeviceRGB"),
         ETS_COMPRESSION_CCITT_G4, false, ETS_COMPRESSION_NONE},
        {"G4 at 32000 columns", size(32000, 10, 1, 1, "DeviceGray"), ETS_COMPRESSION_CCITT_G4, true,
         ETS_COMPRESSION_CCITT_G4},
        {"G4 at 32001 columns", size(32001, 10, 1, 1, "DeviceGray"), ETS_COMPRESSION_CCITT_G4, true,
         ETS_COMPRESSION_FLATE},
        {"G3 at 32001 columns", size(32001, 10, 1, 1, "DeviceGray"), ETS_COMPRESSION_CCITT_G3, true,
         ETS_COMPRESSION_FLATE},
        {"JBIG2 at 32001 columns", size(32001, 10, 1, 1, "DeviceGray"), ETS_COMPRESSION_JBIG2, true,
         ETS_COMPRESSION_JBIG2},
        // ... and the 1-bit codecs take no deeper data.
        {"8-bit G4", rgb, ETS_COMPRESSION_CCITT_G4, true, ETS_COMPRESSION_FLATE},
        {"8-bit G3", rgb, ETS_COMPRESSION_CCITT_G3, true, ETS_COMPRESSION_FLATE},
        {"8-bit JBIG2", rgb, ETS_COMPRESSION_JBIG2, true, ETS_COMPRESSION_FLATE},
        // 4. At most 9 x 9 pixels: no filter at all, whatever came before.
        {"9 x 9", size(9, 9, 8, 3, "DeviceRGB"), ETS_COMPRESSION_DCT, true, ETS_COMPRESSION_NONE},
        {"9 x 9 indexed",
         [](EtsImageFacts& f) {
             f = Image(9, 9, 8, 1, "DeviceRGB");
             f.params.indexed = true;
         },
         ETS_COMPRESSION_DCT, true, ETS_COMPRESSION_NONE},
        {"9 x 9 G4", size(9, 9, 1, 1, "DeviceGray"), ETS_COMPRESSION_CCITT_G4, true,
         ETS_COMPRESSION_NONE},
        {"9 x 10", size(9, 10, 8, 3, "DeviceRGB"), ETS_COMPRESSION_DCT, true, ETS_COMPRESSION_DCT},
        {"10 x 9", size(10, 9, 8, 3, "DeviceRGB"), ETS_COMPRESSION_DCT, true, ETS_COMPRESSION_DCT},
        {"9 x 9 JPX", size(9, 9, 8, 3, "DeviceRGB"), ETS_COMPRESSION_JPX, true,
         ETS_COMPRESSION_NONE},
        // The size the ladder reads is the output's: at 300 dpi to 150 dpi, 20 px become 10 px
        // (DCT kept) and 18 px become 9 px (no filter).
        {"downsampled to 10 x 10",
         [](EtsImageFacts& f) {
             f = Image(20, 20);
             f.xdpi = f.ydpi = 300;
         },
         ETS_COMPRESSION_DCT, true, ETS_COMPRESSION_DCT},
        {"downsampled to 9 x 9",
         [](EtsImageFacts& f) {
             f = Image(18, 18);
             f.xdpi = f.ydpi = 300;
         },
         ETS_COMPRESSION_DCT, true, ETS_COMPRESSION_NONE},
        {"JPX downsampled below 64",
         [](EtsImageFacts& f) {
             f = Image(126, 400);
             f.xdpi = f.ydpi = 300;
         },
         ETS_COMPRESSION_JPX, true, ETS_COMPRESSION_DCT},
        // 5. JPEG takes at most four components.
        {"DCT, 4 components", size(100, 100, 8, 4, "DeviceCMYK"), ETS_COMPRESSION_DCT, true,
         ETS_COMPRESSION_DCT},
        {"DCT, 5 components", size(100, 100, 8, 5, "DeviceN"), ETS_COMPRESSION_DCT, true,
         ETS_COMPRESSION_FLATE},
        // 6. JPEG 2000: not for 2 or more than 4 components, below 64 pixels a side, or for
        // DeviceN and Separation; JPEG instead (Flate beyond 4 components).
        {"JPX 64 x 64", size(64, 64, 8, 3, "DeviceRGB"), ETS_COMPRESSION_JPX, true,
         ETS_COMPRESSION_JPX},
        {"JPX 16-bit", size(64, 64, 16, 3, "DeviceRGB"), ETS_COMPRESSION_JPX, true,
         ETS_COMPRESSION_JPX},
        {"JPX 63 wide", size(63, 400, 8, 3, "DeviceRGB"), ETS_COMPRESSION_JPX, true,
         ETS_COMPRESSION_DCT},
        {"JPX 63 high", size(400, 63, 8, 3, "DeviceRGB"), ETS_COMPRESSION_JPX, true,
         ETS_COMPRESSION_DCT},
        {"JPX 50 x 400", size(50, 400, 8, 1, "DeviceGray"), ETS_COMPRESSION_JPX, true,
         ETS_COMPRESSION_DCT},
        {"JPX 2 components", size(100, 100, 8, 2, "ICCBased"), ETS_COMPRESSION_JPX, true,
         ETS_COMPRESSION_DCT},
        {"JPX 5 components", size(100, 100, 8, 5, "DeviceN"), ETS_COMPRESSION_JPX, true,
         ETS_COMPRESSION_FLATE},
        {"JPX DeviceN", size(100, 100, 8, 4, "DeviceN"), ETS_COMPRESSION_JPX, true,
         ETS_COMPRESSION_DCT},
        {"JPX Separation", size(100, 100, 8, 1, "Separation"), ETS_COMPRESSION_JPX, true,
         ETS_COMPRESSION_DCT},
        {"JPX ICCBased 3", size(100, 100, 8, 3, "ICCBased"), ETS_COMPRESSION_JPX, true,
         ETS_COMPRESSION_JPX},
        // Codes the ladder leaves alone.
        {"LZW", rgb, ETS_COMPRESSION_LZW, true, ETS_COMPRESSION_LZW},
        {"RunLength", rgb, ETS_COMPRESSION_RUNLENGTH, true, ETS_COMPRESSION_RUNLENGTH},
        {"Flate", rgb, ETS_COMPRESSION_FLATE, true, ETS_COMPRESSION_FLATE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EtsImageFacts f = Image(100, 100);
        c.image(f);
        const EtsImagePlan plan = ets_plan_image(f, Options(c.asked, c.encode));
        ASSERT_FALSE(plan.Kept()) << plan.because;
        EXPECT_EQ(plan.compression, c.expect);
    }
}

// Images the rewriting leaves as they were, with the words the object's fate keeps and what
// the log is told (by the image callback: such a plan hands the image over).
TEST(EtsImagePlan, KeepReasons) {
    struct Case {
        const char* name;
        std::function<void(EtsImageFacts&)> image;
        EtsImageKeepReason expect;
        const char* because;
        const char* logged;  // empty: nothing
    };
    const Case cases[] = {
        // Drawn with 8 bits as the scan saw it, 4 by its dictionary.
        {"4 bits", [](EtsImageFacts& f) { f.params.bits = 4; }, EtsImageKeepReason::UnsupportedBits,
         "4 bits per component", "Error: 4-bit images aren't supported"},
        {"no width", [](EtsImageFacts& f) { f.params.width = 0; }, EtsImageKeepReason::UnusableSize,
         "size or components out of range", ""},
        {"too high", [](EtsImageFacts& f) { f.params.height = (1 << 20) + 1; },
         EtsImageKeepReason::UnusableSize, "size or components out of range", ""},
        {"33 components", [](EtsImageFacts& f) { f.params.components = 33; },
         EtsImageKeepReason::UnusableSize, "size or components out of range", ""},
        {"external data", [](EtsImageFacts& f) { f.external = true; },
         EtsImageKeepReason::ExternalData, "data outside the file", ""},
        {"JPX with its mask inside",
         [](EtsImageFacts& f) {
             f.maskInData = true;
             f.params.filterName = "JPXDecode";
         },
         EtsImageKeepReason::JpxMaskInData, "JPEG 2000 with its soft mask inside", ""},
        {"Pattern", [](EtsImageFacts& f) { f.params.colorSpaceName = "Pattern"; },
         EtsImageKeepReason::UnsupportedColorSpace, "colour space \"Pattern\"",
         "Error: Unsupported colorspace Pattern"},
        {"no colour space", [](EtsImageFacts& f) { f.params.colorSpaceName = ""; },
         EtsImageKeepReason::UnsupportedColorSpace, "colour space \"\"",
         "Error: Unsupported colorspace "},
        // 100 x 100 x 3 bytes decoded, one more than the run lets a stream deliver.
        {"beyond the run's decoded limit", [](EtsImageFacts& f) { f.decodedLimit = 29999; },
         EtsImageKeepReason::OverDecodedLimit, "decoded data beyond the run's limit per stream",
         "Image 5 is kept as it is: its data decodes to 30000 bytes, more than the 29999 bytes "
         "the run lets one stream deliver"},
        {"50000 x 50000 beyond the default limit",
         [](EtsImageFacts& f) {
             f.params.width = f.params.height = 50000;
             f.decodedLimit = uint64_t(1) << 30;
         },
         EtsImageKeepReason::OverDecodedLimit, "decoded data beyond the run's limit per stream",
         "Image 5 is kept as it is: its data decodes to 7500000000 bytes, more than the "
         "1073741824 bytes the run lets one stream deliver"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EtsImageFacts f = Image(100, 100);
        c.image(f);
        const EtsImagePlan plan = ets_plan_image(f, Options(ETS_COMPRESSION_DCT));
        EXPECT_EQ(plan.keep, c.expect);
        EXPECT_EQ(plan.because, c.because);
        EXPECT_EQ(plan.message.text.empty() ? "" : ets_log_render(plan.message), c.logged);
        EXPECT_TRUE(plan.entries.empty());
        EXPECT_TRUE(ets_plan_hands_over(plan));
    }

    // What passes: a mask in Flate data, an indexed image over Lab, an image mask without a
    // colour space, every device and calibrated space, Lab, ICCBased and DeviceN.
    std::vector<std::function<void(EtsImageFacts&)>> passing = {
        [](EtsImageFacts& f) { f.maskInData = true; },
        [](EtsImageFacts& f) {
            f.params.indexed = true;
            f.params.colorSpaceName = "Lab";
        },
        [](EtsImageFacts& f) {
            f.params.imageMask = true;
            f.params.bits = 1;
            f.params.colorSpaceName = "";
        },
        // Decoded data just at the run's limit; unfiltered data, which is not decoded.
        [](EtsImageFacts& f) { f.decodedLimit = 30000; },
        [](EtsImageFacts& f) {
            f.decodedLimit = 29999;
            f.params.filterName = "";
        },
    };
    for (const char* cs : {"DeviceGray", "CalGray", "DeviceRGB", "CalRGB", "Lab", "DeviceCMYK",
                           "Separation", "ICCBased", "DeviceN"}) {
        passing.push_back([cs](EtsImageFacts& f) { f.params.colorSpaceName = cs; });
    }
    for (size_t i = 0; i < passing.size(); ++i) {
        EtsImageFacts f = Image(100, 100);
        passing[i](f);
        EXPECT_FALSE(ets_plan_image(f, Options(ETS_COMPRESSION_DCT)).Kept()) << i;
    }
}

// Output size, depth, resampling filter and the log's note on scaling.
TEST(EtsImagePlan, SizesAndResampling) {
    struct Case {
        const char* name;
        std::function<void(EtsImageFacts&, EtsOptions&)> setup;
        int width, height, bits;
        bool resample;
        const char* filter;  // null: not asked
        const char* note;    // what the verbose log says about scaling; empty: nothing
    };
    const Case cases[] = {
        {"2400 x 3000 at 300 dpi",
         [](EtsImageFacts& f, EtsOptions& o) {
             f = Image(2400, 3000);
             f.xdpi = f.ydpi = 300;
             o.color.threshold = 1.1;
         },
         1200, 1500, 8, true, "bicubic",
         "Scaling obj 5 from [300.00, 300.00] dpi to 150.00 dpi using bicubic"},
        {"at 160 dpi, threshold 1.1",
         [](EtsImageFacts& f, EtsOptions& o) {
             f = Image(2400, 3000);
             f.xdpi = f.ydpi = 160;
             o.color.threshold = 1.1;
         },
         2400, 3000, 8, false, nullptr, ""},
        // An optimiser never enlarges: an axis at or below the target keeps its size.
        {"300 dpi across, 100 down: width to 150, height kept",
         [](EtsImageFacts& f, EtsOptions&) {
             f = Image(600, 600);
             f.xdpi = 300;
             f.ydpi = 100;
         },
         300, 600, 8, true, "bicubic",
         "Scaling obj 5 from [300.00, 100.00] dpi to 150.00 dpi using bicubic"},
        {"both axes above the target, one beyond the threshold: both to 150",
         [](EtsImageFacts& f, EtsOptions&) {
             f = Image(600, 600);
             f.xdpi = 300;
             f.ydpi = 200;
         },
         300, 450, 8, true, "bicubic",
         "Scaling obj 5 from [300.00, 200.00] dpi to 150.00 dpi using bicubic"},
        {"threshold below 1: a 150 dpi image at a 200 dpi target keeps its size",
         [](EtsImageFacts& f, EtsOptions& o) {
             f = Image(800, 981);
             f.xdpi = f.ydpi = 150;
             o.color.resolution = 200;
             o.color.threshold = 0.5;
         },
         800, 981, 8, false, nullptr, ""},
        {"1-bit run-length scan above a 400 dpi target across, below it down",
         [](EtsImageFacts& f, EtsOptions& o) {
             f = Image(1200, 1622, 1, 1, "DeviceGray");
             f.params.filterName = "RunLengthDecode";
             f.xdpi = 600;
             f.ydpi = 389.3;
             o.mono.resolution = 400;
             o.mono.threshold = 1.1;
         },
         800, 1622, 1, true, "point",
         "Scaling obj 5 from [600.00, 389.30] dpi to 400.00 dpi using point"},
        // A Letter scan at 300 dpi drawn slightly rotated: its measure from a matrix written
        // with seven decimals is 300.0013 dpi, and the sizes are those of the unrotated page.
        {"slightly rotated 300 dpi scan",
         [](EtsImageFacts& f, EtsOptions&) {
             f = Image(2550, 3300, 1, 1, "DeviceGray");
             const double a = 611.6731567, b = -19.9187622, c = 25.7772217, d = 791.5770264;
             const double sx = std::hypot(a, b);
             const double sy = std::fabs(a * d - b * c) / sx;
             f.xdpi = 2550 * 72 / sx;
             f.ydpi = 3300 * 72 / sy;
             ASSERT_GT(f.xdpi, 300.001);
             ASSERT_GT(f.ydpi, 300.001);
         },
         1275, 1650, 1, true, "point",
         "Scaling obj 5 from [300.00, 300.00] dpi to 150.00 dpi using point"},
        {"class does not downsample",
         [](EtsImageFacts& f, EtsOptions& o) {
             f.xdpi = f.ydpi = 600;
             o.color.downsample = false;
         },
         100, 100, 8, false, nullptr, ""},
        {"not measured", [](EtsImageFacts& f, EtsOptions&) { f.xdpi = f.ydpi = -1; }, 100, 100, 8,
         false, nullptr, ""},
        {"box filter",
         [](EtsImageFacts& f, EtsOptions& o) {
             f.xdpi = f.ydpi = 300;
             o.color.scaleFilter = "box";
         },
         50, 50, 8, true, "box", "Scaling obj 5 from [300.00, 300.00] dpi to 150.00 dpi using box"},
        {"1-bit: point",
         [](EtsImageFacts& f, EtsOptions&) {
             f = Image(100, 100, 1, 1, "DeviceGray");
             f.xdpi = f.ydpi = 300;
         },
         50, 50, 1, true, "point",
         "Scaling obj 5 from [300.00, 300.00] dpi to 150.00 dpi using point"},
        {"colour key: point",
         [](EtsImageFacts& f, EtsOptions&) {
             f.colorKey = true;
             f.xdpi = f.ydpi = 300;
         },
         50, 50, 8, true, "point",
         "Scaling obj 5 from [300.00, 300.00] dpi to 150.00 dpi using point"},
        {"small indexed image keeps its size",
         [](EtsImageFacts& f, EtsOptions&) {
             f = Image(8, 40, 8, 1, "DeviceRGB");
             f.params.indexed = true;
             f.xdpi = f.ydpi = 300;
         },
         8, 40, 8, false, nullptr, "Not scaling obj 5: [300.00, 300.00] dpi"},
        {"indexed 10 x 10 is resampled",
         [](EtsImageFacts& f, EtsOptions&) {
             f = Image(10, 10, 8, 1, "DeviceRGB");
             f.params.indexed = true;
             f.xdpi = f.ydpi = 300;
         },
         5, 5, 8, true, "point",
         "Scaling obj 5 from [300.00, 300.00] dpi to 150.00 dpi using point"},
        // Due for downsampling and not resampled: the log says so, as for any such image.
        {"matte pair keeps its size",
         [](EtsImageFacts& f, EtsOptions&) {
             f.matteBound = true;
             f.xdpi = f.ydpi = 300;
         },
         100, 100, 8, false, nullptr, "Not scaling obj 5: [300.00, 300.00] dpi"},
        {"matte pair not due for downsampling",
         [](EtsImageFacts& f, EtsOptions&) {
             f.matteBound = true;
             f.xdpi = f.ydpi = 200;
         },
         100, 100, 8, false, nullptr, ""},
        {"16 bits come out as 8",
         [](EtsImageFacts& f, EtsOptions&) { f = Image(100, 100, 16, 3, "DeviceRGB"); }, 100, 100,
         8, false, nullptr, ""},
        {"a side of 1 stays 1",
         [](EtsImageFacts& f, EtsOptions&) {
             f = Image(1, 600);
             f.xdpi = f.ydpi = 300;
         },
         1, 300, 8, true, "bicubic",
         "Scaling obj 5 from [300.00, 300.00] dpi to 150.00 dpi using bicubic"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EtsImageFacts f = Image(100, 100);
        EtsOptions o = Options(ETS_COMPRESSION_FLATE);
        c.setup(f, o);
        const EtsImagePlan plan = ets_plan_image(f, o);
        ASSERT_FALSE(plan.Kept()) << plan.because;
        EXPECT_EQ(plan.width, c.width);
        EXPECT_EQ(plan.height, c.height);
        EXPECT_EQ(plan.bits, c.bits);
        EXPECT_EQ(plan.resample, c.resample);
        if (c.filter) {
            EXPECT_STREQ(plan.filter, c.filter);
        }
        EXPECT_EQ(plan.downsampleDue ? ets_log_render(plan.scaleNote) : "", c.note);
        const int64_t n = plan.components;
        EXPECT_EQ(plan.outRowBytes,
                  plan.bits == 1 ? (c.width * n + 7) / 8 : c.width * n * (plan.bits / 8));
    }

    // The plan carries the class's filter and no default of its own: a record that names none
    // gets none (the resampler then refuses the image, which is kept).
    EtsImageFacts f = Image(2400, 3000);
    f.xdpi = f.ydpi = 300;
    EtsOptions o = Options(ETS_COMPRESSION_FLATE);
    o.color.scaleFilter = "box";
    EXPECT_STREQ(ets_plan_image(f, o).filter, "box");
    o.color.scaleFilter = nullptr;
    const EtsImagePlan none = ets_plan_image(f, o);
    EXPECT_TRUE(none.resample);
    EXPECT_EQ(none.filter, nullptr);
    EXPECT_EQ(ets_log_render(none.scaleNote),
              "Scaling obj 5 from [300.00, 300.00] dpi to 150.00 dpi using ");
}

// The new dictionary, entry by entry, and the encoder's settings that go with it.
TEST(EtsImagePlan, DictionaryEntries) {
    struct Case {
        const char* name;
        std::function<void(EtsImageFacts&, EtsOptions&)> setup;
        int32_t code;
        const char* dict;
    };
    const char* head = "Type=XObject Subtype=Image ";
    const Case cases[] = {
        {"JPEG, colour transform",
         [](EtsImageFacts& f, EtsOptions& o) {
             o.colorTransform = true;
             f.keys.push_back("Interpolate");
             f.keys.push_back("ColorTransform");
         },
         ETS_COMPRESSION_DCT,
         "Interpolate=<Interpolate> BitsPerComponent=8 ColorSpace=<<ColorSpace>> "
         "Filter=DCTDecode Length=? Width=100 Height=100 DecodeParms={ColorTransform=1}"},
        {"JPEG without the transform", [](EtsImageFacts&, EtsOptions&) {}, ETS_COMPRESSION_DCT,
         "BitsPerComponent=8 ColorSpace=<<ColorSpace>> Filter=DCTDecode Length=? Width=100 "
         "Height=100 DecodeParms={ColorTransform=0}"},
        {"JPEG of DeviceN: never transformed",
         [](EtsImageFacts& f, EtsOptions& o) {
             o.colorTransform = true;
             f.params.colorSpaceName = "DeviceN";
         },
         ETS_COMPRESSION_DCT,
         "BitsPerComponent=8 ColorSpace=<<ColorSpace>> Filter=DCTDecode Length=? Width=100 "
         "Height=100 DecodeParms={ColorTransform=0}"},
        {"JPEG gray",
         [](EtsImageFacts& f, EtsOptions&) { f = Image(100, 100, 8, 1, "DeviceGray"); },
         ETS_COMPRESSION_DCT,
         "BitsPerComponent=8 ColorSpace=<<ColorSpace>> Filter=DCTDecode Length=? Width=100 "
         "Height=100"},
        {"Flate with predictor", [](EtsImageFacts&, EtsOptions& o) { o.colorPredictor = true; },
         ETS_COMPRESSION_FLATE,
         "BitsPerComponent=8 ColorSpace=<<ColorSpace>> Filter=FlateDecode Length=? Width=100 "
         "Height=100 DecodeParms={Predictor=2 Colors=3 BitsPerComponent=8 Columns=100}"},
        {"Flate, predictor for 8-bit 3 or 4 components only",
         [](EtsImageFacts& f, EtsOptions& o) {
             o.colorPredictor = true;
             f = Image(100, 100, 8, 1, "DeviceGray");
         },
         ETS_COMPRESSION_FLATE,
         "BitsPerComponent=8 ColorSpace=<<ColorSpace>> Filter=FlateDecode Length=? Width=100 "
         "Height=100"},
        {"CCITT", [](EtsImageFacts& f, EtsOptions&) { f = Image(100, 100, 1, 1, "DeviceGray"); },
         ETS_COMPRESSION_CCITT_G4,
         "BitsPerComponent=1 ColorSpace=<<ColorSpace>> Filter=CCITTFaxDecode Length=? "
         "Width=100 Height=100 DecodeParms={K=-1 Columns=100 Rows=100 EndOfBlock=false "
         "BlackIs1=true}"},
        {"CCITT G3, flipped: neither BlackIs1 nor Decode",
         [](EtsImageFacts& f, EtsOptions&) {
             f = Image(100, 100, 1, 1, "DeviceGray");
             f.decode = {1, 0};
         },
         ETS_COMPRESSION_CCITT_G3,
         "BitsPerComponent=1 ColorSpace=<<ColorSpace>> Filter=CCITTFaxDecode Length=? "
         "Width=100 Height=100 DecodeParms={K=0 Columns=100 Rows=100 EndOfBlock=false}"},
        {"CCITT with the default Decode: swapped",
         [](EtsImageFacts& f, EtsOptions&) {
             f = Image(100, 100, 1, 1, "DeviceGray");
             f.decode = {0, 1};
         },
         ETS_COMPRESSION_CCITT_G4,
         "BitsPerComponent=1 ColorSpace=<<ColorSpace>> Filter=CCITTFaxDecode Length=? "
         "Width=100 Height=100 DecodeParms={K=-1 Columns=100 Rows=100 EndOfBlock=false} "
         "Decode=[1.00 0.00]"},
        {"image mask with masks and metadata",
         [](EtsImageFacts& f, EtsOptions&) {
             f = Image(100, 100, 1, 1, "");
             f.params.imageMask = true;
             f.keys = {"Type", "ImageMask", "Width", "Height", "Metadata", "Decode", "SMask"};
             f.decode = {1, 0};
         },
         ETS_COMPRESSION_FLATE,
         "ImageMask=true Metadata=<Metadata> Filter=FlateDecode Length=? Width=100 Height=100 "
         "Decode=[1.00 0.00] SMask=<<SMask>>"},
        {"metadata removed",
         [](EtsImageFacts& f, EtsOptions& o) {
             o.removeMetadata = true;
             f.keys.push_back("Metadata");
             f.keys.push_back("OPI");
             f.keys.push_back("Mask");
             f.keys.push_back("DL");
         },
         ETS_COMPRESSION_NONE,
         "OPI=<OPI> BitsPerComponent=8 ColorSpace=<<ColorSpace>> Length=? Width=100 Height=100 "
         "Mask=<<Mask>>"},
        {"JPX, flipped Decode folded into the data",
         [](EtsImageFacts& f, EtsOptions&) { f.decode = {1, 0, 1, 0, 1, 0}; }, ETS_COMPRESSION_JPX,
         "BitsPerComponent=8 ColorSpace=<<ColorSpace>> Filter=JPXDecode Length=? Width=100 "
         "Height=100"},
        {"JPX, other Decode kept",
         [](EtsImageFacts& f, EtsOptions&) { f.decode = {0, 0.5, 0, 1, 0, 1}; },
         ETS_COMPRESSION_JPX,
         "BitsPerComponent=8 ColorSpace=<<ColorSpace>> Filter=JPXDecode Length=? Width=100 "
         "Height=100 Decode=[0.00 0.50 0.00 1.00 0.00 1.00]"},
        {"default Decode not written",
         [](EtsImageFacts& f, EtsOptions&) { f.decode = {0, 1, 0, 1, 0, 1}; }, ETS_COMPRESSION_LZW,
         "BitsPerComponent=8 ColorSpace=<<ColorSpace>> Filter=LZWDecode Length=? Width=100 "
         "Height=100"},
        {"RunLength, 16 bits in", [](EtsImageFacts& f, EtsOptions&) { f.params.bits = 16; },
         ETS_COMPRESSION_RUNLENGTH,
         "BitsPerComponent=8 ColorSpace=<<ColorSpace>> Filter=RunLengthDecode Length=? "
         "Width=100 Height=100"},
        {"JBIG2", [](EtsImageFacts& f, EtsOptions&) { f = Image(100, 100, 1, 1, "DeviceGray"); },
         ETS_COMPRESSION_JBIG2,
         "BitsPerComponent=1 ColorSpace=<<ColorSpace>> Filter=JBIG2Decode Length=? Width=100 "
         "Height=100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EtsImageFacts f = Image(100, 100);
        EtsOptions o = Options(c.code);
        c.setup(f, o);
        const EtsImagePlan plan = ets_plan_image(f, o);
        ASSERT_FALSE(plan.Kept()) << plan.because;
        EXPECT_EQ(plan.compression, c.code);
        EXPECT_EQ(Text(plan.entries), std::string(head) + c.dict);
    }
}

// The encoder's settings: quality by code, the colour space it is told, the byte inversion.
TEST(EtsImagePlan, EncoderSettings) {
    EtsImageFacts f = Image(100, 100, 8, 4, "ICCBased");
    EtsOptions o = Options(ETS_COMPRESSION_DCT);
    o.color.jpegQuality = 40;
    o.colorTransform = true;
    EtsImagePlan plan = ets_plan_image(f, o);
    EXPECT_EQ(plan.quality, 40);
    EXPECT_EQ(plan.colorSpace, "DeviceCMYK");
    EXPECT_TRUE(plan.colorTransform);

    o = Options(ETS_COMPRESSION_FLATE);
    o.color.flateLevel = 9;
    o.colorPredictor = true;
    plan = ets_plan_image(Image(100, 100, 8, 3, "ICCBased"), o);
    EXPECT_EQ(plan.quality, 9);
    EXPECT_EQ(plan.colorSpace, "DeviceRGB");
    EXPECT_TRUE(plan.predictor);
    ASSERT_GE(plan.entries.size(), 2u);
    EXPECT_EQ(Text({plan.entries[plan.entries.size() - 1]}),
              "DecodeParms={Predictor=2 Colors=3 BitsPerComponent=8 Columns=100}");

    o = Options(ETS_COMPRESSION_JPX);
    o.gray.jpxQuality = 33;
    f = Image(100, 100, 8, 1, "ICCBased");
    f.decode = {1, 0};
    plan = ets_plan_image(f, o);
    EXPECT_EQ(plan.quality, 33);
    EXPECT_EQ(plan.colorSpace, "DeviceGray");
    EXPECT_TRUE(plan.invert);
    f.decode = {1, 0.5};
    EXPECT_FALSE(ets_plan_image(f, o).invert);

    // DeviceN turns the colour transform off for the encoder.
    o = Options(ETS_COMPRESSION_DCT);
    o.colorTransform = true;
    EXPECT_FALSE(ets_plan_image(Image(100, 100, 8, 3, "DeviceN"), o).colorTransform);
}

// The class whose settings an image is rewritten with: by bits, components and indexed, and a
// mask by its owner's. Each class downsamples to its own resolution here, so the output width
// of an 800 px image drawn at 800 dpi names the class: 400 Mono, 200 Gray, 100 Color. The
// decisions test another class (ets_tested_class, by the colour-space name of the image's own
// dictionary): when that one asks for no work the image is kept before the rewriting.
TEST(EtsImagePlan, ClassOfTheRewriting) {
    struct Case {
        const char* name;
        std::function<void(EtsImageFacts&)> image;
        int width;   // the class it is rewritten with
        int tested;  // the class it is tested against
    };
    auto owner = [](int bits, int n, const char* cs, bool indexed) {
        return [=](EtsImageFacts& f) {
            EtsImageParams image = Image(800, 800, bits, n, cs).params;
            image.indexed = indexed;
            // Measured only through its image.
            f.maskImages = {EtsMaskImage{image, f.xdpi, f.ydpi}};
            f.xdpi = f.ydpi = -1;
        };
    };
    auto own = [](int bits, int n, const char* cs) {
        return [=](EtsImageFacts& f) { f.params = Image(800, 800, bits, n, cs).params; };
    };
    const Case cases[] = {
        {"8-bit DeviceGray", own(8, 1, "DeviceGray"), 200, 200},
        {"16-bit DeviceGray", own(16, 1, "DeviceGray"), 200, 200},
        // Not "DeviceGray", so the decisions test them against Color; rewritten as Gray.
        {"8-bit CalGray", own(8, 1, "CalGray"), 200, 100},
        {"8-bit one-component ICCBased", own(8, 1, "ICCBased"), 200, 100},
        {"8-bit Separation", own(8, 1, "Separation"), 200, 100},
        {"1-bit DeviceGray", own(1, 1, "DeviceGray"), 400, 400},
        {"1-bit CalGray", own(1, 1, "CalGray"), 400, 100},
        {"image mask",
         [](EtsImageFacts& f) {
             f.params = Image(800, 800, 1, 1, "DeviceGray").params;
             f.params.imageMask = true;
         },
         400, 400},
        {"DeviceRGB", own(8, 3, "DeviceRGB"), 100, 100},
        {"Lab", own(8, 3, "Lab"), 100, 100},
        {"DeviceCMYK", own(8, 4, "DeviceCMYK"), 100, 100},
        {"indexed over DeviceGray",
         [](EtsImageFacts& f) {
             f.params = Image(800, 800, 8, 1, "DeviceGray").params;
             f.params.indexed = true;
         },
         100, 200},
        // Masks take their owner's class, whatever their own, unless pages draw them too;
        // they are tested by their own.
        {"gray soft mask of an RGB image", owner(8, 3, "DeviceRGB", false), 100, 200},
        {"gray soft mask of a gray image", owner(8, 1, "DeviceGray", false), 200, 200},
        {"gray soft mask of an indexed image", owner(8, 1, "DeviceRGB", true), 100, 200},
        {"gray soft mask of a 1-bit image", owner(1, 1, "DeviceGray", false), 400, 200},
        {"stencil mask of an RGB image",
         [&](EtsImageFacts& f) {
             f.params = Image(800, 800, 1, 1, "DeviceGray").params;
             f.params.imageMask = true;
             owner(8, 3, "DeviceRGB", false)(f);
         },
         100, 400},
        {"gray soft mask of an RGB image that a page draws too",
         [&](EtsImageFacts& f) {
             owner(8, 3, "DeviceRGB", false)(f);
             f.xdpi = f.ydpi = 800;
         },
         200, 200},
    };
    auto classOf = [](EtsOptions& o, int width) {
        return width == 400 ? &o.mono : width == 200 ? &o.gray : &o.color;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EtsImageFacts f = Image(800, 800, 8, 1, "DeviceGray");
        f.xdpi = f.ydpi = 800;
        c.image(f);
        EtsOptions o = Options(ETS_COMPRESSION_FLATE);
        o.mono.resolution = 400;
        o.gray.resolution = 200;
        o.color.resolution = 100;
        EtsImagePlan plan = ets_plan_image(f, o);
        ASSERT_FALSE(plan.Kept()) << plan.because;
        EXPECT_EQ(plan.width, c.width);
        // With the class it is tested against asking for no work the image is kept before
        // the rewriting, whatever the class it would be rewritten with asks.
        EtsImageClassOptions* tested = classOf(o, c.tested);
        tested->downsample = false;
        tested->encode = false;
        plan = ets_plan_image(f, o);
        EXPECT_EQ(plan.keep, EtsImageKeepReason::NoWorkTested);
        EXPECT_EQ(plan.because, "the class it is tested against asks for no work");
        EXPECT_TRUE(plan.message.text.empty());
        EXPECT_FALSE(ets_plan_hands_over(plan));
        tested->encode = true;
        EXPECT_FALSE(ets_plan_image(f, o).Kept());
        if (c.tested == c.width) continue;
        // With the class it is rewritten with asking for no work it is handed over, and kept
        // as it is rather than written out uncompressed at its own size; the other classes'
        // switches do not matter.
        EtsImageClassOptions* rewritten = classOf(o, c.width);
        rewritten->downsample = false;
        rewritten->encode = false;
        plan = ets_plan_image(f, o);
        EXPECT_EQ(plan.keep, EtsImageKeepReason::NoWorkAsked);
        EXPECT_EQ(plan.because, "its class asks for no work");
        EXPECT_TRUE(plan.message.text.empty());
        EXPECT_TRUE(ets_plan_hands_over(plan));
        rewritten->encode = true;
        EXPECT_FALSE(ets_plan_image(f, o).Kept());
    }
}

// Images kept before the rewriting, which the writer copies as they stand: drawn with bits the
// rewriting does not take (the scan's record, checked first, and the one reason with a message
// for the log), not a stream, drawn by no page, or tested against a class that asks for no
// work. Every other plan hands its image over.
TEST(EtsImagePlan, KeptBeforeTheRewriting) {
    struct Case {
        const char* name;
        std::function<void(EtsImageFacts&, EtsOptions&)> setup;
        EtsImageKeepReason expect;
        const char* because;  // empty: not kept
        const char* logged;   // empty: nothing
    };
    const char* const kSkip4 = "Skipping image 5 because it isn't 1, 8 or 16 bits per pixel (4)";
    auto grayOff = [](EtsOptions& o) {
        o.gray.downsample = false;
        o.gray.encode = false;
    };
    const Case cases[] = {
        {"drawn with 4 bits", [](EtsImageFacts& f, EtsOptions&) { f.drawnBits = 4; },
         EtsImageKeepReason::DrawnBits, "recorded by the scan with 4 bits per component", kSkip4},
        {"drawn with 2 bits, its dictionary saying 8",
         [](EtsImageFacts& f, EtsOptions&) { f.drawnBits = 2; }, EtsImageKeepReason::DrawnBits,
         "recorded by the scan with 2 bits per component",
         "Skipping image 5 because it isn't 1, 8 or 16 bits per pixel (2)"},
        // The scan's record is checked first: an image no page draws has none (0 bits), and
        // neither the object's kind nor its class is looked at after it.
        {"drawn by no page",
         [](EtsImageFacts& f, EtsOptions&) {
             f.unused = true;
             f.drawnBits = 0;
         },
         EtsImageKeepReason::DrawnBits, "recorded by the scan with 0 bits per component",
         "Skipping image 5 because it isn't 1, 8 or 16 bits per pixel (0)"},
        {"drawn with 4 bits, not a stream",
         [](EtsImageFacts& f, EtsOptions&) {
             f.drawnBits = 4;
             f.isStream = false;
         },
         EtsImageKeepReason::DrawnBits, "recorded by the scan with 4 bits per component", kSkip4},
        {"drawn with 4 bits, class idle",
         [&](EtsImageFacts& f, EtsOptions& o) {
             f = Image(100, 100, 8, 1, "DeviceGray");
             f.drawnBits = 4;
             grayOff(o);
         },
         EtsImageKeepReason::DrawnBits, "recorded by the scan with 4 bits per component", kSkip4},
        {"not a stream", [](EtsImageFacts& f, EtsOptions&) { f.isStream = false; },
         EtsImageKeepReason::NotAStream, "not a stream", ""},
        {"flagged unused with 8 bits", [](EtsImageFacts& f, EtsOptions&) { f.unused = true; },
         EtsImageKeepReason::Unused, "no page draws it", ""},
        {"unused before its class",
         [&](EtsImageFacts& f, EtsOptions& o) {
             f = Image(100, 100, 8, 1, "DeviceGray");
             f.unused = true;
             grayOff(o);
         },
         EtsImageKeepReason::Unused, "no page draws it", ""},
        {"DeviceGray, Gray class idle",
         [&](EtsImageFacts& f, EtsOptions& o) {
             f = Image(100, 100, 8, 1, "DeviceGray");
             grayOff(o);
         },
         EtsImageKeepReason::NoWorkTested, "the class it is tested against asks for no work", ""},
        // The class test comes before the dictionary's bits and colour space are looked at.
        {"class idle before the dictionary's bits",
         [&](EtsImageFacts& f, EtsOptions& o) {
             f = Image(100, 100, 8, 1, "DeviceGray");
             f.params.bits = 4;
             grayOff(o);
         },
         EtsImageKeepReason::NoWorkTested, "the class it is tested against asks for no work", ""},
        // Drawn with 1 and 16 bits pass, as does an idle class other than the tested one.
        {"drawn with 1 bit",
         [](EtsImageFacts& f, EtsOptions&) { f = Image(100, 100, 1, 1, "DeviceGray"); },
         EtsImageKeepReason::None, "", ""},
        {"drawn with 16 bits", [](EtsImageFacts& f, EtsOptions&) { f = Image(100, 100, 16); },
         EtsImageKeepReason::None, "", ""},
        {"RGB, Gray class idle", [&](EtsImageFacts&, EtsOptions& o) { grayOff(o); },
         EtsImageKeepReason::None, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EtsImageFacts f = Image(100, 100);
        EtsOptions o = Options(ETS_COMPRESSION_FLATE);
        c.setup(f, o);
        const EtsImagePlan plan = ets_plan_image(f, o);
        EXPECT_EQ(plan.keep, c.expect);
        EXPECT_EQ(plan.because, c.because);
        EXPECT_EQ(plan.message.text.empty() ? "" : ets_log_render(plan.message), c.logged);
        EXPECT_EQ(ets_plan_hands_over(plan), c.expect == EtsImageKeepReason::None);
        if (plan.Kept()) {
            EXPECT_TRUE(plan.entries.empty());
        }
    }
}

// A coder that holds the whole image (JPEG 2000: a byte per gray pixel, four per colour pixel)
// takes at most 256 MiB of it; a larger image is kept as it is, told to the log, rather than
// failing in the encoder. The size that counts is the output's; a coder that codes row by row
// takes any size.
TEST(EtsImagePlan, KeptBeyondWhatItsCoderHolds) {
    struct Case {
        const char* name;
        int w, h, n;
        double dpi;  // drawn at; the classes go to 150 dpi
        int32_t code;
        const char* logged;  // empty: rewritten
    };
    const Case cases[] = {
        {"RGB 8192 x 8192: 256 MiB", 8192, 8192, 3, 72, ETS_COMPRESSION_JPX, ""},
        {"RGB 8192 x 8193", 8192, 8193, 3, 72, ETS_COMPRESSION_JPX,
         "Image 5 is kept as it is: JPEG 2000 coding would hold 268468224 bytes of it at once, "
         "more than the 268435456 bytes its encoder takes"},
        {"CMYK 8192 x 8193", 8192, 8193, 4, 72, ETS_COMPRESSION_JPX,
         "Image 5 is kept as it is: JPEG 2000 coding would hold 268468224 bytes of it at once, "
         "more than the 268435456 bytes its encoder takes"},
        {"gray 16384 x 16384", 16384, 16384, 1, 72, ETS_COMPRESSION_JPX, ""},
        {"gray 16384 x 16385", 16384, 16385, 1, 72, ETS_COMPRESSION_JPX,
         "Image 5 is kept as it is: JPEG 2000 coding would hold 268451840 bytes of it at once, "
         "more than the 268435456 bytes its encoder takes"},
        // Halved on each axis to 8192 x 8193 and 8192 x 8192.
        {"RGB downsampled to 8192 x 8193", 16384, 16386, 3, 300, ETS_COMPRESSION_JPX,
         "Image 5 is kept as it is: JPEG 2000 coding would hold 268468224 bytes of it at once, "
         "more than the 268435456 bytes its encoder takes"},
        {"RGB downsampled to 8192 x 8192", 16384, 16384, 3, 300, ETS_COMPRESSION_JPX, ""},
        {"RGB 8192 x 8193 as JPEG", 8192, 8193, 3, 72, ETS_COMPRESSION_DCT, ""},
        {"RGB 8192 x 8193 as Flate", 8192, 8193, 3, 72, ETS_COMPRESSION_FLATE, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EtsImageFacts f = Image(c.w, c.h, 8, c.n,
                                c.n == 1   ? "DeviceGray"
                                : c.n == 3 ? "DeviceRGB"
                                           : "DeviceCMYK");
        f.xdpi = f.ydpi = c.dpi;
        const EtsImagePlan plan = ets_plan_image(f, Options(c.code));
        if (*c.logged == 0) {
            ASSERT_FALSE(plan.Kept()) << plan.because;
            EXPECT_EQ(plan.compression, c.code);
            continue;
        }
        EXPECT_EQ(plan.keep, EtsImageKeepReason::OverCoderBuffer);
        EXPECT_EQ(plan.because, "JPEG 2000 would hold more of it than its coder takes");
        EXPECT_EQ(plan.message.level, ETS_LOG_WARNING);
        EXPECT_EQ(ets_log_render(plan.message), c.logged);
        EXPECT_TRUE(ets_plan_hands_over(plan));
        EXPECT_TRUE(plan.entries.empty());
    }
}

// A mask's plan follows the plans of its images (ets_follow_owners): it stands, naming them,
// only when each is rewritten and reduced at least as much as the mask, so that the mask never
// comes out coarser than an image it masks; otherwise the mask is kept as it is. The plans are
// ets_plan_image's, the mask measured as the decisions measure it: by the finest of its images.
TEST(EtsImagePlan, MaskFollowsItsImages) {
    // A 600 px RGB image and, over it, a 1200 px stencil mask, drawn at the dpi given (Color
    // class at 150 dpi, threshold 1.5: 300 dpi halves them, 600 quarters them, 75 keeps them).
    auto image = [](int32_t num, double dpi) {
        EtsImageFacts f = Image(600, 600);
        f.num = num;
        f.xdpi = f.ydpi = dpi;
        return f;
    };
    struct Owner {
        EtsImageFacts facts;
        bool handed = true;  // false: the image is not handed to the rewriting at all
    };
    struct Case {
        const char* name;
        double maskDpi;
        std::vector<Owner> images;
        EtsImageKeepReason expect;
        std::string because;
        std::vector<int32_t> owners;
        int width = 0;  // the mask's, when its plan stands
        std::function<void(EtsImageFacts&)> maskSetup = nullptr;
    };
    EtsImageFacts external = image(7, 300);
    external.external = true;
    EtsImageFacts matte = image(7, 300);
    matte.matteBound = true;
    const Case cases[] = {
        {"one image, halved with the mask",
         300,
         {{image(7, 300)}},
         EtsImageKeepReason::None,
         "",
         {7},
         600},
        {"one image, neither reduced",
         75,
         {{image(7, 75)}},
         EtsImageKeepReason::None,
         "",
         {7},
         1200},
        {"the image is not handed over",
         300,
         {{image(7, 300), false}},
         EtsImageKeepReason::OwnerKept,
         "its image 7 is kept as it is",
         {}},
        {"the image's plan keeps it",
         300,
         {{external}},
         EtsImageKeepReason::OwnerKept,
         "its image 7 is kept as it is",
         {}},
        // Kept at its size (a /Matte pair) while the mask would be halved.
        {"the image is not reduced",
         300,
         {{matte}},
         EtsImageKeepReason::OwnerRatioDiffers,
         "its image 7 is reduced by less",
         {}},
        {"two images, one ratio",
         300,
         {{image(7, 300)}, {image(9, 300)}},
         EtsImageKeepReason::None,
         "",
         {7, 9},
         600},
        // Drawn at two sizes: the mask is planned for the larger placement and stays finer
        // than the image drawn small.
        {"two images, the mask measured by the finer",
         300,
         {{image(7, 600)}, {image(9, 300)}},
         EtsImageKeepReason::None,
         "",
         {7, 9},
         600},
        {"two images, the mask measured by the coarser",
         600,
         {{image(7, 600)}, {image(9, 300)}},
         EtsImageKeepReason::OwnerRatioDiffers,
         "its image 9 is reduced by less",
         {}},
        {"two images, one kept",
         300,
         {{image(7, 300)}, {image(9, 300), false}},
         EtsImageKeepReason::OwnerKept,
         "its image 9 is kept as it is",
         {}},
        {"one image named twice",
         300,
         {{image(7, 300)}, {image(7, 300)}},
         EtsImageKeepReason::None,
         "",
         {7},
         600},
        // Reduced on both axes alike, but down more than the image.
        {"the mask reduced more on one axis",
         300,
         {{image(7, 300)}},
         EtsImageKeepReason::OwnerRatioDiffers,
         "its image 7 is reduced by less",
         {},
         0,
         [](EtsImageFacts& f) { f.maskImages[0].ydpi = 600; }},
        {"the mask's own plan keeps it",
         300,
         {{image(7, 300)}},
         EtsImageKeepReason::ExternalData,
         "data outside the file",
         {},
         0,
         [](EtsImageFacts& f) { f.external = true; }},
    };
    const EtsOptions o = Options(ETS_COMPRESSION_FLATE);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<EtsImagePlan> plans;
        plans.reserve(c.images.size());
        std::vector<EtsMaskOwner> owners;
        for (const Owner& owner : c.images) {
            plans.push_back(ets_plan_image(owner.facts, o));
            owners.push_back({owner.facts.num, owner.handed ? &plans.back() : nullptr});
        }
        EtsImageFacts m = Image(1200, 1200, 1, 1, "DeviceGray");
        m.num = 6;
        m.params.imageMask = true;
        m.maskImages = {EtsMaskImage{Image(600, 600).params, c.maskDpi, c.maskDpi}};
        m.xdpi = m.ydpi = -1;
        if (c.maskSetup) c.maskSetup(m);
        EtsImagePlan plan = ets_plan_image(m, o);
        ets_follow_owners(plan, owners);
        EXPECT_EQ(plan.keep, c.expect);
        EXPECT_EQ(plan.because, c.because);
        EXPECT_EQ(plan.owners, c.owners);
        if (plan.Kept()) {
            EXPECT_TRUE(plan.entries.empty());
        } else {
            EXPECT_EQ(plan.width, c.width);
        }
    }

    // The ratios compared: the class's resolution over the measure, per axis, 1 on an axis
    // drawn at or below it and for an image not resampled.
    EtsImageFacts f = image(7, 300);
    f.ydpi = 100;
    EtsImagePlan plan = ets_plan_image(f, o);
    EXPECT_EQ(plan.xRatio, 0.5);
    EXPECT_EQ(plan.yRatio, 1.0);
    plan = ets_plan_image(matte, o);
    EXPECT_EQ(plan.xRatio, 1.0);
    EXPECT_EQ(plan.yRatio, 1.0);
}

// An image that pages draw and that is also another image's mask (a stencil drawn on the page
// and used as a /Mask, a gray image that is also a soft mask, or a page image that a soft mask
// was merged into): it gets the larger of the sizes its own placements ask for, with its own
// class, and its images ask for as their mask, with theirs; its ratios are the larger too, so
// it is never reduced more than an image it masks. Its own class encodes it.
TEST(EtsImagePlan, AnImageThatIsAlsoAMaskServesBothRoles) {
    // A 1200 px stencil (Mono: 300 dpi, CCITT) over a 600 px RGB image (Color: 150 dpi, Flate),
    // both classes with threshold 1.5.
    struct Case {
        const char* name;
        double own;         // its own placements' measure, both axes (-1: none)
        double maskDpi;     // the finest of its images' measures (-1: not known)
        int width, height;  // what it comes out with
        double xRatio;
        int32_t compression;
        std::function<void(EtsImageFacts&, EtsOptions&)> setup = nullptr;
        const char* note = "";
    };
    const Case cases[] = {
        {"a mask only: its images' size and class", -1, 600, 300, 300, 0.25, ETS_COMPRESSION_FLATE,
         nullptr, "Scaling obj 6 from [600.00, 600.00] dpi to 150.00 dpi using point"},
        {"drawn 8 inches wide (150 dpi): kept at its size", 150, 1200, 1200, 1200, 1,
         ETS_COMPRESSION_CCITT_G4},
        {"drawn 2 inches wide (600 dpi): its own placements ask for more", 600, 1200, 600, 600, 0.5,
         ETS_COMPRESSION_CCITT_G4, nullptr,
         "Scaling obj 6 from [600.00, 600.00] dpi to 300.00 dpi using point"},
        {"drawn 1 inch wide (1200 dpi): its images ask for more", 1200, 300, 600, 600, 0.5,
         ETS_COMPRESSION_CCITT_G4, nullptr,
         "Scaling obj 6 from [300.00, 300.00] dpi to 150.00 dpi using point"},
        {"finer across on its own, finer down as a mask", -1, -1, 600, 300, 0.5,
         ETS_COMPRESSION_CCITT_G4,
         [](EtsImageFacts& f, EtsOptions&) {
             f.xdpi = 600;
             f.ydpi = 2400;
             f.maskImages[0].xdpi = 2400;
             f.maskImages[0].ydpi = 600;
         },
         "Scaling obj 6 from [600.00, 2400.00] dpi to 300.00 dpi using point"},
        {"its own class does not downsample", 1200, 600, 1200, 1200, 1, ETS_COMPRESSION_CCITT_G4,
         [](EtsImageFacts&, EtsOptions& o) { o.mono.downsample = false; }},
        {"its images' class does not downsample", 1200, 600, 1200, 1200, 1,
         ETS_COMPRESSION_CCITT_G4,
         [](EtsImageFacts&, EtsOptions& o) { o.color.downsample = false; }},
        {"its images not measured yet", 1200, -1, 1200, 1200, 1, ETS_COMPRESSION_CCITT_G4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EtsOptions o = Options(ETS_COMPRESSION_FLATE);
        o.mono.resolution = 300;
        o.mono.compression = ETS_COMPRESSION_CCITT_G4;
        EtsImageFacts m = Image(1200, 1200, 1, 1, "DeviceGray");
        m.num = 6;
        m.params.imageMask = true;
        m.maskImages = {EtsMaskImage{Image(600, 600).params, c.maskDpi, c.maskDpi}};
        m.xdpi = m.ydpi = c.own;
        if (c.setup) c.setup(m, o);
        const EtsImagePlan plan = ets_plan_image(m, o);
        ASSERT_FALSE(plan.Kept()) << plan.because;
        EXPECT_EQ(plan.width, c.width);
        EXPECT_EQ(plan.height, c.height);
        EXPECT_EQ(plan.xRatio, c.xRatio);
        EXPECT_EQ(plan.compression, c.compression);
        EXPECT_EQ(plan.downsampleDue ? ets_log_render(plan.scaleNote) : "", c.note);
        // Bound to an image drawn at the finest measure its mask was given, it stands.
        if (m.maskImages[0].xdpi > 0) {
            EtsImageFacts image = Image(600, 600);
            image.num = 7;
            image.xdpi = m.maskImages[0].xdpi;
            image.ydpi = m.maskImages[0].ydpi;
            const EtsImagePlan imagePlan = ets_plan_image(image, o);
            EtsImagePlan bound = plan;
            ets_follow_owners(bound, {{7, &imagePlan}});
            EXPECT_FALSE(bound.Kept()) << bound.because;
        }
    }
}

// A mask is sized for the larger of what its images' ratio gives (a fine mask over a coarse
// image stays as fine beside it) and what its own pixels need where its images draw them: a
// mask with fewer pixels than its image is drawn coarser than the image, and is reduced only
// when those pixels are drawn finer than its class allows.
TEST(EtsImagePlan, AMaskIsSizedForItsOwnPixelsAsWellAsItsImagesRatio) {
    // Every class at 150 dpi, threshold 1.5 (225.5 dpi). The mask is a gray soft mask of an RGB
    // image whose finest placement measures `imageDpi` on both axes.
    struct Case {
        const char* name;
        int maskW, maskH;   // the mask's pixels
        int imageSide;      // its image's pixels on each side
        double imageDpi;    // its image's finest measure
        int width, height;  // what the mask comes out with
        double xRatio, yRatio;
        std::function<void(EtsImageFacts&, EtsOptions&)> setup = nullptr;
    };
    const Case cases[] = {
        // Drawn at 150 dpi through a 600 dpi image: no reduction, where the image's ratio alone
        // would give 75 pixels (38 dpi).
        {"a quarter of its image's pixels, drawn at the class's resolution", 300, 300, 1200, 600,
         300, 300, 1, 1},
        {"drawn at 200 dpi, under the threshold", 400, 400, 1200, 600, 400, 400, 1, 1},
        // Drawn at 600 dpi: down to 150 dpi, twice what the image's ratio gives.
        {"fewer pixels, still drawn finer than its class", 600, 600, 1200, 1200, 150, 150, 0.25,
         0.25},
        {"as many pixels as its image: its image's ratio", 1200, 1200, 1200, 600, 300, 300, 0.25,
         0.25},
        // 2400 pixels over a 600-pixel image drawn at 300 dpi: its pixels at 1200 dpi would
        // need 300, its image's ratio keeps 1200.
        {"a fine mask over a coarse image keeps its image's ratio", 2400, 2400, 600, 300, 1200,
         1200, 0.5, 0.5},
        // Across at 150 dpi, down at 600 dpi.
        {"fewer pixels across only", 300, 1200, 1200, 600, 300, 300, 1, 0.25},
        {"its class does not downsample", 300, 300, 1200, 600, 300, 300, 1, 1,
         [](EtsImageFacts&, EtsOptions& o) { o.color.downsample = false; }},
        {"its pixels' measure not known: its image's ratio alone", 300, 300, 1200, 600, 75, 75,
         0.25, 0.25,
         [](EtsImageFacts& m, EtsOptions&) {
             m.maskImages[0].pixelXdpi = m.maskImages[0].pixelYdpi = -1;
         }},
        // Pages draw it too, coarser than its images do: its own placements ask for less.
        {"drawn by a page too", 300, 300, 1200, 600, 300, 300, 1, 1,
         [](EtsImageFacts& m, EtsOptions&) { m.xdpi = m.ydpi = 1200; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EtsOptions o = Options(ETS_COMPRESSION_FLATE);
        EtsImageFacts image = Image(c.imageSide, c.imageSide);
        image.num = 7;
        image.xdpi = image.ydpi = c.imageDpi;
        EtsImageFacts m = Image(c.maskW, c.maskH, 8, 1, "DeviceGray");
        m.num = 6;
        m.maskImages = {EtsMaskImage{image.params, c.imageDpi, c.imageDpi,
                                     c.imageDpi * c.maskW / c.imageSide,
                                     c.imageDpi * c.maskH / c.imageSide}};
        m.xdpi = m.ydpi = -1;
        if (c.setup) c.setup(m, o);
        EtsImagePlan plan = ets_plan_image(m, o);
        ASSERT_FALSE(plan.Kept()) << plan.because;
        EXPECT_EQ(plan.width, c.width);
        EXPECT_EQ(plan.height, c.height);
        EXPECT_EQ(plan.xRatio, c.xRatio);
        EXPECT_EQ(plan.yRatio, c.yRatio);
        // Never reduced more than its image: bound to it, the plan stands.
        const EtsImagePlan imagePlan = ets_plan_image(image, o);
        ets_follow_owners(plan, {{7, &imagePlan}});
        EXPECT_FALSE(plan.Kept()) << plan.because;
    }
}

// A mask of images of different classes is sized for each image with that image's class (its
// ratio and its own pixels' need at the class's resolution and threshold), the largest on each
// axis, and rewritten with the class of the need that sets its size, the first of equal ones
// in the classes' order (Mono, Gray, Color). The order in which its images come changes
// nothing.
TEST(EtsImagePlan, AMaskOfImagesOfSeveralClassesIsSizedForEachWithItsClass) {
    // Classes at the defaults' resolutions and threshold; each class's Flate level names it in
    // the plan's quality.
    EtsOptions base = Options(ETS_COMPRESSION_FLATE);
    base.mono.resolution = 150;
    base.gray.resolution = base.color.resolution = 72;
    base.mono.flateLevel = 1;
    base.gray.flateLevel = 2;
    base.color.flateLevel = 3;
    for (EtsImageClassOptions* c : {&base.mono, &base.gray, &base.color}) c->threshold = 1.1;
    const EtsImageParams mono = Image(2400, 2400, 1, 1, "DeviceGray").params;
    const EtsImageParams gray = Image(1200, 1200, 8, 1, "DeviceGray").params;
    const EtsImageParams rgb = Image(1200, 1200).params;
    // An image drawn at dpi, over a 600-pixel mask: its own pixels at dpi x 600 / side.
    auto drawn = [](const EtsImageParams& p, double dpi) {
        const double pixels = dpi * 600 / p.width;
        return EtsMaskImage{p, dpi, dpi, pixels, pixels};
    };
    struct Case {
        const char* name;
        std::vector<EtsMaskImage> images;
        int side;     // what the mask comes out with on each side (0: kept)
        int quality;  // the class it is rewritten with: 1 Mono, 2 Gray, 3 Color
        std::function<void(EtsImageFacts&, EtsOptions&)> setup = nullptr;
    };
    const Case cases[] = {
        // Under the 1-bit image its pixels are at 150 ppi, which Mono keeps; the colour image's
        // class alone would cut it to 288 (72 ppi under the 1-bit image).
        {"a 1-bit and a colour image: the 1-bit image's class keeps it",
         {drawn(mono, 600), drawn(rgb, 300)},
         600,
         1},
        {"a 1-bit and a colour image: the colour image's class keeps it",
         {drawn(mono, 2400), drawn(rgb, 150)},
         600,
         3},
        {"a gray and a colour image: the gray one's class sets the size",
         {drawn(gray, 300), drawn(rgb, 1200)},
         288,
         2},
        // Both keep its 600 pixels: Mono, the first class, encodes it.
        {"both classes keep its size", {drawn(rgb, 150), drawn(mono, 600)}, 600, 1},
        {"a gray and a colour image both keep its size",
         {drawn(rgb, 150), drawn(gray, 150)},
         600,
         2},
        {"two images of one class: the finest measures",
         {drawn(rgb, 300), drawn(rgb, 600)},
         288,
         3},
        {"the class that sets its size asks for no work",
         {drawn(mono, 600), drawn(rgb, 300)},
         0,
         0,
         [](EtsImageFacts&, EtsOptions& o) { o.mono.downsample = o.mono.encode = false; }},
        // Drawn 4 inches wide by a page too (150 ppi): its own class, whoever sets the size.
        {"drawn by a page too",
         {drawn(mono, 600), drawn(rgb, 300)},
         600,
         2,
         [](EtsImageFacts& m, EtsOptions&) { m.xdpi = m.ydpi = 150; }},
        {"a stencil",
         {drawn(mono, 600), drawn(rgb, 300)},
         600,
         1,
         [](EtsImageFacts& m, EtsOptions&) {
             m.params = Image(600, 600, 1, 1, "DeviceGray").params;
             m.params.imageMask = true;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EtsOptions o = base;
        EtsImageFacts m = Image(600, 600, 8, 1, "DeviceGray");
        m.num = 6;
        m.xdpi = m.ydpi = -1;
        if (c.setup) c.setup(m, o);
        // The images in their order and in the reverse one give one plan.
        std::vector<EtsImagePlan> plans;
        for (const bool reversed : {false, true}) {
            m.maskImages = c.images;
            if (reversed) std::reverse(m.maskImages.begin(), m.maskImages.end());
            plans.push_back(ets_plan_image(m, o));
        }
        const EtsImagePlan& plan = plans[0];
        EXPECT_EQ(plan.keep, plans[1].keep);
        EXPECT_EQ(plan.width, plans[1].width);
        EXPECT_EQ(plan.height, plans[1].height);
        EXPECT_EQ(plan.xRatio, plans[1].xRatio);
        EXPECT_EQ(plan.yRatio, plans[1].yRatio);
        EXPECT_EQ(plan.compression, plans[1].compression);
        EXPECT_EQ(plan.quality, plans[1].quality);
        EXPECT_EQ(std::string(plan.filter ? plan.filter : ""),
                  std::string(plans[1].filter ? plans[1].filter : ""));
        EXPECT_EQ(Text(plan.entries), Text(plans[1].entries));
        if (c.side == 0) {
            EXPECT_EQ(plan.keep, EtsImageKeepReason::NoWorkAsked);
            continue;
        }
        ASSERT_FALSE(plan.Kept()) << plan.because;
        EXPECT_EQ(plan.width, c.side);
        EXPECT_EQ(plan.height, c.side);
        EXPECT_EQ(plan.quality, c.quality);
        // Bound to its images' own plans, it stands: never reduced more than any of them.
        std::vector<EtsImagePlan> imagePlans;
        imagePlans.reserve(c.images.size());
        std::vector<EtsMaskOwner> owners;
        for (const EtsMaskImage& image : c.images) {
            EtsImageFacts f = Image(image.params.width, image.params.height, image.params.bits,
                                    image.params.components, image.params.colorSpaceName.c_str());
            f.num = int32_t(7 + owners.size());
            f.xdpi = image.xdpi;
            f.ydpi = image.ydpi;
            imagePlans.push_back(ets_plan_image(f, o));
            owners.push_back({f.num, &imagePlans.back()});
        }
        EtsImagePlan bound = plan;
        ets_follow_owners(bound, owners);
        EXPECT_FALSE(bound.Kept()) << bound.because;
    }
}

// A copy merged into the image is drawn where nothing measured it: the image is kept as it is,
// in the rewriting (its plan was handed over before the merge), whatever its own measure.
TEST(EtsImagePlan, AMergedCopyNothingMeasuredKeepsTheImage) {
    EtsImageFacts f = Image(600, 600);
    f.xdpi = f.ydpi = 600;
    const EtsOptions o = Options(ETS_COMPRESSION_FLATE);
    ASSERT_TRUE(ets_plan_image(f, o).resample);
    f.mergedUnmeasured = true;
    const EtsImagePlan plan = ets_plan_image(f, o);
    EXPECT_EQ(plan.keep, EtsImageKeepReason::MergedUnmeasured);
    EXPECT_EQ(plan.because, "a copy merged into it is drawn where its size is not measured");
    EXPECT_EQ(ets_log_render(plan.message),
              "Image 5 is kept as it is: a copy merged into it is drawn where its size is not "
              "measured");
    EXPECT_TRUE(ets_plan_hands_over(plan));
    // Its mask stays with it.
    EtsImageFacts m = Image(600, 600, 8, 1, "DeviceGray");
    m.num = 6;
    m.maskImages = {EtsMaskImage{f.params, 600, 600}};
    m.xdpi = m.ydpi = -1;
    EtsImagePlan mask = ets_plan_image(m, o);
    ets_follow_owners(mask, {{5, &plan}});
    EXPECT_EQ(mask.keep, EtsImageKeepReason::OwnerKept);
}

namespace {

// Values to try for one row of the option table: every choice, both truths, and numbers from
// nothing to far beyond any sensible setting.
std::vector<std::string> TrialValues(const EtsTagDefinition& row) {
    switch (row.type) {
        case ETS_TAG_BOOLEAN:
            return {"true", "false"};
        case ETS_TAG_SINGLE_CHOICE: {
            std::vector<std::string> values;
            std::string valid = row.valid ? row.valid : "";
            for (size_t at = 0; at <= valid.size();) {
                const size_t comma = std::min(valid.find(',', at), valid.size());
                values.push_back(valid.substr(at, comma - at));
                at = comma + 1;
            }
            return values;
        }
        case ETS_TAG_INTEGER:
            return {"0", "1", "50", "100"};
        case ETS_TAG_DOUBLE:
            return {"-1",  "0",     "0.1", "0.5", "1",    "72",
                    "150", "199.9", "300", "400", "1200", "100000"};
        default:
            return {};
    }
}

}  // namespace

// No option of the option table, alone or over thresholds below 1 and targets above the
// drawn resolution, makes an image larger in pixels on either axis.
TEST(EtsImagePlan, NoOptionEnlargesAnImage) {
    // Starting points: the table's defaults, every threshold at 0.5, and every class at a
    // 400 dpi target with threshold 0.
    const std::vector<std::vector<std::pair<const char*, const char*>>> bases = {
        {},
        {{"MonoImageDownsampleThreshold", "0.5"},
         {"GrayImageDownsampleThreshold", "0.5"},
         {"ColorImageDownsampleThreshold", "0.5"}},
        {{"MonoImageResolution", "400"},
         {"GrayImageResolution", "400"},
         {"ColorImageResolution", "400"},
         {"MonoImageDownsampleThreshold", "0"},
         {"GrayImageDownsampleThreshold", "0"},
         {"ColorImageDownsampleThreshold", "0"}},
    };
    std::vector<EtsImageFacts> images = {
        Image(800, 981),
        Image(1200, 1622, 1, 1, "DeviceGray"),
        Image(640, 480, 8, 1, "DeviceGray"),
        Image(300, 200, 16, 4, "DeviceCMYK"),
        Image(64, 12, 8, 1, "DeviceRGB"),
        Image(1, 700, 8, 1, "CalGray"),
    };
    images[4].params.indexed = true;
    const double dpis[][2] = {{72, 72},   {150, 150}, {199.9, 200.1}, {300, 100},
                              {100, 300}, {389, 600}, {600, 600},     {2400, 30}};
    size_t plans = 0;
    for (const auto& base : bases) {
        for (const EtsTagDefinition* row = ets_option_table(); row->name; ++row) {
            for (const std::string& value : TrialValues(*row)) {
                std::unique_ptr<EtsTagSet, SetDeleter> set(
                    etsopt_initialize(ets_option_table(), 0));
                for (const auto& tag : base)
                    ASSERT_EQ(etsopt_put(set.get(), tag.first, tag.second), 0);
                if (etsopt_put(set.get(), row->name, value.c_str()) != 0) continue;
                EtsOptions options;
                if (ets_options_from_tags(&options, set.get()) != 0) continue;
                for (const EtsImageFacts& image : images) {
                    for (const auto& dpi : dpis) {
                        EtsImageFacts f = image;
                        f.xdpi = dpi[0];
                        f.ydpi = dpi[1];
                        const EtsImagePlan plan = ets_plan_image(f, options);
                        ++plans;
                        if (plan.Kept()) continue;
                        EXPECT_LE(plan.width, f.params.width)
                            << row->name << " " << value << " at " << dpi[0] << " x " << dpi[1];
                        EXPECT_LE(plan.height, f.params.height)
                            << row->name << " " << value << " at " << dpi[0] << " x " << dpi[1];
                        EXPECT_GE(plan.width, 1);
                        EXPECT_GE(plan.height, 1);
                    }
                }
            }
        }
    }
    EXPECT_GT(plans, 10000u);
}

// A colour key's ranges go to 8 bits with a 16-bit image's samples, through the mapping the
// samples take: the high byte when the image keeps its size, the point filter's depth change
// when it is resampled (which rounds: 41094 and up come to 161, not 160). Each range is
// widened to whole numbers, clamped and carried end by end, so every keyed sample stays
// keyed; an empty range stays empty. An 8-bit image's key is written as it was, and a key
// that cannot be read keeps its 16-bit image as it was.
TEST(EtsImagePlan, ColourKeyFollowsTheDepth) {
    struct Case {
        const char* name;
        int bits, n;
        std::vector<double> key;
        std::vector<int64_t> kept;       // the ranges at 8 bits, the size kept (empty: as input)
        std::vector<int64_t> resampled;  // the same, the image resampled
        EtsImageKeepReason keep = EtsImageKeepReason::None;
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {"the whole range",
         16,
         3,
         {0, 65535, 0, 65535, 0, 65535},
         {0, 255, 0, 255, 0, 255},
         {0, 255, 0, 255, 0, 255}},
        {"black alone", 16, 1, {0, 0}, {0, 0}, {0, 0}},
        {"white alone", 16, 1, {65535, 65535}, {255, 255}, {255, 255}},
        {"lo = hi in the middle", 16, 1, {39000, 39000}, {152, 152}, {152, 152}},
        {"middle ranges",
         16,
         3,
         {38700, 41100, 39000, 41000, 129, 130},
         {151, 160, 152, 160, 0, 0},
         {151, 161, 152, 160, 0, 1}},
        {"one 8-bit value by the high byte", 16, 1, {38912, 39167}, {152, 152}, {152, 153}},
        {"one 8-bit value by the point filter", 16, 1, {38790, 39000}, {151, 152}, {152, 152}},
        {"the top 8-bit value", 16, 1, {65279, 65535}, {254, 255}, {255, 255}},
        {"reals widened", 16, 1, {38700.5, 41099.2}, {151, 160}, {151, 161}},
        {"out of range, clamped", 16, 1, {-5, 70000}, {0, 255}, {0, 255}},
        {"empty range",
         16,
         3,
         {0, 65535, 41000, 39000, 0, 65535},
         {0, 255, 255, 0, 0, 255},
         {0, 255, 255, 0, 0, 255}},
        {"empty above the range", 16, 1, {70000, 80000}, {255, 0}, {255, 0}},
        {"entries past the components left out",
         16,
         1,
         {39000, 41000, 1, 2},
         {152, 160},
         {152, 160}},
        {"8 bits: as it was", 8, 3, {10, 20, 10, 20, 10, 20}, {}, {}},
        {"too few entries", 16, 3, {0, 10, 0, 10}, {}, {}, EtsImageKeepReason::UnreadableColorKey},
        {"an entry no number", 16, 1, {nan, 10}, {}, {}, EtsImageKeepReason::UnreadableColorKey},
    };
    for (const Case& c : cases) {
        for (const bool resample : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (resample ? ", resampled" : ", size kept"));
            EtsImageFacts f = Image(100, 100, c.bits, c.n, c.n == 1 ? "DeviceGray" : "DeviceRGB");
            f.keys.push_back("Mask");
            f.colorKey = true;
            f.keyRanges = c.key;
            if (resample) f.xdpi = f.ydpi = 300;
            const EtsImagePlan plan = ets_plan_image(f, Options(ETS_COMPRESSION_DCT));
            EXPECT_EQ(plan.keep, c.keep) << plan.because;
            if (plan.Kept()) {
                EXPECT_EQ(plan.because, "a colour key it cannot carry to 8 bits");
                EXPECT_TRUE(ets_plan_hands_over(plan));
                continue;
            }
            EXPECT_EQ(plan.resample, resample);
            EXPECT_EQ(plan.bits, 8);
            const std::vector<int64_t>& want = resample ? c.resampled : c.kept;
            EXPECT_EQ(plan.colorKey, want);
            // The dictionary's /Mask: the new ranges, or the input's value.
            EtsPlanValue mask;
            for (const EtsPlanEntry& e : plan.entries) {
                if (e.key == "Mask") mask = e.value;
            }
            if (want.empty()) {
                EXPECT_EQ(mask.kind, EtsPlanValue::Kind::InputLink);
                EXPECT_EQ(mask.text, "Mask");
            } else {
                EXPECT_EQ(mask.kind, EtsPlanValue::Kind::Reals);
                EXPECT_EQ(mask.reals, std::vector<double>(want.begin(), want.end()));
            }
        }
    }
}
