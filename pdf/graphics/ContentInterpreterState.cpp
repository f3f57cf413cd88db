// Graphics-state, path, clipping and colour operators of ContentInterpreter.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "pdf/core/LibraryError.h"
#include "pdf/core/PdfArray.h"
#include "pdf/core/PdfDict.h"
#include "pdf/graphics/ContentInterpreter.h"
#include "pdf/graphics/Function.h"
#include "pdf/graphics/GfxColorSpace.h"
#include "pdf/graphics/GfxPattern.h"
#include "pdf/graphics/GfxShading.h"
#include "pdf/graphics/GraphicsState.h"
#include "pdf/graphics/ResourceScope.h"
#include "pdf/graphics/ScopedObject.h"

void ContentInterpreter::OpSave(PdfObject*, int) {
    SaveState();
}

// Both tests must pass: the state must hold a saved copy, and saveDepth_ must exceed saveFloor_.
// Otherwise the operator is reported and dropped, and the state is left unchanged.
void ContentInterpreter::OpRestore(PdfObject*, int) {
    // Saves made outside the running form are not the content's to undo.
    if (!state_->HasSaves() || saveDepth_ <= saveFloor_) {
        ReportLibraryError(errSyntaxError, GetPos(), "Restore without matching save");
        return;
    }
    RestoreState();
}

// Reads the six matrix operands, concatenates them onto the transform, and gives the output the
// same six numbers. fontChanged_ is set so the next CheckFont call sends the font to the output
// again.
void ContentInterpreter::OpConcat(PdfObject* a, int) {
    double m[6];
    for (int i = 0; i < 6; ++i) m[i] = a[i].GetNumber();
    state_->ConcatTransform(m[0], m[1], m[2], m[3], m[4], m[5]);
    out_->UpdateTransform(state_, m[0], m[1], m[2], m[3], m[4], m[5]);
    fontChanged_ = true;
}

void ContentInterpreter::OpLineWidth(PdfObject* a, int) {
    state_->SetLineWidth(a[0].GetNumber());
    out_->UpdateLineWidth(state_);
}

// Cap and join are read as integers with no range check here, so the values reach the state as
// given.
void ContentInterpreter::OpLineCap(PdfObject* a, int) {
    state_->SetLineCap(a[0].GetInt());
    out_->UpdateLineCap(state_);
}

void ContentInterpreter::OpLineJoin(PdfObject* a, int) {
    state_->SetLineJoin(a[0].GetInt());
    out_->UpdateLineJoin(state_);
}

void ContentInterpreter::OpMiterLimit(PdfObject* a, int) {
    state_->SetMiterLimit(a[0].GetNumber());
    out_->UpdateMiterLimit(state_);
}

// Builds the dash lengths from the array in a[0] and takes the phase from a[1]. OpExtGState also
// calls this, with an operand pair it assembles from a /D entry.
void ContentInterpreter::OpDash(PdfObject* a, int) {
    std::vector<double> dash;
    PdfArray* arr = a[0].GetArray();
    int n = a[0].ArrayGetLength();
    // Dash arrays are short; a huge one is damage, not a pattern.
    if (n > 1000) n = 1000;
    // Example: with a 1500-element array, only the first 1000 entries are read.
    for (int i = 0; i < n; ++i) {
        ScopedObject item;
        arr->Get(i, item.get());
        // An element that is no number still takes its place in the pattern, as a length of 0.
        dash.push_back(item->IsNumber() ? item->GetNumber() : 0);
    }
    // The vector is moved into the state before the output is told to update.
    state_->SetLineDash(std::move(dash), a[1].GetNumber());
    out_->UpdateLineDash(state_);
}

void ContentInterpreter::OpFlat(PdfObject* a, int) {
    // The integer part, whatever its sign; beyond the int range the value saturates, so that
    // the conversion stays defined.
    const double v = std::trunc(a[0].GetNumber());
    // v == v is false only for NaN, which becomes 0. Examples: 2.7 gives 2, -2.7 gives -2, and
    // 1e12 gives INT_MAX.
    const int flatness = !(v == v)              ? 0
                         : v >= double(INT_MAX) ? INT_MAX
                         : v <= double(INT_MIN) ? INT_MIN
                                                : static_cast<int>(v);
    state_->SetFlatness(flatness);
    out_->UpdateFlatness(state_);
}

