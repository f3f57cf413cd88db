// The filter language over arbitrary text: tokenizer, parser and stack machine.
// Every failure must surface as a std::exception; nothing may crash or hang.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "logging/StackMachine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Orvane::LogInfo::Map* const fields = [] {
        auto* m = new Orvane::LogInfo::Map(3);
        (*m)["Message"] = "disk full";
        (*m)["Host"] = "PC1";
        (*m)["Count"] = -2147483647;
        (*m)["Ratio"] = 0.5;
        return m;
    }();
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        CStackMachine machine(text.c_str());
        const COperand result = machine.Run(*fields);
        (void)result.boolValue();
    } catch (const std::exception&) {
    }
    return 0;
}
