// Text object, text state, positioning and showing operators of
// ContentInterpreter. Without a font a shown string advances nothing.
#include "pdf/core/ByteString.h"
#include "pdf/core/LibraryError.h"
#include "pdf/core/PdfArray.h"
#include "pdf/graphics/ContentInterpreter.h"
#include "pdf/graphics/GfxFont.h"
#include "pdf/graphics/GraphicsState.h"
#include "pdf/graphics/ResourceScope.h"
#include "pdf/graphics/ScopedObject.h"

void ContentInterpreter::MoveText(double tx, double ty) {
    double lx = state_->GetLineX() + tx, ly = state_->GetLineY() + ty;
    state_->SetLineStart(lx, ly);
    const double* tm = state_->GetTextMatrix();
    double x = lx * tm[0] + ly * tm[2] + tm[4];
    double y = lx * tm[1] + ly * tm[3] + tm[5];
    state_->Shift(x - state_->GetCurX(), y - state_->GetCurY());
    out_->UpdateTextPos(state_);
}

void ContentInterpreter::OpBeginText(PdfObject*, int) {
    state_->SetTextMatrix(1, 0, 0, 1, 0, 0);
    state_->SetLineStart(0, 0);
    state_->Shift(-state_->GetCurX(), -state_->GetCurY());
    out_->UpdateTextMatrix(state_);
    out_->UpdateTextPos(state_);
    fontChanged_ = true;
}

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

void ContentInterpreter::OpHorizScaling(PdfObject* a, int) {
    state_->SetHorizScaling(a[0].GetNumber() / 100);
    out_->UpdateHorizScaling(state_);
    fontChanged_ = true;
}

void ContentInterpreter::OpLeading(PdfObject* a, int) {
    state_->SetLeading(a[0].GetNumber());
}