namespace {

// Limits an opacity to [0, 1]: -0.5 gives 0, 1.5 gives 1, and 0.3 stays 0.3.
double Clamp01(double v) {
    return v < 0 ? 0 : v > 1 ? 1 : v;
}

}  // namespace

// Applies the named ExtGState dictionary one entry at a time. An entry changes the state only when
// it has the expected type, and the output is told of each change right after it is made. A failed
// look-up ends the operator with nothing changed.
void ContentInterpreter::OpExtGState(PdfObject* a, int) {
    ScopedObject dictObj;
    if (!scope_->LookupExtGState(a[0].GetName(), dictObj.get())) return;
    PdfDict* dict = dictObj->GetDict();
    if (!dict) {
        ReportLibraryError(errSyntaxError, GetPos(), "ExtGState '{0:s}' is wrong type",
                           a[0].GetName());
        return;
    }
    if (printCommands_) {
        std::printf("  gfx state dict: ");
        dictObj->Print(stdout);
        std::printf("\n");
    }
    ScopedObject v;
    if (dict->Lookup("LW", v.get())->IsNumber()) {
        state_->SetLineWidth(v->GetNumber());
        out_->UpdateLineWidth(state_);
    }
    if (dict->Lookup("LC", v.Reset())->IsInt()) {
        state_->SetLineCap(v->GetInt());
        out_->UpdateLineCap(state_);
    }
    if (dict->Lookup("LJ", v.Reset())->IsInt()) {
        state_->SetLineJoin(v->GetInt());
        out_->UpdateLineJoin(state_);
    }
    if (dict->Lookup("ML", v.Reset())->IsNumber()) {
        state_->SetMiterLimit(v->GetNumber());
        out_->UpdateMiterLimit(state_);
    }
    // /D must be a two-element array holding a dash array and a phase. It is repackaged as an
    // operand pair and run through OpDash, so the same length cap and non-number rule apply. The
    // copies are freed afterwards.
    if (dict->Lookup("D", v.Reset())->IsArray() && v->ArrayGetLength() == 2) {
        PdfObject dash[2];
        v->ArrayGet(0, &dash[0]);
        v->ArrayGet(1, &dash[1]);
        if (dash[0].IsArray() && dash[1].IsNumber()) OpDash(dash, 2);
        dash[0].Free();
        dash[1].Free();
    }
    // The value itself serves as the single operand of OpFlat, so the same truncation and
    // saturation apply.
    if (dict->Lookup("FL", v.Reset())->IsNumber()) OpFlat(v.get(), 1);
    // Any non-null /BM is parsed. One that fails to parse is reported and leaves the blend mode as
    // it was.
    if (!dict->Lookup("BM", v.Reset())->IsNull()) {
        int mode = 0;
        if (GraphicsState::ParseBlendMode(v.get(), &mode)) {
            state_->SetBlendMode(mode);
            out_->UpdateBlendMode(state_);
        } else {
            ReportLibraryError(errSyntaxError, GetPos(), "Invalid blend mode in ExtGState");
        }
    }
    // Opacities are clamped before they reach the state, so 1.4 becomes 1.
    if (dict->Lookup("ca", v.Reset())->IsNumber()) {
        state_->SetFillOpacity(Clamp01(v->GetNumber()));
        out_->UpdateFillOpacity(state_);
    }
    if (dict->Lookup("CA", v.Reset())->IsNumber()) {
        state_->SetStrokeOpacity(Clamp01(v->GetNumber()));
        out_->UpdateStrokeOpacity(state_);
    }
    // Whether /op was present decides if /OP also sets fill overprint. { /OP true } sets both to
    // true, while { /op false /OP true } gives fill false and stroke true.
    const bool fillOverprintGiven = dict->Lookup("op", v.Reset())->IsBool();
    if (fillOverprintGiven) {
        state_->SetFillOverprint(v->GetBool());
        out_->UpdateFillOverprint(state_);
    }
    if (dict->Lookup("OP", v.Reset())->IsBool()) {
        state_->SetStrokeOverprint(v->GetBool());
        out_->UpdateStrokeOverprint(state_);
        if (!fillOverprintGiven) {
            state_->SetFillOverprint(v->GetBool());
            out_->UpdateFillOverprint(state_);
        }
    }
    if (dict->Lookup("OPM", v.Reset())->IsInt()) {
        state_->SetOverprintMode(v->GetInt());
        out_->UpdateOverprintMode(state_);
    }
    if (dict->Lookup("SA", v.Reset())->IsBool()) {
        state_->SetStrokeAdjust(v->GetBool());
        out_->UpdateStrokeAdjust(state_);
    }

    // /TR2 is used when it is present; otherwise v is refilled from /TR. Either way, v then holds
    // whichever entry was found, or null if neither was.
    if (dict->Lookup("TR2", v.Reset())->IsNull()) dict->Lookup("TR", v.Reset());
    // Default and Identity install four empty functions, which clears the transfer.
    if (v->IsName("Default") || v->IsName("Identity")) {
        std::unique_ptr<Function> funcs[4];
        state_->SetTransfer(funcs);
        out_->UpdateTransfer(state_);
    } else if (v->IsDict() || v->IsStream() || v->IsName()) {
        std::unique_ptr<Function> funcs[4];
        funcs[0] = Function::Parse(v.get(), 0);
        if (funcs[0]) {
            state_->SetTransfer(funcs);
            out_->UpdateTransfer(state_);
        }
    } else if (v->IsArray() && v->ArrayGetLength() == 4) {
        std::unique_ptr<Function> funcs[4];
        bool all = true;
        for (int i = 0; i < 4 && all; ++i) {
            ScopedObject item;
            v->ArrayGet(i, item.get());
            funcs[i] = Function::Parse(item.get(), 0);
            all = funcs[i] != nullptr;
        }
        if (all) {
            state_->SetTransfer(funcs);
            out_->UpdateTransfer(state_);
        }
    } else if (!v->IsNull()) {
        ReportLibraryError(errSyntaxError, GetPos(), "Invalid transfer function in ExtGState");
    }

    // A missing /SMask ends the operator, /None clears the mask, and any other non-dictionary is
    // reported.
    dict->Lookup("SMask", v.Reset());
    if (v->IsNull()) return;
    if (v->IsName("None")) {
        out_->ClearSoftMask(state_);
        return;
    }
    if (!v->IsDict()) {
        ReportLibraryError(errSyntaxError, GetPos(), "Invalid soft mask in ExtGState");
        return;
    }
    ScopedObject s, tr, bc, g;
    // Any /S other than Alpha is a luminosity mask.
    const bool alpha = v->DictLookup("S", s.get())->IsName("Alpha");
    std::unique_ptr<Function> transfer;
    v->DictLookup("TR", tr.get());
    // Default, Identity or an absent entry mean no transfer. Any other value must parse to a
    // function with one input and one output. Otherwise it is reported, and the mask is still
    // applied, without a transfer.
    if (!tr->IsNull() && !tr->IsName("Default") && !tr->IsName("Identity")) {
        transfer = Function::Parse(tr.get(), 0);
        if (!transfer || transfer->GetInputSize() != 1 || transfer->GetOutputSize() != 1) {
            ReportLibraryError(errSyntaxError, GetPos(),
                               "Invalid transfer function in soft mask in ExtGState");
            transfer.reset();
        }
    }
    ColorValue backdrop{};
    // Backdrop components come from /BC, at most kMaxColorComponents of them. Non-numbers give 0,
    // and positions left unfilled stay 0 from the zero initialisation.
    const bool backdropGiven = v->DictLookup("BC", bc.get())->IsArray();
    if (backdropGiven) {
        const int n = std::min(bc->ArrayGetLength(), kMaxColorComponents);
        for (int i = 0; i < n; ++i) {
            ScopedObject item;
            bc->ArrayGet(i, item.get());
            backdrop.c[i] = item->IsNumber() ? DoubleToColorComponent(item->GetNumber()) : 0;
        }
    }
    // /G must be a stream whose dictionary has a /Group dictionary. A non-stream leaves the group
    // null. Either failure is reported, and no mask is set.
    v->DictLookup("G", g.get());
    ScopedObject group;
    if (PdfDict* gDict = g->IsStream() ? g->StreamGetDict() : nullptr)
        gDict->Lookup("Group", group.get());
    if (!group->IsDict()) {
        ReportLibraryError(errSyntaxError, GetPos(),
                           "Invalid soft mask in ExtGState - missing group");
        return;
    }
    // Without /BC, the backdrop is the default colour of the group's /CS space, if that space
    // parses. Otherwise the backdrop stays all zeros.
    if (!backdropGiven) {
        ScopedObject cs;
        group->DictLookup("CS", cs.get());
        std::unique_ptr<GfxColorSpace> blending;
        if (!cs->IsNull()) blending = GfxColorSpace::Parse(cs.get());
        if (blending) blending->GetDefaultColor(&backdrop);
    }
    // A mask whose group sets the same ExtGState again ends at the soft-mask depth, silently.
    DoSoftMask(g.get(), alpha, transfer.get(), &backdrop);
}

