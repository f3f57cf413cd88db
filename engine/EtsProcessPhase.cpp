/*
 * Runs the processing steps in a fixed order and turns their outcome into a result code; once the
 * writer exists, it is destroyed before any answer is returned.
 */
#include "engine/EtsProcessPhase.h"

#include "engine/base/EtsResult.h"

int ets_process_phase(const char* outputPath, EtsOptions& options, EtsProcessSteps& steps) {
    const EtsStatusCallbacks* cb = options.callbacks;
    if (cb && ets_cb_status(cb, "Kompaxing PDF...") != 0) return ETS_CANCELLED;
    if (!steps.CreateWriter(options)) return ETS_WRITE_FAILED;

    EtsCheckLatch latch(cb);
    steps.DecideObjects(options, latch);
    if (options.removeDuplicates) steps.RemoveDuplicates(options);
    steps.EditCatalogAndPages(options);

    int result;
    // A stop asked during the per-object pass still lets the duplicate and catalog steps run, but
    // nothing is written.
    if (latch.StopRequested()) {
        result = ETS_CANCELLED;
    } else if (steps.Write(outputPath, options)) {
        result = ETS_DONE;
    } else {
        // A writer stopped by a progress answer fails too; check tells the two apart.
        result = ets_cb_check(cb) != 0 ? ETS_CANCELLED : ETS_WRITE_FAILED;
    }
    steps.DestroyWriter();
    return result;
}
