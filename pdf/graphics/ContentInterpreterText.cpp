// Text object, text state, positioning and showing operators of
// ContentInterpreter.
#include <charconv>
#include <cmath>
#include <cstdio>

#include "pdf/core/ByteString.h"
#include "pdf/core/LibraryError.h"
#include "pdf/core/PdfArray.h"
#include "pdf/graphics/ContentInterpreter.h"
#include "pdf/graphics/GfxColorSpace.h"
#include "pdf/graphics/GfxFont.h"
#include "pdf/graphics/GraphicsState.h"
#include "pdf/graphics/OutputDev.h"
#include "pdf/graphics/ResourceScope.h"
#include "pdf/graphics/ScopedObject.h"

namespace {
// Capacity of the Unicode buffer passed to each DecodeNextChar call.
constexpr int kMaxUnicode = 8;
}  // namespace

// Moves the line start by (tx, ty) in text space, maps it through the text matrix, and shifts the
// current point onto it. Example: a text matrix that is identity with translation (100, 700), line
// start (0, 0), tx=10 and ty=-14 give a line start of (10, -14) and a current point of (110, 686).
void ContentInterpreter::MoveText(double tx, double ty) {
    double lx = state_->GetLineX() + tx, ly = state_->GetLineY() + ty;
    state_->SetLineStart(lx, ly);
    const double* tm = state_->GetTextMatrix();
    double x = lx * tm[0] + ly * tm[2] + tm[4];
    double y = lx * tm[1] + ly * tm[3] + tm[5];
    state_->Shift(x - state_->GetCurX(), y - state_->GetCurY());
    out_->UpdateTextPos(state_);
}

// Resets the text matrix to identity and the line start to (0, 0). Shifting by minus the current
// point puts the current point at (0, 0).
void ContentInterpreter::OpBeginText(PdfObject*, int) {
    state_->SetTextMatrix(1, 0, 0, 1, 0, 0);
    state_->SetLineStart(0, 0);
    state_->Shift(-state_->GetCurX(), -state_->GetCurY());
    out_->UpdateTextMatrix(state_);
    out_->UpdateTextPos(state_);
    fontChanged_ = true;
}

// Only tells the output; the text matrix is left as it is.
void ContentInterpreter::OpEndText(PdfObject*, int) {
    out_->EndTextObject(state_);
}

void ContentInterpreter::OpCharSpace(PdfObject* a, int) {
    state_->SetCharSpace(a[0].GetNumber());
    out_->UpdateCharSpacing(state_);
}

void ContentInterpreter::OpWordSpace(PdfObject* a, int) {
    state_->SetWordSpace(a[0].GetNumber());
    out_->UpdateWordSpacing(state_);
}

// The operand is a percentage: 100 becomes 1.0 and 50 becomes 0.5.
void ContentInterpreter::OpHorizScaling(PdfObject* a, int) {
    state_->SetHorizScaling(a[0].GetNumber() * 0.01);
    out_->UpdateHorizScaling(state_);
    fontChanged_ = true;
}

// Leading is kept only in the state; the output gets no update.
void ContentInterpreter::OpLeading(PdfObject* a, int) {
    state_->SetLeading(a[0].GetNumber());
}

void ContentInterpreter::OpFont(PdfObject* a, int) {
    // An unknown tag is reported by the look-up and keeps the font in force.
    GfxFont* font = scope_->LookupFont(a[0].GetName());
    if (!font) return;
    if (printCommands_) {
        char size[32];
        // At most 31 characters are written, with six significant digits, which leaves room for
        // the terminator.
        auto res = std::to_chars(size, size + sizeof size - 1, a[1].GetNumber(),
                                 std::chars_format::general, 6);
        *res.ptr = 0;
        std::printf("  font: tag=%s name='%s' %s\n", font->GetTag().c_str(),
                    font->HasName() ? font->GetName().c_str() : "???", size);
        std::fflush(stdout);
    }
    // The font reaches the output later, in CheckFont, because fontChanged_ is set here.
    state_->SetFont(font, a[1].GetNumber());
    fontChanged_ = true;
}

void ContentInterpreter::OpRender(PdfObject* a, int) {
    state_->SetRender(a[0].GetInt());
    out_->UpdateRenderMode(state_);
}

