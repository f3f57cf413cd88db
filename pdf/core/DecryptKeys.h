// Key derivation and password checks of the Standard security handler, revisions 2 and 3
// (revision 4 is checked as 3): the file key from an owner or a user password.
#pragma once

#include <cstdint>
#include <string_view>

struct DecryptKeys {
    // The 32-byte padding string that pads or replaces passwords.
    static const uint8_t kPasswordPad[32];

    // Byte strings are passed as string_views over raw bytes (zero bytes allowed); a null
    // password is passed as nullptr. fileKey receives keyLength bytes (at most 16).
    // Returns true when a password opened the document; ownerPasswordMatched tells which.
    static bool MakeFileKey(int version, int revision, int keyLength, std::string_view ownerKey,
                            std::string_view userKey, int permissions, std::string_view fileId,
                            const std::string_view* ownerPassword,
                            const std::string_view* userPassword, uint8_t fileKey[16],
                            bool encryptMetadata, bool* ownerPasswordMatched);

    // Tries one user password (the empty one when null); leaves the derived key in fileKey.
    static bool TryUserPassword(int revision, int keyLength, std::string_view ownerKey,
                                std::string_view userKey, int permissions, std::string_view fileId,
                                const std::string_view* userPassword, uint8_t fileKey[16],
                                bool encryptMetadata);

    // The object key of ISO 32000-1 algorithm 1: MD5 of the file key, the object number and
    // generation and, for AES, the "sAlT" bytes. Returns its length (keyLength + 5, at most 16).
    static int MakeObjectKey(const uint8_t* fileKey, int keyLength, bool aes, int objNum,
                             int objGen, uint8_t objectKey[16]);
};
