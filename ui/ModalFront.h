// Keeps a modal dialog above every window of the program while it is shown. A modal dialog
// blocks the input of all the program's windows, yet the window manager still raises the one
// the user clicks: the dialog would then hide behind it (the queue window over a message
// meant for the main window), with nothing to answer in sight. When another window of the
// program becomes the active one while a modal dialog is shown, the dialog comes back to the
// front above it.
#pragma once

class wxWindow;

namespace Orvane {

// Installs the keeper for the rest of the process (once; later calls do nothing). GUI thread.
void KeepModalDialogsInFront();

// The window of the program in front (the active top-level window), to be a modal dialog's
// parent; `fallback` when none of the program's windows is active.
wxWindow* FrontWindow(wxWindow* fallback);

}  // namespace Orvane
