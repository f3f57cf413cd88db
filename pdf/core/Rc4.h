// RC4 stream cipher: the cipher of the Standard security handler's V1/V2 encryption,
// also used by the writer to encrypt its output.
#pragma once

#include <cstddef>
#include <cstdint>

class Rc4 {
public:
    // A key of length 0 is treated as a single zero byte, so the state is always defined.
    Rc4(const uint8_t* key, size_t keyLength);
    void SetKey(const uint8_t* key, size_t keyLength);

    uint8_t NextKeyByte();
    uint8_t Process(uint8_t byte) { return byte ^ NextKeyByte(); }
    // Encrypts or decrypts (the same operation) length bytes; in and out may be equal.
    void Process(const uint8_t* in, uint8_t* out, size_t length);

    // One-shot transform of a buffer in place.
    static void Apply(const uint8_t* key, size_t keyLength, uint8_t* data, size_t length);

private:
    uint8_t state_[256];
    uint8_t i_ = 0;
    uint8_t j_ = 0;
};
