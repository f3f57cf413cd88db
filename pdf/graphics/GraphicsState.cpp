/*
 * Keeps one level of the PDF graphics state: the user-to-device transform, colors and patterns,
 * line and text parameters, the current path and an axis-aligned device-space clip box. Save makes
 * a copy that links back to this state and takes the path from it. Restore hands the path and
 * current point back and deletes the copy, so states form a stack of raw pointers. Each clip
 * operation maps its shape's bounding corners to device space and intersects them with the box, so
 * the box can only narrow.
 */
#include "pdf/graphics/GraphicsState.h"

#include <cmath>
#include <cstring>

#include "pdf/core/PdfArray.h"
#include "pdf/core/PdfObject.h"
#include "pdf/graphics/Function.h"
#include "pdf/graphics/GfxColorSpace.h"
#include "pdf/graphics/GfxPattern.h"
#include "pdf/graphics/ScopedObject.h"

// Maps the page box from points to device pixels with scale kx = hDpi/72. At 144 dpi, rotate 0 and
// not upsideDown, point (x1, y1) lands at (0, 0), and a 612-point-wide page gives pageWidth_ 1224.
// Rotations other than 90, 180 and 270 take the unrotated case.
GraphicsState::GraphicsState(double hDpi, double vDpi, double x1, double y1, double x2, double y2,
                             int rotate, bool upsideDown)
    : hDpi_(hDpi), vDpi_(vDpi), px1_(x1), py1_(y1), px2_(x2), py2_(y2), rotate_(rotate) {
    const double kx = hDpi / 72.0;
    const double ky = vDpi / 72.0;
    const bool up = upsideDown;
    switch (rotate) {
        // At 90 degrees user y runs along device x: dx = kx*y - kx*y1, so y1 maps to 0, and page
        // width and height swap.
        case 90:
            ctm_[0] = 0;
            ctm_[1] = up ? ky : -ky;
            ctm_[2] = kx;
            ctm_[3] = 0;
            ctm_[4] = -kx * y1;
            ctm_[5] = ky * (up ? -x1 : x2);
            pageWidth_ = kx * (y2 - y1);
            pageHeight_ = ky * (x2 - x1);
            break;
        case 180:
            ctm_[0] = -kx;
            ctm_[1] = 0;
            ctm_[2] = 0;
            ctm_[3] = up ? ky : -ky;
            ctm_[4] = kx * x2;
            ctm_[5] = ky * (up ? -y1 : y2);
            pageWidth_ = kx * (x2 - x1);
            pageHeight_ = ky * (y2 - y1);
            break;
        case 270:
            ctm_[0] = 0;
            ctm_[1] = up ? -ky : ky;
            ctm_[2] = -kx;
            ctm_[3] = 0;
            ctm_[4] = kx * y2;
            ctm_[5] = ky * (up ? x2 : -x1);
            pageWidth_ = kx * (y2 - y1);
            pageHeight_ = ky * (x2 - x1);
            break;
        default:
            ctm_[0] = kx;
            ctm_[1] = 0;
            ctm_[2] = 0;
            ctm_[3] = up ? -ky : ky;
            ctm_[4] = -kx * x1;
            ctm_[5] = ky * (up ? y2 : -y1);
            pageWidth_ = kx * (x2 - x1);
            pageHeight_ = ky * (y2 - y1);
            break;
    }
    // A new state starts with DeviceGray fill and stroke, an empty path and a clip box covering
    // the whole device page.
    fillColorSpace_ = std::make_unique<GfxDeviceGrayColorSpace>();
    strokeColorSpace_ = std::make_unique<GfxDeviceGrayColorSpace>();
    path_ = std::make_unique<GraphicsPath>();
    clipXMin_ = 0;
    clipYMin_ = 0;
    clipXMax_ = pageWidth_;
    clipYMax_ = pageHeight_;
}

GraphicsState::~GraphicsState() = default;

