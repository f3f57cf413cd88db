#include "pdf/core/RunContext.h"

namespace {

thread_local RunContext* tCurrent = nullptr;

}  // namespace

RunContext* CurrentRunContext() {
    return tCurrent;
}

bool RunMemoryExhausted() {
    return tCurrent && tCurrent->memoryExhausted;
}

RunContextScope::RunContextScope(RunContext* context) : previous_(tCurrent) {
    tCurrent = context;
}

RunContextScope::~RunContextScope() {
    tCurrent = previous_;
}
