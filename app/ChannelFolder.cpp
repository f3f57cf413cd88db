/*
 * Works out where the single-instance lock file and socket live for this user, creates that folder
 * when it is missing and accepts it only when its checks pass. Callers take the path from
 * ChannelFolderPath, pass it to PrepareChannelFolder, and join LockFileName or SocketFileName to
 * it.
 */
#include "app/ChannelFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Orvane {
namespace Instance {

const char kChannelName[] = "PDF Kompax";

namespace {

// A variable that is unset or relative counts as absent, so the caller falls back to the next
// choice.
const char* AbsoluteEnv(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] == '/' ? value : nullptr;
}

// Keeps the special bits as well as the permissions, so a folder with mode 01700 shows as "1700".
std::string OctalMode(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

}  // namespace

std::string ChannelFolderPath() {
    if (const char* runtime = AbsoluteEnv("XDG_RUNTIME_DIR"))
        return std::string(runtime) + "/" + kChannelName;
    const char* tmp = AbsoluteEnv("TMPDIR");
    std::string base = tmp != nullptr ? tmp : "/tmp";
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    if (base != "/") base += '/';
    return base + "pdfkompax-" + std::to_string(static_cast<unsigned long>(::geteuid()));
}

bool PrepareChannelFolder(const std::string& folder, std::string* why) {
    std::string reason;
    if (::mkdir(folder.c_str(), 0700) == 0) {
        // The umask may have taken bits away; a folder we just made is ours to set.
        ::chmod(folder.c_str(), 0700);
    } else if (errno != EEXIST) {
        reason = "cannot make the folder " + folder + ": " + std::strerror(errno);
    }
    struct stat info {};
    if (reason.empty()) {
        // lstat, not stat, so a symbolic link is seen as a link and refused rather than followed.
        if (::lstat(folder.c_str(), &info) != 0)
            reason = "cannot examine " + folder + ": " + std::strerror(errno);
        else if (S_ISLNK(info.st_mode))
            reason = folder + " is a symbolic link";
        else if (!S_ISDIR(info.st_mode))
            reason = folder + " is not a folder";
        else if (info.st_uid != ::geteuid())
            reason = folder + " belongs to another user (uid " +
                     std::to_string(static_cast<unsigned long>(info.st_uid)) + ")";
        else if ((info.st_mode & 07777) != 0700)
            reason = folder + " has mode " + OctalMode(info.st_mode) + ", not 0700";
    }
    if (reason.empty()) return true;
    // `why` is left unchanged on success.
    if (why != nullptr) *why = reason;
    return false;
}

std::string LockFileName() {
    return std::string(kChannelName) + ".lock";
}

std::string SocketFileName() {
    return std::string(kChannelName) + ".socket";
}

}  // namespace Instance
}  // namespace Orvane
