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

// Calls of a run's callbacks that are safe without a record or with an empty slot: nothing is
// called and the answer is 0.
inline int ets_cb_begin(const EtsStatusCallbacks* cb) {
    return (cb && cb->begin) ? cb->begin(cb->user) : 0;
}
inline int ets_cb_end(const EtsStatusCallbacks* cb) {
    return (cb && cb->end) ? cb->end(cb->user) : 0;
}
inline int ets_cb_progress(const EtsStatusCallbacks* cb, double fraction) {
    return (cb && cb->progress) ? cb->progress(cb->user, fraction) : 0;
}
inline int ets_cb_status(const EtsStatusCallbacks* cb, const char* text) {
    return (cb && cb->status) ? cb->status(cb->user, text) : 0;
}
inline int ets_cb_check(const EtsStatusCallbacks* cb) {
    return (cb && cb->check) ? cb->check(cb->user) : 0;
}
