// The engine's result codes; nothing is thrown across the engine's boundary.
#pragma once

enum EtsResult : int {
    ETS_DONE = 0,
    ETS_BAD_ARGUMENTS = 1,
    ETS_CANCELLED = 2,
    ETS_SCAN_FAILED = 3,
    ETS_WRITE_FAILED = 4,
    ETS_NOT_PERMITTED = 5,
    ETS_CANNOT_OPEN = 6,
    ETS_OUT_OF_MEMORY = 7,
    // A fault of the engine itself (an unexpected exception), logged with its text.
    ETS_INTERNAL_ERROR = 8,
};

// A one-line description of a result for people (front ends, logs).
const char* ets_result_text(int result);