void ContentInterpreter::OpRise(PdfObject* a, int) {
    state_->SetRise(a[0].GetNumber());
    out_->UpdateRise(state_);
}

void ContentInterpreter::OpMoveText(PdfObject* a, int) {
    MoveText(a[0].GetNumber(), a[1].GetNumber());
}

// Leading becomes -ty, so ty = -14 sets a leading of 14 for later next-line moves.
void ContentInterpreter::OpMoveTextLeading(PdfObject* a, int) {
    state_->SetLeading(-a[1].GetNumber());
    MoveText(a[0].GetNumber(), a[1].GetNumber());
}

// Sets the text matrix and resets the line start. The current point then moves to the matrix
// translation (e, f), so it matches the new line start.
void ContentInterpreter::OpTextMatrix(PdfObject* a, int) {
    state_->SetTextMatrix(a[0].GetNumber(), a[1].GetNumber(), a[2].GetNumber(), a[3].GetNumber(),
                          a[4].GetNumber(), a[5].GetNumber());
    state_->SetLineStart(0, 0);
    state_->Shift(a[4].GetNumber() - state_->GetCurX(), a[5].GetNumber() - state_->GetCurY());
    out_->UpdateTextMatrix(state_);
    out_->UpdateTextPos(state_);
    fontChanged_ = true;
}

void ContentInterpreter::OpNextLine(PdfObject*, int) {
    MoveText(0, -state_->GetLeading());
}

// A show operator needs a font; without one, this reports and the caller returns. The font is sent
// to the output only when fontChanged_ is set, and the flag is then cleared, so several shows
// share one update.
bool ContentInterpreter::CheckFont(const char* message) {
    if (!state_->GetFont()) {
        ReportLibraryError(errSyntaxError, GetPos(), message);
        return false;
    }
    if (fontChanged_) {
        out_->UpdateFont(state_);
        fontChanged_ = false;
    }
    return true;
}

// A non-string operand counts as length 0. When not drawing, only the character count is passed
// on, and only if the output asks for it.
void ContentInterpreter::ShowString(const PdfObject& strObj) {
    const ByteString* s = strObj.GetString();
    int len = s ? s->GetLength() : 0;
    if (!Drawing()) {
        if (out_->NeedsCharCount()) out_->AddCharCount(len);
    } else {
        out_->BeginStringOp(state_);
        DoShowText(s);
        out_->EndStringOp(state_);
    }
}

