/*
 * A TestServer binds a loopback listener on a kernel-chosen port. A background thread polls that
 * listener together with the read end of a pipe, and the destructor writes to the pipe to stop the
 * thread before closing descriptors. That thread handles each accepted connection in turn:
 * ReadRequest reads it, the request is recorded under mutex_, and the answer set by Answer is
 * sent, or the connection is held open while silent.
 */
#include "tests/support/LoopbackServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdlib>

namespace kompax_test {

namespace {

// Port 0 lets the kernel pick a free port, which getsockname reads back into `port`. On failure
// this answers -1 and leaves `port` as it was.
int MakeListener(int& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

// Reads until the headers and Content-Length bytes of body have come, or 5 s pass.
bool ReadRequest(int client, TestServer::Request& request) {
    std::string data;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::size_t wanted = std::string::npos;
    std::size_t headEnd = std::string::npos;
    char buffer[65536];
    while (std::chrono::steady_clock::now() < deadline) {
        // With headEnd 40 and Content-Length 10, reading stops once 54 bytes are in. Without that
        // header, wanted is 0 and reading stops as soon as the headers are complete.
        if (headEnd != std::string::npos && data.size() >= headEnd + 4 + wanted) break;
        pollfd p{client, POLLIN, 0};
        // A 100 ms poll timeout lets the deadline be checked again while the client sends nothing.
        if (::poll(&p, 1, 100) <= 0) continue;
        const ssize_t got = ::read(client, buffer, sizeof buffer);
        if (got <= 0) break;
        data.append(buffer, static_cast<std::size_t>(got));
        if (headEnd == std::string::npos) {
            headEnd = data.find("\r\n\r\n");
            if (headEnd != std::string::npos) {
                wanted = 0;
                std::string head = data.substr(0, headEnd);
                // Lowering a copy matches the header name in any case; 15 is the length of
                // "content-length:", and strtoul skips the spaces after it.
                for (auto& c : head) c = static_cast<char>(std::tolower(c));
                const auto at = head.find("content-length:");
                if (at != std::string::npos)
                    wanted = std::strtoul(head.c_str() + at + 15, nullptr, 10);
            }
        }
    }
    // Without a blank line the request goes unrecorded, but Handle still answers the connection.
    if (headEnd == std::string::npos) return false;
    request.head = data.substr(0, headEnd);
    request.body = data.substr(headEnd + 4);
    const auto space = request.head.find(' ');
    const auto second = request.head.find(' ', space + 1);
    // "GET /update HTTP/1.0" gives method "GET" and path "/update".
    request.method = request.head.substr(0, space);
    request.path = request.head.substr(space + 1, second - space - 1);
    return true;
}

}  // namespace

TestServer::TestServer() {
    listener_ = MakeListener(port_);
    // On failure no thread starts, so the destructor skips the join and closes only descriptors
    // that are not -1.
    if (listener_ < 0 || ::listen(listener_, 16) != 0 || ::pipe2(stopPipe_, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "cannot serve on 127.0.0.1";
        return;
    }
    thread_ = std::thread([this] { Serve(); });
}

TestServer::~TestServer() {
    if (thread_.joinable()) {
        char byte = 1;
        (void)!::write(stopPipe_[1], &byte, 1);
        thread_.join();
    }
    // Held connections are closed only after the join, so held_ is no longer changed by the server
    // thread.
    for (int fd : held_) ::close(fd);
    if (listener_ >= 0) ::close(listener_);
    if (stopPipe_[0] >= 0) ::close(stopPipe_[0]);
    if (stopPipe_[1] >= 0) ::close(stopPipe_[1]);
}

void TestServer::Answer(int status, const std::string& body, const std::string& reason) {
    std::lock_guard<std::mutex> lock(mutex_);
    status_ = status;
    body_ = body;
    reason_ = reason;
}

void TestServer::SetSilent(bool silent) {
    std::lock_guard<std::mutex> lock(mutex_);
    silent_ = silent;
}

std::vector<TestServer::Request> TestServer::Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void TestServer::Serve() {
    for (;;) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        // A poll error, such as an interrupted call, simply retries.
        if (::poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents != 0) return;
        if ((fds[0].revents & POLLIN) == 0) continue;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        // Connections are served one at a time, so a client that sends nothing holds up the next
        // one for up to 5 s.
        if (client >= 0) Handle(client);
    }
}

void TestServer::Handle(int client) {
    Request request;
    const bool read = ReadRequest(client, request);
    std::unique_lock<std::mutex> lock(mutex_);
    // Recording before answering means a client that already has its answer also finds its request
    // in Requests().
    if (read) requests_.push_back(request);
    if (silent_) {
        held_.push_back(client);  // closed when the server goes
        return;
    }
    std::string answer = "HTTP/1.0 " + std::to_string(status_) + " " + reason_ +
                         "\r\nContent-Length: " + std::to_string(body_.size()) +
                         "\r\nContent-Type: text/xml\r\n\r\n" + body_;
    // Unlocked before sending, so a slow client does not block Answer or Requests.
    lock.unlock();
    std::size_t sent = 0;
    while (sent < answer.size()) {
        // MSG_NOSIGNAL keeps a client that has already closed from raising SIGPIPE; the loop
        // continues after partial sends.
        const ssize_t n = ::send(client, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    ::shutdown(client, SHUT_WR);
    ::close(client);
}

// Answers 0 when no listener could be made.
int ClosedPort() {
    int port = 0;
    const int fd = MakeListener(port);
    if (fd >= 0) ::close(fd);
    return port;
}

}  // namespace kompax_test
