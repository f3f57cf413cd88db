/*
 * Holds the row coders that ImageCompress drives: plain copy, libtiff's PackBits, CCITT and LZW,
 * JPEG, Flate and JPEG 2000. Each coder gets the layout and its ImageCodecOutput in Begin, then
 * one WriteRow per image row, then Finish. Coded bytes reach the output directly through Emit or
 * EmitCopy, or through HandBlock and the libtiff client's write hook, both of which end in
 * ImageCompress::WriteCallback. Only the JPEG 2000 coder holds the whole image until Finish, and
 * it may rewrite layout.rowBytes, which Init then adopts.
 */
#include <cstring>
#include <new>
#include <vector>

#include <tiffio.h>

#include "engine/encoders/EtsCompression.h"
#include "engine/encoders/EtsEncodeJpx.h"
#include "engine/encoders/FlateStreamEncoder.h"
#include "engine/encoders/ImageCodecEncoder.h"
#include "engine/encoders/ImageCompress.h"
#include "engine/encoders/JpegStreamEncoder.h"
#include "engine/encoders/TiffSubvert.h"

namespace {

// libjpeg's and zlib's output buffers, handed on as they are.
void HandBlock(void* out, uint8_t* bytes, size_t count) {
    // The opaque out pointer is the ImageCodecOutput that Begin gave the stream encoder, so each
    // block reaches ImageCompress::Emit uncopied; a zero count is dropped in WriteCallback.
    ImageCompress::WriteCallback(out, bytes, tmsize_t(count));
}

// Each row goes out as it is.
class PlainEncoder : public ImageCodecEncoder {
public:
    // Accepts any layout; rows are later sent with EmitCopy because the bytes belong to the caller
    // and the sink may change what it is handed.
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

// libtiff's PackBits (RunLength), CCITT Group 3 and 4 and LZW codecs on a handle that writes
// only the codec's data (TIFFSubvertOpen).
class TiffEncoder : public ImageCodecEncoder {
public:
    ~TiffEncoder() override { CloseTiff(); }

    // Only the CCITT codes check the layout here. On every failure path the libtiff handle and
    // client are released, so the destructor has nothing left to close.
    bool Begin(ImageCodecLayout& layout, ImageCodecOutput& out, std::string* why) override {
        const int32_t code = layout.code;
        if ((code == ETS_COMPRESSION_CCITT_G3 || code == ETS_COMPRESSION_CCITT_G4) &&
            (layout.bits != 1 || layout.samples != 1)) {
            *why = "CCITT takes 1-bit rows of one sample";
            return false;
        }
        code_ = code;
        out_ = &out;
        rowBytes_ = layout.rowBytes;
        client.reset(new TIFFSubvertClient);
        // libtiff's writes go straight to WriteCallback, and client->user is set to the output so
        // the callback can reach Emit.
        client->write = [](void* user, const void* b, tmsize_t n) {
            return ImageCompress::WriteCallback(user, b, n);
        };
        client->user = &out;
        tif = TIFFSubvertOpen(client.get(), "w");
        if (!tif) {
            *why = "cannot open the libtiff handle: " + client->error;
            client.reset();
            return false;
        }
        // Any code other than RunLength and the two CCITT codes falls to LZW.
        const uint16_t scheme = code == ETS_COMPRESSION_RUNLENGTH  ? COMPRESSION_PACKBITS
                                : code == ETS_COMPRESSION_CCITT_G3 ? COMPRESSION_CCITTFAX3
                                : code == ETS_COMPRESSION_CCITT_G4 ? COMPRESSION_CCITTFAX4
                                                                   : COMPRESSION_LZW;
        bool ok = TIFFSetField(tif, TIFFTAG_COMPRESSION, scheme) == 1;
        ok = ok && TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(layout.height)) == 1;
        ok = ok && TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(layout.width)) == 1;
        ok = ok && TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == 1;
        // One sample is written as grey with 0 as black, three as RGB, and any other count, for
        // example 2 or 4, as separated.
        const uint16_t photometric = layout.samples == 1   ? PHOTOMETRIC_MINISBLACK
                                     : layout.samples == 3 ? PHOTOMETRIC_RGB
                                                           : PHOTOMETRIC_SEPARATED;
        ok = ok && TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric) == 1;
        ok = ok && TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(layout.bits)) == 1;
        ok = ok && TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(layout.samples)) == 1;
        if (!ok) {
            *why = "libtiff refused the image fields: " + client->error;
            CloseTiff();
            client.reset();
            return false;
        }
        return true;
    }

    bool WriteRow(const uint8_t* row, std::string* why) override {
        client->active = 1;
        // libtiff's codecs may change the row they are given.
        scratch_.assign(row, row + rowBytes_);
        // row_ numbers scanlines from 0 in call order; ImageCompress::WriteScanline refuses calls
        // once the image height is reached.
        const bool ok = TIFFWriteScanline(tif, scratch_.data(), uint32_t(row_++), 0) == 1;
        if (!ok) *why = "libtiff: " + client->error;
        return ok;
    }

    bool Finish(std::string* why) override {
        client->active = 1;
        // Pushes out any coded data libtiff still holds before the handle is closed; on failure
        // the handle is closed but the client is kept, so client->error stays readable.
        const bool ok = TIFFFlushData(tif) == 1;
        client->active = 0;
        if (!ok) {
            *why = "libtiff: " + client->error;
            CloseTiff();
            return false;
        }
        // The handle is closed before the end-of-data byte, so any bytes written while closing
        // come before that byte.
        CloseTiff();
        client.reset();
        if (code_ == ETS_COMPRESSION_RUNLENGTH) {
            // RunLengthDecode's end-of-data byte.
            const uint8_t eod = 128;
            out_->EmitCopy(&eod, 1);
        }
        return true;
    }

