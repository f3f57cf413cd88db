// The engine's PDF writer: writes the output file of one run from the open input document and
// an object table that says, per object number, whether the object is copied, replaced,
// rewritten by a callback, left out or merged into another one.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <vector>

#include "pdf/core/PdfObject.h"
#include "pdf/core/Rc4.h"

class ByteString;
class PdfDict;
class PdfDocument;
struct EtsOptions;
class PdfWriter;

enum ObjEntryState : int32_t {
    Copy = 0,
    Removed = 1,
    Replaced = 2,
    Callback = 3,
    Redirect = 4,
};

// Writes a whole object at the current position; answers the stream data bytes written (the
// new /Length), or 0 or less on failure.
using ObjWriteCallback = int32_t (*)(PdfWriter* writer, int32_t num, int32_t gen, void* data);

// One row of the writer's object table.
struct ObjEntry {
    ObjEntry() = default;
    ~ObjEntry();
    ObjEntry(const ObjEntry&) = delete;
    ObjEntry& operator=(const ObjEntry&) = delete;
    ObjEntry(ObjEntry&& other) noexcept;
    ObjEntry& operator=(ObjEntry&& other) noexcept;

    int32_t gen = 0;
    ObjEntryState state = Copy;
    int32_t redirectNum = 0;
    int32_t redirectGen = 0;
    PdfObject replacement;  // owned while state is Replaced
    ObjWriteCallback callback = nullptr;
    void* callbackData = nullptr;
};

enum StreamSinkOp : int32_t { StreamSinkBegin = 0, StreamSinkData = 1, StreamSinkEnd = 2 };

class PdfWriter {
public:
    // An empty writer: InitShared makes it a light context.
    PdfWriter();
    // A full writer over an open document; doc and options are not owned.
    PdfWriter(PdfDocument* doc, EtsOptions* options);
    ~PdfWriter();
    PdfWriter(const PdfWriter&) = delete;
    PdfWriter& operator=(const PdfWriter&) = delete;

    // Writes single values into a file that another writer is producing; never closes it.
    void InitShared(std::FILE* file);

    // Standard security handler, RC4 with a 40-bit (revision 2) or 128-bit (revision 3) key.
    // Passwords may be null.
    void SetupEncryption(uint32_t permissionBits, int keyBits, const char* ownerPassword,
                         const char* userPassword);

    // Writes the whole output file. False when the file cannot be created, a write fails or
    // the run was cancelled; the partial file is then removed.
    bool Write(const char* path);

    // One value at the current output position, keyed by the number stamped on it.
    void WriteObject(PdfObject* obj);
    void WriteDict(PdfDict* dict, int num);
    void WriteArray(PdfObject* array);
    void WriteString(PdfObject* str);
    void WriteName(const char* name);
    void WriteReal(double value);
    void WriteRef(PdfObject* ref);
    void WriteStream(PdfObject* stream, bool encrypt, bool recompress, int level);
    // Sets /Length to a direct integer; a referenced length object is no longer written.
    void SetLength(PdfDict* dict, int64_t length);

    // The image encoder's path for stream data; see StreamSinkOp.
    int32_t StreamSink(int32_t num, uint8_t* data, int32_t length, int32_t op);

    // Sets the trailer's /ID (the input's first identifier kept, a new second one) and answers
    // the bytes of the first identifier; the caller deletes it.
    ByteString* MakeFileId(PdfObject* trailer);
    void HashFileId(ByteString* out);
    void ObjectKey(int num);
    void EncryptData(int num, uint8_t* data, size_t length);
    void CryptInPlace(uint8_t* data, size_t length);
    static void PadPassword(const char* password, uint8_t out[32]);
    void ComputeOwnerKey(uint8_t out[32]);
    void ComputeFileKey(const char* password, const uint8_t o[32], const ByteString& id,
                        uint8_t out[16]);
    void ComputeUserKey(const uint8_t o[32], const ByteString& id, uint8_t out[32]);
    // Upper-case hexadecimal text of source, flagged to be written verbatim inside "<" ">".
    static void ToHexText(const ByteString& source, ByteString* target);

    // Raw bytes to the output, checked: a failed write marks the writer failed.
    void Put(const void* data, size_t n);
    void Put(const char* text);
    // The output position (64-bit).
    int64_t Tell();
    bool Failed() const { return failed_; }

    PdfDocument* doc = nullptr;
    EtsOptions* options = nullptr;
    std::FILE* out = nullptr;
    bool encrypting = false;
    const char* ownerPassword = nullptr;
    const char* userPassword = nullptr;
    int32_t permissions = -1;
    int keyBits = 0;
    int keyBytes = 0;
    int revision = 0;
    int algorithm = 0;
    uint8_t fileKey[16] = {};
    std::map<int32_t, ObjEntry> objects;
    Rc4 rc4{nullptr, 0};

private:
    void WriteValue(PdfObject* obj, int num);
    void WriteStreamData(PdfObject* stream, int num, bool encrypt, bool recompress, int level);
    bool ReadRaw(Stream* str, int64_t hint, std::vector<uint8_t>* data);
    bool Recompress(Stream* str, int level, int64_t limit, std::vector<uint8_t>* data);
    void WriteXRefAndTrailer(std::vector<int64_t>& offsets, std::vector<int>& objStmOf);
    void WritePreventGrowth(int num, int gen, ObjEntry& entry, std::vector<int64_t>& offsets);
    void WriteIndirect(int num, int gen, PdfObject* obj);
    void PlanObjectStreams(std::vector<int>& objStmOf);
    bool CutAt(int64_t pos);
    const ObjEntry* FindEntry(int num) const;
    int InputGen(int num) const;
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

    bool shared_ = false;
    bool failed_ = false;
    int encryptNum_ = -1;
    bool plainStrings_ = false;
};

// Sets the length of an open file: 0, or -1 on failure.
int ets_ftruncate(int fd, int64_t length);
