// Message templates and per-field format specs over arbitrary text. Templates
// may fail, but nothing may throw out of a value's text or crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "logging/ALFFormatter.h"
#include "logging/LogMap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Orvane::LogInfo::Map m(6);
    m["a"] = 42;
    m["r"] = 72.5;
    m["t"] = "text";
    m["u"] = 18446744073709551615ULL;
    m["q"] = Orvane::Quantity(150, 2, 7);
    m["when"] = boost::posix_time::ptime(boost::gregorian::date(2026, 12, 11));
    m["took"] = boost::posix_time::seconds(5);
    m["Format"] = text.c_str();
    CALFFancyFormatter fancy(Orvane::RString("fuzz"));
    std::string out;
    // Most templates the fuzzer makes do not render: only a crash or a hang is a finding.
    static_cast<void>(fancy.Format(nullptr, m, out));
    for (const auto& field : m) (void)field.second.ToCStr(text.c_str());
    return 0;
}
