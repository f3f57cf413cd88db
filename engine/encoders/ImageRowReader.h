// Reads the rows of an image from a decoded stream of the reading library in blocks (not one
// virtual call per byte): missing bytes at an early end are 0, and with the invert flag every
// byte is complemented as it is read.
#pragma once

#include <cstddef>
#include <cstdint>

class Stream;

class ImageRowReader {
public:
    // stream is not owned and must be reset by the caller.
    ImageRowReader(Stream* stream, size_t rowBytes, bool invert);

    // Fills row with the next rowBytes bytes; answers false when the data ended early (the
    // rest of the row is then 0, complemented with the invert flag).
    bool ReadRow(uint8_t* row);
    bool EndedEarly() const { return endedEarly_; }

    // Keeps the most significant byte of each of `count` 16-bit samples (HighByte of each).
    static void KeepHighBytes(const uint8_t* in, size_t count, uint8_t* out);
    // The 8-bit sample KeepHighBytes makes of the 16-bit sample v.
    static constexpr uint8_t HighByte(uint16_t v) { return uint8_t(v >> 8); }

private:
    Stream* stream_;
    size_t rowBytes_;
    bool invert_;
    bool endedEarly_ = false;
};
