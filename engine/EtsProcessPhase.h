// The second and third phases of a run: deciding the fate of every object, then writing the
// output, with the status callbacks and the stop requests made between them.
#pragma once

#include "engine/base/EtsCheckLatch.h"
#include "engine/options/EtsOptions.h"

// What the processing does to the document and the writer; the phase orders the steps.
class EtsProcessSteps {
public:
    virtual ~EtsProcessSteps() = default;
    // false when the writer cannot be made.
    [[nodiscard]] virtual bool CreateWriter(EtsOptions& options) = 0;
    // The per-object pass; messages followed by check(user) go through the latch.
    virtual void DecideObjects(EtsOptions& options, EtsCheckLatch& latch) = 0;
    // The duplicate search; its check answers do not stop the run.
    virtual void RemoveDuplicates(EtsOptions& options) = 0;
    // The catalog's and the pages' removals.
    virtual void EditCatalogAndPages(EtsOptions& options) = 0;
    // Writes the output; false when writing failed or was stopped.
    [[nodiscard]] virtual bool Write(const char* outputPath, EtsOptions& options) = 0;
    virtual void DestroyWriter() = 0;
};

// Answers an EtsResult: 0, 2 (stopped) or 4 (writing failed).
[[nodiscard]] int ets_process_phase(const char* outputPath, EtsOptions& options,
                                    EtsProcessSteps& steps);