// Paths.

void ContentInterpreter::OpMoveTo(PdfObject* a, int) {
    // No current point is needed, because a move starts a new subpath.
    state_->MoveTo(a[0].GetNumber(), a[1].GetNumber());
}

// Line and curve segments need a current point. Without one, the operator is reported and dropped,
// and the path is unchanged.
void ContentInterpreter::OpLineTo(PdfObject* a, int) {
    if (!state_->IsCurrentPoint()) {
        ReportLibraryError(errSyntaxError, GetPos(), "No current point in lineto");
        return;
    }
    state_->LineTo(a[0].GetNumber(), a[1].GetNumber());
}

void ContentInterpreter::OpCurveTo(PdfObject* a, int) {
    if (!state_->IsCurrentPoint()) {
        ReportLibraryError(errSyntaxError, GetPos(), "No current point in curveto");
        return;
    }
    state_->CurveTo(a[0].GetNumber(), a[1].GetNumber(), a[2].GetNumber(), a[3].GetNumber(),
                    a[4].GetNumber(), a[5].GetNumber());
}

// The first control point is the current point.
void ContentInterpreter::OpCurveTo1(PdfObject* a, int) {
    if (!state_->IsCurrentPoint()) {
        ReportLibraryError(errSyntaxError, GetPos(), "No current point in curveto1");
        return;
    }
    state_->CurveTo(state_->GetCurX(), state_->GetCurY(), a[0].GetNumber(), a[1].GetNumber(),
                    a[2].GetNumber(), a[3].GetNumber());
}

