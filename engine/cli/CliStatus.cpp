/*
 * Turns the engine's callbacks into status on a stream: on a terminal, a one-line progress bar
 * redrawn per phase; otherwise, one line per phase label. Every callback returns `Answer()`. The
 * callbacks carry `this` as their user pointer, so the object must stay at its address while they
 * are in use. `ClearLine` erases the bar so that other messages start at the line's beginning.
 */
#include "engine/cli/CliStatus.h"

#include <cmath>

// `CliRun` reports a run that finished while this is set as cancelled.
volatile std::sig_atomic_t g_cliCancelRequested = 0;

CliStatus::CliStatus(FILE* stream, bool terminal) : stream_(stream), terminal_(terminal) {
    callbacks_.user = this;
    callbacks_.begin = [](void* user) {
        CliStatus& s = Of(user);
        // The scan's begin follows its status line; the second begin starts the writing.
        if (++s.begins_ == 2) s.EnterPhase("Writing PDF...");
        return s.Answer();
    };
    callbacks_.end = [](void* user) { return Of(user).Answer(); };
    callbacks_.progress = [](void* user, double fraction) {
        CliStatus& s = Of(user);
        s.Draw(fraction);
        return s.Answer();
    };
    callbacks_.status = [](void* user, const char* text) {
        CliStatus& s = Of(user);
        s.EnterPhase(text ? text : "");
        return s.Answer();
    };
    callbacks_.check = [](void* user) { return Of(user).Answer(); };
}

void CliStatus::EnterPhase(const char* label) {
    label_ = label;
    phases_ += label_ + "\n";
    // Setting -1 makes the next `Draw` print even at 0%.
    lastPercent_ = -1;
    if (terminal_) {
        Draw(0);
    } else if (stream_) {
        fprintf(stream_, "%s\n", label);
        fflush(stream_);
    }
}

void CliStatus::Draw(double fraction) {
    if (!terminal_ || !stream_) return;
    // The negated test also turns NaN into 0.
    if (!(fraction >= 0)) fraction = 0;
    if (fraction > 1) fraction = 1;
    const int percent = static_cast<int>(std::floor(fraction * 100));
    if (percent == lastPercent_) return;
    lastPercent_ = percent;
    constexpr int kWidth = 30;
    // For example, 0.456 gives 45%, then 45*30/100 = 13 '#' and 17 '-'.
    const int filled = percent * kWidth / 100;
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(kWidth - filled), '-');
    // "\r" returns to the column start and "\033[K" erases the rest of the line.
    fprintf(stream_, "\r\033[K%-18s [%s] %3d%%", label_.c_str(), bar.c_str(), percent);
    fflush(stream_);
    barShown_ = true;
}

void CliStatus::ClearLine() {
    if (terminal_ && barShown_ && stream_) {
        fputs("\r\033[K", stream_);
        fflush(stream_);
        barShown_ = false;
        // Resetting forces a repaint at the next `Draw`, even at an unchanged percent.
        lastPercent_ = -1;
    }
}
