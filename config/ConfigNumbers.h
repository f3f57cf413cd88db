// Locale-independent number texts of settings: the process locale (GTK sets one) never
// changes how a number is written or read.
#pragma once

#include <cstdint>
#include <string>

namespace Orvane {

// The whole text as a decimal integer (an optional sign); false on anything else or on
// overflow.
[[nodiscard]] bool ParseConfigInt(const std::string& text, std::int32_t& out);
// The whole text as a finite float or double; false on anything else or out of range.
[[nodiscard]] bool ParseConfigFloat(const std::string& text, float& out);
[[nodiscard]] bool ParseConfigDouble(const std::string& text, double& out);
// A float with 9 significant digits, general notation (1.1f gives "1.10000002").
std::string FormatConfigFloat(float value);

}  // namespace Orvane
