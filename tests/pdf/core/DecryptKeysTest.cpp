// Key derivation against encryption dictionaries and keys reported by qpdf
// (qpdf --show-encryption-key) for tests/fixtures/xref/enc-*.pdf.
#include <gtest/gtest.h>

#include <string>

#include "pdf/core/DecryptKeys.h"
#include "pdf/core/Md5.h"
#include "tests/pdf/core/StreamTestSupport.h"

namespace {

using streamtest::ToHex;

// Checks DecryptKeys::MakeFileKey and DecryptKeys::MakeObjectKey against fixed encryption
// dictionaries and expected keys. Each KeyCase holds a revision, a key length, the owner and user
// entries, the metadata flag and the expected file key as hex. Make passes a case, the shared file
// ID and fixed extra arguments to MakeFileKey, and the tests compare the key bytes it writes. The
// object key test builds the digest input by hand and compares the result with Md5::Digest of that
// input.
std::string FromHex(const std::string& hex) {
    return streamtest::HexToString(hex);
}

// Both the file ID and the 128-bit owner entry are shared: the file ID by every case, the owner
// entry by both 16-byte cases.
const std::string kFileId = FromHex("31415926535897932384626433832795");
const std::string kOwnerKey128 =
    FromHex("0ba3835f88f90388e74e54584125ce142be0de24c6b0d37746e075b891756671");

// keyLength is in bytes (5 or 16), and fileKey is the lowercase hex of exactly keyLength bytes, as
// ToHex prints them.
struct KeyCase {
    const char* name;
    int revision;
    int keyLength;
    std::string ownerKey, userKey;
    bool encryptMetadata;
    const char* fileKey;
};

const KeyCase kCases[] = {
    {"rc4-40", 2, 5, FromHex("94e8094419662a774442fb072e3d9f19e9d130ec09a4d0061e78fe920f7ab62f"),
     FromHex("2aa12f26bcf1a217c0f1ee491745f646671475ae85bddf3e3c1a45a8457391cb"), true,
     "ee4fd3a223"},
    {"rc4-128", 3, 16, kOwnerKey128,
     FromHex("763f954d16622015ee88b60b3eb8f7590122456a91bae5134273a6db134c87c4"), true,
     "55831911f0f2b9a08ac3cbcc766166db"},
    // Revision 4 with AESV2 and EncryptMetadata false: checked as revision 3 with the
    // four 0xFF bytes in the key.
    {"aes-128-clearmeta", 3, 16, kOwnerKey128,
     FromHex("fb8f3661d99bba02de37f0c770ae4d2a0122456a91bae5134273a6db134c87c4"), false,
     "ca7f4da6a3bdc51a30f25e233d3cb9fc"},
};

// A null owner or user becomes a null pointer rather than an empty view, so "no password" is kept
// apart from an empty password. The arguments 2 and -4 are the same for every case, and key must
// have room for 16 bytes.
bool Make(const KeyCase& c, const char* owner, const char* user, uint8_t key[16],
          bool* ownerMatched, bool encryptMetadata) {
    std::string_view ownerView = owner ? owner : "", userView = user ? user : "";
    return DecryptKeys::MakeFileKey(2, c.revision, c.keyLength, c.ownerKey, c.userKey, -4, kFileId,
                                    owner ? &ownerView : nullptr, user ? &userView : nullptr, key,
                                    encryptMetadata, ownerMatched);
}

TEST(DecryptKeysTest, PasswordsGiveQpdfsFileKey) {
    for (const KeyCase& c : kCases) {
        SCOPED_TRACE(c.name);
        uint8_t key[16] = {};
        bool ownerMatched = true;
        // ownerMatched starts true here and false below, so each expectation proves that
        // MakeFileKey wrote the flag.
        ASSERT_TRUE(Make(c, nullptr, "user", key, &ownerMatched, c.encryptMetadata));
        EXPECT_FALSE(ownerMatched);
        EXPECT_EQ(ToHex(key, size_t(c.keyLength)), c.fileKey);

        ownerMatched = false;
        ASSERT_TRUE(Make(c, "owner", nullptr, key, &ownerMatched, c.encryptMetadata));
        EXPECT_TRUE(ownerMatched);
        EXPECT_EQ(ToHex(key, size_t(c.keyLength)), c.fileKey);

        // A wrong owner password with the right user password still opens.
        ASSERT_TRUE(Make(c, "wrong", "user", key, &ownerMatched, c.encryptMetadata));
        EXPECT_FALSE(ownerMatched);

        EXPECT_FALSE(Make(c, "wrong", "wrong", key, &ownerMatched, c.encryptMetadata));
        EXPECT_FALSE(Make(c, nullptr, nullptr, key, &ownerMatched, c.encryptMetadata));
        // The metadata flag enters the key: flipping it breaks the check.
        EXPECT_FALSE(Make(c, nullptr, "user", key, &ownerMatched, !c.encryptMetadata));
    }
}

TEST(DecryptKeysTest, UnknownRevisionFails) {
    const KeyCase& c = kCases[1];
    KeyCase other = c;
    // Each of these revisions must be refused even though the passwords are right for case
    // rc4-128.
    for (int revision : {1, 4, 5, 6}) {
        other.revision = revision;
        uint8_t key[16];
        bool ownerMatched;
        EXPECT_FALSE(Make(other, "owner", "user", key, &ownerMatched, true)) << revision;
    }
}

TEST(DecryptKeysTest, ObjectKeyAddsNumberGenerationAndSalt) {
    const uint8_t fileKey[5] = {0xee, 0x4f, 0xd3, 0xa2, 0x23};
    uint8_t key[16];
    // The input is the 5 file key bytes, then the low three bytes of the object number low byte
    // first (0x030201 gives 1 2 3), then two generation bytes (0x0504 gives 4 5). The returned
    // length is 5 + 5 = 10.
    EXPECT_EQ(DecryptKeys::MakeObjectKey(fileKey, 5, false, 0x030201, 0x0504, key), 10);
    uint8_t input[10] = {0xee, 0x4f, 0xd3, 0xa2, 0x23, 1, 2, 3, 4, 5};
    uint8_t expected[16];
    Md5::Digest(input, sizeof input, expected);
    EXPECT_EQ(ToHex(key, 16), ToHex(expected, 16));

    uint8_t aesKey[16];
    uint8_t longKey[16] = {};
    // With the AES flag the digest input is the 16 key bytes, object 7 as 7 0 0, generation 0 as 0
    // 0, and four salt bytes: 25 bytes in all. The returned length stays capped at 16.
    EXPECT_EQ(DecryptKeys::MakeObjectKey(longKey, 16, true, 7, 0, aesKey), 16);
    uint8_t aesInput[25] = {};
    aesInput[16] = 7;
    aesInput[21] = 0x73, aesInput[22] = 0x41, aesInput[23] = 0x6c, aesInput[24] = 0x54;
    Md5::Digest(aesInput, sizeof aesInput, expected);
    EXPECT_EQ(ToHex(aesKey, 16), ToHex(expected, 16));
}

}  // namespace
