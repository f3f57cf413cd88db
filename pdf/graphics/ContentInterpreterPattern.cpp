// Pattern fills of ContentInterpreter: tiling patterns cell by cell (or
// handed to the device whole) and shading patterns.
#include <cmath>
#include <memory>

#include "pdf/core/LibraryError.h"
#include "pdf/graphics/ContentInterpreter.h"
#include "pdf/graphics/GfxColorSpace.h"
#include "pdf/graphics/GfxPattern.h"
#include "pdf/graphics/GfxShading.h"
#include "pdf/graphics/GraphicsState.h"
#include "pdf/graphics/ScopedObject.h"

namespace {

// r = a × b for row-vector affine matrices (a applied first).
void Multiply(const double* a, const double* b, double* r) {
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
    double det = m[0] * m[3] - m[1] * m[2];
    if (det == 0 || !std::isfinite(det)) return false;
    double inv = 1 / det;
    double t[6] = {m[3] * inv,
                   -m[1] * inv,
                   -m[2] * inv,
                   m[0] * inv,
                   (m[2] * m[5] - m[3] * m[4]) * inv,
                   (m[1] * m[4] - m[0] * m[5]) * inv};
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
    if (!(v == v)) return 0;
    if (v > 1e9) return 1000000000;
    if (v < -1e9) return -1000000000;
    return static_cast<int>(v);
}

}  // namespace

void ContentInterpreter::DoPatternFill(bool stroke, bool eo) {
    // Pattern fills are non-text work a device may decline.
    if (!out_->NeedsNonText()) return;
    const GfxPattern* pattern = stroke ? state_->GetStrokePattern() : state_->GetFillPattern();
    if (!pattern) return;
    if (pattern->GetType() == 1) {
        DoTilingPatternFill(static_cast<const GfxTilingPattern*>(pattern), stroke, eo);
    } else if (pattern->GetType() == 2) {
        DoShadingPatternFill(static_cast<const GfxShadingPattern*>(pattern), stroke, eo);
    } else {
        ReportLibraryError(errSyntaxError, GetPos(), "Unknown pattern type {0:d}",
                           pattern->GetType());
    }
}

void ContentInterpreter::PatternClip(bool stroke, bool eo, bool zeroLineWidth) {
    if (stroke) {
        state_->ClipToStrokePath();
        out_->ClipToStrokePath(state_);
    } else {
        if (zeroLineWidth) {
            state_->SetLineWidth(0);
            out_->UpdateLineWidth(state_);
        }
        state_->ClipToPath();
        if (eo) {
            out_->EoClip(state_);
        } else {
            out_->Clip(state_);
        }
    }
    state_->ClearPath();
}

