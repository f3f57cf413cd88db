// Icon pictures in the configuration model: the size bounded by the header before any
// decoder, PNG decoded by the model, every other kind handed to the window layer's decoder
// (here a stand-in that records its calls; the toolkit's own decoders are tested in
// tests/ui/IconPictureTest.cpp).
#include "config/IconPicture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/ConfigToolkit.h"
#include "config/KompaxConfig.h"
#include "tests/config/ConfigTestSupport.h"
#include "tests/support/ImageBytes.h"

namespace {

using Orvane::ConfigToolkit;
using Orvane::DecodeIconPicture;
using Orvane::IconImage;
using Orvane::ImageKind;

class RecordingToolkit : public ConfigToolkit {
public:
    struct Call {
        ImageKind kind;
        std::uint32_t maxSide;
    };
    mutable std::vector<Call> calls;
    int answerSide = 3;  // 0: the decoder refuses

    std::string Translate(const char* text) const override { return std::string("[") + text + "]"; }
    IconImage DecodePicture(const std::string&, ImageKind kind, std::uint32_t maxSide,
                            std::string* why) const override {
        calls.push_back({kind, maxSide});
        if (answerSide == 0) {
            if (why != nullptr) *why = "refused by the stand-in";
            return IconImage();
        }
        return IconImage(answerSide, answerSide, false);
    }
};

// Installs a toolkit for one test and takes it away after.
class Installed {
public:
    explicit Installed(std::shared_ptr<const ConfigToolkit> toolkit) {
        Orvane::InstallConfigToolkit(std::move(toolkit));
    }
    ~Installed() { Orvane::InstallConfigToolkit(nullptr); }
};

TEST(IconPicture, WithoutTheWindowLayerOnlyPngDecodes) {
    namespace ib = kompax_test::image_bytes;
    IconImage png(5, 4, true);
    std::string bytes;
    ASSERT_TRUE(png.EncodePng(bytes));
    const IconImage got = DecodeIconPicture(bytes);
    ASSERT_TRUE(got.IsOk());
    EXPECT_EQ(got.Width(), 5);
    std::string why;
    EXPECT_FALSE(DecodeIconPicture(ib::OnePixelGif(), {}, &why).IsOk());
    EXPECT_EQ(why, "no decoder for this kind of picture");
}

TEST(IconPicture, OtherKindsGoToTheInstalledDecoderAfterTheHeaderCheck) {
    namespace ib = kompax_test::image_bytes;
    auto toolkit = std::make_shared<RecordingToolkit>();
    Installed scope(toolkit);

    const IconImage gif = DecodeIconPicture(ib::OnePixelGif());
    ASSERT_TRUE(gif.IsOk());
    EXPECT_EQ(gif.Width(), 3);
    ASSERT_EQ(toolkit->calls.size(), 1u);
    EXPECT_EQ(toolkit->calls[0].kind, ImageKind::kGif);
    EXPECT_EQ(toolkit->calls[0].maxSide, static_cast<std::uint32_t>(IconImage::kMaxSide));

    // Sizes past the limits are refused from the header: the decoder never sees them.
    const struct {
        const char* what;
        std::string bytes;
    } bombs[] = {
        {"GIF frame of 60000 x 50000", ib::Gif(1, 1, {{60000, 50000}})},
        {"BMP of 5000 x 5000", ib::BmpInfo(5000, 5000) + std::string(64, '\0')},
        {"JPEG of 65000 x 65000", ib::Jpeg(0xC0, 65000, 65000)},
        {"not a picture", "plain text, not a picture"},
    };
    toolkit->calls.clear();
    for (const auto& c : bombs) {
        std::string why;
        EXPECT_FALSE(DecodeIconPicture(c.bytes, {}, &why).IsOk()) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
    }
    EXPECT_TRUE(toolkit->calls.empty());

    // The caller's limits reach the decoder; an answer larger than they allow is refused, and
    // a refusal keeps the decoder's reason.
    Orvane::IconPictureLimits small;
    small.maxSide = 2;
    std::string why;
    EXPECT_FALSE(DecodeIconPicture(ib::OnePixelGif(), small, &why).IsOk());
    EXPECT_EQ(toolkit->calls.back().maxSide, 2u);
    EXPECT_NE(why.find("too large"), std::string::npos) << why;
    toolkit->answerSide = 0;
    EXPECT_FALSE(DecodeIconPicture(ib::OnePixelGif(), {}, &why).IsOk());
    EXPECT_EQ(why, "refused by the stand-in");
}

TEST(ConfigToolkit, MessageTemplatesAreTranslatedByTheInstalledCatalogue) {
    kompax_test::LogCapture plain;
    EXPECT_FALSE(Orvane::KompaxConfig::LoadBytes("22 serialization::archive 19 broken", "a.cfg"));
    ASSERT_EQ(plain.errors.size(), 1u);
    EXPECT_EQ(plain.errors[0].rfind("Error reading configuration file \"a.cfg\":\n\t", 0), 0u)
        << plain.errors[0];

    Installed scope(std::make_shared<RecordingToolkit>());
    kompax_test::LogCapture translated;
    EXPECT_FALSE(Orvane::KompaxConfig::LoadBytes("22 serialization::archive 19 broken", "a.cfg"));
    ASSERT_EQ(translated.errors.size(), 1u);
    EXPECT_EQ(translated.errors[0].rfind("[Error reading configuration file \"a.cfg\":\n\t", 0), 0u)
        << translated.errors[0];
}

}  // namespace
