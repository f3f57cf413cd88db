/*
 * A small HTTP/1.0 client over non-blocking POSIX sockets. Request connects through Connect,
 * writes the whole request with SendAll, then reads until the server closes, reading the status
 * and reason once the header's blank line has arrived. Every wait goes through Wait, which polls
 * in 100 ms slices so a cancel flag is noticed. Each wait is bounded both by a per-wait timeout
 * and by an overall deadline. Failures come back as text in Response.error, and the Socket wrapper
 * closes the descriptor on every return.
 */
#include "app/HttpClient.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>

namespace Orvane {
namespace Http {

namespace {

using Clock = std::chrono::steady_clock;

// The header may take 16 << 10, that is 16384, bytes before its blank line must have appeared.
constexpr std::size_t kMaxHeadBytes = 16u << 10;
constexpr int kSliceMilliseconds = 100;  // how often a wait looks at the cancel flag

// Owns the descriptor and closes it once. Copying is disabled, so a copy cannot close it twice.
class Socket {
public:
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

// Waits for `events` until the earlier of the two deadlines; false on time-out or cancel.
bool Wait(int fd, short events, Clock::time_point waitEnd, Clock::time_point end,
          const std::atomic<bool>* cancel, std::string& error) {
    // Waits until whichever deadline comes first, the per-wait one or the overall one.
    const Clock::time_point limit = std::min(waitEnd, end);
    for (;;) {
        if (cancel != nullptr && cancel->load()) {
            error = "cancelled";
            return false;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(limit - Clock::now()).count();
        if (left <= 0) {
            error = "timed out";
            return false;
        }
        pollfd p{fd, events, 0};
        const int ready =
            ::poll(&p, 1, static_cast<int>(std::min<long long>(left, kSliceMilliseconds)));
        if (ready > 0) return true;
        // A poll interrupted by a signal is retried, and a zero return just goes round again.
        if (ready < 0 && errno != EINTR) {
            error = "poll failed";
            return false;
        }
    }
}

int Connect(const std::string& host, unsigned short port, const Limits& limits,
            const std::atomic<bool>* cancel, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 ||
        found == nullptr) {
        error = "cannot resolve " + host;
        return -1;
    }
    // One deadline covers every address tried.
    const Clock::time_point end = Clock::now() + std::chrono::seconds(limits.timeoutSeconds);
    int connected = -1;
    error = "cannot connect";
    for (addrinfo* at = found; at != nullptr && connected < 0; at = at->ai_next) {
        const int fd = ::socket(at->ai_family, at->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                                at->ai_protocol);
        if (fd < 0) continue;
        if (::connect(fd, at->ai_addr, at->ai_addrlen) == 0) {
            connected = fd;
            break;
        }
        // A non-blocking connect usually returns EINPROGRESS. Writability marks its end, and
        // SO_ERROR then tells whether it succeeded.
        if (errno == EINPROGRESS && Wait(fd, POLLOUT, end, end, cancel, error)) {
            int failure = 0;
            socklen_t length = sizeof failure;
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &length) == 0 && failure == 0) {
                connected = fd;
                break;
            }
            error = "cannot connect";
        }
        ::close(fd);
        if (cancel != nullptr && cancel->load()) break;
    }
    ::freeaddrinfo(found);
    return connected;
}

bool SendAll(int fd, const std::string& data, Clock::time_point end, const Limits& limits,
             const std::atomic<bool>* cancel, std::string& error) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE
        // signal.
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            error = "send failed";
            return false;
        }
        // The per-wait timeout restarts at each stall, while the overall end still caps the whole
        // exchange.
        const auto waitEnd = Clock::now() + std::chrono::seconds(limits.timeoutSeconds);
        if (!Wait(fd, POLLOUT, waitEnd, end, cancel, error)) return false;
    }
    return true;
}

