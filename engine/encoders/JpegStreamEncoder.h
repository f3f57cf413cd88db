// Baseline JPEG through libjpeg, one complete stream per image: an Adobe marker (transform 1
// for YCbCr data, else 0), no JFIF marker, every table in the stream, optimised Huffman
// tables. Output goes out in blocks of up to 64 KiB; libjpeg's errors fail the image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class JpegStreamEncoder {
public:
    using Output = void (*)(void* user, uint8_t* bytes, size_t count);

    JpegStreamEncoder(Output out, void* user);
    ~JpegStreamEncoder();
    JpegStreamEncoder(const JpegStreamEncoder&) = delete;
    JpegStreamEncoder& operator=(const JpegStreamEncoder&) = delete;

    // samples is 1, 3 or 4; ycc converts RGB to YCbCr with the luma sampling factors given.
    [[nodiscard]] bool Setup(int width, int height, int samples, bool ycc, int hSampling,
                             int vSampling);
    [[nodiscard]] bool SetQuality(int quality);
    // The first row starts the compressor (no byte is written before it).
    [[nodiscard]] bool WriteRow(const uint8_t* row);
    [[nodiscard]] bool Finish();
    const std::string& Error() const;

    struct State;  // libjpeg's records; public for the callbacks in the .cpp

private:
    std::unique_ptr<State> s_;
};
