/*
 * Builds colour-space objects from PDF names and arrays, and converts colour values in each space
 * to gray, RGB and CMYK components. GfxColorSpace::Parse chooses a per-kind Parse from the name or
 * from the first array element. The nested kinds (ICCBased, Indexed, Separation, DeviceN, Pattern)
 * call it back with depth + 1 for their base or alternate space, which they then own. Derived
 * spaces convert by first mapping a colour into that owned space and then delegating to it, so one
 * conversion may walk a chain of spaces. Copy duplicates a space together with its owned
 * sub-spaces.
 */
#include "pdf/graphics/GfxColorSpace.h"

#include <cmath>
#include <cstring>

#include "pdf/core/ByteString.h"
#include "pdf/core/LibraryError.h"
#include "pdf/core/PdfArray.h"
#include "pdf/core/PdfDict.h"
#include "pdf/core/PdfObject.h"
#include "pdf/core/Stream.h"
#include "pdf/graphics/Function.h"
#include "pdf/graphics/ScopedObject.h"

namespace {

// Reports with category errSyntaxError and position -1, for messages that take no arguments.
void ReportError(const char* msg) {
    ReportLibraryError(errSyntaxError, -1, msg);
}

// GetModeName indexes this table by mode number, so its order must follow the numbering of the
// modes from DeviceGray up to Pattern.
const char* const kModeNames[] = {"DeviceGray", "CalGray", "DeviceRGB", "CalRGB",
                                  "DeviceCMYK", "Lab",     "ICCBased",  "Indexed",
                                  "Separation", "DeviceN", "Pattern"};

// Reads an array entry of exactly n elements into v; other values are left
// as they are. Non-number elements read as 0.
void ReadFixedArray(PdfDict* dict, const char* key, int n, double* v) {
    // A wrong type or length makes the whole entry ignored, so callers keep whatever defaults they
    // set before the call.
    ScopedObject o;
    if (!o.Lookup(dict, key)->IsArray() || o->GetArray()->GetLength() != n) return;
    for (int i = 0; i < n; ++i) v[i] = ArrayNumberOrZero(o->GetArray(), i);
}

// Like ReadFixedArray for a three-number entry kept in separate members.
void ReadTriple(PdfDict* dict, const char* key, double* a, double* b, double* c) {
    // Seeding v with the current members means a missing or malformed entry leaves all three
    // unchanged.
    double v[3] = {*a, *b, *c};
    ReadFixedArray(dict, key, 3, v);
    *a = v[0], *b = v[1], *c = v[2];
}

// Fixed-point weighted sum a·x + b·y + c·z + 0.5 (x, y, z components),
// truncated toward zero and clipped to 0..1.0.
ColorComponent WeightedGray(double a, ColorComponent x, double b, ColorComponent y, double c,
                            ColorComponent z, double offset) {
    // The offset is scaled by 65536, so callers passing 0.5 / 65536 add half a unit, and the
    // truncation then rounds non-negative sums to nearest.
    double v = a * x + b * y + c * z + offset * 65536.0;
    return ClipColorComponent(static_cast<int64_t>(std::trunc(v)));
}

// Moves the part that C, M and Y share into K. For a mid grey with all three RGB components at
// half scale, C, M and Y each start at half, K takes that minimum, and C, M and Y end at zero.
void RgbToCmyk(const RgbColor& rgb, CmykColor* cmyk) {
    ColorComponent c = ClipColorComponent(int64_t{kColorComponentOne} - rgb.r);
    ColorComponent m = ClipColorComponent(int64_t{kColorComponentOne} - rgb.g);
    ColorComponent y = ClipColorComponent(int64_t{kColorComponentOne} - rgb.b);
    ColorComponent k = c;
    if (m < k) k = m;
    if (y < k) k = y;
    cmyk->c = c - k;
    cmyk->m = m - k;
    cmyk->y = y - k;
    cmyk->k = k;
}

// Each corner of the CMYK cube (bits C M Y K, C the highest) and its RGB.
const double kCmykCorners[16][3] = {
    {1, 1, 1},                 // 0000
    {0.1373, 0.1216, 0.1255},  // 0001
    {1, 0.949, 0},             // 0010
    {0.1098, 0.102, 0},        // 0011
    {0.9255, 0, 0.549},        // 0100
    {0.1412, 0, 0},            // 0101
    {0.9294, 0.1098, 0.1412},  // 0110
    {0.1333, 0, 0},            // 0111
    {0, 0.6784, 0.9373},       // 1000
    {0, 0.0588, 0.1412},       // 1001
    {0, 0.651, 0.3137},        // 1010
    {0, 0.0745, 0},            // 1011
    {0.1804, 0.1922, 0.5725},  // 1100
    {0, 0, 0.0078},            // 1101
    {0.2118, 0.2119, 0.2235},  // 1110
    {0, 0, 0},                 // 1111
};

// The ink values in GfxDeviceCMYKColorSpace::GetRgb are not clipped before interpolation, so the
// sums may fall outside 0..1 and are clipped here.
ColorComponent UnitToComponentClipped(double x) {
    return ClipColorComponent(DoubleToColorComponent(x));
}

// Every real read from a tint transform becomes a component; unused inputs
// and outputs are zero so the result never depends on stale stack contents.
void TintToAlternate(const Function* func, const ColorValue& color, int count,
                     const GfxColorSpace* alt, ColorValue* altColor) {
    // Both arrays are zero-filled, so a function that reads more inputs than count, or an
    // alternate that reads fewer outputs, sees defined values.
    double in[kMaxFunctionInputs] = {};
    double out[kMaxFunctionOutputs] = {};
    // The loop is capped at kMaxFunctionInputs, so a colour with more components than the function
    // accepts cannot overrun in.
    for (int i = 0; i < count && i < kMaxFunctionInputs; ++i) {
        in[i] = ColorComponentToDouble(color.c[i]);
    }
    func->Transform(in, out);
    int n = alt->GetComponentCount();
    // Components beyond the alternate's count are zeroed rather than left from an earlier colour.
    for (int i = 0; i < kMaxColorComponents; ++i) {
        altColor->c[i] = i < n ? DoubleToColorComponent(out[i]) : 0;
    }
}

// Picks the device space that matches an ICC component count; 2 or any other count has none and
// yields nullptr.
std::unique_ptr<GfxColorSpace> DeviceSpaceForCount(int n) {
    switch (n) {
        case 1:
            return std::make_unique<GfxDeviceGrayColorSpace>();
        case 3:
            return std::make_unique<GfxDeviceRGBColorSpace>();
        case 4:
            return std::make_unique<GfxDeviceCMYKColorSpace>();
        default:
            return nullptr;
    }
}

// Gives one bit per process colorant (Cyan 1, Magenta 2, Yellow 4, Black 8); any other name
// returns 0, which callers turn into all four bits.
uint32_t ColorantMask(const char* name) {
    if (!std::strcmp(name, "Cyan")) return 1;
    if (!std::strcmp(name, "Magenta")) return 2;
    if (!std::strcmp(name, "Yellow")) return 4;
    if (!std::strcmp(name, "Black")) return 8;
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Parsing

std::unique_ptr<GfxColorSpace> GfxColorSpace::Parse(const PdfObject* obj, int depth) {
    // depth grows by one for each nested base, alternate or underlying space, so a cycle of
    // references stops here instead of recursing without end.
    if (depth > kMaxColorSpaceDepth) {
        ReportError("Loop detected in color space objects");
        return nullptr;
    }
    // Bare names cover only spaces that need no parameters. The short forms G, RGB and CMYK are
    // accepted as well, and Pattern gets no underlying space.
    if (obj->IsName()) {
        if (obj->IsName("DeviceGray") || obj->IsName("G")) {
            return std::make_unique<GfxDeviceGrayColorSpace>();
        }
        if (obj->IsName("DeviceRGB") || obj->IsName("RGB")) {
            return std::make_unique<GfxDeviceRGBColorSpace>();
        }
        if (obj->IsName("DeviceCMYK") || obj->IsName("CMYK")) {
            return std::make_unique<GfxDeviceCMYKColorSpace>();
        }
        if (obj->IsName("Pattern")) return std::make_unique<GfxPatternColorSpace>(nullptr);
        ReportLibraryError(errSyntaxError, -1, "Bad color space '{0:s}'", obj->GetName());
        return nullptr;
    }
    // A device name as the first element ignores the rest of the array; parameterised kinds get
    // the whole array and read their own elements.
    if (obj->IsArray()) {
        ScopedObject first;
        // A first element that is none of the names below falls through to the error.
        first.Get(obj->GetArray(), 0);
        if (first->IsName("DeviceGray") || first->IsName("G")) {
            return std::make_unique<GfxDeviceGrayColorSpace>();
        }
        if (first->IsName("DeviceRGB") || first->IsName("RGB")) {
            return std::make_unique<GfxDeviceRGBColorSpace>();
        }
        if (first->IsName("DeviceCMYK") || first->IsName("CMYK")) {
            return std::make_unique<GfxDeviceCMYKColorSpace>();
        }
        if (first->IsName("CalGray")) return GfxCalGrayColorSpace::Parse(obj);
        if (first->IsName("CalRGB")) return GfxCalRGBColorSpace::Parse(obj);
        if (first->IsName("Lab")) return GfxLabColorSpace::Parse(obj);
        if (first->IsName("ICCBased")) return GfxICCBasedColorSpace::Parse(obj, depth);
        if (first->IsName("Indexed") || first->IsName("I")) {
            return GfxIndexedColorSpace::Parse(obj, depth);
        }
        if (first->IsName("Separation")) return GfxSeparationColorSpace::Parse(obj, depth);
        if (first->IsName("DeviceN")) return GfxDeviceNColorSpace::Parse(obj, depth);
        if (first->IsName("Pattern")) return GfxPatternColorSpace::Parse(obj, depth);
        ReportError("Bad color space");
        return nullptr;
    }
    ReportError("Bad color space - expected name or array");
    return nullptr;
}

const char* GfxColorSpace::GetModeName(int mode) {
    // Out-of-range modes give an empty string instead of reading past kModeNames.
    if (mode < 0 || mode > csPattern) return "";
    return kModeNames[mode];
}

// The default for spaces whose components all lie in 0..1; the pixel-maximum argument matters only
// to Indexed.
void GfxColorSpace::GetDefaultRanges(double* decodeLow, double* decodeRange, int) const {
    for (int i = 0, n = GetComponentCount(); i < n; ++i) {
        decodeLow[i] = 0;
        decodeRange[i] = 1;
    }
}

// ---------------------------------------------------------------------------
// DeviceGray and CalGray

std::unique_ptr<GfxColorSpace> GfxDeviceGrayColorSpace::Copy() const {
    return std::make_unique<GfxDeviceGrayColorSpace>(*this);
}

// Values outside the component range are clipped on every conversion, so callers may pass
// unclipped colours.
void GfxDeviceGrayColorSpace::GetGray(const ColorValue& color, ColorComponent* gray) const {
    *gray = ClipColorComponent(color.c[0]);
}

void GfxDeviceGrayColorSpace::GetRgb(const ColorValue& color, RgbColor* rgb) const {
    rgb->r = rgb->g = rgb->b = ClipColorComponent(color.c[0]);
}

void GfxDeviceGrayColorSpace::GetCmyk(const ColorValue& color, CmykColor* cmyk) const {
    cmyk->c = cmyk->m = cmyk->y = 0;
    // Gray maps to black ink only: full-scale gray gives K 0, and gray 0 gives K at full scale.
    cmyk->k = ClipColorComponent(int64_t{kColorComponentOne} - color.c[0]);
}

void GfxDeviceGrayColorSpace::GetDefaultColor(ColorValue* color) const {
    // Component 0 is black.
    color->c[0] = 0;
}

// Element 1 must be a dictionary. Entries that are missing or malformed keep the constructor's
// values, and Gamma is taken only when it is a number.
std::unique_ptr<GfxColorSpace> GfxCalGrayColorSpace::Parse(const PdfObject* arr) {
    ScopedObject dictObj;
    if (!dictObj.Get(arr->GetArray(), 1)->IsDict()) {
        ReportError("Bad CalGray color space");
        return nullptr;
    }
    PdfDict* dict = dictObj->GetDict();
    auto cs = std::make_unique<GfxCalGrayColorSpace>();
    ReadTriple(dict, "WhitePoint", &cs->whiteX, &cs->whiteY, &cs->whiteZ);
    ReadTriple(dict, "BlackPoint", &cs->blackX, &cs->blackY, &cs->blackZ);
    ScopedObject g;
    if (g.Lookup(dict, "Gamma")->IsNumber()) cs->gamma = g->GetNumber();
    return cs;
}

std::unique_ptr<GfxColorSpace> GfxCalGrayColorSpace::Copy() const {
    return std::make_unique<GfxCalGrayColorSpace>(*this);
}

// ---------------------------------------------------------------------------
// DeviceRGB and CalRGB

std::unique_ptr<GfxColorSpace> GfxDeviceRGBColorSpace::Copy() const {
    return std::make_unique<GfxDeviceRGBColorSpace>(*this);
}

// The weights sum to 1.0, so full scale in all three channels gives full-scale gray after
// clipping; red alone gives 0.3 of full scale plus half a unit before truncation.
void GfxDeviceRGBColorSpace::GetGray(const ColorValue& color, ColorComponent* gray) const {
    *gray = WeightedGray(0.3, color.c[0], 0.59, color.c[1], 0.11, color.c[2], 0.5 / 65536.0);
}

void GfxDeviceRGBColorSpace::GetRgb(const ColorValue& color, RgbColor* rgb) const {
    rgb->r = ClipColorComponent(color.c[0]);
    rgb->g = ClipColorComponent(color.c[1]);
    rgb->b = ClipColorComponent(color.c[2]);
}

void GfxDeviceRGBColorSpace::GetCmyk(const ColorValue& color, CmykColor* cmyk) const {
    // The components are passed unclipped, because RgbToCmyk clips each subtraction itself.
    RgbColor rgb{color.c[0], color.c[1], color.c[2]};
    RgbToCmyk(rgb, cmyk);
}

void GfxDeviceRGBColorSpace::GetDefaultColor(ColorValue* color) const {
    color->c[0] = color->c[1] = color->c[2] = 0;
}

// Follows the same dictionary rules as CalGray. A three-element Gamma and a nine-element Matrix
// each replace their defaults only when the length is exact.
std::unique_ptr<GfxColorSpace> GfxCalRGBColorSpace::Parse(const PdfObject* arr) {
    ScopedObject dictObj;
    if (!dictObj.Get(arr->GetArray(), 1)->IsDict()) {
        ReportError("Bad CalRGB color space");
        return nullptr;
    }
    PdfDict* dict = dictObj->GetDict();
    auto cs = std::make_unique<GfxCalRGBColorSpace>();
    ReadTriple(dict, "WhitePoint", &cs->whiteX, &cs->whiteY, &cs->whiteZ);
    ReadTriple(dict, "BlackPoint", &cs->blackX, &cs->blackY, &cs->blackZ);
    ReadTriple(dict, "Gamma", &cs->gammaR, &cs->gammaG, &cs->gammaB);
    ReadFixedArray(dict, "Matrix", 9, cs->mat);
    return cs;
}

std::unique_ptr<GfxColorSpace> GfxCalRGBColorSpace::Copy() const {
    return std::make_unique<GfxCalRGBColorSpace>(*this);
}

// Uses weights slightly different from DeviceRGB; the calibration values read by Parse do not
// enter this conversion.
void GfxCalRGBColorSpace::GetGray(const ColorValue& color, ColorComponent* gray) const {
    *gray = WeightedGray(0.299, color.c[0], 0.587, color.c[1], 0.114, color.c[2], 0.5 / 65536.0);
}

// ---------------------------------------------------------------------------
// DeviceCMYK

std::unique_ptr<GfxColorSpace> GfxDeviceCMYKColorSpace::Copy() const {
    return std::make_unique<GfxDeviceCMYKColorSpace>(*this);
}

void GfxDeviceCMYKColorSpace::GetGray(const ColorValue& color, ColorComponent* gray) const {
    // Gray is full scale minus K minus a weighted sum of C, M and Y. The 0.5 rounds before
    // truncation, and a negative result, such as with full K plus any other ink, is clipped to 0.
    double v =
        65536.0 - color.c[3] - 0.3 * color.c[0] - 0.59 * color.c[1] - 0.11 * color.c[2] + 0.5;
    *gray = ClipColorComponent(static_cast<int64_t>(std::trunc(v)));
}

void GfxDeviceCMYKColorSpace::GetRgb(const ColorValue& color, RgbColor* rgb) const {
    // The ink values come from the colour unclipped.
    double ink[4];
    for (int i = 0; i < 4; ++i) ink[i] = ColorComponentToDouble(color.c[i]);
    double r = 0, g = 0, b = 0;
    // Interpolates multilinearly over the 16 corners of the CMYK cube. Each corner's weight is the
    // product, over the four inks, of ink when the corner has it and 1 - ink when it does not, so
    // the weights sum to 1. With only cyan at 1, corner 1000 gets weight 1 and the result is that
    // row, {0, 0.6784, 0.9373}.
    for (int corner = 0; corner < 16; ++corner) {
        double w = 1;
        for (int i = 0; i < 4; ++i) {
            // Shifting by 3 - i makes i = 0 (C) read the highest bit, matching the labels of
            // kCmykCorners.
            bool has = (corner >> (3 - i)) & 1;
            w *= has ? ink[i] : 1 - ink[i];
        }
        r += w * kCmykCorners[corner][0];
        g += w * kCmykCorners[corner][1];
        b += w * kCmykCorners[corner][2];
    }
    rgb->r = UnitToComponentClipped(r);
    rgb->g = UnitToComponentClipped(g);
    rgb->b = UnitToComponentClipped(b);
}

void GfxDeviceCMYKColorSpace::GetCmyk(const ColorValue& color, CmykColor* cmyk) const {
    cmyk->c = ClipColorComponent(color.c[0]);
    cmyk->m = ClipColorComponent(color.c[1]);
    cmyk->y = ClipColorComponent(color.c[2]);
    cmyk->k = ClipColorComponent(color.c[3]);
}

void GfxDeviceCMYKColorSpace::GetDefaultColor(ColorValue* color) const {
    color->c[0] = color->c[1] = color->c[2] = 0;
    // The initial CMYK colour is full black ink with no C, M or Y.
    color->c[3] = kColorComponentOne;
}

// ---------------------------------------------------------------------------
// Lab

namespace {

// Used by GetRgb for the conversion, and by Parse to compute the per-channel scales kr, kg and kb.
const double kXyzToRgb[3][3] = {{3.240449, -1.537136, -0.498531},
                                {-0.969265, 1.876011, 0.041556},
                                {0.055643, -0.204026, 1.057229}};

// Inverts the piecewise Lab function: it cubes t at or above 6/29 and uses the linear segment
// below, so t = 1 returns 1.
double LabInverse(double t) {
    return t >= 6.0 / 29.0 ? t * t * t : (108.0 / 841.0) * (t - 4.0 / 29.0);
}

ColorComponent LabChannel(double v) {
    // The negated test also turns NaN into 0; the square root is taken only after clipping to
    // 0..1.
    if (!(v > 0)) v = 0;
    if (v > 1) v = 1;
    return DoubleToColorComponent(std::sqrt(v));
}

}  // namespace

std::unique_ptr<GfxColorSpace> GfxLabColorSpace::Parse(const PdfObject* arr) {
    ScopedObject dictObj;
    if (!dictObj.Get(arr->GetArray(), 1)->IsDict()) {
        ReportError("Bad Lab color space");
        return nullptr;
    }
    PdfDict* dict = dictObj->GetDict();
    auto cs = std::make_unique<GfxLabColorSpace>();
    // v holds the four Range values, seeded from the current limits so that a malformed Range
    // keeps them.
    double v[4];
    ReadTriple(dict, "WhitePoint", &cs->whiteX, &cs->whiteY, &cs->whiteZ);
    ReadTriple(dict, "BlackPoint", &cs->blackX, &cs->blackY, &cs->blackZ);
    v[0] = cs->aMin, v[1] = cs->aMax, v[2] = cs->bMin, v[3] = cs->bMax;
    ReadFixedArray(dict, "Range", 4, v);
    cs->aMin = v[0], cs->aMax = v[1], cs->bMin = v[2], cs->bMax = v[3];
    double* k[3] = {&cs->kr, &cs->kg, &cs->kb};
    // Each scale is the reciprocal of that RGB channel at the white point, so the white colour
    // comes out as exactly 1 per channel.
    for (int i = 0; i < 3; ++i) {
        *k[i] = 1.0 / (kXyzToRgb[i][0] * cs->whiteX + kXyzToRgb[i][1] * cs->whiteY +
                       kXyzToRgb[i][2] * cs->whiteZ);
    }
    return cs;
}

std::unique_ptr<GfxColorSpace> GfxLabColorSpace::Copy() const {
    return std::make_unique<GfxLabColorSpace>(*this);
}

void GfxLabColorSpace::GetRgb(const ColorValue& color, RgbColor* rgb) const {
    double L = ColorComponentToDouble(color.c[0]);
    double a = ColorComponentToDouble(color.c[1]);
    double b = ColorComponentToDouble(color.c[2]);
    // For white, L = 100 and a = b = 0: t1 is 1, each LabInverse returns 1, and X, Y and Z equal
    // the white point. After the kr, kg and kb scaling, every channel is 1, which is full scale.
    double t1 = (L + 16) / 116;
    double X = LabInverse(t1 + a / 500) * whiteX;
    double Y = LabInverse(t1) * whiteY;
    double Z = LabInverse(t1 - b / 200) * whiteZ;
    double r = kXyzToRgb[0][0] * X + kXyzToRgb[0][1] * Y + kXyzToRgb[0][2] * Z;
    double g = kXyzToRgb[1][0] * X + kXyzToRgb[1][1] * Y + kXyzToRgb[1][2] * Z;
    double bb = kXyzToRgb[2][0] * X + kXyzToRgb[2][1] * Y + kXyzToRgb[2][2] * Z;
    rgb->r = LabChannel(r * kr);
    rgb->g = LabChannel(g * kg);
    rgb->b = LabChannel(bb * kb);
}

void GfxLabColorSpace::GetGray(const ColorValue& color, ColorComponent* gray) const {
    // Gray and CMYK go through the clipped RGB result, so they inherit its clipping and square
    // root.
    RgbColor rgb;
    GetRgb(color, &rgb);
    *gray = WeightedGray(0.299, rgb.r, 0.587, rgb.g, 0.114, rgb.b, 0.5 / 65536.0);
}

void GfxLabColorSpace::GetCmyk(const ColorValue& color, CmykColor* cmyk) const {
    RgbColor rgb;
    GetRgb(color, &rgb);
    RgbToCmyk(rgb, cmyk);
}

void GfxLabColorSpace::GetDefaultColor(ColorValue* color) const {
    color->c[0] = 0;
    // a and b start at 0 clamped into [aMin, aMax] and [bMin, bMax]; for a range of 10..20, the
    // value 10 is chosen.
    color->c[1] = DoubleToColorComponent(aMin > 0 ? aMin : aMax < 0 ? aMax : 0);
    color->c[2] = DoubleToColorComponent(bMin > 0 ? bMin : bMax < 0 ? bMax : 0);
}

// L always decodes over 0..100, while a and b decode over their Range limits.
void GfxLabColorSpace::GetDefaultRanges(double* decodeLow, double* decodeRange, int) const {
    decodeLow[0] = 0;
    decodeRange[0] = 100;
    decodeLow[1] = aMin;
    decodeRange[1] = aMax - aMin;
    decodeLow[2] = bMin;
    decodeRange[2] = bMax - bMin;
}

// ---------------------------------------------------------------------------
// ICCBased

GfxICCBasedColorSpace::GfxICCBasedColorSpace(int n, std::unique_ptr<GfxColorSpace> alt, int refNum,
                                             int refGen)
    : nComps_(n), alt_(std::move(alt)), refNum_(refNum), refGen_(refGen) {}

std::unique_ptr<GfxColorSpace> GfxICCBasedColorSpace::Parse(const PdfObject* arr, int depth) {
    // Both reference numbers stay 0 when the stream is given directly rather than by reference.
    int refNum = 0, refGen = 0;
    ScopedObject raw;
    // The entry is read without fetching, so the indirect reference itself is seen; the Get below
    // then resolves it to the stream.
    if (raw.GetNoFetch(arr->GetArray(), 1)->IsRef()) {
        refNum = raw->GetRefNum();
        refGen = raw->GetRefGen();
    }
    ScopedObject streamObj;
    if (!streamObj.Get(arr->GetArray(), 1)->IsStream() || !streamObj->StreamGetDict()) {
        ReportError("Bad ICCBased color space (stream)");
        return nullptr;
    }
    PdfDict* dict = streamObj->StreamGetDict();
    ScopedObject o;
    if (!o.Lookup(dict, "N")->IsInt()) {
        ReportError("Bad ICCBased color space (N)");
        return nullptr;
    }
    // n serves both as the component count and as the key for the fallback device space.
    int n = o->GetInt();
    // A space without components cannot describe a colour, whatever its
    // alternate says.
    if (n <= 0) {
        ReportError("Bad ICCBased color space - invalid N");
        return nullptr;
    }
    if (n > 4) {
        ReportLibraryError(errSyntaxError, -1,
                           "ICCBased color space with too many ({0:d} > 4) components", n);
        // Clamping to 4 keeps n within rangeMin_ and rangeMax_, which Copy treats as four entries
        // each.
        n = 4;
    }
    std::unique_ptr<GfxColorSpace> alt;
    // Failing to parse an Alternate that is present is not fatal: alt stays empty and the fallback
    // based on N applies.
    if (!o.Lookup(dict, "Alternate")->IsNull() && !o->IsNone()) {
        alt = GfxColorSpace::Parse(o.get(), depth + 1);
    }
    if (!alt) {
        // Only N of 1, 3 or 4 has a fallback, so N = 2 without a usable alternate fails here.
        alt = DeviceSpaceForCount(n);
        if (!alt) {
            ReportError("Bad ICCBased color space - invalid N");
            return nullptr;
        }
    }
    auto cs = std::make_unique<GfxICCBasedColorSpace>(n, std::move(alt), refNum, refGen);
    // Range is read only when it has exactly two numbers per component; otherwise the values set
    // at construction stay.
    if (o.Lookup(dict, "Range")->IsArray() && o->GetArray()->GetLength() == 2 * n) {
        for (int i = 0; i < n; ++i) {
            cs->rangeMin_[i] = ArrayNumberOrZero(o->GetArray(), 2 * i);
            cs->rangeMax_[i] = ArrayNumberOrZero(o->GetArray(), 2 * i + 1);
        }
    }
    return cs;
}

std::unique_ptr<GfxColorSpace> GfxICCBasedColorSpace::Copy() const {
    // The alternate is duplicated, so each copy owns its own.
    auto cs = std::make_unique<GfxICCBasedColorSpace>(nComps_, alt_->Copy(), refNum_, refGen_);
    for (int i = 0; i < 4; ++i) {
        cs->rangeMin_[i] = rangeMin_[i];
        cs->rangeMax_[i] = rangeMax_[i];
    }
    return cs;
}

// Conversions ignore the ICC profile and use only the alternate space.
void GfxICCBasedColorSpace::GetGray(const ColorValue& color, ColorComponent* gray) const {
    alt_->GetGray(color, gray);
}

void GfxICCBasedColorSpace::GetRgb(const ColorValue& color, RgbColor* rgb) const {
    alt_->GetRgb(color, rgb);
}

void GfxICCBasedColorSpace::GetCmyk(const ColorValue& color, CmykColor* cmyk) const {
    alt_->GetCmyk(color, cmyk);
}

void GfxICCBasedColorSpace::GetDefaultColor(ColorValue* color) const {
    for (int i = 0; i < nComps_; ++i) {
        // Each component starts at 0 clamped into its Range, as in the Lab default.
        double v = rangeMin_[i] > 0 ? rangeMin_[i] : rangeMax_[i] < 0 ? rangeMax_[i] : 0;
        color->c[i] = DoubleToColorComponent(v);
    }
}

void GfxICCBasedColorSpace::GetDefaultRanges(double* decodeLow, double* decodeRange,
                                             int maxImagePixel) const {
    // The alternate may have fewer components than N; those get 0..1.
    for (int i = 0; i < nComps_; ++i) {
        decodeLow[i] = 0;
        decodeRange[i] = 1;
    }
    // When the alternate has no more components than N, it writes its ranges straight into the
    // caller's arrays. Otherwise it writes into scratch arrays sized kMaxColorComponents, and only
    // the first N entries are copied, so the caller never receives more than N.
    if (alt_->GetComponentCount() <= nComps_) {
        alt_->GetDefaultRanges(decodeLow, decodeRange, maxImagePixel);
    } else {
        double low[kMaxColorComponents], range[kMaxColorComponents];
        alt_->GetDefaultRanges(low, range, maxImagePixel);
        for (int i = 0; i < nComps_; ++i) {
            decodeLow[i] = low[i];
            decodeRange[i] = range[i];
        }
    }
}

// ---------------------------------------------------------------------------
// Indexed

GfxIndexedColorSpace::GfxIndexedColorSpace(std::unique_ptr<GfxColorSpace> base, int indexHigh)
    : base_(std::move(base)), indexHigh_(indexHigh) {
    // Holds one byte per base component per entry, zero-filled, with the product formed in size_t.
    // For hival 255 and an RGB base this is 256 × 3 = 768 bytes.
    lookup_.assign(static_cast<size_t>(indexHigh_ + 1) * base_->GetComponentCount(), 0);
}

std::unique_ptr<GfxColorSpace> GfxIndexedColorSpace::Parse(const PdfObject* arr, int depth) {
    PdfArray* a = arr->GetArray();
    // Requires exactly four elements: the name, the base space, hival and the lookup table.
    if (a->GetLength() != 4) {
        ReportError("Bad Indexed color space");
        return nullptr;
    }
    ScopedObject o;
    std::unique_ptr<GfxColorSpace> base = GfxColorSpace::Parse(o.Get(a, 1), depth + 1);
    if (!base) {
        ReportError("Bad Indexed color space (base color space)");
        return nullptr;
    }
    if (!o.Get(a, 2)->IsInt()) {
        ReportError("Bad Indexed color space (hival)");
        return nullptr;
    }
    int hival = o->GetInt();
    // Limits the table to entries 0..hival, so at most 256 entries.
    if (hival < 0 || hival > 255) {
        ReportError("Bad Indexed color space (invalid indexHigh value)");
        return nullptr;
    }
    auto cs = std::make_unique<GfxIndexedColorSpace>(std::move(base), hival);
    size_t size = cs->lookup_.size();
    // The ScopedObject is reused; the base space has already been built from its earlier contents.
    o.Get(a, 3);
    if (o->IsStream()) {
        Stream* str = o->GetStream();
        // The stream is reset before reading and closed on every exit path. A stream that ends
        // before size bytes fails the whole space.
        str->reset();
        for (size_t i = 0; i < size; ++i) {
            int c = str->readByte();
            if (c < 0) {
                str->close();
                ReportError("Bad Indexed color space (lookup table stream too short)");
                return nullptr;
            }
            cs->lookup_[i] = static_cast<unsigned char>(c);
        }
        str->close();
    } else if (o->IsString()) {
        const ByteString* s = o->GetString();
        // A string longer than needed is accepted, and its extra bytes are ignored.
        if (static_cast<size_t>(s->GetLength()) < size) {
            ReportError("Bad Indexed color space (lookup table string too short)");
            return nullptr;
        }
        if (size) std::memcpy(cs->lookup_.data(), s->Data(), size);
    } else {
        ReportError("Bad Indexed color space (lookup table)");
        return nullptr;
    }
    return cs;
}

std::unique_ptr<GfxColorSpace> GfxIndexedColorSpace::Copy() const {
    auto cs = std::make_unique<GfxIndexedColorSpace>(base_->Copy(), indexHigh_);
    cs->lookup_ = lookup_;
    return cs;
}

const ColorValue* GfxIndexedColorSpace::MapColorToBase(const ColorValue& color,
                                                       ColorValue* baseColor) const {
    int n = base_->GetComponentCount();
    double low[kMaxColorComponents], range[kMaxColorComponents];
    // The base's decode ranges scale each table byte: byte p maps to low + p/255 × range, so for a
    // DeviceRGB base 255 gives 1 and 0 gives 0.
    base_->GetDefaultRanges(low, range, indexHigh_);
    // A colour set by the content stream may lie outside the table.
    int index = static_cast<int>(ColorComponentToDouble(color.c[0]) + 0.5);
    if (index < 0) index = 0;
    if (index > indexHigh_) index = indexHigh_;
    const unsigned char* p = lookup_.data() + static_cast<size_t>(index) * n;
    for (int i = 0; i < n; ++i) {
        baseColor->c[i] = DoubleToColorComponent(low[i] + (p[i] / 255.0) * range[i]);
    }
    return baseColor;
}

void GfxIndexedColorSpace::GetGray(const ColorValue& color, ColorComponent* gray) const {
    // Zero-initialised so that any base components beyond n have defined values.
    ColorValue b{};
    base_->GetGray(*MapColorToBase(color, &b), gray);
}

void GfxIndexedColorSpace::GetRgb(const ColorValue& color, RgbColor* rgb) const {
    ColorValue b{};
    base_->GetRgb(*MapColorToBase(color, &b), rgb);
}

void GfxIndexedColorSpace::GetCmyk(const ColorValue& color, CmykColor* cmyk) const {
    ColorValue b{};
    base_->GetCmyk(*MapColorToBase(color, &b), cmyk);
}

void GfxIndexedColorSpace::GetDefaultColor(ColorValue* color) const {
    color->c[0] = 0;
}

void GfxIndexedColorSpace::GetDefaultRanges(double* decodeLow, double* decodeRange,
                                            int maxImagePixel) const {
    decodeLow[0] = 0;
    // Samples decode straight to table indices, so a sample of maxImagePixel gives index
    // maxImagePixel.
    decodeRange[0] = maxImagePixel;
}

// ---------------------------------------------------------------------------
// Separation

GfxSeparationColorSpace::GfxSeparationColorSpace(std::string name,
                                                 std::unique_ptr<GfxColorSpace> alt,
                                                 std::unique_ptr<Function> func)
    : name_(std::move(name)), alt_(std::move(alt)), func_(std::move(func)) {
    // The colorant "None" marks nothing.
    nonMarking_ = name_ == "None";
    uint32_t mask = ColorantMask(name_.c_str());
    // A process colorant sets its own bit, and any other name sets all four (0x0f).
    overprintMask_ = mask ? mask : 0x0f;
}

// Makes a deep copy: the alternate space and the tint function are both duplicated.
GfxSeparationColorSpace::GfxSeparationColorSpace(const GfxSeparationColorSpace& other)
    : GfxColorSpace(other),
      name_(other.name_),
      alt_(other.alt_->Copy()),
      func_(other.func_->Copy()),
      nonMarking_(other.nonMarking_) {}

GfxSeparationColorSpace::~GfxSeparationColorSpace() = default;

std::unique_ptr<GfxColorSpace> GfxSeparationColorSpace::Parse(const PdfObject* arr, int depth) {
    PdfArray* a = arr->GetArray();
    if (a->GetLength() != 4) {
        ReportError("Bad Separation color space");
        return nullptr;
    }
    ScopedObject o;
    // Element 1 is the colorant name, element 2 the alternate space and element 3 the tint
    // transform. A failed function parse returns nullptr with no message from this method.
    if (!o.Get(a, 1)->IsName()) {
        ReportError("Bad Separation color space (name)");
        return nullptr;
    }
    std::string name = o->GetName();
    std::unique_ptr<GfxColorSpace> alt = GfxColorSpace::Parse(o.Get(a, 2), depth + 1);
    if (!alt) {
        ReportError("Bad Separation color space (alternate color space)");
        return nullptr;
    }
    std::unique_ptr<Function> func = Function::Parse(o.Get(a, 3), 0);
    if (!func) return nullptr;
    return std::make_unique<GfxSeparationColorSpace>(std::move(name), std::move(alt),
                                                     std::move(func));
}

std::unique_ptr<GfxColorSpace> GfxSeparationColorSpace::Copy() const {
    return std::make_unique<GfxSeparationColorSpace>(*this);
}

void GfxSeparationColorSpace::ToAlternate(const ColorValue& color, ColorValue* altColor) const {
    // A separation has one input component, the tint.
    TintToAlternate(func_.get(), color, 1, alt_.get(), altColor);
}

void GfxSeparationColorSpace::GetGray(const ColorValue& color, ColorComponent* gray) const {
    ColorValue a;
    ToAlternate(color, &a);
    alt_->GetGray(a, gray);
}

void GfxSeparationColorSpace::GetRgb(const ColorValue& color, RgbColor* rgb) const {
    ColorValue a;
    ToAlternate(color, &a);
    alt_->GetRgb(a, rgb);
}

void GfxSeparationColorSpace::GetCmyk(const ColorValue& color, CmykColor* cmyk) const {
    ColorValue a;
    ToAlternate(color, &a);
    alt_->GetCmyk(a, cmyk);
}

void GfxSeparationColorSpace::GetDefaultColor(ColorValue* color) const {
    // The initial tint is full scale.
    color->c[0] = kColorComponentOne;
}

// ---------------------------------------------------------------------------
// DeviceN

GfxDeviceNColorSpace::GfxDeviceNColorSpace(std::vector<std::string> names,
                                           std::unique_ptr<GfxColorSpace> alt,
                                           std::unique_ptr<Function> func)
    : names_(std::move(names)), alt_(std::move(alt)), func_(std::move(func)) {
    // The space starts as non-marking and becomes marking once any name is not "None"; an empty
    // name list stays non-marking with mask 0.
    nonMarking_ = true;
    overprintMask_ = 0;
    for (const std::string& n : names_) {
        if (n != "None") nonMarking_ = false;
        uint32_t mask = ColorantMask(n.c_str());
        overprintMask_ |= mask ? mask : 0x0f;
    }
}

GfxDeviceNColorSpace::GfxDeviceNColorSpace(const GfxDeviceNColorSpace& other)
    : GfxColorSpace(other),
      names_(other.names_),
      alt_(other.alt_->Copy()),
      func_(other.func_->Copy()),
      nonMarking_(other.nonMarking_) {}

GfxDeviceNColorSpace::~GfxDeviceNColorSpace() = default;

std::unique_ptr<GfxColorSpace> GfxDeviceNColorSpace::Parse(const PdfObject* arr, int depth) {
    PdfArray* a = arr->GetArray();
    // A fifth element is allowed but is not read here.
    if (a->GetLength() != 4 && a->GetLength() != 5) {
        ReportError("Bad DeviceN color space");
        return nullptr;
    }
    ScopedObject namesObj;
    if (!namesObj.Get(a, 1)->IsArray()) {
        ReportError("Bad DeviceN color space (names)");
        return nullptr;
    }
    int count = namesObj->GetArray()->GetLength();
    // Names beyond kMaxComponents are dropped after the report, not rejected.
    if (count > kMaxComponents) {
        ReportLibraryError(errSyntaxError, -1,
                           "DeviceN color space with too many ({0:d} > {1:d}) components", count,
                           kMaxComponents);
        count = kMaxComponents;
    }
    std::vector<std::string> names;
    ScopedObject o;
    for (int i = 0; i < count; ++i) {
        // Any non-name among the kept names fails the whole space.
        if (!o.Get(namesObj->GetArray(), i)->IsName()) {
            ReportError("Bad DeviceN color space (names)");
            return nullptr;
        }
        names.emplace_back(o->GetName());
    }
    // o is reused, because its last name value has already been copied into names.
    std::unique_ptr<GfxColorSpace> alt = GfxColorSpace::Parse(o.Get(a, 2), depth + 1);
    if (!alt) {
        ReportError("Bad DeviceN color space (alternate color space)");
        return nullptr;
    }
    std::unique_ptr<Function> func = Function::Parse(o.Get(a, 3), 0);
    if (!func) return nullptr;
    return std::make_unique<GfxDeviceNColorSpace>(std::move(names), std::move(alt),
                                                  std::move(func));
}

std::unique_ptr<GfxColorSpace> GfxDeviceNColorSpace::Copy() const {
    return std::make_unique<GfxDeviceNColorSpace>(*this);
}

void GfxDeviceNColorSpace::ToAlternate(const ColorValue& color, ColorValue* altColor) const {
    // Passes every component as a tint-transform input; TintToAlternate caps the count at
    // kMaxFunctionInputs.
    TintToAlternate(func_.get(), color, GetComponentCount(), alt_.get(), altColor);
}

void GfxDeviceNColorSpace::GetGray(const ColorValue& color, ColorComponent* gray) const {
    ColorValue a;
    ToAlternate(color, &a);
    alt_->GetGray(a, gray);
}

void GfxDeviceNColorSpace::GetRgb(const ColorValue& color, RgbColor* rgb) const {
    ColorValue a;
    ToAlternate(color, &a);
    alt_->GetRgb(a, rgb);
}

void GfxDeviceNColorSpace::GetCmyk(const ColorValue& color, CmykColor* cmyk) const {
    ColorValue a;
    ToAlternate(color, &a);
    alt_->GetCmyk(a, cmyk);
}

void GfxDeviceNColorSpace::GetDefaultColor(ColorValue* color) const {
    // All tints start at full scale.
    for (int i = 0, n = GetComponentCount(); i < n; ++i) color->c[i] = kColorComponentOne;
}

// ---------------------------------------------------------------------------
// Pattern

GfxPatternColorSpace::GfxPatternColorSpace(std::unique_ptr<GfxColorSpace> under)
    : under_(std::move(under)) {}

std::unique_ptr<GfxColorSpace> GfxPatternColorSpace::Parse(const PdfObject* arr, int depth) {
    PdfArray* a = arr->GetArray();
    // Accepts either the name alone or the name plus an underlying space; without one, under_
    // stays null.
    if (a->GetLength() != 1 && a->GetLength() != 2) {
        ReportError("Bad Pattern color space");
        return nullptr;
    }
    std::unique_ptr<GfxColorSpace> under;
    if (a->GetLength() == 2) {
        ScopedObject o;
        under = GfxColorSpace::Parse(o.Get(a, 1), depth + 1);
        if (!under) {
            ReportError("Bad Pattern color space (underlying color space)");
            return nullptr;
        }
    }
    return std::make_unique<GfxPatternColorSpace>(std::move(under));
}

std::unique_ptr<GfxColorSpace> GfxPatternColorSpace::Copy() const {
    // under_ may be null, so it is copied only when present.
    return std::make_unique<GfxPatternColorSpace>(under_ ? under_->Copy() : nullptr);
}

// Pattern colours are not converted by this space, and every query gives black: here gray 0.
void GfxPatternColorSpace::GetGray(const ColorValue&, ColorComponent* gray) const {
    *gray = 0;
}

void GfxPatternColorSpace::GetRgb(const ColorValue&, RgbColor* rgb) const {
    rgb->r = rgb->g = rgb->b = 0;
}

void GfxPatternColorSpace::GetCmyk(const ColorValue&, CmykColor* cmyk) const {
    cmyk->c = cmyk->m = cmyk->y = 0;
    // CMYK black is full K with no other ink.
    cmyk->k = kColorComponentOne;
}

// Writes nothing, so the colour keeps whatever the caller put there.
void GfxPatternColorSpace::GetDefaultColor(ColorValue*) const {}

// Writes nothing, so the caller's arrays keep what they held.
void GfxPatternColorSpace::GetDefaultRanges(double*, double*, int) const {}
