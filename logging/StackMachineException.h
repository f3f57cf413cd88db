// The filter language's one error type: what a filter raises while compiling or running
// (tokens, syntax, operand conversions, arithmetic). Routes catch it and report it as an
// "ALF Error: " line (ALFRoute.h); it never leaves the framework's boundary.
#pragma once

#include <exception>
#include <string>
#include <utility>

class CStackMachineException : public std::exception {
public:
    explicit CStackMachineException(std::string text) : text_(std::move(text)) {}
    const char* what() const noexcept override { return text_.c_str(); }

private:
    std::string text_;
};
