// What the engine's entry needs of the reading library and of the run's phases, behind a
// small interface: the entry's checks, results and messages do not depend on how a document
// is opened, scanned and written.
#pragma once

#include <memory>

#include "engine/options/EtsOptions.h"

struct RunContext;

// An opened (or failed) input document.
class EtsInputDocument {
public:
    virtual ~EtsInputDocument() = default;
    virtual bool IsOk() const = 0;
    // The reading library's DocErrorCode (pdf/core/PdfDocument.h).
    virtual int ErrorCode() const = 0;
    virtual bool IsEncrypted() const = 0;
    // Whether the document may be changed, the owner password not being ignored.
    virtual bool OkToChange() const = 0;
};

class EtsEngineBackend {
public:
    virtual ~EtsEngineBackend() = default;
    // Adds what the backend's reading library needs to the run's context (the decoders and
    // parsers that live above the library's core); the engine has set the rest (settings,
    // switches, limits). Called on the run's thread, with the context installed, once the
    // arguments and options are checked and before the document is opened.
    virtual void PrepareRun(RunContext* context) = 0;
    // Passwords may be null (absent). Never null itself.
    [[nodiscard]] virtual std::unique_ptr<EtsInputDocument> Open(const char* path,
                                                                 const char* ownerPassword,
                                                                 const char* userPassword) = 0;
    [[nodiscard]] virtual int ScanImages(EtsInputDocument& document, EtsOptions& options) = 0;
    [[nodiscard]] virtual int ProcessDocument(const char* outputPath, EtsInputDocument& document,
                                              EtsOptions& options) = 0;
};

// The backend over the program's own PDF reading library (pdf/core and pdf/graphics).
EtsEngineBackend& ets_reading_library_backend();
