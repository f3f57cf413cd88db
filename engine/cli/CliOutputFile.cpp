#include "engine/cli/CliOutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The temporary file being written, for removal from a signal handler or at exit: a fixed
// buffer and a flag, nothing that allocates.
char gPendingPath[4096];
volatile std::sig_atomic_t gPending = 0;

void SetPending(const std::string& path) {
    gPending = 0;
    if (path.empty() || path.size() >= sizeof(gPendingPath)) return;
    std::memcpy(gPendingPath, path.c_str(), path.size() + 1);
    gPending = 1;
}

}  // namespace

void CliRemovePendingOutput() {
    if (gPending) {
        gPending = 0;
        unlink(gPendingPath);
    }
}

bool CliSameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    const bool same = fs::equivalent(fs::path(a), fs::path(b), ec);
    return !ec && same;
}

CliTemporaryOutput::~CliTemporaryOutput() {
    Discard();
}

bool CliTemporaryOutput::Create(const std::string& finalPath, std::string* error) {
    Discard();
    finalPath_ = finalPath;
    committed_ = false;
    fs::path target(finalPath);
    fs::path folder = target.parent_path();
    std::string name = target.filename().string();
    if (name.empty()) {
        if (error) *error = "the output '" + finalPath + "' names no file";
        return false;
    }
    std::string templ =
        (folder.empty() ? std::string(".") : folder.string()) + "/." + name + ".XXXXXX";
    std::vector<char> buffer(templ.begin(), templ.end());
    buffer.push_back('\0');
    int fd = mkstemp(buffer.data());
    if (fd < 0) {
        if (error) *error = "cannot create a file beside '" + finalPath + "': " + strerror(errno);
        return false;
    }
    close(fd);
    path_ = buffer.data();
    SetPending(path_);
    return true;
}

bool CliTemporaryOutput::Commit(std::string* error) {
    if (path_.empty()) return false;
    struct stat old;
    mode_t mode;
    if (stat(finalPath_.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        mode = old.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    chmod(path_.c_str(), mode);
    if (rename(path_.c_str(), finalPath_.c_str()) != 0) {
        if (error)
            *error = "cannot rename the output into '" + finalPath_ + "': " + strerror(errno);
        return false;
    }
    gPending = 0;
    committed_ = true;
    path_.clear();
    return true;
}

void CliTemporaryOutput::Discard() {
    if (!path_.empty()) gPending = 0;
    if (!path_.empty() && !committed_) unlink(path_.c_str());
    path_.clear();
}
