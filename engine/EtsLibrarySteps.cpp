/*
 * Carries out the scan and processing steps on a document opened by the reading library. The scan
 * side builds the options' per-object table and keeps an image locating device alive from
 * StartDevice to FinishDevice. ScanPage then uses the options recorded by those earlier calls. The
 * processing side owns a writer from CreateWriter on, and the later steps do no writer work
 * without it.
 */
#include "engine/EtsLibrarySteps.h"

#include "engine/decisions/EtsCatalogEdits.h"
#include "engine/decisions/EtsDecisions.h"
#include "engine/decisions/EtsDuplicates.h"
#include "engine/scan/EtsImageScan.h"
#include "engine/scan/EtsObjectInfo.h"
#include "engine/scan/ImageLocateDev.h"
#include "pdf/core/CrossRefTable.h"
#include "pdf/core/DocCatalog.h"
#include "pdf/core/PageAttributes.h"
#include "pdf/core/PdfDocument.h"
#include "pdf/core/PdfPage.h"
#include "pdf/core/RunContext.h"
#include "pdf/graphics/PageDisplay.h"

// Kept behind a forward declaration so the header does not need the device's type.
struct EtsLibraryScanSteps::Device {
    explicit Device(CrossRefTable* xref) : dev(xref) {}
    ImageLocateDev dev;
};

EtsLibraryScanSteps::EtsLibraryScanSteps(PdfDocument* doc) : doc_(doc) {}
EtsLibraryScanSteps::~EtsLibraryScanSteps() = default;

int EtsLibraryScanSteps::BuildObjectTable(EtsOptions& options) {
    options_ = &options;
    return ets_build_object_table(doc_ ? doc_->GetXRef() : nullptr, options);
}

bool EtsLibraryScanSteps::StartDevice(EtsOptions& options) {
    options_ = &options;
    if (!doc_) return false;
    // A second call replaces the previous device and destroys it.
    device_ = std::make_unique<Device>(doc_->GetXRef());
    device_->dev.SetTable(&options);
    return device_->dev.IsOk();
}

int EtsLibraryScanSteps::PageCount() {
    return doc_ ? doc_->GetNumPages() : 0;
}

void EtsLibraryScanSteps::ScanPage(int page) {
    // A run out of memory scans no more pages: its result is decided.
    if (RunMemoryExhausted()) return;
    DocCatalog* catalog = doc_ ? doc_->GetCatalog() : nullptr;
    // A missing document, page or device skips the page without reporting an error.
    PdfPage* p = catalog ? catalog->GetPage(page) : nullptr;
    if (!p || !device_) return;
    // 72 dots per inch makes device units points; the crop box, cropped, not printing.
    // A page cut short by its work budget: what it draws after the cut is not measured.
    if (!DisplayPage(p, &device_->dev, 72, 72, 0, false, true, false, nullptr, nullptr)) {
        // The page's resource images are handed on only when the display call answers false, with
        // a null dictionary for a page without attributes.
        PageAttributes* attrs = p->GetAttrs();
        ets_keep_page_images(*options_, attrs ? attrs->resources.GetDict() : nullptr, page);
    }
}

void EtsLibraryScanSteps::FinishDevice() {
    // After this, ScanPage does nothing until StartDevice runs again.
    device_.reset();
}

void EtsLibraryScanSteps::PostPass(EtsOptions& options) {
    if (RunMemoryExhausted()) return;
    ets_scan_post_pass(doc_ ? doc_->GetXRef() : nullptr, options);
}

bool EtsLibraryProcessSteps::CreateWriter(EtsOptions& options) {
    if (!doc_ || !doc_->GetXRef()) return false;
    writer_ = std::make_unique<PdfWriter>(doc_, &options);
    CrossRefTable* xref = doc_->GetXRef();
    // Object numbers run from 1 to the last; only uncompressed entries with a generation above 0
    // pass that generation to the writer.
    for (int i = 1; i <= xref->GetLast(); ++i) {
        const CrossRefEntry* e = xref->GetEntry(i);
        if (e && e->type == xrefEntryUncompressed && e->gen > 0) writer_->SetGen(i, e->gen);
    }
    // The input's own encryption dictionary is never copied.
    PdfObject encrypt;
    // Read without fetching, so the reference itself, not its target, can be range-checked against
    // the table.
    xref->GetTrailerDict()->DictLookupNoFetch("Encrypt", &encrypt);
    if (encrypt.IsRef() && encrypt.GetRefNum() > 0 && encrypt.GetRefNum() <= xref->GetLast())
        writer_->SetFate(encrypt.GetRefNum(), Removed, ObjFateReason::InputEncryption);
    encrypt.Free();
    if (options.encrypt) {
        writer_->SetupEncryption(options.permissions, options.keyLength, options.ownerPassword,
                                 options.userPassword);
    }
    return true;
}

void EtsLibraryProcessSteps::DecideObjects(EtsOptions& options, EtsCheckLatch& latch) {
    // Cleared first, so without a writer the plans stay empty.
    plans_.clear();
    if (writer_) ets_decide_objects(*writer_, options, latch, imageCallback_, plans_);
}

void EtsLibraryProcessSteps::RemoveDuplicates(EtsOptions& options) {
    if (!writer_) return;
    ets_remove_duplicate_images(*writer_);
    // The image kept for its duplicates now stands for their placements as well.
    ets_plan_images(*writer_, options, plans_);
}

void EtsLibraryProcessSteps::EditCatalogAndPages(EtsOptions& options) {
    if (!writer_) return;
    EtsRemovalSet removals(*writer_);
    ets_edit_catalog_and_pages(*writer_, options, removals);
    // Runs only after every catalog and page edit has been put into the set.
    removals.KeepReachable();
}

bool EtsLibraryProcessSteps::Write(const char* outputPath, EtsOptions&) {
    return writer_ && writer_->Write(outputPath);
}
