// The engine's PDF writer: writes the output file of one run from the open input document and
// an object table that says, per object number, whether the object is copied, replaced,
// rewritten by a callback, left out or merged into another one.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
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

// Why an object has the fate it has; kept with the entry for logs and tests.
enum class ObjFateReason : int32_t {
    None = 0,         // copied as it is (the default)
    Unused,           // nothing in the document refers to it
    Metadata,         // an image's XMP metadata stream
    ObjectStream,     // an input object stream or cross-reference stream
    InputEncryption,  // the input's own encryption dictionary
    CatalogEdit,      // the catalog or a page edited, or what an edit took out of them
    Duplicate,        // the same image as another one
    ImageRewrite,     // re-encoded by the image step (and, once written, the new object kept)
    DirectLength,     // a /Length object made direct in its stream dictionary
    Encryption,       // the output's encryption dictionary
    // What the write made of an ImageRewrite object whose input is copied after all (the
    // entry's detail says more):
    ImageKept,           // the image step's plan left the image as it was
    ImageRewriteFailed,  // the rewrite failed partway
    ImageGrew,           // the new image was larger than the input (PreventGrowth)
};

// What a callback made of its object. bytes > 0: the object was written anew with that many
// bytes of stream data (the new /Length). Otherwise the input object is copied, and reason
// and detail say why (a detail left empty reads "no object written").
struct ObjWriteOutcome {
    int64_t bytes = 0;
    ObjFateReason reason = ObjFateReason::ImageRewriteFailed;
    std::string detail;
};

// Writes a whole object at the current position and answers what became of it.
using ObjWriteCallback = ObjWriteOutcome (*)(PdfWriter* writer, int32_t num, int32_t gen,
                                             void* data);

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
    ObjFateReason reason = ObjFateReason::None;
    std::string detail;  // the reason in words, where it has more to say than its name
    // Objects whose outcome the callback reads (the images of a mask): a Callback object is
    // written after each of them, wherever its number falls.
    std::vector<int32_t> after;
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
    [[nodiscard]] bool Write(const char* path);

    // One value at the current output position, keyed by the number stamped on it.
    void WriteObject(PdfObject* obj);
    void WriteDict(PdfDict* dict, int num);
    void WriteArray(PdfObject* array);
    void WriteString(PdfObject* str);
    void WriteName(const char* name);
    void WriteReal(double value);
    void WriteInt(int64_t value);
    // Overwrites width bytes at pos with value, right-aligned in blanks (a length written
    // after its data), and comes back to the current position. False when that fails.
    [[nodiscard]] bool FillField(int64_t pos, int width, int64_t value);
    void WriteRef(PdfObject* ref);
    void WriteStream(PdfObject* stream, bool encrypt, bool recompress, int level);
    // The object table. Every change of an object's fate goes through these, with its reason;
    // nothing else writes entries. Numbers outside the table get an entry.
    const std::map<int32_t, ObjEntry>& Objects() const { return objects_; }
    const ObjEntry* FindEntry(int num) const;
    // Copy when the table has no entry.
    ObjEntryState StateOf(int num) const;
    // The generation written for the object (the input's when the table has no entry).
    int GenOf(int num) const;
    void SetGen(int num, int gen);
    // Copy or Removed (a replacement is freed).
    void SetFate(int num, ObjEntryState state, ObjFateReason reason);
    // Takes obj over; gen is the generation written.
    void SetReplaced(int num, int gen, PdfObject obj, ObjFateReason reason);
    // A Callback object whose input is copied in the end (the callback's outcome, or the
    // growth check's) becomes Copy with the reason during Write.
    void SetCallback(int num, ObjWriteCallback callback, void* data, ObjFateReason reason);
    void SetRedirect(int num, int toNum, int toGen, ObjFateReason reason);
    // The objects a Callback object is written after (ObjEntry::after); a Redirect among them
    // stands for its target. The object is held back while any of them is still to come.
    void SetWrittenAfter(int num, std::vector<int32_t> objects);
    // Whether the object (a Redirect: its target) has been written anew by its callback, and
    // kept in that form, in the Write going on.
    bool WrittenAnew(int num) const;
    // Moves an entry out (the table keeps a default one) and back, for a removal that may
    // be given back.
    ObjEntry TakeEntry(int num);
    void PutEntry(int num, ObjEntry entry);

    // Sets /Length to a direct integer; a referenced length object is no longer written.
    void SetLength(PdfDict* dict, int64_t length);

    // The image encoder's path for stream data; see StreamSinkOp.
    int32_t StreamSink(int32_t num, uint8_t* data, int32_t length, int32_t op);

    // Sets the trailer's /ID (the input's first identifier kept, a new second one) and answers
    // the bytes of the first identifier; the caller deletes it.
    ByteString* MakeFileId(PdfObject* trailer);
    void HashFileId(ByteString* out);
    // A cipher of its own for one string or stream, keyed from the object's number and
    // generation. No two strings or streams share cipher state, so the order in which they
    // are written never matters.
    Rc4 ObjectCipher(int num) const;
    // Encrypts one whole string or stream in place with a fresh cipher of the object.
    void EncryptData(int num, uint8_t* data, size_t length) const;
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

