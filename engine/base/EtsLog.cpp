/*
 * Builds engine messages, delivers each one to the thread's receiver and to the current logging
 * client, and renders templates into text. Messages gather typed fields through chained Int, Real
 * and Text calls. ets_log copies those fields into the logging framework's field map, and
 * ets_log_render puts them into %[name|spec] markers. Receivers are installed per thread by
 * EtsLogScope, whose destructor restores the previous one, so scopes must end in the reverse of
 * their creation order.
 */
#include "engine/base/EtsLog.h"

#include <charconv>
#include <cstring>

#include "logging/ALFClient.h"
#include "logging/LogMap.h"

namespace {

// Kept per thread, so a scope on one thread never sees another thread's messages.
thread_local EtsLogReceiver* t_receiver = nullptr;

std::string IntegerText(int64_t value) {
    char buffer[32];
    // 32 bytes exceed the 20 characters of any int64_t, sign included, so this conversion cannot
    // run out of room.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string RealText(double value, int precision) {
    // Fixed notation of the largest doubles runs past 300 digits before the point; when the digits
    // and the precision do not fit the 400 bytes, the text is "?".
    char buffer[400];
    auto result = precision >= 0 ? std::to_chars(buffer, buffer + sizeof buffer, value,
                                                 std::chars_format::fixed, precision)
                                 : std::to_chars(buffer, buffer + sizeof buffer, value);
    if (result.ec != std::errc()) return "?";
    return std::string(buffer, result.ptr);
}

// The precision of a printf-style spec such as "%.2f"; -1 when it names none.
int PrecisionOf(const std::string& spec) {
    size_t dot = spec.find('.');
    if (dot == std::string::npos) return -1;
    int precision = 0;
    size_t i = dot + 1;
    // Digits are read only while the value is below 100, so "%.2f" gives 2, "%.f" gives 0 and
    // "%.9999f" stops at 999.
    while (i < spec.size() && spec[i] >= '0' && spec[i] <= '9' && precision < 100)
        precision = precision * 10 + (spec[i++] - '0');
    return precision;
}

std::string FieldText(const EtsLogField& field, const std::string& spec) {
    switch (field.kind) {
        case EtsLogField::Integer:
            return IntegerText(field.integer);
        case EtsLogField::Real:
            // An empty spec, or one without a dot (through PrecisionOf's -1), gives the shortest
            // form that reads back as the same double.
            return RealText(field.real, spec.empty() ? -1 : PrecisionOf(spec));
        case EtsLogField::Text:
            return field.text;
    }
    return std::string();
}

// Adds a named field of the given kind; the caller sets its value.
EtsLogField& AppendField(std::vector<EtsLogField>* fields, const char* name,
                         EtsLogField::Kind kind) {
    EtsLogField field;
    field.name = name;
    field.kind = kind;
    fields->push_back(std::move(field));
    // The reference points into the vector and stays valid only until the next append.
    return fields->back();
}

}  // namespace

EtsLogMessage& EtsLogMessage::Int(const char* name, int64_t value) {
    AppendField(&fields, name, EtsLogField::Integer).integer = value;
    return *this;
}

EtsLogMessage& EtsLogMessage::Real(const char* name, double value) {
    AppendField(&fields, name, EtsLogField::Real).real = value;
    return *this;
}

EtsLogMessage& EtsLogMessage::Text(const char* name, const std::string& value) {
    AppendField(&fields, name, EtsLogField::Text).text = value;
    return *this;
}

const EtsLogField* EtsLogMessage::Find(const std::string& name) const {
    for (const auto& field : fields) {
        if (field.name == name) return &field;
    }
    return nullptr;
}

EtsLogMessage ets_log_plain_message(int level, const char* text) {
    EtsLogMessage message;
    message.level = level;
    message.text = text ? text : "";
    return message;
}

EtsLogMessage ets_log_template_message(int level, const char* format) {
    EtsLogMessage message = ets_log_plain_message(level, format);
    message.isTemplate = true;
    return message;
}

void ets_log(const EtsLogMessage& message) {
    // The receiver is called outside the try, so it gets the message even when building the map
    // fails.
    if (t_receiver) t_receiver->Receive(message);
    try {
        Orvane::LogInfo::Map map(message.level);
        // A template's text goes under the format key and plain text under the message key; the
        // fields follow under their own names.
        const Orvane::RString& key =
            message.isTemplate ? Orvane::LogInfo::FormatKey() : Orvane::LogInfo::MessageKey();
        map[key].AssignText(message.text.c_str());
        for (const EtsLogField& field : message.fields) {
            Orvane::LogInfo::Value& value = map[field.name.c_str()];
            switch (field.kind) {
                case EtsLogField::Integer:
                    value.AssignInt(field.integer);
                    break;
                case EtsLogField::Real:
                    value.AssignReal(field.real);
                    break;
                case EtsLogField::Text:
                    value.AssignText(field.text.c_str());
                    break;
            }
        }
        // Without a current client for the thread, the message reaches only the receiver.
        if (CALFClient* client = ALFGetCurrentClient()) client->Log(map);
    } catch (...) {
        // A message that cannot be made is dropped; the run goes on.
    }
}

void ets_log_plain(int level, const char* text) {
    ets_log(ets_log_plain_message(level, text));
}

std::string ets_log_render(const EtsLogMessage& message) {
    if (!message.isTemplate) return message.text;
    const std::string& format = message.text;
    std::string out;
    size_t i = 0;
    while (i < format.size()) {
        // A marker is %[ followed by a closing ]; without the ], the % and everything after it are
        // copied as they are.
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == '[') {
            size_t close = format.find(']', i + 2);
            if (close != std::string::npos) {
                std::string inside = format.substr(i + 2, close - i - 2);
                std::string spec;
                size_t bar = inside.find('|');
                // Only the first bar splits the name from the spec, so the spec keeps any later
                // bars.
                if (bar != std::string::npos) {
                    spec = inside.substr(bar + 1);
                    inside.resize(bar);
                }
                // An unknown name renders as nothing, though the whole marker is still consumed.
                // For example, "%[n] of %[t|%.2f]" with n=3 and t=2.5 gives "3 of 2.50".
                if (const EtsLogField* field = message.Find(inside)) out += FieldText(*field, spec);
                i = close + 1;
                continue;
            }
        }
        out += format[i++];
    }
    return out;
}

// Saves the thread's current receiver so the destructor can put it back.
EtsLogScope::EtsLogScope(EtsLogReceiver& receiver) : previous_(t_receiver) {
    t_receiver = &receiver;
}

EtsLogScope::~EtsLogScope() {
    t_receiver = previous_;
}

bool EtsLogCollector::Contains(const std::string& renderedText) const {
    for (const auto& message : messages) {
        // Compares rendered text, so a template message matches the string its fields produce.
        if (ets_log_render(message) == renderedText) return true;
    }
    return false;
}
