#include "config/OutputName.h"

#include "config/ConfigLog.h"

namespace Orvane {

std::string OutputSuffixProblem(const std::string& suffix) {
    if (suffix.find('/') != std::string::npos)
        return TranslateConfigText("The file suffix must not contain \"/\".");
    if (suffix.find('\0') != std::string::npos)
        return TranslateConfigText("The file suffix must not contain a NUL character.");
    return std::string();
}

std::string SuffixedName(const std::string& baseName, const std::string& suffix,
                         const std::string& extension) {
    return baseName + suffix + extension;
}

std::string OutputNameProblem(const std::string& name) {
    if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos ||
        name.empty() || name == "." || name == "..")
        return FormatConfigText(TranslateConfigText("\"%s\" cannot name a file in a folder."),
                                name);
    if (name.size() > kMaxFileNameBytes)
        return FormatConfigText(
            TranslateConfigText("The output's name would be %d bytes long; a file name holds "
                                "at most 255 bytes: %s"),
            std::to_string(name.size()), name);
    return std::string();
}

}  // namespace Orvane
