/*
 * Provides one engine backend on top of the reading library. It opens inputs as library documents
 * and runs the scan and processing phases through the library step classes. Each phase call makes
 * fresh steps over the document's library object, so only documents made by this backend's Open
 * may be passed back in.
 */
#include "engine/EtsEngineBackend.h"

#include "engine/EtsEngine.h"
#include "engine/EtsProcessPhase.h"
#include "engine/EtsScanPhase.h"
#include "engine/base/EtsResult.h"

#include "engine/EtsLibrarySteps.h"
#include "engine/images/EtsWriteImage.h"
#include "engine/writer/PdfWriter.h"
#include "pdf/core/ByteString.h"
#include "pdf/core/CrossRefTable.h"
#include "pdf/core/PdfDocument.h"
#include "pdf/graphics/GraphicsRun.h"

namespace {

// A document opened by the reading library; absent passwords stay null.
class LibraryDocument : public EtsInputDocument {
public:
    // The password strings live only for the constructor call. The document is built whatever the
    // outcome, and IsOk and ErrorCode report a failed open.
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
    // Without a cross-reference table, the document counts as neither encrypted nor open to
    // change.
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
    void PrepareRun(RunContext* context) override { UseGraphicsLibrary(context); }

    std::unique_ptr<EtsInputDocument> Open(const char* path, const char* ownerPassword,
                                           const char* userPassword) override {
        return std::make_unique<LibraryDocument>(path, ownerPassword, userPassword);
    }
    int ScanImages(EtsInputDocument& document, EtsOptions& options) override {
        EtsLibraryScanSteps steps(static_cast<LibraryDocument&>(document).Document());
        return ets_scan_phase(options, steps);
    }
    int ProcessDocument(const char* outputPath, EtsInputDocument& document,
                        EtsOptions& options) override {
        // With ets_write_image as the callback, images whose class asks for work are rewritten
        // rather than copied.
        EtsLibraryProcessSteps steps(static_cast<LibraryDocument&>(document).Document(),
                                     &ets_write_image);
        return ets_process_phase(outputPath, options, steps);
    }
};

}  // namespace

EtsEngineBackend& ets_reading_library_backend() {
    // Made on the first call and shared by every later one.
    static ReadingLibraryBackend backend;
    return backend;
}
