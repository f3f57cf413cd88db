/*
 * Implements the field map. Well-known field names are RStrings that are never destroyed. A
 * process-wide default map holds Level 7, the PID and, when available, the host name. Map() copies
 * those defaults and stamps the current UTC time in whole seconds. Lookups by text go through the
 * RString registry without inserting, and a missing field reads as an empty Value or "".
 */
#include "logging/LogMap.h"

#include <unistd.h>

#include <charconv>
#include <ctime>

#include <boost/date_time/posix_time/conversion.hpp>

namespace Orvane {
namespace LogInfo {

#define KOMPAX_FIELD_KEY(fn, text)                           \
    const RString& fn() {                                    \
        static const RString* const key = new RString(text); \
        return *key;                                         \
    }

KOMPAX_FIELD_KEY(MessageKey, "Message")
KOMPAX_FIELD_KEY(FormatKey, "Format")
KOMPAX_FIELD_KEY(LevelKey, "Level")
KOMPAX_FIELD_KEY(TimeKey, "Time")
KOMPAX_FIELD_KEY(DomainKey, "Domain")
KOMPAX_FIELD_KEY(HostKey, "Host")
KOMPAX_FIELD_KEY(PIDKey, "PID")
KOMPAX_FIELD_KEY(CreationTimeKey, "_creation_time")
KOMPAX_FIELD_KEY(StartTimeKey, "_start_time")
KOMPAX_FIELD_KEY(StopTimeKey, "_stop_time")

#undef KOMPAX_FIELD_KEY

namespace {

// Interns the standard names during static initialisation, before any second
// thread exists; the reserved names are kept for compatibility only.
const bool kNamesInterned = [] {
    for (const char* reserved : {"UID", "GID", "Default"}) (void)RString(reserved);
    MessageKey();
    FormatKey();
    LevelKey();
    TimeKey();
    DomainKey();
    HostKey();
    PIDKey();
    return true;
}();

}  // namespace

TimePoint NowUtcSeconds() {
    return boost::posix_time::from_time_t(std::time(nullptr));
}

const Map& BuildDefaultFields() {
    // Made once (thread-safe static initialisation) and never freed: threads that
    // still log during exit may read it.
    static const Map* const defaults = [] {
        // The NoDefaults constructor is used because Map() calls SetDefaults, which would call
        // back into this initialiser.
        auto* m = new Map(Map::NoDefaults{});
        // The default level 7 is ALF_LEVEL_DEBUG.
        m->fields_[LevelKey()].AssignInt(7);
        m->fields_[PIDKey()].AssignInt(static_cast<std::int64_t>(::getpid()));
        char host[256] = {};
        // The last byte is kept for a terminator because a truncated host name may lack one. An
        // empty name leaves Host absent.
        if (::gethostname(host, sizeof host - 1) == 0) {
            host[sizeof host - 1] = '\0';
            if (host[0] != '\0') m->fields_[HostKey()].AssignText(host);
        }
        return m;
    }();
    return *defaults;
}

Map::Map() {
    SetDefaults();
}

Map::Map(int level) : Map() {
    char buf[32];
    // An int needs at most 11 characters, so the terminator written at res.ptr stays inside buf.
    // Level 3 is stored as the text "3", replacing the integer default.
    auto res = std::to_chars(buf, buf + sizeof buf - 1, level);
    *res.ptr = '\0';
    fields_[LevelKey()].AssignText(buf);
}

Map::~Map() = default;

void Map::SetDefaults() {
    const Map& defaults = BuildDefaultFields();
    if (this != &defaults) fields_ = defaults.fields_;
    // The time is stamped per map, so each message records when its map was built.
    fields_[TimeKey()].AssignTime(NowUtcSeconds());
}

Value& Map::operator[](const RString& name) {
    return fields_[name];
}

const Value* Map::Find(const RString& name) const {
    // A null name, such as FindChars returns for a name that was never interned, finds nothing
    // without searching.
    if (name.IsNull()) return nullptr;
    auto it = fields_.find(name);
    return it != fields_.end() ? &it->second : nullptr;
}

const Value* Map::Find(const char* name) const {
    // A name that was never interned cannot be a field: look up without inserting.
    const RString key = RString::Registry::Instance().FindChars(name);
    return Find(key);
}

const Value& Map::Get(const RString& name) const {
    const Value* v = Find(name);
    return v != nullptr ? *v : EmptyValue();
}

const Value& Map::Get(const char* name) const {
    const Value* v = Find(name);
    return v != nullptr ? *v : EmptyValue();
}

const char* Map::GetText(const RString& name, const char* spec) const {
    const Value* v = Find(name);
    return v != nullptr ? v->ToCStr(spec) : "";
}

const char* Map::GetText(const char* name, const char* spec) const {
    const Value* v = Find(name);
    return v != nullptr ? v->ToCStr(spec) : "";
}

// This walks from the start, so its cost grows with index. It returns null past the end and
// follows fields_' iteration order.
const char* Map::NameAt(std::size_t index) const {
    if (index >= fields_.size()) return nullptr;
    auto it = fields_.begin();
    std::advance(it, static_cast<std::ptrdiff_t>(index));
    return it->first.CStr();
}

const Value& Map::EmptyValue() {
    // The empty value is shared, never freed, and returned by Get for every missing field, so its
    // reference stays valid.
    static const Value* const empty = new Value();
    return *empty;
}

}  // namespace LogInfo
}  // namespace Orvane

void ALFSetField(Orvane::LogInfo::Map& map, const char* name, const char* text) {
    // Unlike the lookups, this builds an RString from the name, so setting a field can bring in a
    // new name.
    map[Orvane::RString(name)].AssignText(text);
}

const Orvane::LogInfo::Map& ALFGetDefaultFields() {
    return Orvane::LogInfo::BuildDefaultFields();
}
