#include "engine/EtsEngineBackend.h"

#include "engine/EtsProcessPhase.h"
#include "engine/EtsResult.h"
#include "engine/EtsScanPhase.h"

#include <mutex>

#include "engine/EtsLibrarySteps.h"
#include "engine/images/EtsWriteImage.h"
#include "engine/writer/PdfWriter.h"
#include "pdf/core/ByteString.h"
#include "pdf/core/CrossRefTable.h"
#include "pdf/core/LibrarySettings.h"
#include "pdf/core/PdfDocument.h"
#include "pdf/graphics/JBIG2Stream.h"
#include "pdf/graphics/JPXStream.h"
#include "pdf/graphics/LinkActions.h"

namespace {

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

class ReadingLibraryBackend : public EtsEngineBackend {
public:
    // The engine's settings are set only where they differ, so runs do not change them every
    // time while other runs read them.
    void PrepareSettings(bool forRun) override {
        std::lock_guard<std::mutex> guard(preparedLock_);
        LibrarySettings* settings = SettingsInUse();
        if (!settings->GetErrQuiet()) settings->SetErrQuiet(true);
        // The image decoders of the graphics layer are installed once for the process.
        static std::once_flag decoders;
        std::call_once(decoders, [] {
            JBIG2Stream::Register();
            InstallJPXStreamFactory();
        });
        if (forRun) {
            if (settings->GetOverprintPreview()) settings->SetOverprintPreview(false);
            if (settings->GetDrawAnnotations()) settings->SetDrawAnnotations(false);
        }
    }

    std::unique_ptr<EtsInputDocument> Open(const char* path, const char* ownerPassword,
                                           const char* userPassword) override {
        InstallLinkActionParsers();  // outline items then carry their actions
        return std::make_unique<LibraryDocument>(path, ownerPassword, userPassword);
    }
    int ScanImages(EtsInputDocument& document, EtsOptions& options) override {
        EtsLibraryScanSteps steps(static_cast<LibraryDocument&>(document).Document());
        return ets_scan_phase(options, steps);
    }
    int ProcessDocument(const char* outputPath, EtsInputDocument& document,
                        EtsOptions& options) override {
        EtsLibraryProcessSteps steps(static_cast<LibraryDocument&>(document).Document(),
                                     &ets_write_image);
        return ets_process_phase(outputPath, options, steps);
    }

private:
    std::mutex preparedLock_;
};

}  // namespace

EtsEngineBackend& ets_reading_library_backend() {
    static ReadingLibraryBackend backend;
    return backend;
}
