// AES-128 block decryption (FIPS 197), for the AESV2 crypt filter of encrypted PDFs.
#pragma once

#include <cstdint>

class Aes128Decryptor {
public:
    static constexpr int kBlockSize = 16;

    explicit Aes128Decryptor(const uint8_t key[16]);
    void SetKey(const uint8_t key[16]);
    // Decrypts one 16-byte block; in and out may be the same buffer.
    void DecryptBlock(const uint8_t in[16], uint8_t out[16]) const;

private:
    // Round keys of the equivalent inverse cipher: the expanded key with InvMixColumns
    // already applied to rounds 1..9, so decryption has the same shape as encryption.
    uint8_t roundKeys_[11][16];
};
