// The graphics state of the content interpreter: transformation matrix, clip
// box, colours, line and text parameters and the current path, with the stack
// of states saved by 'q'.
#pragma once

#include <memory>
#include <vector>

#include "pdf/graphics/ColorValue.h"
#include "pdf/graphics/GraphicsPath.h"

struct PdfObject;
class GfxColorSpace;
class GfxPattern;
class Function;
class GfxFont;

enum BlendMode : int {
    blendNormal = 0,
    blendMultiply = 1,
    blendScreen = 2,
    blendOverlay = 3,
    blendDarken = 4,
    blendLighten = 5,
    blendColorDodge = 6,
    blendColorBurn = 7,
    blendHardLight = 8,
    blendSoftLight = 9,
    blendDifference = 10,
    blendExclusion = 11,
    blendHue = 12,
    blendSaturation = 13,
    blendColor = 14,
    blendLuminosity = 15,
};

// Matrix elements are kept within ±kMaxMatrixValue by SetTransform and
// ConcatTransform.
constexpr double kMaxMatrixValue = 1e10;

class GraphicsState {
public:
    // The page transform for the resolution, page box (x1, y1, x2, y2 in
    // default user space), rotation (90, 180, 270, anything else as 0) and
    // whether device y grows downwards.
    GraphicsState(double hDpi, double vDpi, double x1, double y1, double x2, double y2, int rotate,
                  bool upsideDown);
    ~GraphicsState();
    GraphicsState(const GraphicsState&) = delete;
    GraphicsState& operator=(const GraphicsState&) = delete;

    // An independent copy with its own path (copyPath) or, for Save, with the
    // path moved out of this state into the copy. The copy has no saved state.
    GraphicsState* Copy(bool copyPath);
    // Pushes: returns the new top state, which holds this one as its saved
    // state and owns the current path from now on.
    GraphicsState* Save();
    // Pops: hands the path, current point and line start back to the saved
    // state, deletes this state and returns the saved one; without a saved
    // state returns this.
    GraphicsState* Restore();
    bool HasSaves() const { return saved_ != nullptr; }
    GraphicsState* GetSaved() const { return saved_; }

    // Transform and clip.
    void SetTransform(double a, double b, double c, double d, double e, double f);
    void ConcatTransform(double a, double b, double c, double d, double e, double f);
    // Moves the transform's translation and the clip box by (tx, ty), exactly.
    void ShiftTransform(double tx, double ty);
    const double* GetTransform() const { return ctm_; }
    void GetTransform(double* m) const;
    void GetClipBox(double* xMin, double* yMin, double* xMax, double* yMax) const;
    void GetUserClipBox(double* xMin, double* yMin, double* xMax, double* yMax) const;
    void ClipToPath();
    void ClipToStrokePath();
    void ClipToRect(double xMin, double yMin, double xMax, double yMax);
    void TransformPoint(double x, double y, double* dx, double* dy) const;