// The second control point coincides with the end point (x3, y3).
void ContentInterpreter::OpCurveTo2(PdfObject* a, int) {
    if (!state_->IsCurrentPoint()) {
        ReportLibraryError(errSyntaxError, GetPos(), "No current point in curveto2");
        return;
    }
    double x3 = a[2].GetNumber(), y3 = a[3].GetNumber();
    state_->CurveTo(a[0].GetNumber(), a[1].GetNumber(), x3, y3, x3, y3);
}

// Appends a closed four-corner subpath and needs no current point. Example: x=10 y=20 w=30 h=-5
// visits (10,20), (40,20), (40,15), (10,15); a negative size just reverses the direction.
void ContentInterpreter::OpRect(PdfObject* a, int) {
    double x = a[0].GetNumber(), y = a[1].GetNumber();
    double w = a[2].GetNumber(), h = a[3].GetNumber();
    state_->MoveTo(x, y);
    state_->LineTo(x + w, y);
    state_->LineTo(x + w, y + h);
    state_->LineTo(x, y + h);
    state_->ClosePath();
}

void ContentInterpreter::OpClosePath(PdfObject*, int) {
    if (!state_->IsCurrentPoint()) {
        ReportLibraryError(errSyntaxError, GetPos(), "No current point in closepath");
        return;
    }
    state_->ClosePath();
}

