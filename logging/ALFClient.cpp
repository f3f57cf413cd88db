#include "logging/ALFClient.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "logging/ALFErrorLine.h"

namespace {

struct ClientStack {
    std::vector<std::shared_ptr<CALFClient>> clients;
};

// The pointer and flag are trivially destructible, so they stay readable after
// the reaper below has run at thread exit.
thread_local ClientStack* tlsStack = nullptr;
thread_local bool tlsReaped = false;

struct StackReaper {
    bool armed = false;
    ~StackReaper() {
        // Clear the pointer first: the default client's destructor removes itself
        // from the stack and must find none while the stack is being destroyed.
        ClientStack* stack = tlsStack;
        tlsStack = nullptr;
        tlsReaped = true;
        delete stack;
    }
};
thread_local StackReaper tlsReaper;

void PushDefaultClient(ClientStack& stack) {
    auto client = std::make_shared<CALFClient>();
    ALFAddStandardFormatters(client.get());
    stack.clients.push_back(client);
}

ClientStack& EnsureStack() {
    if (tlsStack == nullptr) {
        auto* stack = new ClientStack;
        // After the reaper has run (very late in a thread's exit) a stack made
        // for a stray log call is left to the process end.
        if (!tlsReaped) tlsReaper.armed = true;
        tlsStack = stack;
        PushDefaultClient(*stack);
    }
    if (tlsStack->clients.empty()) PushDefaultClient(*tlsStack);
    return *tlsStack;
}

void NoDelete(CALFClient*) {}

}  // namespace

CALFClient::CALFClient() = default;

CALFClient::~CALFClient() {
    ALFRemoveClient(this);
}

bool CALFClient::AddDestination(const std::shared_ptr<CALFDestination>& destination) {
    if (!destination) return false;
    return destinations_.emplace(destination->GetName(), destination).second;
}

bool CALFClient::AddFormatter(const std::shared_ptr<CALFFormatter>& formatter) {
    if (!formatter) return false;
    return formatters_.emplace(formatter->GetName(), formatter).second;
}

bool CALFClient::AddRoute(const CALFRoute& route) {
    auto it = routes_.find(route.GetName());
    if (it != routes_.end()) {
        it->second = route;
        return false;
    }
    routes_.emplace(route.GetName(), route);
    return true;
}

std::shared_ptr<CALFDestination> CALFClient::GetDestination(const Orvane::RString& name) const {
    auto it = destinations_.find(name);
    return it != destinations_.end() ? it->second : nullptr;
}

std::shared_ptr<CALFFormatter> CALFClient::GetFormatter(const Orvane::RString& name) const {
    auto it = formatters_.find(name);
    return it != formatters_.end() ? it->second : nullptr;
}

const CALFRoute* CALFClient::GetRoute(const Orvane::RString& name) const {
    auto it = routes_.find(name);
    return it != routes_.end() ? &it->second : nullptr;
}

void CALFClient::Log(const Orvane::LogInfo::Map& fields) {
    try {
        Dispatch(std::make_shared<CALFMessage>(fields));
    } catch (const std::exception& e) {
        ALFWriteErrorLine(e.what());
    } catch (...) {
        ALFWriteErrorLine("unknown error while logging");
    }
}

void CALFClient::Dispatch(const std::shared_ptr<CALFMessage>& message) {
    if (!message) return;
    try {
        if (!domain_.IsEmpty()) {
            const Orvane::LogInfo::Value* domain = message->Find(Orvane::LogInfo::DomainKey());
            if (domain == nullptr || domain->ToCStr()[0] == '\0')
                (*message)[Orvane::LogInfo::DomainKey()].AssignRString(domain_);
        }
        const CALFMessagePtr shared = message;
        for (auto& entry : routes_) {
            CALFRoute& route = entry.second;
            if (route.GetDestination().IsEmpty()) continue;
            if (!route.Passes(*message)) continue;
            auto dest = destinations_.find(route.GetDestination());
            if (dest == destinations_.end() || !dest->second) continue;
            try {
                // One destination that cannot write must not keep the message from the
                // others, and the caller of Log gets nothing back: dispatch goes on.
                static_cast<void>(dest->second->Write(this, shared));
            } catch (const std::exception& e) {
                ALFWriteErrorLine(e.what());
            } catch (...) {
                ALFWriteErrorLine("unknown error in a log destination");
            }
        }
    } catch (const std::exception& e) {
        ALFWriteErrorLine(e.what());
    } catch (...) {
        ALFWriteErrorLine("unknown error while logging");
    }
}

