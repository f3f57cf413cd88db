/*
 * Supplies the device base class's defaults. Nearly every operation does nothing, CheckPage
 * accepts every page, and the shaded fills and BeginType3Char return false, reporting that the
 * device did none of that work itself. The image operations read and drop the data of inline
 * images so the content after them still parses. The only state is the page transform and its
 * inverse: SetDefaultTransform writes both, and DeviceToUser and UserToDevice read them.
 * DiscardImageData works out an image's byte size from its dimensions and bits per pixel and
 * drains that many bytes.
 */
#include "pdf/graphics/OutputDev.h"

#include <cmath>
#include <cstdint>

#include "pdf/core/Stream.h"
#include "pdf/graphics/ImageColorMap.h"

namespace {

// Rounds half up, then truncates toward zero; out-of-range values (and NaN)
// saturate instead of invoking undefined conversion.
int TruncateToInt(double v) {
    // v == v is false only for NaN, which maps to 0.
    if (!(v == v)) return 0;
    // Converting an out-of-range double to int is undefined, so both ends are clamped first.
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    // With the caller's +0.5, 3.6 becomes 4 and -2.6 becomes -2, because the cast truncates toward
    // zero.
    return static_cast<int>(v);
}

}  // namespace

void DiscardImageData(Stream* str, int width, int height, uint64_t bitsPerPixel) {
    if (!str || width <= 0 || height <= 0) return;
    // A row always fits in 64 bits (2^31 pixels of up to 512 bits); the whole image may not.
    const uint64_t row = (static_cast<uint64_t>(width) * bitsPerPixel + 7) / 8;
    const uint64_t rows = static_cast<uint64_t>(height);
    // A product that would overflow saturates, so the loop reads until the stream runs out.
    uint64_t n = row > UINT64_MAX / rows ? UINT64_MAX : row * rows;
    // reset comes before any read, and close runs after the loop even when reading stops early.
    str->reset();
    uint8_t buf[4096];
    while (n > 0) {
        // The cast cannot overflow, because n is at most 4096 on that branch.
        const int want = n > sizeof buf ? static_cast<int>(sizeof buf) : static_cast<int>(n);
        const int got = str->ReadBlock(buf, want);
        // A stream that ends early returns 0 or less and ends the draining.
        if (got <= 0) break;
        n -= static_cast<uint64_t>(got);
    }
    str->close();
}

OutputDev::~OutputDev() = default;

// The matrix maps (x, y) to (a·x + c·y + e, b·x + d·y + f), as UserToDevice applies it.
void OutputDev::SetDefaultTransform(double a, double b, double c, double d, double e, double f) {
    defaultTransform_[0] = a;
    defaultTransform_[1] = b;
    defaultTransform_[2] = c;
    defaultTransform_[3] = d;
    defaultTransform_[4] = e;
    defaultTransform_[5] = f;
    double den = a * d - b * c;
    // A singular page transform has no inverse; identity keeps later
    // arithmetic finite.
    if (den == 0 || !std::isfinite(den)) {
        const double identity[6] = {1, 0, 0, 1, 0, 0};
        for (int i = 0; i < 6; ++i) defaultInverse_[i] = identity[i];
        return;
    }
    // For example, a = d = 2, e = 10 and f = 20 give den 4 and the inverse (0.5, 0, 0, 0.5, -5,
    // -10).
    double det = 1 / den;
    defaultInverse_[0] = d * det;
    defaultInverse_[1] = -b * det;
    defaultInverse_[2] = -c * det;
    defaultInverse_[3] = a * det;
    defaultInverse_[4] = (c * f - d * e) * det;
    defaultInverse_[5] = (b * e - a * f) * det;
}

bool OutputDev::CheckPage(PdfPage*, double, double, int, bool, bool, int, int, int, int, bool,
                          AbortCheckCallback, void*) {
    // Every page is accepted regardless of the arguments, so DisplayPage goes on to interpret it.
    return true;
}

void OutputDev::StartPage(int, GraphicsState*) {}
void OutputDev::EndPage() {}
void OutputDev::Flush() {}

void OutputDev::DeviceToUser(double dx, double dy, double* ux, double* uy) {
    // After a singular transform the inverse is the identity, so device coordinates come back
    // unchanged.
    const double* i = defaultInverse_;
    *ux = i[0] * dx + i[2] * dy + i[4];
    *uy = i[1] * dx + i[3] * dy + i[5];
}