// Applies a pending clip only when the path has a current point: 1 means nonzero winding and 2
// means even-odd. The state is clipped first, then the output. The pending mode and the path are
// cleared in every case, so a clip operator affects only the path it precedes.
void ContentInterpreter::DoEndPath() {
    if (state_->IsCurrentPoint() && pendingClip_ != 0) {
        state_->ClipToPath();
        if (pendingClip_ == 1) {
            out_->Clip(state_);
        } else {
            out_->EoClip(state_);
        }
    }
    pendingClip_ = 0;
    state_->ClearPath();
}

// A painting operator: without a current point it does nothing at all (a
// pending clip stays for the operator that ends the path); a path that is
// only a move has nothing to paint and is just ended.
void ContentInterpreter::Paint(bool close, bool fill, bool eo, bool stroke) {
    if (!state_->IsCurrentPoint()) return;
    // A path with a current point but no subpaths still goes through DoEndPath, so a pending clip
    // can still apply to it.
    if (state_->GetPath()->GetSubpathCount() == 0) {
        DoEndPath();
        return;
    }
    // Closing happens before Drawing() is checked. When Drawing() is false the painting calls are
    // skipped, but DoEndPath still runs, so clipping and path clearing happen either way.
    if (close) state_->ClosePath();
    if (Drawing()) {
        const GfxColorSpace* fillSpace = state_->GetFillColorSpace();
        const GfxColorSpace* strokeSpace = state_->GetStrokeColorSpace();
        // Fill runs before stroke. A pattern space sends the fill to DoPatternFill, whose first
        // argument says whether it is a stroke. A stroke is never even-odd.
        if (fill && fillSpace && fillSpace->GetMode() == csPattern) {
            DoPatternFill(false, eo);
        } else if (fill) {
            if (eo) {
                out_->EoFill(state_);
            } else {
                out_->Fill(state_);
            }
        }
        if (stroke && strokeSpace && strokeSpace->GetMode() == csPattern) {
            DoPatternFill(true, false);
        } else if (stroke) {
            out_->Stroke(state_);
        }
    }
    DoEndPath();
}

void ContentInterpreter::OpEndPath(PdfObject*, int) {
    DoEndPath();
}
void ContentInterpreter::OpStroke(PdfObject*, int) {
    Paint(false, false, false, true);
}
void ContentInterpreter::OpCloseStroke(PdfObject*, int) {
    Paint(true, false, false, true);
}
void ContentInterpreter::OpFill(PdfObject*, int) {
    Paint(false, true, false, false);
}
void ContentInterpreter::OpEoFill(PdfObject*, int) {
    Paint(false, true, true, false);
}
void ContentInterpreter::OpFillStroke(PdfObject*, int) {
    Paint(false, true, false, true);
}
void ContentInterpreter::OpCloseFillStroke(PdfObject*, int) {
    Paint(true, true, false, true);
}
void ContentInterpreter::OpEoFillStroke(PdfObject*, int) {
    Paint(false, true, true, true);
}
void ContentInterpreter::OpCloseEoFillStroke(PdfObject*, int) {
    Paint(true, true, true, true);
}
// Only records the clip mode. DoEndPath applies it when the next painting or path-ending operator
// ends the path.
void ContentInterpreter::OpClip(PdfObject*, int) {
    pendingClip_ = 1;
}
void ContentInterpreter::OpEoClip(PdfObject*, int) {
    pendingClip_ = 2;
}

// Colour.

