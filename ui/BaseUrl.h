// The maker's web server as the user sets it: the "base_url" preference, an http:// address
// under which the update description and the crash upload live. Empty means no network.
#pragma once

#include <string>

namespace Orvane {

class BaseUrl {
public:
    // Reads "http://host[:port][/path]"; anything else (another scheme, user information,
    // a query, blanks or control characters, a port outside 1..65535) is refused. The path
    // always ends with "/". An empty text gives an empty address and answers true.
    static bool Parse(const std::string& text, BaseUrl& out);

    bool IsEmpty() const { return host_.empty(); }
    const std::string& Host() const { return host_; }
    unsigned short Port() const { return port_; }
    // The path below the host, ending with "/".
    const std::string& Path() const { return path_; }

    // The server path of a name below the base ("rss/x.xml" -> "/base/rss/x.xml").
    std::string PathOf(const std::string& relative) const;
    // The full address of a name below the base.
    std::string Join(const std::string& relative) const;
    // True when `url` is an http or https address on this base's host (names compared
    // without case); the download page of an update must be.
    bool IsOnSameHost(const std::string& url) const;

private:
    std::string host_;
    unsigned short port_ = 80;
    std::string path_;
};

}  // namespace Orvane
