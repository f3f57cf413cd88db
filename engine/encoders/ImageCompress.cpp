/*
 * Drives one image from Init through WriteScanline to Finish, handing every coded byte to an
 * ImageSink. Init checks the layout, takes a coder from the codec's table row and calls its Begin.
 * Only after that does it open the sink's stream with ImageSinkBegin. Coders send their output
 * back through Emit, EmitCopy or WriteCallback, and each of these counts bytes into bytesWritten.
 * Any failure sets failed_ for good, and every later call is refused.
 */
#include "engine/encoders/ImageCompress.h"

#include "engine/encoders/EtsCodecs.h"

ImageCompress::ImageCompress() = default;

ImageCompress::~ImageCompress() = default;

void ImageCompress::Fail(const std::string& why) {
    // Only the first reason is kept, so a later consequential failure cannot overwrite the cause.
    failed_ = true;
    if (error_.empty()) error_ = why;
}

void ImageCompress::Emit(uint8_t* bytes, size_t count) {
    bytesWritten += int64_t(count);
    writer->StreamSink(objNum, bytes, int32_t(count), ImageSinkData);
}

void ImageCompress::EmitCopy(const uint8_t* bytes, size_t count) {
    // The sink may encrypt in place: hand it a copy when the bytes are not ours to change.
    scratch_.assign(bytes, bytes + count);
    Emit(scratch_.data(), count);
}

tmsize_t ImageCompress::WriteCallback(void* user, const void* bytes, tmsize_t count) {
    // A zero or negative count is answered as it is, without reaching the sink.
    if (count <= 0) return count;
    // libtiff's, libjpeg's and zlib's output buffers: the sink may change them in place.
    static_cast<ImageCodecOutput*>(user)->Emit(static_cast<uint8_t*>(const_cast<void*>(bytes)),
                                               size_t(count));
    return count;
}

int ImageCompress::Init(ImageSink* sink, int32_t num, uint16_t code, int w, int h, int bitsIn,
                        int samplesIn, bool predictor, bool colorTransform) {
    if (!sink || w < 1 || h < 1 || w > kMaxSide || h > kMaxSide || samplesIn < 1 ||
        samplesIn > kMaxSamples || (bitsIn != 1 && bitsIn != 8)) {
        Fail("unsupported image layout");
        return 0;
    }
    writer = sink;
    objNum = num;
    compression = code;
    width = w;
    height = h;
    bits = bitsIn;
    samples = samplesIn;
    // Example: a width of 10 with one sample gives (10 + 7) / 8 = 2 bytes at 1 bit per sample and
    // 10 bytes at 8 bits.
    rowBytes = bits == 1 ? size_t(samples) * ((size_t(w) + 7) / 8) : size_t(samples) * size_t(w);
    if (rowBytes > kMaxRowBytes) {
        Fail("rows too long");
        return 0;
    }
    const EtsCodec* codec = ets_codec(code);
    if (!codec || !codec->makeEncoder) {
        Fail("unknown compression code");
        return 0;
    }
    coder_ = codec->makeEncoder();
    ImageCodecLayout layout;
    layout.code = code;
    layout.width = width;
    layout.height = height;
    layout.bits = bits;
    layout.samples = samples;
    layout.rowBytes = rowBytes;
    layout.predictor = predictor;
    layout.colorTransform = colorTransform;
    layout.colorSpace = &colorSpace;
    std::string why;
    if (!coder_->Begin(layout, *this, &why)) {
        Fail(why);
        return 0;
    }
    // The coder may change the row size; the JPEG 2000 coder does.
    rowBytes = layout.rowBytes;
    // A quality set before Init (the JPEG 2000 setter keeps it for the coder).
    if (code == ETS_COMPRESSION_JPX && !coder_->SetQuality(jpxQuality)) {
        Fail("JPEG 2000: quality refused");
        return 0;
    }
    // The sink's stream opens only after the coder has accepted the layout, so a refused image
    // leaves the sink untouched.
    writer->StreamSink(objNum, nullptr, 0, ImageSinkBegin);
    began_ = true;
    return 1;
}

bool ImageCompress::SetJpegQuality(int quality) {
    if (compression != ETS_COMPRESSION_DCT || !coder_) return false;
    return coder_->SetQuality(quality);
}

bool ImageCompress::SetZipQuality(int level) {
    if (compression != ETS_COMPRESSION_FLATE || !coder_) return false;
    // Out-of-range levels fall back to 6; for example, 0 and 12 both become 6.
    if (level < 1 || level > 9) level = 6;
    return coder_->SetQuality(level);
}

bool ImageCompress::SetJpxQuality(int quality) {
    // The value is stored even before Init or under another codec, and true is answered, so Init
    // can apply it later.
    jpxQuality = quality;
    if (compression != ETS_COMPRESSION_JPX || !coder_) return true;
    return coder_->SetQuality(quality);
}

bool ImageCompress::SetQuality(int quality) {
    const EtsCodec* codec = ets_codec(compression);
    // Calls the table row's setter through a member pointer, for example SetJpegQuality for DCT.
    return codec && codec->setQuality ? (this->*codec->setQuality)(quality) : true;
}

bool ImageCompress::WriteScanline(const uint8_t* rowData) {
    if (!began_ || failed_ || !rowData || row >= height) return false;
    std::string why;
    const bool ok = coder_->WriteRow(rowData, &why);
    if (!ok) Fail(why);
    // The row counter advances even when the coder fails, but failed_ then refuses every later
    // row.
    ++row;
    return ok;
}

bool ImageCompress::Finish() {
    if (!began_ || failed_) return false;
    // Example: with a height of 5 and only 4 rows written, the image fails here and the sink's End
    // is never sent.
    if (row != height) {
        Fail("not every row was written");
        return false;
    }
    std::string why;
    if (!coder_->Finish(&why)) {
        Fail(why);
        return false;
    }
    writer->StreamSink(objNum, nullptr, 0, ImageSinkEnd);
    // Clearing began_ makes a second Finish return false without sending End again.
    began_ = false;
    return true;
}
