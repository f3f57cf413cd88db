// The preset configurations made at build time load back with their values and icons, and
// their option tags are accepted by the engine.
#include <gtest/gtest.h>

#include "config/IconRegistry.h"
#include "config/KompaxConfig.h"
#include "engine/options/EtsOptionTable.h"
#include "engine/options/EtsOptions.h"
#include "tests/config/ConfigTestSupport.h"

using namespace Orvane;

namespace {

// One row per preset file: name is both the file stem (name + ".pdfkompax5") and the Name the
// loaded config must carry, icon is a stem used for both "Orvane:" + icon and icon + "_32x32.png",
// and quality must equal each of the four gray and color JPEG and JPX qualities.
struct Expected {
    const char* name;
    const char* description;
    KompaxConfig::UsageKind usage;
    int quality;
    const char* suffix;
    const char* icon;
    std::vector<KompaxConfig::Flag> flags;  // beside the flags of every preset
};

TEST(Presets, LoadBackWithTheirValuesAndIcons) {
    const Expected presets[] = {
        {"Email",
         "Drop your PDF here to kompax it for emailing",
         KompaxConfig::kUsageEmail,
         75,
         "-email",
         "mail",
         {KompaxConfig::ViewerAcrobatSeven, KompaxConfig::RemoveMetadata,
          KompaxConfig::RemoveBase14Fonts}},
        {"Print",
         "Produces the largest files with the best image quality",
         KompaxConfig::kUsagePrint,
         100,
         "-print",
         "print",
         {KompaxConfig::ViewerAcrobatSeven, KompaxConfig::RemoveMetadata}},
        {"Smartphone",
         "Optimizes PDF files for viewing on smartphones and other mobile devices",
         KompaxConfig::kUsageWeb,
         75,
         "-phone",
         "phone",
         {KompaxConfig::ViewerIPhone, KompaxConfig::RemoveBase14Fonts}},
        {"Web",
         "Produces the smallest files",
         KompaxConfig::kUsageScreen,
         75,
         "-web",
         "web",
         {KompaxConfig::ViewerAcrobatSeven, KompaxConfig::RemoveBase14Fonts}},
    };
    // The registry is emptied first, so a successful Find below can only come from what this
    // loop's loading put there.
    GetIconRegistry().Clear();
    for (const Expected& p : presets) {
        SCOPED_TRACE(p.name);
        const auto path =
            std::filesystem::path(KOMPAX_PRESETS_DIR) / (std::string(p.name) + ".pdfkompax5");
        // Created before Load so that it gathers the messages of the load and of ToEngineOptions;
        // its joined text is printed when either fails, and any error fails the preset even when
        // Load succeeds.
        kompax_test::LogCapture log;
        auto c = KompaxConfig::Load(path);
        ASSERT_TRUE(c) << log.Joined();
        EXPECT_TRUE(log.errors.empty()) << log.Joined();
        EXPECT_EQ(c->FileFormat, KompaxConfig::kFormXml);
        EXPECT_STREQ(c->Name.CStr(), p.name);
        EXPECT_EQ(c->Description, p.description);
        EXPECT_EQ(c->Usage, p.usage);
        // From here to OutputDestination the values are the same for every preset; only Usage, the
        // four image qualities and OutputSuffix come from the row.
        EXPECT_EQ(c->RecompressStreamsFlateLevel, 9);
        for (int level : {c->MonoFlateLevel, c->GrayFlateLevel, c->ColorFlateLevel})
            EXPECT_EQ(level, 9);
        for (float t : {c->MonoScaleThreshold, c->GrayScaleThreshold, c->ColorScaleThreshold})
            EXPECT_FLOAT_EQ(t, 1.1f);
        EXPECT_STREQ(c->MonoScaleFilter.CStr(), "Subsample");
        EXPECT_STREQ(c->GrayScaleFilter.CStr(), "Bicubic");
        EXPECT_STREQ(c->ColorScaleFilter.CStr(), "Bicubic");
        for (const Quantity* q : {&c->MonoResolution, &c->GrayResolution, &c->ColorResolution}) {
            EXPECT_DOUBLE_EQ(q->GetValue(), 96);
            EXPECT_TRUE(q->GetUnitPair() == UnitPair(Quantity::kPixel, Quantity::kInch));
        }
        for (const RString* s : {&c->MonoCompression, &c->GrayCompression, &c->ColorCompression})
            EXPECT_STREQ(s->CStr(), "FlateEncode");
        for (int q :
             {c->GrayJPEGQuality, c->GrayJPXQuality, c->ColorJPEGQuality, c->ColorJPXQuality})
            EXPECT_EQ(q, p.quality);
        EXPECT_EQ(c->KeyLength, 40);
        EXPECT_EQ(c->OpenPassword, "");
        EXPECT_EQ(c->OwnerPassword, "");
        EXPECT_EQ(c->OutputHandling, KompaxConfig::kSaveBesideSource);
        EXPECT_EQ(c->OutputSuffix, p.suffix);
        EXPECT_EQ(c->OutputDestination, "");
        // The expected set is the 17 flags every preset shares plus the row's extras, and the
        // equality also fails on any flag the file sets beyond them; for Print that is 17 +
        // ViewerAcrobatSeven + RemoveMetadata.
        KompaxConfig::FlagSet flags;
        for (KompaxConfig::Flag flag :
             {KompaxConfig::RemoveDuplicateObjects, KompaxConfig::RecompressStreams,
              KompaxConfig::RemovePieceInfo, KompaxConfig::RemoveStructuredPDF,
              KompaxConfig::PreventGrowth, KompaxConfig::DownsampleMonoImages,
              KompaxConfig::EncodeMonoImages, KompaxConfig::DownsampleGrayImages,
              KompaxConfig::EncodeGrayImages, KompaxConfig::DownsampleColorImages,
              KompaxConfig::EncodeColorImages, KompaxConfig::ColorPredictor,
              KompaxConfig::DoNotAllowCopying, KompaxConfig::DoNotAllowEditing,
              KompaxConfig::DoNotAllowPrinting, KompaxConfig::WriteXRefStream,
              KompaxConfig::AddSuffix})
            flags.set(flag);
        for (KompaxConfig::Flag flag : p.flags) flags.set(flag);
        EXPECT_EQ(c->Flags, flags);

        // For Email this is "Orvane:mail".
        const std::string iconName = std::string("Orvane:") + p.icon;
        EXPECT_EQ(c->IconName.Str(), iconName);
        IconImage registered;
        // ASSERT rather than EXPECT, so the pixel comparison below never runs on an image Find did
        // not fill.
        ASSERT_TRUE(GetIconRegistry().Find(VarString(c->IconName), registered));
        // The PNG in the icons folder is the reference; it must decode, be 32 pixels wide and
        // equal the registered image.
        const IconImage drawn = IconImage::DecodePng(kompax_test::ReadAll(
            std::filesystem::path(KOMPAX_ICONS_DIR) / (std::string(p.icon) + "_32x32.png")));
        ASSERT_TRUE(drawn.IsOk());
        EXPECT_EQ(drawn.Width(), 32);
        EXPECT_TRUE(ImagesEqual(registered, drawn));

        // Owned with TagSetFree so that the set is freed even when an ASSERT below returns early.
        std::unique_ptr<EtsTagSet, kompax_test::TagSetFree> tags(
            etsopt_initialize(ets_option_table(), 0));
        // The config is turned into engine option tags, then parsed back into EtsOptions, where 0
        // means the tags were accepted.
        ASSERT_TRUE(c->ToEngineOptions(tags.get())) << log.Joined();
        EtsOptions options;
        EXPECT_EQ(ets_options_from_tags(&options, tags.get()), 0);
        // The engine's color resolution follows the numeric usage rather than the 96 pixels per
        // inch stored in the config: usage 4 gives 150, usage 1 gives 72, any other 96.
        EXPECT_EQ(options.color.resolution, p.usage == 4 ? 150 : p.usage == 1 ? 72 : 96);
    }
}

}  // namespace
