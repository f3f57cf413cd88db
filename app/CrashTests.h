// The Debug menu's crash tests: a division by zero on the GUI thread, one crashing job,
// one crashing job per processor meeting at a barrier so that all fault together.
#pragma once

#include <memory>

#include "jobs/PDFKompaxJob.h"

class MainFrame;

namespace Orvane {

// An integer division by zero done by the processor (no compiler check sees it).
void DivideByZero();

// A PDF job whose run waits at its barrier (when it has one), then divides by zero: the
// fault happens on a runner thread and is contained by the queue's crash handling.
class CrashingJob : public PDFKompaxJob {
public:
    class Barrier;
    explicit CrashingJob(std::shared_ptr<Barrier> barrier = nullptr);
    int Run() override;

    // Jobs of this kind that have reached their fault (tests).
    static int Reached();

private:
    std::shared_ptr<Barrier> barrier_;
};

// Submits `count` crashing jobs (sharing a barrier when more than one) and starts the queue.
void SubmitCrashingJobs(unsigned count);

// Connects the three crash-test commands of the Debug menu to the frame.
void BindCrashTests(MainFrame* frame);

}  // namespace Orvane
