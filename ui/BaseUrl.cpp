/*
 * Parses and uses the base address of the maker's server. SplitAddress does the one syntax check
 * shared by Parse, which accepts only http, and IsOnSameHost, which also accepts https. Parse
 * keeps the host, the port and a path that ends with "/", and PathOf and Join build names below
 * that path. An empty host marks the empty address: Join then gives the empty text and
 * IsOnSameHost answers false.
 */
#include "ui/BaseUrl.h"

#include <cstddef>

namespace Orvane {

namespace {

// Lowers ASCII letters only, whatever the locale; every other byte, including UTF-8 bytes, passes
// through unchanged.
char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only the text is lowered, so the prefix must be written in lower case. A text shorter than the
// prefix fails at the size check before any read past its end.
bool StartsWithNoCase(const std::string& text, const char* prefix) {
    std::size_t i = 0;
    for (; prefix[i] != '\0'; ++i)
        if (i >= text.size() || Lower(text[i]) != prefix[i]) return false;
    return true;
}

// Letters, digits, dots and hyphens only, so a host with user information ("user@host"), brackets
// or percent escapes is refused.
bool IsHostChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-';
}

// Printable ASCII without blanks and without the characters that end a path.
bool IsPathChar(char c) {
    return c > ' ' && c < 0x7f && c != '?' && c != '#' && c != '\\' && c != '"' && c != '<' &&
           c != '>';
}

// Splits "scheme://host[:port]/rest" for http (default 80) and, when allowed, https
// (default 443). False for anything else.
bool SplitAddress(const std::string& text, bool allowHttps, std::string& host, unsigned short& port,
                  std::string& path) {
    std::size_t start;
    unsigned defaultPort;
    if (StartsWithNoCase(text, "http://")) {
        start = 7;
        defaultPort = 80;
    } else if (allowHttps && StartsWithNoCase(text, "https://")) {
        start = 8;
        defaultPort = 443;
    } else {
        return false;
    }
    std::size_t slash = text.find('/', start);
    std::string authority =
        text.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    path = slash == std::string::npos ? "/" : text.substr(slash);
    std::size_t colon = authority.find(':');
    // With no colon, substr(0, npos) keeps the whole authority as the host.
    host = authority.substr(0, colon);
    if (host.empty() || host.size() > 253) return false;
    for (char c : host)
        if (!IsHostChar(c)) return false;
    unsigned value = defaultPort;
    if (colon != std::string::npos) {
        std::string digits = authority.substr(colon + 1);
        // At most five digits keeps the running value far from overflow; "99999" is then refused
        // by the range check.
        if (digits.empty() || digits.size() > 5) return false;
        value = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return false;
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        // Port 0 and values above 65535 are refused, so the cast below never truncates: "8080"
        // builds up to 8080.
        if (value == 0 || value > 65535) return false;
    }
    port = static_cast<unsigned short>(value);
    // This check also refuses '?' and '#', so an address with a query or a fragment is rejected as
    // a whole.
    for (char c : path)
        if (!IsPathChar(c)) return false;
    return true;
}

}  // namespace

bool BaseUrl::Parse(const std::string& text, BaseUrl& out) {
    // The result is cleared first, so a refused text leaves out empty rather than holding the
    // address from before.
    out = BaseUrl();
    if (text.empty()) return true;
    BaseUrl url;
    if (!SplitAddress(text, false, url.host_, url.port_, url.path_)) return false;
    if (url.path_.back() != '/') url.path_ += '/';
    out = url;
    return true;
}

std::string BaseUrl::PathOf(const std::string& relative) const {
    return path_ + relative;
}

std::string BaseUrl::Join(const std::string& relative) const {
    if (IsEmpty()) return std::string();
    std::string url = "http://" + host_;
    if (port_ != 80) url += ":" + std::to_string(port_);
    return url + PathOf(relative);
}

bool BaseUrl::IsOnSameHost(const std::string& url) const {
    if (IsEmpty()) return false;
    std::string host, path;
    unsigned short port = 0;
    if (!SplitAddress(url, true, host, port, path)) return false;
    if (host.size() != host_.size()) return false;
    for (std::size_t i = 0; i < host.size(); ++i)
        if (Lower(host[i]) != Lower(host_[i])) return false;
    return true;
}

}  // namespace Orvane
