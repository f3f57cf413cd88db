// Command lines for tests that ask the oracle tools (qpdf, mutool, ...) and read what they
// print: one place for running them and for reading their exit status.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

// Runs a shell command line as given and answers what it wrote to standard output;
// status, when given, receives its exit status (-1 when it did not exit normally).
inline std::string RunShellCommand(const std::string& command, int* status = nullptr) {
    std::string text;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) text.append(buf, n);
    int rc = pclose(p);
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return text;
}

namespace kompax_test {

// The command's standard output and error output together.
inline std::string Shell(const std::string& command, int* status = nullptr) {
    return RunShellCommand(command + " 2>&1", status);
}

// The command's standard output alone; its error output is dropped.
inline std::string ShellQuiet(const std::string& command, int* status = nullptr) {
    return RunShellCommand(command + " 2>/dev/null", status);
}

}  // namespace kompax_test
