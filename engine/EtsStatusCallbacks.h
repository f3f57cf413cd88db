// The record through which a caller watches and stops an engine run. Its address travels as
// the value of the pointer tag "StatusCallbacks"; the engine never copies or frees it.
#pragma once

struct EtsStatusCallbacks {
    void* user = nullptr;
    // Each answers 0 to go on; any other answer asks the engine to stop.
    int (*begin)(void* user) = nullptr;
    int (*end)(void* user) = nullptr;
    int (*progress)(void* user, double fraction) = nullptr;
    int (*status)(void* user, const char* text) = nullptr;
    int (*check)(void* user) = nullptr;
};
