/*
 * Turns command-line arguments into the newline-separated text of absolute paths that a second
 * copy passes on, and splits such text back into paths.
 */
#include "app/ExecuteText.h"

namespace Orvane {
namespace Instance {

// For example, cwd "/home/u" and "a.pdf" give "/home/u/a.pdf". A cwd of "/home/u/" avoids a
// doubled slash.
std::string Absolute(const std::string& argument, const std::string& cwd) {
    if (argument.empty() || argument.front() == '/') return argument;
    if (!cwd.empty() && cwd.back() == '/') return cwd + argument;
    return cwd + "/" + argument;
}

std::string BuildExecuteText(const std::vector<std::string>& arguments, const std::string& cwd,
                             std::ostream& errors) {
    std::string text;
    for (const std::string& argument : arguments) {
        if (argument.empty()) continue;
        if (argument.find_first_of("\r\n") != std::string::npos) {
            errors << "pdfkompax: a file name holding a line end is not passed on: \"";
            // Line ends are written escaped, so the message stays on one line of the error stream.
            for (char c : argument) {
                if (c == '\n')
                    errors << "\\n";
                else if (c == '\r')
                    errors << "\\r";
                else
                    errors << c;
            }
            errors << "\"\n";
            continue;
        }
        text += Absolute(argument, cwd);
        text += '\n';
    }
    return text;
}

std::vector<std::string> SplitExecuteText(const std::string& text) {
    std::vector<std::string> files;
    std::string::size_type start = 0;
    // The <= test handles the piece after the last line end. For example, "/a\r\n/b" splits into
    // "/a", "" and "/b", and the empty piece is dropped.
    while (start <= text.size()) {
        std::string::size_type end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        if (end > start && text[start] == '/') files.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return files;
}

}  // namespace Instance
}  // namespace Orvane
