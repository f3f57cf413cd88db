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

struct Preset {
    const char* name;
    const char* description;
    int usage;
    int quality;
    const char* suffix;
    const char* icon;
    std::initializer_list<int> bits;
};

const Preset kPresets[] = {
    {"Email", "Drop your PDF here to kompax it for emailing", 2, 75, "-email", "mail", {6, 11, 13}},
    {"Print",
     "Produces the largest files with the best image quality",
     4,
     100,
     "-print",
     "print",
     {6, 11}},
    {"Smartphone",
     "Optimizes PDF files for viewing on smartphones and other mobile devices",
     3,
     75,
     "-phone",
     "phone",
     {3, 13}},
    {"Web", "Produces the smallest files", 1, 75, "-web", "web", {6, 13}},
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
        KompaxConfig c;
        c.Name = p.name;
        c.Description = p.description;
        c.Usage = p.usage;
        c.RecompressStreamsFlateLevel = c.MonoFlateLevel = c.GrayFlateLevel = c.ColorFlateLevel = 9;
        c.MonoScaleThreshold = c.GrayScaleThreshold = c.ColorScaleThreshold = 1.1f;
        c.MonoScaleFilter = "Subsample";
        c.GrayScaleFilter = c.ColorScaleFilter = "Bicubic";
        c.MonoResolution = c.GrayResolution = c.ColorResolution = dpi96;
        c.MonoCompression = c.GrayCompression = c.ColorCompression = "FlateEncode";
        c.GrayJPEGQuality = c.GrayJPXQuality = c.ColorJPEGQuality = c.ColorJPXQuality = p.quality;
        c.KeyLength = 40;
        c.OutputHandling = 0;
        c.OutputSuffix = p.suffix;
        c.OutputDestination.clear();
        c.Flags.reset();
        for (int bit : {7, 8, 9, 12, 15, 16, 17, 18, 19, 20, 21, 22, 27, 28, 32, 34, 35})
            c.SetFlag(bit, true);
        for (int bit : p.bits) c.SetFlag(bit, true);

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