// "HTTP/1.x NNN ..." -> NNN, or 0.
int StatusOf(const std::string& head) {
    // For example, "HTTP/1.1 404 Not Found" has its first space at index 8, so characters 9 to 11
    // give 404.
    if (head.compare(0, 5, "HTTP/") != 0) return 0;
    const std::size_t space = head.find(' ');
    if (space == std::string::npos || space + 4 > head.size()) return 0;
    int status = 0;
    for (std::size_t i = space + 1; i < space + 4; ++i) {
        if (head[i] < '0' || head[i] > '9') return 0;
        status = status * 10 + (head[i] - '0');
    }
    return status;
}

// The text after the code on the status line, printable ASCII only, at most 80 bytes.
std::string ReasonOf(const std::string& head) {
    // A space must follow the three-digit code. For "HTTP/1.1 404 Not Found" this gives "Not
    // Found", and a bare "HTTP/1.1 200" gives "".
    const std::size_t space = head.find(' ');
    if (space == std::string::npos || space + 4 >= head.size() || head[space + 4] != ' ')
        return std::string();
    std::string reason;
    for (std::size_t i = space + 5; i < head.size() && head[i] != '\r' && head[i] != '\n'; ++i) {
        const unsigned char c = static_cast<unsigned char>(head[i]);
        if (c < 0x20 || c > 0x7e) continue;
        if (reason.size() == 80) break;
        reason += static_cast<char>(c);
    }
    return reason;
}

}  // namespace

Response Request(const std::string& method, const std::string& host, unsigned short port,
                 const std::string& path, const std::string& contentType, const std::string& body,
                 const Limits& limits, const std::atomic<bool>* cancel) {
    Response response;
    Socket socket(Connect(host, port, limits, cancel, response.error));
    if (socket.Get() < 0) return response;
    // Connect leaves "cannot connect" in the error even when it succeeds, so the error is cleared
    // here.
    response.error.clear();
    const Clock::time_point end = Clock::now() + std::chrono::seconds(limits.totalSeconds);

    // HTTP/1.0 with Connection: close means the server closing the connection marks the end of the
    // answer, so no length parsing is needed.
    std::string request = method + " " + path + " HTTP/1.0\r\nHost: " + host;
    // The Host header names the port only when it is not 80.
    if (port != 80) request += ":" + std::to_string(port);
    request += "\r\nUser-Agent: PDF Kompax\r\n";
    if (!body.empty())
        request += "Content-Type: " + contentType +
                   "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    request += "Connection: close\r\n\r\n";
    request += body;
    if (!SendAll(socket.Get(), request, end, limits, cancel, response.error)) return response;

    std::string data;
    std::size_t headEnd = std::string::npos;
    char buffer[8192];
    for (;;) {
        const auto waitEnd = Clock::now() + std::chrono::seconds(limits.timeoutSeconds);
        if (!Wait(socket.Get(), POLLIN, waitEnd, end, cancel, response.error)) return response;
        const ssize_t got = ::recv(socket.Get(), buffer, sizeof buffer, 0);
        if (got < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
            response.error = "receive failed";
            return response;
        }
        // A zero-byte read means the server has closed, and the answer is complete.
        if (got == 0) break;
        data.append(buffer, static_cast<std::size_t>(got));
        if (headEnd == std::string::npos) {
            headEnd = data.find("\r\n\r\n");
            if (headEnd == std::string::npos && data.size() > kMaxHeadBytes) {
                response.error = "answer header too large";
                return response;
            }
            if (headEnd != std::string::npos) {
                response.status = StatusOf(data);
                response.answered = response.status != 0;
                response.reason = ReasonOf(data);
            }
        }
        // Only bytes after the blank line count toward maxBytes.
        if (headEnd != std::string::npos && data.size() - headEnd - 4 > limits.maxBytes) {
            response.error = "answer too large";
            return response;
        }
    }
    // When the connection closes before the blank line, the status is taken from whatever arrived
    // and the body stays empty.
    if (headEnd == std::string::npos) {
        response.status = StatusOf(data);
        response.answered = response.status != 0;
        response.reason = ReasonOf(data);
        if (!response.answered) response.error = "no answer";
        return response;
    }
    response.body = data.substr(headEnd + 4);
    return response;
}

}  // namespace Http
}  // namespace Orvane
