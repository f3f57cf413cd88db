// The reading library's run for one fuzz input: its reports are dropped unformatted, and its
// streams (and CMaps) are bounded low so that each input stays cheap.
#pragma once

#include <cstdint>

#include "pdf/core/RunContext.h"

class FuzzRun {
public:
    explicit FuzzRun(uint64_t decodedSizeLimit, int cMapSubTableLimit = 0) : scope_(&context_) {
        context_.quietErrors = true;
        context_.decodedSizeLimit = decodedSizeLimit;
        context_.cMapSubTableLimit = cMapSubTableLimit;
    }
    FuzzRun(const FuzzRun&) = delete;
    FuzzRun& operator=(const FuzzRun&) = delete;

private:
    RunContext context_;
    RunContextScope scope_;
};
