// The usage presets of basic mode: Usage and the viewer bits become image settings.
#include "config/ConfigCodecs.h"
#include "config/KompaxConfig.h"

namespace Orvane {

namespace {

const UnitPair kDotsPerInch(Quantity::kPixel, Quantity::kInch);

struct UsagePreset {
    bool downsample;
    std::int32_t jpxQuality;
    double resolution;
    bool removeMetadata;
    bool removeBase14Fonts;
};

// Indexed by KompaxConfig::UsageKind.
const UsagePreset kPresets[] = {
    {true, 60, 72, true, true},     // kUsageSmallest
    {true, 75, 72, true, true},     // kUsageScreen
    {true, 75, 96, true, true},     // kUsageEmail
    {true, 75, 96, false, true},    // kUsageWeb
    {true, 100, 150, true, false},  // kUsagePrint
    {false, 75, 72, false, false},  // kUsageKeepQuality
};
// Keeps the table at one row per usage kind, so indexing by Usage up to kUsageKeepQuality stays in
// bounds.
static_assert(sizeof(kPresets) / sizeof(kPresets[0]) == KompaxConfig::kUsageKeepQuality + 1,
              "one preset per usage");

}  // namespace

void KompaxConfig::ApplyUsage() {
    // Each call toggles advanced mode; the presets below are written only when switching into it,
    // and switching out leaves every setting as it was.
    Flags.flip(AdvancedMode);
    if (!HasFlag(AdvancedMode)) return;
    KeyLength = 40;

    // A Usage outside the table skips the image presets but still gets the compression,
    // cross-reference and key-length rules below.
    if (Usage >= kUsageSmallest && Usage <= kUsageKeepQuality) {
        const UsagePreset& p = kPresets[Usage];
        const Quantity resolution(p.resolution, kDotsPerInch);
        SetFlag(DownsampleGrayImages, p.downsample);
        SetFlag(DownsampleColorImages, p.downsample);
        SetFlag(DownsampleMonoImages, p.downsample);
        GrayJPXQuality = p.jpxQuality;
        ColorJPXQuality = p.jpxQuality;
        GrayResolution = resolution;
        ColorResolution = resolution;
        MonoResolution = resolution;
        MonoCompression = CCITTFaxEncodeName();
        SetFlag(RemoveMetadata, p.removeMetadata);
        SetFlag(RemoveBase14Fonts, p.removeBase14Fonts);
    }

    const bool modernViewer = HasFlag(ViewerTiger) || HasFlag(ViewerAcrobatSeven);
    const bool olderViewer = HasFlag(ViewerPanther) || HasFlag(ViewerIPhone) ||
                             HasFlag(ViewerAcrobatFive) || HasFlag(ViewerAcrobatSix);
    // JPX is chosen only when a newer viewer is selected and no older one: Tiger alone gives JPX,
    // while Tiger with iPhone gives DCT.
    const RString& compression = modernViewer && !olderViewer ? JPXEncodeName() : DCTEncodeName();
    GrayCompression = compression;
    ColorCompression = compression;

    if (HasFlag(ViewerAcrobatFive) || HasFlag(ViewerPanther)) SetFlag(WriteXRefStream, false);
    // Key length ends at 40 only when Acrobat Five is selected; every other combination gets 128.
    if (!HasFlag(ViewerAcrobatFive)) KeyLength = 128;
}

}  // namespace Orvane
