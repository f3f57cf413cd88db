/*
 * Creates the output under a hidden temporary name in the final path's folder, then renames it
 * into place once the run succeeds. `Create` makes the empty file with `mkstemp` and records its
 * name in a fixed buffer plus a flag, so `CliRemovePendingOutput` can unlink it from a signal
 * handler or at exit without allocating. `Commit` sets permissions and then renames, either
 * replacing the final file or refusing when one already exists. `Discard` and the destructor
 * remove an uncommitted file. Calls go `Create`, then writing to `Path()`, then `Commit` or
 * `Discard`.
 */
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
    // The flag is cleared before copying, so a signal arriving mid-copy never unlinks a
    // half-written path; a path of 4096 bytes or more is never recorded.
    gPending = 0;
    if (path.empty() || path.size() >= sizeof(gPendingPath)) return;
    std::memcpy(gPendingPath, path.c_str(), path.size() + 1);
    gPending = 1;
}

}  // namespace

void CliRemovePendingOutput() {
    if (gPending) {
        // Clearing first means a later call, such as at exit after a signal, does not unlink
        // again.
        gPending = 0;
        unlink(gPendingPath);
    }
}

bool CliSameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    const bool same = fs::equivalent(fs::path(a), fs::path(b), ec);
    // Failing to look at either path counts as not the same file.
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
    // For example, "out/doc.pdf" gives "out/.doc.pdf.XXXXXX" and "doc.pdf" gives
    // "./.doc.pdf.XXXXXX"; the same folder keeps the rename on one file system.
    std::string templ =
        (folder.empty() ? std::string(".") : folder.string()) + "/." + name + ".XXXXXX";
    // `mkstemp` rewrites the XXXXXX in place, so it needs a writable buffer.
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

namespace {

// rename() that fails with EEXIST instead of replacing; on file systems without the
// atomic form, a check just before the rename.
int RenameNoReplace(const char* from, const char* to) {
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    // `EINVAL` or `ENOSYS` mean the no-replace form is unsupported; any other error is returned as
    // it is.
    if (errno != EINVAL && errno != ENOSYS) return -1;
    struct stat existing;
    if (lstat(to, &existing) == 0) {
        errno = EEXIST;
        return -1;
    }
    return rename(from, to);
}

}  // namespace

bool CliTemporaryOutput::Commit(std::string* error, bool replace, bool* exists) {
    if (exists) *exists = false;
    if (path_.empty()) return false;
    struct stat old;
    mode_t mode;
    // A replaced regular file keeps its bits, e.g. 0600 stays 0600; otherwise umask 022 gives
    // 0644.
    if (stat(finalPath_.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        mode = old.st_mode & 07777;
    } else {
        // The umask can only be read by setting it, so it is restored at once.
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    // `mkstemp` creates the file as 0600, so without this the output would be readable by its
    // owner only.
    chmod(path_.c_str(), mode);
    const int renamed = replace ? rename(path_.c_str(), finalPath_.c_str())
                                : RenameNoReplace(path_.c_str(), finalPath_.c_str());
    if (renamed != 0) {
        if (!replace && errno == EEXIST) {
            if (exists) *exists = true;
            if (error) *error = "'" + finalPath_ + "' exists already and was left as it is";
            return false;
        }
        if (error)
            *error = "cannot rename the output into '" + finalPath_ + "': " + strerror(errno);
        return false;
    }
    // The temporary name no longer exists after the rename, so pending removal must not act on it.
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
