/*
 * Orders the scan's steps around the caller's callbacks. A stop or an unusable device skips the
 * post-pass and the final progress report. Even so, end is still called whenever begin has been
 * called.
 */
#include "engine/EtsScanPhase.h"

#include "engine/EtsProgressMeter.h"
#include "engine/base/EtsResult.h"

int ets_scan_phase(EtsOptions& options, EtsScanSteps& steps) {
    const EtsStatusCallbacks* cb = options.callbacks;
    int result = ETS_DONE;
    if (cb) {
        if (ets_cb_status(cb, "Scanning PDF...") != 0) return ETS_CANCELLED;
        // A refused begin still scans the pages; only the post-pass is skipped.
        if (ets_cb_begin(cb) != 0) result = ETS_CANCELLED;
    }
    // On a table failure, end's answer is ignored and the result is out of memory.
    if (steps.BuildObjectTable(options) != 0) {
        ets_cb_end(cb);
        return ETS_OUT_OF_MEMORY;
    }
    if (!steps.StartDevice(options)) {
        result = ETS_SCAN_FAILED;
    } else {
        const int pages = steps.PageCount();
        EtsProgressMeter meter(cb, pages, ETS_SCAN_PROGRESS_THRESHOLD);
        bool stopAsked = false;
        for (int page = 1; page <= pages; ++page) {
            if (stopAsked) break;
            // A stop answered before a page still lets that page be scanned; the loop breaks at
            // the next pass.
            if (meter.BeforeStep() != 0) stopAsked = true;
            steps.ScanPage(page);
            meter.AfterStep();
        }
        if (stopAsked) result = ETS_CANCELLED;
        steps.FinishDevice();
    }
    if (result == ETS_DONE) steps.PostPass(options);
    if (cb) {
        if (result == ETS_DONE && ets_cb_progress(cb, 1.0) != 0) result = ETS_CANCELLED;
        if (ets_cb_end(cb) != 0) result = ETS_CANCELLED;
    }
    return result;
}
