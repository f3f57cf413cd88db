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
#include "pdf/core/Stream.h"

namespace {

constexpr int32_t kAny = ImageCompress::kMaxSamples;
constexpr int32_t kNoInput = -1;

constexpr uint32_t kMono = ETS_CODEC_FOR_MONO;
constexpr uint32_t kGrayAndColor = ETS_CODEC_FOR_GRAY | ETS_CODEC_FOR_COLOR;
constexpr uint32_t kEvery = kMono | kGrayAndColor;

// In the order each class's choices are listed. Each row's fields in groups, a line each: what
// asks for it; its data: the filter that decodes it, the input the scan records under its
// code; its name in the log; what it takes (1 bit, 8 bits, the widest image, the most
// components) and what takes the image instead (the codec and the shortest side); its quality
// setting and the encoder's setter; its coder, the coder's rule for the image dictionary and
// its memory (the bytes it holds at once, the most); last, the classes whose page in the
// configuration wizard has a button for it (none when left out).
// clang-format off
const EtsCodec kCodecs[] = {
    {ETS_COMPRESSION_NONE, nullptr, 0,
     nullptr, kindFile, false,
     "no compression",
     true, true, 0, kAny, ETS_COMPRESSION_NONE, 0,
     ETS_CODEC_QUALITY_NONE, nullptr,
     ets_make_plain_encoder, nullptr, nullptr, 0},
    {ETS_COMPRESSION_CCITT_G4, "CCITTFaxEncode", kMono,
     "CCITTFaxDecode", kindCCITTFax, true,
     "CCITT Group 4",
     true, false, 32000, kAny, ETS_COMPRESSION_NONE, 0,
     ETS_CODEC_QUALITY_NONE, nullptr,
     ets_make_tiff_encoder, ets_ccitt_parms, nullptr, 0, kMono},
    // Its data is CCITT data too: the scan records that as Group 4.
    {ETS_COMPRESSION_CCITT_G3, "CCITTFax3Encode", kMono,
     "CCITTFaxDecode", kNoInput, false,
     "CCITT Group 3",
     true, false, 32000, kAny, ETS_COMPRESSION_NONE, 0,
     ETS_CODEC_QUALITY_NONE, nullptr,
     ets_make_tiff_encoder, ets_ccitt_parms, nullptr, 0},
    {ETS_COMPRESSION_DCT, "DCTEncode", kGrayAndColor,
     "DCTDecode", kindDCT, false,
     "JPEG",
     false, true, 0, 4, ETS_COMPRESSION_NONE, 0,
     ETS_CODEC_QUALITY_JPEG, &ImageCompress::SetJpegQuality,
     ets_make_jpeg_encoder, ets_jpeg_parms, nullptr, 0, kGrayAndColor},
    {ETS_COMPRESSION_FLATE, "FlateEncode", kEvery,
     "FlateDecode", kindFlate, true,
     "Flate",
     true, true, 0, kAny, ETS_COMPRESSION_NONE, 0,
     ETS_CODEC_QUALITY_FLATE, &ImageCompress::SetZipQuality,
     ets_make_flate_encoder, ets_flate_parms, nullptr, 0, kEvery},
    {ETS_COMPRESSION_LZW, "LZWEncode", kEvery,
     "LZWDecode", kindLZW, true,
     "LZW",
     true, true, 0, kAny, ETS_COMPRESSION_NONE, 0,
     ETS_CODEC_QUALITY_NONE, nullptr,
     ets_make_tiff_encoder, nullptr, nullptr, 0},
    {ETS_COMPRESSION_RUNLENGTH, "RunLengthEncode", kMono,
     "RunLengthDecode", kindRunLength, true,
     "RunLength",
     true, true, 0, kAny, ETS_COMPRESSION_NONE, 0,
     ETS_CODEC_QUALITY_NONE, nullptr,
     ets_make_tiff_encoder, nullptr, nullptr, 0},
    {ETS_COMPRESSION_JPX, "JPXEncode", kGrayAndColor,
     "JPXDecode", kindJPX, false,
     "JPEG 2000",
     false, true, 0, 4, ETS_COMPRESSION_DCT, 64,
     ETS_CODEC_QUALITY_JPX, &ImageCompress::SetJpxQuality,
     ets_make_jpx_encoder, ets_jpx_parms, ets_jpx_held_bytes, kJpxMaxHeldBytes, kGrayAndColor},
    // No option asks for JBIG2 and no coder codes it: an image asked for it fails its rewrite
    // and is kept.
    {ETS_COMPRESSION_JBIG2, nullptr, 0,
     "JBIG2Decode", kindJBIG2, true,
     "JBIG2",
     true, false, 0, kAny, ETS_COMPRESSION_NONE, 0,
     ETS_CODEC_QUALITY_NONE, nullptr,
     nullptr, nullptr, nullptr, 0},
    {0, nullptr, 0,
     nullptr, kNoInput, false,
     nullptr,
     false, false, 0, 0, 0, 0,
     ETS_CODEC_QUALITY_NONE, nullptr,
     nullptr, nullptr, nullptr, 0},
};
// clang-format on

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

int32_t ets_codec_for_input(int streamKind, bool imageMask) {
    for (const EtsCodec* row = kCodecs; row->code; ++row) {
        if (row->inputKind >= 0 && row->inputKind == streamKind)
            return imageMask && !row->inputMasks ? 0 : row->code;
    }
    return 0;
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
