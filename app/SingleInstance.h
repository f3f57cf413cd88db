// One running copy per user: the first copy holds the lock file and serves the socket of
// the channel folder; a later copy hands its command-line files to it over the toolkit's
// IPC classes (a Unix-domain socket) and ends. Every step that waits for the other copy is
// bounded: a copy that cannot hand over runs alone and says why.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class wxConnectionBase;
class wxSingleInstanceChecker;

namespace Orvane {
namespace Instance {

// Called on the GUI thread with the files of one hand-over (an empty list: raise the window).
using FileReceiver = std::function<bool(const std::vector<std::string>&)>;

struct Limits {
    // How long a copy that finds a running one retries while its socket is missing or
    // refuses (the first copy is still starting).
    std::chrono::milliseconds connectRetry{8000};
    // The whole hand-over, from the first connection attempt to the text sent: a hung
    // first copy does not hang this one.
    std::chrono::milliseconds handOver{15000};
};

class MyServer;

class SingleInstance {
public:
    enum class Role {
        First,       // the lock and the service are ours
        HandedOver,  // the files went to the running copy: this copy ends
        Alone        // runs on its own without a service (Why() says why)
    };

    SingleInstance();
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // `folder` is the channel folder (ChannelFolderPath()); `arguments` the command line
    // after the program name, `cwd` the folder relative ones are taken against.
    Role Start(const std::string& folder, const std::vector<std::string>& arguments,
               const std::string& cwd, FileReceiver receiver, const Limits& limits = Limits());

    const std::string& Why() const { return why_; }
    std::string SocketPath() const;
    std::string LockPath() const;

    // Ends the service, then gives up the lock: the socket and the lock file are removed.
    void Release();

private:
    std::string folder_;
    std::string why_;
    std::unique_ptr<MyServer> server_;
    std::unique_ptr<wxSingleInstanceChecker> checker_;
};

// The sending half: connects to the socket (retrying while it is missing or refuses, up to
// limits.connectRetry), sends `text` as one execute request and disconnects, all within
// limits.handOver. False with the reason in `why`.
[[nodiscard]] bool SendExecute(const std::string& socketPath, const std::string& text,
                               const Limits& limits, std::string* why);

// Deletes a connection of the toolkit's IPC (a client's or a server's; null does nothing) so
// that its socket outlives its buffered stream. The toolkit's connection destroys the socket
// first and the stream after, and the stream writes out what it still holds as it goes: after
// a write that failed (the other side had closed first) that lands in a socket the toolkit
// frees at once whenever no event loop is active. Use this instead of deleting directly.
void DeleteConnection(wxConnectionBase* connection);

}  // namespace Instance
}  // namespace Orvane