void ContentInterpreter::SetDeviceColor(bool fill, int mode, PdfObject* a, int count) {
    // Replaces the fill or stroke space with a device space chosen by mode: 1 is gray, 3 is RGB,
    // and any other value is CMYK. The colour takes the first count operands, and later components
    // stay 0. The pattern is cleared and the space updated before the colour, so the output sees
    // the new space first.
    std::unique_ptr<GfxColorSpace> cs;
    if (mode == 1) {
        cs = std::make_unique<GfxDeviceGrayColorSpace>();
    } else if (mode == 3) {
        cs = std::make_unique<GfxDeviceRGBColorSpace>();
    } else {
        cs = std::make_unique<GfxDeviceCMYKColorSpace>();
    }
    ColorValue color{};
    for (int i = 0; i < count; ++i) color.c[i] = DoubleToColorComponent(a[i].GetNumber());
    if (fill) {
        state_->SetFillPattern(nullptr);
        state_->SetFillColorSpace(std::move(cs));
        out_->UpdateFillColorSpace(state_);
        state_->SetFillColor(color);
        out_->UpdateFillColor(state_);
    } else {
        state_->SetStrokePattern(nullptr);
        state_->SetStrokeColorSpace(std::move(cs));
        out_->UpdateStrokeColorSpace(state_);
        state_->SetStrokeColor(color);
        out_->UpdateStrokeColor(state_);
    }
}

// Each wrapper passes its operand count through unchanged; mode names the device space's component
// count.
void ContentInterpreter::OpSetFillGray(PdfObject* a, int n) {
    SetDeviceColor(true, 1, a, n);
}
void ContentInterpreter::OpSetStrokeGray(PdfObject* a, int n) {
    SetDeviceColor(false, 1, a, n);
}
void ContentInterpreter::OpSetFillRgb(PdfObject* a, int n) {
    SetDeviceColor(true, 3, a, n);
}
void ContentInterpreter::OpSetStrokeRgb(PdfObject* a, int n) {
    SetDeviceColor(false, 3, a, n);
}
void ContentInterpreter::OpSetFillCmyk(PdfObject* a, int n) {
    SetDeviceColor(true, 4, a, n);
}
void ContentInterpreter::OpSetStrokeCmyk(PdfObject* a, int n) {
    SetDeviceColor(false, 4, a, n);
}

void ContentInterpreter::SetColorSpace(bool fill, PdfObject* name) {
    // The pattern goes first, also when the space named turns out bad (which leaves the space
    // and colour as they were).
    if (fill) {
        state_->SetFillPattern(nullptr);
    } else {
        state_->SetStrokePattern(nullptr);
    }
    ScopedObject res;
    // The name is looked up in the resources first. When that yields null, the operand itself is
    // parsed instead.
    scope_->LookupColorSpace(name->GetName(), res.get());
    std::unique_ptr<GfxColorSpace> cs = GfxColorSpace::Parse(res->IsNull() ? name : res.get());
    if (!cs) {
        ReportLibraryError(errSyntaxError, GetPos(),
                           fill ? "Bad color space (fill)" : "Bad color space (stroke)");
        return;
    }
    // On success, the new space starts at its default colour.
    ColorValue color{};
    cs->GetDefaultColor(&color);
    if (fill) {
        state_->SetFillColorSpace(std::move(cs));
        out_->UpdateFillColorSpace(state_);
        state_->SetFillColor(color);
        out_->UpdateFillColor(state_);
    } else {
        state_->SetStrokeColorSpace(std::move(cs));
        out_->UpdateStrokeColorSpace(state_);
        state_->SetStrokeColor(color);
        out_->UpdateStrokeColor(state_);
    }
}

void ContentInterpreter::OpSetFillColorSpace(PdfObject* a, int) {
    SetColorSpace(true, &a[0]);
}
void ContentInterpreter::OpSetStrokeColorSpace(PdfObject* a, int) {
    SetColorSpace(false, &a[0]);
}

