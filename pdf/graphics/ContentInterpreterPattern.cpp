// Pattern fills of ContentInterpreter: tiling patterns cell by cell (or
// handed to the device whole) and shading patterns.
#include <algorithm>
#include <cmath>
#include <memory>

#include "pdf/core/LibraryError.h"
#include "pdf/graphics/ColorValue.h"
#include "pdf/graphics/ContentInterpreter.h"
#include "pdf/graphics/GfxColorSpace.h"
#include "pdf/graphics/GfxPattern.h"
#include "pdf/graphics/GfxShading.h"
#include "pdf/graphics/GraphicsState.h"
#include "pdf/graphics/ScopedObject.h"

namespace {

// r = a × b for row-vector affine matrices (a applied first).
void Multiply(const double* a, const double* b, double* r) {
    // The product goes into a temporary first, so r may be the same array as a or b. Example: a =
    // translate (1,0,0,1,5,0), b = scale (2,0,0,2,0,0) gives (2,0,0,2,10,0); the translation is
    // scaled because a applies first.
    double t[6];
    t[0] = a[0] * b[0] + a[1] * b[2];
    t[1] = a[0] * b[1] + a[1] * b[3];
    t[2] = a[2] * b[0] + a[3] * b[2];
    t[3] = a[2] * b[1] + a[3] * b[3];
    t[4] = a[4] * b[0] + a[5] * b[2] + b[4];
    t[5] = a[4] * b[1] + a[5] * b[3] + b[5];
    for (int i = 0; i < 6; ++i) r[i] = t[i];
}

// False for singular or non-finite matrices, which have no usable inverse.
bool Invert(const double* m, double* r) {
    // Only the 2×2 linear part decides whether an inverse exists; the translation never does.
    double det = m[0] * m[3] - m[1] * m[2];
    if (det == 0 || !std::isfinite(det)) return false;
    double inv = 1 / det;
    // The translation entries are minus (m[4], m[5]) mapped by the inverted linear part. Example:
    // m = (2,0,0,2,10,0) gives det 4, inv 0.25 and t = (0.5,0,0,0.5,-5,0), so (10,0) maps back to
    // the origin.
    double t[6] = {m[3] * inv,
                   -m[1] * inv,
                   -m[2] * inv,
                   m[0] * inv,
                   (m[2] * m[5] - m[3] * m[4]) * inv,
                   (m[1] * m[4] - m[0] * m[5]) * inv};
    // A tiny but nonzero determinant can still overflow an entry, so each one is tested as it is
    // copied; on false the caller must not use r.
    for (int i = 0; i < 6; ++i) {
        if (!std::isfinite(t[i])) return false;
        r[i] = t[i];
    }
    return true;
}

bool Finite(const double* m) {
    for (int i = 0; i < 6; ++i) {
        if (!std::isfinite(m[i])) return false;
    }
    return true;
}

// Held within the int range so that the cast is defined.
int ClampToInt(double v) {
    // `v == v` is false only for NaN, which becomes 0. The ±1e9 bounds keep any two clamped values
    // within 2e9 of each other, which still fits in int. Callers pass ceil or floor results, so
    // the truncating cast drops nothing.
    if (!(v == v)) return 0;
    if (v > 1e9) return 1000000000;
    if (v < -1e9) return -1000000000;
    return static_cast<int>(v);
}

}  // namespace

// Both shading fills paint inside the shading's own /BBox, in its colour space.
void ContentInterpreter::ClipToShadingBoxWithItsSpace(const GfxShading& shading) {
    // The box is a path in the current user space, which the shading-pattern caller has already
    // set to pattern space. The path is cleared after the clip so that it is never filled.
    if (shading.HasBBox()) {
        double x0, y0, x1, y1;
        shading.GetBBox(&x0, &y0, &x1, &y1);
        state_->MoveTo(x0, y0);
        state_->LineTo(x1, y0);
        state_->LineTo(x1, y1);
        state_->LineTo(x0, y1);
        state_->ClosePath();
        state_->ClipToPath();
        out_->Clip(state_);
        state_->ClearPath();
    }
    // The state takes ownership of its own copy; the shading keeps its colour space.
    if (shading.GetColorSpace()) {
        state_->SetFillColorSpace(shading.GetColorSpace()->Copy());
        out_->UpdateFillColorSpace(state_);
    }
}

void ContentInterpreter::DoPatternFill(bool stroke, bool eo) {
    // Pattern fills are non-text work a device may decline.
    if (!out_->NeedsNonText()) return;
    // The stroke flag picks which pattern is drawn, so a stroke with a pattern paints the pattern
    // through the stroke outline.
    const GfxPattern* pattern = stroke ? state_->GetStrokePattern() : state_->GetFillPattern();
    if (!pattern) return;
    // Type 1 is a tiling pattern and type 2 a shading pattern; any other type only reports an
    // error and paints nothing.
    if (pattern->GetType() == 1) {
        DoTilingPatternFill(static_cast<const GfxTilingPattern*>(pattern), stroke, eo);
    } else if (pattern->GetType() == 2) {
        DoShadingPatternFill(static_cast<const GfxShadingPattern*>(pattern), stroke, eo);
    } else {
        ReportLibraryError(errSyntaxError, GetPos(),
                           stroke ? "Unknown pattern type ({0:d}) in stroke"
                                  : "Unknown pattern type ({0:d}) in fill",
                           pattern->GetType());
    }
}

void ContentInterpreter::DoPatternImageMask(PdfObject* ref, Stream* str, int width, int height,
                                            bool invert, bool inlineImage) {
    // The mask becomes a soft mask over the image's unit square, which the
    // fill pattern then paints.
    SaveState();
    // The soft mask is set before SaveState's matching RestoreState, so it lasts only for this one
    // fill.
    out_->SetSoftMaskFromImageMask(state_, ref, str, width, height, invert, inlineImage);
    state_->ClearPath();
    // An image occupies the unit square of the current user space, so this square covers exactly
    // the image's area under the mask.
    state_->MoveTo(0, 0);
    state_->LineTo(1, 0);
    state_->LineTo(1, 1);
    state_->LineTo(0, 1);
    state_->ClosePath();
    // The fill pattern is always used, with even-odd, which makes no difference for a simple
    // square.
    DoPatternFill(false, true);
    state_->ClearPath();
    RestoreState();
}

