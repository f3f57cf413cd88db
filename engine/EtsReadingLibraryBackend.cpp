#include "engine/EtsEngineBackend.h"

#include "engine/EtsProcessPhase.h"
#include "engine/EtsResult.h"
#include "engine/EtsScanPhase.h"

#if KOMPAX_ENGINE_HAS_LIBRARY_SETTINGS
#include <mutex>

#include "pdf/core/LibrarySettings.h"
#endif
#if KOMPAX_ENGINE_HAS_PDF_DOCUMENT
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

// The scan's steps while no image locator exists: no image is found, so every object is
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

#if KOMPAX_ENGINE_HAS_PDF_DOCUMENT
// The processing while no per-object decisions exist: every object is copied with its
// input generation; the input's own encryption dictionary is left out.
class CopyAllSteps : public EtsProcessSteps {
public:
    explicit CopyAllSteps(PdfDocument* doc) : doc_(doc) {}
    bool CreateWriter(EtsOptions& options) override {
        if (!doc_ || !doc_->GetXRef()) return false;
        writer_ = std::make_unique<PdfWriter>(doc_, &options);
        CrossRefTable* xref = doc_->GetXRef();
        for (int i = 1; i <= xref->GetLast(); ++i) {
            const CrossRefEntry* e = xref->GetEntry(i);
            if (e && e->type == xrefEntryUncompressed && e->gen > 0)
                writer_->objects[i].gen = e->gen;
        }
        PdfObject encrypt;
        xref->GetTrailerDict()->DictLookupNoFetch("Encrypt", &encrypt);
        if (encrypt.IsRef()) writer_->objects[encrypt.GetRefNum()].state = Removed;
        encrypt.Free();
        if (options.encrypt) {
            writer_->SetupEncryption(options.permissions, options.keyLength, options.ownerPassword,
                                     options.userPassword);
        }
        return true;
    }
    void DecideObjects(EtsOptions&, EtsCheckLatch&) override {}
    void RemoveDuplicates(EtsOptions&) override {}
    void EditCatalogAndPages(EtsOptions&) override {}
    bool Write(const char* outputPath, EtsOptions&) override {
        return writer_ && writer_->Write(outputPath);
    }
    void DestroyWriter() override { writer_.reset(); }

private:
    PdfDocument* doc_;
    std::unique_ptr<PdfWriter> writer_;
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
    // The image locator, the per-object processing and the writer are not part of this
    // build yet: the scan phase runs and finds its device unusable.
    int ScanImages(EtsInputDocument&, EtsOptions& options) override {
        NoImageLocator steps;
        return ets_scan_phase(options, steps);
    }
    int ProcessDocument(const char* outputPath, EtsInputDocument& document,
                        EtsOptions& options) override {
#if KOMPAX_ENGINE_HAS_PDF_DOCUMENT
        CopyAllSteps steps(static_cast<LibraryDocument&>(document).Document());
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
