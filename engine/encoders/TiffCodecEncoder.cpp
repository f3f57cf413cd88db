/*
 * Drives libtiff's PackBits, CCITT and LZW codecs to produce bare compressed image data. Begin
 * opens a TIFFSubvertOpen handle whose writes go to the ImageCodecOutput and sets the image
 * fields, WriteRow hands each row to TIFFWriteScanline, and Finish flushes the coded data and
 * closes the handle. This class raises the client's active flag only around row writes and the
 * flush; bytes libtiff writes while it is clear only advance the handle's position.
 */
#include "engine/encoders/TiffCodecEncoder.h"

#include <utility>
#include <vector>

#include <tiffio.h>

#include "engine/encoders/EtsCompression.h"
#include "engine/encoders/ImageCompress.h"
#include "engine/encoders/TiffSubvert.h"

namespace {

// libtiff's PackBits (RunLength), CCITT Group 3 and 4 and LZW codecs on a handle that writes
// only the codec's data (TIFFSubvertOpen).
class TiffCodecEncoder : public ImageCodecEncoder {
public:
    ~TiffCodecEncoder() override { CloseTiff(); }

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
        // user carries the output to ImageCompress::WriteCallback.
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
        // RunLength maps to PackBits, the two CCITT codes to Fax3 and Fax4, and any other code to
        // LZW.
        const uint16_t scheme = code == ETS_COMPRESSION_RUNLENGTH  ? COMPRESSION_PACKBITS
                                : code == ETS_COMPRESSION_CCITT_G3 ? COMPRESSION_CCITTFAX3
                                : code == ETS_COMPRESSION_CCITT_G4 ? COMPRESSION_CCITTFAX4
                                                                   : COMPRESSION_LZW;
        bool ok = TIFFSetField(tif, TIFFTAG_COMPRESSION, scheme) == 1;
        ok = ok && TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(layout.height)) == 1;
        ok = ok && TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(layout.width)) == 1;
        ok = ok && TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == 1;
        // One sample is min-is-black, three RGB, any other count separated (as for CMYK).
        const uint16_t photometric = layout.samples == 1   ? PHOTOMETRIC_MINISBLACK
                                     : layout.samples == 3 ? PHOTOMETRIC_RGB
                                                           : PHOTOMETRIC_SEPARATED;
        ok = ok && TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric) == 1;
        ok = ok && TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(layout.bits)) == 1;
        ok = ok && TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(layout.samples)) == 1;
        // The first refused field stops the chain; client->error holds libtiff's first message,
        // kept by SubvertError.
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
        // row_ numbers the rows in call order from 0.
        const bool ok = TIFFWriteScanline(tif, scratch_.data(), uint32_t(row_++), 0) == 1;
        if (!ok) *why = "libtiff: " + client->error;
        return ok;
    }

    bool Finish(std::string* why) override {
        client->active = 1;
        // The flush writes the last coded data while active; clearing it before CloseTiff keeps
        // what TIFFClose writes out of the output.
        const bool ok = TIFFFlushData(tif) == 1;
        client->active = 0;
        if (!ok) {
            *why = "libtiff: " + client->error;
            CloseTiff();
            return false;
        }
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
    // Does nothing once tif is null, so the destructor can call it after Finish or a failed Begin;
    // active is cleared first so TIFFClose's writes do not reach the output.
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

}  // namespace

std::unique_ptr<ImageCodecEncoder> ets_make_tiff_encoder() {
    return std::unique_ptr<ImageCodecEncoder>(new TiffCodecEncoder);
}

void ets_ccitt_parms(EtsCodecParms& image) {
    // K is -1 for Group 4 and 0 for Group 3.
    image.entries.push_back({"K", image.code == ETS_COMPRESSION_CCITT_G4 ? -1 : 0, false});
    image.entries.push_back({"Columns", image.width, false});
    image.entries.push_back({"Rows", image.height, false});
    image.entries.push_back({"EndOfBlock", 0, true});
    // CCITT data codes black as 1 where the image's samples code it as 0: the decode pair is
    // swapped, and without one the data says so itself.
    if (image.decode.size() >= 2) {
        // A pair 0 1 becomes 1 0, and 1 0 becomes 0 1.
        std::swap(image.decode[0], image.decode[1]);
    } else {
        image.entries.push_back({"BlackIs1", 1, true});
    }
}
