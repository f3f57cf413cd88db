#include "pdf/graphics/PageDisplay.h"

#include "pdf/core/PageAttributes.h"
#include "pdf/core/PdfPage.h"
#include "pdf/graphics/ScopedObject.h"

void DisplayPage(PdfPage* page, OutputDev* out, double hDpi, double vDpi, int rotate,
                 bool useMediaBox, bool crop, bool printing, AbortCheckCallback abortCheck,
                 void* abortCheckData, PageProgressCallback progress, void* progressData,
                 uint64_t workBudget) {
    if (!out->CheckPage(page, hDpi, vDpi, rotate, useMediaBox, crop, -1, -1, -1, -1, printing,
                        abortCheck, abortCheckData)) {
        return;
    }
    rotate += page->GetRotate();
    if (rotate > 359) {
        rotate -= 360;
    } else if (rotate < 0) {
        rotate += 360;
    }
    PdfRectangle box;
    if (useMediaBox) {
        box = page->GetMediaBox();
    } else {
        box = page->GetCropBox();
        crop = false;
    }
    PdfRectangle cropBox = page->GetCropBox();
    PageAttributes* attrs = page->GetAttrs();
    PdfDict* resources = attrs ? attrs->resources.GetDict() : nullptr;
    ContentInterpreter interp(page->GetDocument(), out, page->GetNum(), resources, hDpi, vDpi, &box,
                              crop ? &cropBox : nullptr, rotate, abortCheck, abortCheckData,
                              progress, progressData);
    interp.SetWorkBudget(workBudget);
    ScopedObject contents;
    page->GetContents()->Fetch(page->GetTable(), contents.get());
    if (contents->IsNull() || contents->IsNone()) {
        out->Flush();
    } else {
        interp.SaveState();
        interp.Display(contents.get(), true);
        interp.RestoreState();
    }
}
