// A filter that decrypts the stored bytes of one object's stream or string with the
// document's file key: RC4 byte by byte, or AES-128 in CBC mode block by block.
#pragma once

#include <cstdint>

#include "pdf/core/Aes.h"
#include "pdf/core/Rc4.h"
#include "pdf/core/Stream.h"

class ByteString;

// The cipher of an encrypted document (CrossRefTable's encAlgorithm).
enum CipherKind { kCipherRC4 = 0, kCipherAES = 1 };

class DecryptStream : public FilterStream {
public:
    // Takes over source. fileKey holds keyLength bytes (at most 16 are used).
    DecryptStream(Stream* source, const uint8_t* fileKey, int cipherKind, int keyLength, int objNum,
                  int objGen);
    ~DecryptStream() override;

    StreamKind getStreamKind() override { return kindOther; }
    void reset() override;
    int readByte() override;
    int peekByte() override;
    ByteString* psFilterText(int psLevel, const char* indent) override;
    ByteString* FilterNames() override;
    bool mayHoldBinary(bool last) override;
    Stream* getUndecoded() override { return this; }

    // Decrypts the bytes of one string of object (objNum, objGen) and answers a new
    // heap string (the caller deletes it); the flag of the input is not carried over.
    static ByteString* DecryptString(const ByteString* encrypted, const uint8_t* fileKey,
                                     int cipherKind, int keyLength, int objNum, int objGen);

private:
    // Decrypts the next AES block into block_; false at the end of the data.
    bool NextAesBlock();

    int cipherKind_;
    uint8_t objectKey_[16];
    int objectKeyLength_;

    Rc4 rc4_;
    int heldByte_ = -1;

    Aes128Decryptor aes_;
    uint8_t chain_[16];
    uint8_t block_[16];
    int blockPos_ = 16;  // index of the next output byte; blockEnd_ when used up
    int blockEnd_ = 16;
    bool aesEnded_ = false;
};
