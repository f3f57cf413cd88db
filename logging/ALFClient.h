// A logging client: named destinations, formatters and routes. Each thread has
// a stack of clients; the top one receives that thread's log calls.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <map>
#include <memory>

#include "common/RString.h"
#include "logging/ALFDestination.h"
#include "logging/ALFFormatter.h"
#include "logging/ALFMessage.h"
#include "logging/ALFRoute.h"

class CALFClient {
public:
    CALFClient();
    CALFClient(const CALFClient&) = delete;
    CALFClient& operator=(const CALFClient&) = delete;
    // Removes the client from the calling thread's stack first.
    virtual ~CALFClient();

    const Orvane::RString& GetDomain() const { return domain_; }
    void SetDomain(const Orvane::RString& domain) { domain_ = domain; }

    // False (and no change) when the name is taken.
    [[nodiscard]] bool AddDestination(const std::shared_ptr<CALFDestination>& destination);
    [[nodiscard]] bool AddFormatter(const std::shared_ptr<CALFFormatter>& formatter);
    // Stores the route, replacing one of the same name; true when the name was new.
    bool AddRoute(const CALFRoute& route);

    std::shared_ptr<CALFDestination> GetDestination(const Orvane::RString& name) const;
    std::shared_ptr<CALFFormatter> GetFormatter(const Orvane::RString& name) const;
    const CALFRoute* GetRoute(const Orvane::RString& name) const;
    std::size_t DestinationCount() const { return destinations_.size(); }
    std::size_t FormatterCount() const { return formatters_.size(); }
    std::size_t RouteCount() const { return routes_.size(); }

    // Copies the fields into a new shared message and dispatches it. Never throws.
    void Log(const Orvane::LogInfo::Map& fields);
    // Hands the message to the destination of every passing route, routes in
    // name order. Never throws.
    void Dispatch(const std::shared_ptr<CALFMessage>& message);

private:
    using Less = Orvane::RString::Less;
    Orvane::RString domain_;
    std::map<Orvane::RString, std::shared_ptr<CALFDestination>, Less> destinations_;
    std::map<Orvane::RString, CALFRoute, Less> routes_;
    std::map<Orvane::RString, std::shared_ptr<CALFFormatter>, Less> formatters_;
};

// The calling thread's current client; the first call on a thread makes its
// default client (standard formatters, no routes: it delivers nothing).
CALFClient* ALFThreadClient();
CALFClient* ALFGetCurrentClient();
// Pushes a client (not owned) on the calling thread's stack; it stays current
// until it is destroyed, on the same thread.
void ALFPushClient(CALFClient* client);
// Removes the first entry from the bottom that holds the client.
void ALFRemoveClient(CALFClient* client);
// Number of clients on the calling thread's stack (0 before its first use).
std::size_t ALFClientStackDepth();

// "Level" becomes the decimal text of the level.
void ALFSetLevel(Orvane::LogInfo::Map& map, int level);

// Logs a printf-formatted "Message" (at most 4095 bytes, cut on a UTF-8
// character boundary) at the level, into the map (or a new one) through the
// client (or the current one).
void ALFLogV(CALFClient* client, Orvane::LogInfo::Map* map, int level, const char* format,
             va_list args);
void ALFLog(CALFClient* client, Orvane::LogInfo::Map* map, int level, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// Level 6 with a new map.
void ALFLogInfo(CALFClient* client, const char* format, ...) __attribute__((format(printf, 2, 3)));