void ContentInterpreter::PatternClip(bool stroke, bool eo, bool zeroLineWidth) {
    // For a stroke, the clip is the stroke's outline rather than the path interior, and the
    // even-odd flag plays no part.
    if (stroke) {
        state_->ClipToStrokePath();
        out_->ClipToStrokePath(state_);
    } else {
        // The tiling fill passes true, so the line width is 0 in the saved-over state the cells
        // draw in; the shading fill passes false.
        if (zeroLineWidth) {
            state_->SetLineWidth(0);
            out_->UpdateLineWidth(state_);
        }
        // While patternText_ is set, no clip is taken from the path here; the path is only
        // cleared.
        if (!patternText_) {
            state_->ClipToPath();
            if (eo) {
                out_->EoClip(state_);
            } else {
                out_->Clip(state_);
            }
        }
    }
    // The path is cleared in every branch, so the pattern's own drawing never refills the shape
    // that was clipped.
    state_->ClearPath();
}

bool ContentInterpreter::PatternSpaceToUser(const double* patternMatrix, double* m1, double* m) {
    double ictm[6];
    // m1 maps pattern space through baseMatrix_. m then undoes the current transform, so m maps
    // pattern space into the current user space, where cells and shadings are drawn. m1 is written
    // even when false is returned.
    Multiply(patternMatrix, baseMatrix_, m1);
    if (Invert(state_->GetTransform(), ictm)) {
        Multiply(m1, ictm, m);
        if (Finite(m)) return true;
    }
    ReportLibraryError(errSyntaxError, GetPos(), "Singular pattern matrix");
    return false;
}

