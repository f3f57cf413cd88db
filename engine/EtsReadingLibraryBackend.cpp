#include "engine/EtsEngineBackend.h"

#include "engine/EtsResult.h"

namespace {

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
    void PrepareSettings(bool) override {}
    std::unique_ptr<EtsInputDocument> Open(const char*, const char*, const char*) override {
        return std::make_unique<UnavailableDocument>();
    }
    int ScanImages(EtsInputDocument&, EtsOptions&) override { return ETS_SCAN_FAILED; }
    int ProcessDocument(const char*, EtsInputDocument&, EtsOptions&) override {
        return ETS_WRITE_FAILED;
    }
};

}  // namespace

EtsEngineBackend& ets_reading_library_backend() {
    static ReadingLibraryBackend backend;
    return backend;
}
