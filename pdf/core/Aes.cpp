/*
 * Decrypts single AES-128 blocks with the equivalent inverse cipher. The S-box, its inverse and
 * the InvMixColumns product tables are computed once, from their GF(2^8) definitions, on the first
 * call to Boxes(). SetKey expands the 16-byte key into eleven round keys and pre-mixes the middle
 * nine. DecryptBlock then applies them from round 10 down to 0, with each middle round doing
 * inverse substitution and shift, column unmixing and key addition.
 */
#include "pdf/core/Aes.h"

#include <cstring>

namespace {

// Multiplies by x modulo the AES polynomial: a left shift, XORed with 0x1b when the top bit falls
// out, so 0x80 gives 0x1b.
uint8_t Times2(uint8_t x) {
    return uint8_t((x << 1) ^ ((x & 0x80) ? 0x1b : 0));
}

// Shift-and-add product in GF(2^8), where adding is XOR: Multiply(3, 3) takes result 3, then 3 ^ 6
// = 5.
uint8_t Multiply(uint8_t a, uint8_t b) {
    uint8_t result = 0;
    while (b) {
        if (b & 1) result ^= a;
        a = Times2(a);
        b >>= 1;
    }
    return result;
}

// The S-box is computed from its definition (multiplicative inverse in GF(2^8) followed
// by the affine map) once, rather than kept as a literal table.
struct SBoxes {
    uint8_t forward[256];
    uint8_t inverse[256];
    // Products used by InvMixColumns.
    uint8_t times9[256], times11[256], times13[256], times14[256];
    SBoxes() {
        for (int x = 0; x < 256; ++x) {
            uint8_t inv = 0;
            if (x != 0) {
                for (int y = 1; y < 256; ++y) {
                    if (Multiply(uint8_t(x), uint8_t(y)) == 1) {
                        inv = uint8_t(y);
                        break;
                    }
                }
            }
            uint8_t s = inv;
            uint8_t r = inv;
            for (int k = 0; k < 4; ++k) {
                r = uint8_t((r << 1) | (r >> 7));
                s ^= r;
            }
            s ^= 0x63;
            forward[x] = s;
            inverse[s] = uint8_t(x);
            times9[x] = Multiply(uint8_t(x), 9);
            times11[x] = Multiply(uint8_t(x), 11);
            times13[x] = Multiply(uint8_t(x), 13);
            times14[x] = Multiply(uint8_t(x), 14);
        }
    }
};

const SBoxes& Boxes() {
    static const SBoxes boxes;
    return boxes;
}

void InvMixColumns(uint8_t s[16]) {
    const SBoxes& b = Boxes();
    const uint8_t *m9 = b.times9, *m11 = b.times11, *m13 = b.times13, *m14 = b.times14;
    for (int c = 0; c < 4; ++c) {
        uint8_t* col = s + 4 * c;
        uint8_t a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
        col[0] = m14[a0] ^ m11[a1] ^ m13[a2] ^ m9[a3];
        col[1] = m9[a0] ^ m14[a1] ^ m11[a2] ^ m13[a3];
        col[2] = m13[a0] ^ m9[a1] ^ m14[a2] ^ m11[a3];
        col[3] = m11[a0] ^ m13[a1] ^ m9[a2] ^ m14[a3];
    }
}

// Inverse SubBytes and ShiftRows together; the state is column-major (byte r + 4c).
void InvSubShift(uint8_t s[16]) {
    const uint8_t* inv = Boxes().inverse;
    uint8_t t[16];
    for (int c = 0; c < 4; ++c) {
        // Row r of column c goes to column (c + r) mod 4, undoing the left rotation of ShiftRows;
        // the scratch copy keeps every read on the unshifted state.
        for (int r = 0; r < 4; ++r) t[r + 4 * ((c + r) & 3)] = inv[s[r + 4 * c]];
    }
    std::memcpy(s, t, 16);
}

void AddRoundKey(uint8_t s[16], const uint8_t k[16]) {
    for (int i = 0; i < 16; ++i) s[i] ^= k[i];
}

}  // namespace

Aes128Decryptor::Aes128Decryptor(const uint8_t key[16]) {
    SetKey(key);
}

void Aes128Decryptor::SetKey(const uint8_t key[16]) {
    const uint8_t* sbox = Boxes().forward;
    uint8_t w[176];
    std::memcpy(w, key, 16);
    uint8_t rcon = 1;
    // Each new word is the previous word XOR the word four back; at each 16-byte boundary the
    // previous word is first rotated one byte, substituted and XORed with rcon, which Times2
    // doubles per group.
    for (int i = 16; i < 176; i += 4) {
        uint8_t t[4] = {w[i - 4], w[i - 3], w[i - 2], w[i - 1]};
        if (i % 16 == 0) {
            uint8_t first = t[0];
            t[0] = uint8_t(sbox[t[1]] ^ rcon);
            t[1] = sbox[t[2]];
            t[2] = sbox[t[3]];
            t[3] = sbox[first];
            rcon = Times2(rcon);
        }
        for (int k = 0; k < 4; ++k) w[i + k] = w[i - 16 + k] ^ t[k];
    }
    for (int round = 0; round <= 10; ++round) {
        std::memcpy(roundKeys_[round], w + 16 * round, 16);
        // Rounds 0 and 10 are only XORed in outside the mixing steps, so they stay unmixed.
        if (round > 0 && round < 10) InvMixColumns(roundKeys_[round]);
    }
}

void Aes128Decryptor::DecryptBlock(const uint8_t in[16], uint8_t out[16]) const {
    uint8_t s[16];
    // Working on this copy is what lets in and out be the same buffer.
    std::memcpy(s, in, 16);
    AddRoundKey(s, roundKeys_[10]);
    for (int round = 9; round >= 1; --round) {
        InvSubShift(s);
        InvMixColumns(s);
        AddRoundKey(s, roundKeys_[round]);
    }
    InvSubShift(s);
    AddRoundKey(s, roundKeys_[0]);
    std::memcpy(out, s, 16);
}
