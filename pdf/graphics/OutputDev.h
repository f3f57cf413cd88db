// The output device: everything the content interpreter finds on a page (state
// changes, paths, clips, text, images, forms, groups, soft masks) is reported to
// one, and its queries steer how much work the interpreter does for it.
#pragma once

#include <cstdint>

#include "pdf/graphics/ColorValue.h"

struct PdfObject;
class PdfDict;
class PdfPage;
class Stream;
class ByteString;
class GraphicsState;
class GfxColorSpace;
class ImageColorMap;
class GfxFunctionShading;
class GfxAxialShading;
class GfxRadialShading;
class Function;
class ContentInterpreter;

// Asked now and then during long work; non-zero means stop.
using AbortCheckCallback = int (*)(void* data);

// Reads and drops the data of an image of height rows of width pixels of bitsPerPixel bits, so
// that inline data is consumed exactly as a device that reads it would (the content parser
// goes on right after it). A size beyond 64 bits, or a stream that ends early, reads to the
// end of the data. A null stream or an empty image reads nothing.
void DiscardImageData(Stream* str, int width, int height, uint64_t bitsPerPixel);

class OutputDev {
public:
    OutputDev() = default;
    virtual ~OutputDev();
    OutputDev(const OutputDev&) = delete;
    OutputDev& operator=(const OutputDev&) = delete;

    // Queries. The first three have no sensible default.
    virtual bool IsUpsideDown() = 0;
    virtual bool UsesDrawChar() = 0;
    virtual bool UsesTilingPatternFill() { return false; }
    virtual bool UsesShadedFills() { return false; }
    virtual bool UsesDrawForm() { return false; }
    virtual bool InterpretsType3Glyphs() = 0;
    virtual bool NeedsNonText() { return true; }
    virtual bool NeedsCharCount() { return false; }

    // Stores the page CTM and its inverse.
    virtual void SetDefaultTransform(double a, double b, double c, double d, double e, double f);
    // False skips the page entirely.
    virtual bool CheckPage(PdfPage* page, double hDpi, double vDpi, int rotate, bool useMediaBox,
                           bool crop, int sliceX, int sliceY, int sliceW, int sliceH, bool printing,
                           AbortCheckCallback abortCheck, void* abortCheckData);
    virtual void StartPage(int pageNum, GraphicsState* state);
    virtual void EndPage();
    virtual void Flush();
    virtual void DeviceToUser(double dx, double dy, double* ux, double* uy);
    // Rounds half up, then truncates toward zero (so -0.7 + 0.5 gives 0).
    virtual void UserToDevice(double ux, double uy, int* dx, int* dy);

    // State changes.
    virtual void SaveState(GraphicsState* state);
    virtual void RestoreState(GraphicsState* state);
    // Calls every Update operation from UpdateLineDash to UpdateFont.
    virtual void UpdateAll(GraphicsState* state);
    virtual void UpdateTransform(GraphicsState* state, double a, double b, double c, double d,
                                 double e, double f);
    virtual void UpdateLineDash(GraphicsState* state);
    virtual void UpdateFlatness(GraphicsState* state);
    virtual void UpdateLineJoin(GraphicsState* state);
    virtual void UpdateLineCap(GraphicsState* state);
    virtual void UpdateMiterLimit(GraphicsState* state);
    virtual void UpdateLineWidth(GraphicsState* state);
    virtual void UpdateStrokeAdjust(GraphicsState* state);
    virtual void UpdateFillColorSpace(GraphicsState* state);
    virtual void UpdateStrokeColorSpace(GraphicsState* state);
    virtual void UpdateFillColor(GraphicsState* state);
    virtual void UpdateStrokeColor(GraphicsState* state);
    virtual void UpdateBlendMode(GraphicsState* state);
    virtual void UpdateFillOpacity(GraphicsState* state);
    virtual void UpdateStrokeOpacity(GraphicsState* state);
    virtual void UpdateFillOverprint(GraphicsState* state);
    virtual void UpdateStrokeOverprint(GraphicsState* state);
    virtual void UpdateOverprintMode(GraphicsState* state);
    virtual void UpdateTransfer(GraphicsState* state);
    virtual void UpdateFont(GraphicsState* state);
    virtual void UpdateTextMatrix(GraphicsState* state);
    virtual void UpdateCharSpacing(GraphicsState* state);
    virtual void UpdateRenderMode(GraphicsState* state);
    virtual void UpdateRise(GraphicsState* state);
    virtual void UpdateWordSpacing(GraphicsState* state);
    virtual void UpdateHorizScaling(GraphicsState* state);
    virtual void UpdateTextPos(GraphicsState* state);
    virtual void UpdateTextShift(GraphicsState* state, double shift);
    virtual void SaveTextPos(GraphicsState* state);
    virtual void RestoreTextPos(GraphicsState* state);

