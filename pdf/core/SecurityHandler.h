// The security handler of an encrypted document: it checks the passwords while the
// document opens and hands the file key and permissions to the cross-reference table.
#pragma once

#include <cstdint>

class ByteString;
class PdfDocument;
struct PdfObject;

// An owner and a user password (either may be null), made and freed by a handler.
struct PasswordPair {
    ByteString* ownerPassword = nullptr;
    ByteString* userPassword = nullptr;
};

class SecurityHandler {
public:
    // Builds the handler that encryptDict's /Filter names, or reports and answers null
    // (an unknown or missing handler: the document cannot be decrypted).
    static SecurityHandler* Create(PdfDocument* document, PdfObject* encryptDict);

    explicit SecurityHandler(PdfDocument* document) : document_(document) {}
    virtual ~SecurityHandler();
    SecurityHandler(const SecurityHandler&) = delete;
    SecurityHandler& operator=(const SecurityHandler&) = delete;

    // Tries the given passwords (either may be null; none means the empty user
    // password), then asks the document's GUI object up to three times. A password
    // given only as the owner password is also tried as the user password, so a file
    // known by its open password alone can be processed. Reports "Incorrect password".
    bool CheckPasswords(const ByteString* ownerPassword, const ByteString* userPassword);

    // True when the handler understood the dictionary well enough to try passwords;
    // false means no password can ever open the document (its encryption is not
    // supported or its dictionary is broken).
    virtual bool IsSupported() = 0;
    virtual bool HasNoEncryption() { return false; }
    virtual PasswordPair* MakePasswordPair(const ByteString* ownerPassword,
                                           const ByteString* userPassword) = 0;
    virtual PasswordPair* AskPasswordPair() = 0;
    virtual void FreePasswordPair(PasswordPair* pair) = 0;
    virtual bool TryPasswords(PasswordPair* pair) = 0;
    virtual int PermissionFlags() = 0;
    virtual bool OwnerPasswordMatched() = 0;
    virtual const uint8_t* FileKey() = 0;
    virtual int FileKeyLength() = 0;
    virtual int EncryptionVersion() = 0;
    virtual int CipherKind() = 0;
    // False when metadata streams are stored unencrypted.
    virtual bool EncryptMetadata() { return true; }

protected:
    PdfDocument* document_;
};
