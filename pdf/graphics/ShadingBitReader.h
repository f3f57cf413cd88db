// Big-endian bit fields from the data stream of a mesh shading. Creating a
// reader resets the stream; destroying it closes the stream.
#pragma once

#include <cstdint>

class Stream;

class ShadingBitReader {
public:
    explicit ShadingBitReader(Stream* str);
    ~ShadingBitReader();
    ShadingBitReader(const ShadingBitReader&) = delete;
    ShadingBitReader& operator=(const ShadingBitReader&) = delete;

    // The next n bits (0..32), most significant first; false at the end of
    // the stream (or for n outside 0..32).
    bool GetBits(int n, uint32_t* value);
    // Drops what is left of the current byte.
    void FlushBits();

private:
    Stream* str_;
    unsigned buf_ = 0;
    int bitsLeft_ = 0;
};
