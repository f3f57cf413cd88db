// Formatters turn a message's fields into one line of text: the abstract
// formatter, the function formatter with a growing buffer, and the template
// ("fancy") formatter that renders "Format" texts such as "%[xdpi|%.2f]".
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "common/RString.h"
#include "logging/LogMap.h"

class CALFClient;

class CALFFormatter {
public:
    explicit CALFFormatter(const Orvane::RString& name) : name_(name) {}
    CALFFormatter(const CALFFormatter&) = delete;
    CALFFormatter& operator=(const CALFFormatter&) = delete;
    virtual ~CALFFormatter() = default;

    const Orvane::RString& GetName() const { return name_; }

    // True when it produced the text; `out` is written only then.
    [[nodiscard]] virtual bool Format(CALFClient* client, const Orvane::LogInfo::Map& fields,
                                      std::string& out) = 0;
    // Format with the calling thread's current client.
    [[nodiscard]] bool FormatForCurrentClient(const Orvane::LogInfo::Map& fields, std::string& out);

private:
    Orvane::RString name_;
};

// Writes the text into `buffer` of `*size` characters; false asks for a larger
// buffer.
using ALFFormatFunction = bool (*)(CALFClient* client, const Orvane::LogInfo::Map& fields,
                                   char* buffer, std::size_t* size, int user);

class CALFFuncFormatter : public CALFFormatter {
public:
    CALFFuncFormatter(const Orvane::RString& name, ALFFormatFunction function, int user)
        : CALFFormatter(name), function_(function), user_(user) {}

    // Tries buffers of 256, 512 and 1024 characters.
    [[nodiscard]] bool Format(CALFClient* client, const Orvane::LogInfo::Map& fields,
                              std::string& out) override;

private:
    ALFFormatFunction function_;
    int user_;
};

class CALFFancyFormatter : public CALFFormatter {
public:
    explicit CALFFancyFormatter(const Orvane::RString& name) : CALFFormatter(name) {}

    // Renders "Format" (fields named as "%[name]" or "%[name|%spec]"), else the
    // "Message" text; false when neither exists or the template cannot render.
    [[nodiscard]] bool Format(CALFClient* client, const Orvane::LogInfo::Map& fields,
                              std::string& out) override;

    // The positional form of a template and the field names it uses, in order
    // ("%[a] %[b|%.2f]" becomes "%1% %2$.2f" with a, b). Exposed for tests.
    static std::string RewriteTemplate(const std::string& templ, std::vector<std::string>& names);
};

// Standard formatter names.
namespace ALFFormatterNames {
const Orvane::RString& Basic();  // "formatter:basic"
const Orvane::RString& Debug();  // "formatter:debug"
const Orvane::RString& Fancy();  // "formatter:fancy"
}  // namespace ALFFormatterNames

[[nodiscard]] bool ALFAddFuncFormatter(CALFClient* client, const Orvane::RString& name,
                                       ALFFormatFunction function, int user);
void ALFAddStandardFormatters(CALFClient* client);

[[nodiscard]] bool ALFFormatBasic(CALFClient* client, const Orvane::LogInfo::Map& fields,
                                  char* buffer, std::size_t* size, int user);
[[nodiscard]] bool ALFFormatDebug(CALFClient* client, const Orvane::LogInfo::Map& fields,
                                  char* buffer, std::size_t* size, int user);
[[nodiscard]] bool ALFFormatFancy(CALFClient* client, const Orvane::LogInfo::Map& fields,
                                  char* buffer, std::size_t* size, int user);
