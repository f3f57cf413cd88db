#include "engine/EtsEngine.h"

#include <new>

#include "engine/EtsEngineBackend.h"
#include "engine/EtsLog.h"
#include "engine/options/EtsOptions.h"

namespace {

// Releases the per-object table on every path once the options exist.
struct ObjectTableRelease {
    EtsOptions& options;
    ~ObjectTableRelease() {
        if (options.objects && options.freeObjects) options.freeObjects(options.objects);
        options.objects = nullptr;
        options.objectCount = 0;
    }
};

int Optimize(EtsEngineBackend& backend, const char* inputPath, const char* outputPath,
             const char* userPassword, const char* ownerPassword, EtsTagSet* tags) {
    if (!inputPath || !outputPath || !tags) return ETS_BAD_ARGUMENTS;
    EtsOptions options;
    ObjectTableRelease release{options};
    if (ets_options_from_tags(&options, tags) != 0) return ETS_BAD_ARGUMENTS;

    backend.PrepareSettings(true);
    std::unique_ptr<EtsInputDocument> document =
        backend.Open(inputPath, ownerPassword, userPassword ? userPassword : "");
    if (!document || !document->IsOk()) {
        ets_log_plain(ETS_LOG_ERROR, "Error: PDF can't be opened");
        return ETS_CANNOT_OPEN;
    }
    if (!document->OkToChange()) {
        ets_log_plain(ETS_LOG_ERROR,
                      "Error: User password must be provided to process an encrypted PDF");
        return ETS_NOT_PERMITTED;
    }
    int result = backend.ScanImages(*document, options);
    if (result != ETS_DONE) return result;
    return backend.ProcessDocument(outputPath, *document, options);
}

}  // namespace

int ets_optimize_with(EtsEngineBackend& backend, const char* inputPath, const char* outputPath,
                      const char* userPassword, const char* ownerPassword, EtsTagSet* tags) {
    try {
        return Optimize(backend, inputPath, outputPath, userPassword, ownerPassword, tags);
    } catch (const std::bad_alloc&) {
        return ETS_OUT_OF_MEMORY;
    } catch (...) {
        return ETS_WRITE_FAILED;
    }
}

int ets_can_open_with(EtsEngineBackend& backend, const char* path, const char* userPassword,
                      const char* ownerPassword) {
    if (!path) return ETS_BAD_ARGUMENTS;
    try {
        backend.PrepareSettings(false);
        std::unique_ptr<EtsInputDocument> document =
            backend.Open(path, ownerPassword, userPassword);
        if (!document) return ETS_CANNOT_OPEN;
        if (document->IsOk())
            return (!document->IsEncrypted() || document->OkToChange()) ? ETS_DONE
                                                                        : ETS_NOT_PERMITTED;
        return document->ErrorCode() == ETS_DOC_ERROR_ENCRYPTED ? ETS_NOT_PERMITTED
                                                                : ETS_CANNOT_OPEN;
    } catch (...) {
        return ETS_CANNOT_OPEN;
    }
}

int ets_optimize(const char* inputPath, const char* outputPath, const char* userPassword,
                 const char* ownerPassword, EtsTagSet* tags) {
    return ets_optimize_with(ets_reading_library_backend(), inputPath, outputPath, userPassword,
                             ownerPassword, tags);
}

int ets_can_open(const char* path, const char* userPassword, const char* ownerPassword) {
    return ets_can_open_with(ets_reading_library_backend(), path, userPassword, ownerPassword);
}
