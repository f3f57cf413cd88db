// The image encoder: turns the rows of one image into the stream data of its image object and
// hands every byte to an ImageSink, through the coder its codec's row makes (EtsCodecs.h):
// CCITT, LZW and RunLength go through libtiff's codecs on a subverted handle; JPEG through
// libjpeg, Flate through zlib; JPEG 2000 is buffered and coded at Finish. No option codes
// JBIG2: that code fails the image, which the caller then keeps. A failing codec fails the
// image, never the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <tiffio.h>

#include "engine/encoders/EtsCompression.h"
#include "engine/encoders/ImageCodecEncoder.h"
#include "engine/encoders/ImageSink.h"

class ImageCompress : private ImageCodecOutput {
public:
    // The largest side, row (in bytes) and number of samples per pixel the encoder takes on;
    // the image plan copies larger images as they are.
    static constexpr int kMaxSide = 1 << 20;
    static constexpr size_t kMaxRowBytes = size_t(64) << 20;
    static constexpr int kMaxSamples = 32;

    ImageCompress();
    ~ImageCompress() override;
    ImageCompress(const ImageCompress&) = delete;
    ImageCompress& operator=(const ImageCompress&) = delete;

    // compression is an EtsCompression code. Answers 1 on success, 0 on failure.
    [[nodiscard]] int Init(ImageSink* writer, int32_t objNum, uint16_t compression, int width,
                           int height, int bits, int samples, bool predictor, bool colorTransform);
    [[nodiscard]] bool SetJpegQuality(int quality);
    [[nodiscard]] bool SetZipQuality(int level);
    [[nodiscard]] bool SetJpxQuality(int quality);
    // The setter above that the codec's row names (EtsCodecs.h); true and no effect for a
    // codec without one.
    [[nodiscard]] bool SetQuality(int quality);
    [[nodiscard]] bool WriteScanline(const uint8_t* rowBytes);
    [[nodiscard]] bool Finish();

    // Bytes of one input row as Init set them (for JPEG 2000, of one buffered row).
    size_t RowBytes() const { return rowBytes; }
    // Why the image failed (empty when it did not).
    const std::string& Error() const { return error_; }

    // Hands a coder's bytes on (user is the coder's ImageCodecOutput: the image encoder).
    static tmsize_t WriteCallback(void* user, const void* bytes, tmsize_t count);

    std::string colorSpace;  // the image's colour-space family name; the JPEG 2000 coder reads it
    int64_t bytesWritten = 0;

private:
    void Emit(uint8_t* bytes, size_t count) override;
    void EmitCopy(const uint8_t* bytes, size_t count) override;
    void Fail(const std::string& why);

    ImageSink* writer = nullptr;
    int32_t objNum = 0;
    int width = 0, height = 0, samples = 0, bits = 0;
    size_t rowBytes = 0;
    uint16_t compression = 1;
    int row = 0;
    int jpxQuality = 80;
    // The codec's coder, made by its row (EtsCodecs.h); it holds the codec's own state (the
    // libtiff handle and its client, the JPEG 2000 buffer).
    std::unique_ptr<ImageCodecEncoder> coder_;
    std::vector<uint8_t> scratch_;  // a copy of bytes that are not the coder's
    bool began_ = false;
    bool failed_ = false;
    std::string error_;
};
