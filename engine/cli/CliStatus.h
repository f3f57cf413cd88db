// The status callbacks of pdfkompax-cli: a progress bar on a terminal (a plain line per
// phase otherwise), and a stop answer once a cancel was requested (Ctrl-C).
#pragma once

#include <csignal>
#include <cstdio>
#include <string>

#include "engine/base/EtsStatusCallbacks.h"

// Set by the signal handler; every callback answers "stop" while it is set.
extern volatile std::sig_atomic_t g_cliCancelRequested;

class CliStatus {
public:
    CliStatus(FILE* stream, bool terminal);
    CliStatus(const CliStatus&) = delete;
    CliStatus& operator=(const CliStatus&) = delete;

    EtsStatusCallbacks* Callbacks() { return &callbacks_; }
    // Clears the bar so that a message line can be written.
    void ClearLine();
    // The phases seen so far, one per line ("Scanning PDF...", ...).
    const std::string& PhaseLog() const { return phases_; }

private:
    static CliStatus& Of(void* user) { return *static_cast<CliStatus*>(user); }
    int Answer() const { return g_cliCancelRequested ? -1 : 0; }
    void EnterPhase(const char* label);
    void Draw(double fraction);

    FILE* stream_;
    bool terminal_;
    EtsStatusCallbacks callbacks_;
    int begins_ = 0;
    std::string label_;
    std::string phases_;
    bool barShown_ = false;
    int lastPercent_ = -1;
};
