/*
 * Converts filter-language operands between kinds for the stack machine's operations and renders
 * them for diagnostics. Every failed conversion throws CStackMachineException.
 */
#include "logging/Operand.h"

#include <charconv>

#include "logging/StackMachineException.h"

namespace {

// An optional sign and decimal digits, nothing else, within the 32-bit range.
bool ReadInteger(const std::string& text, std::int32_t& out) {
    const char* first = text.data();
    const char* last = first + text.size();
    // std::from_chars rejects a leading '+', so it is skipped here. "+-5" is refused explicitly
    // because from_chars would otherwise accept the "-5" left over.
    if (first != last && *first == '+') {
        ++first;
        if (first != last && *first == '-') return false;
    }
    if (first == last) return false;
    std::int32_t value = 0;
    auto res = std::from_chars(first, last, value);
    // Leading spaces, trailing text and values past 2147483647 all fail here, so "12a" and
    // "2147483648" are refused.
    if (res.ec != std::errc() || res.ptr != last) return false;
    out = value;
    return true;
}

}  // namespace

std::string COperand::StringValue() const {
    switch (kind_) {
        case kEmpty:
            throw CStackMachineException("COperand::StringValue() cannot get a string.");
        case kBool:
        case kInteger:
            // A bool gives "1" or "0", not "true" or "false".
            return std::to_string(integer_);
        default:
            return text_;
    }
}

bool COperand::boolValue() const {
    if (kind_ == kBool || kind_ == kInteger) return integer_ != 0;
    throw CStackMachineException("COperand::boolValue() cannot get a bool.");
}

std::int32_t COperand::IntegerValue() const {
    switch (kind_) {
        case kBool:
        case kInteger:
            return integer_;
        case kString: {
            std::int32_t value = 0;
            if (!ReadInteger(text_, value)) {
                // At most 64 characters of the text go into the message.
                std::string shown = text_.substr(0, 64);
                throw CStackMachineException("cannot read an integer from \"" + shown + "\"");
            }
            return value;
        }
        default:
            throw CStackMachineException("COperand::StringValue() cannot get an integer.");
    }
}

std::string COperand::Describe() const {
    switch (kind_) {
        case kEmpty:
            return "<empty>";
        case kBool:
            return integer_ != 0 ? "true" : "false";
        case kInteger:
            return std::to_string(integer_);
        case kString:
            // The text is quoted as it is, with no escaping of quotes inside it.
            return "'" + text_ + "'";
        case kOperator:
            return text_;
        case kFieldRef:
            return "@" + text_;
        case kConstant:
            return "#" + text_;
    }
    return "?";
}
