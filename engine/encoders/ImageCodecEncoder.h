// One codec's coder of an image's rows, behind the image encoder (ImageCompress): set up for
// the image, fed its rows in order, finished. Each codec of the codec table (EtsCodecs.h)
// names the function that makes its coder; each coder has a file of its own
// (PlainCodecEncoder, TiffCodecEncoder, JpegCodecEncoder, FlateCodecEncoder, JpxCodecEncoder).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Where a coder hands its bytes: the image encoder counts them and passes them on.
class ImageCodecOutput {
public:
    virtual ~ImageCodecOutput() = default;
    // The coder's own buffer: the receiver may change the bytes in place.
    virtual void Emit(uint8_t* bytes, size_t count) = 0;
    // Bytes that are not the coder's to change: a copy is handed on.
    virtual void EmitCopy(const uint8_t* bytes, size_t count) = 0;
    // A codec library's output block, handed to output (an ImageCodecOutput) as it is: the
    // output callback of the JPEG and Flate stream encoders.
    static void Hand(void* output, uint8_t* bytes, size_t count) {
        if (count > 0) static_cast<ImageCodecOutput*>(output)->Emit(bytes, count);
    }
};

// The image a coder is set up for. rowBytes is what one input row holds; a coder may say it
// holds another number of bytes per row (the JPEG 2000 coder's buffered rows).
struct ImageCodecLayout {
    int32_t code = 0;  // EtsCompression
    int width = 0;
    int height = 0;
    int bits = 0;
    int samples = 0;
    size_t rowBytes = 0;
    bool predictor = false;       // the Flate predictor switch
    bool colorTransform = false;  // the JPEG colour transform switch
    // The image's colour-space family name, read when the image is coded (the JPEG 2000
    // coder); the caller sets it after the set-up.
    const std::string* colorSpace = nullptr;
};

class ImageCodecEncoder {
public:
    virtual ~ImageCodecEncoder() = default;
    // Sets the coder up for the image; false with *why when it cannot take it.
    [[nodiscard]] virtual bool Begin(ImageCodecLayout& layout, ImageCodecOutput& out,
                                     std::string* why) = 0;
    // The coder's quality setting (the codec table says which); false when it has none.
    [[nodiscard]] virtual bool SetQuality(int) { return false; }
    [[nodiscard]] virtual bool WriteRow(const uint8_t* row, std::string* why) = 0;
    [[nodiscard]] virtual bool Finish(std::string* why) = 0;
};
