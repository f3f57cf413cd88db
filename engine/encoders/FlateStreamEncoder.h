// zlib-format deflate of image rows, with or without TIFF predictor 2 (horizontal
// differencing of 8-bit samples), handing output in blocks of up to 64 KiB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class FlateStreamEncoder {
public:
    using Output = void (*)(void* user, uint8_t* bytes, size_t count);

    FlateStreamEncoder(Output out, void* user);
    ~FlateStreamEncoder();
    FlateStreamEncoder(const FlateStreamEncoder&) = delete;
    FlateStreamEncoder& operator=(const FlateStreamEncoder&) = delete;

    // rowBytes per row; with predictor 2 each byte loses the one `samples` bytes before it.
    [[nodiscard]] bool Setup(size_t rowBytes, int samples, bool predictor);
    [[nodiscard]] bool SetLevel(int level);
    [[nodiscard]] bool WriteRow(const uint8_t* row);
    [[nodiscard]] bool Finish();

private:
    bool Pump(int flush);

    struct Stream;
    std::unique_ptr<Stream> z_;
    Output out_;
    void* user_;
    size_t rowBytes_ = 0;
    int samples_ = 1;
    bool predictor_ = false;
    int level_ = 6;
    bool started_ = false;
    bool failed_ = false;
    std::vector<uint8_t> diff_;
    std::vector<uint8_t> block_;
};