CALFClient* ALFThreadClient() {
    return EnsureStack().clients.back().get();
}

CALFClient* ALFGetCurrentClient() {
    return ALFThreadClient();
}

void ALFPushClient(CALFClient* client) {
    ClientStack& stack = EnsureStack();
    if (client == nullptr) return;
    stack.clients.push_back(std::shared_ptr<CALFClient>(client, NoDelete));
}

void ALFRemoveClient(CALFClient* client) {
    ClientStack* stack = tlsStack;
    if (stack == nullptr || client == nullptr) return;
    for (auto it = stack->clients.begin(); it != stack->clients.end(); ++it) {
        if (it->get() != client) continue;
        // Take the entry out before letting it go: releasing an owned client runs
        // its destructor, which comes back here.
        std::shared_ptr<CALFClient> held = std::move(*it);
        stack->clients.erase(it);
        held.reset();
        return;
    }
}

std::size_t ALFClientStackDepth() {
    return tlsStack != nullptr ? tlsStack->clients.size() : 0;
}

void ALFSetLevel(Orvane::LogInfo::Map& map, int level) {
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof buf - 1, level);
    *res.ptr = '\0';
    map[Orvane::LogInfo::LevelKey()].AssignText(buf);
}

namespace {

constexpr std::size_t kMaxMessage = 4095;

bool IsContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Formats into at most kMaxMessage bytes, cut on a UTF-8 character boundary.
std::string FormatMessage(const char* format, va_list args) {
    char buf[kMaxMessage + 2];
    const int n = std::vsnprintf(buf, sizeof buf, format != nullptr ? format : "", args);
    if (n < 0) return std::string();
    std::size_t len = static_cast<std::size_t>(n);
    if (len > kMaxMessage) {
        // buf[kMaxMessage] is the first byte that does not fit; a continuation
        // byte there means a character straddles the cut, so back up to its start.
        std::size_t cut = kMaxMessage;
        for (int i = 0; i < 3 && cut > 0 && IsContinuationByte(buf[cut]); ++i) --cut;
        if (IsContinuationByte(buf[cut])) cut = kMaxMessage;  // not UTF-8: plain byte cut
        len = cut;
    }
    return std::string(buf, len);
}

}  // namespace

void ALFLogV(CALFClient* client, Orvane::LogInfo::Map* map, int level, const char* format,
             va_list args) {
    try {
        std::unique_ptr<Orvane::LogInfo::Map> owned;
        if (map == nullptr) {
            owned = std::make_unique<Orvane::LogInfo::Map>();
            map = owned.get();
        }
        ALFSetLevel(*map, level);
        (*map)[Orvane::LogInfo::MessageKey()].AssignText(FormatMessage(format, args).c_str());
        (client != nullptr ? client : ALFGetCurrentClient())->Log(*map);
    } catch (const std::exception& e) {
        ALFWriteErrorLine(e.what());
    } catch (...) {
        ALFWriteErrorLine("unknown error while logging");
    }
}

void ALFLog(CALFClient* client, Orvane::LogInfo::Map* map, int level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    ALFLogV(client, map, level, format, args);
    va_end(args);
}

void ALFLogInfo(CALFClient* client, const char* format, ...) {
    va_list args;
    va_start(args, format);
    ALFLogV(client, nullptr, ALF_LEVEL_INFORMATION, format, args);
    va_end(args);
}
