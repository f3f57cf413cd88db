// DecryptStream over in-memory data: RC4 and AES-128-CBC with padding cases. The AES
// ciphertexts were made with `openssl enc -aes-128-cbc` under the object key
// MD5(00 01 .. 0f, object 12, generation 0, "sAlT").
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdf/core/ByteString.h"
#include "pdf/core/DecryptKeys.h"
#include "pdf/core/DecryptStream.h"
#include "pdf/core/MemStream.h"
#include "pdf/core/Rc4.h"

namespace {

std::string StreamKeyFromHex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

const uint8_t kFileKey[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// Reads the whole decrypted stream, checking that peekByte always announces readByte.
std::string ReadAll(const std::string& data, int cipher, int keyLength, int num, int gen) {
    DecryptStream stream(new MemStream(data.data(), 0, uint32_t(data.size()), nullptr), kFileKey,
                         cipher, keyLength, num, gen);
    std::string out;
    for (int pass = 0; pass < 2; ++pass) {  // a reset starts over
        stream.reset();
        out.clear();
        for (;;) {
            int peeked = stream.peekByte();
            int c = stream.readByte();
            EXPECT_EQ(peeked, c);
            if (c < 0) break;
            out.push_back(char(c));
        }
        EXPECT_EQ(stream.readByte(), -1);
    }
    ByteString encrypted(data.data(), int(data.size()), 0);
    ByteString* viaString =
        DecryptStream::DecryptString(&encrypted, kFileKey, cipher, keyLength, num, gen);
    EXPECT_EQ(std::string(viaString->Data(), size_t(viaString->GetLength())), out);
    delete viaString;
    return out;
}

TEST(DecryptStreamTest, AesPaddingCases) {
    const std::string iv = "000102030405060708090a0b0c0d0e0f";
    struct Case {
        const char* name;
        std::string cipherHex;
        std::string plain;
    };
    const Case cases[] = {
        {"padded", iv + "56f1e8d8c0d0e48f17470b33fdd131d40364fe8d69427e1dc90f760939ba1909",
         "Hello, AES stream data!"},
        // IV plus one block of sixteen padding bytes of value 16: nothing.
        {"padding only", iv + "ae86a301a63cdd1b17fc86c15d5a0427", ""},
        // Sixteen bytes of data and a whole padding block.
        {"exact block", iv + "7f57d49ff2979252f922b97df763cc90f2f9ac13b62510094faf1d124671a669",
         "0123456789abcdef"},
        // The last block ends in 'A' (65): invalid padding drops that whole block.
        {"bad padding", iv + "7f57d49ff2979252f922b97df763cc901c97fd724395b4c225563a0f9f857496",
         "0123456789abcdef"},
        {"empty", "", ""},
        {"iv only", iv, ""},
        {"short iv", "0001020304", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadAll(StreamKeyFromHex(c.cipherHex), kCipherAES, 16, 12, 0), c.plain) << c.name;
    }
}

TEST(DecryptStreamTest, AesIncompleteTailIsDroppedAndLastFullBlockKept) {
    std::string data = StreamKeyFromHex(
        "000102030405060708090a0b0c0d0e0f56f1e8d8c0d0e48f17470b33fdd131d40364fe8d69427e1dc90f76"
        "0939ba1909");
    data += "xyz";
    std::string expected = "Hello, AES stream data!";
    expected += std::string(9, '\x09');  // the padding stays: this block was not the last
    EXPECT_EQ(ReadAll(data, kCipherAES, 16, 12, 0), expected);
    DecryptStream stream(new MemStream(data.data(), 0, uint32_t(data.size()), nullptr), kFileKey,
                         kCipherAES, 16, 12, 0);
    stream.reset();
    while (stream.readByte() >= 0) {
    }
    EXPECT_TRUE(stream.Damage() & kDamageTruncated);
}

TEST(DecryptStreamTest, Rc4UsesTheObjectKey) {
    const std::string plain = "BT /F1 12 Tf (RC4 object data) Tj ET";
    for (int keyLength : {5, 16}) {
        uint8_t objectKey[16];
        int n = DecryptKeys::MakeObjectKey(kFileKey, keyLength, false, 0x012345, 3, objectKey);
        EXPECT_EQ(n, std::min(keyLength + 5, 16));
        std::string data = plain;
        Rc4::Apply(objectKey, size_t(n), reinterpret_cast<uint8_t*>(&data[0]), data.size());
        EXPECT_EQ(ReadAll(data, kCipherRC4, keyLength, 0x012345, 3), plain);
        // Another object number gives another key.
        EXPECT_NE(ReadAll(data, kCipherRC4, keyLength, 0x012346, 3), plain);
    }
}

TEST(DecryptStreamTest, KindAndUndecoded) {
    std::string data = "abc";
    DecryptStream stream(new MemStream(data.data(), 0, 3, nullptr), kFileKey, kCipherRC4, 5, 1, 0);
    EXPECT_EQ(stream.getStreamKind(), kindOther);
    EXPECT_EQ(stream.getUndecoded(), &stream);
    ByteString* names = stream.FilterNames();
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(names->GetLength(), 0);
    delete names;
}

}  // namespace
