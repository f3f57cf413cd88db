// How the configuration model reports, its one way for errors: each report is a message of
// the logging framework, sent to the calling thread's current client with "Domain" "config",
// the text as "Message" (UTF-8; invalid bytes are shown as "?") and "Level" error (3) or debug
// (7). Nothing is thrown and nothing is shown from here: the program routes the domain's
// messages where its users see them (the window layer to the toolkit's error log, a job to
// its job log). The answer beside a report is an empty one (KompaxConfig.h).
#pragma once

#include <string>

namespace Orvane {

// "config".
extern const char kConfigLogDomain[];

void ReportConfigError(const std::string& text);
void ReportConfigDebug(const std::string& text);
// The translated form of a message template (through the installed ConfigToolkit).
std::string TranslateConfigText(const char* text);
// printf-style "%s" and "%d" substitution in order, for the model's own templates; other
// characters are copied as they are.
std::string FormatConfigText(const std::string& pattern, const std::string& a = std::string(),
                             const std::string& b = std::string());

}  // namespace Orvane
