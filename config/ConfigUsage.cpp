// The usage presets of basic mode: Usage and the viewer bits become image settings.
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

const UsagePreset kPresets[] = {
    {true, 60, 72, true, true},     // 0 smallest file
    {true, 75, 72, true, true},     // 1 screen
    {true, 75, 96, true, true},     // 2 e-mail
    {true, 75, 96, false, true},    // 3 web
    {true, 100, 150, true, false},  // 4 print
    {false, 75, 72, false, false},  // 5 keep image quality
};

const RString& JPXEncodeName() {
    static const RString name("JPXEncode");
    return name;
}
const RString& DCTEncodeName() {
    static const RString name("DCTEncode");
    return name;
}
const RString& CCITTFaxEncodeName() {
    static const RString name("CCITTFaxEncode");
    return name;
}

}  // namespace

void KompaxConfig::ApplyUsage() {
    Flags.flip(AdvancedMode);
    if (!HasFlag(AdvancedMode)) return;
    KeyLength = 40;

    if (Usage >= 0 && Usage <= 5) {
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
    const RString& compression = modernViewer && !olderViewer ? JPXEncodeName() : DCTEncodeName();
    GrayCompression = compression;
    ColorCompression = compression;

    if (HasFlag(ViewerAcrobatFive) || HasFlag(ViewerPanther)) SetFlag(WriteXRefStream, false);
    if (!HasFlag(ViewerAcrobatFive)) KeyLength = 128;
}

}  // namespace Orvane
