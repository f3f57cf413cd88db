// What the engine's entry needs of the reading library and of the run's phases, behind a
// small interface: the entry's checks, results and messages do not depend on how a document
// is opened, scanned and written.
#pragma once

#include <memory>

#include "engine/options/EtsOptions.h"

// The reading library's error code for an encrypted file that the passwords did not open.
constexpr int ETS_DOC_ERROR_ENCRYPTED = 4;

// An opened (or failed) input document.
class EtsInputDocument {
public:
    virtual ~EtsInputDocument() = default;
    virtual bool IsOk() const = 0;
    virtual int ErrorCode() const = 0;
    virtual bool IsEncrypted() const = 0;
    // Whether the document may be changed, the owner password not being ignored.
    virtual bool OkToChange() const = 0;
};

class EtsEngineBackend {
public:
    virtual ~EtsEngineBackend() = default;
    // Makes sure the reading library has its settings and applies the engine's: quiet
    // errors, and for a run no overprint preview and no annotation drawing.
    virtual void PrepareSettings(bool forRun) = 0;
    // Passwords may be null (absent). Never null itself.
    virtual std::unique_ptr<EtsInputDocument> Open(const char* path, const char* ownerPassword,
                                                   const char* userPassword) = 0;
    virtual int ScanImages(EtsInputDocument& document, EtsOptions& options) = 0;
    virtual int ProcessDocument(const char* outputPath, EtsInputDocument& document,
                                EtsOptions& options) = 0;
};

// The backend over the system's PDF reading library.
EtsEngineBackend& ets_reading_library_backend();