void ContentInterpreter::DoTilingPatternFill(const GfxTilingPattern* tp, bool stroke, bool eo) {
    // A pattern cell is a form: counted in the same depth, so that a pattern
    // that paints with itself ends.
    if (formDepth_ > kMaxFormDepth || budgetExceeded_) return;
    // The sign of a step is dropped, since a negative step tiles the same lattice. `!(xs > 0)`
    // also rejects NaN, whose comparisons are always false.
    double xs = std::fabs(tp->GetXStep()), ys = std::fabs(tp->GetYStep());
    if (!(xs > 0) || !(ys > 0) || !std::isfinite(xs) || !std::isfinite(ys)) {
        ReportLibraryError(errSyntaxError, GetPos(), "Pattern step is zero or invalid");
        return;
    }
    double m1[6], m[6], im1[6];
    if (!PatternSpaceToUser(tp->GetMatrix(), m1, m)) return;
    // im1 takes the clip box back into pattern space to find which cells it touches.
    if (!Invert(m1, im1)) {
        ReportLibraryError(errSyntaxError, GetPos(), "Singular pattern matrix");
        return;
    }

    // Every path from here reaches RestoreStateStack(saved), which brings back the colour spaces,
    // colours, clip and patterns changed below.
    GraphicsState* saved = SaveStateStack();
    // The pattern pointers are cleared so that the state the cells draw in holds no pattern.
    state_->SetFillPattern(nullptr);
    state_->SetStrokePattern(nullptr);
    // An uncoloured cell paints in the colour set with the pattern: for a
    // stroke that is the stroke colour, which then serves the cell's fills too.
    const GfxColorSpace* patSpace =
        stroke ? state_->GetStrokeColorSpace() : state_->GetFillColorSpace();
    const GfxColorSpace* under = nullptr;
    // Only an uncoloured cell (paint type 2) under a pattern colour space with an underlying space
    // takes colours from outside. Coloured cells, and uncoloured ones without that space, start in
    // DeviceGray and set their own colours.
    if (tp->GetPaintType() == 2 && patSpace && patSpace->GetMode() == csPattern) {
        under = static_cast<const GfxPatternColorSpace*>(patSpace)->GetUnder();
    }
    if (under) {
        // Each setter takes ownership of its space, so fill and stroke need separate copies.
        std::unique_ptr<GfxColorSpace> fillCopy = under->Copy();
        std::unique_ptr<GfxColorSpace> strokeCopy = under->Copy();
        state_->SetFillColorSpace(std::move(fillCopy));
        out_->UpdateFillColorSpace(state_);
        state_->SetStrokeColorSpace(std::move(strokeCopy));
        out_->UpdateStrokeColorSpace(state_);
        if (stroke) {
            state_->SetFillColor(state_->GetStrokeColor());
        } else {
            state_->SetStrokeColor(state_->GetFillColor());
        }
        out_->UpdateFillColor(state_);
        out_->UpdateStrokeColor(state_);
    } else {
        state_->SetFillColorSpace(std::make_unique<GfxDeviceGrayColorSpace>());
        out_->UpdateFillColorSpace(state_);
        state_->SetStrokeColorSpace(std::make_unique<GfxDeviceGrayColorSpace>());
        out_->UpdateStrokeColorSpace(state_);
    }
    // The cells are clipped to the shape being painted, and the line width starts at 0.
    PatternClip(stroke, eo, true);

    double cxMin, cyMin, cxMax, cyMax;
    // The clip box corners are mapped through im1 and enclosed in a pattern-space box. An empty
    // clip box (min above max) draws no cells.
    state_->GetClipBox(&cxMin, &cyMin, &cxMax, &cyMax);
    if (cxMin <= cxMax && cyMin <= cyMax) {
        double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
        const double cx[4] = {cxMin, cxMin, cxMax, cxMax};
        const double cy[4] = {cyMin, cyMax, cyMin, cyMax};
        for (int i = 0; i < 4; ++i) {
            double px = cx[i] * im1[0] + cy[i] * im1[2] + im1[4];
            double py = cx[i] * im1[1] + cy[i] * im1[3] + im1[5];
            if (i == 0 || px < xMin) xMin = px;
            if (i == 0 || px > xMax) xMax = px;
            if (i == 0 || py < yMin) yMin = py;
            if (i == 0 || py > yMax) yMax = py;
        }
        const double* box = tp->GetBBox();
        // Cell i spans box[0] + i·xs to box[2] + i·xs. The first cell reaching xMin is ceil((xMin
        // − box[2]) / xs), and the end is one past the last cell starting at or before xMax.
        // Example: box 0..10, xs 10, x range 25..47 gives fx0 = ceil(1.5) = 2 and fx1 = floor(4.7)
        // + 1 = 5, so cells 2, 3 and 4 cover 20..50.
        double fx0 = std::ceil((xMin - box[2]) / xs), fx1 = std::floor((xMax - box[0]) / xs) + 1;
        double fy0 = std::ceil((yMin - box[3]) / ys), fy1 = std::floor((yMax - box[1]) / ys) + 1;
        int xi0 = ClampToInt(fx0), xi1 = ClampToInt(fx1);
        int yi0 = ClampToInt(fy0), yi1 = ClampToInt(fy1);
        // Tiny steps over a large area would mean billions of cells: draw a
        // bounded number and say so.
        bool inPart = false;
        auto sayInPart = [&] {
            if (inPart) return;
            inPart = true;
            ReportLibraryError(errSyntaxError, GetPos(),
                               "Too many tiling pattern cells; the pattern is drawn in part");
        };
        // The count is taken in double so that the product of two large ranges cannot overflow.
        double cells = (static_cast<double>(xi1) - xi0) * (static_cast<double>(yi1) - yi0);
        if (xi1 > xi0 && yi1 > yi0 && cells > static_cast<double>(kMaxPatternCells)) {
            sayInPart();
            // Columns are capped first, then rows are set to kMaxPatternCells / cols with integer
            // division, so cols × rows never exceeds the cap. Cells are dropped from the high
            // ends, keeping those nearest xi0, yi0.
            int64_t cols = static_cast<int64_t>(xi1) - xi0;
            if (cols > kMaxPatternCells) {
                xi1 = xi0 + static_cast<int>(kMaxPatternCells);
                cols = kMaxPatternCells;
            }
            int64_t rows = kMaxPatternCells / cols;
            if (static_cast<int64_t>(yi1) - yi0 > rows) yi1 = yi0 + static_cast<int>(rows);
        }
        // The content stream and resources are copied into ScopedObject holders that live until
        // the fill ends, for the device call or the cell loop.
        ScopedObject content, resources;
        tp->GetContentStream()->Copy(content.get());
        tp->GetResources()->Copy(resources.get());
        // A device that tiles by itself gets the whole index range, the matrix m, the cell box and
        // the steps, and no cells are drawn here.
        if (out_->UsesTilingPatternFill()) {
            out_->TilingPatternFill(state_, this, content.get(), tp->GetPaintType(),
                                    resources->GetDict(), m, box, xi0, yi0, xi1, yi1, xs, ys);
        } else {
            // Costly cells end the fill, not the page.
            const uint64_t fillStart = budgetSpent_;
            // Work is measured from the fill's starting point. Reaching MaxPatternWork ends only
            // this fill, while budgetExceeded_ ends all drawing.
            const uint64_t fillWork = MaxPatternWork();
            bool fillSpent = false;
            // fillSpent stops the outer loop, because the inner break ends only the current row.
            for (int yi = yi0; yi < yi1 && !fillSpent && !budgetExceeded_; ++yi) {
                for (int xi = xi0; xi < xi1 && !budgetExceeded_; ++xi) {
                    if (budgetSpent_ - fillStart >= fillWork) {
                        fillSpent = true;
                        sayInPart();
                        break;
                    }
                    // Each cell is m preceded by a translation of (xi·xs, yi·ys) in pattern space.
                    // That translation is mapped by m's linear part and added to m's offset.
                    // Example: m identity, xs 10, xi 3 gives a cell offset x of 30.
                    double x = xi * xs, y = yi * ys;
                    double cell[6] = {m[0],
                                      m[1],
                                      m[2],
                                      m[3],
                                      x * m[0] + y * m[2] + m[4],
                                      x * m[1] + y * m[3] + m[5]};
                    // Raising formDepth_ around the cell makes a pattern nested in its own cell
                    // hit the depth check at the top of this method.
                    ++formDepth_;
                    DrawForm(content.get(), resources->GetDict(), cell, box);
                    --formDepth_;
                    // Each cell counts as one unit of work, whatever its content draws.
                    AddWork(1);
                }
            }
        }
    }
    RestoreStateStack(saved);
}

void ContentInterpreter::DoShadingPatternFill(const GfxShadingPattern* sp, bool stroke, bool eo) {
    const GfxShading* shading = sp->GetShading();
    if (!shading) return;
    double m1[6], m[6];
    if (!PatternSpaceToUser(sp->GetMatrix(), m1, m)) return;
    GraphicsState* saved = SaveStateStack();
    // The clip is taken from the path, which is still in the current user space, before m is
    // concatenated; the clip stays in force under the new transform.
    PatternClip(stroke, eo, false);
    // After this, shading coordinates and the shading's /BBox are read in pattern space.
    state_->ConcatTransform(m[0], m[1], m[2], m[3], m[4], m[5]);
    out_->UpdateTransform(state_, m[0], m[1], m[2], m[3], m[4], m[5]);
    ClipToShadingBoxWithItsSpace(*shading);
    // The background fills the whole clip box, read in the new pattern space, before the shading
    // paints over it.
    if (shading->HasBackground()) {
        state_->SetFillColor(shading->GetBackground());
        out_->UpdateFillColor(state_);
        double x0, y0, x1, y1;
        state_->GetUserClipBox(&x0, &y0, &x1, &y1);
        state_->MoveTo(x0, y0);
        state_->LineTo(x1, y0);
        state_->LineTo(x1, y1);
        state_->LineTo(x0, y1);
        state_->ClosePath();
        out_->Fill(state_);
        state_->ClearPath();
    }
    // The const is cast away only because DoShadingTypeFill takes a mutable pointer.
    DoShadingTypeFill(const_cast<GfxShading*>(shading));
    RestoreStateStack(saved);
}

