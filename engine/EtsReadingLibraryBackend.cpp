#include "engine/EtsEngineBackend.h"

#include "engine/EtsProcessPhase.h"
#include "engine/EtsResult.h"
#include "engine/EtsScanPhase.h"

#if KOMPAX_ENGINE_HAS_LIBRARY_SETTINGS
#include <mutex>

#include "pdf/core/LibrarySettings.h"
#endif
#if KOMPAX_ENGINE_HAS_PDF_DOCUMENT
#include "engine/EtsLibrarySteps.h"
#include "engine/PdfWriter.h"
#include "pdf/core/ByteString.h"
#include "pdf/core/CrossRefTable.h"
#include "pdf/core/PdfDocument.h"
#endif

namespace {

#if KOMPAX_ENGINE_HAS_LIBRARY_SETTINGS
// The settings in use: the installed ones, else the engine's own, made once under a lock
// and kept installed for the rest of the process, since another thread's run may still be
// reading them when this one ends.
LibrarySettings* SettingsInUse() {
    static std::mutex lock;
    static LibrarySettings* own = nullptr;
    std::lock_guard<std::mutex> guard(lock);
    if (LibrarySettings* installed = theLibrarySettings.get()) return installed;
    if (!own) own = new LibrarySettings(".pdftool");
    theLibrarySettings = own;
    return own;
}
#endif

#if !KOMPAX_ENGINE_HAS_PDF_DOCUMENT
// Stands in while the reading library cannot open documents for the engine: every open
// fails, so every run ends with "cannot open".
class UnavailableDocument : public EtsInputDocument {
public:
    bool IsOk() const override { return false; }
    int ErrorCode() const override { return -1; }
    bool IsEncrypted() const override { return false; }
    bool OkToChange() const override { return false; }
};
#endif

#if KOMPAX_ENGINE_HAS_PDF_DOCUMENT
// A document opened by the reading library; absent passwords stay null.
class LibraryDocument : public EtsInputDocument {
public:
    LibraryDocument(const char* path, const char* ownerPassword, const char* userPassword) {
        std::unique_ptr<ByteString> owner(
            ownerPassword ? ByteString::CreateFromCString(ownerPassword) : nullptr);
        std::unique_ptr<ByteString> user(userPassword ? ByteString::CreateFromCString(userPassword)
                                                      : nullptr);
        document_ = std::make_unique<PdfDocument>(ByteString::CreateFromCString(path), owner.get(),
                                                  user.get());
    }
    bool IsOk() const override { return document_->IsOk(); }
    int ErrorCode() const override { return document_->GetErrorCode(); }
    bool IsEncrypted() const override {
        return document_->GetXRef() && document_->GetXRef()->IsEncrypted();
    }
    bool OkToChange() const override {
        return document_->GetXRef() && document_->GetXRef()->OkToChange(false);
    }
    PdfDocument* Document() const { return document_.get(); }

private:
    std::unique_ptr<PdfDocument> document_;
};
#endif

#if !KOMPAX_ENGINE_HAS_PDF_DOCUMENT
// The scan's steps while no document can be read: no image is found, so every object is
// copied.
class NoImageLocator : public EtsScanSteps {
public:
    int BuildObjectTable(EtsOptions&) override { return 0; }
    bool StartDevice(EtsOptions&) override { return true; }
    int PageCount() override { return 0; }
    void ScanPage(int) override {}
    void FinishDevice() override {}
    void PostPass(EtsOptions&) override {}
};
#endif

class ReadingLibraryBackend : public EtsEngineBackend {
public:
    void PrepareSettings(bool forRun) override {
#if KOMPAX_ENGINE_HAS_LIBRARY_SETTINGS
        LibrarySettings* settings = SettingsInUse();
        settings->SetErrQuiet(true);
        if (forRun) {
            settings->SetOverprintPreview(false);
            settings->SetDrawAnnotations(false);
        }
#else
        (void)forRun;
#endif
    }
    std::unique_ptr<EtsInputDocument> Open(const char* path, const char* ownerPassword,
                                           const char* userPassword) override {
#if KOMPAX_ENGINE_HAS_PDF_DOCUMENT
        return std::make_unique<LibraryDocument>(path, ownerPassword, userPassword);
#else
        (void)path;
        (void)ownerPassword;
        (void)userPassword;
        return std::make_unique<UnavailableDocument>();
#endif
    }
    int ScanImages(EtsInputDocument& document, EtsOptions& options) override {
#if KOMPAX_ENGINE_HAS_PDF_DOCUMENT
        EtsLibraryScanSteps steps(static_cast<LibraryDocument&>(document).Document());
        return ets_scan_phase(options, steps);
#else
        (void)document;
        NoImageLocator steps;
        return ets_scan_phase(options, steps);
#endif
    }
    int ProcessDocument(const char* outputPath, EtsInputDocument& document,
                        EtsOptions& options) override {
#if KOMPAX_ENGINE_HAS_PDF_DOCUMENT
        // Images are copied as they are until the image rewriting is part of the build.
        EtsLibraryProcessSteps steps(static_cast<LibraryDocument&>(document).Document(), nullptr);
        return ets_process_phase(outputPath, options, steps);
#else
        (void)outputPath;
        (void)document;
        (void)options;
        return ETS_WRITE_FAILED;
#endif
    }
};

}  // namespace

EtsEngineBackend& ets_reading_library_backend() {
    static ReadingLibraryBackend backend;
    return backend;
}
