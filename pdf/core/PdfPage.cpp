/*
 * Builds a page from its dictionary, keeping /Annots, /Contents and /AA as stored and unfetched,
 * or makes an empty page with default attributes. Each of the three holders is set to null first,
 * so the destructor can free all three even when the constructor returns early. A member of the
 * wrong kind is reported and reset to null, and the page is marked not ok.
 */
#include "pdf/core/PdfPage.h"

#include "pdf/core/LibraryError.h"
#include "pdf/core/PdfDocument.h"

PdfPage::PdfPage(PdfDocument* document, int num, PdfObject* dict, PageAttributes* attrs)
    : document_(document),
      table_(document ? document->GetXRef() : nullptr),
      num_(num),
      attrs_(attrs) {
    annots_.InitNull();
    contents_.InitNull();
    actions_.InitNull();
    attrs_->ClipBoxes();

    // The lookup writes over the holder, so the null set above is released first.
    annots_.Free();
    dict->DictLookupNoFetch("Annots", &annots_);
    if (!(annots_.IsNull() || annots_.IsArray() || annots_.IsRef())) {
        ReportLibraryError(errSyntaxError, -1,
                           "Page annotations object (page {0:d}) is wrong type ({1:s})", num,
                           annots_.KindName());
        annots_.Free();
        annots_.InitNull();
        ok_ = false;
        // Returning here leaves /Contents and /AA null.
        return;
    }
    contents_.Free();
    dict->DictLookupNoFetch("Contents", &contents_);
    if (!(contents_.IsNull() || contents_.IsArray() || contents_.IsRef())) {
        ReportLibraryError(errSyntaxError, -1,
                           "Page contents object (page {0:d}) is wrong type ({1:s})", num,
                           contents_.KindName());
        contents_.Free();
        contents_.InitNull();
        ok_ = false;
        return;
    }
    actions_.Free();
    dict->DictLookupNoFetch("AA", &actions_);
    if (!(actions_.IsNull() || actions_.IsDict() || actions_.IsRef())) {
        ReportLibraryError(errSyntaxError, -1,
                           "Page additional actions object (page {0:d}) is wrong type ({1:s})", num,
                           actions_.KindName());
        actions_.Free();
        actions_.InitNull();
        // A bad /AA also drops the contents already read; the annotations are kept.
        contents_.Free();
        contents_.InitNull();
        ok_ = false;
    }
}

PdfPage::PdfPage(PdfDocument* document, int num)
    : document_(document),
      table_(document ? document->GetXRef() : nullptr),
      num_(num),
      attrs_(new PageAttributes()) {
    annots_.InitNull();
    contents_.InitNull();
    actions_.InitNull();
}

// PdfObject releases nothing on destruction, so each holder is freed here; attrs_ goes with its
// unique_ptr.
PdfPage::~PdfPage() {
    annots_.Free();
    contents_.Free();
    actions_.Free();
}
