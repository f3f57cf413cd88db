// A small HTTP server on 127.0.0.1 inside a test, and a port nothing listens on: what the
// update check, the crash report upload and the HTTP client are tested against.
#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kompax_test {

// A small HTTP/1.0 server on 127.0.0.1: records every request, answers with a fixed status
// and body, or keeps silent (holds the connection, answers nothing).
class TestServer {
public:
    struct Request {
        std::string method;
        std::string path;
        std::string head;  // the request line and headers
        std::string body;
    };

    TestServer();
    ~TestServer();

    void Answer(int status, const std::string& body, const std::string& reason = "Answer");
    void SetSilent(bool silent);
    std::vector<Request> Requests();
    int Port() const { return port_; }
    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

private:
    void Serve();
    void Handle(int client);

    int listener_ = -1;
    int stopPipe_[2] = {-1, -1};
    int port_ = 0;
    std::mutex mutex_;
    int status_ = 200;
    std::string body_;
    std::string reason_ = "Answer";
    bool silent_ = false;
    std::vector<Request> requests_;
    std::vector<int> held_;
    std::thread thread_;
};

// A port on 127.0.0.1 that nothing listens on.
int ClosedPort();

}  // namespace kompax_test