    // Path and current point.
    void MoveTo(double x, double y);
    void LineTo(double x, double y);
    void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3);
    void ClosePath();
    void ClearPath();
    const GraphicsPath* GetPath() const { return path_.get(); }
    bool IsCurrentPoint() const { return path_ && path_->HasCurrentPoint(); }
    double GetCurX() const { return curX_; }
    double GetCurY() const { return curY_; }
    void TextShift(double tx, double ty);
    void Shift(double dx, double dy);
    void SetLineStart(double x, double y) {
        lineX_ = x;
        lineY_ = y;
    }
    double GetLineX() const { return lineX_; }
    double GetLineY() const { return lineY_; }

    // Page.
    double GetHDpi() const { return hDpi_; }
    double GetVDpi() const { return vDpi_; }
    double GetPageX1() const { return px1_; }
    double GetPageY1() const { return py1_; }
    double GetPageX2() const { return px2_; }
    double GetPageY2() const { return py2_; }
    double GetPageWidth() const { return pageWidth_; }
    double GetPageHeight() const { return pageHeight_; }
    int GetRotate() const { return rotate_; }

    // Colour. The setters take over what they are given and delete what they
    // replace.
    const GfxColorSpace* GetFillColorSpace() const { return fillColorSpace_.get(); }
    const GfxColorSpace* GetStrokeColorSpace() const { return strokeColorSpace_.get(); }
    void SetFillColorSpace(std::unique_ptr<GfxColorSpace> cs);
    void SetStrokeColorSpace(std::unique_ptr<GfxColorSpace> cs);
    const ColorValue& GetFillColor() const { return fillColor_; }
    const ColorValue& GetStrokeColor() const { return strokeColor_; }
    void SetFillColor(const ColorValue& c) { fillColor_ = c; }
    void SetStrokeColor(const ColorValue& c) { strokeColor_ = c; }
    const GfxPattern* GetFillPattern() const { return fillPattern_.get(); }
    const GfxPattern* GetStrokePattern() const { return strokePattern_.get(); }
    void SetFillPattern(std::unique_ptr<GfxPattern> p);
    void SetStrokePattern(std::unique_ptr<GfxPattern> p);

    // Transparency and overprint.
    int GetBlendMode() const { return blendMode_; }
    void SetBlendMode(int mode) { blendMode_ = mode; }
    double GetFillOpacity() const { return fillOpacity_; }
    double GetStrokeOpacity() const { return strokeOpacity_; }
    void SetFillOpacity(double v) { fillOpacity_ = v; }
    void SetStrokeOpacity(double v) { strokeOpacity_ = v; }
    bool GetFillOverprint() const { return fillOverprint_; }
    bool GetStrokeOverprint() const { return strokeOverprint_; }
    void SetFillOverprint(bool v) { fillOverprint_ = v; }
    void SetStrokeOverprint(bool v) { strokeOverprint_ = v; }
    int GetOverprintMode() const { return overprintMode_; }
    void SetOverprintMode(int v) { overprintMode_ = v; }
    // Four transfer functions, each possibly null.
    const Function* GetTransfer(int i) const { return transfer_[i].get(); }
    void SetTransfer(std::unique_ptr<Function> funcs[4]);

    // Line parameters.
    double GetLineWidth() const { return lineWidth_; }
    void SetLineWidth(double v) { lineWidth_ = v; }
    const std::vector<double>& GetLineDash() const { return lineDash_; }
    double GetLineDashPhase() const { return lineDashPhase_; }
    void SetLineDash(std::vector<double> dash, double phase);
    int GetFlatness() const { return flatness_; }
    void SetFlatness(int v) { flatness_ = v; }
    int GetLineJoin() const { return lineJoin_; }
    void SetLineJoin(int v) { lineJoin_ = v; }
    int GetLineCap() const { return lineCap_; }
    void SetLineCap(int v) { lineCap_ = v; }
    double GetMiterLimit() const { return miterLimit_; }
    void SetMiterLimit(double v) { miterLimit_ = v; }
    bool GetStrokeAdjust() const { return strokeAdjust_; }
    void SetStrokeAdjust(bool v) { strokeAdjust_ = v; }

    // Text parameters. The font is not owned.
    GfxFont* GetFont() const { return font_; }
    double GetFontSize() const { return fontSize_; }
    void SetFont(GfxFont* font, double size) {
        font_ = font;
        fontSize_ = size;
    }
    const double* GetTextMatrix() const { return textMatrix_; }
    void SetTextMatrix(double a, double b, double c, double d, double e, double f);
    double GetCharSpace() const { return charSpace_; }
    void SetCharSpace(double v) { charSpace_ = v; }
    double GetWordSpace() const { return wordSpace_; }
    void SetWordSpace(double v) { wordSpace_ = v; }
    double GetHorizScaling() const { return horizScaling_; }
    void SetHorizScaling(double v) { horizScaling_ = v; }
    double GetLeading() const { return leading_; }
    void SetLeading(double v) { leading_ = v; }
    double GetRise() const { return rise_; }
    void SetRise(double v) { rise_ = v; }
    int GetRender() const { return render_; }
    void SetRender(int v) { render_ = v; }

    // A blend-mode name, or an array whose first known name counts; false for
    // anything else.
    static bool ParseBlendMode(const PdfObject* obj, int* mode);

private:
    GraphicsState() = default;
    // The device bounding box of the current path ((0, 0, 0, 0) when empty).
    void PathBox(double* xMin, double* yMin, double* xMax, double* yMax) const;
    void ClampTransform();

    double hDpi_ = 72, vDpi_ = 72;
    double ctm_[6] = {1, 0, 0, 1, 0, 0};
    double px1_ = 0, py1_ = 0, px2_ = 0, py2_ = 0;
    double pageWidth_ = 0, pageHeight_ = 0;
    int rotate_ = 0;

    std::unique_ptr<GfxColorSpace> fillColorSpace_;
    std::unique_ptr<GfxColorSpace> strokeColorSpace_;
    ColorValue fillColor_{};
    ColorValue strokeColor_{};
    std::unique_ptr<GfxPattern> fillPattern_;
    std::unique_ptr<GfxPattern> strokePattern_;
    int blendMode_ = blendNormal;
    double fillOpacity_ = 1, strokeOpacity_ = 1;
    bool fillOverprint_ = false, strokeOverprint_ = false;
    int overprintMode_ = 0;
    std::unique_ptr<Function> transfer_[4];

    double lineWidth_ = 1;
    std::vector<double> lineDash_;
    double lineDashPhase_ = 0;
    int flatness_ = 1;
    int lineJoin_ = 0;
    int lineCap_ = 0;
    double miterLimit_ = 10;
    bool strokeAdjust_ = false;

    GfxFont* font_ = nullptr;
    double fontSize_ = 0;
    double textMatrix_[6] = {1, 0, 0, 1, 0, 0};
    double charSpace_ = 0, wordSpace_ = 0, horizScaling_ = 1, leading_ = 0, rise_ = 0;
    int render_ = 0;

    // Owned by the top state only; a state below the top holds none until
    // Restore hands it back.
    std::unique_ptr<GraphicsPath> path_;
    double curX_ = 0, curY_ = 0;
    double lineX_ = 0, lineY_ = 0;

    double clipXMin_ = 0, clipYMin_ = 0, clipXMax_ = 0, clipYMax_ = 0;

    GraphicsState* saved_ = nullptr;
};
