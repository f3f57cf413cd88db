// The scan's and the processing's steps over a document of the reading library: the object
// table, the image placements, the per-object decisions, duplicate images, the catalog's and
// the pages' removals, and the writer.
#pragma once

#include <functional>
#include <memory>

#include "engine/EtsProcessPhase.h"
#include "engine/EtsScanPhase.h"
#include "engine/decisions/EtsDecisions.h"
#include "engine/writer/PdfWriter.h"

class PdfDocument;

class EtsLibraryScanSteps : public EtsScanSteps {
public:
    explicit EtsLibraryScanSteps(PdfDocument* doc);
    ~EtsLibraryScanSteps() override;
    [[nodiscard]] int BuildObjectTable(EtsOptions& options) override;
    [[nodiscard]] bool StartDevice(EtsOptions& options) override;
    int PageCount() override;
    void ScanPage(int page) override;
    void FinishDevice() override;
    void PostPass(EtsOptions& options) override;

private:
    PdfDocument* doc_;
    EtsOptions* options_ = nullptr;
    struct Device;
    std::unique_ptr<Device> device_;
};

class EtsLibraryProcessSteps : public EtsProcessSteps {
public:
    // imageCallback rewrites the images whose class asks for work; null copies them.
    EtsLibraryProcessSteps(PdfDocument* doc, ObjWriteCallback imageCallback)
        : doc_(doc), imageCallback_(imageCallback) {}
    [[nodiscard]] bool CreateWriter(EtsOptions& options) override;
    void DecideObjects(EtsOptions& options, EtsCheckLatch& latch) override;
    void RemoveDuplicates(EtsOptions& options) override;
    void EditCatalogAndPages(EtsOptions& options) override;
    [[nodiscard]] bool Write(const char* outputPath, EtsOptions& options) override;
    void DestroyWriter() override { writer_.reset(); }
    PdfWriter* Writer() { return writer_.get(); }

private:
    PdfDocument* doc_;
    ObjWriteCallback imageCallback_;
    // The images' plans, the callback's data: they outlive the writer.
    EtsImagePlans plans_;
    std::unique_ptr<PdfWriter> writer_;
};
