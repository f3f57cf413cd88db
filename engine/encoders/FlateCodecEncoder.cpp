#include "engine/encoders/FlateCodecEncoder.h"

#include "engine/encoders/FlateStreamEncoder.h"
#include "engine/encoders/ImageCompress.h"

namespace {

class FlateCodecEncoder : public ImageCodecEncoder {
public:
    bool Begin(ImageCodecLayout& layout, ImageCodecOutput& out, std::string* why) override {
        predictor_ =
            ImageCompress::PredictorFor(layout.code, layout.predictor, layout.bits, layout.samples);
        flate_.reset(new FlateStreamEncoder(ImageCodecOutput::Hand, &out));
        if (!flate_->Setup(layout.rowBytes, layout.samples, predictor_ == 2)) {
            *why = "Flate: bad layout";
            return false;
        }
        return true;
    }
    bool SetQuality(int level) override { return flate_->SetLevel(level); }
    bool WriteRow(const uint8_t* row, std::string* why) override {
        const bool ok = flate_->WriteRow(row);
        if (!ok) *why = "Flate: deflate failed";
        return ok;
    }
    bool Finish(std::string* why) override {
        const bool ok = flate_->Finish();
        if (!ok) *why = "Flate: deflate failed";
        return ok;
    }
    int Predictor() const override { return predictor_; }

private:
    std::unique_ptr<FlateStreamEncoder> flate_;
    int predictor_ = 1;
};

}  // namespace

std::unique_ptr<ImageCodecEncoder> ets_make_flate_encoder() {
    return std::unique_ptr<ImageCodecEncoder>(new FlateCodecEncoder);
}
