#include "logging/ALFErrorLine.h"

#include <cstdio>
#include <string>

void ALFWriteErrorLine(const char* text) noexcept {
    try {
        // One write per line keeps lines of several threads apart.
        std::string line = "ALF Error: ";
        line += text != nullptr ? text : "";
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    } catch (...) {
    }
}
