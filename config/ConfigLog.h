// How the configuration model reports: errors go to the toolkit's error log, leftovers to
// its debug trace. Texts are UTF-8; invalid bytes are shown as "?".
#pragma once

#include <string>

namespace Orvane {

void ReportConfigError(const std::string& text);
void ReportConfigDebug(const std::string& text);
// The translated form of a message template (the catalogue's, else the text itself).
std::string TranslateConfigText(const char* text);
// printf-style "%s" and "%d" substitution in order, for the model's own templates; other
// characters are copied as they are.
std::string FormatConfigText(const std::string& pattern, const std::string& a = std::string(),
                             const std::string& b = std::string());

}  // namespace Orvane
