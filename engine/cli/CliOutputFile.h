// The output of pdfkompax-cli is written under a temporary name beside its final path and
// renamed into place only when the run succeeded.
#pragma once

#include <string>

// Whether the two paths name one existing file, through symbolic or hard links too.
bool CliSameFile(const std::string& a, const std::string& b);

// Removes the temporary file of the output now being written, if any; safe inside a signal
// handler and at exit, so that no way out of the process leaves it behind.
void CliRemovePendingOutput();

class CliTemporaryOutput {
public:
    CliTemporaryOutput() = default;
    CliTemporaryOutput(const CliTemporaryOutput&) = delete;
    CliTemporaryOutput& operator=(const CliTemporaryOutput&) = delete;
    // Removes the temporary file unless it was committed.
    ~CliTemporaryOutput();

    // Creates an empty file of a unique name in the final path's folder.
    [[nodiscard]] bool Create(const std::string& finalPath, std::string* error);
    const std::string& Path() const { return path_; }
    // Gives the file the permissions of a new file (or those of the file it replaces) and
    // renames it over the final path. With replace false an existing final path is left
    // as it is (checked atomically), the commit fails and *exists is set.
    [[nodiscard]] bool Commit(std::string* error, bool replace = true, bool* exists = nullptr);
    // Removes the temporary file now.
    void Discard();

private:
    std::string path_;
    std::string finalPath_;
    bool committed_ = false;
};
