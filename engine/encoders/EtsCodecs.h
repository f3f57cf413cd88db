// The image codecs, one row each: the compression code, the option value that asks for it,
// the filter that decodes its data, what the log calls it, the samples it takes and what the
// image plan falls back to when it cannot take an image. The option table (the values each
// class's ...ImageFilter offers), the option reader, the image plan and the encoder read this
// table; a new codec is a row here and its encoder.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/encoders/EtsCompression.h"

class ImageCodecEncoder;

// Which of an image class's settings is a codec's quality.
enum EtsCodecQuality : int32_t {
    ETS_CODEC_QUALITY_NONE = 0,   // none
    ETS_CODEC_QUALITY_JPEG = 1,   // the JPEG quality
    ETS_CODEC_QUALITY_FLATE = 2,  // the Flate level
    ETS_CODEC_QUALITY_JPX = 3,    // the JPEG 2000 quality
};

// The image classes an option value may ask a codec for (the option table's groups).
enum EtsCodecClasses : uint32_t {
    ETS_CODEC_FOR_MONO = 1u << 0,
    ETS_CODEC_FOR_GRAY = 1u << 1,
    ETS_CODEC_FOR_COLOR = 1u << 2,
};

struct EtsCodec {
    int32_t code;            // EtsCompression
    const char* optionName;  // the ...ImageFilter value that asks for it; null: none does
    uint32_t offeredTo;      // EtsCodecClasses whose ...ImageFilter offers optionName
    const char* filterName;  // the /Filter that decodes its data; null: the data is plain
    const char* logName;     // what the log calls it
    bool oneBit;             // takes 1-bit samples (of one component)
    bool eightBits;          // takes 8-bit samples
    int32_t maxWidth;        // the widest image it takes (wider ones go to Flate); 0: any
    int32_t maxComponents;   // more components go to Flate
    // The codec that takes the image instead when it has two components, a side shorter than
    // minSide or a DeviceN or Separation colour space; ETS_COMPRESSION_NONE: none needed.
    int32_t fallback;
    int32_t minSide;
    EtsCodecQuality quality;
    // Makes its encoder; null: the codec is never coded (an image asked for it is kept).
    std::unique_ptr<ImageCodecEncoder> (*makeEncoder)();
    // The bytes its coder holds at once of an image of width x height x samples, when it holds
    // the whole image (null: it codes row by row), and the most it holds: the image plan keeps
    // a larger image as it is.
    uint64_t (*heldBytes)(int32_t width, int32_t height, int32_t samples);
    uint64_t maxHeldBytes;
};

// The rows, ended by a row whose code is 0.
const EtsCodec* ets_codecs();
// The row of a code; null for a code no row has.
const EtsCodec* ets_codec(int32_t code);
// The code an option value asks for: Flate for a value no row names (or null).
int32_t ets_codec_for_option(const char* optionName);
// The option values offered to an image class (0 mono, 1 gray, 2 color), comma-separated in
// the rows' order: the valid values of that class's ...ImageFilter option.
const char* ets_codec_choices(int imageClass);