namespace {

// Breaks a shading the device did not take into plain filled paths: bands,
// rings, rectangles, triangles and patches whose colour varies by at most
// 1/256 per component, with fixed depth and split limits. Stops after limit
// fills so that the page's work budget bounds a hostile mesh.
class ShadingFiller {
public:
    // Each level splits a piece in four, so one start piece yields at most 4^6 = 4096 fills.
    static constexpr int kMaxDepth = 6;
    // A parameter range is split on a grid of 256 steps, so the finest band is 1/256 of the range.
    static constexpr int kAxisSplits = 256;

    ShadingFiller(GraphicsState* state, OutputDev* out, int comps, uint64_t limit)
        : state_(state), out_(out), comps_(comps), limit_(limit) {
        // comps_ is held in [1, kMaxColorComponents] so that Close and Average index only valid
        // components.
        if (comps_ < 1) comps_ = 1;
        if (comps_ > kMaxColorComponents) comps_ = kMaxColorComponents;
    }
    uint64_t Fills() const { return fills_; }

    void Function(const GfxFunctionShading* sh);
    void Axial(const GfxAxialShading* sh);
    void Radial(const GfxRadialShading* sh);
    void Triangles(const GfxGouraudTriangleShading* sh);
    void Patches(const GfxPatchMeshShading* sh);

private:
    bool Stopped() const { return fills_ >= limit_; }
    // The difference is widened to int64 so that it cannot overflow.
    bool Close(const ColorValue& a, const ColorValue& b) const {
        for (int i = 0; i < comps_; ++i) {
            int64_t d = static_cast<int64_t>(a.c[i]) - b.c[i];
            if (d > 256 || d < -256) return false;
        }
        return true;
    }
    // Components past comps_ keep a's values. Integer division truncates toward zero.
    ColorValue Average(const ColorValue& a, const ColorValue& b) const {
        ColorValue r = a;
        for (int i = 0; i < comps_; ++i) {
            r.c[i] = static_cast<ColorComponent>((static_cast<int64_t>(a.c[i]) + b.c[i]) / 2);
        }
        return r;
    }
    void SetColor(const ColorValue& c) {
        state_->SetFillColor(c);
        out_->UpdateFillColor(state_);
    }
    // The path is cleared even once the limit stops fills, so no path is carried into the next
    // piece.
    void FillPath() {
        if (!Stopped()) {
            out_->Fill(state_);
            ++fills_;
        }
        state_->ClearPath();
    }

    void FunctionRect(const GfxFunctionShading* sh, double x0, double y0, double x1, double y1,
                      const ColorValue* corners, int depth);
    void Triangle(double ax, double ay, const ColorValue& ac, double bx, double by,
                  const ColorValue& bc, double cx, double cy, const ColorValue& cc, int depth);
    void Patch(const GfxPatch& p, int depth);
    void Polygon(double x, double y, double r, int n, bool reverse);

