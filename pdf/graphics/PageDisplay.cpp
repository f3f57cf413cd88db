/*
 * Displays one page on an output device. DisplayPage asks the device whether to draw the page,
 * adds the page's own rotation to the requested one, and picks the media or crop box. It then runs
 * the page content through a ContentInterpreter limited by a work budget, and draws annotations
 * afterwards when the calling thread's run asks for them. When the library settings ask for
 * printed commands, the page number, page boxes and markers go to standard output along the way.
 */
#include "pdf/graphics/PageDisplay.h"

#include <charconv>
#include <cstdio>
#include <string>

#include "pdf/core/DocCatalog.h"
#include "pdf/core/LibrarySettings.h"
#include "pdf/core/PageAttributes.h"
#include "pdf/core/PdfDocument.h"
#include "pdf/core/PdfPage.h"
#include "pdf/core/RunContext.h"
#include "pdf/graphics/Annotation.h"
#include "pdf/graphics/ScopedObject.h"

namespace {

// %g of a number, whatever the process locale.
std::string FormatG(double v) {
    char buf[64];
    // to_chars with general format and precision 6 gives %g's digits without reading the locale;
    // the result is not null-terminated, so the string is built from the range.
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
    return std::string(buf, r.ptr);
}

void PrintBox(const char* name, const PdfRectangle& box) {
    std::printf("***** %s = ll:%s,%s ur:%s,%s\n", name, FormatG(box.x1).c_str(),
                FormatG(box.y1).c_str(), FormatG(box.x2).c_str(), FormatG(box.y2).c_str());
}

bool PrintCommands() {
    const LibrarySettings* settings = RunLibrarySettings();
    return settings && settings->GetPrintCommands();
}

// Annotations are the calling thread's run's choice (RunContext::drawAnnotations).
bool RunDrawsAnnotations() {
    const RunContext* run = CurrentRunContext();
    return run && run->drawAnnotations;
}

// The page's annotations after its content, when the run asks for them.
void DrawAnnotations(PdfPage* page, ContentInterpreter* interp, OutputDev* out, bool printing,
                     bool printCommands) {
    PdfDocument* document = page->GetDocument();
    ScopedObject annots;
    page->GetAnnots()->Fetch(page->GetTable(), annots.get());
    AnnotationList list(document, annots.get());
    if (DocCatalog* catalog = document ? document->GetCatalog() : nullptr)
        list.GenerateFormAppearances(catalog->GetAcroForm());
    if (list.GetCount() == 0) return;
    if (printCommands) std::printf("***** Annotations\n");
    for (int i = 0; i < list.GetCount(); ++i) list.Get(i)->Draw(interp, printing);
    // The device is flushed only when there was at least one annotation to draw.
    out->Flush();
}

}  // namespace

bool DisplayPage(PdfPage* page, OutputDev* out, double hDpi, double vDpi, int rotate,
                 bool useMediaBox, bool crop, bool printing, AbortCheckCallback abortCheck,
                 void* abortCheckData, PageProgressCallback progress, void* progressData,
                 uint64_t workBudget) {
    const bool printCommands = PrintCommands();
    if (printCommands) std::printf("***** page %d *****\n", page->GetNum());
    // Slice values of -1 are passed, and a page the device refuses still counts as success.
    if (!out->CheckPage(page, hDpi, vDpi, rotate, useMediaBox, crop, -1, -1, -1, -1, printing,
                        abortCheck, abortCheckData)) {
        return true;
    }
    rotate += page->GetRotate();
    // A single 360 step wraps the sum, so 270 plus a page rotation of 180 gives 90.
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
        // The box is already the crop box here, so a separate crop is turned off.
        crop = false;
    }
    PdfRectangle cropBox = page->GetCropBox();
    if (printCommands) {
        PrintBox("MediaBox", page->GetMediaBox());
        PrintBox("CropBox", cropBox);
        std::printf("***** Rotate = %d\n", page->GetRotate());
    }
    PageAttributes* attrs = page->GetAttrs();
    PdfDict* resources = attrs ? attrs->resources.GetDict() : nullptr;
    ContentInterpreter interp(page->GetDocument(), out, page->GetNum(), resources, hDpi, vDpi, &box,
                              crop ? &cropBox : nullptr, rotate, abortCheck, abortCheckData,
                              progress, progressData);
    interp.SetWorkBudget(workBudget);
    ScopedObject contents;
    page->GetContents()->Fetch(page->GetTable(), contents.get());
    // Even a page with no content flushes the device.
    if (contents->IsNull() || contents->IsNone()) {
        out->Flush();
    } else {
        // The content runs inside a save/restore pair on the interpreter that is reused afterwards
        // for annotations.
        interp.SaveState();
        interp.Display(contents.get(), true);
        interp.RestoreState();
    }
    if (RunDrawsAnnotations()) DrawAnnotations(page, &interp, out, printing, printCommands);
    // False only when the interpreter ran over its work budget; annotations are still drawn first.
    return !interp.BudgetExceeded();
}