// Deep-copies the owned color spaces, patterns and transfer functions through their own Copy
// methods and assigns the remaining fields directly. saved_ is left null for the caller to set.
GraphicsState* GraphicsState::Copy(bool copyPath) {
    GraphicsState* s = new GraphicsState();
    s->hDpi_ = hDpi_;
    s->vDpi_ = vDpi_;
    std::memcpy(s->ctm_, ctm_, sizeof ctm_);
    s->px1_ = px1_;
    s->py1_ = py1_;
    s->px2_ = px2_;
    s->py2_ = py2_;
    s->pageWidth_ = pageWidth_;
    s->pageHeight_ = pageHeight_;
    s->rotate_ = rotate_;
    s->fillColorSpace_ = fillColorSpace_ ? fillColorSpace_->Copy() : nullptr;
    s->strokeColorSpace_ = strokeColorSpace_ ? strokeColorSpace_->Copy() : nullptr;
    s->fillColor_ = fillColor_;
    s->strokeColor_ = strokeColor_;
    s->fillPattern_ = fillPattern_ ? fillPattern_->Copy() : nullptr;
    s->strokePattern_ = strokePattern_ ? strokePattern_->Copy() : nullptr;
    s->blendMode_ = blendMode_;
    s->fillOpacity_ = fillOpacity_;
    s->strokeOpacity_ = strokeOpacity_;
    s->fillOverprint_ = fillOverprint_;
    s->strokeOverprint_ = strokeOverprint_;
    s->overprintMode_ = overprintMode_;
    for (int i = 0; i < 4; ++i) s->transfer_[i] = transfer_[i] ? transfer_[i]->Copy() : nullptr;
    s->lineWidth_ = lineWidth_;
    s->lineDash_ = lineDash_;
    s->lineDashPhase_ = lineDashPhase_;
    s->flatness_ = flatness_;
    s->lineJoin_ = lineJoin_;
    s->lineCap_ = lineCap_;
    s->miterLimit_ = miterLimit_;
    s->strokeAdjust_ = strokeAdjust_;
    s->font_ = font_;
    s->fontSize_ = fontSize_;
    std::memcpy(s->textMatrix_, textMatrix_, sizeof textMatrix_);
    s->charSpace_ = charSpace_;
    s->wordSpace_ = wordSpace_;
    s->horizScaling_ = horizScaling_;
    s->leading_ = leading_;
    s->rise_ = rise_;
    s->render_ = render_;
    if (copyPath) {
        s->path_ = path_ ? path_->Copy() : std::make_unique<GraphicsPath>();
    } else {
        // The path has one owner at a time: it moves to the copy, so neither
        // state can free it behind the other's back.
        s->path_ = std::move(path_);
        // When this state had no path, the copy still gets an empty one, so the result never has a
        // null path.
        if (!s->path_) s->path_ = std::make_unique<GraphicsPath>();
    }
    s->curX_ = curX_;
    s->curY_ = curY_;
    s->lineX_ = lineX_;
    s->lineY_ = lineY_;
    s->clipXMin_ = clipXMin_;
    s->clipYMin_ = clipYMin_;
    s->clipXMax_ = clipXMax_;
    s->clipYMax_ = clipYMax_;
    s->saved_ = nullptr;
    return s;
}

// Pushes a new state that takes over the path and points back at this one; the caller keeps this
// state alive until Restore.
GraphicsState* GraphicsState::Save() {
    GraphicsState* s = Copy(false);
    s->saved_ = this;
    return s;
}

// Pops to the saved state, carrying the path, current point and line point back to it, so clip
// box, colors and transform revert while the path survives. It deletes this object, and callers
// must use only the returned pointer. At the bottom of the stack it returns this unchanged.
GraphicsState* GraphicsState::Restore() {
    if (!saved_) return this;
    GraphicsState* old = saved_;
    old->path_ = std::move(path_);
    old->curX_ = curX_;
    old->curY_ = curY_;
    old->lineX_ = lineX_;
    old->lineY_ = lineY_;
    saved_ = nullptr;
    delete this;
    return old;
}

// ---------------------------------------------------------------------------
// Transform and clip

void GraphicsState::ClampTransform() {
    // Limits every entry to [-kMaxMatrixValue, kMaxMatrixValue], so repeated concatenation cannot
    // grow entries past that bound.
    for (double& v : ctm_) {
        if (v > kMaxMatrixValue) {
            v = kMaxMatrixValue;
        } else if (v < -kMaxMatrixValue) {
            v = -kMaxMatrixValue;
        }
    }
}

