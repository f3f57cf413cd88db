// Code-to-Unicode maps: from a font's ToUnicode stream, from character-
// collection files and from Unicode-to-Unicode files, shared by reference
// counts, with a small most-recently-used cache for the settings object.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "pdf/core/PostScriptTokenizer.h"

class ToUnicodeMap {
public:
    static constexpr int kMaxValues = 8;
    // Codes at or above this are not stored: a direct table for them would be
    // larger than any real font needs (4 MiB of values).
    static constexpr uint32_t kMaxCode = 1u << 20;
    // A map holds at most this many codes with several values.
    static constexpr size_t kMaxMultiEntries = 1u << 16;

    // A map from a collection file (line n gives CID n-1); tagged with the
    // collection. Null when the file does not open.
    static ToUnicodeMap* ParseCidToUnicodeFile(const char* fileName, const char* collection);
    // A map from a Unicode-to-Unicode file; tagged with the file name. Null
    // when the file does not open.
    static ToUnicodeMap* ParseUnicodeToUnicodeFile(const char* fileName);
    // A 256-entry map holding a copy of values.
    static ToUnicodeMap* Make8Bit(const uint32_t* values);
    // The identity map: every code maps to itself.
    static ToUnicodeMap* MakeIdentity();
    // A new map from ToUnicode CMap text; codeBits is 8, 16 or 32.
    static ToUnicodeMap* ParseToUnicodeCMap(const unsigned char* data, long long length,
                                            int codeBits);
    // Parses ToUnicode CMap text into this map; its entries replace existing ones.
    void MergeToUnicodeCMap(const unsigned char* data, long long length, int codeBits);

    // Sets the values of a code below GetLength(); nothing on an identity map.
    void SetMapping(uint32_t code, const uint32_t* values, int count);

    // The values of code, at most capacity of them; the count written.
    int MapToUnicode(uint32_t code, uint32_t* values, int capacity) const;

    bool IsIdentity() const { return identity_; }
    uint32_t GetLength() const { return static_cast<uint32_t>(direct_.size()); }
    const std::string& GetTag() const { return tag_; }

    void AddRef();
    void Release();

    ToUnicodeMap(const ToUnicodeMap&) = delete;
    ToUnicodeMap& operator=(const ToUnicodeMap&) = delete;

private:
    struct Multi {
        uint32_t values[kMaxValues];
        int count;
    };

    ToUnicodeMap() = default;
    ~ToUnicodeMap() = default;

    void ParseCMapText(CharSourceFunc source, void* data, int codeBits, int depth);
    // False (reported) when the code or the entry was refused.
    bool AddMapping(uint32_t code, const char* hex, int digits, uint32_t offset);
    bool Grow(uint32_t code);

    std::string tag_;
    bool identity_ = false;
    std::vector<uint32_t> direct_;
    std::unordered_map<uint32_t, Multi> multi_;
    std::atomic<int> refCount_{1};
};

// A most-recently-used cache of maps by tag; every occupied slot holds a
// reference. Not locked: the settings object guards it.
class ToUnicodeMapCache {
public:
    static constexpr int kSlots = 4;
    ToUnicodeMapCache() = default;
    ~ToUnicodeMapCache();
    ToUnicodeMapCache(const ToUnicodeMapCache&) = delete;
    ToUnicodeMapCache& operator=(const ToUnicodeMapCache&) = delete;

    // The map tagged tag, moved to the front, with a reference for the caller.
    ToUnicodeMap* Find(const std::string& tag);
    // Puts map at the front (adding a reference), dropping the last one.
    void Add(ToUnicodeMap* map);

private:
    ToUnicodeMap* slots_[kSlots] = {};
};
