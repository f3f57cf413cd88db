// Makes the four preset configurations (Email, Print, Smartphone, Web) with their icons and
// saves them in XML form: make-presets ICON-FOLDER OUTPUT-FOLDER, the icons taken from the
// icon set's "<icon>_32x32.png" files in ICON-FOLDER.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "config/IconImage.h"
#include "config/KompaxConfig.h"

using Orvane::KompaxConfig;

namespace {

using K = KompaxConfig;

struct Preset {
    const char* name;
    const char* description;
    K::UsageKind usage;
    int quality;
    const char* suffix;
    const char* icon;
    std::initializer_list<K::Flag> flags;  // beside the flags every preset has
};

const Preset kPresets[] = {
    {"Email",
     "Drop your PDF here to kompax it for emailing",
     K::kUsageEmail,
     75,
     "-email",
     "mail",
     {K::ViewerAcrobatSeven, K::RemoveMetadata, K::RemoveBase14Fonts}},
    {"Print",
     "Produces the largest files with the best image quality",
     K::kUsagePrint,
     100,
     "-print",
     "print",
     {K::ViewerAcrobatSeven, K::RemoveMetadata}},
    {"Smartphone",
     "Optimizes PDF files for viewing on smartphones and other mobile devices",
     K::kUsageWeb,
     75,
     "-phone",
     "phone",
     {K::ViewerIPhone, K::RemoveBase14Fonts}},
    {"Web",
     "Produces the smallest files",
     K::kUsageScreen,
     75,
     "-web",
     "web",
     {K::ViewerAcrobatSeven, K::RemoveBase14Fonts}},
};

// The flags every preset has.
const K::Flag kCommonFlags[] = {
    K::RemoveDuplicateObjects,
    K::RecompressStreams,
    K::RemovePieceInfo,
    K::RemoveStructuredPDF,
    K::PreventGrowth,
    K::DownsampleMonoImages,
    K::EncodeMonoImages,
    K::DownsampleGrayImages,
    K::EncodeGrayImages,
    K::DownsampleColorImages,
    K::EncodeColorImages,
    K::ColorPredictor,
    K::DoNotAllowCopying,
    K::DoNotAllowEditing,
    K::DoNotAllowPrinting,
    K::WriteXRefStream,
    K::AddSuffix,
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s ICON-FOLDER OUTPUT-FOLDER\n", argv[0]);
        return 2;
    }
    const std::filesystem::path icons(argv[1]);
    const std::filesystem::path output(argv[2]);
    std::filesystem::create_directories(output);
    const Orvane::Quantity dpi96(
        96.0, Orvane::UnitPair(Orvane::Quantity::kPixel, Orvane::Quantity::kInch));
    for (const Preset& p : kPresets) {
        // A new configuration, with only what a preset sets otherwise: its flate levels,
        // thresholds, resampling filters, compressions, key length, passwords and output
        // handling are the new configuration's.
        KompaxConfig c;
        c.Name = p.name;
        c.Description = p.description;
        c.Usage = p.usage;
        c.MonoResolution = c.GrayResolution = c.ColorResolution = dpi96;
        c.GrayJPEGQuality = c.GrayJPXQuality = c.ColorJPEGQuality = c.ColorJPXQuality = p.quality;
        c.OutputSuffix = p.suffix;
        c.Flags.reset();
        for (K::Flag flag : kCommonFlags) c.SetFlag(flag, true);
        for (K::Flag flag : p.flags) c.SetFlag(flag, true);

        std::ifstream in(icons / (std::string(p.icon) + "_32x32.png"), std::ios::binary);
        const std::string png((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
        const Orvane::IconImage image = Orvane::IconImage::DecodePng(png);
        if (!image.IsOk()) {
            std::fprintf(stderr, "cannot read the icon %s\n", p.icon);
            return 1;
        }
        c.IconName = KompaxConfig::SaveIconToUserDirByName(
            image, (std::string("Orvane:") + p.icon).c_str(), false);
        if (!c.Save(output / (std::string(p.name) + ".pdfkompax5"), KompaxConfig::kFormXml)) {
            std::fprintf(stderr, "cannot save the preset %s\n", p.name);
            return 1;
        }
    }
    return 0;
}
