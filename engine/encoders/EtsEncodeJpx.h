// JPEG 2000 (JP2 file, which PDF's JPXDecode reads) of one 8-bit image held in memory, coded by
// OpenJPEG into a growing memory buffer, with a byte budget from the quality.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The growing buffer the coder writes into: writes at the position (growing the buffer), and
// moves within what has been written for the coder's rewrites of box lengths.
class JpxMemoryTarget {
public:
    explicit JpxMemoryTarget(std::vector<uint8_t>* out) : out_(out) { out_->clear(); }
    [[nodiscard]] bool Write(const uint8_t* bytes, size_t count);
    [[nodiscard]] bool Seek(uint64_t position);
    [[nodiscard]] bool Skip(int64_t count);
    uint64_t Position() const { return position_; }

private:
    std::vector<uint8_t>* out_;
    uint64_t position_ = 0;
};

// components 1, 3 or 4; pixelBits 8 (one component) or 32 (three or four components in four
// bytes, the fourth skipped for three); rate = quality / 100, 1.0 meaning lossless. Answers 0
// on success; any failure of the coder answers non-zero (with its message in *error when
// given), never ends the process.
[[nodiscard]] int ets_encode_jpx(int components, int width, int height, int bits, size_t rowStride,
                                 int pixelBits, const uint8_t* buffer, size_t bufferSize,
                                 float rate, std::vector<uint8_t>* out,
                                 const std::string& colorSpace, std::string* error = nullptr);

// The coder both JPEG 2000 writers share: `components` planes of 8-bit samples read from
// interleaved pixels of `pixelBytes` bytes (rows `rowStride` apart), in the colour space the
// component count gives (3 sRGB, 4 CMYK, else gray), with the byte budget of `rate` (0 or 1:
// reversible, no budget), as a JP2 file (`jp2`) or a bare codestream. Answers 0, or -1 with the
// coder's message, or else the step that failed, in *message.
[[nodiscard]] int ets_jpx_code(int components, int width, int height, const uint8_t* buffer,
                               size_t rowStride, size_t pixelBytes, float rate, bool jp2,
                               std::vector<uint8_t>* out, std::string* message);

// The byte budget of a rate: rate bits per pixel, 0 for none (lossless).
uint64_t ets_jpx_budget(float rate, int width, int height);
