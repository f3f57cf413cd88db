// The writer's Standard security handler (RC4, revisions 2 and 3) and its file identifier.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "engine/options/EtsOptions.h"
#include "engine/writer/PdfWriter.h"
#include "pdf/core/ByteString.h"
#include "pdf/core/CrossRefTable.h"
#include "pdf/core/Md5.h"
#include "pdf/core/Mem.h"
#include "pdf/core/PdfDict.h"
#include "pdf/core/PdfDocument.h"

namespace {

// Padding appended after a password's bytes so that every padded password is exactly 32 bytes; it
// is also hashed and encrypted directly when the user key is made.
const uint8_t kPadding[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                              0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                              0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

// Mixed into the file identifier's hash; only the bytes before the terminating zero are hashed.
constexpr char kProducer[] = "PDF Kompax writer 1.0\n";

// Bits 7, 8 and 13-32 are reserved and must be set; bits 9-12 only mean something from
// revision 3 on, so revision 2 sets them as well.
int32_t PermissionValue(uint32_t bits, int revision) {
    // The 0x3C mask keeps only bits 3 to 6 of the caller's bits, and bits 1 and 2 stay clear.
    // Example: bits 0x4 at revision 2 gives 0xFFFFF0C4, then 0xFFFFFFC4 after the next line, which
    // is -60 as int32_t.
    uint32_t p = 0xFFFFF0C0u | (bits & 0x3Cu);
    p |= revision >= 3 ? (bits & 0xF00u) : 0xF00u;
    return int32_t(p);
}

}  // namespace

// Example: "abc" becomes its 3 bytes followed by the first 29 padding bytes. A null or empty
// password is the padding alone, and anything past 32 bytes is cut off.
void PdfWriter::PadPassword(const char* password, uint8_t out[32]) {
    size_t n = password ? std::strlen(password) : 0;
    if (n > 32) n = 32;
    if (n) std::memcpy(out, password, n);
    std::memcpy(out + n, kPadding, 32 - n);
}

// Builds the /O value by encrypting the padded user password with a key hashed from the owner
// password. It reads keyBytes and revision, so SetupEncryption must set them first.
void PdfWriter::ComputeOwnerKey(uint8_t out[32]) {
    // A null or empty owner password falls back to the user password.
    const char* pw = ownerPassword && *ownerPassword ? ownerPassword : userPassword;
    uint8_t padded[32], digest[16];
    PadPassword(pw, padded);
    Md5::Digest(padded, 32, digest);
    if (revision >= 3) {
        for (int i = 0; i < 50; ++i) Md5::Digest(digest, 16, digest);
    }
    PadPassword(userPassword, out);
    Rc4::Apply(digest, size_t(keyBytes), out, 32);
    if (revision >= 3) {
        uint8_t key[16];
        // Revision 3 makes 19 further RC4 passes, each keyed with every byte of the digest XORed
        // with the pass number 1 to 19.
        for (int i = 1; i <= 19; ++i) {
            for (int k = 0; k < keyBytes; ++k) key[k] = uint8_t(digest[k] ^ i);
            Rc4::Apply(key, size_t(keyBytes), out, 32);
        }
    }
}

// Hashes the padded password, the /O value, /P and the first file identifier. Only the first
// keyBytes bytes of the result are kept, and the rest of out is zero. Example: a 40-bit key keeps
// 5 bytes followed by 11 zeros.
void PdfWriter::ComputeFileKey(const char* password, const uint8_t o[32], const ByteString& id,
                               uint8_t out[16]) {
    uint8_t padded[32], digest[16];
    PadPassword(password, padded);
    Md5 md5;
    md5.Update(padded, 32);
    md5.Update(o, 32);
    const uint32_t p = uint32_t(permissions);
    // /P is hashed as four low-order-first bytes of its 32-bit pattern, so -60 hashes as C4 FF FF
    // FF.
    const uint8_t pb[4] = {uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16), uint8_t(p >> 24)};
    md5.Update(pb, 4);
    md5.Update(id.Data(), size_t(id.GetLength()));
    md5.Finish(digest);
    if (revision >= 3) {
        // Each of the 50 extra rounds hashes only the first keyBytes bytes of the previous digest.
        for (int i = 0; i < 50; ++i) Md5::Digest(digest, size_t(keyBytes), digest);
    }
    std::memset(out, 0, 16);
    std::memcpy(out, digest, size_t(keyBytes));
}