private:
    // Does nothing once tif is null, so the destructor after Finish or after a failed Begin closes
    // nothing twice.
    void CloseTiff() {
        if (!tif) return;
        if (client) client->active = 0;
        TIFFClose(tif);
        tif = nullptr;
    }

    int32_t code_ = 0;
    ImageCodecOutput* out_ = nullptr;
    size_t rowBytes_ = 0;
    int row_ = 0;
    TIFF* tif = nullptr;
    std::unique_ptr<TIFFSubvertClient> client;
    std::vector<uint8_t> scratch_;
};

class JpegEncoder : public ImageCodecEncoder {
public:
    // Example sampling choices with the colour transform on: a 150x150 image gets 1x1 because both
    // sides are under 200. An 800x600 image gets 2x2 because its width exceeds 480. A 300x500
    // image gets 1x2.
    bool Begin(ImageCodecLayout& layout, ImageCodecOutput& out, std::string* why) override {
        if (layout.bits != 8 ||
            (layout.samples != 1 && layout.samples != 3 && layout.samples != 4)) {
            *why = "JPEG takes 8-bit rows of 1, 3 or 4 samples";
            return false;
        }
        const int width = layout.width, height = layout.height;
        // Only three samples with the switch on are coded as YCbCr; grey and four-sample data keep
        // h_ = v_ = 1.
        const bool ycc = layout.colorTransform && layout.samples == 3;
        if (ycc) {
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
        jpeg_.reset(new JpegStreamEncoder(HandBlock, &out));
        if (!jpeg_->Setup(width, height, layout.samples, ycc, h_, v_)) {
            *why = jpeg_->Error();
            return false;
        }
        return true;
    }
    // jpeg_ exists only after Begin, so quality can be set only after a successful Begin.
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
    // The sampling factors Begin chose, readable after Begin.
    int JpegHSampling() const override { return h_; }
    int JpegVSampling() const override { return v_; }

private:
    std::unique_ptr<JpegStreamEncoder> jpeg_;
    int h_ = 1, v_ = 1;
};

class FlateEncoder : public ImageCodecEncoder {
public:
    bool Begin(ImageCodecLayout& layout, ImageCodecOutput& out, std::string* why) override {
        // predictor_ is whatever PredictorFor returns; Predictor() reports it unchanged.
        predictor_ =
            ImageCompress::PredictorFor(layout.code, layout.predictor, layout.bits, layout.samples);
        flate_.reset(new FlateStreamEncoder(HandBlock, &out));
        // Only a predictor value of 2 turns on the stream encoder's per-row prediction, with
        // samples as the byte step.
        if (!flate_->Setup(layout.rowBytes, layout.samples, predictor_ == 2)) {
            *why = "Flate: bad layout";
            return false;
        }
        return true;
    }
    // The level is passed on as it is; ImageCompress::SetZipQuality has already mapped values
    // outside 1..9 to 6.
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

// The whole image is buffered (colour pixels in four bytes) and coded at Finish.
class JpxEncoder : public ImageCodecEncoder {
public:
    // Whatever rowBytes the caller computed is replaced below by the buffered row size.
    bool Begin(ImageCodecLayout& layout, ImageCodecOutput& out, std::string* why) override {
        // 1-bit rows never reach the JPEG 2000 coder (a mask row is shorter than a byte per
        // pixel); the whole-image buffer is bounded.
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
        // Colour rows are widened to four bytes per pixel: a width of 100 with 3 or 4 samples
        // gives 400 bytes, and grey gives 100.
        rowBytes_ = size_t(width_) * (samples_ == 1 ? 1 : 4);
        // Writing the value back into the layout makes ImageCompress::Init adopt it, so RowBytes()
        // reports the buffered row.
        layout.rowBytes = rowBytes_;
        // The product is checked before allocating: 1000 by 1000 colour pixels needs 4,000,000
        // bytes against kJpxBufferLimit.
        if (rowBytes_ * size_t(height_) > ImageCompress::kJpxBufferLimit) {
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
        // There is no bound check here; ImageCompress stops rows past the height, so row_ stays
        // below height_.
        uint8_t* dst = jpxBuffer.data() + size_t(row_++) * rowBytes_;
        // Three-sample pixels are widened to four bytes with a fourth byte of 255. Grey and
        // four-sample rows already match the buffered layout and are copied whole.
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
        // Arguments passed: 8 bits per component, the buffered row stride, 8 or 32 bits per pixel,
        // and quality scaled to 0..1 (80 becomes 0.8). An empty string is passed when no colour
        // space is set.
        const int rc = ets_encode_jpx(samples_ == 4 ? 4 : samples_, width_, height_, 8, rowBytes_,
                                      samples_ == 1 ? 8 : 32, jpxBuffer.data(), jpxBuffer.size(),
                                      float(quality_) / 100.0f, &coded,
                                      colorSpace_ ? *colorSpace_ : std::string(), why);
        // Frees the whole-image buffer whether or not coding succeeded.
        std::vector<uint8_t>().swap(jpxBuffer);
        if (rc != 0) return false;
        // Emit rather than EmitCopy, because coded is a local vector the sink may change in place.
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

// Each factory returns a new coder that has not begun; Begin must succeed before any of its other
// methods are called.
std::unique_ptr<ImageCodecEncoder> ets_make_plain_encoder() {
    return std::unique_ptr<ImageCodecEncoder>(new PlainEncoder);
}

std::unique_ptr<ImageCodecEncoder> ets_make_tiff_encoder() {
    return std::unique_ptr<ImageCodecEncoder>(new TiffEncoder);
}

std::unique_ptr<ImageCodecEncoder> ets_make_jpeg_encoder() {
    return std::unique_ptr<ImageCodecEncoder>(new JpegEncoder);
}

std::unique_ptr<ImageCodecEncoder> ets_make_flate_encoder() {
    return std::unique_ptr<ImageCodecEncoder>(new FlateEncoder);
}

std::unique_ptr<ImageCodecEncoder> ets_make_jpx_encoder() {
    return std::unique_ptr<ImageCodecEncoder>(new JpxEncoder);
}
