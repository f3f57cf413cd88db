/*
 * Reads a Standard security handler encryption dictionary and turns a password pair into a file
 * key. The constructor reads /V, /R, /P, /O, /U and the trailer's /ID once. It folds a V4/R4 crypt
 * filter of kind V2 or AESV2 into version 2 revision 3, and sets ok_ only for version 1 or 2 with
 * revision 2 or 3. The other methods only read that state, apart from TryPasswords, which fills
 * the key. Callers build a pair with MakePasswordPair or AskPasswordPair, pass it to TryPasswords,
 * and release it with FreePasswordPair.
 */
#include "pdf/core/StandardSecurityHandler.h"

#include <cstring>
#include <string_view>

#include "pdf/core/CrossRefTable.h"
#include "pdf/core/DecryptKeys.h"
#include "pdf/core/DecryptStream.h"
#include "pdf/core/LibraryError.h"
#include "pdf/core/PdfDocument.h"
#include "pdf/core/PdfObject.h"

namespace {

// A view over the string's bytes and its stored length, so embedded zero bytes in keys and IDs are
// kept.
std::string_view View(const ByteString& s) {
    return std::string_view(s.Data(), size_t(s.GetLength()));
}

}  // namespace

StandardSecurityHandler::StandardSecurityHandler(PdfDocument* document, PdfObject* encryptDict)
    : SecurityHandler(document) {
    PdfObject v, r, length, o, u, p, id;
    encryptDict->DictLookup("V", &v);
    encryptDict->DictLookup("R", &r);
    encryptDict->DictLookup("Length", &length);
    encryptDict->DictLookup("O", &o);
    encryptDict->DictLookup("U", &u);
    encryptDict->DictLookup("P", &p);
    id.InitNull();
    // The file identifier comes from the trailer's /ID; without a document or cross-reference
    // table, id stays null and no file ID is used.
    CrossRefTable* table = document ? document->GetXRef() : nullptr;
    if (table) table->GetTrailerDict()->DictLookup("ID", &id);

    bool numbersOk = v.IsInt() && r.IsInt() && p.IsInt();
    // Revision or version 5 and above is recorded but ok_ stays false, so IsSupported answers
    // false; the O/U length check is skipped because those strings are 48 bytes there.
    if (numbersOk && (r.GetInt() >= 5 || v.GetInt() >= 5)) {
        // AES-256 dictionaries carry 48-byte O and U strings; name them for what they
        // are rather than as broken.
        version_ = v.GetInt();
        revision_ = r.GetInt();
        ReportLibraryError(errUnimplemented, -1,
                           "Unsupported version/revision ({0:d}/{1:d}) of Standard security "
                           "handler",
                           version_, revision_);
    } else if (!numbersOk || !o.IsString() || o.GetString()->GetLength() != 32 || !u.IsString() ||
               u.GetString()->GetLength() != 32) {
        ReportLibraryError(errSyntaxError, -1, "Weird encryption info");
    } else {
        version_ = v.GetInt();
        revision_ = r.GetInt();
        cipherKind_ = kCipherRC4;
        // Revision 2 always uses 5 bytes (40 bits); otherwise /Length is in bits, e.g. 128 gives
        // 16 bytes. Without an integer /Length it is 5, and lengthGiven_ false lets TryPasswords
        // retry with 16.
        fileKeyLength_ = (revision_ != 2 && length.IsInt()) ? length.GetInt() / 8 : 5;
        lengthGiven_ = revision_ == 2 || length.IsInt();
        // Crypt filters are honoured only when /StmF and /StrF name the same filter; otherwise
        // version 4 stays and is reported as unsupported below.
        if (version_ == 4 && revision_ == 4) {
            PdfObject cf, stmF, strF;
            encryptDict->DictLookup("CF", &cf);
            encryptDict->DictLookup("StmF", &stmF);
            encryptDict->DictLookup("StrF", &strF);
            if (cf.IsDict() && stmF.IsName() && strF.IsName() &&
                std::strcmp(stmF.GetName(), strF.GetName()) == 0) {
                // An Identity filter means nothing is encrypted: -1/-1 is what HasNoEncryption
                // tests, and it keeps the unsupported report below quiet.
                if (stmF.IsName("Identity")) {
                    version_ = revision_ = -1;
                } else {
                    PdfObject filter;
                    cf.DictLookup(stmF.GetName(), &filter);
                    if (filter.IsDict()) {
                        PdfObject cfm, filterLength;
                        filter.DictLookup("CFM", &cfm);
                        // Only V2 (RC4) and AESV2 (AES-128) are mapped; any other /CFM leaves
                        // version 4 and is reported as unsupported.
                        bool known = cfm.IsName("V2") || cfm.IsName("AESV2");
                        if (known) {
                            // Mapping to 2/3 lets key derivation treat the file as a revision 3
                            // RC4 file, with cipherKind_ telling which cipher decrypts.
                            version_ = 2;
                            revision_ = 3;
                            cipherKind_ = cfm.IsName("AESV2") ? kCipherAES : kCipherRC4;
                            filter.DictLookup("Length", &filterLength);
                            lengthGiven_ = true;
                            if (filterLength.IsInt()) {
                                int n = filterLength.GetInt();
                                // The crypt filter's /Length counts bytes, but writers
                                // also put bits there (40 ... 128).
                                fileKeyLength_ = (n > 16 && n % 8 == 0) ? n / 8 : n;
                            }
                            filterLength.Free();
                        }
                        cfm.Free();
                    }
                    filter.Free();
                }
            }
            cf.Free();
            stmF.Free();
            strF.Free();
            PdfObject encryptMetadata;
            encryptDict->DictLookup("EncryptMetadata", &encryptMetadata);
            // /EncryptMetadata is read only for V4/R4 dictionaries; elsewhere, or when it is not a
            // boolean, it stays true.
            if (encryptMetadata.IsBool()) encryptMetadata_ = encryptMetadata.GetBool();
            encryptMetadata.Free();
        }
        permissionFlags_ = p.GetInt();
        ownerKey_ = *o.GetString();
        userKey_ = *u.GetString();
        // Only this combination sets ok_. Without a string as the first /ID element, fileId_ keeps
        // its constructed value.
        if ((version_ == 1 || version_ == 2) && (revision_ == 2 || revision_ == 3)) {
            PdfObject first;
            if (id.IsArray() && id.ArrayGet(0, &first)->IsString()) {
                fileId_ = *first.GetString();
            }
            first.Free();
            ok_ = true;
        } else if (!(version_ == -1 && revision_ == -1)) {
            ReportLibraryError(errUnimplemented, -1,
                               "Unsupported version/revision ({0:d}/{1:d}) of Standard "
                               "security handler",
                               version_, revision_);
        }
        // fileKey_ holds 16 bytes, so a larger length is cut to 16: a /Length of 256 bits gives 32
        // and becomes 16.
        if (fileKeyLength_ > 16 || fileKeyLength_ < 0) fileKeyLength_ = 16;
    }
    // Each DictLookup filled an object that has to be freed, on every branch.
    v.Free();
    r.Free();
    length.Free();
    o.Free();
    u.Free();
    p.Free();
    id.Free();
}

