/*
 * Maps each result code to a fixed English text meant for people. Any code outside the enum, such
 * as 9 or a negative value, gets "Unknown error".
 */
#include "engine/base/EtsResult.h"

const char* ets_result_text(int result) {
    switch (result) {
        case ETS_DONE:
            return "Done";
        case ETS_BAD_ARGUMENTS:
            return "Internal argument error";
        case ETS_CANCELLED:
            return "Cancelled";
        case ETS_SCAN_FAILED:
            return "Error scanning PDF";
        case ETS_WRITE_FAILED:
            return "Error writing output PDF";
        case ETS_NOT_PERMITTED:
            return "Correct password needed to process encrypted PDF";
        case ETS_CANNOT_OPEN:
            return "Failed to open input PDF";
        case ETS_OUT_OF_MEMORY:
            return "Memory allocation error";
        case ETS_INTERNAL_ERROR:
            return "Internal error";
        default:
            return "Unknown error";
    }
}