void ContentInterpreter::DoTilingPatternFill(const GfxTilingPattern* tp, bool stroke, bool eo) {
    // A pattern cell is a form: counted in the same depth, so that a pattern
    // that paints with itself ends.
    if (formDepth_ > kMaxFormDepth || budgetExceeded_) return;
    double xs = std::fabs(tp->GetXStep()), ys = std::fabs(tp->GetYStep());
    if (!(xs > 0) || !(ys > 0) || !std::isfinite(xs) || !std::isfinite(ys)) {
        ReportLibraryError(errSyntaxError, GetPos(), "Pattern step is zero or invalid");
        return;
    }
    double m1[6], m[6], ictm[6], im1[6];
    Multiply(tp->GetMatrix(), baseMatrix_, m1);
    if (!Invert(state_->GetTransform(), ictm) || !Invert(m1, im1)) {
        ReportLibraryError(errSyntaxError, GetPos(), "Singular pattern matrix");
        return;
    }
    Multiply(m1, ictm, m);
    if (!Finite(m)) {
        ReportLibraryError(errSyntaxError, GetPos(), "Singular pattern matrix");
        return;
    }

    GraphicsState* saved = SaveStateStack();
    state_->SetFillPattern(nullptr);
    state_->SetStrokePattern(nullptr);
    const GfxColorSpace* fillSpace = state_->GetFillColorSpace();
    const GfxColorSpace* under = nullptr;
    if (tp->GetPaintType() == 2 && fillSpace && fillSpace->GetMode() == csPattern) {
        under = static_cast<const GfxPatternColorSpace*>(fillSpace)->GetUnder();
    }
    if (under) {
        std::unique_ptr<GfxColorSpace> fillCopy = under->Copy();
        std::unique_ptr<GfxColorSpace> strokeCopy = under->Copy();
        state_->SetFillColorSpace(std::move(fillCopy));
        out_->UpdateFillColorSpace(state_);
        state_->SetStrokeColorSpace(std::move(strokeCopy));
        out_->UpdateStrokeColorSpace(state_);
        state_->SetStrokeColor(state_->GetFillColor());
        out_->UpdateFillColor(state_);
        out_->UpdateStrokeColor(state_);
    } else {
        state_->SetFillColorSpace(std::make_unique<GfxDeviceGrayColorSpace>());
        out_->UpdateFillColorSpace(state_);
        state_->SetStrokeColorSpace(std::make_unique<GfxDeviceGrayColorSpace>());
        out_->UpdateStrokeColorSpace(state_);
    }
    PatternClip(stroke, eo, true);

    double cxMin, cyMin, cxMax, cyMax;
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
        double fx0 = std::ceil((xMin - box[2]) / xs), fx1 = std::floor((xMax - box[0]) / xs) + 1;
        double fy0 = std::ceil((yMin - box[3]) / ys), fy1 = std::floor((yMax - box[1]) / ys) + 1;
        int xi0 = ClampToInt(fx0), xi1 = ClampToInt(fx1);
        int yi0 = ClampToInt(fy0), yi1 = ClampToInt(fy1);
        // Tiny steps over a large area would mean billions of cells: draw a
        // bounded number and say so.
        double cells = (static_cast<double>(xi1) - xi0) * (static_cast<double>(yi1) - yi0);
        if (xi1 > xi0 && yi1 > yi0 && cells > static_cast<double>(kMaxPatternCells)) {
            ReportLibraryError(errSyntaxError, GetPos(),
                               "Too many tiling pattern cells; the pattern is drawn in part");
            int64_t cols = static_cast<int64_t>(xi1) - xi0;
            if (cols > kMaxPatternCells) {
                xi1 = xi0 + static_cast<int>(kMaxPatternCells);
                cols = kMaxPatternCells;
            }
            int64_t rows = kMaxPatternCells / cols;
            if (static_cast<int64_t>(yi1) - yi0 > rows) yi1 = yi0 + static_cast<int>(rows);
        }
        ScopedObject content, resources;
        tp->GetContentStream()->Copy(content.get());
        tp->GetResources()->Copy(resources.get());
        if (out_->UsesTilingPatternFill()) {
            out_->TilingPatternFill(state_, this, content.get(), tp->GetPaintType(),
                                    resources->GetDict(), m, box, xi0, yi0, xi1, yi1, xs, ys);
        } else {
            for (int yi = yi0; yi < yi1 && !budgetExceeded_; ++yi) {
                for (int xi = xi0; xi < xi1 && !budgetExceeded_; ++xi) {
                    double x = xi * xs, y = yi * ys;
                    double cell[6] = {m[0],
                                      m[1],
                                      m[2],
                                      m[3],
                                      x * m[0] + y * m[2] + m[4],
                                      x * m[1] + y * m[3] + m[5]};
                    ++formDepth_;
                    DrawForm(content.get(), resources->GetDict(), cell, box);
                    --formDepth_;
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
    double m1[6], m[6], ictm[6];
    Multiply(sp->GetMatrix(), baseMatrix_, m1);
    if (!Invert(state_->GetTransform(), ictm)) {
        ReportLibraryError(errSyntaxError, GetPos(), "Singular pattern matrix");
        return;
    }
    Multiply(m1, ictm, m);
    if (!Finite(m)) {
        ReportLibraryError(errSyntaxError, GetPos(), "Singular pattern matrix");
        return;
    }
    GraphicsState* saved = SaveStateStack();
    PatternClip(stroke, eo, false);
    state_->ConcatTransform(m[0], m[1], m[2], m[3], m[4], m[5]);
    out_->UpdateTransform(state_, m[0], m[1], m[2], m[3], m[4], m[5]);
    if (shading->HasBBox()) {
        double x0, y0, x1, y1;
        shading->GetBBox(&x0, &y0, &x1, &y1);
        state_->MoveTo(x0, y0);
        state_->LineTo(x1, y0);
        state_->LineTo(x1, y1);
        state_->LineTo(x0, y1);
        state_->ClosePath();
        state_->ClipToPath();
        out_->Clip(state_);
        state_->ClearPath();
    }
    if (shading->GetColorSpace()) {
        state_->SetFillColorSpace(shading->GetColorSpace()->Copy());
        out_->UpdateFillColorSpace(state_);
    }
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
    DoShadingTypeFill(const_cast<GfxShading*>(shading));
    RestoreStateStack(saved);
}

void ContentInterpreter::DoShadingTypeFill(GfxShading* shading) {
    out_->SetShadingFillActive(true);
    // Devices that paint shadings themselves are offered the three smooth
    // types first; the interpreter's own decomposition into filled bands is
    // not needed by the devices of this program.
    if (out_->UsesShadedFills()) {
        switch (shading->GetType()) {
            case 1:
                out_->FunctionShadedFill(state_, static_cast<GfxFunctionShading*>(shading));
                break;
            case 2:
                out_->AxialShadedFill(state_, static_cast<GfxAxialShading*>(shading));
                break;
            case 3:
                out_->RadialShadedFill(state_, static_cast<GfxRadialShading*>(shading));
                break;
            default:
                break;
        }
    }
    out_->SetShadingFillActive(false);
}