void GraphicsState::SetTransform(double a, double b, double c, double d, double e, double f) {
    ctm_[0] = a;
    ctm_[1] = b;
    ctm_[2] = c;
    ctm_[3] = d;
    ctm_[4] = e;
    ctm_[5] = f;
    ClampTransform();
}

// Premultiplies onto the current matrix, new = given × ctm, so the given transform acts on user
// points first. A translate (1,0,0,1,e,f) onto a scale-2 ctm gives ctm_[4] = 2e.
void GraphicsState::ConcatTransform(double a, double b, double c, double d, double e, double f) {
    const double a1 = ctm_[0], b1 = ctm_[1], c1 = ctm_[2], d1 = ctm_[3], e1 = ctm_[4], f1 = ctm_[5];
    ctm_[0] = a * a1 + b * c1;
    ctm_[1] = a * b1 + b * d1;
    ctm_[2] = c * a1 + d * c1;
    ctm_[3] = c * b1 + d * d1;
    ctm_[4] = e * a1 + f * c1 + e1;
    ctm_[5] = e * b1 + f * d1 + f1;
    ClampTransform();
}

// Moves the device origin by (tx, ty) and moves the clip box with it, since the box is held in
// device space.
void GraphicsState::ShiftTransform(double tx, double ty) {
    ctm_[4] += tx;
    ctm_[5] += ty;
    clipXMin_ += tx;
    clipYMin_ += ty;
    clipXMax_ += tx;
    clipYMax_ += ty;
}

void GraphicsState::GetTransform(double* m) const {
    std::memcpy(m, ctm_, sizeof ctm_);
}

void GraphicsState::GetClipBox(double* xMin, double* yMin, double* xMax, double* yMax) const {
    *xMin = clipXMin_;
    *yMin = clipYMin_;
    *xMax = clipXMax_;
    *yMax = clipYMax_;
}

void GraphicsState::TransformPoint(double x, double y, double* dx, double* dy) const {
    *dx = ctm_[0] * x + ctm_[2] * y + ctm_[4];
    *dy = ctm_[1] * x + ctm_[3] * y + ctm_[5];
}

namespace {

// Seeds the box at the point when first is true and otherwise widens it to include the point. The
// else-if branches rely on min <= max, which holds once the box is seeded.
void GrowBox(bool first, double x, double y, double* xMin, double* yMin, double* xMax,
             double* yMax) {
    if (first) {
        *xMin = *xMax = x;
        *yMin = *yMax = y;
        return;
    }
    if (x < *xMin) {
        *xMin = x;
    } else if (x > *xMax) {
        *xMax = x;
    }
    if (y < *yMin) {
        *yMin = y;
    } else if (y > *yMax) {
        *yMax = y;
    }
}

}  // namespace

// Inverts the CTM through its determinant and maps the four device clip corners back to user
// space, returning their bounding box.
void GraphicsState::GetUserClipBox(double* xMin, double* yMin, double* xMax, double* yMax) const {
    const double det = 1 / (ctm_[0] * ctm_[3] - ctm_[1] * ctm_[2]);
    const double ia = ctm_[3] * det, ib = -ctm_[1] * det, ic = -ctm_[2] * det, id = ctm_[0] * det,
                 ie = (ctm_[2] * ctm_[5] - ctm_[3] * ctm_[4]) * det,
                 iff = (ctm_[1] * ctm_[4] - ctm_[0] * ctm_[5]) * det;
    const double xs[4] = {clipXMin_, clipXMin_, clipXMax_, clipXMax_};
    const double ys[4] = {clipYMin_, clipYMax_, clipYMin_, clipYMax_};
    for (int i = 0; i < 4; ++i) {
        double x = ia * xs[i] + ic * ys[i] + ie;
        double y = ib * xs[i] + id * ys[i] + iff;
        GrowBox(i == 0, x, y, xMin, yMin, xMax, yMax);
    }
}

