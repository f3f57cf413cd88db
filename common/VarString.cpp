/*
 * Keeps either an interned handle or an owned std::string in one variant; Assign picks the form
 * from the mode, and CStr reads whichever alternative is held. Comparison goes through CStr, so
 * the two forms of the same text compare equal.
 */
#include "common/VarString.h"

#include "common/AsciiCase.h"

namespace Orvane {

VarString::VarString(const char* text, int mode) {
    Assign(text, mode);
}

VarString::VarString(const std::string& text, int mode) {
    Assign(text.c_str(), mode);
}

void VarString::Assign(const std::string& text, int mode) {
    Assign(text.c_str(), mode);
}

void VarString::Assign(const char* text, int mode) {
    switch (mode) {
        case kIntern:
            // A null text gives an empty handle here, so CStr later answers null.
            value_ = RString(text);
            break;
        case kInternIfKnown: {
            // FindChars never inserts; a null or unknown text gives a null handle, so the key
            // falls back to a plain copy, and a null text becomes a plain empty string.
            RString found = RString::Registry::Instance().FindChars(text);
            if (!found.IsNull())
                value_ = found;
            else
                value_ = std::string(text != nullptr ? text : "");
            break;
        }
        case kPlain:
            value_ = std::string(text != nullptr ? text : "");
            break;
        default:
            break;
    }
}

const char* VarString::CStr() const noexcept {
    // The pointer form of boost::get answers null instead of throwing when the other alternative
    // is held.
    if (const RString* r = boost::get<RString>(&value_)) return r->CStr();
    return boost::get<std::string>(value_).c_str();
}

RString VarString::GetRString() const noexcept {
    if (const RString* r = boost::get<RString>(&value_)) return *r;
    return RString();
}

int VarString::Compare(const VarString& other) const noexcept {
    return AsciiCompareNoCase(CStr(), other.CStr());
}

}  // namespace Orvane
