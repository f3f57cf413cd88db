// Previous-version settings documents made from dotted key paths, for the import tests.
#pragma once

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace kompax_test {
namespace version4 {

using Entries = std::map<std::string, std::string>;

// Every key a mapping row needs, with plain values.
inline Entries Complete() {
    // Every value is a string, booleans and numbers included, because Document writes each leaf
    // with type "string".
    return {
        {"basic.viewer.tiger", "true"},
        {"basic.viewer.panther", "false"},
        {"basic.viewer.iPhone", "false"},
        {"basic.viewer.acrobatFive", "false"},
        {"basic.viewer.acrobatSix", "false"},
        {"basic.viewer.acrobatSeven", "true"},
        {"advanced.monochrome.imageResolution", "200"},
        {"advanced.monochrome.imageCompression", "1"},
        {"advanced.color.imageResolution", "96"},
        {"advanced.color.imageCompression", "2"},
        {"advanced.color.imageJPEGQuality", "70"},
        {"advanced.misc.removePrivateApplicationData", "true"},
        {"advanced.misc.removeMetadata", "true"},
        {"advanced.misc.removeTagging", "true"},
        {"advanced.misc.removeBase14Fonts", "false"},
        {"basic.security.protected", "false"},
        {"basic.security.doNotAllowExtraction", "false"},
        {"basic.security.doNotAllowChanges", "false"},
        {"basic.security.doNotAllowPrinting", "false"},
        {"basic.security.requireDocumentOpenPassword", "false"},
        {"basic.security.documentOpenPassword", ""},
        {"basic.security.password", ""},
        {"common.output.addSuffix", "false"},
        {"common.output.suffix", ""},
        {"common.output.savingURL", ""},
    };
}

// Only &, < and " are replaced, the characters that matter inside a double-quoted attribute; for
// example a<"b becomes a&lt;&quot;b, while > and apostrophes pass through unchanged.
inline std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '"')
            out += "&quot;";
        else
            out += c;
    }
    return out;
}

// Nested dictionaries from dotted paths (keys in map order, so siblings share a parent).
inline std::string Document(const Entries& entries) {
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<settings>";
    // Names of the dictionary entries now open, outermost first.
    std::vector<std::string> open;
    for (const auto& e : entries) {
        std::vector<std::string> parts;
        std::stringstream split(e.first);
        std::string part;
        while (std::getline(split, part, '.')) parts.push_back(part);
        // Counts the leading dictionary names shared with what is open; the common + 1 bound keeps
        // the leaf name out. After advanced.color.imageResolution, open is [advanced, color], so
        // advanced.misc.removeBase14Fonts gives 1: color is closed and misc is opened.
        std::size_t common = 0;
        while (common < open.size() && common + 1 < parts.size() && open[common] == parts[common])
            ++common;
        // Closes the dictionaries this key does not share, deepest first.
        while (open.size() > common) {
            out << "</entry>";
            open.pop_back();
        }
        // Opens the missing dictionaries down to the leaf's parent; a key without dots opens none
        // and lands directly under settings.
        for (std::size_t i = common; i + 1 < parts.size(); ++i) {
            out << "<entry name=\"" << parts[i] << "\" type=\"dictionary\">";
            open.push_back(parts[i]);
        }
        out << "<entry name=\"" << parts.back() << "\" type=\"string\" value=\"" << Escape(e.second)
            << "\"/>";
    }
    // Closes whatever is still open after the last key, before the root element is closed.
    while (!open.empty()) {
        out << "</entry>";
        open.pop_back();
    }
    out << "</settings>\n";
    return out.str();
}

}  // namespace version4
}  // namespace kompax_test