private:
    void WriteValue(PdfObject* obj, int num);
    void WriteStreamData(PdfObject* stream, int num, bool encrypt, bool recompress, int level);
    // Where one pass over a stream's bytes goes: always counted, kept in memory while they
    // are few, written to the output (encrypted with the running key) when writer is set.
    struct StreamPass {
        static constexpr size_t kKeepInMemory = size_t(4) << 20;
        void Emit(const uint8_t* bytes, size_t n);
        int64_t count = 0;
        int64_t limit = -1;  // stop once count passes it; -1 none
        bool stopped = false;
        std::vector<uint8_t>* keep = nullptr;
        bool keptAll = true;
        PdfWriter* writer = nullptr;
        Rc4* cipher = nullptr;  // the stream's own cipher when encrypting
        std::vector<uint8_t> scratch;
    };
    [[nodiscard]] bool Pump(Stream* str, bool decoding, bool deflateIt, int level,
                            StreamPass& pass);
    // Objects per object stream, and the bytes after which one is closed early.
    static constexpr size_t kObjectsPerObjStm = 200;
    static constexpr size_t kObjStmBytes = size_t(1) << 20;
    // The object stream being filled: (object number, offset in body) per object.
    struct ObjStmBuffer {
        std::vector<std::pair<int, int64_t>> members;
        std::string body;
    };
    // Where each object went. offsets: position of the object line, -1 or 0 free; objStmOf:
    // the object stream holding the object (-1 while it waits in the buffer), 0 none;
    // objStmIndex: its index there.
    struct Layout {
        std::vector<int64_t> offsets;
        std::vector<int> objStmOf;
        std::vector<int> objStmIndex;
        ObjStmBuffer pack;
    };
    void PackObject(int num, PdfObject* obj, Layout& layout);
    void FlushObjectStream(Layout& layout);
    void WriteXRefAndTrailer(Layout& layout, bool xrefStream);
    // Writes object num as its entry says.
    void WriteEntry(int num, Layout& layout, bool packing);
    void WritePreventGrowth(int num, int gen, ObjEntry& entry, std::vector<int64_t>& offsets);
    // The object a reference to num is written as: a Redirect's target, else num.
    int WrittenAs(int num) const;
    void LogOutcome(int num, bool rewritten, int64_t newLength, int64_t oldLength,
                    const std::string& why);
    void WriteIndirect(int num, int gen, PdfObject* obj);
    [[nodiscard]] bool CutAt(int64_t pos);
    int InputGen(int num) const;
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

    bool shared_ = false;
    bool failed_ = false;
    int encryptNum_ = -1;
    // The last object number of the input's table, noted before the writer numbers objects of
    // its own (encryption dictionary, object streams, cross-reference stream) after it; -1
    // until then. A reference beyond it names no object of the input, but for the trailer's
    // reference to the encryption dictionary (writingTrailer_).
    int inputLast_ = -1;
    bool writingTrailer_ = false;
    // The free number that such references are written with (taken at the first of them,
    // before any later number of the writer's own); -1 until then.
    int nullNum_ = -1;
    void NoteInputLast();
    bool NamesNoInputObject(int num) const {
        if (writingTrailer_ && num == encryptNum_) return false;
        return inputLast_ >= 0 && (num <= 0 || num > inputLast_);
    }
    bool plainStrings_ = false;
    // Streams are copied as stored (the input image a rewrite falls back to).
    bool rawStreams_ = false;
    // While set, output goes to this buffer (an object being packed), not to the file.
    std::string* capture_ = nullptr;
    std::map<int32_t, ObjEntry> objects_;
    // Per object number: written anew by its callback in the Write going on.
    std::vector<uint8_t> writtenAnew_;
    // The cipher of each stream the image encoder is writing through StreamSink, by object.
    std::map<int32_t, Rc4> sinkCiphers_;
};

// Sets the length of an open file: 0, or -1 on failure.
[[nodiscard]] int ets_ftruncate(int fd, int64_t length);
