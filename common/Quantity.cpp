/*
 * Parses, converts, prints and compares measured values that carry a unit and, for ratios, a
 * per-unit. A table built once from name rows maps each UnitPair to its printing names and each
 * spelling back to its pair; Parse and FindUnit read it one way, UnitName the other. Convert goes
 * between lengths through inches, except that metric-to-metric scales by powers of ten, and it
 * treats ratios such as dots per inch by their per-unit. The setters and assignment call Notify
 * only when value or pair actually changes.
 */
#include "common/Quantity.h"

#include <cmath>
#include <locale>
#include <map>
#include <mutex>
#include <sstream>
#include <utility>
#include <vector>

#include "common/AsciiCase.h"

namespace Orvane {

namespace {

// One spelling of a pair; the same pair appears in several rows, one per abbreviation or spelling.
struct UnitRow {
    std::int32_t unit;
    std::int32_t per;
    std::string singular;
    std::string plural;  // empty: same as singular
};

struct UnitTable {
    // Filled with emplace, which keeps an existing key, so a pair prints with the first row listed
    // for it: (5, 0) prints as "cm", not "centimeter".
    std::map<UnitPair, std::pair<std::string, std::string>> names;  // first row of each pair
    std::map<std::string, UnitPair> index;                          // every singular and plural
};

std::vector<UnitRow> MakeRows() {
    std::vector<UnitRow> rows = {
        {1, 0, "%", ""},
        {1, 0, "percent", ""},
        {2, 0, "pixel", "pixels"},
        {3, 0, "line", "lines"},
        {5, 0, "cm", ""},
        {5, 0, "centimeter", "centimeters"},
        {5, 0, "centimetre", "centimetres"},
        {6, 0, "mm", ""},
        {6, 0, "millimeter", "millimeters"},
        {6, 0, "millimetre", "millimetres"},
        {4, 0, "m", ""},
        {4, 0, "meter", "meters"},
        {4, 0, "metre", "metres"},
        {7, 0, "in", ""},
        {7, 0, "inch", "inches"},
        {9, 0, "pica", "picas"},
        {10, 0, "pt", ""},
        {10, 0, "point", "points"},
        {8, 0, "ft", ""},
        {8, 0, "foot", "feet"},
    };
    // Per-unit spellings shared by the dot and line groups; each gives one short row and one row
    // per word.
    struct PerForm {
        std::int32_t per;
        const char* shortSuffix;  // after "dp" / "lp"
        std::vector<const char*> words;
    };
    const std::vector<PerForm> forms = {
        {7, "i", {"inch"}},
        {6, "mm", {"mm", "millimeter", "millimetre"}},
        {5, "cm", {"cm", "centimeter", "centimetre"}},
        {4, "m", {"meter", "metre"}},
        {9, "pica", {"pica"}},
        {10, "pt", {"point"}},
    };
    // For example, group 2 with the inch form yields "dpi" and "dot per inch"/"dots per inch", all
    // (2, 7); group 3 with the mm form yields "lpmm", (3, 6).
    for (const auto& group :
         {std::make_pair(2, std::string("dot")), std::make_pair(3, std::string("line"))}) {
        const std::string prefix = group.first == 2 ? "dp" : "lp";
        for (const PerForm& f : forms) {
            rows.push_back({group.first, f.per, prefix + f.shortSuffix, ""});
            for (const char* word : f.words) {
                rows.push_back({group.first, f.per, group.second + " per " + word,
                                group.second + "s per " + word});
            }
        }
    }
    return rows;
}

const UnitTable& Table() {
    // Built once (thread-safe local static); read-only afterwards.
    static const UnitTable* const table = [] {
        auto* t = new UnitTable;
        for (const UnitRow& row : MakeRows()) {
            const UnitPair pair(row.unit, row.per);
            // An empty plural stands for the singular, so "cm" is indexed once and printed the
            // same for any value.
            const std::string plural = row.plural.empty() ? row.singular : row.plural;
            t->names.emplace(pair, std::make_pair(row.singular, plural));
            t->index.emplace(row.singular, pair);
            t->index.emplace(plural, pair);
        }
        return t;
    }();
    return *table;
}

std::string FormatNumber(double value) {
    std::ostringstream out;
    // The classic locale fixes '.' as the decimal mark whatever the global locale; default stream
    // precision gives six significant digits, so 1.0/3 prints as "0.333333".
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}

// Inches in one unit of the code (codes 0 to 3 count as one inch).
double InchesPerUnit(std::int32_t code) {
    switch (code) {
        case Quantity::kMetre:
            return 39.37007874015748;
        case Quantity::kCentimetre:
            return 0.39370078740157477;
        case Quantity::kMillimetre:
            return 0.03937007874015748;
        case Quantity::kFoot:
            return 12.0;
        case Quantity::kPica:
            return 1.0 / 6.0;
        case Quantity::kPoint:
            return 1.0 / 72.0;
        default:
            return 1.0;
    }
}

double InchesToUnit(double inches, std::int32_t code) {
    switch (code) {
        case Quantity::kMetre:
            return inches * 0.0254;
        case Quantity::kCentimetre:
            return inches * 2.54;
        case Quantity::kMillimetre:
            return inches * 25.4;
        case Quantity::kFoot:
            return inches / 12.0;
        case Quantity::kPica:
            return inches * 6.0;
        case Quantity::kPoint:
            return inches * 72.0;
        default:
            return inches;
    }
}

double MetricFactor(std::int32_t code) {
    switch (code) {
        case Quantity::kCentimetre:
            return 100.0;
        case Quantity::kMillimetre:
            return 1000.0;
        default:
            return 1.0;
    }
}

// Examples: 2 cm to mm, both metric lengths, gives 2 * 1000 / 100 = 20; 2 in to pt gives s = 72,
// so 144; 300 dpi to dots per cm uses per-units 7 and 5, s = 2.54, so 300 / 2.54 ≈ 118.11.
double Convert(double value, UnitPair from, UnitPair to) {
    if (from == to) return value;
    // Percent is handled before any unit test, so 50 % converts to 0.5 whatever the target pair,
    // and 0.5 of anything to percent gives 50.
    if (Quantity::IsPercent(from)) return value / 100.0;
    if (Quantity::IsPercent(to)) return value * 100.0;
    if (Quantity::IsUnitless(from)) return value;
    const bool perLength = Quantity::IsPerLength(from);
    // A length and a ratio cannot be converted into each other; the value comes back unchanged
    // rather than failing.
    if (perLength != Quantity::IsPerLength(to)) return value;
    const std::int32_t f = perLength ? from.per : from.unit;
    const std::int32_t t = perLength ? to.per : to.unit;
    if (Quantity::IsMetric(from) && Quantity::IsMetric(to)) {
        // A ratio scales inversely to its per-unit: 100 dots per cm is 100 * 100 / 1000 = 10 dots
        // per mm.
        if (perLength) return value * MetricFactor(f) / MetricFactor(t);
        return value * MetricFactor(t) / MetricFactor(f);
    }
    // s is one source unit expressed in the target unit; for 1 m to inches, 39.37 inches per metre
    // kept as inches, so 1 m gives 39.37.
    const double s = InchesToUnit(InchesPerUnit(f), t);
    return perLength ? value / s : value * s;
}

// Reads blank-separated words to the end and joins them with single blanks.
std::string ReadUnitWords(std::istream& in) {
    std::string words, word;
    // Extraction skips any run of whitespace, so "dots   per inch" becomes "dots per inch" and
    // matches the table key.
    while (in >> word) {
        if (!words.empty()) words += ' ';
        words += word;
    }
    return words;
}

bool NextNonBlankIs(std::istream& in, char expected) {
    char c = 0;
    // Skips leading whitespace, so "3 / 4" is read like "3/4"; the character is consumed either
    // way.
    if (!(in >> c)) return false;
    return c == expected;
}

}  // namespace

void Quantity::BuildUnitTable() {
    (void)Table();
}

UnitPair Quantity::FindUnit(const std::string& text) {
    const UnitTable& t = Table();
    // A lookup of the raw text comes first so exact mixed-case spellings stay exact; only on a
    // miss is the lower-cased text tried.
    auto it = t.index.find(text);
    if (it != t.index.end()) return it->second;
    it = t.index.find(AsciiLower(text));
    if (it != t.index.end()) return it->second;
    return UnitPair(0, 0);
}

UnitPair Quantity::LookupUnit(const char* text) {
    if (text == nullptr) return UnitPair(0, 0);
    return FindUnit(std::string(text));
}

std::string Quantity::UnitName(UnitPair pair, bool plural) {
    const UnitTable& t = Table();
    auto it = t.names.find(pair);
    if (it == t.names.end()) return std::string();
    return plural ? it->second.second : it->second.first;
}

// Three forms are tried: "n/d" (3/4 in gives 0.75), a mixed number "w n/d" (1 1/2 inch gives 1.5),
// then a plain decimal (2.5 cm). The first form fails on "1 1/2" because the character after 1 is
// '1', not '/', and the second stream starts afresh.
bool Quantity::Parse(const char* text, UnitPair defaultPair, double& value, UnitPair& pair) {
    value = 0.0;
    pair = UnitPair(0, 0);
    const std::string source = text != nullptr ? text : "";
    std::string unitText;
    bool zeroDenominator = false;
    if (!source.empty()) {
        bool haveValue = false;
        if (source.find('/') != std::string::npos) {
            std::istringstream in(source);
            in.imbue(std::locale::classic());
            int n = 0, d = 0;
            if ((in >> n) && NextNonBlankIs(in, '/') && (in >> d)) {
                if (d == 0) {
                    zeroDenominator = true;
                } else {
                    value = static_cast<double>(n) / d;
                    haveValue = true;
                    unitText = ReadUnitWords(in);
                }
            } else {
                std::istringstream again(source);
                again.imbue(std::locale::classic());
                int w = 0;
                n = 0;
                d = 0;
                if ((again >> w) && (again >> n) && NextNonBlankIs(again, '/') && (again >> d) &&
                    n >= 0 && d >= 0) {
                    if (d == 0) {
                        zeroDenominator = true;
                    } else {
                        value = w + static_cast<double>(n) / d;
                        haveValue = true;
                        unitText = ReadUnitWords(again);
                    }
                }
            }
        }
        // A zero denominator would make infinity or NaN: the text does not parse.
        if (zeroDenominator) {
            value = 0.0;
            return false;
        }
        // Also reached when the text has a '/' that fits neither fraction form; a failed numeric
        // read leaves value 0 and no unit text.
        if (!haveValue) {
            std::istringstream in(source);
            in.imbue(std::locale::classic());
            double v = 0.0;
            if (in >> v) {
                value = v;
                unitText = ReadUnitWords(in);
            } else {
                value = 0.0;
            }
        }
    }
    // Unit text that is present always replaces the default, even when unknown, so "5 furlongs"
    // gives pair (0, 0) and false; a bare number keeps the default, and with a default of (0, 0)
    // it fails.
    if (IsValidPair(defaultPair)) pair = defaultPair;
    if (!unitText.empty()) pair = FindUnit(unitText);
    return pair != UnitPair(0, 0);
}

Quantity::Quantity(std::int32_t value, std::int32_t unit, std::int32_t perUnit)
    : value_(value), unit_(static_cast<std::uint32_t>(unit)), per_(perUnit), valid_(true) {}

Quantity::Quantity(double value, UnitPair pair)
    : value_(value), unit_(static_cast<std::uint32_t>(pair.unit)), per_(pair.per), valid_(true) {}

Quantity::Quantity(const Quantity& other)
    : Watched<Quantity>(other),
      value_(other.value_),
      unit_(other.unit_),
      per_(other.per_),
      valid_(other.valid_) {}

Quantity& Quantity::operator=(const Quantity& other) {
    if (this == &other) return *this;
    if (value_ == other.value_ && unit_ == other.unit_ && per_ == other.per_) return *this;
    value_ = other.value_;
    unit_ = other.unit_;
    per_ = other.per_;
    valid_ = other.valid_;
    Notify();
    return *this;
}

bool Quantity::Set(double value, UnitPair pair) {
    // An unchanged value and pair answers the stored flag without notifying.
    if (value == value_ && pair == GetUnitPair()) return valid_;
    value_ = value;
    unit_ = static_cast<std::uint32_t>(pair.unit);
    per_ = pair.per;
    valid_ = IsValidPair(pair);
    Notify();
    return valid_;
}

bool Quantity::SetFromText(const char* text) {
    double value = 0.0;
    UnitPair pair;
    // With no default pair, text such as "72" without a unit does not parse.
    const bool ok = Parse(text, UnitPair(0, 0), value, pair);
    // The flag is stored before the unchanged test, so a failed parse is recorded even when
    // nothing else changes; the failed value and pair are then stored and watchers told.
    valid_ = ok;
    if (ok && value == value_ && pair == GetUnitPair()) return ok;
    value_ = value;
    unit_ = static_cast<std::uint32_t>(pair.unit);
    per_ = pair.per;
    Notify();
    return ok;
}

std::string Quantity::ToString(bool withName) const {
    if (!valid_) return std::string();
    std::string text = FormatNumber(value_);
    if (withName) {
        // The plural is chosen unless the value is exactly 1: 1 pixel, 2 pixels, 0 pixels.
        const std::string name = UnitName(GetUnitPair(), value_ != 1.0);
        if (!name.empty()) text += ' ' + name;
    }
    return text;
}

std::string Quantity::ToStringIn(UnitPair pair, bool withName) const {
    if (!valid_) return std::string();
    const double converted = ConvertUnit(pair);
    std::string text = FormatNumber(converted);
    if (withName) {
        // Singular or plural follows the converted value, not the stored one.
        const std::string name = UnitName(pair, converted != 1.0);
        if (!name.empty()) text += ' ' + name;
    }
    return text;
}

double Quantity::ConvertUnit(UnitPair pair) const {
    return Convert(value_, GetUnitPair(), pair);
}

// The difference d is taken in one pair (dPair), then judged in a common scale; e.g. 300 dpi
// against 118.11 dots per cm converts the latter back to 300, d ≈ 0, equal.
bool Quantity::operator==(const Quantity& other) const {
    const UnitPair mine = GetUnitPair();
    const UnitPair theirs = other.GetUnitPair();
    if (IsPerLength(mine) != IsPerLength(theirs)) return false;

    double d = 0.0;
    UnitPair dPair = mine;
    const bool myPercent = IsPercent(mine);
    const bool theirPercent = IsPercent(theirs);
    if (myPercent == theirPercent) {
        if (value_ != 0.0) {
            const double converted = other.ConvertUnit(mine);
            // A converted value of 0 is treated as unconvertible, so the whole own value is the
            // difference.
            d = converted != 0.0 ? value_ - converted : value_;
        } else if (other.value_ != 0.0) {
            dPair = theirs;
            d = -other.value_;
        }
    } else if (theirPercent) {
        // Against a percentage, the other side is read as that share of this value: 10 in against
        // 100 % gives d = 0.
        d = value_ - value_ * other.value_ / 100.0;
    } else {
        dPair = theirs;
        d = other.value_ * (1.0 - value_ / 100.0);
    }
    d = std::fabs(d);

    // Percent, pixel and line values have no length to scale to, so the difference must be near
    // zero in absolute terms.
    if (mine.unit >= 1 && mine.unit <= 3 && mine.per == 0) return d < 1e-7;
    // Plain lengths are judged in points; a unitless difference passes through Convert unchanged
    // and is compared with 0.01 as it is.
    if (!IsPerLength(mine)) return Convert(d, dPair, UnitPair(kPoint, 0)) < 0.01;
    return Convert(d, dPair, UnitPair(kPixel, kInch)) < 1.0;
}

}  // namespace Orvane