// Bounding box in device space of every path point, Bézier control points included, so a curve may
// give a box larger than its outline. A null or empty path gives all zeros.
void GraphicsState::PathBox(double* xMin, double* yMin, double* xMax, double* yMax) const {
    *xMin = *yMin = *xMax = *yMax = 0;
    if (!path_) return;
    bool first = true;
    for (int i = 0; i < path_->GetSubpathCount(); ++i) {
        const GraphicsSubpath& sp = path_->GetSubpath(i);
        for (int j = 0; j < sp.GetPointCount(); ++j) {
            double x, y;
            TransformPoint(sp.GetX(j), sp.GetY(j), &x, &y);
            GrowBox(first, x, y, xMin, yMin, xMax, yMax);
            first = false;
        }
    }
}

// Intersects the clip box with the path box. The result can be empty, with min above max.
void GraphicsState::ClipToPath() {
    double xMin, yMin, xMax, yMax;
    PathBox(&xMin, &yMin, &xMax, &yMax);
    if (xMin > clipXMin_) clipXMin_ = xMin;
    if (yMin > clipYMin_) clipYMin_ = yMin;
    if (xMax < clipXMax_) clipXMax_ = xMax;
    if (yMax < clipYMax_) clipYMax_ = yMax;
}

void GraphicsState::ClipToStrokePath() {
    double xMin, yMin, xMax, yMax;
    PathBox(&xMin, &yMin, &xMax, &yMax);
    // Pads the path box by half the line width times the largest matrix coefficient per axis.
    // Width 2 with ctm a=3 and c=1 pads x by 1×3 = 3 on each side.
    const double half = 0.5 * lineWidth_;
    const double wx = half * std::fmax(std::fabs(ctm_[0]), std::fabs(ctm_[2]));
    const double wy = half * std::fmax(std::fabs(ctm_[1]), std::fabs(ctm_[3]));
    xMin -= wx;
    xMax += wx;
    yMin -= wy;
    yMax += wy;
    if (xMin > clipXMin_) clipXMin_ = xMin;
    if (yMin > clipYMin_) clipYMin_ = yMin;
    if (xMax < clipXMax_) clipXMax_ = xMax;
    if (yMax < clipYMax_) clipYMax_ = yMax;
}

// Clips to the device bounding box of a user-space rectangle; under rotation or skew that box
// covers more than the rectangle itself.
void GraphicsState::ClipToRect(double xMin, double yMin, double xMax, double yMax) {
    const double xs[4] = {xMin, xMin, xMax, xMax};
    const double ys[4] = {yMin, yMax, yMin, yMax};
    double bx0 = 0, by0 = 0, bx1 = 0, by1 = 0;
    for (int i = 0; i < 4; ++i) {
        double x, y;
        TransformPoint(xs[i], ys[i], &x, &y);
        GrowBox(i == 0, x, y, &bx0, &by0, &bx1, &by1);
    }
    if (bx0 > clipXMin_) clipXMin_ = bx0;
    if (by0 > clipYMin_) clipYMin_ = by0;
    if (bx1 < clipXMax_) clipXMax_ = bx1;
    if (by1 < clipYMax_) clipYMax_ = by1;
}

// ---------------------------------------------------------------------------
// Path

void GraphicsState::MoveTo(double x, double y) {
    // A state whose path moved to a saved copy has a null path_, so each path operation first
    // recreates an empty one.
    if (!path_) path_ = std::make_unique<GraphicsPath>();
    path_->MoveTo(x, y);
    curX_ = x;
    curY_ = y;
}

void GraphicsState::LineTo(double x, double y) {
    if (!path_) path_ = std::make_unique<GraphicsPath>();
    path_->LineTo(x, y);
    curX_ = x;
    curY_ = y;
}

void GraphicsState::CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
    if (!path_) path_ = std::make_unique<GraphicsPath>();
    path_->CurveTo(x1, y1, x2, y2, x3, y3);
    curX_ = x3;
    curY_ = y3;
}

// The current point follows the closed subpath's last point, which Close made equal to its start.
void GraphicsState::ClosePath() {
    if (!path_) path_ = std::make_unique<GraphicsPath>();
    path_->Close();
    if (path_->GetSubpathCount() > 0) {
        curX_ = path_->GetLastSubpath().GetLastX();
        curY_ = path_->GetLastSubpath().GetLastY();
    }
}

