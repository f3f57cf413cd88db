// A string key that holds either an interned text or a plain text it owns;
// keys compare by their texts without regard to ASCII letter case.
#pragma once

#include <string>

#include <boost/variant.hpp>

#include "common/RString.h"

namespace Orvane {

class VarString {
public:
    enum Mode {
        kIntern = 0,         // always intern
        kInternIfKnown = 1,  // interned copy when already registered, else plain
        kPlain = 2,          // a plain copy
    };

    // Alternative 0 with an empty handle.
    VarString() = default;
    VarString(const char* text, int mode);
    VarString(const std::string& text, int mode);
    VarString(const RString& text) : value_(text) {}  // NOLINT: implicit

    // Assigns under the mode; an unknown mode leaves the key unchanged.
    void Assign(const char* text, int mode);
    void Assign(const std::string& text, int mode);
    VarString& operator=(const RString& text) {
        value_ = text;
        return *this;
    }

    // The characters of whichever form is held; null for a default key.
    const char* CStr() const noexcept;
    // 0 when interned, 1 when plain.
    int Which() const noexcept { return value_.which(); }
    bool IsInterned() const noexcept { return value_.which() == 0; }
    // The interned handle; an empty handle when the key is plain.
    RString GetRString() const noexcept;

    // Case-insensitive (ASCII) three-way comparison of the texts.
    int Compare(const VarString& other) const noexcept;

    friend bool operator<(const VarString& a, const VarString& b) noexcept {
        return a.Compare(b) < 0;
    }
    friend bool operator==(const VarString& a, const VarString& b) noexcept {
        return a.Compare(b) == 0;
    }
    friend bool operator!=(const VarString& a, const VarString& b) noexcept {
        return a.Compare(b) != 0;
    }

private:
    boost::variant<RString, std::string> value_;
};

}  // namespace Orvane
