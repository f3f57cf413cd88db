#include "app/SingleInstance.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <wx/ipc.h>
#include <wx/log.h>
#include <wx/snglinst.h>
#include <wx/socket.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "app/ChannelFolder.h"
#include "app/ExecuteText.h"

namespace Orvane {
namespace Instance {

namespace {

using Clock = std::chrono::steady_clock;

std::string Seconds(std::chrono::milliseconds span) {
    const long long tenths = (span.count() + 50) / 100;
    std::string text = std::to_string(tenths / 10);
    if (tenths % 10 != 0) text += "." + std::to_string(tenths % 10);
    return text + " s";
}

// Ends a hand-over that overruns its deadline. The toolkit's IPC client waits for the other
// copy without a limit of its own, on this thread; when the deadline passes, this watcher
// shuts down (without closing) every socket of the process connected to the channel, and
// keeps doing so until the hand-over ends, so the wait sees the connection end and the
// client gives up.
class HandOverDeadline {
public:
    HandOverDeadline(std::string peerPath, Clock::time_point deadline)
        : peerPath_(std::move(peerPath)), deadline_(deadline), thread_([this] { Watch(); }) {}

    ~HandOverDeadline() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    bool Passed() const { return passed_.load(); }

private:
    void Watch() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (wake_.wait_until(lock, deadline_, [this] { return done_; })) return;
        passed_.store(true);
        // Again and again until the hand-over ends: a connection made after a cut (a retry
        // that was already under way) is cut too.
        do {
            CutConnections();
        } while (!wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return done_; }));
    }

    void CutConnections() const {
        DIR* fds = ::opendir("/proc/self/fd");
        if (fds == nullptr) return;
        while (const dirent* entry = ::readdir(fds)) {
            char* end = nullptr;
            const long fd = std::strtol(entry->d_name, &end, 10);
            if (end == entry->d_name || *end != '\0' || fd == ::dirfd(fds)) continue;
            struct stat info {};
            if (::fstat(static_cast<int>(fd), &info) != 0 || !S_ISSOCK(info.st_mode)) continue;
            sockaddr_un peer{};
            socklen_t length = sizeof peer;
            if (::getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &length) !=
                    0 ||
                peer.sun_family != AF_UNIX)
                continue;
            const std::size_t pathLength =
                ::strnlen(peer.sun_path, length > offsetof(sockaddr_un, sun_path)
                                             ? length - offsetof(sockaddr_un, sun_path)
                                             : 0);
            if (std::string(peer.sun_path, pathLength) == peerPath_)
                ::shutdown(static_cast<int>(fd), SHUT_RDWR);
        }
        ::closedir(fds);
    }

    const std::string peerPath_;
    const Clock::time_point deadline_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::atomic<bool> passed_{false};
    std::thread thread_;
};

// An exclusive lock on a folder for as long as it lives. Busy(): another process holds it;
// a folder that cannot be opened is not locked and not busy.
class FolderLock {
public:
    explicit FolderLock(const std::string& folder)
        : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
          held_(fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0) {}
    ~FolderLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    bool Busy() const { return fd_ >= 0 && !held_; }

private:
    const int fd_;
    const bool held_;
};

bool FitsSocketAddress(const std::string& path) {
    return path.size() < sizeof(sockaddr_un{}.sun_path);
}

}  // namespace

class MyConnection;
// The server's connections that are still open: the toolkit deletes a connection when its
// peer disconnects, not when the server goes, so the server deletes those left at its end.
using OpenConnections = std::set<MyConnection*>;

// The running copy's end of a hand-over: one execute request carrying the file list.
class MyConnection : public wxConnection {
public:
    explicit MyConnection(FileReceiver receiver, std::shared_ptr<OpenConnections> open = nullptr)
        : receiver_(std::move(receiver)), open_(std::move(open)) {
        if (open_) open_->insert(this);
    }
    ~MyConnection() override {
        if (open_) open_->erase(this);
    }

    bool OnExecute(const wxString& /*topic*/, const void* data, size_t size,
                   wxIPCFormat /*format*/) override {
        // Paths are bytes on Linux: taken as sent, up to a terminating NUL if there is one.
        const char* bytes = static_cast<const char*>(data);
        std::string text = bytes != nullptr ? std::string(bytes, size) : std::string();
        const std::string::size_type nul = text.find('\0');
        if (nul != std::string::npos) text.resize(nul);
        if (!receiver_) return false;
        return receiver_(SplitExecuteText(text));
    }

private:
    FileReceiver receiver_;
    std::shared_ptr<OpenConnections> open_;
};

class MyServer : public wxServer {
public:
    explicit MyServer(FileReceiver receiver) : receiver_(std::move(receiver)) {}
    ~MyServer() override {
        const OpenConnections left = *open_;
        for (MyConnection* connection : left) DeleteConnection(connection);
    }

    // Only the channel's own topic, compared exactly.
    wxConnectionBase* OnAcceptConnection(const wxString& topic) override {
        if (topic != wxString::FromUTF8(kChannelName)) return nullptr;
        return new MyConnection(receiver_, open_);
    }

private:
    FileReceiver receiver_;
    std::shared_ptr<OpenConnections> open_ = std::make_shared<OpenConnections>();
};

class MyClient : public wxClient {
public:
    wxConnectionBase* OnMakeConnection() override { return new MyConnection(FileReceiver()); }
};