// Stores the file key from the user password in fileKey as a side effect. ObjectCipher later keys
// every string and stream from that value, so this must run before any data is encrypted.
void PdfWriter::ComputeUserKey(const uint8_t o[32], const ByteString& id, uint8_t out[32]) {
    ComputeFileKey(userPassword, o, id, fileKey);
    if (revision < 3) {
        std::memcpy(out, kPadding, 32);
        Rc4::Apply(fileKey, size_t(keyBytes), out, 32);
        return;
    }
    // Revision 3 hashes the padding together with the identifier. It encrypts the 16-byte digest,
    // runs the same 19 XOR-keyed passes, and leaves the last 16 bytes of /U zero.
    Md5 md5;
    md5.Update(kPadding, 32);
    md5.Update(id.Data(), size_t(id.GetLength()));
    uint8_t digest[16];
    md5.Finish(digest);
    Rc4::Apply(fileKey, size_t(keyBytes), digest, 16);
    uint8_t key[16];
    for (int i = 1; i <= 19; ++i) {
        for (int k = 0; k < keyBytes; ++k) key[k] = uint8_t(fileKey[k] ^ i);
        Rc4::Apply(key, size_t(keyBytes), digest, 16);
    }
    std::memcpy(out, digest, 16);
    std::memset(out + 16, 0, 16);
}

// Without a document or cross-reference table, this returns early and nothing is set up, so
// keyBits stays 0 and EncryptData does nothing. Any key size other than 40 becomes 128.
void PdfWriter::SetupEncryption(uint32_t permissionBits, int bits, const char* owner,
                                const char* user) {
    if (!doc || !doc->GetXRef()) return;
    ownerPassword = owner;
    userPassword = user;
    keyBits = bits == 40 ? 40 : 128;
    keyBytes = keyBits / 8;
    algorithm = keyBits == 40 ? 1 : 2;
    revision = keyBits == 40 ? 2 : 3;
    permissions = PermissionValue(permissionBits, revision);
    encrypting = true;

    CrossRefTable* xref = doc->GetXRef();
    PdfObject* trailer = xref->GetTrailerDict();
    if (!trailer->IsDict()) trailer->InitDict(xref);
    ByteString id;
    PdfObject ids, first;
    trailer->DictLookup("ID", &ids);
    if (ids.IsArray() && ids.ArrayGetLength() > 0) ids.ArrayGet(0, &first);
    // The file key hashes the first identifier, so an existing one is used as it is. Otherwise
    // MakeFileId writes a new /ID into the trailer first.
    if (first.IsString()) {
        id = *first.GetString();
    } else {
        ByteString* made = MakeFileId(trailer);
        id = *made;
        delete made;
    }
    first.Free();
    ids.Free();

    uint8_t o[32], u[32];
    // The owner key must come before the user key, because /U and the file key both hash the /O
    // value.
    ComputeOwnerKey(o);
    ComputeUserKey(o, id, u);

    PdfObject dict, v;
    dict.InitDict(xref);
    v.InitName("Standard");
    dict.DictAdd(MemCopyString("Filter"), v);
    v.InitInt(algorithm);
    dict.DictAdd(MemCopyString("V"), v);
    v.InitInt(revision);
    dict.DictAdd(MemCopyString("R"), v);
    v.InitInt(permissions);
    dict.DictAdd(MemCopyString("P"), v);
    v.InitInt(keyBits);
    dict.DictAdd(MemCopyString("Length"), v);
    v.InitString(ByteString::CreateFromBytes(reinterpret_cast<const char*>(o), 32));
    dict.DictAdd(MemCopyString("O"), v);
    v.InitString(ByteString::CreateFromBytes(reinterpret_cast<const char*>(u), 32));
    dict.DictAdd(MemCopyString("U"), v);

    // Recording the input's last number before adding an entry makes the encryption dictionary's
    // number count as the writer's own.
    NoteInputLast();
    xref->AddEntry();
    encryptNum_ = xref->GetLast();
    SetReplaced(encryptNum_, 0, dict, ObjFateReason::Encryption);

    // An /Encrypt entry from the input is dropped, so the trailer refers only to the new
    // dictionary.
    trailer->DictRemove("Encrypt");
    PdfObject ref;
    ref.InitRef(encryptNum_, 0);
    trailer->DictAdd(MemCopyString("Encrypt"), ref);
}

// Example: the byte 0xA7 becomes "A7", so the text is always twice the source's length.
void PdfWriter::ToHexText(const ByteString& source, ByteString* target) {
    static const char kHex[] = "0123456789ABCDEF";
    target->Clear();
    for (int i = 0; i < source.GetLength(); ++i) {
        const auto c = uint8_t(source.GetChar(i));
        target->AppendChar(kHex[c >> 4]);
        target->AppendChar(kHex[c & 15]);
    }
    target->SetHexEncoded(1);
}

