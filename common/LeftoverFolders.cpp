#include "common/LeftoverFolders.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace Orvane {
namespace FileManager {

const char kOwnerRecordName[] = "OrvaneFM_owner";

namespace {

constexpr std::size_t kMaxRecordBytes = 4096;

// A process as it can be told apart from a later one that gets the same id.
struct ProcessStamp {
    long long pid = 0;
    unsigned long long start = 0;  // clock ticks after boot; 0 when not known
    std::string boot;              // the boot's id; empty when not known
    std::string pidNamespace;      // as "pid:[4026531836]"; empty when not known
};

bool ReadSmallFile(const std::string& path, std::string& text) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    text.clear();
    char buffer[1024];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
        if (text.size() > kMaxRecordBytes) break;
    }
    ::close(fd);
    return text.size() <= kMaxRecordBytes;
}

// /proc files are not regular in the sense above (size 0, read on demand): read plainly.
std::string ReadProcText(const std::string& path) {
    std::ifstream in(path);
    std::string text;
    std::getline(in, text, '\0');
    return text;
}

template <typename Number>
bool ParseNumber(const std::string& text, Number& value) {
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    return result.ec == std::errc() && result.ptr == end;
}

// The start time (field 22 of /proc/<pid>/stat); false when the process cannot be seen.
bool ProcessStart(long long pid, unsigned long long& start) {
    const std::string stat = ReadProcText("/proc/" + std::to_string(pid) + "/stat");
    // The command name (field 2) may hold blanks and parentheses: the fields after it follow
    // the last ")".
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return false;
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    for (int number = 3; fields >> field; ++number)
        if (number == 22) return ParseNumber(field, start);
    return false;
}

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

ProcessStamp OwnStamp() {
    ProcessStamp stamp;
    stamp.pid = ::getpid();
    if (!ProcessStart(stamp.pid, stamp.start)) stamp.start = 0;
    stamp.boot = Trimmed(ReadProcText("/proc/sys/kernel/random/boot_id"));
    std::error_code ec;
    const fs::path ns = fs::read_symlink("/proc/self/ns/pid", ec);
    if (!ec) stamp.pidNamespace = ns.string();
    return stamp;
}

std::string RecordText(const ProcessStamp& stamp) {
    return "pid=" + std::to_string(stamp.pid) + "\nstart=" + std::to_string(stamp.start) +
           "\nboot=" + stamp.boot + "\npidns=" + stamp.pidNamespace + "\n";
}

// False for a text that is not a record with a process id.
bool ParseRecord(const std::string& text, ProcessStamp& stamp) {
    std::istringstream lines(text);
    std::string line;
    bool havePid = false;
    while (std::getline(lines, line)) {
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        if (key == "pid") {
            havePid = ParseNumber(value, stamp.pid) && stamp.pid > 0;
            if (!havePid) return false;
        } else if (key == "start") {
            if (!ParseNumber(value, stamp.start)) return false;
        } else if (key == "boot") {
            stamp.boot = value;
        } else if (key == "pidns") {
            stamp.pidNamespace = value;
        }
    }
    return havePid;
}

// Whether a process with this id exists for this user. A process of another user with the
// id (kill answers EPERM) means that ours has ended: our program never changes its user.
bool ProcessExists(long long pid) {
    if (pid <= 0 || static_cast<long long>(static_cast<pid_t>(pid)) != pid) return false;
    if (::kill(static_cast<pid_t>(pid), 0) == 0) return true;
    return errno != ESRCH && errno != EPERM;
}

// The process id that follows the prefix in `name`: digits, then "-" or the end; 0 if none.
pid_t PidAfter(const std::string& name, std::size_t from) {
    std::size_t end = from;
    while (end < name.size() && name[end] >= '0' && name[end] <= '9') ++end;
    if (end == from || (end < name.size() && name[end] != '-')) return 0;
    long long pid = 0;
    if (!ParseNumber(name.substr(from, end - from), pid) || pid <= 0 ||
        static_cast<long long>(static_cast<pid_t>(pid)) != pid)
        return 0;
    return static_cast<pid_t>(pid);
}

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

bool WriteOwnerRecord(const std::string& folder) {
    const std::string text = RecordText(OwnStamp());
    const std::string path = (fs::path(folder) / kOwnerRecordName).string();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t done = ::write(fd, text.data() + written, text.size() - written);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) break;
        written += static_cast<std::size_t>(done);
    }
    const bool closed = ::close(fd) == 0;
    if (written == text.size() && closed) return true;
    ::unlink(path.c_str());
    return false;
}

OwnerState FolderOwnerState(const std::string& folder, pid_t namedPid) {
    std::string text;
    ProcessStamp owner;
    if (ReadSmallFile((fs::path(folder) / kOwnerRecordName).string(), text) &&
        ParseRecord(text, owner)) {
        const ProcessStamp self = OwnStamp();
        // Made during an earlier boot: its process is gone, whatever has its id now.
        if (!owner.boot.empty() && !self.boot.empty() && owner.boot != self.boot)
            return OwnerState::kEnded;
        // Process ids of another namespace say nothing here.
        if (!owner.pidNamespace.empty() && !self.pidNamespace.empty() &&
            owner.pidNamespace != self.pidNamespace)
            return OwnerState::kUnknown;
        unsigned long long start = 0;
        if (ProcessStart(owner.pid, start)) {
            // Another process that got the id later.
            if (owner.start != 0 && start != owner.start) return OwnerState::kEnded;
            return OwnerState::kAlive;
        }
        return ProcessExists(owner.pid) ? OwnerState::kAlive : OwnerState::kEnded;
    }
    if (namedPid > 0) return ProcessExists(namedPid) ? OwnerState::kAlive : OwnerState::kEnded;
    return OwnerState::kUnknown;
}

std::vector<std::string> RemoveLeftoverFolders(const std::string& parent,
                                               const std::vector<LeftoverKind>& kinds, uid_t user) {
    // The names first, the removals after: the folder is not changed under its listing.
    std::vector<std::pair<std::string, pid_t>> candidates;
    std::error_code ec;
    for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        for (const LeftoverKind& kind : kinds) {
            if (kind.prefix.empty() || name.compare(0, kind.prefix.size(), kind.prefix) != 0 ||
                name.size() < kind.prefix.size() + kind.suffix.size() ||
                !EndsWith(name, kind.suffix))
                continue;
            pid_t namedPid = 0;
            if (kind.pidAfterPrefix) {
                namedPid = PidAfter(name, kind.prefix.size());
                if (namedPid == 0) continue;
            }
            candidates.emplace_back(it->path().string(), namedPid);
            break;
        }
    }
    std::vector<std::string> removed;
    for (const auto& candidate : candidates) {
        const std::string& path = candidate.first;
        // The entry itself: a link is never followed, and another user's folder is theirs.
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != user)
            continue;
        if (FolderOwnerState(path, candidate.second) != OwnerState::kEnded) continue;
        std::error_code removeError;
        fs::remove_all(path, removeError);
        if (!removeError) removed.push_back(path);
    }
    return removed;
}

}  // namespace FileManager
}  // namespace Orvane