    // Painting and clipping.
    virtual void Stroke(GraphicsState* state);
    virtual void Fill(GraphicsState* state);
    virtual void EoFill(GraphicsState* state);
    virtual void TilingPatternFill(GraphicsState* state, ContentInterpreter* interp,
                                   PdfObject* content, int paintType, PdfDict* resources,
                                   const double* matrix, const double* box, int firstX, int firstY,
                                   int endX, int endY, double xStep, double yStep);
    // True when the device filled the shading itself.
    virtual bool FunctionShadedFill(GraphicsState* state, GfxFunctionShading* shading);
    virtual bool AxialShadedFill(GraphicsState* state, GfxAxialShading* shading);
    virtual bool RadialShadedFill(GraphicsState* state, GfxRadialShading* shading);
    virtual void Clip(GraphicsState* state);
    virtual void EoClip(GraphicsState* state);
    virtual void ClipToStrokePath(GraphicsState* state);

    // Text.
    virtual void BeginStringOp(GraphicsState* state);
    virtual void EndStringOp(GraphicsState* state);
    virtual void BeginString(GraphicsState* state, const ByteString* text);
    virtual void EndString(GraphicsState* state);
    virtual void DrawChar(GraphicsState* state, double x, double y, double dx, double dy,
                          double originX, double originY, uint32_t code, int byteCount,
                          const uint32_t* unicode, int unicodeCount);
    virtual void DrawString(GraphicsState* state, const ByteString* text);
    // True when the device drew the glyph itself (the procedure is not run).
    virtual bool BeginType3Char(GraphicsState* state, double x, double y, double dx, double dy,
                                uint32_t code, const uint32_t* unicode, int unicodeCount);
    virtual void EndType3Char(GraphicsState* state);
    virtual void EndTextObject(GraphicsState* state);
    virtual void AddCharCount(int byteCount);

    // Images. The defaults consume the data of inline images, byte-exact, so
    // that the content after them still parses.
    virtual void DrawImageMask(GraphicsState* state, PdfObject* ref, Stream* str, int width,
                               int height, bool invert, bool inlineImage);
    virtual void SetSoftMaskFromImageMask(GraphicsState* state, PdfObject* ref, Stream* str,
                                          int width, int height, bool invert, bool inlineImage);
    // maskColors: 2 × components integers, or null.
    virtual void DrawImage(GraphicsState* state, PdfObject* ref, Stream* str, int width, int height,
                           ImageColorMap* colorMap, const int* maskColors, bool inlineImage);
    // The defaults report the base image only, through DrawImage.
    virtual void DrawMaskedImage(GraphicsState* state, PdfObject* ref, Stream* str, int width,
                                 int height, ImageColorMap* colorMap, Stream* maskStr,
                                 int maskWidth, int maskHeight, bool maskInvert);
    virtual void DrawSoftMaskedImage(GraphicsState* state, PdfObject* ref, Stream* str, int width,
                                     int height, ImageColorMap* colorMap, Stream* maskStr,
                                     int maskWidth, int maskHeight, ImageColorMap* maskColorMap);

    virtual void BeginOpi(GraphicsState* state, PdfDict* opi);
    virtual void EndOpi(GraphicsState* state, PdfDict* opi);
    virtual void SetType3GlyphWidth(GraphicsState* state, double wx, double wy);
    virtual void SetType3GlyphBox(GraphicsState* state, double wx, double wy, double llx,
                                  double lly, double urx, double ury);
    virtual void DrawForm(int num, int gen);
    virtual void DrawPostScriptXObject(Stream* postScript, Stream* level1);

    // Transparency. box: xMin, yMin, xMax, yMax in form space.
    virtual void BeginTransparencyGroup(GraphicsState* state, const double* box,
                                        GfxColorSpace* blendingSpace, bool isolated, bool knockout,
                                        bool forSoftMask);
    virtual void EndTransparencyGroup(GraphicsState* state);
    virtual void PaintTransparencyGroup(GraphicsState* state, const double* box);
    virtual void SetSoftMask(GraphicsState* state, const double* box, bool alpha,
                             Function* transfer, const ColorValue* backdrop);
    virtual void ClearSoftMask(GraphicsState* state);

    // Free for a device's own use; nothing in the library calls it.
    virtual void SpareOperation(void* data);
    virtual void SetShadingFillActive(bool active);

    const double* GetDefaultTransform() const { return defaultTransform_; }
    const double* GetDefaultInverse() const { return defaultInverse_; }

private:
    double defaultTransform_[6] = {1, 0, 0, 1, 0, 0};
    double defaultInverse_[6] = {1, 0, 0, 1, 0, 0};
};
