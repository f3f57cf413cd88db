// Where every object of an open PDF file lies: the cross-reference sections (tables and
// streams, read newest first), object streams, the trailer and the decryption
// parameters; damaged files are rebuilt by scanning. Fetches objects by number.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

#include "pdf/core/PdfObject.h"
#include "pdf/core/PdfParser.h"

class BaseStream;
class CompressedObjectStream;
class PdfDocument;

enum CrossRefEntryType : int32_t {
    xrefEntryFree = 0,
    xrefEntryUncompressed = 1,  // stored in the file
    xrefEntryCompressed = 2,    // stored in an object stream
};

struct CrossRefEntry {
    // Type 1: byte offset from the table's start (64-bit: files may be larger than
    // 4 GiB); type 2: the containing object stream's number; kUnset while no section
    // has set the entry.
    uint64_t offset;
    // Types 0 and 1: the generation; type 2: the index inside the object stream.
    int32_t gen;
    CrossRefEntryType type;

    static constexpr uint64_t kUnset = UINT64_MAX;
};

class CrossRefTable final : public PdfParserTableHooks {
public:
    // The trailer key under which the /ID of each older trailer of an updated file is
    // appended to the trailer, newest first (the key may occur several times).
    static constexpr const char* kOlderIdKey = "ID<#1>";

    // Reads the sections from the end of the file backwards, or rebuilds the table by
    // scanning when they cannot be read. stream is not owned; document may be null.
    CrossRefTable(BaseStream* stream, PdfDocument* document);
    ~CrossRefTable();
    CrossRefTable(const CrossRefTable&) = delete;
    CrossRefTable& operator=(const CrossRefTable&) = delete;

    bool IsOk() const { return ok_; }
    // 3 when the file could not be read or rebuilt, else 0.
    int GetErrorCode() const { return errCode_; }

    // The object (num, gen), stamped with that number and generation; kind null when
    // it does not exist or cannot be read. recursion counts nested fetches through
    // indirect stream lengths.
    PdfObject* Fetch(int num, int gen, PdfObject* out, int recursion = 0);

    // Reserves number GetLast() + 1 for a new object of the writer.
    void AddEntry();

    // encryptMetadata false: metadata streams are stored unencrypted.
    void SetEncryption(int permFlags, bool ownerPasswordOk, const uint8_t* key, int keyLength,
                       int encVersion, int encAlgorithm, bool encryptMetadata = true);
    // True when the document may be changed: the owner password opened it (unless
    // ignored) or its permissions allow changes (bit 4); always for unencrypted files.
    bool OkToChange(bool ignoreOwnerPassword) const;

    // The trailer's /Info with references resolved.
    PdfObject* GetDocInfo(PdfObject* out);
    // The smallest "endstream" position recorded by a rebuild at or after streamStart.
    bool GetStreamEnd(uint64_t streamStart, uint64_t* streamEnd) override;
    // Whether the owning document is opened in strict conformance mode.
    bool IsStrictConformance() override;

    // Rebuilds the table by scanning the file (also used by the document when the
    // catalog or page tree cannot be read through the file's own sections) and then
    // indexes the object streams found. False when no trailer with a /Root was found;
    // the previous table is then kept.
    bool RebuildFromScan();
    bool WasRebuilt() const { return rebuilt_; }
    // Indexes the objects of the object streams that a rebuild found. Needs the
    // decryption parameters, so the document calls it after the security handler.
    void IndexRebuiltObjectStreams();

    PdfObject* GetTrailerDict() { return &trailer_; }
    int GetRootNum() const { return rootNum_; }
    int GetRootGen() const { return rootGen_; }
    int GetSize() const { return int(entries_.size()); }
    int GetLast() const { return last_; }
    // Null outside 0..GetSize()-1.
    const CrossRefEntry* GetEntry(int num) const {
        return num >= 0 && num < GetSize() ? &entries_[size_t(num)] : nullptr;
    }
    uint64_t GetLastXrefPos() const { return lastXrefPos_; }
    // Whether a cross-reference stream was read (the file is PDF 1.5 or later).
    bool HasXrefStreams() const { return sawXrefStream_; }
    BaseStream* GetBaseStream() const { return stream_; }
    uint64_t GetStart() const { return start_; }
    PdfDocument* GetDocument() const { return document_; }

    bool IsEncrypted() const { return encrypted_; }
    int GetPermFlags() const { return permFlags_; }
    bool IsOwnerPasswordOk() const { return ownerPasswordOk_; }
    const uint8_t* GetFileKey() const { return fileKey_; }
    int GetKeyLength() const { return keyLength_; }
    int GetEncVersion() const { return encVersion_; }
    int GetEncAlgorithm() const { return encAlgorithm_; }
    bool GetEncryptMetadata() const { return encryptMetadata_; }