void OutputDev::UserToDevice(double ux, double uy, int* dx, int* dy) {
    const double* m = defaultTransform_;
    *dx = TruncateToInt(m[0] * ux + m[2] * uy + m[4] + 0.5);
    *dy = TruncateToInt(m[1] * ux + m[3] * uy + m[5] + 0.5);
}

void OutputDev::SaveState(GraphicsState*) {}
void OutputDev::RestoreState(GraphicsState*) {}

void OutputDev::UpdateAll(GraphicsState* state) {
    // The fill and stroke color spaces are each reported before their colors. UpdateTransform and
    // the text-state updates after UpdateFont are not called here.
    UpdateLineDash(state);
    UpdateFlatness(state);
    UpdateLineJoin(state);
    UpdateLineCap(state);
    UpdateMiterLimit(state);
    UpdateLineWidth(state);
    UpdateStrokeAdjust(state);
    UpdateFillColorSpace(state);
    UpdateFillColor(state);
    UpdateStrokeColorSpace(state);
    UpdateStrokeColor(state);
    UpdateBlendMode(state);
    UpdateFillOpacity(state);
    UpdateStrokeOpacity(state);
    UpdateFillOverprint(state);
    UpdateStrokeOverprint(state);
    UpdateOverprintMode(state);
    UpdateTransfer(state);
    UpdateFont(state);
}

void OutputDev::UpdateTransform(GraphicsState*, double, double, double, double, double, double) {}
void OutputDev::UpdateLineDash(GraphicsState*) {}
void OutputDev::UpdateFlatness(GraphicsState*) {}
void OutputDev::UpdateLineJoin(GraphicsState*) {}
void OutputDev::UpdateLineCap(GraphicsState*) {}
void OutputDev::UpdateMiterLimit(GraphicsState*) {}
void OutputDev::UpdateLineWidth(GraphicsState*) {}
void OutputDev::UpdateStrokeAdjust(GraphicsState*) {}
void OutputDev::UpdateFillColorSpace(GraphicsState*) {}
void OutputDev::UpdateStrokeColorSpace(GraphicsState*) {}
void OutputDev::UpdateFillColor(GraphicsState*) {}
void OutputDev::UpdateStrokeColor(GraphicsState*) {}
void OutputDev::UpdateBlendMode(GraphicsState*) {}
void OutputDev::UpdateFillOpacity(GraphicsState*) {}
void OutputDev::UpdateStrokeOpacity(GraphicsState*) {}
void OutputDev::UpdateFillOverprint(GraphicsState*) {}
void OutputDev::UpdateStrokeOverprint(GraphicsState*) {}
void OutputDev::UpdateOverprintMode(GraphicsState*) {}
void OutputDev::UpdateTransfer(GraphicsState*) {}
void OutputDev::UpdateFont(GraphicsState*) {}
void OutputDev::UpdateTextMatrix(GraphicsState*) {}
void OutputDev::UpdateCharSpacing(GraphicsState*) {}
void OutputDev::UpdateRenderMode(GraphicsState*) {}
void OutputDev::UpdateRise(GraphicsState*) {}
void OutputDev::UpdateWordSpacing(GraphicsState*) {}
void OutputDev::UpdateHorizScaling(GraphicsState*) {}
void OutputDev::UpdateTextPos(GraphicsState*) {}
void OutputDev::UpdateTextShift(GraphicsState*, double) {}
void OutputDev::SaveTextPos(GraphicsState*) {}
void OutputDev::RestoreTextPos(GraphicsState*) {}

void OutputDev::Stroke(GraphicsState*) {}
void OutputDev::Fill(GraphicsState*) {}
void OutputDev::EoFill(GraphicsState*) {}
void OutputDev::TilingPatternFill(GraphicsState*, ContentInterpreter*, PdfObject*, int, PdfDict*,
                                  const double*, const double*, int, int, int, int, double,
                                  double) {}
bool OutputDev::FunctionShadedFill(GraphicsState*, GfxFunctionShading*) {
    // False reports that the device did not fill the shading itself.
    return false;
}
bool OutputDev::AxialShadedFill(GraphicsState*, GfxAxialShading*) {
    return false;
}
bool OutputDev::RadialShadedFill(GraphicsState*, GfxRadialShading*) {
    return false;
}
void OutputDev::Clip(GraphicsState*) {}
void OutputDev::EoClip(GraphicsState*) {}
void OutputDev::ClipToStrokePath(GraphicsState*) {}

