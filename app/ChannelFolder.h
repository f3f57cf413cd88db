// The per-user folder that holds the single-instance lock file and socket. Whoever can
// write into it can hand files to the running copy or stand in for it, so it is used only
// when it is a real folder (not a symbolic link) of this user with mode 0700.
#pragma once

#include <string>

namespace Orvane {
namespace Instance {

// The fixed name of the channel: lock "PDF Kompax.lock", socket "PDF Kompax.socket",
// service and topic "PDF Kompax". Never translated: copies under different languages
// must find each other.
extern const char kChannelName[];

// "$XDG_RUNTIME_DIR/PDF Kompax" when that variable holds an absolute path, else
// "pdfkompax-<uid>" in $TMPDIR (when absolute) or /tmp.
std::string ChannelFolderPath();

// Makes the folder with mode 0700 when it is missing, then checks it with lstat: a folder,
// owned by this user, mode 0700. False with the reason in `why` otherwise; nothing is
// changed in a folder that is refused.
[[nodiscard]] bool PrepareChannelFolder(const std::string& folder, std::string* why);

std::string LockFileName();    // "PDF Kompax.lock"
std::string SocketFileName();  // "PDF Kompax.socket"

}  // namespace Instance
}  // namespace Orvane
