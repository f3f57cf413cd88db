#include "engine/encoders/ImageCompress.h"

#include <cstring>
#include <new>

#include "engine/encoders/EtsCodecs.h"
#include "engine/encoders/EtsEncodeJpx.h"
#include "engine/encoders/FlateStreamEncoder.h"
#include "engine/encoders/JpegStreamEncoder.h"

namespace {

void HandBlock(void* user, uint8_t* bytes, size_t count) {
    static_cast<ImageCompress*>(user)->WriteCallback(user, bytes, tmsize_t(count));
}

}  // namespace

ImageCompress::ImageCompress() = default;

ImageCompress::~ImageCompress() {
    CloseTiff();
}

void ImageCompress::CloseTiff() {
    if (!tif) return;
    if (client) client->active = 0;
    TIFFClose(tif);
    tif = nullptr;
}

void ImageCompress::Fail(const std::string& why) {
    failed_ = true;
    if (error_.empty()) error_ = why;
}

void ImageCompress::Hand(const uint8_t* bytes, size_t count) {
    // The sink may encrypt in place: hand it a copy when the bytes are not ours to change.
    scratch_.assign(bytes, bytes + count);
    bytesWritten += int64_t(count);
    writer->StreamSink(objNum, scratch_.data(), int32_t(count), ImageSinkData);
}

tmsize_t ImageCompress::WriteCallback(void* user, const void* bytes, tmsize_t count) {
    auto* self = static_cast<ImageCompress*>(user);
    if (count <= 0) return count;
    // libtiff's, libjpeg's and zlib's output buffers: the sink may change them in place.
    self->bytesWritten += count;
    self->writer->StreamSink(self->objNum, static_cast<uint8_t*>(const_cast<void*>(bytes)),
                             int32_t(count), ImageSinkData);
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
    rowBytes = bits == 1 ? size_t(samples) * ((size_t(w) + 7) / 8) : size_t(samples) * size_t(w);
    if (rowBytes > kMaxRowBytes) {
        Fail("rows too long");
        return 0;
    }
    switch (code) {
        case ETS_COMPRESSION_NONE:
            break;
        case ETS_COMPRESSION_JPX: {
            // 1-bit rows never reach the JPEG 2000 coder (a mask row is shorter than a byte
            // per pixel); the whole-image buffer is bounded.
            if (bits != 8 || (samples != 1 && samples != 3 && samples != 4)) {
                Fail("JPEG 2000 takes 8-bit rows of 1, 3 or 4 samples");
                return 0;
            }
            rowBytes = size_t(width) * (samples == 1 ? 1 : 4);
            if (rowBytes * size_t(height) > kJpxBufferLimit) {
                Fail("image too large for JPEG 2000");
                return 0;
            }
            try {
                jpxBuffer.assign(rowBytes * size_t(height), 0);
            } catch (const std::bad_alloc&) {
                Fail("out of memory for the JPEG 2000 buffer");
                return 0;
            }
            break;
        }
        case ETS_COMPRESSION_DCT: {
            if (bits != 8 || (samples != 1 && samples != 3 && samples != 4)) {
                Fail("JPEG takes 8-bit rows of 1, 3 or 4 samples");
                return 0;
            }
            const bool ycc = colorTransform && samples == 3;
            if (ycc) {
                if (width < 200 && height < 200) {
                    jpegH_ = 1;
                    jpegV_ = 1;
                } else if (height > 640 || width > 480) {
                    jpegH_ = 2;
                    jpegV_ = 2;
                } else {
                    jpegH_ = 1;
                    jpegV_ = 2;
                }
            }
            jpeg_.reset(new JpegStreamEncoder(HandBlock, this));
            if (!jpeg_->Setup(width, height, samples, ycc, jpegH_, jpegV_)) {
                Fail(jpeg_->Error());
                return 0;
            }
            break;
        }
        case ETS_COMPRESSION_FLATE:
            predictor_ = PredictorFor(code, predictor, bits, samples);
            flate_.reset(new FlateStreamEncoder(HandBlock, this));
            if (!flate_->Setup(rowBytes, samples, predictor_ == 2)) {
                Fail("Flate: bad layout");
                return 0;
            }
            break;
        case ETS_COMPRESSION_RUNLENGTH:
        case ETS_COMPRESSION_CCITT_G3:
        case ETS_COMPRESSION_CCITT_G4:
        case ETS_COMPRESSION_LZW: {
            if ((code == ETS_COMPRESSION_CCITT_G3 || code == ETS_COMPRESSION_CCITT_G4) &&
                (bits != 1 || samples != 1)) {
                Fail("CCITT takes 1-bit rows of one sample");
                return 0;
            }
            client.reset(new TIFFSubvertClient);
            client->write = [](void* user, const void* b, tmsize_t n) {
                return ImageCompress::WriteCallback(user, b, n);
            };
            client->user = this;
            tif = TIFFSubvertOpen(client.get(), "w");
            if (!tif) {
                Fail("cannot open the libtiff handle: " + client->error);
                client.reset();
                return 0;
            }
            const uint16_t scheme = code == ETS_COMPRESSION_RUNLENGTH  ? COMPRESSION_PACKBITS
                                    : code == ETS_COMPRESSION_CCITT_G3 ? COMPRESSION_CCITTFAX3
                                    : code == ETS_COMPRESSION_CCITT_G4 ? COMPRESSION_CCITTFAX4
                                                                       : COMPRESSION_LZW;
            bool ok = TIFFSetField(tif, TIFFTAG_COMPRESSION, scheme) == 1;
            ok = ok && TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(height)) == 1;
            ok = ok && TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(width)) == 1;
            ok = ok && TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == 1;
            const uint16_t photometric = samples == 1   ? PHOTOMETRIC_MINISBLACK
                                         : samples == 3 ? PHOTOMETRIC_RGB
                                                        : PHOTOMETRIC_SEPARATED;
            ok = ok && TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric) == 1;
            ok = ok && TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(bits)) == 1;
            ok = ok && TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(samples)) == 1;
            if (!ok) {
                Fail("libtiff refused the image fields: " + client->error);
                CloseTiff();
                client.reset();
                return 0;
            }
            break;
        }
        default:
            Fail("unknown compression code");
            return 0;
    }
    writer->StreamSink(objNum, nullptr, 0, ImageSinkBegin);
    began_ = true;
    return 1;
}