// Replaces the path rather than emptying it, which also covers a path_ that was moved away.
void GraphicsState::ClearPath() {
    path_ = std::make_unique<GraphicsPath>();
}

// Moves the current point by a text-space offset through only the linear part of the text matrix,
// ignoring its translation. tx 10 with textMatrix_[0] = 2 and textMatrix_[1] = 0 adds 20 to curX_
// and nothing to curY_.
void GraphicsState::TextShift(double tx, double ty) {
    curX_ += tx * textMatrix_[0] + ty * textMatrix_[2];
    curY_ += tx * textMatrix_[1] + ty * textMatrix_[3];
}

void GraphicsState::Shift(double dx, double dy) {
    curX_ += dx;
    curY_ += dy;
}

// ---------------------------------------------------------------------------
// Owned values

void GraphicsState::SetFillColorSpace(std::unique_ptr<GfxColorSpace> cs) {
    fillColorSpace_ = std::move(cs);
}

void GraphicsState::SetStrokeColorSpace(std::unique_ptr<GfxColorSpace> cs) {
    strokeColorSpace_ = std::move(cs);
}

void GraphicsState::SetFillPattern(std::unique_ptr<GfxPattern> p) {
    fillPattern_ = std::move(p);
}

void GraphicsState::SetStrokePattern(std::unique_ptr<GfxPattern> p) {
    strokePattern_ = std::move(p);
}

// Takes ownership of all four transfer functions, leaving each funcs[i] null.
void GraphicsState::SetTransfer(std::unique_ptr<Function> funcs[4]) {
    for (int i = 0; i < 4; ++i) transfer_[i] = std::move(funcs[i]);
}

void GraphicsState::SetLineDash(std::vector<double> dash, double phase) {
    lineDash_ = std::move(dash);
    lineDashPhase_ = phase;
}

void GraphicsState::SetTextMatrix(double a, double b, double c, double d, double e, double f) {
    textMatrix_[0] = a;
    textMatrix_[1] = b;
    textMatrix_[2] = c;
    textMatrix_[3] = d;
    textMatrix_[4] = e;
    textMatrix_[5] = f;
}

// ---------------------------------------------------------------------------
// Blend modes

namespace {

struct BlendModeName {
    const char* name;
    int mode;
};

// Compatible is accepted as another name for Normal.
const BlendModeName kBlendModeNames[] = {
    {"Normal", blendNormal},         {"Compatible", blendNormal},
    {"Multiply", blendMultiply},     {"Screen", blendScreen},
    {"Overlay", blendOverlay},       {"Darken", blendDarken},
    {"Lighten", blendLighten},       {"ColorDodge", blendColorDodge},
    {"ColorBurn", blendColorBurn},   {"HardLight", blendHardLight},
    {"SoftLight", blendSoftLight},   {"Difference", blendDifference},
    {"Exclusion", blendExclusion},   {"Hue", blendHue},
    {"Saturation", blendSaturation}, {"Color", blendColor},
    {"Luminosity", blendLuminosity},
};

bool LookupBlendMode(const char* name, int* mode) {
    for (const BlendModeName& e : kBlendModeNames) {
        if (!std::strcmp(name, e.name)) {
            *mode = e.mode;
            return true;
        }
    }
    return false;
}

}  // namespace

// A name must match a table entry. An array is scanned in order and the first known name wins,
// with Normal when none is known or the array is empty, but any non-name element fails the whole
// parse. Other object kinds fail, and on failure *mode may be left unchanged.
bool GraphicsState::ParseBlendMode(const PdfObject* obj, int* mode) {
    if (obj->IsName()) return LookupBlendMode(obj->GetName(), mode);
    if (obj->IsArray()) {
        PdfArray* arr = obj->GetArray();
        ScopedObject e;
        for (int i = 0; i < arr->GetLength(); ++i) {
            if (!e.Get(arr, i)->IsName()) return false;
            if (LookupBlendMode(e->GetName(), mode)) return true;
        }
        *mode = blendNormal;
        return true;
    }
    return false;
}
