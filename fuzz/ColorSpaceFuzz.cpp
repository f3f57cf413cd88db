// Colour-space parsing and conversion, and the image colour map over the
// parsed space: byte 0 gives the bits per component, byte 1 a Decode choice,
// bytes 2-5 a colour; the rest is the colour-space object.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "fuzz/GraphicsFuzzInput.h"
#include "pdf/core/PdfArray.h"
#include "pdf/graphics/GfxColorSpace.h"
#include "pdf/graphics/ImageColorMap.h"

namespace {

// Runs one colour value through the gray, RGB and CMYK conversions of the given space; the results
// are dropped, since only the calls themselves are under test.
void Convert(const GfxColorSpace& cs, const ColorValue& c) {
    ColorComponent gray;
    RgbColor rgb;
    CmykColor cmyk;
    cs.GetGray(c, &gray);
    cs.GetRgb(c, &rgb);
    cs.GetCmyk(c, &cmyk);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    GraphicsFuzzInput input(data, size, 6);
    std::unique_ptr<GfxColorSpace> cs = GfxColorSpace::Parse(input.Object(), 0);
    if (!cs) return 0;

    ColorValue c{};
    cs->GetDefaultColor(&c);
    Convert(*cs, c);
    for (int i = 0; i < kMaxColorComponents; ++i) {
        // Components cycle over parameter bytes 2-5 and are scaled so they go negative and large:
        // byte 0 at i=0 gives (0-64)*1024*1 = -65536, byte 255 at i=3 gives 191*1024*4 = 782336.
        c.c[i] = static_cast<ColorComponent>((input.Param(2 + i % 4) - 64) * 1024 * (i + 1));
    }
    Convert(*cs, c);
    // The copy is converted once here and then moved into the map below, so `copy` is empty after
    // that line.
    std::unique_ptr<GfxColorSpace> copy = cs->Copy();
    Convert(*copy, c);
    GfxColorSpace::GetModeName(cs->GetMode());
    double low[kMaxColorComponents], range[kMaxColorComponents];
    cs->GetDefaultRanges(low, range, 255);

    // Bits per component run 0..17, so sizes other than 1, 2, 4, 8 and 16 also reach the map.
    int bits = input.Param(0) % 18;
    PdfObject decode;
    // Choice 0 passes no Decode, 1 one pair per component, 2 one pair too many, and 3 a name where
    // an array belongs.
    switch (input.Param(1) % 4) {
        case 0:
            decode.InitNull();
            break;
        case 1:
        case 2: {
            decode.InitArrayNoXref();
            int pairs = cs->GetComponentCount() + (input.Param(1) % 4 == 2 ? 1 : 0);
            for (int i = 0; i < pairs; ++i) {
                decode.ArrayAdd(*PdfObject().InitInt(input.Param(2 + i % 4) - 128));
                decode.ArrayAdd(*PdfObject().InitReal(input.Param(3 + i % 3) / 7.0));
            }
            break;
        }
        default:
            decode.InitName("Decode");
            break;
    }
    ImageColorMap map(bits, &decode, std::move(copy));
    decode.Free();
    if (map.IsOk()) {
        unsigned samples[kMaxColorComponents];
        // Multiplying by 257 spreads a byte over the 16-bit range: 255*257 = 65535.
        for (int i = 0; i < kMaxColorComponents; ++i) samples[i] = input.Param(2 + i % 4) * 257u;
        RgbColor rgb;
        map.GetRgb(samples, &rgb);
        // Reads every lookup entry the map reports having.
        for (int k = 0; k < map.GetComponentCount2(); ++k) map.GetLookup2(k);
    }
    return 0;
}