void ContentInterpreter::DoShowText(const ByteString* s) {
    // Shows one string along one of three paths. Type 3 glyph procedures are used when the output
    // interprets them; otherwise characters go one by one through DrawChar, or all at once through
    // DrawString with the total advance. Each path moves the current point by the string's
    // advance.
    GfxFont* font = state_->GetFont();
    const int len = s ? s->GetLength() : 0;
    const int wMode = font->GetWritingMode();
    const bool drawChar = out_->UsesDrawChar();
    if (drawChar) out_->BeginString(state_, s);

    // Text filled with a pattern becomes a clip that the pattern then paints.
    const int render = state_->GetRender();
    const GfxColorSpace* fillSpace = state_->GetFillColorSpace();
    // A clear low bit means the mode fills. Modes 2 and 6 become 5, so the stroke is kept and the
    // glyphs clip; modes 0 and 4 become 7, which only clips. The SaveState here is matched by the
    // RestoreState after the pattern is painted.
    const bool patternText = !(render & 1) && fillSpace && fillSpace->GetMode() == csPattern;
    if (patternText) {
        SaveState();
        if (render == 2 || render == 6) {
            state_->SetRender(5);
        } else {
            state_->SetRender(7);
        }
        out_->UpdateRenderMode(state_);
    }

    const double* tm = state_->GetTextMatrix();
    const double rise = state_->GetRise();
    // Rise offsets along the text matrix's vertical axis. Example: with rise 3, tm[2]=0 and
    // tm[3]=1, the glyphs sit 3 units higher.
    const double riseX = tm[2] * rise, riseY = tm[3] * rise;
    const double startX = state_->GetCurX() + riseX, startY = state_->GetCurY() + riseY;
    const double size = state_->GetFontSize(), th = state_->GetHorizScaling();
    const double tc = state_->GetCharSpace(), tw = state_->GetWordSpace();
    const char* p = s ? s->GetCString() : nullptr;

    if (font->IsType3() && out_->InterpretsType3Glyphs()) {
        DoType3Text(static_cast<Gfx8BitFont*>(font), p, len);
    } else if (drawChar) {
        int left = len;
        while (left > 0) {
            uint32_t code = 0, unicode[kMaxUnicode];
            int uCount = 0;
            double dx = 0, dy = 0, ox = 0, oy = 0;
            int n = font->DecodeNextChar(p, left, &code, unicode, kMaxUnicode, &uCount, &dx, &dy,
                                         &ox, &oy);
            // A decoded count out of range is forced into 1..left: n=0 gives 1, and n=5 with
            // left=3 gives 3. This way each step advances and never reads past the end.
            if (n < 1 || n > left) n = left < 1 ? 1 : (n < 1 ? 1 : left);
            // Word spacing applies only to a single-byte code that is a space.
            const double space = (n == 1 && *p == ' ') ? tw : 0;
            if (wMode == 0) {
                // Example: width 0.5, size 12, character spacing 1, no word spacing and scaling 1
                // give dx = 7 in text space. tdx and tdy then apply the text matrix's linear part.
                dx = (dx * size + tc + space) * th;
                dy = dy * size;
            } else {
                dx = dx * size;
                dy = dy * size + tc + space;
            }
            const double tdx = tm[0] * dx + tm[2] * dy, tdy = tm[1] * dx + tm[3] * dy;
            const double tox = tm[0] * ox * size + tm[2] * oy * size;
            const double toy = tm[1] * ox * size + tm[3] * oy * size;
            out_->DrawChar(state_, state_->GetCurX() + riseX, state_->GetCurY() + riseY, tdx, tdy,
                           tox, toy, code, n, unicode, uCount);
            state_->Shift(tdx, tdy);
            p += n;
            left -= n;
        }
    } else {
        // Sums the advances of all characters and counts the characters and their single-byte
        // spaces, then issues one DrawString and one shift. Example: "a b" with widths of 0.5
        // each, size 10, word spacing 2 and no character spacing gives dx = (1.5*10 + 2) * 1 = 17.
        double dx = 0, dy = 0;
        int nChars = 0, nSpaces = 0, left = len;
        while (left > 0) {
            uint32_t code = 0, unicode[kMaxUnicode];
            int uCount = 0;
            double cdx = 0, cdy = 0, ox = 0, oy = 0;
            int n = font->DecodeNextChar(p, left, &code, unicode, kMaxUnicode, &uCount, &cdx, &cdy,
                                         &ox, &oy);
            if (n < 1 || n > left) n = left < 1 ? 1 : (n < 1 ? 1 : left);
            dx += cdx;
            dy += cdy;
            ++nChars;
            if (n == 1 && *p == ' ') ++nSpaces;
            p += n;
            left -= n;
        }
        if (wMode == 0) {
            dx = (dx * size + nChars * tc + nSpaces * tw) * th;
            dy = dy * size;
        } else {
            dx = dx * size;
            dy = dy * size + nChars * tc + nSpaces * tw;
        }
        out_->DrawString(state_, s);
        state_->Shift(tm[0] * dx + tm[2] * dy, tm[1] * dx + tm[3] * dy);
    }
    if (drawChar) out_->EndString(state_);

    if (patternText) {
        out_->SaveTextPos(state_);
        out_->EndTextObject(state_);
        // The clip box spans the start and end of the shown text, with each pair ordered, and is
        // widened on every side by the font size scaled by the text matrix. The pattern is then
        // painted into it with render mode 0. The text position saved earlier is handed back to
        // the output after RestoreState.
        double x0 = startX, y0 = startY;
        double x1 = state_->GetCurX() + riseX, y1 = state_->GetCurY() + riseY;
        if (x0 > x1) std::swap(x0, x1);
        if (y0 > y1) std::swap(y0, y1);
        const double ex = std::max(std::fabs(tm[2] * size), std::fabs(tm[0] * size));
        const double ey = std::max(std::fabs(tm[3] * size), std::fabs(tm[1] * size));
        state_->ClipToRect(x0 - ex, y0 - ey, x1 + ex, y1 + ey);
        state_->SetRender(0);
        out_->UpdateRenderMode(state_);
        DoPatternText();
        RestoreState();
        out_->RestoreTextPos(state_);
    }
    // Work grows by 10 per byte. Widening to uint64_t before the multiply keeps the product from
    // overflowing int.
    AddWork(10 * static_cast<uint64_t>(len));
}

