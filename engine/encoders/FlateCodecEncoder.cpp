/*
 * Puts the zlib row coder behind the ImageCodecEncoder interface. Begin creates the stream, which
 * hands its output blocks to the ImageCodecOutput. Call order matters: SetQuality dereferences the
 * stream, so it must come after Begin, and it must come before the first row, because the level is
 * refused once deflate has started.
 */
#include "engine/encoders/FlateCodecEncoder.h"

#include "engine/encoders/FlateStreamEncoder.h"

namespace {

class FlateCodecEncoder : public ImageCodecEncoder {
public:
    bool Begin(ImageCodecLayout& layout, ImageCodecOutput& out, std::string* why) override {
        // The same function decides ets_flate_parms' entries, so the dictionary always matches the
        // data.
        const int predictor = ets_flate_predictor(layout.predictor, layout.bits, layout.samples);
        flate_.reset(new FlateStreamEncoder(ImageCodecOutput::Hand, &out));
        if (!flate_->Setup(layout.rowBytes, layout.samples, predictor == 2)) {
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

private:
    std::unique_ptr<FlateStreamEncoder> flate_;
};

}  // namespace

std::unique_ptr<ImageCodecEncoder> ets_make_flate_encoder() {
    return std::unique_ptr<ImageCodecEncoder>(new FlateCodecEncoder);
}

// For example, 8-bit RGB or CMYK with the switch on gives 2. Gray, 16-bit data or the switch off
// gives 1.
int ets_flate_predictor(bool predictorSwitch, int bits, int samples) {
    return predictorSwitch && bits == 8 && (samples == 3 || samples == 4) ? 2 : 1;
}

void ets_flate_parms(EtsCodecParms& image) {
    // Without the predictor there are no /DecodeParms entries at all.
    if (ets_flate_predictor(image.predictor, image.bits, image.components) != 2) return;
    image.entries.push_back({"Predictor", 2, false});
    image.entries.push_back({"Colors", image.components, false});
    image.entries.push_back({"BitsPerComponent", image.bits, false});
    image.entries.push_back({"Columns", image.width, false});
}