void PdfWriter::HashFileId(ByteString* out) {
    char stamp[32];
    // When the options carry a file identifier source, it supplies both the time and the serial,
    // so the identifier depends only on it and the file name.
    const FileIdSource* source = options ? options->fileIdSource : nullptr;
    std::time_t now = source ? source->now() : std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    // The modulo on each field keeps the stamp at 14 digits, which are exactly the bytes hashed
    // below.
    std::snprintf(stamp, sizeof(stamp), "%04d%02d%02d%02d%02d%02d", (t.tm_year + 1900) % 10000,
                  (t.tm_mon + 1) % 100, t.tm_mday % 100, t.tm_hour % 100, t.tm_min % 100,
                  t.tm_sec % 100);
    Md5 md5;
    md5.Update(stamp, 14);
    md5.Update(kProducer, sizeof(kProducer) - 1);
    if (doc && doc->GetFileName()) {
        md5.Update(doc->GetFileName()->Data(), size_t(doc->GetFileName()->GetLength()));
    }
    // Two runs on the same file within one second must still differ.
    static std::atomic<unsigned> counter{0};
    const unsigned serial = source ? source->serial() : counter++;
    const uint8_t serialBytes[4] = {uint8_t(serial), uint8_t(serial >> 8), uint8_t(serial >> 16),
                                    uint8_t(serial >> 24)};
    md5.Update(serialBytes, sizeof(serialBytes));
    uint8_t digest[16];
    md5.Finish(digest);
    out->Clear();
    out->AppendBytes(reinterpret_cast<const char*>(digest), 16);
    out->SetHexEncoded(0);
}

// The first identifier is the input's, written as hex text, or the new hash when the input has
// none. The second identifier is always the new hash. The caller receives a new copy of the first
// identifier.
ByteString* PdfWriter::MakeFileId(PdfObject* trailer) {
    PdfObject ids, s;
    trailer->DictLookup("ID", &ids);
    if (ids.IsArray() && ids.ArrayGetLength() > 0) ids.ArrayGet(0, &s);
    ids.Free();
    ByteString n;
    HashFileId(&n);
    auto* h = ByteString::CreateEmpty();
    ToHexText(n, h);
    ByteString* f;
    ByteString* result;
    if (!s.IsString()) {
        f = ByteString::CreateCopy(h);
        result = ByteString::CreateCopy(&n);
    } else if (s.GetString()->IsHexEncoded()) {
        f = ByteString::CreateCopy(s.GetString());
        result = ByteString::CreateCopy(s.GetString());
    } else {
        f = ByteString::CreateEmpty();
        ToHexText(*s.GetString(), f);
        result = ByteString::CreateCopy(s.GetString());
    }
    s.Free();
    PdfObject array, item;
    array.InitArray(doc ? doc->GetXRef() : nullptr);
    item.InitString(f);
    array.ArrayAdd(item);
    item.InitString(h);
    array.ArrayAdd(item);
    // The new two-element array replaces any /ID already in the trailer.
    trailer->DictSet(MemCopyString("ID"), array);
    return result;
}

// The generation comes from the table entry when there is one, else from the input. Example:
// object 12, generation 0 appends 0C 00 00 00 00 to the key before hashing.
Rc4 PdfWriter::ObjectCipher(int num) const {
    const ObjEntry* e = FindEntry(num);
    const int gen = e ? e->gen : InputGen(num);
    const int bytes = std::max(0, std::min(keyBytes, 16));
    uint8_t material[16 + 5];
    std::memcpy(material, fileKey, size_t(bytes));
    material[bytes] = uint8_t(num);
    material[bytes + 1] = uint8_t(num >> 8);
    material[bytes + 2] = uint8_t(num >> 16);
    material[bytes + 3] = uint8_t(gen);
    material[bytes + 4] = uint8_t(gen >> 8);
    uint8_t digest[16];
    Md5::Digest(material, size_t(bytes) + 5, digest);
    // The per-object key is the digest cut to the key length plus 5, at most 16 bytes: 10 for a
    // 40-bit key and 16 for a 128-bit one.
    return Rc4(digest, size_t(std::min(bytes + 5, 16)));
}

// Each call starts a fresh cipher, so a second call on the same bytes restores them.
void PdfWriter::EncryptData(int num, uint8_t* data, size_t length) const {
    if (keyBits == 0) return;
    Rc4 cipher = ObjectCipher(num);
    cipher.Process(data, data, length);
}