// patternText_ is true only while this DoPatternFill call runs.
void ContentInterpreter::DoPatternText() {
    patternText_ = true;
    DoPatternFill(false, false);
    patternText_ = false;
}

void ContentInterpreter::DoType3Text(Gfx8BitFont* font, const char* p, int len) {
    // The glyph matrix: font matrix x (text matrix x CTM), scaled by the font
    // size and, horizontally, by the horizontal scaling.
    const double* ctm = state_->GetTransform();
    const double* tm = state_->GetTextMatrix();
    const double* fm = font->GetFontMatrix();
    const double size = state_->GetFontSize(), th = state_->GetHorizScaling();
    double pm[4], q[4];
    // Example: identity text matrix and transform, a font matrix scaling by 0.001, size 12 and
    // scaling 1 make q 0.012 on the diagonal. One glyph unit then maps to 0.012 user units.
    pm[0] = tm[0] * ctm[0] + tm[1] * ctm[2];
    pm[1] = tm[0] * ctm[1] + tm[1] * ctm[3];
    pm[2] = tm[2] * ctm[0] + tm[3] * ctm[2];
    pm[3] = tm[2] * ctm[1] + tm[3] * ctm[3];
    q[0] = (fm[0] * pm[0] + fm[1] * pm[2]) * size * th;
    q[1] = (fm[0] * pm[1] + fm[1] * pm[3]) * size;
    q[2] = (fm[2] * pm[0] + fm[3] * pm[2]) * size * th;
    q[3] = (fm[2] * pm[1] + fm[3] * pm[3]) * size;
    const double rise = state_->GetRise();
    const double riseX = tm[2] * rise, riseY = tm[3] * rise;
    const double tc = state_->GetCharSpace(), tw = state_->GetWordSpace();
    double cx = state_->GetCurX(), cy = state_->GetCurY();
    int left = len;
    // Stops early once budgetExceeded_ is set. Each glyph runs inside its own saved state stack,
    // with the transform set to q and placed at the glyph origin.
    while (left > 0 && !budgetExceeded_) {
        uint32_t code = 0, unicode[kMaxUnicode];
        int uCount = 0;
        double dx = 0, dy = 0, ox = 0, oy = 0;
        int n =
            font->DecodeNextChar(p, left, &code, unicode, kMaxUnicode, &uCount, &dx, &dy, &ox, &oy);
        // Here any out-of-range count becomes 1.
        if (n < 1 || n > left) n = 1;
        const double space = (n == 1 && *p == ' ') ? tw : 0;
        dx = (dx * size + tc + space) * th;
        dy = dy * size;
        const double tdx = tm[0] * dx + tm[2] * dy, tdy = tm[1] * dx + tm[3] * dy;
        const double ux = cx + riseX, uy = cy + riseY;
        const double x = ctm[0] * ux + ctm[2] * uy + ctm[4];
        const double y = ctm[1] * ux + ctm[3] * uy + ctm[5];
        GraphicsState* saved = SaveStateStack();
        state_->SetTransform(q[0], q[1], q[2], q[3], x, y);
        // The transform was replaced, not concatenated, so the identity is passed as the matrix
        // argument.
        out_->UpdateTransform(state_, 1, 0, 0, 1, 0, 0);
        // When BeginType3Char returns true, the glyph procedure is skipped.
        if (!out_->BeginType3Char(state_, ux, uy, tdx, tdy, code, unicode, uCount)) {
            ScopedObject proc;
            font->GetCharProc(code, proc.get());
            PdfDict* resources = font->GetResources();
            // The font's resources are pushed only for the procedure's run and popped after
            // EndType3Char.
            if (resources) PushResources(resources);
            if (proc->IsStream()) {
                // Glyph procedures may show Type 3 text themselves: bounded
                // like forms.
                if (type3Depth_ < kMaxType3Depth && formDepth_ <= kMaxFormDepth) {
                    // Both depth counters rise together, so a glyph procedure counts against the
                    // form limit too. A procedure beyond either limit is skipped without a report.
                    AddWork(kFormWork);
                    ++type3Depth_;
                    ++formDepth_;
                    Display(proc.get(), false);
                    --formDepth_;
                    --type3Depth_;
                }
            } else {
                ReportLibraryError(errSyntaxError, GetPos(), "Missing or bad Type3 CharProc entry");
            }
            out_->EndType3Char(state_);
            if (resources) PopResources();
        }
        RestoreStateStack(saved);
        // The state was restored above, so the accumulated advance is applied again by a move to
        // the new point.
        cx += tdx;
        cy += tdy;
        state_->MoveTo(cx, cy);
        p += n;
        left -= n;
    }
}