    // Largest number of entries a table may get: twice the file's size (at least
    // 64 Ki) and never more than 8 Mi, so that numbers read from a damaged file
    // cannot make the table arbitrarily large.
    int MaxEntries() const { return maxEntries_; }

    // Object streams hold at most this many objects.
    static constexpr int kMaxObjectStreamCount = 1000000;

private:
    uint64_t FindStartXref();
    bool ReadSection(uint64_t pos, bool streamOnly, uint64_t* prevPos, bool* havePrev);
    bool ReadTable(PdfParser* parser, uint64_t pos, uint64_t* prevPos, bool* havePrev);
    bool ReadXrefStream(PdfObject* streamObj, uint64_t* prevPos, bool* havePrev);
    bool ReadXrefStreamSection(class Stream* stream, const int w[3], int first, int count);
    bool GrowTo(long long needed);
    bool Reconstruct();
    void SetTrailerFrom(PdfObject* dict);
    // Takes the trailer's /Root; a direct dictionary there is held as a new object.
    bool ReadRoot();
    bool HoldDirectRoot(const PdfObject& root);
    void ReleaseHeldRoot();
    // Whether the /Root names a dictionary (or may, once object streams are indexed).
    bool RootIsUsable();
    // The object's dictionary, or a stream's; kind null otherwise.
    void FetchDict(int num, int gen, PdfObject* out, bool* isStream);
    // The dictionary of the object "N G obj" at offset, whatever N; kind null otherwise.
    void ParseObjectAt(uint64_t offset, PdfObject* out);
    CompressedObjectStream* GetObjectStream(int streamNum, int recursion);
    BaseStream* SubStreamAt(uint64_t pos);
    // A lexer over the file from offset, for reading the object whose header stands there:
    // in a rebuilt file, a string still open at the next object header the rebuild saw ends
    // with its own object (PdfLexer::SetObjectEnd). Null when offset lies beyond the file.
    PdfLexer* ObjectLexerAt(uint64_t offset);
    // Parses object num gen stored at offset; false (out null) when another object, or none,
    // begins there.
    bool FetchStoredAt(uint64_t offset, int num, int gen, PdfObject* out, int recursion);
    // Where a line scan of the file, made once as the rebuild makes it, finds "num gen obj"
    // (the last one in the file); false when it finds none.
    bool ScannedOffset(int num, int gen, uint64_t* offset);

    BaseStream* stream_;
    uint64_t start_ = 0;
    std::vector<CrossRefEntry> entries_;
    int last_ = -1;
    int rootNum_ = -1;
    int rootGen_ = -1;
    bool ok_ = true;
    int errCode_ = 0;
    PdfObject trailer_;
    uint64_t lastXrefPos_ = 0;
    std::vector<uint64_t> streamEnds_;
    // Where the rebuild saw object headers: an "endstream" after another object's header
    // is not the end of a stream before that header.
    std::vector<uint64_t> objectStarts_;
    std::unique_ptr<CompressedObjectStream> objectStreamCache_;
    // Set while an object stream is being built: a fetch that would build another
    // one (an object stream whose /Length lies in an object stream) is refused.
    bool buildingObjectStream_ = false;
    // Offsets of the sections read so far, so that /Prev and /XRefStm chains end.
    std::set<uint64_t> visitedSections_;
    bool sawXrefStream_ = false;
    bool rebuilt_ = false;
    std::vector<int> rebuiltObjectStreams_;
    // Object streams that failed to build are not tried again for each object.
    std::set<int> failedObjectStreams_;
    // The object headers the line scan found: (number << 32 | generation) -> offset. Made by
    // the first fetch that does not find its object at the recorded offset.
    std::unordered_map<uint64_t, uint64_t> scannedObjects_;
    bool scannedForObjects_ = false;
    int maxEntries_ = 1 << 16;

    bool encrypted_ = false;
    int permFlags_ = 0xFFFC;
    bool ownerPasswordOk_ = false;
    uint8_t fileKey_[16] = {};
    int keyLength_ = 0;
    int encVersion_ = 0;
    int encAlgorithm_ = 0;
    bool encryptMetadata_ = true;
    PdfRef encryptDictRef_ = {-1, -1};
    // A catalog given as a direct dictionary in the trailer, held under a number of its
    // own (heldRootNum_, generation 0) that no object of the file uses.
    PdfObject heldRoot_;
    int heldRootNum_ = -1;

    PdfDocument* document_;
};
