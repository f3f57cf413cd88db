// A compiled filter expression: a program of operands in reverse Polish order,
// run against a message's fields.
#pragma once

#include <vector>

#include "logging/LogMap.h"
#include "logging/Operand.h"
#include "logging/StackMachineException.h"

class CStackMachine {
public:
    CStackMachine() = default;
    // Compiles the text; throws CStackMachineException on a token or syntax error.
    explicit CStackMachine(const char* filter);

    // False (program left empty) for a missing or empty text; otherwise clears
    // the program, compiles and answers true. Throws on errors.
    bool Compile(const char* filter);

    // Runs the program; throws CStackMachineException when the expression cannot be
    // evaluated (a text that does not read as a number included).
    COperand Run(const Orvane::LogInfo::Map& fields) const;

    const std::vector<COperand>& GetProgram() const { return program_; }
    void Append(const COperand& operand) { program_.push_back(operand); }
    void Clear() { program_.clear(); }

    // The value of a named constant (level names, any letter case).
    [[nodiscard]] static bool LookupConstant(const char* name, std::int32_t& value);

private:
    std::vector<COperand> program_;
};
