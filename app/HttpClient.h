// A small HTTP/1.0 client for the update check and the crash upload, on the calling (worker)
// thread. It uses plain sockets of its own: the toolkit's HTTP client registers its socket
// with the GUI thread's main loop even in blocking mode, and a worker closing it races that
// loop. Every wait is bounded, the whole exchange has a deadline, the answer a size bound,
// and a cancel flag is looked at between waits.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

namespace Orvane {
namespace Http {

struct Limits {
    int timeoutSeconds = 10;           // connecting, and each wait for the server
    int totalSeconds = 10;             // the request and the whole answer after connecting
    std::size_t maxBytes = 64u << 10;  // the answer's body
};

struct Response {
    bool answered = false;  // a status line came
    int status = 0;
    std::string reason;  // the status line's text after the code ("Not Implemented")
    std::string body;
    std::string error;  // empty when the whole answer came
};

// One request ("GET" or "POST") to host:port with the path; `contentType` and `body` are
// sent when the body is not empty. `cancel` may be null.
Response Request(const std::string& method, const std::string& host, unsigned short port,
                 const std::string& path, const std::string& contentType, const std::string& body,
                 const Limits& limits, const std::atomic<bool>* cancel);

}  // namespace Http
}  // namespace Orvane
