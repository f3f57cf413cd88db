/*
 * Codes 8-bit images of 1, 3 or 4 samples as JPEG 2000 in one piece: Begin checks the size limit
 * and allocates a zeroed buffer for the whole image, each WriteRow copies the next row into it,
 * and Finish hands the buffer to ets_encode_jpx, frees it and emits the result in one Emit call.
 */
#include "engine/encoders/JpxCodecEncoder.h"

#include <cstring>
#include <new>
#include <vector>

#include "engine/encoders/EtsEncodeJpx.h"

namespace {

// The whole image is buffered (colour pixels in four bytes) and coded at Finish.
class JpxCodecEncoder : public ImageCodecEncoder {
public:
    bool Begin(ImageCodecLayout& layout, ImageCodecOutput& out, std::string* why) override {
        // 1-bit rows never reach the JPEG 2000 coder (a mask row is shorter than a byte per
        // pixel); the whole-image buffer is bounded (the plan keeps a larger image).
        if (layout.bits != 8 ||
            (layout.samples != 1 && layout.samples != 3 && layout.samples != 4)) {
            *why = "JPEG 2000 takes 8-bit rows of 1, 3 or 4 samples";
            return false;
        }
        out_ = &out;
        colorSpace_ = layout.colorSpace;
        width_ = layout.width;
        height_ = layout.height;
        samples_ = layout.samples;
        // Colour rows take four bytes a pixel and grey rows one, so 100 RGB pixels give 400 bytes;
        // the value is written back into layout.rowBytes.
        rowBytes_ = size_t(width_) * (samples_ == 1 ? 1 : 4);
        layout.rowBytes = rowBytes_;
        if (ets_jpx_held_bytes(width_, height_, samples_) > kJpxMaxHeldBytes) {
            *why = "image too large for JPEG 2000";
            return false;
        }
        try {
            jpxBuffer.assign(rowBytes_ * size_t(height_), 0);
        } catch (const std::bad_alloc&) {
            *why = "out of memory for the JPEG 2000 buffer";
            return false;
        }
        return true;
    }
    bool SetQuality(int quality) override {
        quality_ = quality;
        return true;
    }
    bool WriteRow(const uint8_t* row, std::string*) override {
        uint8_t* dst = jpxBuffer.data() + size_t(row_++) * rowBytes_;
        if (samples_ == 3) {
            for (int x = 0; x < width_; ++x) {
                dst[4 * x] = row[3 * x];
                dst[4 * x + 1] = row[3 * x + 1];
                dst[4 * x + 2] = row[3 * x + 2];
                dst[4 * x + 3] = 255;
            }
        } else {
            std::memcpy(dst, row, rowBytes_);
        }
        return true;
    }
    bool Finish(std::string* why) override {
        std::vector<uint8_t> coded;
        // Passed as 8 bits a sample, a rowBytes_ stride and 8 or 32 bits a pixel, with quality as
        // a fraction (the default 80 gives 0.8) and an empty colour space name when the layout had
        // none.
        const int rc = ets_encode_jpx(samples_ == 4 ? 4 : samples_, width_, height_, 8, rowBytes_,
                                      samples_ == 1 ? 8 : 32, jpxBuffer.data(), jpxBuffer.size(),
                                      float(quality_) / 100.0f, &coded,
                                      colorSpace_ ? *colorSpace_ : std::string(), why);
        // The buffer is released before rc is checked, so its memory goes back on failure too.
        std::vector<uint8_t>().swap(jpxBuffer);
        if (rc != 0) return false;
        out_->Emit(coded.data(), coded.size());
        return true;
    }

private:
    ImageCodecOutput* out_ = nullptr;
    const std::string* colorSpace_ = nullptr;
    int width_ = 0, height_ = 0, samples_ = 0;
    size_t rowBytes_ = 0;
    int row_ = 0;
    int quality_ = 80;
    std::vector<uint8_t> jpxBuffer;
};

}  // namespace

std::unique_ptr<ImageCodecEncoder> ets_make_jpx_encoder() {
    return std::unique_ptr<ImageCodecEncoder>(new JpxCodecEncoder);
}

// For 1000x500 RGB this is 1000 × 4 × 500 = 2,000,000 bytes, well under the 256 MiB limit;
// negative sizes count as 0, and the product is taken in 64 bits.
uint64_t ets_jpx_held_bytes(int32_t width, int32_t height, int32_t samples) {
    // Colour pixels are held in four bytes.
    return uint64_t(width < 0 ? 0 : width) * (samples == 1 ? 1 : 4) *
           uint64_t(height < 0 ? 0 : height);
}

void ets_jpx_parms(EtsCodecParms& image) {
    const size_t n = size_t(image.components < 0 ? 0 : image.components);
    // Nothing changes unless every component has its pair: with 3 components [1 0 1 0 1 0] sets
    // invert and drops /Decode, while [1 0 0 1 1 0] or a shorter array stays as it is.
    if (n == 0 || image.decode.size() < 2 * n) return;
    for (size_t i = 0; i < n; ++i) {
        if (!(image.decode[2 * i] == 1 && image.decode[2 * i + 1] == 0)) return;
    }
    image.invert = true;
    image.decode.clear();
}