    GraphicsState* state_;
    OutputDev* out_;
    int comps_;
    uint64_t limit_;
    uint64_t fills_ = 0;
};

void ShadingFiller::Function(const GfxFunctionShading* sh) {
    double x0, y0, x1, y1;
    sh->GetDomain(&x0, &y0, &x1, &y1);
    // The corner order is (x0,y0), (x0,y1), (x1,y0), (x1,y1); FunctionRect and its sub-rectangles
    // keep it.
    ColorValue corners[4];
    sh->GetColor(x0, y0, &corners[0]);
    sh->GetColor(x0, y1, &corners[1]);
    sh->GetColor(x1, y0, &corners[2]);
    sh->GetColor(x1, y1, &corners[3]);
    FunctionRect(sh, x0, y0, x1, y1, corners, 0);
}

void ShadingFiller::FunctionRect(const GfxFunctionShading* sh, double x0, double y0, double x1,
                                 double y1, const ColorValue* c, int depth) {
    if (Stopped()) return;
    bool close = true;
    // Each corner is compared with the next in array order, with the last compared to the first.
    for (int i = 0; i < 4 && close; ++i) close = Close(c[i], c[(i + 1) % 4]);
    double xm = (x0 + x1) / 2, ym = (y0 + y1) / 2;
    // depth > 0 forces at least one split, because corner colours alone can miss a change inside
    // the domain. Past kMaxDepth the piece is filled however its colours differ.
    if ((close && depth > 0) || depth >= kMaxDepth) {
        ColorValue mid;
        sh->GetColor(xm, ym, &mid);
        SetColor(mid);
        // The domain rectangle is mapped by the shading's matrix into the current user space
        // before filling.
        const double* m = sh->GetMatrix();
        const double px[4] = {x0, x1, x1, x0}, py[4] = {y0, y0, y1, y1};
        for (int i = 0; i < 4; ++i) {
            double tx = px[i] * m[0] + py[i] * m[2] + m[4];
            double ty = px[i] * m[1] + py[i] * m[3] + m[5];
            if (i == 0) {
                state_->MoveTo(tx, ty);
            } else {
                state_->LineTo(tx, ty);
            }
        }
        state_->ClosePath();
        FillPath();
        return;
    }
    ColorValue l, r, t, b, m;
    sh->GetColor(x0, ym, &l);
    sh->GetColor(x1, ym, &r);
    sh->GetColor(xm, y0, &t);
    sh->GetColor(xm, y1, &b);
    sh->GetColor(xm, ym, &m);
    // Each child's corners follow the parent's order. For example, the x0..xm, y0..ym child takes
    // c[0], l, t, m for (x0,y0), (x0,ym), (xm,y0), (xm,ym).
    const ColorValue ul[4] = {c[0], l, t, m}, ll[4] = {l, c[1], m, b};
    const ColorValue ur[4] = {t, m, c[2], r}, lr[4] = {m, b, r, c[3]};
    FunctionRect(sh, x0, y0, xm, ym, ul, depth + 1);
    FunctionRect(sh, x0, ym, xm, y1, ll, depth + 1);
    FunctionRect(sh, xm, y0, x1, ym, ur, depth + 1);
    FunctionRect(sh, xm, ym, x1, y1, lr, depth + 1);
}

void ShadingFiller::Axial(const GfxAxialShading* sh) {
    double x0, y0, x1, y1;
    sh->GetCoords(&x0, &y0, &x1, &y1);
    double dx = x1 - x0, dy = y1 - y0;
    // An axis shorter than 0.01 in a coordinate is treated as zero in that coordinate, which picks
    // the edge case below.
    bool zeroX = std::fabs(dx) < 0.01, zeroY = std::fabs(dy) < 0.01;
    double xMin, yMin, xMax, yMax;
    state_->GetUserClipBox(&xMin, &yMin, &xMax, &yMax);
    double tMin = 0, tMax = 0;
    if (!(zeroX && zeroY)) {
        // t is each clip corner projected onto the axis, with 0 at the start and 1 at the end;
        // their range is the span the bands must cover. Example: axis (0,0)–(100,0) and box x
        // 0..200 give t 0..2, cut to 1 without Extend1. With a zero-length axis both stay 0.
        double len2 = dx * dx + dy * dy;
        const double cx[4] = {xMin, xMin, xMax, xMax}, cy[4] = {yMin, yMax, yMin, yMax};
        for (int i = 0; i < 4; ++i) {
            double t = ((cx[i] - x0) * dx + (cy[i] - y0) * dy) / len2;
            if (i == 0 || t < tMin) tMin = t;
            if (i == 0 || t > tMax) tMax = t;
        }
        if (tMin < 0 && !sh->GetExtend0()) tMin = 0;
        if (tMax > 1 && !sh->GetExtend1()) tMax = 1;
    }
    if (!std::isfinite(tMin) || !std::isfinite(tMax) || !std::isfinite(dx) || !std::isfinite(dy)) {
        return;
    }
    double t0 = sh->GetDomain0(), t1 = sh->GetDomain1();
    // Outside 0..1 (extended parts), the end colour is used; inside, t maps linearly onto the
    // domain.
    auto colorAt = [&](double t, ColorValue* c) {
        sh->GetColor(t < 0 ? t0 : t > 1 ? t1 : t0 + (t1 - t0) * t, c);
    };
    // The band edge at t is the line through the axis point along (−dy, dx), and s measures along
    // it to where it meets the clip box's sides. With both components non-zero, the middle two of
    // the four sorted crossings are used. Example: axis along x meets yMin and yMax, giving a
    // vertical edge.
    auto edge = [&](double t, double* e) {
        double tx = x0 + t * dx, ty = y0 + t * dy;
        double sa = 0, sb = 0;
        if (zeroX && zeroY) {
        } else if (zeroX) {
            double s2 = (xMin - tx) / -dy, s3 = (xMax - tx) / -dy;
            sa = std::min(s2, s3);
            sb = std::max(s2, s3);
        } else if (zeroY) {
            double s0 = (yMin - ty) / dx, s1 = (yMax - ty) / dx;
            sa = std::min(s0, s1);
            sb = std::max(s0, s1);
        } else {
            double s[4] = {(yMin - ty) / dx, (yMax - ty) / dx, (xMin - tx) / -dy,
                           (xMax - tx) / -dy};
            std::sort(s, s + 4);
            sa = s[1];
            sb = s[2];
        }
        e[0] = tx - sa * dy;
        e[1] = ty + sa * dx;
        e[2] = tx - sb * dy;
        e[3] = ty + sb * dx;
    };
    // ta and next form a linked list of split points on the 0..256 grid, starting as 0 → 128 →
    // 256. A band whose far colour is not close to ca is halved by inserting the midpoint index.
    // Example: 0 → 128 fails, so 64 is inserted, giving 0 → 64 → 128.
    double ta[kAxisSplits + 1] = {};
    int next[kAxisSplits + 1] = {};
    ta[0] = tMin;
    ta[kAxisSplits / 2] = (tMin + tMax) / 2;
    ta[kAxisSplits] = tMax;
    next[0] = kAxisSplits / 2;
    next[kAxisSplits / 2] = kAxisSplits;
    ColorValue ca, cb;
    double ea[4], eb[4];
    colorAt(ta[0], &ca);
    edge(ta[0], ea);
    int i = 0;
    while (i < kAxisSplits && !Stopped()) {
        int j = next[i];
        int computed = -1;
        // The loop also ends at adjacent indices, where the band is drawn even if its colours are
        // far apart.
        while (j > i + 1) {
            colorAt(ta[j], &cb);
            computed = j;
            if (Close(ca, cb)) break;
            int k = (i + j) / 2;
            ta[k] = (ta[i] + ta[j]) / 2;
            next[i] = k;
            next[k] = j;
            j = k;
        }
        // The colour must be the one at this band's far edge, also when the
        // last split reached a neighbour without evaluating it.
        if (computed != j) colorAt(ta[j], &cb);
        // The band takes the average of its two edge colours.
        SetColor(Average(ca, cb));
        edge(ta[j], eb);
        // The quadrilateral runs from the previous edge to this one. The far edge and colour
        // become the next band's near ones, so each boundary is computed once.
        state_->MoveTo(ea[0], ea[1]);
        state_->LineTo(ea[2], ea[3]);
        state_->LineTo(eb[2], eb[3]);
        state_->LineTo(eb[0], eb[1]);
        state_->ClosePath();
        FillPath();
        ca = cb;
        for (int q = 0; q < 4; ++q) ea[q] = eb[q];
        i = next[i];
    }
}

// The regular n-gon starts at angle 0. Reverse gives the opposite winding, so with the nonzero
// rule a reversed polygon inside another cuts a hole.
void ShadingFiller::Polygon(double x, double y, double r, int n, bool reverse) {
    state_->MoveTo(x + r, y);
    for (int k = 1; k < n; ++k) {
        double a = (reverse ? -1.0 : 1.0) * k / n * 2 * M_PI;
        state_->LineTo(x + r * std::cos(a), y + r * std::sin(a));
    }
    state_->ClosePath();
}

void ShadingFiller::Radial(const GfxRadialShading* sh) {
    double x0, y0, r0, x1, y1, r1;
    sh->GetCoords(&x0, &y0, &r0, &x1, &y1, &r1);
    double t0 = sh->GetDomain0(), t1 = sh->GetDomain1();
    double d = std::hypot(x1 - x0, y1 - y0);
    if (!std::isfinite(d) || !std::isfinite(r0) || !std::isfinite(r1)) return;
    // Enclosed means concentric, or one circle inside the other (centre distance at most the
    // radius difference). Such bands are rings; otherwise bands are outlines between circle arcs.
    bool enclosed = d == 0 || (r1 != r0 && d <= std::fabs(r1 - r0));
    double theta = 0, sz = 0, alpha = 0;
    double xMin, yMin, xMax, yMax;
    state_->GetUserClipBox(&xMin, &yMin, &xMax, &yMax);
    double sMin = 0, sMax = 1;
    if (!enclosed) {
        if (r1 != r0) {
            // theta is the angle from the radius change along the centre line. sz is where the
            // interpolated radius reaches zero. Example: r0 10 and r1 30 give sz = −0.5.
            theta = std::asin(std::max(-1.0, std::min(1.0, (r1 - r0) / d)));
            sz = -r0 / (r1 - r0);
        }
        alpha = std::atan2(y1 - y0, x1 - x0);
        sMin = 1;
        sMax = 0;
        double dxs = x1 - x0, dys = y1 - y0, drs = r1 - r0;
        // Each: base + s × coef = target.
        const double base[4] = {x0 + r0, x0 - r0, y0 + r0, y0 - r0};
        const double coef[4] = {dxs + drs, dxs - drs, dys + drs, dys - drs};
        const double target[4] = {xMin, xMax, yMin, yMax};
        for (int q = 0; q < 4; ++q) {
            if (coef[q] == 0) continue;
            double s = (target[q] - base[q]) / coef[q];
            if (s < sMin) {
                sMin = s;
            } else if (s > sMax) {
                sMax = s;
            }
        }
        // s is not taken past sz, where the radius would turn negative: the lower end when the
        // radius grows, the upper end when it shrinks.
        if (r0 < r1 && sMin < sz) sMin = sz;
        if (r0 > r1 && sMax > sz) sMax = sz;
        if (sMin < 0 && !sh->GetExtend0()) sMin = 0;
        if (sMax > 1 && !sh->GetExtend1()) sMax = 1;
    }
    if (!std::isfinite(sMin) || !std::isfinite(sMax)) return;
    const double* ctm = state_->GetTransform();
    double m = 0;
    // The largest linear entry of the transform scales the radius to an approximate device size. n
    // = π / acos(1 − 0.1/tr) is roughly the number of sides whose chords stay within 0.1 of the
    // circle. Example: tr 10 gives acos(0.99) ≈ 0.1415 and n = 22, held to 3..200.
    for (int q = 0; q < 4; ++q) m = std::max(m, std::fabs(ctm[q]));
    double tr = m * std::max(r0, r1);
    int n = 3;
    if (tr >= 1 && std::isfinite(tr)) {
        double v = M_PI / std::acos(1 - 0.1 / tr);
        n = !std::isfinite(v) || v > 200 ? 200 : v < 3 ? 3 : static_cast<int>(v);
    }
    auto colorAt = [&](double s, ColorValue* c) {
        double t = t0 + s * (t1 - t0);
        double lo = std::min(t0, t1), hi = std::max(t0, t1);
        // t is kept within the domain, whichever of t0 and t1 is larger.
        sh->GetColor(t < lo ? lo : t > hi ? hi : t, c);
    };
    auto circle = [&](double s, double* x, double* y, double* r) {
        *x = x0 + s * (x1 - x0);
        *y = y0 + s * (y1 - y0);
        *r = r0 + s * (r1 - r0);
    };
    int ia = 0;
    double sa = sMin, xa, ya, ra;
    ColorValue ca, cb;
    colorAt(sa, &ca);
    circle(sa, &xa, &ya, &ra);
    // Each band tries the far end sMax first and halves toward ia until the colours are close. The
    // condition ib < kAxisSplits means the whole remaining range is never one band. Example: with
    // uniform colour the bands are 0–128, 128–192, 192–224, and so on, down to 255–256.
    while (ia < kAxisSplits && !Stopped()) {
        int ib = kAxisSplits;
        double sb = sMax;
        colorAt(sb, &cb);
        while (ib - ia > 1) {
            if (Close(ca, cb) && ib < kAxisSplits) break;
            ib = (ia + ib) / 2;
            sb = sMin + (static_cast<double>(ib) / kAxisSplits) * (sMax - sMin);
            colorAt(sb, &cb);
        }
        SetColor(Average(ca, cb));
        double xb, yb, rb;
        circle(sb, &xb, &yb, &rb);
        // Circle a and circle b, the latter wound in reverse, fill the area between them.
        if (enclosed) {
            Polygon(xa, ya, ra, n, false);
            Polygon(xb, yb, rb, n, true);
        } else {
            // Each band is two closed outlines, each running over n points on circle b and then n
            // points on circle a, with angles set by alpha and theta.
            for (int half = 0; half < 2; ++half) {
                double start = alpha + theta + M_PI / 2;
                state_->MoveTo(xa + ra * std::cos(start), ya + ra * std::sin(start));
                for (int k = 0; k < n; ++k) {
                    double a = half == 0 ? start - double(k) / n * (2 * theta + M_PI)
                                         : start + double(k) / n * (M_PI - 2 * theta);
                    state_->LineTo(xb + rb * std::cos(a), yb + rb * std::sin(a));
                }
                for (int k = 0; k < n; ++k) {
                    double a = half == 0
                                   ? alpha - theta - M_PI / 2 + double(k) / n * (2 * theta - M_PI)
                                   : alpha - theta - M_PI / 2 + double(k) / n * (2 * theta + M_PI);
                    state_->LineTo(xa + ra * std::cos(a), ya + ra * std::sin(a));
                }
                state_->ClosePath();
            }
        }
        FillPath();
        xa = xb;
        ya = yb;
        ra = rb;
        ca = cb;
        ia = ib;
    }
    // The extend regions below are drawn only for enclosed circles; other cases extend through
    // sMin and sMax above.
    if (!enclosed || Stopped()) return;
    bool e0 = sh->GetExtend0(), e1 = sh->GetExtend1();
    // When that end is extended, the smaller circle's inside is filled with that end's colour. It
    // is circle 0 when r0 ≤ r1.
    if ((e0 && r0 <= r1) || (e1 && r1 < r0)) {
        bool atStart = r0 <= r1;
        ColorValue c;
        colorAt(atStart ? 0 : 1, &c);
        SetColor(c);
        Polygon(atStart ? x0 : x1, atStart ? y0 : y1, atStart ? r0 : r1, n, false);
        FillPath();
    }
    if ((e0 && r0 > r1) || (e1 && r1 >= r0)) {
        bool atStart = r0 > r1;
        ColorValue c;
        colorAt(atStart ? 0 : 1, &c);
        SetColor(c);
        // The rectangle runs clockwise and the polygon counterclockwise in y-up coordinates. With
        // opposite windings, the larger circle is a hole, and the extend colour fills the clip box
        // outside it.
        state_->MoveTo(xMin, yMin);
        state_->LineTo(xMin, yMax);
        state_->LineTo(xMax, yMax);
        state_->LineTo(xMax, yMin);
        state_->ClosePath();
        Polygon(atStart ? x0 : x1, atStart ? y0 : y1, atStart ? r0 : r1, n, false);
        FillPath();
    }
}

void ShadingFiller::Triangles(const GfxGouraudTriangleShading* sh) {
    // Triangles start at depth 0, and the loop ends once the fill limit is reached.
    for (int i = 0; i < sh->GetTriangleCount() && !Stopped(); ++i) {
        double x[3], y[3];
        ColorValue c[3];
        sh->GetTriangle(i, &x[0], &y[0], &c[0], &x[1], &y[1], &c[1], &x[2], &y[2], &c[2]);
        Triangle(x[0], y[0], c[0], x[1], y[1], c[1], x[2], y[2], c[2], 0);
    }
}

void ShadingFiller::Triangle(double ax, double ay, const ColorValue& ac, double bx, double by,
                             const ColorValue& bc, double cx, double cy, const ColorValue& cc,
                             int depth) {
    if (Stopped()) return;
    // A flat or maximally split triangle is filled with vertex a's colour, not an average.
    if ((Close(ac, bc) && Close(bc, cc)) || depth >= kMaxDepth) {
        SetColor(ac);
        state_->MoveTo(ax, ay);
        state_->LineTo(bx, by);
        state_->LineTo(cx, cy);
        state_->ClosePath();
        FillPath();
        return;
    }
    // The four children come from the edge midpoints. Their colours are averages of the vertex
    // colours, not read again from the shading.
    double abx = (ax + bx) / 2, aby = (ay + by) / 2;
    double bcx = (bx + cx) / 2, bcy = (by + cy) / 2;
    double cax = (cx + ax) / 2, cay = (cy + ay) / 2;
    ColorValue ab = Average(ac, bc), bcc = Average(bc, cc), ca = Average(cc, ac);
    Triangle(ax, ay, ac, abx, aby, ab, cax, cay, ca, depth + 1);
    Triangle(abx, aby, ab, bx, by, bc, bcx, bcy, bcc, depth + 1);
    Triangle(abx, aby, ab, bcx, bcy, bcc, cax, cay, ca, depth + 1);
    Triangle(cax, cay, ca, bcx, bcy, bcc, cx, cy, cc, depth + 1);
}

void ShadingFiller::Patches(const GfxPatchMeshShading* sh) {
    int count = sh->GetPatchCount();
    // Larger meshes start deeper, so each patch allows at most 4^(6 − start) fills. Example: 100
    // patches start at 2, giving at most 256 fills per patch.
    int start = count > 128 ? 3 : count > 64 ? 2 : count > 16 ? 1 : 0;
    for (int i = 0; i < count && !Stopped(); ++i) Patch(sh->GetPatch(i), start);
}

namespace {

// Halves the cubic p0..p3 at 1/2: a gets the first half, b the second.
void Halve(const double* p, double* a, double* b) {
    // This is de Casteljau's construction at one half. Example: 0, 0, 0, 8 gives mid 1, which
    // equals the cubic's value 8 × (1/2)³.
    double p01 = (p[0] + p[1]) / 2, p12 = (p[1] + p[2]) / 2, p23 = (p[2] + p[3]) / 2;
    double p012 = (p01 + p12) / 2, p123 = (p12 + p23) / 2, mid = (p012 + p123) / 2;
    a[0] = p[0];
    a[1] = p01;
    a[2] = p012;
    a[3] = mid;
    b[0] = mid;
    b[1] = p123;
    b[2] = p23;
    b[3] = p[3];
}

}  // namespace

void ShadingFiller::Patch(const GfxPatch& p, int depth) {
    if (Stopped()) return;
    const ColorValue(&c)[2][2] = p.color;
    bool close = Close(c[0][0], c[0][1]) && Close(c[0][1], c[1][1]) && Close(c[1][1], c[1][0]) &&
                 Close(c[1][0], c[0][0]);
    // A flat patch takes corner c[0][0]'s colour. Its outline follows row 0, column 3, row 3
    // backwards and column 0 backwards.
    if (close || depth >= kMaxDepth) {
        SetColor(c[0][0]);
        auto& x = p.x;
        auto& y = p.y;
        state_->MoveTo(x[0][0], y[0][0]);
        state_->CurveTo(x[0][1], y[0][1], x[0][2], y[0][2], x[0][3], y[0][3]);
        state_->CurveTo(x[1][3], y[1][3], x[2][3], y[2][3], x[3][3], y[3][3]);
        state_->CurveTo(x[3][2], y[3][2], x[3][1], y[3][1], x[3][0], y[3][0]);
        state_->CurveTo(x[2][0], y[2][0], x[1][0], y[1][0], x[0][0], y[0][0]);
        state_->ClosePath();
        FillPath();
        return;
    }
    // Halve each column (along i), then each row of both halves (along j).
    GfxPatch half[2];  // [0]: first half in i, [1]: second
    // The first pass splits every column along i into two half patches; the second splits each
    // half's rows along j into sub[i half][j half].
    for (int j = 0; j < 4; ++j) {
        double cx[4] = {p.x[0][j], p.x[1][j], p.x[2][j], p.x[3][j]};
        double cy[4] = {p.y[0][j], p.y[1][j], p.y[2][j], p.y[3][j]};
        double ax[4], bx[4], ay[4], by[4];
        Halve(cx, ax, bx);
        Halve(cy, ay, by);
        for (int i = 0; i < 4; ++i) {
            half[0].x[i][j] = ax[i];
            half[0].y[i][j] = ay[i];
            half[1].x[i][j] = bx[i];
            half[1].y[i][j] = by[i];
        }
    }
    GfxPatch sub[2][2];  // [i half][j half]
    for (int h = 0; h < 2; ++h) {
        for (int i = 0; i < 4; ++i) {
            double ax[4], bx[4], ay[4], by[4];
            Halve(half[h].x[i], ax, bx);
            Halve(half[h].y[i], ay, by);
            for (int j = 0; j < 4; ++j) {
                sub[h][0].x[i][j] = ax[j];
                sub[h][0].y[i][j] = ay[j];
                sub[h][1].x[i][j] = bx[j];
                sub[h][1].y[i][j] = by[j];
            }
        }
    }
    // The corner colours form a 3×3 grid filled by averaging: edge midpoints from pairs, and the
    // centre from the i midpoints. sub[a][b] takes grid cells [a..a+1][b..b+1].
    ColorValue iMid0 = Average(c[0][0], c[1][0]), iMid1 = Average(c[0][1], c[1][1]);
    ColorValue jMid0 = Average(c[0][0], c[0][1]), jMid1 = Average(c[1][0], c[1][1]);
    ColorValue centre = Average(iMid0, iMid1);
    const ColorValue* grid[3][3] = {
        {&c[0][0], &jMid0, &c[0][1]}, {&iMid0, &centre, &iMid1}, {&c[1][0], &jMid1, &c[1][1]}};
    const int order[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (const auto& o : order) {
        GfxPatch& s = sub[o[0]][o[1]];
        for (int a = 0; a < 2; ++a) {
            for (int b = 0; b < 2; ++b) s.color[a][b] = *grid[o[0] + a][o[1] + b];
        }
        Patch(s, depth + 1);
    }
}

}  // namespace

void ContentInterpreter::DoShadingTypeFill(GfxShading* shading) {
    // The active flag brackets both the device's own fill and the filled-path fallback.
    out_->SetShadingFillActive(true);
    int type = shading->GetType();
    bool taken = false;
    // Only types 1–3 are offered to the device. Types 4–7, and any shading the device returns
    // false for, are broken into paths here; an unknown type paints nothing.
    if (out_->UsesShadedFills()) {
        switch (type) {
            case 1:
                taken = out_->FunctionShadedFill(state_, static_cast<GfxFunctionShading*>(shading));
                break;
            case 2:
                taken = out_->AxialShadedFill(state_, static_cast<GfxAxialShading*>(shading));
                break;
            case 3:
                taken = out_->RadialShadedFill(state_, static_cast<GfxRadialShading*>(shading));
                break;
            default:
                break;
        }
    }
    if (!taken && !budgetExceeded_) {
        // Each fill counts as one operator in the cadence and as a piece in the
        // budget; one piece past what is left, so that running out is reported
        // by AddWork.
        uint64_t left = workBudget_ > budgetSpent_ ? workBudget_ - budgetSpent_ : 0;
        // Without a colour space, only one component is compared and averaged.
        int comps = shading->GetColorSpace() ? shading->GetColorSpace()->GetComponentCount() : 1;
        // Example: with 1000 work left and a kShadingPieceWork of 10, up to 101 fills are allowed.
        ShadingFiller filler(state_, out_, comps, left / kShadingPieceWork + 1);
        switch (type) {
            case 1:
                filler.Function(static_cast<GfxFunctionShading*>(shading));
                break;
            case 2:
                filler.Axial(static_cast<GfxAxialShading*>(shading));
                break;
            case 3:
                filler.Radial(static_cast<GfxRadialShading*>(shading));
                break;
            case 4:
            case 5:
                filler.Triangles(static_cast<GfxGouraudTriangleShading*>(shading));
                break;
            case 6:
            case 7:
                filler.Patches(static_cast<GfxPatchMeshShading*>(shading));
                break;
            default:
                break;
        }
        // This is called even when no fill was made, in which case it adds zero.
        AddWork(filler.Fills(), filler.Fills() * kShadingPieceWork);
    }
    out_->SetShadingFillActive(false);
}
