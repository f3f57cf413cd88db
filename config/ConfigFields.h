// The configuration's stored fields, each listed once: the table that the settings file's
// archives walk to write and to read a configuration, and the tagged member reference that
// this table and the mapping table share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/KompaxConfig.h"

namespace Orvane {

// A tagged reference to one member of KompaxConfig: none (a flag row of the mapping table),
// or a member of one of five kinds.
struct ConfigMemberRef {
    enum Kind { kNone, kInteger, kReal, kText, kInterned, kQuantity };
    Kind kind = kNone;
    std::int32_t KompaxConfig::*integer = nullptr;
    float KompaxConfig::*real = nullptr;
    std::string KompaxConfig::*text = nullptr;
    RString KompaxConfig::*interned = nullptr;
    Quantity KompaxConfig::*quantity = nullptr;

    static ConfigMemberRef None() { return ConfigMemberRef(); }
    static ConfigMemberRef Of(std::int32_t KompaxConfig::*m) {
        ConfigMemberRef r;
        r.kind = kInteger;
        r.integer = m;
        return r;
    }
    static ConfigMemberRef Of(float KompaxConfig::*m) {
        ConfigMemberRef r;
        r.kind = kReal;
        r.real = m;
        return r;
    }
    static ConfigMemberRef Of(std::string KompaxConfig::*m) {
        ConfigMemberRef r;
        r.kind = kText;
        r.text = m;
        return r;
    }
    static ConfigMemberRef Of(RString KompaxConfig::*m) {
        ConfigMemberRef r;
        r.kind = kInterned;
        r.interned = m;
        return r;
    }
    static ConfigMemberRef Of(Quantity KompaxConfig::*m) {
        ConfigMemberRef r;
        r.kind = kQuantity;
        r.quantity = m;
        return r;
    }

    // The same member (or both none).
    bool operator==(const ConfigMemberRef& other) const {
        return kind == other.kind && integer == other.integer && real == other.real &&
               text == other.text && interned == other.interned && quantity == other.quantity;
    }
    bool operator!=(const ConfigMemberRef& other) const { return !(*this == other); }
};

// One stored field: its item name in the settings file (the XML element) and its member.
struct ConfigField {
    const char* name;
    ConfigMemberRef member;
};

// Every member of KompaxConfig that the settings file stores, in the file's item order, from
// "Name" to "IconName". Not in it: SettingsFile and FileFormat, which are not stored, and
// Flags, which is stored as a text of digits after the icon's bytes (see ConfigArchive.cpp).
// A new stored field is a row here; the archives and the tests that compare configurations
// field by field take it from here.
const std::vector<ConfigField>& ConfigFields();

}  // namespace Orvane
