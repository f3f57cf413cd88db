// Hands an output file to the desktop: opened with the default application, or shown
// selected in the file manager. Programs are started from argument vectors only (never a
// shell or a command text), and every failure is reported to the user.
#pragma once

#include <wx/string.h>

#include <functional>
#include <string>

namespace Orvane {

// Where failures go: by default the toolkit's error log (a message box in the program).
using ShellReporter = std::function<void(const wxString& message)>;
void SetShellReporter(ShellReporter reporter);
void ReportShellFailure(const wxString& message);

// Starts `xdg-open <path>` without waiting. A program that cannot be started, or that ends
// with a non-zero status, is reported; without xdg-open on PATH the report says so. False
// when it could not be started.
bool OpenWithDefaultApplication(const std::string& path);

// Asks the file manager to show the file selected (org.freedesktop.FileManager1.ShowItems
// with the file's URI on the session bus); when no file manager answers, opens the file's
// folder with xdg-open. False when neither could be started (reported as no file manager or
// xdg-open found when neither is there).
bool ShowInFileManager(const std::string& path);

// The file URI of an absolute path: every byte outside the unreserved characters and "/"
// percent-encoded, so the URI is plain ASCII.
std::string FileUri(const std::string& path);

// The session-bus call alone; false (with the reason) when no file manager took it.
bool CallFileManagerShowItems(const std::string& uri, std::string& error);

}  // namespace Orvane
