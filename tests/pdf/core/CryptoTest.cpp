// Published test vectors for the cipher primitives of the security handler.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pdf/core/Aes.h"
#include "pdf/core/Md5.h"
#include "pdf/core/Rc4.h"
#include "tests/pdf/core/StreamTestSupport.h"

namespace {

using streamtest::FromHex;
using streamtest::ToHex;

// Returns the 16-byte MD5 digest as lowercase hex via the one-shot Md5::Digest.
std::string Md5Hex(const std::string& text) {
    uint8_t digest[16];
    Md5::Digest(text.data(), text.size(), digest);
    return ToHex(digest, 16);
}

TEST(Md5Test, Rfc1321TestSuite) {
    struct Case {
        std::string input;
        const char* digest;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    // The input is streamed on failure so the message names the case; it is empty for the first.
    for (const Case& c : cases) EXPECT_EQ(Md5Hex(c.input), c.digest) << c.input;
}

TEST(Md5Test, PiecewiseUpdateMatchesOneShotAtEveryPaddingBoundary) {
    // Lengths around 55/56/64 bytes exercise the one- and two-block padding paths.
    for (size_t length : {55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 1000u}) {
        std::string data(length, '\0');
        // i * 7 + 3 wraps modulo 256 as a char, giving a pattern that does not repeat within 64
        // bytes, so a byte placed wrongly would change the digest.
        for (size_t i = 0; i < length; ++i) data[i] = char(i * 7 + 3);
        uint8_t whole[16];
        Md5::Digest(data.data(), data.size(), whole);
        Md5 md5;
        for (size_t pos = 0; pos < length;) {
            // Chunk sizes vary with position: pos 0 takes 1 byte, 1 takes 2, 3 takes 4, 7 takes 8,
            // 15 takes 3; the min keeps the last chunk inside the data.
            size_t step = std::min<size_t>(length - pos, 1 + pos % 13);
            md5.Update(data.data() + pos, step);
            pos += step;
        }
        uint8_t pieces[16];
        // Finish pads and writes the digest of everything passed to Update.
        md5.Finish(pieces);
        EXPECT_EQ(ToHex(whole, 16), ToHex(pieces, 16)) << length;
    }
}

TEST(Md5Test, MillionAs) {
    Md5 md5;
    std::string block(1000, 'a');
    // A thousand updates of 1000 bytes feed one million 'a' bytes without holding them at once.
    for (int i = 0; i < 1000; ++i) md5.Update(block.data(), block.size());
    uint8_t digest[16];
    md5.Finish(digest);
    EXPECT_EQ(ToHex(digest, 16), "7707d6ae4e027c70eea2a935c2296f21");
}

TEST(Rc4Test, KnownVectors) {
    struct Case {
        std::string key, plain;
        const char* cipher;
    };
    const Case cases[] = {
        {"Key", "Plaintext", "bbf316e8d940af0ad3"},
        {"Wiki", "pedia", "1021bf0420"},
        {"Secret", "Attack at dawn", "4543cb48deea40ac797757fb1333"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> data(c.plain.begin(), c.plain.end());
        // Apply encrypts the buffer in place with a keystream started fresh from the key.
        Rc4::Apply(reinterpret_cast<const uint8_t*>(c.key.data()), c.key.size(), data.data(),
                   data.size());
        EXPECT_EQ(ToHex(data.data(), data.size()), c.cipher) << c.key;
        // Decryption is the same operation.
        Rc4::Apply(reinterpret_cast<const uint8_t*>(c.key.data()), c.key.size(), data.data(),
                   data.size());
        EXPECT_EQ(std::string(data.begin(), data.end()), c.plain);
    }
}

TEST(Rc4Test, Rfc6229FortyBitKeyStream) {
    const uint8_t key[] = {1, 2, 3, 4, 5};
    // The object keeps its stream state, so each NextKeyByte call moves on to the next keystream
    // byte.
    Rc4 rc4(key, sizeof key);
    uint8_t stream[16];
    for (uint8_t& b : stream) b = rc4.NextKeyByte();
    EXPECT_EQ(ToHex(stream, 16), "b2396305f03dc027ccc3524a0a1118a8");
}

TEST(AesTest, Fips197DecryptionVectors) {
    struct Case {
        const char *key, *plain, *cipher;
    };
    const Case cases[] = {
        {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
         "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
         "3925841d02dc09fbdc118597196a0b32"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> key = FromHex(c.key), cipher = FromHex(c.cipher);
        // The decryptor is built from a 16-byte key and reused for both blocks.
        Aes128Decryptor aes(key.data());
        uint8_t out[16];
        aes.DecryptBlock(cipher.data(), out);
        EXPECT_EQ(ToHex(out, 16), c.plain);
        // In-place decryption gives the same result.
        aes.DecryptBlock(cipher.data(), cipher.data());
        EXPECT_EQ(ToHex(cipher.data(), 16), c.plain);
    }
}

}  // namespace
