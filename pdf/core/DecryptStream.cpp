/*
 * Decrypts one object's stream data or string with a key built from the file key and the object's
 * number and generation. For streams, reset keys the cipher. RC4 decrypts each source byte as it
 * is read, and heldByte_ keeps a peeked byte so the keystream advances once per byte. AES reads
 * the first 16 bytes as the chaining vector; NextAesBlock then decrypts one CBC block at a time
 * and trims the padding of the final block. readByte and peekByte share this buffered state, so
 * reset must come before any reading. DecryptString does the same for a whole string at once.
 */
#include "pdf/core/DecryptStream.h"

#include <cstring>

#include "pdf/core/ByteString.h"
#include "pdf/core/DecryptKeys.h"

namespace {
const uint8_t kZeroKey[16] = {};
}

// Only the object key is derived here; reset hands it to the cipher before any data is read.
DecryptStream::DecryptStream(Stream* source, const uint8_t* fileKey, int cipherKind, int keyLength,
                             int objNum, int objGen)
    : FilterStream(source),
      cipherKind_(cipherKind == kCipherAES ? kCipherAES : kCipherRC4),
      rc4_(kZeroKey, 1),
      aes_(kZeroKey) {
    objectKeyLength_ = DecryptKeys::MakeObjectKey(fileKey, keyLength, cipherKind_ == kCipherAES,
                                                  objNum, objGen, objectKey_);
    std::memset(chain_, 0, sizeof chain_);
    std::memset(block_, 0, sizeof block_);
}

DecryptStream::~DecryptStream() = default;

void DecryptStream::reset() {
    source_->reset();
    if (cipherKind_ == kCipherRC4) {
        rc4_.SetKey(objectKey_, size_t(objectKeyLength_));
        // Dropping a held byte keeps the restarted keystream in step with the restarted source.
        heldByte_ = -1;
        return;
    }
    // AES keys are always 16 bytes: the object key is an MD5 digest.
    aes_.SetKey(objectKey_);
    // Marking the block as used up makes the first read call NextAesBlock.
    blockPos_ = blockEnd_ = 16;
    aesEnded_ = false;
    for (int i = 0; i < 16; ++i) {
        int c = source_->readByte();
        if (c < 0) {
            // A stream shorter than 16 bytes yields no data; a short, nonempty vector is reported
            // as truncated, while an empty stream is not.
            if (i > 0) MarkDamaged(kDamageTruncated);
            aesEnded_ = true;
            return;
        }
        chain_[i] = uint8_t(c);
    }
}

bool DecryptStream::NextAesBlock() {
    while (!aesEnded_) {
        uint8_t in[16];
        for (int i = 0; i < 16; ++i) {
            int c = source_->readByte();
            if (c < 0) {
                // An incomplete last block cannot be decrypted and is dropped.
                if (i > 0) MarkDamaged(kDamageTruncated);
                aesEnded_ = true;
                return false;
            }
            in[i] = uint8_t(c);
        }
        aes_.DecryptBlock(in, block_);
        // CBC: each decrypted block is XORed with the previous ciphertext block, or with the
        // vector for the first block, and the current ciphertext becomes the next chain.
        for (int i = 0; i < 16; ++i) block_[i] ^= chain_[i];
        std::memcpy(chain_, in, 16);
        blockPos_ = 0;
        blockEnd_ = 16;
        // Padding is removed only from the block after which the source has no more bytes.
        // Example: a last byte of 4 leaves 12 bytes, and a last byte of 16 leaves none.
        if (source_->peekByte() < 0) {
            aesEnded_ = true;
            int pad = block_[15];
            // An impossible padding value is reported and the whole block dropped.
            if (pad == 0 || pad > 16) {
                MarkDamaged(kDamageCorrupt);
                pad = 16;
            }
            blockEnd_ = 16 - pad;
        }
        // A final block that is all padding yields nothing; aesEnded_ is already set, so the loop
        // ends and reading stops.
        if (blockPos_ < blockEnd_) return true;
    }
    return false;
}

int DecryptStream::readByte() {
    if (cipherKind_ == kCipherRC4) {
        int c = peekByte();
        // readByte consumes through peekByte, so a peeked byte is returned once and never
        // decrypted twice.
        heldByte_ = -1;
        return c;
    }
    if (blockPos_ >= blockEnd_ && !NextAesBlock()) return -1;
    return block_[blockPos_++];
}

int DecryptStream::peekByte() {
    if (cipherKind_ == kCipherRC4) {
        if (heldByte_ < 0) {
            int c = source_->readByte();
            if (c < 0) return -1;
            heldByte_ = rc4_.Process(uint8_t(c));
        }
        return heldByte_;
    }
    if (blockPos_ >= blockEnd_ && !NextAesBlock()) return -1;
    return block_[blockPos_];
}

ByteString* DecryptStream::psFilterText(int, const char*) {
    return ByteString::CreateEmpty();
}

ByteString* DecryptStream::FilterNames() {
    return ByteString::CreateEmpty();
}

bool DecryptStream::mayHoldBinary(bool last) {
    return source_->mayHoldBinary(last);
}

ByteString* DecryptStream::DecryptString(const ByteString* encrypted, const uint8_t* fileKey,
                                         int cipherKind, int keyLength, int objNum, int objGen) {
    uint8_t objectKey[16];
    bool aes = cipherKind == kCipherAES;
    int objectKeyLength =
        DecryptKeys::MakeObjectKey(fileKey, keyLength, aes, objNum, objGen, objectKey);
    const uint8_t* in = reinterpret_cast<const uint8_t*>(encrypted->Data());
    int n = encrypted->GetLength();
    ByteString* out = ByteString::CreateEmpty();
    if (!aes) {
        Rc4 rc4(objectKey, size_t(objectKeyLength));
        char buffer[256];
        // RC4 runs through a 256-byte buffer in chunks; one cipher object carries the keystream
        // across chunks.
        for (int pos = 0; pos < n; pos += int(sizeof buffer)) {
            int chunk = n - pos < int(sizeof buffer) ? n - pos : int(sizeof buffer);
            rc4.Process(in + pos, reinterpret_cast<uint8_t*>(buffer), size_t(chunk));
            out->AppendBytes(buffer, chunk);
        }
        return out;
    }
    // CBC: the first block is the initialisation vector; an incomplete tail is dropped
    // and the padding of the last block removed (invalid padding drops the block).
    if (n < 32) return out;
    Aes128Decryptor aesDecryptor(objectKey);
    int blocks = n / 16;
    uint8_t block[16];
    for (int b = 1; b < blocks; ++b) {
        aesDecryptor.DecryptBlock(in + 16 * b, block);
        // Each block chains with the preceding ciphertext block taken straight from the input.
        for (int i = 0; i < 16; ++i) block[i] ^= in[16 * (b - 1) + i];
        int keep = 16;
        // Padding is stripped only when the length is a whole number of blocks. Example: 48 bytes
        // decrypt blocks 1 and 2 and trim block 2; 40 bytes decrypt block 1 whole and drop the
        // 8-byte tail.
        if (b == blocks - 1 && n % 16 == 0) {
            int pad = block[15];
            keep = (pad == 0 || pad > 16) ? 0 : 16 - pad;
        }
        out->AppendBytes(reinterpret_cast<const char*>(block), keep);
    }
    return out;
}
