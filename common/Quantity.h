// A measured value with a unit and, for ratios such as dots per inch, a
// per-unit; parsed from and printed as text like "150 dpi". Observable.
#pragma once

#include <cstdint>
#include <string>

#include "common/Watched.h"

namespace Orvane {

struct UnitPair {
    std::int32_t unit = 0;
    std::int32_t per = 0;

    constexpr UnitPair() = default;
    constexpr UnitPair(std::int32_t u, std::int32_t p) : unit(u), per(p) {}

    friend constexpr bool operator==(UnitPair a, UnitPair b) {
        return a.unit == b.unit && a.per == b.per;
    }
    friend constexpr bool operator!=(UnitPair a, UnitPair b) { return !(a == b); }
    friend constexpr bool operator<(UnitPair a, UnitPair b) {
        return a.unit < b.unit || (a.unit == b.unit && a.per < b.per);
    }
};

class Quantity : public Watched<Quantity> {
public:
    enum Unit : std::int32_t {
        kNone = 0,
        kPercent = 1,
        kPixel = 2,
        kLine = 3,
        kMetre = 4,
        kCentimetre = 5,
        kMillimetre = 6,
        kInch = 7,
        kFoot = 8,
        kPica = 9,
        kPoint = 10,
    };

    Quantity() = default;
    Quantity(std::int32_t value, std::int32_t unit, std::int32_t perUnit);
    Quantity(double value, UnitPair pair);
    Quantity(const Quantity& other);
    // Copies and tells the watchers, unless value and pair are already equal.
    Quantity& operator=(const Quantity& other);
    ~Quantity() override = default;

    double GetValue() const { return value_; }
    UnitPair GetUnitPair() const { return UnitPair(unit_, per_); }
    bool IsValid() const { return valid_; }

    // Stores value and pair (validity by the valid-pair rule) and tells the
    // watchers; nothing happens when both are unchanged. Answers the valid flag.
    bool Set(double value, UnitPair pair);
    // Parses text such as "72 dpi"; answers whether it was a valid quantity.
    bool SetFromText(const char* text);

    // Six significant digits, then (when asked and the pair has a printing name)
    // a blank and the singular or plural name; empty when not valid.
    std::string ToString(bool withName) const;
    // The value converted to the pair, printed as by ToString.
    std::string ToStringIn(UnitPair pair, bool withName = false) const;
    double ConvertUnit(UnitPair pair) const;

    // Tolerant equality after conversion: 1e-7 for percent, pixels and lines,
    // 0.01 pt for lengths and plain values, 1 dpi for resolutions.
    bool operator==(const Quantity& other) const;
    bool operator!=(const Quantity& other) const { return !(*this == other); }

    // Parses text with a default pair; false when no known unit results.
    static bool Parse(const char* text, UnitPair defaultPair, double& value, UnitPair& pair);
    // Pair of a unit name (exact, then lower-cased); (0, 0) when unknown.
    static UnitPair LookupUnit(const char* text);
    static UnitPair FindUnit(const std::string& text);
    // Printing name of a pair; empty when it has none.
    static std::string UnitName(UnitPair pair, bool plural);
    static void BuildUnitTable();

    static bool IsPerLength(UnitPair p) { return p.unit >= 1 && p.unit <= 3 && p.per >= 4; }
    static bool IsMetric(UnitPair p) {
        const std::int32_t code = IsPerLength(p) ? p.per : p.unit;
        return code >= 4 && code <= 6;
    }
    static bool IsValidPair(UnitPair p) { return !(p.unit >= 4 && p.per >= 4); }
    static bool IsPercent(UnitPair p) { return p.unit == 1 && p.per == 0; }
    static bool IsUnitless(UnitPair p) { return p.unit == 0 && p.per == 0; }

private:
    double value_ = 0.0;
    std::uint32_t unit_ = 0;
    std::int32_t per_ = 0;
    bool valid_ = true;
};

}  // namespace Orvane
