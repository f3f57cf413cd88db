#include "engine/EtsLibrarySteps.h"

#include "engine/EtsDecisions.h"
#include "engine/EtsDuplicates.h"
#include "engine/EtsImageScan.h"
#include "engine/EtsObjectInfo.h"
#include "pdf/core/CrossRefTable.h"
#include "pdf/core/PdfDocument.h"

// The content interpreter's page display with the image locating device; absent until the
// interpreter is part of the build, when no placement is seen.
struct EtsLibraryScanSteps::Device {};

EtsLibraryScanSteps::EtsLibraryScanSteps(PdfDocument* doc) : doc_(doc) {}
EtsLibraryScanSteps::~EtsLibraryScanSteps() = default;

int EtsLibraryScanSteps::BuildObjectTable(EtsOptions& options) {
    options_ = &options;
    return ets_build_object_table(doc_ ? doc_->GetXRef() : nullptr, options);
}

bool EtsLibraryScanSteps::StartDevice(EtsOptions& options) {
    options_ = &options;
    device_ = std::make_unique<Device>();
    return doc_ != nullptr;
}

int EtsLibraryScanSteps::PageCount() {
    return doc_ ? doc_->GetNumPages() : 0;
}

void EtsLibraryScanSteps::ScanPage(int) {}

void EtsLibraryScanSteps::FinishDevice() {
    device_.reset();
}

void EtsLibraryScanSteps::PostPass(EtsOptions& options) {
    ets_scan_post_pass(doc_ ? doc_->GetXRef() : nullptr, options);
}

bool EtsLibraryProcessSteps::CreateWriter(EtsOptions& options) {
    if (!doc_ || !doc_->GetXRef()) return false;
    writer_ = std::make_unique<PdfWriter>(doc_, &options);
    CrossRefTable* xref = doc_->GetXRef();
    for (int i = 1; i <= xref->GetLast(); ++i) {
        const CrossRefEntry* e = xref->GetEntry(i);
        if (e && e->type == xrefEntryUncompressed && e->gen > 0) writer_->objects[i].gen = e->gen;
    }
    // The input's own encryption dictionary is never copied.
    PdfObject encrypt;
    xref->GetTrailerDict()->DictLookupNoFetch("Encrypt", &encrypt);
    if (encrypt.IsRef() && encrypt.GetRefNum() > 0 && encrypt.GetRefNum() <= xref->GetLast())
        writer_->objects[encrypt.GetRefNum()].state = Removed;
    encrypt.Free();
    if (options.encrypt) {
        writer_->SetupEncryption(options.permissions, options.keyLength, options.ownerPassword,
                                 options.userPassword);
    }
    return true;
}

void EtsLibraryProcessSteps::DecideObjects(EtsOptions& options, EtsCheckLatch& latch) {
    if (writer_) ets_decide_objects(*writer_, options, latch, imageCallback_);
}

void EtsLibraryProcessSteps::RemoveDuplicates(EtsOptions&) {
    if (writer_) ets_remove_duplicate_images(*writer_);
}

void EtsLibraryProcessSteps::EditCatalogAndPages(EtsOptions& options) {
    if (!writer_) return;
    EtsRemovalSet removals(*writer_);
    ets_edit_catalog_and_pages(*writer_, options, removals);
    removals.KeepReachable();
}

bool EtsLibraryProcessSteps::Write(const char* outputPath, EtsOptions&) {
    return writer_ && writer_->Write(outputPath);
}
