// Hands the reading library's reports made on the calling thread to a receiver while it
// lives: it becomes the sink of the thread's run (RunContext::errorSink), or of a run of its
// own when the thread has none, and puts back what was there when it goes. Reports of a run
// installed on the thread after it (a RunContextScope made later) do not reach it.
#pragma once

#include <optional>

#include "pdf/core/LibraryError.h"
#include "pdf/core/RunContext.h"

namespace pdftest {

class RunReportSink {
public:
    RunReportSink(LibraryErrorCallback receiver, void* data) {
        run_ = CurrentRunContext();
        if (!run_) {
            run_ = &own_;
            scope_.emplace(&own_);
        }
        previous_ = run_->errorSink;
        previousData_ = run_->errorSinkData;
        run_->errorSink = receiver;
        run_->errorSinkData = data;
    }
    ~RunReportSink() {
        run_->errorSink = previous_;
        run_->errorSinkData = previousData_;
    }
    RunReportSink(const RunReportSink&) = delete;
    RunReportSink& operator=(const RunReportSink&) = delete;

private:
    RunContext own_;
    RunContext* run_ = nullptr;
    std::optional<RunContextScope> scope_;
    LibraryErrorCallback previous_ = nullptr;
    void* previousData_ = nullptr;
};

}  // namespace pdftest
