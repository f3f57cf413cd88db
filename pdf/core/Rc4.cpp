/*
 * Implements RC4: SetKey runs the key schedule that permutes the 256-byte state, and each
 * NextKeyByte steps the two indices and yields one keystream byte, so encrypting and decrypting
 * are the same XOR.
 */
#include "pdf/core/Rc4.h"

#include <utility>

Rc4::Rc4(const uint8_t* key, size_t keyLength) {
    SetKey(key, keyLength);
}

void Rc4::SetKey(const uint8_t* key, size_t keyLength) {
    static const uint8_t kZero = 0;
    if (keyLength == 0) {
        key = &kZero;
        keyLength = 1;
    }
    for (int k = 0; k < 256; ++k) state_[k] = uint8_t(k);
    uint8_t j = 0;
    for (int k = 0; k < 256; ++k) {
        // The key repeats over the 256 steps through k % keyLength; uint8_t arithmetic keeps j in
        // 0..255.
        j = uint8_t(j + state_[k] + key[size_t(k) % keyLength]);
        std::swap(state_[k], state_[j]);
    }
    i_ = 0;
    j_ = 0;
}

uint8_t Rc4::NextKeyByte() {
    i_ = uint8_t(i_ + 1);
    j_ = uint8_t(j_ + state_[i_]);
    std::swap(state_[i_], state_[j_]);
    return state_[uint8_t(state_[i_] + state_[j_])];
}

void Rc4::Process(const uint8_t* in, uint8_t* out, size_t length) {
    for (size_t k = 0; k < length; ++k) out[k] = in[k] ^ NextKeyByte();
}

void Rc4::Apply(const uint8_t* key, size_t keyLength, uint8_t* data, size_t length) {
    Rc4 rc4(key, keyLength);
    rc4.Process(data, data, length);
}
