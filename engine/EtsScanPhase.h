// The first phase of a run: the image scan's order of work, its status callbacks, progress
// and stop requests, around the steps that touch the document.
#pragma once

#include "engine/options/EtsOptions.h"

// What the scan does to the document; the phase decides when each step runs.
class EtsScanSteps {
public:
    virtual ~EtsScanSteps() = default;
    // Fills the per-object table of the options: 0, or 7 when it cannot be allocated.
    [[nodiscard]] virtual int BuildObjectTable(EtsOptions& options) = 0;
    // Creates the image locating device: false when it cannot be used.
    [[nodiscard]] virtual bool StartDevice(EtsOptions& options) = 0;
    virtual int PageCount() = 0;
    virtual void ScanPage(int page) = 0;  // pages from 1
    virtual void FinishDevice() = 0;
    // Completes the table after the pages: unused images, masks.
    virtual void PostPass(EtsOptions& options) = 0;
};

// Answers an EtsResult: 0, 2 (stopped), 3 (the device cannot be used) or 7.
[[nodiscard]] int ets_scan_phase(EtsOptions& options, EtsScanSteps& steps);
