// CMaps: the tables that cut the bytes of a shown string into multi-byte codes
// and give their CIDs; built-in identity CMaps, CMap files and CMap streams,
// shared by reference counts, with a most-recently-used cache.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "pdf/core/PostScriptTokenizer.h"

class CMapTableCache;
class LibrarySettings;
struct PdfObject;
class Stream;

class CMapTable {
public:
    // A CMap's code tree holds at most this many 256-entry sub-tables (32 MiB);
    // a code space over all 3- or 4-byte codes stops there. A run may set a lower
    // bound (RunContext::cMapSubTableLimit; fuzzing does, so that each input
    // stays cheap).
    static constexpr int kMaxSubTables = 16384;

    // The CMap file name of the collection, or a built-in identity CMap
    // ("Identity", "Identity-H", "Identity-V"); null when neither. The file is
    // looked for in the CMap folders of the cache's settings when given, else
    // of the calling thread's run's settings. A usecmap inside the file is
    // resolved through cache when given (its lock is then already held), else
    // through the run's settings.
    static CMapTable* ParseByName(CMapTableCache* cache, const std::string& collection,
                                  const std::string& name);
    // A CMap stream (its UseCMap entry first); never null.
    static CMapTable* ParseStream(CMapTableCache* cache, const std::string& collection,
                                  Stream* stream);
    // The CMap of a Type 0 font's Encoding entry (a name or a stream).
    static CMapTable* ParseFontEncoding(CMapTableCache* cache, const std::string& collection,
                                        PdfObject* encoding);
    // A CMap from text in memory (for tests and fuzzing); no name.
    static CMapTable* ParseText(const std::string& collection, const unsigned char* data,
                                long long length);

    // The CID of the code at s (len > 0 bytes left); the code and the bytes it
    // took through the out arguments.
    uint32_t GetCid(const char* s, int len, uint32_t* code, int* used) const;

    int GetWritingMode() const { return writingMode_; }
    const std::string& GetCollection() const { return collection_; }
    const std::string& GetName() const { return name_; }
    bool IsIdentity() const { return identity_; }

    void AddRef();
    void Release();

    CMapTable(const CMapTable&) = delete;
    CMapTable& operator=(const CMapTable&) = delete;

private:
    struct Entry {
        uint32_t value = 0;  // CID, or the index of a sub-table
        bool isTable = false;
    };

    CMapTable(const std::string& collection, const std::string& name);
    ~CMapTable() = default;

    void ParseText(CMapTableCache* cache, CharSourceFunc source, void* data);
    void UseCMap(CMapTable* other);
    int NewTable();
    void AddCodeSpace(int table, uint32_t start, uint32_t end, int bytes);
    void AddCids(uint32_t start, uint32_t end, int bytes, uint32_t firstCid);
    void Merge(int dst, const CMapTable* src, int srcTable);

    std::string collection_;
    std::string name_;
    bool identity_ = false;
    int writingMode_ = 0;
    // Sub-tables of 256 entries each, table 0 the top; empty for a built-in
    // identity CMap.
    std::vector<Entry> tables_;
    bool tooLargeReported_ = false;
    std::atomic<int> refCount_{1};
};

// Four CMaps by collection and name, the most recently used first; each slot
// holds a reference. Not locked: the settings object's CMap lock guards it.
class CMapTableCache {
public:
    static constexpr int kSlots = 4;
    // files: the settings whose CMap folders the CMaps are read from (the
    // settings object that holds the cache); null: the calling run's.
    explicit CMapTableCache(const LibrarySettings* files = nullptr) : files_(files) {}
    ~CMapTableCache();
    CMapTableCache(const CMapTableCache&) = delete;
    CMapTableCache& operator=(const CMapTableCache&) = delete;

    // The CMap, parsed on a miss; a reference for the caller, or null.
    CMapTable* Get(const std::string& collection, const std::string& name);
    const LibrarySettings* Files() const { return files_; }

private:
    const LibrarySettings* files_;
    CMapTable* slots_[kSlots] = {};
};
