// Engine messages: a level and either a plain text or a template naming fields as %[name]
// or %[name|printf-format]. They go to the calling thread's logging client (as a field map
// with "Message" or "Format" and the named fields) and to its innermost EtsLogReceiver.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "logging/ALFMessage.h"

// The engine's levels are the logging framework's.
constexpr int ETS_LOG_ERROR = ALF_LEVEL_ERROR;
constexpr int ETS_LOG_WARNING = ALF_LEVEL_WARNING;
constexpr int ETS_LOG_INFO = ALF_LEVEL_INFORMATION;
// The reading library's own reports about the run's input.
constexpr int ETS_LOG_DEBUG = ALF_LEVEL_DEBUG;

struct EtsLogField {
    enum Kind { Integer, Real, Text };
    std::string name;
    Kind kind = Integer;
    int64_t integer = 0;
    double real = 0;
    std::string text;
};

struct EtsLogMessage {
    int level = ETS_LOG_INFO;
    bool isTemplate = false;  // text is a template ("Format") rather than a plain "Message"
    std::string text;
    std::vector<EtsLogField> fields;

    EtsLogMessage& Int(const char* name, int64_t value);
    EtsLogMessage& Real(const char* name, double value);
    EtsLogMessage& Text(const char* name, const std::string& value);
    const EtsLogField* Find(const std::string& name) const;
};

EtsLogMessage ets_log_plain_message(int level, const char* text);
EtsLogMessage ets_log_template_message(int level, const char* format);

// Delivers a message to the thread's logging client and its innermost receiver, if any.
void ets_log(const EtsLogMessage& message);
void ets_log_plain(int level, const char* text);

// The message's text with its template's fields filled in; numbers never follow the
// process locale.
std::string ets_log_render(const EtsLogMessage& message);

// Where a thread's engine messages go while an EtsLogScope is alive.
class EtsLogReceiver {
public:
    virtual ~EtsLogReceiver() = default;
    virtual void Receive(const EtsLogMessage& message) = 0;
};

// Installs a receiver for the calling thread for the scope's lifetime (scopes nest).
class EtsLogScope {
public:
    explicit EtsLogScope(EtsLogReceiver& receiver);
    ~EtsLogScope();
    EtsLogScope(const EtsLogScope&) = delete;
    EtsLogScope& operator=(const EtsLogScope&) = delete;

private:
    EtsLogReceiver* previous_;
};

// A receiver that keeps every message, for callers that look at them afterwards.
class EtsLogCollector : public EtsLogReceiver {
public:
    void Receive(const EtsLogMessage& message) override { messages.push_back(message); }
    bool Contains(const std::string& renderedText) const;
    std::vector<EtsLogMessage> messages;
};
