/*
 * Passes rows through unchanged: Begin records the output and the layout's row size, each WriteRow
 * copies exactly that many bytes to the output, and Finish adds nothing.
 */
#include "engine/encoders/PlainCodecEncoder.h"

namespace {

// Each row goes out as it is.
class PlainCodecEncoder : public ImageCodecEncoder {
public:
    bool Begin(ImageCodecLayout& layout, ImageCodecOutput& out, std::string*) override {
        out_ = &out;
        rowBytes_ = layout.rowBytes;
        return true;
    }
    bool WriteRow(const uint8_t* row, std::string*) override {
        out_->EmitCopy(row, rowBytes_);
        return true;
    }
    bool Finish(std::string*) override { return true; }

private:
    ImageCodecOutput* out_ = nullptr;
    size_t rowBytes_ = 0;
};

}  // namespace

std::unique_ptr<ImageCodecEncoder> ets_make_plain_encoder() {
    return std::unique_ptr<ImageCodecEncoder>(new PlainCodecEncoder);
}
