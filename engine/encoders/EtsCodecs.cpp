#include "engine/encoders/EtsCodecs.h"

#include <array>
#include <cstring>
#include <string>

#include "engine/encoders/FlateCodecEncoder.h"
#include "engine/encoders/ImageCompress.h"
#include "engine/encoders/JpegCodecEncoder.h"
#include "engine/encoders/JpxCodecEncoder.h"
#include "engine/encoders/PlainCodecEncoder.h"
#include "engine/encoders/TiffCodecEncoder.h"

namespace {

constexpr int32_t kAny = ImageCompress::kMaxSamples;

constexpr uint32_t kMono = ETS_CODEC_FOR_MONO;
constexpr uint32_t kGrayAndColor = ETS_CODEC_FOR_GRAY | ETS_CODEC_FOR_COLOR;
constexpr uint32_t kEvery = kMono | kGrayAndColor;

// In the order each class's choices are listed.
const EtsCodec kCodecs[] = {
    // code, option, offered to, filter, log name, 1 bit, 8 bits, widest, components, fallback,
    // side, quality, encoder, bytes held at once and the most held
    {ETS_COMPRESSION_NONE, nullptr, 0, nullptr, "no compression", true, true, 0, kAny,
     ETS_COMPRESSION_NONE, 0, ETS_CODEC_QUALITY_NONE, ets_make_plain_encoder, nullptr, 0},
    {ETS_COMPRESSION_CCITT_G4, "CCITTFaxEncode", kMono, "CCITTFaxDecode", "CCITT Group 4", true,
     false, 32000, kAny, ETS_COMPRESSION_NONE, 0, ETS_CODEC_QUALITY_NONE, ets_make_tiff_encoder,
     nullptr, 0},
    {ETS_COMPRESSION_CCITT_G3, "CCITTFax3Encode", kMono, "CCITTFaxDecode", "CCITT Group 3", true,
     false, 32000, kAny, ETS_COMPRESSION_NONE, 0, ETS_CODEC_QUALITY_NONE, ets_make_tiff_encoder,
     nullptr, 0},
    {ETS_COMPRESSION_DCT, "DCTEncode", kGrayAndColor, "DCTDecode", "JPEG", false, true, 0, 4,
     ETS_COMPRESSION_NONE, 0, ETS_CODEC_QUALITY_JPEG, ets_make_jpeg_encoder, nullptr, 0},
    {ETS_COMPRESSION_FLATE, "FlateEncode", kEvery, "FlateDecode", "Flate", true, true, 0, kAny,
     ETS_COMPRESSION_NONE, 0, ETS_CODEC_QUALITY_FLATE, ets_make_flate_encoder, nullptr, 0},
    {ETS_COMPRESSION_LZW, "LZWEncode", kEvery, "LZWDecode", "LZW", true, true, 0, kAny,
     ETS_COMPRESSION_NONE, 0, ETS_CODEC_QUALITY_NONE, ets_make_tiff_encoder, nullptr, 0},
    {ETS_COMPRESSION_RUNLENGTH, "RunLengthEncode", kMono, "RunLengthDecode", "RunLength", true,
     true, 0, kAny, ETS_COMPRESSION_NONE, 0, ETS_CODEC_QUALITY_NONE, ets_make_tiff_encoder, nullptr,
     0},
    {ETS_COMPRESSION_JPX, "JPXEncode", kGrayAndColor, "JPXDecode", "JPEG 2000", false, true, 0, 4,
     ETS_COMPRESSION_DCT, 64, ETS_CODEC_QUALITY_JPX, ets_make_jpx_encoder, ets_jpx_held_bytes,
     kJpxMaxHeldBytes},
    // No option asks for JBIG2 and no encoder codes it: an image asked for it fails its
    // rewrite and is kept.
    {ETS_COMPRESSION_JBIG2, nullptr, 0, "JBIG2Decode", "JBIG2", true, false, 0, kAny,
     ETS_COMPRESSION_NONE, 0, ETS_CODEC_QUALITY_NONE, nullptr, nullptr, 0},
    {0, nullptr, 0, nullptr, nullptr, false, false, 0, 0, 0, 0, ETS_CODEC_QUALITY_NONE, nullptr,
     nullptr, 0},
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

const char* ets_codec_choices(int imageClass) {
    static const std::array<std::string, 3> lists = [] {
        std::array<std::string, 3> made;
        for (size_t c = 0; c < made.size(); ++c) {
            for (const EtsCodec* row = kCodecs; row->code; ++row) {
                if (!row->optionName || !(row->offeredTo & (1u << c))) continue;
                if (!made[c].empty()) made[c] += ',';
                made[c] += row->optionName;
            }
        }
        return made;
    }();
    return imageClass >= 0 && imageClass < 3 ? lists[size_t(imageClass)].c_str() : "";
}
