#include "engine/EtsEngineBackend.h"

#include "engine/EtsResult.h"

#if KOMPAX_ENGINE_HAS_LIBRARY_SETTINGS
#include <mutex>

#include "pdf/core/LibrarySettings.h"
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

// Stands in while the reading library cannot open documents for the engine: every open
// fails, so every run ends with "cannot open".
class UnavailableDocument : public EtsInputDocument {
public:
    bool IsOk() const override { return false; }
    int ErrorCode() const override { return -1; }
    bool IsEncrypted() const override { return false; }
    bool OkToChange() const override { return false; }
};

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
    std::unique_ptr<EtsInputDocument> Open(const char*, const char*, const char*) override {
        return std::make_unique<UnavailableDocument>();
    }
    int ScanImages(EtsInputDocument&, EtsOptions&) override {
        return ETS_SCAN_FAILED;
    }
    int ProcessDocument(const char*, EtsInputDocument&, EtsOptions&) override {
        return ETS_WRITE_FAILED;
    }
};

}  // namespace

EtsEngineBackend& ets_reading_library_backend() {
    static ReadingLibraryBackend backend;
    return backend;
}
