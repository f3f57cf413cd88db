// The image codecs, one row each: the compression code, the option value that asks for it,
// the filter that decodes its data and the input the scan records under its code, what the
// log calls it, the samples it takes and what the image plan falls back to when it cannot
// take an image, its quality setting, its coder with the coder's rules for the image
// dictionary and its memory, and the classes whose page in the configuration wizard offers it.
// The option table (the values each class's ...ImageFilter offers), the option reader, the
// scan, the image plan, the encoder and the wizard's compression buttons read this table; a
// new codec is a row here and its coder.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/encoders/EtsCompression.h"

class ImageCodecEncoder;
class ImageCompress;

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

// One image as a codec's rule for the image dictionary sees it, and what the rule makes of
// it: the /DecodeParms entries its data needs and the /Decode values that describe the new
// data (the plan writes them when a pair of the first components' differs from (0, 1)).
struct EtsCodecParms {
    struct Entry {
        const char* key;
        int64_t value;
        bool boolean;  // written as true or false
    };
    // The output image.
    int32_t code = 0;  // EtsCompression: one coder's rule may serve several codecs
    int32_t width = 0;
    int32_t height = 0;
    int32_t components = 0;
    int32_t bits = 0;
    bool predictor = false;       // the Flate predictor switch
    bool colorTransform = false;  // the colour transform switch, as the image resolves it
    // The input's /Decode values (empty when it has none): the rule may change them, or fold
    // them into the data, every byte complemented on the way to the coder (invert).
    std::vector<double> decode;
    bool invert = false;
    // The /DecodeParms entries, in the order written; none: no /DecodeParms.
    std::vector<Entry> entries;
};

// A row of the codec table.
struct EtsCodec {
    int32_t code;            // EtsCompression
    const char* optionName;  // the ...ImageFilter value that asks for it; null: none does
    uint32_t offeredTo;      // EtsCodecClasses whose ...ImageFilter offers optionName
    const char* filterName;  // the /Filter that decodes its data; null: the data is plain
    // The input the scan records under this code: the StreamKind of an image stream's
    // outermost filter (-1: none), and whether a stencil mask's too.
    int32_t inputKind;
    bool inputMasks;
    const char* logName;    // what the log calls it
    bool oneBit;            // takes 1-bit samples (of one component)
    bool eightBits;         // takes 8-bit samples
    int32_t maxWidth;       // the widest image it takes (wider ones go to Flate); 0: any
    int32_t maxComponents;  // more components go to Flate
    // The codec that takes the image instead when it has two components, a side shorter than
    // minSide or a DeviceN or Separation colour space; ETS_COMPRESSION_NONE: none needed.
    int32_t fallback;
    int32_t minSide;
    // Which of the class's settings is its quality, and the image encoder's setter that takes
    // it (null: none).
    EtsCodecQuality quality;
    bool (ImageCompress::*setQuality)(int quality);
    // Makes its coder; null: the codec is never coded (an image asked for it is kept).
    std::unique_ptr<ImageCodecEncoder> (*makeEncoder)();
    // The coder's rule for the image dictionary beside /Filter; null: nothing to say.
    void (*parms)(EtsCodecParms& image);
    // The bytes its coder holds at once of an image of width x height x samples, when it holds
    // the whole image (null: it codes row by row), and the most it holds: the image plan keeps
    // a larger image as it is.
    uint64_t (*heldBytes)(int32_t width, int32_t height, int32_t samples);
    uint64_t maxHeldBytes;
    // EtsCodecClasses whose image page of the configuration wizard has a button for it (among
    // offeredTo); the configuration model and the wizard make the pages' buttons from this.
    uint32_t wizardClasses = 0;
};

// The rows, ended by a row whose code is 0.
const EtsCodec* ets_codecs();
// The row of a code; null for a code no row has.
const EtsCodec* ets_codec(int32_t code);
// The code an option value asks for: Flate for a value no row names (or null).
int32_t ets_codec_for_option(const char* optionName);
// The code the scan records for an image (a stencil mask when imageMask) whose stream's
// outermost filter is of streamKind (a StreamKind); 0: such a placement is not recorded.
int32_t ets_codec_for_input(int streamKind, bool imageMask);
// The option values offered to an image class (0 mono, 1 gray, 2 color), comma-separated in
// the rows' order: the valid values of that class's ...ImageFilter option.
const char* ets_codec_choices(int imageClass);
