// A value of the filter language: a literal, an operation name, a field
// reference or a named constant, with its conversions.
#pragma once

#include <cstdint>
#include <string>

class COperand {
public:
    enum Kind {
        kEmpty = 0,
        kBool = 1,
        kInteger = 2,
        kString = 3,
        kOperator = 4,
        kFieldRef = 5,
        kConstant = 6,
    };

    COperand() = default;
    explicit COperand(bool value) : kind_(kBool), integer_(value ? 1 : 0) {}
    explicit COperand(std::int32_t value) : kind_(kInteger), integer_(value) {}
    explicit COperand(const std::string& text) : kind_(kString), text_(text) {}
    explicit COperand(const char* text) : kind_(kString), text_(text != nullptr ? text : "") {}
    // Kinds 4 to 6 (and 3) from a text.
    COperand(Kind kind, const std::string& text) : kind_(kind), text_(text) {}

    Kind GetKind() const { return kind_; }
    bool HoldsText() const { return kind_ >= kString; }
    std::int32_t GetInteger() const { return integer_; }
    const std::string& GetText() const { return text_; }

    // The conversions throw CStackMachineException, the filter language's one error type.
    // The text, or the decimal digits of an integer or bool; throws for kEmpty.
    std::string StringValue() const;
    // Bools and integers only; throws for every other kind.
    bool boolValue() const;
    // Bools, integers and texts read as a decimal integer; throws otherwise (a text that
    // does not read as a number included).
    std::int32_t IntegerValue() const;

    // A short form for diagnostics and tests: 3, true, 'x', MINUS, @Level, #ALF_LEVEL_ERROR.
    std::string Describe() const;

    friend bool operator==(const COperand& a, const COperand& b) {
        return a.kind_ == b.kind_ && a.integer_ == b.integer_ && a.text_ == b.text_;
    }

private:
    Kind kind_ = kEmpty;
    std::int32_t integer_ = 0;
    std::string text_;
};
