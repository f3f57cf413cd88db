// The progress arithmetic shared by the image scan and the writer: the phase's work is split
// into steps worth 0.98 / steps each, reported rounded down to hundredths whenever the
// accumulated share has grown by a threshold since the last report.
#pragma once

#include "engine/base/EtsStatusCallbacks.h"

constexpr double ETS_SCAN_PROGRESS_THRESHOLD = 0.05;
constexpr double ETS_WRITE_PROGRESS_THRESHOLD = 0.01;

class EtsProgressMeter {
public:
    EtsProgressMeter(const EtsStatusCallbacks* callbacks, long steps, double threshold);

    // Called before each step: reports when due and answers the callback's answer (0 when
    // nothing was reported).
    int BeforeStep();
    // Called after each step.
    void AfterStep() { accumulated_ += share_; }
    // The phase's final report, exactly 1.0.
    int Finish() const { return ets_cb_progress(callbacks_, 1.0); }

    double Accumulated() const { return accumulated_; }

private:
    const EtsStatusCallbacks* callbacks_;
    double share_;
    double threshold_;
    double accumulated_ = 0;
    double lastReported_ = 0;
};
