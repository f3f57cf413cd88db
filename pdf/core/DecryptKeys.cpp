/*
 * Derives the Standard security handler's file key from a password, checks that key against the
 * document's /U string, and derives per-object keys. MakeFileKey tries the owner password first.
 * The MD5 of the padded owner password, strengthened for revision 3, decrypts /O back into a
 * candidate user password, and TryUserPassword checks that candidate. If the owner path fails, it
 * checks the given user password instead. TryUserPassword hashes the padded password, /O, the
 * permissions, the file ID and an optional metadata marker into fileKey. MakeObjectKey mixes a
 * file key with an object number and generation.
 */
#include "pdf/core/DecryptKeys.h"

#include <algorithm>
#include <cstring>

#include "pdf/core/Md5.h"
#include "pdf/core/Rc4.h"

const uint8_t DecryptKeys::kPasswordPad[32] = {
    0x28, 0xbf, 0x4e, 0x5e, 0x4e, 0x75, 0x8a, 0x41, 0x64, 0x00, 0x4e, 0x56, 0xff, 0xfa, 0x01, 0x08,
    0x2e, 0x2e, 0x00, 0xb6, 0xd0, 0x68, 0x3e, 0x80, 0x2f, 0x0c, 0xa9, 0xfe, 0x64, 0x53, 0x69, 0x7a};

namespace {

// Keys are at most 16 bytes, the size of an MD5 digest, and a negative length becomes 0, so every
// copy length derived from it stays within the 16-byte buffers.
int ClampKeyLength(int keyLength) {
    return std::clamp(keyLength, 0, 16);
}

// The password cut to 32 bytes and filled up with the padding string.
void PadPassword(const std::string_view* password, uint8_t out[32]) {
    // A null password counts as empty, which leaves the padding string alone. Example: a 5-byte
    // password keeps its 5 bytes, followed by the first 27 padding bytes.
    size_t n = password ? std::min<size_t>(password->size(), 32) : 0;
    if (n > 0) std::memcpy(out, password->data(), n);
    std::memcpy(out + n, DecryptKeys::kPasswordPad, 32 - n);
}

// Revision 3 strengthens keys by fifty more MD5 rounds over the key's own bytes.
void StrengthenKey(uint8_t digest[16], int keyLength) {
    // Each round hashes only the first keyLength bytes of the previous digest, in place.
    for (int i = 0; i < 50; ++i) Md5::Digest(digest, size_t(keyLength), digest);
}

// Revision 3 runs RC4 twenty times with the key's bytes XORed with 19, 18, ..., 0,
// which undoes the twenty encryption passes made with 0..19.
void DecryptTwentyPasses(const uint8_t* key, int keyLength, uint8_t* data, size_t length) {
    uint8_t passKey[16];
    for (int pass = 19; pass >= 0; --pass) {
        // passKey holds keyLength bytes, which the callers' clamping keeps within its 16.
        for (int k = 0; k < keyLength; ++k) passKey[k] = uint8_t(key[k] ^ pass);
        Rc4::Apply(passKey, size_t(keyLength), data, length);
    }
}

}  // namespace

bool DecryptKeys::TryUserPassword(int revision, int keyLength, std::string_view ownerKey,
                                  std::string_view userKey, int permissions,
                                  std::string_view fileId, const std::string_view* userPassword,
                                  uint8_t fileKey[16], bool encryptMetadata) {
    keyLength = ClampKeyLength(keyLength);
    uint8_t padded[32];
    PadPassword(userPassword, padded);
    Md5 md5;
    md5.Update(padded, 32);
    // At most 32 bytes of /O enter the hash, even when the stored string is longer.
    md5.Update(ownerKey.data(), std::min<size_t>(ownerKey.size(), 32));
    uint8_t perms[4];
    // The permissions go in as the four little-endian bytes of their 32-bit pattern, so a /P of -4
    // gives fc ff ff ff.
    for (int i = 0; i < 4; ++i) perms[i] = uint8_t(uint32_t(permissions) >> (8 * i));
    md5.Update(perms, 4);
    md5.Update(fileId.data(), fileId.size());
    if (!encryptMetadata) {
        static const uint8_t kNoMetadata[4] = {0xff, 0xff, 0xff, 0xff};
        md5.Update(kNoMetadata, 4);
    }
    uint8_t digest[16];
    md5.Finish(digest);
    if (revision == 3) StrengthenKey(digest, keyLength);
    std::memcpy(fileKey, digest, size_t(keyLength));

    // A /U shorter than 32 bytes fails the check, though fileKey already holds the derived key.
    if (userKey.size() < 32) return false;
    uint8_t check[32];
    std::memcpy(check, userKey.data(), 32);
    // Revision 2: the RC4-decrypted /U must equal the padding string exactly.
    if (revision == 2) {
        Rc4::Apply(fileKey, size_t(keyLength), check, 32);
        return std::memcmp(check, kPasswordPad, 32) == 0;
    }
    // Revision 3: after the twenty passes are undone, only the first 16 bytes are compared,
    // against MD5 of the padding string and the file ID.
    if (revision == 3) {
        DecryptTwentyPasses(fileKey, keyLength, check, 32);
        Md5 expected;
        expected.Update(kPasswordPad, 32);
        expected.Update(fileId.data(), fileId.size());
        uint8_t expectedDigest[16];
        expected.Finish(expectedDigest);
        return std::memcmp(check, expectedDigest, 16) == 0;
    }
    return false;
}