// Sets the colour components, and for the pattern-allowing forms also the pattern, on the fill or
// stroke side. With no colour space set, it does nothing.
void ContentInterpreter::SetColor(bool fill, PdfObject* a, int count, bool allowPattern) {
    const GfxColorSpace* cs = fill ? state_->GetFillColorSpace() : state_->GetStrokeColorSpace();
    if (!cs) return;
    // Used only in the error messages.
    const char* opName = allowPattern ? (fill ? "scn" : "SCN") : (fill ? "sc" : "SC");
    // Numeric operands become the components at their positions; anything
    // else (and every position beyond them) is 0.
    auto setComponents = [&](int n) {
        ColorValue color{};
        for (int i = 0; i < n && i < kMaxColorComponents; ++i) {
            if (a[i].IsNumber()) color.c[i] = DoubleToColorComponent(a[i].GetNumber());
        }
        if (fill) {
            state_->SetFillColor(color);
            out_->UpdateFillColor(state_);
        } else {
            state_->SetStrokeColor(color);
            out_->UpdateStrokeColor(state_);
        }
    };
    if (allowPattern && cs->GetMode() == csPattern) {
        // An uncoloured pattern takes its colour from the operands before the
        // name, given in the pattern space's underlying space.
        if (count >= 2) {
            // With two or more operands, all but the last must match the underlying space's
            // component count. For example, RGB underneath needs four operands: three numbers and
            // the name. A mismatch, or a missing underlying space, is reported, and the pattern is
            // then not changed.
            const GfxColorSpace* under = static_cast<const GfxPatternColorSpace*>(cs)->GetUnder();
            if (!under || under->GetComponentCount() != count - 1) {
                ReportLibraryError(errSyntaxError, GetPos(),
                                   "Incorrect number of arguments in '{0:s}' command", opName);
                return;
            }
            setComponents(count - 1);
        }
        // A pattern name that fails to look up leaves the previous pattern in place. A single
        // operand sets only the pattern.
        if (count >= 1 && a[count - 1].IsName()) {
            std::unique_ptr<GfxPattern> pattern = scope_->LookupPattern(a[count - 1].GetName());
            if (pattern) {
                if (fill) {
                    state_->SetFillPattern(std::move(pattern));
                } else {
                    state_->SetStrokePattern(std::move(pattern));
                }
            }
        }
        return;
    }
    // Outside pattern spaces the count must equal the component count exactly, for example three
    // for RGB. A mismatch is reported and nothing changes; a valid colour clears the pattern.
    if (count != cs->GetComponentCount()) {
        ReportLibraryError(errSyntaxError, GetPos(),
                           "Incorrect number of arguments in '{0:s}' command", opName);
        return;
    }
    if (fill) {
        state_->SetFillPattern(nullptr);
    } else {
        state_->SetStrokePattern(nullptr);
    }
    setComponents(count);
}

void ContentInterpreter::OpSetFillColor(PdfObject* a, int n) {
    SetColor(true, a, n, false);
}
void ContentInterpreter::OpSetStrokeColor(PdfObject* a, int n) {
    SetColor(false, a, n, false);
}
void ContentInterpreter::OpSetFillColorN(PdfObject* a, int n) {
    SetColor(true, a, n, true);
}
void ContentInterpreter::OpSetStrokeColorN(PdfObject* a, int n) {
    SetColor(false, a, n, true);
}

// Paints a named shading. The whole state stack is saved, ClipToShadingBoxWithItsSpace narrows the
// clip, and the stack is restored afterwards so that clip does not outlive the operator. Nothing
// happens when not drawing or when the look-up fails.
void ContentInterpreter::OpShFill(PdfObject* a, int) {
    if (!Drawing()) return;
    std::unique_ptr<GfxShading> shading = scope_->LookupShading(a[0].GetName());
    if (!shading) return;
    GraphicsState* saved = SaveStateStack();
    ClipToShadingBoxWithItsSpace(*shading);
    DoShadingTypeFill(shading.get());
    RestoreStateStack(saved);
}

// Glyph width and box values go straight to the output; the graphics state is not changed here.
void ContentInterpreter::OpType3Width(PdfObject* a, int) {
    out_->SetType3GlyphWidth(state_, a[0].GetNumber(), a[1].GetNumber());
}

void ContentInterpreter::OpType3Box(PdfObject* a, int) {
    out_->SetType3GlyphBox(state_, a[0].GetNumber(), a[1].GetNumber(), a[2].GetNumber(),
                           a[3].GetNumber(), a[4].GetNumber(), a[5].GetNumber());
}
