// MD5 message digest (RFC 1321), used for the keys of the Standard security handler
// and by the writer for file identifiers and encryption.
#pragma once

#include <cstddef>
#include <cstdint>

class Md5 {
public:
    static constexpr int kDigestSize = 16;

    Md5();
    void Update(const void* data, size_t length);
    // Writes the 16-byte digest; the object must be Reset before it is used again.
    void Finish(uint8_t digest[kDigestSize]);
    void Reset();

    // One-shot digest of a buffer.
    static void Digest(const void* data, size_t length, uint8_t digest[kDigestSize]);

private:
    void ProcessBlock(const uint8_t block[64]);

    uint32_t state_[4];
    uint64_t totalBytes_;
    uint8_t buffer_[64];
    size_t bufferUsed_;
};