void ContentInterpreter::OpShowText(PdfObject* a, int) {
    if (!CheckFont("No font in show")) return;
    ShowString(a[0]);
}

// Numbers move the text position by thousandths of the font size, against the writing direction.
// For example, -250 at size 12 and scaling 1 moves 3 units forward. Strings go through DoShowText,
// and CheckFont runs once for the whole array.
void ContentInterpreter::OpShowTextArray(PdfObject* a, int) {
    if (!CheckFont("No font in show/space")) return;
    const int n = a[0].ArrayGetLength();
    // When not drawing, only the string lengths are summed, and only if the output needs a count.
    if (!Drawing()) {
        if (!out_->NeedsCharCount()) return;
        for (int i = 0; i < n; ++i) {
            ScopedObject item;
            a[0].ArrayGet(i, item.get());
            if (item->IsString()) out_->AddCharCount(item->GetString()->GetLength());
        }
        return;
    }
    const int wMode = state_->GetFont()->GetWritingMode();
    out_->BeginStringOp(state_);
    // Stops once budgetExceeded_ is set. Elements that are neither numbers nor strings are
    // reported and skipped.
    for (int i = 0; i < n && !budgetExceeded_; ++i) {
        ScopedObject item;
        a[0].ArrayGet(i, item.get());
        if (item->IsNumber()) {
            const double v = item->GetNumber();
            if (wMode == 0) {
                state_->TextShift(-v * 0.001 * state_->GetFontSize() * state_->GetHorizScaling(),
                                  0);
            } else {
                state_->TextShift(0, -v * 0.001 * state_->GetFontSize());
            }
            out_->UpdateTextShift(state_, v);
        } else if (item->IsString()) {
            DoShowText(item->GetString());
        } else {
            ReportLibraryError(errSyntaxError, GetPos(),
                               "Element of show/space array must be number or string");
        }
    }
    out_->EndStringOp(state_);
}

void ContentInterpreter::OpNextLineShow(PdfObject* a, int) {
    if (!CheckFont("No font in move/show")) return;
    MoveText(0, -state_->GetLeading());
    ShowString(a[0]);
}

void ContentInterpreter::OpNextLineShowSpaced(PdfObject* a, int) {
    // Word spacing takes a[0] and character spacing a[1]. The line move below is MoveText(0,
    // -leading) written out.
    if (!CheckFont("No font in move/set/show")) return;
    state_->SetWordSpace(a[0].GetNumber());
    state_->SetCharSpace(a[1].GetNumber());
    // The line move's UpdateTextPos follows the two spacing updates.
    double lx = state_->GetLineX(), ly = state_->GetLineY() - state_->GetLeading();
    state_->SetLineStart(lx, ly);
    const double* tm = state_->GetTextMatrix();
    state_->Shift(lx * tm[0] + ly * tm[2] + tm[4] - state_->GetCurX(),
                  lx * tm[1] + ly * tm[3] + tm[5] - state_->GetCurY());
    out_->UpdateWordSpacing(state_);
    out_->UpdateCharSpacing(state_);
    out_->UpdateTextPos(state_);
    ShowString(a[2]);
}
