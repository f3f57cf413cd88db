// The named, typed fields of a log message or of a job's information record,
// keyed by interned name in the order of the interned copies' addresses.
#pragma once

#include <cstddef>
#include <map>

#include "common/RString.h"
#include "logging/LogValue.h"

namespace Orvane {
namespace LogInfo {

// Standard field names (interned once).
const RString& MessageKey();
const RString& FormatKey();
const RString& LevelKey();
const RString& TimeKey();
const RString& DomainKey();
const RString& HostKey();
const RString& PIDKey();
// Job-time keys of a job's information map.
const RString& CreationTimeKey();
const RString& StartTimeKey();
const RString& StopTimeKey();

// The current time in whole seconds, UTC.
TimePoint NowUtcSeconds();

class Map {
public:
    using Container = std::map<RString, Value, RString::AddressLess>;
    using const_iterator = Container::const_iterator;

    // The process-wide default fields, then "Time" set to now (UTC).
    Map();
    // As above, then "Level" set to the decimal text of the level.
    explicit Map(int level);
    Map(const Map&) = default;
    Map& operator=(const Map&) = default;
    virtual ~Map();

    // Replaces the contents with the default fields and sets "Time".
    void SetDefaults();

    // The field, inserted empty when missing.
    Value& operator[](const RString& name);
    Value& operator[](const char* name) { return (*this)[RString(name)]; }

    // The field, or the shared empty value when missing; never inserts.
    const Value& Get(const RString& name) const;
    const Value& Get(const char* name) const;
    const Value* Find(const RString& name) const;
    const Value* Find(const char* name) const;
    bool Has(const RString& name) const { return Find(name) != nullptr; }

    // The field's text for the format spec, or the empty text when missing.
    const char* GetText(const RString& name, const char* spec = nullptr) const;
    const char* GetText(const char* name, const char* spec = nullptr) const;

    std::size_t Count() const { return fields_.size(); }
    // Name of the index-th field in map order; null past the end.
    const char* NameAt(std::size_t index) const;
    void Erase(const RString& name) { fields_.erase(name); }

    const Value& GetCreationTime() const { return Get(CreationTimeKey()); }
    const Value& GetStopTime() const { return Get(StopTimeKey()); }

    const_iterator begin() const { return fields_.begin(); }
    const_iterator end() const { return fields_.end(); }

    // The shared, read-only value that missing fields answer.
    static const Value& EmptyValue();

protected:
    struct NoDefaults {};
    explicit Map(NoDefaults) {}

private:
    friend const Map& BuildDefaultFields();
    Container fields_;
};

}  // namespace LogInfo
}  // namespace Orvane

// Sets the named field (interned first) to a plain text.
void ALFSetField(Orvane::LogInfo::Map& map, const char* name, const char* text);
// The process-wide default fields ("Level" 7, "PID", "Host"); made once.
const Orvane::LogInfo::Map& ALFGetDefaultFields();
