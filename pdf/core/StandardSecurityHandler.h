// The Standard security handler (ISO 32000-1 7.6.3), revisions 2 to 4 with RC4 or
// AES-128; revisions 5 and 6 (AES-256) are recognised and refused as unsupported.
#pragma once

#include "pdf/core/ByteString.h"
#include "pdf/core/SecurityHandler.h"

class StandardSecurityHandler : public SecurityHandler {
public:
    StandardSecurityHandler(PdfDocument* document, PdfObject* encryptDict);
    ~StandardSecurityHandler() override;

    // True only when the constructor accepted version 1 or 2 with revision 2 or 3, including V4/R4
    // crypt filters mapped to 2/3.
    bool IsSupported() override { return ok_; }
    // -1/-1 is set only for an Identity crypt filter.
    bool HasNoEncryption() override { return version_ == -1 && revision_ == -1; }
    PasswordPair* MakePasswordPair(const ByteString* ownerPassword,
                                   const ByteString* userPassword) override;
    PasswordPair* AskPasswordPair() override;
    void FreePasswordPair(PasswordPair* pair) override;
    bool TryPasswords(PasswordPair* pair) override;
    int PermissionFlags() override { return permissionFlags_; }
    bool OwnerPasswordMatched() override { return ownerPasswordMatched_; }
    const uint8_t* FileKey() override { return fileKey_; }
    int FileKeyLength() override { return fileKeyLength_; }
    int EncryptionVersion() override { return version_; }
    int CipherKind() override { return cipherKind_; }

    int Revision() const { return revision_; }
    bool EncryptMetadata() override { return encryptMetadata_; }

private:
    int permissionFlags_ = 0;
    bool ownerPasswordMatched_ = false;
    // The key buffer is 16 bytes, which is why the constructor clamps fileKeyLength_ to at most
    // 16.
    uint8_t fileKey_[16] = {};
    // In bytes; 5 is 40 bits, the length used when none is given.
    int fileKeyLength_ = 5;
    int version_ = 0;
    int revision_ = 0;
    int cipherKind_ = 0;
    // Changed only by a V4/R4 dictionary's boolean /EncryptMetadata.
    bool encryptMetadata_ = true;
    // False only when a revision 3 or later dictionary has no integer /Length; this enables the
    // 16-byte retry in TryPasswords.
    bool lengthGiven_ = true;
    ByteString ownerKey_;
    ByteString userKey_;
    ByteString fileId_;
    bool ok_ = false;
};
