#include "engine/encoders/EtsCodecs.h"

#include <cstring>

#include "engine/encoders/ImageCodecEncoder.h"
#include "engine/encoders/ImageCompress.h"

namespace {

constexpr int32_t kAny = ImageCompress::kMaxSamples;

const EtsCodec kCodecs[] = {
    // code, option, filter, log name, 1 bit, 8 bits, widest, components, fallback, side,
    // quality, encoder
    {ETS_COMPRESSION_NONE, nullptr, nullptr, "no compression", true, true, 0, kAny,
     ETS_COMPRESSION_NONE, 0, ETS_CODEC_QUALITY_NONE, ets_make_plain_encoder},
    {ETS_COMPRESSION_RUNLENGTH, "RunLengthEncode", "RunLengthDecode", "RunLength", true, true, 0,
     kAny, ETS_COMPRESSION_NONE, 0, ETS_CODEC_QUALITY_NONE, ets_make_tiff_encoder},
    {ETS_COMPRESSION_CCITT_G3, "CCITTFax3Encode", "CCITTFaxDecode", "CCITT Group 3", true, false,
     32000, kAny, ETS_COMPRESSION_NONE, 0, ETS_CODEC_QUALITY_NONE, ets_make_tiff_encoder},
    {ETS_COMPRESSION_CCITT_G4, "CCITTFaxEncode", "CCITTFaxDecode", "CCITT Group 4", true, false,
     32000, kAny, ETS_COMPRESSION_NONE, 0, ETS_CODEC_QUALITY_NONE, ets_make_tiff_encoder},
    {ETS_COMPRESSION_LZW, "LZWEncode", "LZWDecode", "LZW", true, true, 0, kAny,
     ETS_COMPRESSION_NONE, 0, ETS_CODEC_QUALITY_NONE, ets_make_tiff_encoder},
    {ETS_COMPRESSION_DCT, "DCTEncode", "DCTDecode", "JPEG", false, true, 0, 4, ETS_COMPRESSION_NONE,
     0, ETS_CODEC_QUALITY_JPEG, ets_make_jpeg_encoder},
    {ETS_COMPRESSION_FLATE, "FlateEncode", "FlateDecode", "Flate", true, true, 0, kAny,
     ETS_COMPRESSION_NONE, 0, ETS_CODEC_QUALITY_FLATE, ets_make_flate_encoder},
    {ETS_COMPRESSION_JPX, "JPXEncode", "JPXDecode", "JPEG 2000", false, true, 0, 4,
     ETS_COMPRESSION_DCT, 64, ETS_CODEC_QUALITY_JPX, ets_make_jpx_encoder},
    // No option asks for JBIG2 and no encoder codes it: an image asked for it fails its
    // rewrite and is kept.
    {ETS_COMPRESSION_JBIG2, nullptr, "JBIG2Decode", "JBIG2", true, false, 0, kAny,
     ETS_COMPRESSION_NONE, 0, ETS_CODEC_QUALITY_NONE, nullptr},
    {0, nullptr, nullptr, nullptr, false, false, 0, 0, 0, 0, ETS_CODEC_QUALITY_NONE, nullptr},
};

}  // namespace

const EtsCodec* ets_codecs() {
    return kCodecs;
}

const EtsCodec* ets_codec(int32_t code) {
    for (const EtsCodec* row = kCodecs; row->code; ++row) {
        if (row->code == code) return row;
    }
    return nullptr;
}

int32_t ets_codec_for_option(const char* optionName) {
    if (optionName) {
        for (const EtsCodec* row = kCodecs; row->code; ++row) {
            if (row->optionName && std::strcmp(row->optionName, optionName) == 0) return row->code;
        }
    }
    return ETS_COMPRESSION_FLATE;
}