void OutputDev::BeginStringOp(GraphicsState*) {}
void OutputDev::EndStringOp(GraphicsState*) {}
void OutputDev::BeginString(GraphicsState*, const ByteString*) {}
void OutputDev::EndString(GraphicsState*) {}
void OutputDev::DrawChar(GraphicsState*, double, double, double, double, double, double, uint32_t,
                         int, const uint32_t*, int) {}
void OutputDev::DrawString(GraphicsState*, const ByteString*) {}
bool OutputDev::BeginType3Char(GraphicsState*, double, double, double, double, uint32_t,
                               const uint32_t*, int) {
    // False reports that the device did not draw the glyph itself.
    return false;
}
void OutputDev::EndType3Char(GraphicsState*) {}
void OutputDev::EndTextObject(GraphicsState*) {}
void OutputDev::AddCharCount(int) {}

void OutputDev::DrawImageMask(GraphicsState*, PdfObject*, Stream* str, int width, int height, bool,
                              bool inlineImage) {
    // Only inline data needs draining; any other image reads nothing here.
    if (!inlineImage || width <= 0 || height <= 0) return;
    // One bit per pixel, so a width of 100 drains 13 bytes per row.
    DiscardImageData(str, width, height, 1);
}

void OutputDev::SetSoftMaskFromImageMask(GraphicsState* state, PdfObject* ref, Stream* str,
                                         int width, int height, bool invert, bool inlineImage) {
    // Forwarding to the virtual DrawImageMask means a device that overrides only that method also
    // handles soft masks from image masks.
    DrawImageMask(state, ref, str, width, height, invert, inlineImage);
}

void OutputDev::DrawImage(GraphicsState*, PdfObject*, Stream* str, int width, int height,
                          ImageColorMap* colorMap, const int*, bool inlineImage) {
    if (!inlineImage || !colorMap || width <= 0 || height <= 0) return;
    // Components times bits per component: 3 components of 8 bits give 24, so a width of 10 is 30
    // bytes per row.
    uint64_t bitsPerPixel = static_cast<uint64_t>(colorMap->GetComponentCount()) *
                            static_cast<uint64_t>(colorMap->GetBits());
    DiscardImageData(str, width, height, bitsPerPixel);
}

void OutputDev::DrawMaskedImage(GraphicsState* state, PdfObject* ref, Stream* str, int width,
                                int height, ImageColorMap* colorMap, Stream*, int, int, bool) {
    // inlineImage is passed as false, so DrawImage returns before reading, and neither the image
    // stream nor the mask stream is drained.
    DrawImage(state, ref, str, width, height, colorMap, nullptr, false);
}

void OutputDev::DrawSoftMaskedImage(GraphicsState* state, PdfObject* ref, Stream* str, int width,
                                    int height, ImageColorMap* colorMap, Stream*, int, int,
                                    ImageColorMap*) {
    // As with DrawMaskedImage, inlineImage is false, so no data of either stream is read.
    DrawImage(state, ref, str, width, height, colorMap, nullptr, false);
}

void OutputDev::BeginOpi(GraphicsState*, PdfDict*) {}
void OutputDev::EndOpi(GraphicsState*, PdfDict*) {}
void OutputDev::SetType3GlyphWidth(GraphicsState*, double, double) {}
void OutputDev::SetType3GlyphBox(GraphicsState*, double, double, double, double, double, double) {}
void OutputDev::DrawForm(int, int) {}
void OutputDev::DrawPostScriptXObject(Stream*, Stream*) {}

void OutputDev::BeginTransparencyGroup(GraphicsState*, const double*, GfxColorSpace*, bool, bool,
                                       bool) {}
void OutputDev::EndTransparencyGroup(GraphicsState*) {}
void OutputDev::PaintTransparencyGroup(GraphicsState*, const double*) {}
void OutputDev::SetSoftMask(GraphicsState*, const double*, bool, Function*, const ColorValue*) {}
void OutputDev::ClearSoftMask(GraphicsState*) {}

void OutputDev::SpareOperation(void*) {}
void OutputDev::SetShadingFillActive(bool) {}
