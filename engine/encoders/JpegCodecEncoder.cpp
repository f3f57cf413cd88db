/*
 * Wraps JpegStreamEncoder as a row coder for 8-bit data of 1, 3 or 4 samples. Begin picks the
 * chroma sampling and sets up the stream, and each WriteRow passes one row to libjpeg.
 * ets_jpeg_parms adds the ColorTransform entry to the image's decode parameters.
 */
#include "engine/encoders/JpegCodecEncoder.h"

#include "engine/encoders/JpegStreamEncoder.h"

namespace {

class JpegCodecEncoder : public ImageCodecEncoder {
public:
    bool Begin(ImageCodecLayout& layout, ImageCodecOutput& out, std::string* why) override {
        if (layout.bits != 8 ||
            (layout.samples != 1 && layout.samples != 3 && layout.samples != 4)) {
            *why = "JPEG takes 8-bit rows of 1, 3 or 4 samples";
            return false;
        }
        const int width = layout.width, height = layout.height;
        const bool ycc = layout.colorTransform && layout.samples == 3;
        if (ycc) {
            // Example sampling choices: a 150x150 image gets 1x1. An 800x600 image gets 2x2
            // because its width exceeds 480. A 300x500 image gets 1x2. Without YCbCr, h_ and v_
            // stay at 1.
            if (width < 200 && height < 200) {
                h_ = 1;
                v_ = 1;
            } else if (height > 640 || width > 480) {
                h_ = 2;
                v_ = 2;
            } else {
                h_ = 1;
                v_ = 2;
            }
        }
        jpeg_.reset(new JpegStreamEncoder(ImageCodecOutput::Hand, &out));
        if (!jpeg_->Setup(width, height, layout.samples, ycc, h_, v_)) {
            *why = jpeg_->Error();
            return false;
        }
        return true;
    }
    bool SetQuality(int quality) override { return jpeg_->SetQuality(quality); }
    bool WriteRow(const uint8_t* row, std::string* why) override {
        const bool ok = jpeg_->WriteRow(row);
        if (!ok) *why = jpeg_->Error();
        return ok;
    }
    bool Finish(std::string* why) override {
        const bool ok = jpeg_->Finish();
        if (!ok) *why = jpeg_->Error();
        return ok;
    }

private:
    std::unique_ptr<JpegStreamEncoder> jpeg_;
    int h_ = 1, v_ = 1;
};

}  // namespace

std::unique_ptr<ImageCodecEncoder> ets_make_jpeg_encoder() {
    return std::unique_ptr<ImageCodecEncoder>(new JpegCodecEncoder);
}

// The entry is added for every three-component image, with 0 when the switch is off, so a reader
// does not assume YCbCr data.
void ets_jpeg_parms(EtsCodecParms& image) {
    // Also for data the coder left as it was (the switch off, or DeviceN): a reader then
    // does not convert it.
    if (image.components == 3)
        image.entries.push_back({"ColorTransform", image.colorTransform ? 1 : 0, false});
}