bool DecryptKeys::MakeFileKey(int /*version*/, int revision, int keyLength,
                              std::string_view ownerKey, std::string_view userKey, int permissions,
                              std::string_view fileId, const std::string_view* ownerPassword,
                              const std::string_view* userPassword, uint8_t fileKey[16],
                              bool encryptMetadata, bool* ownerPasswordMatched) {
    keyLength = ClampKeyLength(keyLength);
    *ownerPasswordMatched = false;
    // The owner path needs a 32-byte /O and revision 2 or 3; otherwise only the user password is
    // tried.
    if (ownerPassword && ownerKey.size() >= 32 && (revision == 2 || revision == 3)) {
        uint8_t padded[32];
        PadPassword(ownerPassword, padded);
        uint8_t digest[16];
        Md5::Digest(padded, 32, digest);
        if (revision == 3) StrengthenKey(digest, keyLength);
        uint8_t recovered[32];
        std::memcpy(recovered, ownerKey.data(), 32);
        if (revision == 2) {
            Rc4::Apply(digest, size_t(keyLength), recovered, 32);
        } else {
            DecryptTwentyPasses(digest, keyLength, recovered, 32);
        }
        // The recovered 32 bytes are a whole padded user password, so PadPassword takes them
        // unchanged.
        std::string_view recoveredUser(reinterpret_cast<const char*>(recovered), 32);
        if (TryUserPassword(revision, keyLength, ownerKey, userKey, permissions, fileId,
                            &recoveredUser, fileKey, encryptMetadata)) {
            *ownerPasswordMatched = true;
            return true;
        }
    }
    // Also reached when the owner password fails; this call overwrites fileKey with the key
    // derived from the user password.
    return TryUserPassword(revision, keyLength, ownerKey, userKey, permissions, fileId,
                           userPassword, fileKey, encryptMetadata);
}

int DecryptKeys::MakeObjectKey(const uint8_t* fileKey, int keyLength, bool aes, int objNum,
                               int objGen, uint8_t objectKey[16]) {
    keyLength = ClampKeyLength(keyLength);
    // Room for a 16-byte key, five bytes of object number and generation, and the four AES bytes.
    uint8_t buffer[16 + 5 + 4];
    std::memcpy(buffer, fileKey, size_t(keyLength));
    int n = keyLength;
    // The low three bytes of the object number and the low two of the generation go in, least
    // significant first.
    buffer[n++] = uint8_t(objNum);
    buffer[n++] = uint8_t(objNum >> 8);
    buffer[n++] = uint8_t(objNum >> 16);
    buffer[n++] = uint8_t(objGen);
    buffer[n++] = uint8_t(objGen >> 8);
    if (aes) {
        buffer[n++] = 0x73;
        buffer[n++] = 0x41;
        buffer[n++] = 0x6c;
        buffer[n++] = 0x54;
    }
    Md5::Digest(buffer, size_t(n), objectKey);
    // Example: a 5-byte RC4 key hashes 10 bytes and returns 10; a 16-byte key gives 21, capped at
    // the digest's 16.
    return std::min(keyLength + 5, 16);
}
