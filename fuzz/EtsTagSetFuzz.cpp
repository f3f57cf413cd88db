// The engine's option texts: a command line parsed into the engine's tag set (aliases,
// quoting, every tag type's validation), the option record read from it, the set written
// out; and the same bytes as a front-end argument vector split at zero bytes.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/cli/CliArguments.h"
#include "engine/options/EtsOptionTable.h"
#include "engine/options/EtsOptions.h"
#include "engine/options/EtsTagSet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);

    EtsTagSet* set = etsopt_initialize(ets_option_table(), 0);
    if (!set) return 0;
    const std::string line = text.substr(0, text.find('\0'));
    // The input is any text: refusals are expected, and what follows runs over whatever the
    // parse and the reading left.
    static_cast<void>(etsopt_rdcmd(set, line.c_str(), (size & 1) ? ETS_SET_BOOL_NO_VALUE : 0));
    EtsOptions options;
    static_cast<void>(ets_options_from_tags(&options, set));
    static FILE* sink = fopen("/dev/null", "w");
    if (sink) static_cast<void>(etsopt_write(set, sink, static_cast<unsigned>(size) & 0x14));
    etsopt_free(set);

    std::vector<std::string> pieces{"pdfkompax-cli"};
    size_t start = 0;
    while (start <= text.size() && pieces.size() < 64) {
        size_t end = text.find('\0', start);
        if (end == std::string::npos) end = text.size();
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    std::vector<const char*> argv;
    for (const auto& p : pieces) argv.push_back(p.c_str());
    CliArguments args = ParseCliArguments(static_cast<int>(argv.size()), argv.data());
    (void)args;
    return 0;
}