void ContentInterpreter::OpFont(PdfObject* a, int) {
    // Fonts are built on the first Tf that names them.
    GfxFont* font = scope_->LookupFont(a[0].GetName());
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

void ContentInterpreter::OpMoveTextLeading(PdfObject* a, int) {
    state_->SetLeading(-a[1].GetNumber());
    MoveText(a[0].GetNumber(), a[1].GetNumber());
}

void ContentInterpreter::OpTextMatrix(PdfObject* a, int) {
    state_->SetTextMatrix(a[0].GetNumber(), a[1].GetNumber(), a[2].GetNumber(), a[3].GetNumber(),
                          a[4].GetNumber(), a[5].GetNumber());
    state_->SetLineStart(0, 0);
    out_->UpdateTextMatrix(state_);
    MoveText(0, 0);
    fontChanged_ = true;
}

void ContentInterpreter::OpNextLine(PdfObject*, int) {
    MoveText(0, -state_->GetLeading());
}

void ContentInterpreter::ShowString(const PdfObject& strObj) {
    const ByteString* s = strObj.GetString();
    int len = s ? s->GetLength() : 0;
    if (!Drawing()) {
        if (out_->NeedsCharCount()) out_->AddCharCount(len);
    } else {
        if (fontChanged_) {
            out_->UpdateFont(state_);
            fontChanged_ = false;
        }
        out_->BeginStringOp(state_);
        GfxFont* font = state_->GetFont();
        bool type3 = font && font->IsType3() && out_->InterpretsType3Glyphs();
        bool perChar = out_->UsesDrawChar() || type3;
        if (perChar) out_->BeginString(state_, s);
        if (!perChar) out_->DrawString(state_, s);
        const char* p = s ? s->GetCString() : nullptr;
        int left = len;
        while (left > 0) {
            uint32_t code = static_cast<unsigned char>(*p);
            int used = 1, uCount = 0;
            uint32_t unicode[8];
            double dx = 0, dy = 0, ox = 0, oy = 0;
            if (font) {
                used =
                    font->DecodeNextChar(p, left, &code, unicode, 8, &uCount, &dx, &dy, &ox, &oy);
                if (used < 1) used = 1;
                if (used > left) used = left;
            }
            double tx = dx * state_->GetFontSize() + state_->GetCharSpace();
            if (used == 1 && code == 32) tx += state_->GetWordSpace();
            tx *= state_->GetHorizScaling();
            const double* tm = state_->GetTextMatrix();
            double ux = tx * tm[0], uy = tx * tm[1];
            if (type3) {
                DoType3Char(font, code, state_->GetCurX(), state_->GetCurY(), ux, uy);
            } else if (perChar) {
                out_->DrawChar(state_, state_->GetCurX(), state_->GetCurY(), ux, uy, ox, oy, code,
                               used, unicode, uCount);
            }
            state_->TextShift(tx, 0);
            p += used;
            left -= used;
        }
        if (perChar) out_->EndString(state_);
        out_->EndStringOp(state_);
    }
    AddWork(10 * static_cast<uint64_t>(len));
}

void ContentInterpreter::DoType3Char(GfxFont* font, uint32_t code, double x, double y, double dx,
                                     double dy) {
    if (out_->BeginType3Char(state_, x, y, dx, dy, code, nullptr, 0)) {
        out_->EndType3Char(state_);
        return;
    }
    ScopedObject proc;
    // Glyph procedures may show Type 3 text themselves: bounded like forms.
    if (type3Depth_ < kMaxType3Depth && formDepth_ <= kMaxFormDepth &&
        font->GetCharProc(code, proc.get())) {
        const double* fm = font->GetFontMatrix();
        const double* tm = state_->GetTextMatrix();
        double size = state_->GetFontSize(), h = state_->GetHorizScaling();
        double scale[6] = {size * h, 0, 0, size, 0, state_->GetRise()};
        double text[6] = {tm[0], tm[1], tm[2], tm[3], x, y};
        double m[6], t[6];
        // glyph space × font matrix × size × text matrix at the pen position
        t[0] = fm[0] * scale[0] + fm[1] * scale[2];
        t[1] = fm[0] * scale[1] + fm[1] * scale[3];
        t[2] = fm[2] * scale[0] + fm[3] * scale[2];
        t[3] = fm[2] * scale[1] + fm[3] * scale[3];
        t[4] = fm[4] * scale[0] + fm[5] * scale[2] + scale[4];
        t[5] = fm[4] * scale[1] + fm[5] * scale[3] + scale[5];
        m[0] = t[0] * text[0] + t[1] * text[2];
        m[1] = t[0] * text[1] + t[1] * text[3];
        m[2] = t[2] * text[0] + t[3] * text[2];
        m[3] = t[2] * text[1] + t[3] * text[3];
        m[4] = t[4] * text[0] + t[5] * text[2] + text[4];
        m[5] = t[4] * text[1] + t[5] * text[3] + text[5];
        AddWork(kFormWork);
        PushResources(font->GetResources());
        GraphicsState* saved = SaveStateStack();
        state_->ClearPath();
        state_->ConcatTransform(m[0], m[1], m[2], m[3], m[4], m[5]);
        out_->UpdateTransform(state_, m[0], m[1], m[2], m[3], m[4], m[5]);
        ++type3Depth_;
        ++formDepth_;
        Display(proc.get(), false);
        --formDepth_;
        --type3Depth_;
        RestoreStateStack(saved);
        PopResources();
    }
    out_->EndType3Char(state_);
}

void ContentInterpreter::OpShowText(PdfObject* a, int) {
    ShowString(a[0]);
}

void ContentInterpreter::OpShowTextArray(PdfObject* a, int) {
    int n = a[0].ArrayGetLength();
    for (int i = 0; i < n && !budgetExceeded_; ++i) {
        ScopedObject item;
        a[0].ArrayGet(i, item.get());
        if (item->IsNumber()) {
            if (Drawing()) out_->UpdateTextShift(state_, item->GetNumber());
            state_->TextShift(
                -item->GetNumber() * 0.001 * state_->GetFontSize() * state_->GetHorizScaling(), 0);
        } else if (item->IsString()) {
            ShowString(*item.get());
        } else {
            ReportLibraryError(errSyntaxError, GetPos(),
                               "Element of show/space array must be number or string");
        }
    }
}

void ContentInterpreter::OpNextLineShow(PdfObject* a, int) {
    MoveText(0, -state_->GetLeading());
    ShowString(a[0]);
}

void ContentInterpreter::OpNextLineShowSpaced(PdfObject* a, int) {
    state_->SetWordSpace(a[0].GetNumber());
    out_->UpdateWordSpacing(state_);
    state_->SetCharSpace(a[1].GetNumber());
    out_->UpdateCharSpacing(state_);
    MoveText(0, -state_->GetLeading());
    ShowString(a[2]);
}