StandardSecurityHandler::~StandardSecurityHandler() = default;

// Clones the given passwords, so the caller keeps ownership of its own strings; either may be
// null.
PasswordPair* StandardSecurityHandler::MakePasswordPair(const ByteString* ownerPassword,
                                                        const ByteString* userPassword) {
    PasswordPair* pair = new PasswordPair;
    pair->ownerPassword = ownerPassword ? ownerPassword->Clone() : nullptr;
    pair->userPassword = userPassword ? userPassword->Clone() : nullptr;
    return pair;
}

// Answers null when there is no document, no GUI data, or no password was entered. The one answer
// is tried as both owner and user password.
PasswordPair* StandardSecurityHandler::AskPasswordPair() {
    DocumentGuiData* gui = document_ ? document_->GetGuiData() : nullptr;
    if (!gui) return nullptr;
    ByteString* password = gui->AskPassword();
    if (!password) return nullptr;
    PasswordPair* pair = new PasswordPair;
    // The pair takes over the returned string and holds a separate clone for the user slot, so
    // FreePasswordPair can delete both.
    pair->ownerPassword = password;
    pair->userPassword = password->Clone();
    return pair;
}

// Deletes both strings and the pair; null is accepted.
void StandardSecurityHandler::FreePasswordPair(PasswordPair* pair) {
    if (!pair) return;
    delete pair->ownerPassword;
    delete pair->userPassword;
    delete pair;
}

bool StandardSecurityHandler::TryPasswords(PasswordPair* pair) {
    // Unsupported and Identity-filter handlers never yield a key.
    if (!ok_) return false;
    std::string_view owner, user;
    const std::string_view* ownerPtr = nullptr;
    const std::string_view* userPtr = nullptr;
    // An absent password is passed as a null pointer, not as an empty view.
    if (pair && pair->ownerPassword) {
        owner = View(*pair->ownerPassword);
        ownerPtr = &owner;
    }
    if (pair && pair->userPassword) {
        user = View(*pair->userPassword);
        userPtr = &user;
    }
    // fileKey_ and ownerPasswordMatched_ are passed for MakeFileKey to set.
    if (DecryptKeys::MakeFileKey(version_, revision_, fileKeyLength_, View(ownerKey_),
                                 View(userKey_), permissionFlags_, View(fileId_), ownerPtr, userPtr,
                                 fileKey_, encryptMetadata_, &ownerPasswordMatched_)) {
        return true;
    }
    // Without a key length, revision 3 files written with a 128-bit key and no (or a
    // misspelt) /Length exist; 40 bits is tried first as the standard says.
    if (!lengthGiven_ && revision_ == 3 &&
        DecryptKeys::MakeFileKey(version_, revision_, 16, View(ownerKey_), View(userKey_),
                                 permissionFlags_, View(fileId_), ownerPtr, userPtr, fileKey_,
                                 encryptMetadata_, &ownerPasswordMatched_)) {
        // Records the length that worked, so FileKeyLength reports 16 bytes from now on.
        fileKeyLength_ = 16;
        return true;
    }
    return false;
}
