// Text object, text state, positioning and showing operators of
// ContentInterpreter. Glyph widths come with fonts; until a font is loaded a
// shown string advances nothing.
#include "pdf/core/ByteString.h"
#include "pdf/core/LibraryError.h"
#include "pdf/core/PdfArray.h"
#include "pdf/graphics/ContentInterpreter.h"
#include "pdf/graphics/GraphicsState.h"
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
    // Fonts are looked up lazily by name once they are built; the size is
    // what the operators need now.
    state_->SetFont(state_->GetFont(), a[1].GetNumber());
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
        if (out_->UsesDrawChar()) {
            out_->BeginString(state_, s);
            for (int i = 0; i < len; ++i) {
                uint32_t code = static_cast<unsigned char>(s->GetChar(i));
                out_->DrawChar(state_, state_->GetCurX(), state_->GetCurY(), 0, 0, 0, 0, code, 1,
                               nullptr, 0);
            }
            out_->EndString(state_);
        } else {
            out_->DrawString(state_, s);
        }
        out_->EndStringOp(state_);
    }
    AddWork(10 * static_cast<uint64_t>(len));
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
