// Texts the common library reads from settings files: quantities with unit
// words and base64 (a configuration's icon). Any input must parse or fail
// quietly, with finite values and bounded output.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/Base64.h"
#include "common/Quantity.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Orvane::Quantity q;
    if (q.SetFromText(text.c_str())) {
        if (!std::isfinite(q.GetValue())) std::abort();
        (void)q.ToString(true);
        (void)q.ToStringIn(Orvane::UnitPair(2, 7), true);
        (void)(q == Orvane::Quantity(150, 2, 7));
    }
    std::string out;
    Orvane::Base64Decode(text.data(), text.size(), out, size % 2 == 0);
    if (out.size() > size) std::abort();
    return 0;
}
