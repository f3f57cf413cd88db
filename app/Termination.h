// Clean termination on SIGTERM, SIGINT and SIGHUP: the toolkit notes the signal and runs
// the handler later on the GUI thread, where the program ends as closing the main window
// does, without the question. Open modal dialogs are ended first, as cancelled.
#pragma once

#include <vector>

class wxDialog;

namespace Orvane {

// Every dialog being shown modally, native ones (message boxes, file choosers) included,
// innermost last.
class OpenModalDialogs {
public:
    static OpenModalDialogs& Get();
    bool Any() const;
    // Ends each as cancelled, innermost first: the toolkit's own dialogs through EndModal,
    // native GTK dialogs with the cancel response. Their ShowModal returns once control is
    // back in their loop.
    void EndAll();

    OpenModalDialogs(const OpenModalDialogs&) = delete;
    OpenModalDialogs& operator=(const OpenModalDialogs&) = delete;

private:
    OpenModalDialogs();
    class Hook;
    Hook* hook_;
};

// The handler the toolkit calls (on the GUI thread) for SIGTERM, SIGINT and SIGHUP.
using TerminationHandler = void (*)(int signal);
// False when the toolkit refused one of the signals.
[[nodiscard]] bool InstallTerminationHandler(TerminationHandler handler);

}  // namespace Orvane