bool ImageCompress::SetJpegQuality(int quality) {
    if (compression != ETS_COMPRESSION_DCT || !jpeg_) return false;
    return jpeg_->SetQuality(quality);
}

bool ImageCompress::SetZipQuality(int level) {
    if (compression != ETS_COMPRESSION_FLATE || !flate_) return false;
    if (level < 1 || level > 9) level = 6;
    return flate_->SetLevel(level);
}

bool ImageCompress::SetJpxQuality(int quality) {
    jpxQuality = quality;
    return true;
}

bool ImageCompress::SetQuality(int quality) {
    const EtsCodec* codec = ets_codec(compression);
    switch (codec ? codec->quality : ETS_CODEC_QUALITY_NONE) {
        case ETS_CODEC_QUALITY_JPEG:
            return SetJpegQuality(quality);
        case ETS_CODEC_QUALITY_FLATE:
            return SetZipQuality(quality);
        case ETS_CODEC_QUALITY_JPX:
            return SetJpxQuality(quality);
        case ETS_CODEC_QUALITY_NONE:
            break;
    }
    return true;
}

bool ImageCompress::WriteScanline(const uint8_t* rowData) {
    if (!began_ || failed_ || !rowData || row >= height) return false;
    bool ok = true;
    switch (compression) {
        case ETS_COMPRESSION_JPX: {
            uint8_t* dst = jpxBuffer.data() + size_t(row) * rowBytes;
            if (samples == 3) {
                for (int x = 0; x < width; ++x) {
                    dst[4 * x] = rowData[3 * x];
                    dst[4 * x + 1] = rowData[3 * x + 1];
                    dst[4 * x + 2] = rowData[3 * x + 2];
                    dst[4 * x + 3] = 255;
                }
            } else {
                std::memcpy(dst, rowData, rowBytes);
            }
            break;
        }
        case ETS_COMPRESSION_NONE:
            Hand(rowData, rowBytes);
            break;
        case ETS_COMPRESSION_DCT:
            ok = jpeg_->WriteRow(rowData);
            if (!ok) Fail(jpeg_->Error());
            break;
        case ETS_COMPRESSION_FLATE:
            ok = flate_->WriteRow(rowData);
            if (!ok) Fail("Flate: deflate failed");
            break;
        default: {
            client->active = 1;
            // libtiff's codecs may change the row they are given.
            scratch_.assign(rowData, rowData + rowBytes);
            ok = TIFFWriteScanline(tif, scratch_.data(), uint32_t(row), 0) == 1;
            if (!ok) Fail("libtiff: " + client->error);
            break;
        }
    }
    ++row;
    return ok;
}

bool ImageCompress::Finish() {
    if (!began_ || failed_) return false;
    if (row != height) {
        Fail("not every row was written");
        return false;
    }
    switch (compression) {
        case ETS_COMPRESSION_JPX: {
            std::vector<uint8_t> coded;
            std::string why;
            const int rc = ets_encode_jpx(samples == 4 ? 4 : samples, width, height, 8, rowBytes,
                                          samples == 1 ? 8 : 32, jpxBuffer.data(), jpxBuffer.size(),
                                          float(jpxQuality) / 100.0f, &coded, colorSpace, &why);
            std::vector<uint8_t>().swap(jpxBuffer);
            if (rc != 0) {
                Fail(why);
                return false;
            }
            bytesWritten += int64_t(coded.size());
            writer->StreamSink(objNum, coded.data(), int32_t(coded.size()), ImageSinkData);
            break;
        }
        case ETS_COMPRESSION_NONE:
            break;
        case ETS_COMPRESSION_DCT:
            if (!jpeg_->Finish()) {
                Fail(jpeg_->Error());
                return false;
            }
            break;
        case ETS_COMPRESSION_FLATE:
            if (!flate_->Finish()) {
                Fail("Flate: deflate failed");
                return false;
            }
            break;
        default: {
            client->active = 1;
            const bool ok = TIFFFlushData(tif) == 1;
            client->active = 0;
            if (!ok) {
                Fail("libtiff: " + client->error);
                CloseTiff();
                return false;
            }
            CloseTiff();
            client.reset();
            if (compression == ETS_COMPRESSION_RUNLENGTH) {
                // RunLengthDecode's end-of-data byte.
                uint8_t eod = 128;
                Hand(&eod, 1);
            }
            break;
        }
    }
    writer->StreamSink(objNum, nullptr, 0, ImageSinkEnd);
    began_ = false;
    return true;
}
