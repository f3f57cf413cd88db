// The error a filter raises while compiling or running.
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