namespace {

// Reaches the socket that a connection holds (a member the toolkit keeps for its derived
// classes).
struct ConnectionSocket : wxTCPConnection {
    static wxSocketBase* Take(wxTCPConnection& connection) {
        wxSocketBase* wxTCPConnection::*socket = &ConnectionSocket::m_sock;
        return std::exchange(connection.*socket, nullptr);
    }
};

struct ConnectionDeleter {
    void operator()(wxConnectionBase* connection) const { DeleteConnection(connection); }
};

}  // namespace

void DeleteConnection(wxConnectionBase* connection) {
    if (connection == nullptr) return;
    wxTCPConnection* tcp = wxDynamicCast(connection, wxTCPConnection);
    wxSocketBase* socket = tcp != nullptr ? ConnectionSocket::Take(*tcp) : nullptr;
    if (socket != nullptr) {
        // No event of the socket reaches the connection from here on.
        socket->SetClientData(nullptr);
        socket->Notify(false);
    }
    // Without its socket the connection still says goodbye and flushes its stream into it
    // (a write that fails quietly when the other side is gone), but leaves the socket alone.
    delete connection;
    if (socket != nullptr) socket->Destroy();
}

bool SendExecute(const std::string& socketPath, const std::string& text, const Limits& limits,
                 std::string* why) {
    auto fail = [&](const std::string& reason) {
        if (why != nullptr) *why = reason;
        return false;
    };
    if (!FitsSocketAddress(socketPath)) return fail("the socket path is too long: " + socketPath);
    // No error boxes from a failed attempt.
    wxLogNull quiet;
    const Clock::time_point start = Clock::now();
    const Clock::time_point retryEnd = start + limits.connectRetry;
    const Clock::time_point deadline = start + limits.handOver;
    HandOverDeadline watch(socketPath, deadline);
    MyClient client;
    std::unique_ptr<wxConnectionBase, ConnectionDeleter> connection;
    for (;;) {
        if (Clock::now() >= deadline)
            return fail("the running copy did not answer within " + Seconds(limits.handOver));
        connection.reset(client.MakeConnection("localhost", wxString::FromUTF8(socketPath),
                                               wxString::FromUTF8(kChannelName)));
        if (connection) break;
        if (watch.Passed())
            return fail("the running copy did not answer within " + Seconds(limits.handOver));
        const Clock::time_point now = Clock::now();
        if (now >= retryEnd || now >= deadline)
            return fail("no running copy answered at " + socketPath + " within " +
                        Seconds(limits.connectRetry));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const bool sent = connection->Execute(text.data(), text.size() + 1, wxIPC_UTF8TEXT);
    connection->Disconnect();
    connection.reset();
    if (watch.Passed())
        return fail("the running copy did not take the files within " + Seconds(limits.handOver));
    if (!sent) return fail("the running copy refused the files");
    return true;
}

SingleInstance::SingleInstance() = default;

SingleInstance::~SingleInstance() {
    Release();
}

std::string SingleInstance::SocketPath() const {
    return folder_ + "/" + SocketFileName();
}

std::string SingleInstance::LockPath() const {
    return folder_ + "/" + LockFileName();
}

SingleInstance::Role SingleInstance::Start(const std::string& folder,
                                           const std::vector<std::string>& arguments,
                                           const std::string& cwd, FileReceiver receiver,
                                           const Limits& limits) {
    Release();
    folder_ = folder;
    why_.clear();
    if (!PrepareChannelFolder(folder_, &why_)) return Role::Alone;
    const std::string socketPath = SocketPath();
    if (!FitsSocketAddress(socketPath)) {
        why_ = "the socket path is too long: " + socketPath;
        return Role::Alone;
    }

    // A copy started at the same moment may be between making its lock file and writing its
    // process id into it. The checker cannot read the id yet, and may take what it reads for
    // a process that is gone: it would delete that copy's lock and take one of its own, and
    // both copies would serve. So copies make or read the lock file one at a time, under a
    // lock on the channel folder, and a checker that found no id tries again for a moment.
    std::unique_ptr<wxSingleInstanceChecker> checker;
    const Clock::time_point retryEnd = Clock::now() + limits.connectRetry;
    for (;;) {
        {
            const FolderLock oneAtATime(folder_);
            if (!oneAtATime.Busy()) {
                wxLogNull quiet;
                checker = std::make_unique<wxSingleInstanceChecker>();
                if (checker->Create(wxString::FromUTF8(LockFileName()),
                                    wxString::FromUTF8(folder_)))
                    break;
            }
        }
        if (Clock::now() >= retryEnd) {
            why_ = "cannot make the lock file " + LockPath();
            return Role::Alone;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (checker->IsAnotherRunning()) {
        const std::string text = BuildExecuteText(arguments, cwd, std::cerr);
        if (SendExecute(socketPath, text, limits, &why_)) return Role::HandedOver;
        // The lock stays the other copy's: ours is let go without touching it.
        return Role::Alone;
    }

    // The lock is ours, so a socket left here belongs to a copy that died: replace it.
    struct stat info {};
    if (::lstat(socketPath.c_str(), &info) == 0 && !S_ISDIR(info.st_mode))
        ::unlink(socketPath.c_str());
    auto server = std::make_unique<MyServer>(std::move(receiver));
    bool created = false;
    {
        wxLogNull quiet;
        created = server->Create(wxString::FromUTF8(socketPath));
    }
    if (!created) {
        // Without a service the lock is let go too, so a later copy may serve in our place.
        why_ = "cannot serve the socket " + socketPath;
        return Role::Alone;
    }
    server_ = std::move(server);
    checker_ = std::move(checker);
    return Role::First;
}

void SingleInstance::Release() {
    server_.reset();
    checker_.reset();
}

}  // namespace Instance
}  // namespace Orvane
