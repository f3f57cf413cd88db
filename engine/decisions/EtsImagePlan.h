// The one place an image's fate is decided, apart from any file: what one drawn image's facts
// and the run's options make of it. A plan says either "keep the input image, because ..."
// (before the rewriting, or in it) or the new size, depth, resampling filter, compression and
// dictionary entries. The per-object decisions make every drawn image's plan; the image
// callback (engine/images) carries out those handed to it and chooses nothing of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/EtsLog.h"
#include "engine/decisions/EtsImageFacts.h"
#include "engine/options/EtsOptions.h"

// Why an image is kept as it was. The first four keep it before the rewriting: the writer
// copies it as it stands, its /Length object included (ets_plan_hands_over). The others keep
// it in the rewriting: the image callback leaves the input to the writer.
enum class EtsImageKeepReason {
    None,                   // not kept: the plan rewrites it
    DrawnBits,              // drawn with samples of other than 1, 8 or 16 bits
    NotAStream,             // the object is no stream
    Unused,                 // no page draws it
    NoWorkTested,           // the class the image is tested against (ets_tested_class) asks
                            // for neither downsampling nor encoding
    UnsupportedBits,        // samples of other than 1, 8 or 16 bits, by its dictionary
    NoWorkAsked,            // the class it is rewritten with neither downsamples nor encodes
    UnusableSize,           // a side or a component count out of range
    ExternalData,           // the data lives outside the file (/F)
    JpxMaskInData,          // JPEG 2000 data carrying its own soft mask
    UnsupportedColorSpace,  // a colour space the encoders cannot take
    RowTooLong,             // an input or output row beyond what the rewriting takes on
    OverDecodedLimit,       // filtered data decoding to more bytes than the run lets one
                            // stream deliver: it could never be read whole
    OverCoderBuffer,        // more than its codec's coder holds of one image at once
    UnreadableColorKey,     // a colour key (/Mask array) whose ranges cannot be carried to
                            // the output depth
    OwnerKept,              // a mask whose image is not rewritten: the two stay as they were
    OwnerRatioDiffers,      // a mask that would be reduced more than an image it masks
    MergedUnmeasured,       // a copy merged into it is drawn where nothing measured it, so
                            // what that copy needs is unknown
};

struct EtsPlanEntry;

// One value of the new image dictionary. Values the plan makes are written with the writer's
// number and name formatting; values taken from the input dictionary are written by the
// writer as it writes any input value (references redirected or encrypted).
struct EtsPlanValue {
    enum class Kind {
        Int,          // number
        Bool,         // number is 0 or 1
        Name,         // text
        Reals,        // reals, as an array
        Dict,         // entries, as a direct dictionary
        Input,        // the input dictionary's value of key `text`, left out when it is
                      // unusable or refers to a removed object
        InputLink,    // the input dictionary's value of key `text`, left out when null
        LengthField,  // room for the stream length, filled in once the data is written
    };
    Kind kind = Kind::Int;
    int64_t number = 0;
    std::string text;
    std::vector<double> reals;
    std::vector<EtsPlanEntry> entries;

    bool operator==(const EtsPlanValue& other) const;
};

struct EtsPlanEntry {
    std::string key;
    EtsPlanValue value;

    bool operator==(const EtsPlanEntry& other) const {
        return key == other.key && value == other.value;
    }
};

struct EtsImagePlan {
    // Kept: the writer copies the input object; because says why in words, and message, when
    // its text is not empty, is what the log is told (by the image callback, or, for an image
    // kept before the rewriting, by the decisions in a verbose run).
    EtsImageKeepReason keep = EtsImageKeepReason::None;
    std::string because;
    EtsLogMessage message;

    // Rewritten. Sizes and depths of the input and of the output.
    int32_t inWidth = 0;
    int32_t inHeight = 0;
    int32_t inBits = 0;
    int32_t components = 0;
    int32_t width = 0;  // output
    int32_t height = 0;
    int32_t bits = 0;
    int64_t inRowBytes = 0;
    int64_t outRowBytes = 0;

    // The class asked for downsampling (the log says whether it happens, in scaleNote);
    // resample: a resampler is made, with filter (the class's).
    bool downsampleDue = false;
    bool resample = false;
    const char* filter = nullptr;
    EtsLogMessage scaleNote;

    // The encoder's settings: compression code (EtsCompression), its quality (the class's
    // setting that its codec row names; unused for others), the Flate predictor switch, the
    // colour transform switch, the colour space name it is told, and whether every byte is
    // complemented on the way in (a /Decode its codec folds into the data).
    int32_t compression = 0;
    int32_t quality = 0;
    bool predictor = false;
    bool colorTransform = false;
    std::string colorSpace;
    bool invert = false;
    // Set when the data does not allow the class's compression: which one is used instead,
    // and why. Empty text otherwise.
    EtsLogMessage compressionNote;

    // The ratio of output to input pixels on each axis that the resampling aims at (the
    // class's resolution over the measured one); 1 when the image is not resampled. A mask
    // and the images it masks are compared by it.
    double xRatio = 1;
    double yRatio = 1;
    // A mask's images (ets_follow_owners): the mask is rewritten only once each of them has
    // been written in its new form, and is otherwise kept as it was. Empty for any other image.
    std::vector<int32_t> owners;

    // A colour key's ranges (/Mask) at the output depth, a min and a max per component, when
    // the depth changes; written in place of the input's. Empty: /Mask is written as it was.
    std::vector<int64_t> colorKey;

    // The new dictionary, in the order written.
    std::vector<EtsPlanEntry> entries;

    bool Kept() const { return keep != EtsImageKeepReason::None; }
};

// The plan for one drawn image, in the steps a reader names: the keep checks (before the
// rewriting, then in it), the size, the colour key at the new depth, the compression and the
// dictionary. Pure: reads nothing but its arguments.
EtsImagePlan ets_plan_image(const EtsImageFacts& facts, const EtsOptions& options);

// Whether the plan hands the image to the rewriting (the image callback): every plan but one
// that keeps the image before it.
bool ets_plan_hands_over(const EtsImagePlan& plan);

// An image that a mask belongs to (whose /Mask or /SMask it is): its number and its plan, null
// when the image is not handed to the rewriting at all (it is copied as it is).
struct EtsMaskOwner {
    int32_t num = 0;
    const EtsImagePlan* plan = nullptr;
};

// Binds a mask's plan to the plans of its images, so that each pair comes out as one: a mask
// is reduced only together with its images, and never keeps a smaller share of its pixels
// (xRatio, yRatio) than an image it masks, so it never comes out coarser than that image. The
// plan stands when every image is rewritten and none keeps a larger share than the mask (a
// mask shared by images drawn at different sizes is planned for the one that needs the most
// pixels, and stays finer than the others); it then names the images, whose actual outcome
// the rewriting follows. Otherwise the mask is kept as it is. A mask the plan already keeps
// stays kept. Pure.
void ets_follow_owners(EtsImagePlan& mask, const std::vector<EtsMaskOwner>& owners);

// One side of a downsampled image: side / dpi x target, truncated once the noise of the
// measured resolution is allowed for (a result within a ten-thousandth of itself from an
// integer is that integer); at least 1, and never above side: a side drawn at or below the
// target keeps its size.
double ets_downsampled_side(int side, double dpi, double target);
