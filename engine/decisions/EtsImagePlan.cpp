#include "engine/decisions/EtsImagePlan.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/encoders/EtsCodecs.h"
#include "engine/encoders/ImageCompress.h"
#include "engine/encoders/ImageRowReader.h"
#include "engine/scale/Scale.h"
#include "engine/scan/EtsImageParams.h"

namespace {

// The largest row (in decoded bytes) and the largest side the rewriting takes on are the
// encoder's; larger images are copied as they are.
constexpr int64_t kMaxRowBytes = int64_t(ImageCompress::kMaxRowBytes);
constexpr int64_t kMaxSide = ImageCompress::kMaxSide;

// Keys that describe the input's encoding or that the plan writes itself; every other key of
// the image dictionary is written as it was. /ColorTransform belongs in /DecodeParms, but some
// writers put it beside /Filter, where it would contradict the new data's own.
bool Rewritten(const std::string& key) {
    static const char* const kKeys[] = {
        "Type",        "Subtype", "Length",        "Filter",
        "DecodeParms", "Width",   "Height",        "BitsPerComponent",
        "ColorSpace",  "Decode",  "ImageMask",     "Mask",
        "SMask",       "DL",      "ColorTransform"};
    for (const char* k : kKeys) {
        if (key == k) return true;
    }
    return false;
}

bool HasKey(const EtsImageFacts& facts, const char* key) {
    for (const std::string& k : facts.keys) {
        if (k == key) return true;
    }
    return false;
}

EtsImagePlan Keep(EtsImageKeepReason why, std::string because) {
    EtsImagePlan plan;
    plan.keep = why;
    plan.because = std::move(because);
    return plan;
}

EtsPlanValue Int(int64_t v) {
    EtsPlanValue value;
    value.kind = EtsPlanValue::Kind::Int;
    value.number = v;
    return value;
}

EtsPlanValue Bool(bool v) {
    EtsPlanValue value;
    value.kind = EtsPlanValue::Kind::Bool;
    value.number = v ? 1 : 0;
    return value;
}

EtsPlanValue Name(const char* name) {
    EtsPlanValue value;
    value.kind = EtsPlanValue::Kind::Name;
    value.text = name;
    return value;
}

EtsPlanValue FromInput(EtsPlanValue::Kind kind, const std::string& key) {
    EtsPlanValue value;
    value.kind = kind;
    value.text = key;
    return value;
}

// A code no codec row has: taken as an 8-bit codec of its own, which its encoder refuses.
const EtsCodec kUnknownCodec = [] {
    EtsCodec codec{};
    codec.inputKind = -1;
    codec.logName = "an unknown compression";
    codec.eightBits = true;
    codec.maxComponents = ImageCompress::kMaxSamples;
    codec.fallback = ETS_COMPRESSION_NONE;
    codec.quality = ETS_CODEC_QUALITY_NONE;
    return codec;
}();

const EtsCodec& CodecOf(int32_t code) {
    const EtsCodec* codec = ets_codec(code);
    return codec ? *codec : kUnknownCodec;
}

// The compression, from the class's choice down to what the data allows; *why says what made
// the last change (left alone when there was none).
int32_t ChooseCompression(const EtsImageClassOptions& cls, const EtsImageFacts& facts, int n,
                          int outBits, int w, int h, const std::string& csName, std::string* why) {
    const EtsImageParams& p = facts.params;
    int32_t code = cls.encode ? cls.compression : ETS_COMPRESSION_NONE;
    auto change = [&](int32_t to, const std::string& because) {
        if (to != code) *why = because;
        code = to;
    };
    if ((p.indexed || facts.colorKey) && code != ETS_COMPRESSION_NONE)
        change(ETS_COMPRESSION_FLATE, p.indexed ? "indexed colours" : "a colour key or /Matte");
    if (outBits == 1) {
        // 1-bit data goes only to the codecs made for it.
        if (!CodecOf(code).oneBit) change(ETS_COMPRESSION_FLATE, "1-bit samples");
        if (n > 1 && code != ETS_COMPRESSION_NONE)
            change(ETS_COMPRESSION_FLATE, "1-bit samples of " + std::to_string(n) + " components");
        const int32_t widest = CodecOf(code).maxWidth;
        if (widest > 0 && w > widest)
            change(ETS_COMPRESSION_FLATE, "wider than " + std::to_string(widest) + " pixels");
    } else if (!CodecOf(code).eightBits) {
        change(ETS_COMPRESSION_FLATE, "more than 1 bit per sample");
    }
    // Tiny images are stored plainly: any filter's overhead would outweigh its gain.
    if (w <= 9 && h <= 9) {
        change(ETS_COMPRESSION_NONE, "9 x 9 pixels or smaller");
        return code;
    }
    if (n > CodecOf(code).maxComponents)
        change(ETS_COMPRESSION_FLATE, std::to_string(n) + " components");
    const EtsCodec& codec = CodecOf(code);
    if (codec.fallback != ETS_COMPRESSION_NONE) {
        if (n == 2)
            change(codec.fallback, "2 components");
        else if (w < codec.minSide || h < codec.minSide)
            change(codec.fallback,
                   "smaller than " + std::to_string(codec.minSide) + " pixels on a side");
        else if (csName == "DeviceN" || csName == "Separation")
            change(codec.fallback, csName + " colour space");
    }
    return code;
}

}  // namespace

bool EtsPlanValue::operator==(const EtsPlanValue& other) const {
    return kind == other.kind && number == other.number && text == other.text &&
           reals == other.reals && entries == other.entries;
}

void ets_follow_owners(EtsImagePlan& mask, const std::vector<EtsMaskOwner>& owners) {
    mask.owners.clear();
    if (mask.Kept()) return;
    auto keep = [&mask](EtsImageKeepReason why, int32_t num, const char* what) {
        EtsImagePlan kept = Keep(why, "its image " + std::to_string(num) + what);
        mask = std::move(kept);
    };
    for (const EtsMaskOwner& owner : owners) {
        if (!owner.plan || owner.plan->Kept()) {
            keep(EtsImageKeepReason::OwnerKept, owner.num, " is kept as it is");
            return;
        }
        // The ratios of one measure and one resolution are computed alike and compare
        // exactly; the margin only absorbs rounding between different ones.
        constexpr double kMargin = 1e-9;
        if (mask.xRatio + kMargin < owner.plan->xRatio ||
            mask.yRatio + kMargin < owner.plan->yRatio) {
            keep(EtsImageKeepReason::OwnerRatioDiffers, owner.num, " is reduced by less");
            return;
        }
    }
    for (const EtsMaskOwner& owner : owners) {
        if (std::find(mask.owners.begin(), mask.owners.end(), owner.num) == mask.owners.end())
            mask.owners.push_back(owner.num);
    }
}

double ets_downsampled_side(int side, double dpi, double target) {
    // An optimiser never enlarges an image: a side drawn at or below the target keeps its size.
    if (!(dpi > target)) return side;
    const double exact = double(side) / dpi * target;
    // A quotient a hair below an integer is that integer. The resolution is measured from the
    // page's matrix, which producers write with a handful of decimals: a Letter scan at 300 dpi
    // placed slightly rotated measures 300.0013 dpi, and 2550 px at 150 dpi come to 1274.9945,
    // which must be 1275 as for the unrotated page. That noise is some 1e-5 of the value; a
    // ten-thousandth leaves it room and changes a true fraction by one pixel at most.
    const double nearest = std::round(exact);
    double n =
        std::fabs(exact - nearest) <= std::max(1e-6, nearest * 1e-4) ? nearest : std::trunc(exact);
    if (side == 1 || !(n >= 1)) n = 1;
    return std::min(n, double(side));
}

namespace {

// The steps of a plan. Each fills its part of the plan, or turns the plan into a keep and
// answers false.

bool RewritableBits(int bits) {
    return bits == 1 || bits == 8 || bits == 16;
}

// The class's setting that is the codec's quality.
int32_t QualityOf(const EtsImageClassOptions& cls, EtsCodecQuality quality) {
    switch (quality) {
        case ETS_CODEC_QUALITY_JPEG:
            return cls.jpegQuality;
        case ETS_CODEC_QUALITY_FLATE:
            return cls.flateLevel;
        case ETS_CODEC_QUALITY_JPX:
            return cls.jpxQuality;
        case ETS_CODEC_QUALITY_NONE:
            break;
    }
    return 0;
}

// Whether /Decode values describe other samples than the default: a pair of the first n
// components' differs from (0, 1).
bool NonDefaultDecode(const std::vector<double>& decode, int n) {
    for (int i = 0; i < n && size_t(2 * i + 1) < decode.size(); ++i) {
        if (decode[size_t(2 * i)] != 0 || decode[size_t(2 * i + 1)] != 1) return true;
    }
    return false;
}

// The size one role of an image asks for: drawn at xdpi x ydpi (not measured: 0 or below) and
// rewritten with cls. When either axis is drawn finer than the threshold allows, each axis drawn
// finer than the class's resolution goes to it; an axis at or below it keeps its size (a
// threshold below 1 or an axis drawn coarser never enlarges an image). The ratios are those of
// output to input pixels the resampling aims at: the class's resolution over the measure, 1 on
// an axis that keeps its size.
struct SizeNeed {
    double xdpi = -1;
    double ydpi = -1;
    const EtsImageClassOptions* cls = nullptr;
    int width = 0;
    int height = 0;
    double xRatio = 1;
    double yRatio = 1;
};

SizeNeed AskedSize(const EtsImageParams& p, double xdpi, double ydpi,
                   const EtsImageClassOptions& cls) {
    SizeNeed need;
    need.xdpi = xdpi;
    need.ydpi = ydpi;
    need.cls = &cls;
    need.width = p.width;
    need.height = p.height;
    if (!cls.downsample || !(cls.resolution > 0) || !(xdpi > 0) || !(ydpi > 0)) return need;
    const double limit = cls.threshold * cls.resolution + 0.5;
    if (!(limit < xdpi || limit < ydpi)) return need;
    const int nw = int(ets_downsampled_side(p.width, xdpi, cls.resolution));
    const int nh = int(ets_downsampled_side(p.height, ydpi, cls.resolution));
    if (nw < p.width || nh < p.height) {
        need.width = nw;
        need.height = nh;
        need.xRatio = xdpi > cls.resolution ? cls.resolution / xdpi : 1;
        need.yRatio = ydpi > cls.resolution ? cls.resolution / ydpi : 1;
    }
    return need;
}

// What the steps after the keep checks share: the class the image is rewritten with, the sizes
// its roles ask for, its components, the colour space the encoder is told and the colour
// transform switch.
struct Rewriting {
    const EtsImageClassOptions* cls = nullptr;
    std::vector<SizeNeed> needs;
    int n = 0;
    std::string csName;
    bool colorTransform = false;
};

// Whether the scan measured placements of the image's own (a mask's images are not its own).
bool OwnPlacements(const EtsImageFacts& facts) {
    return facts.xdpi > 0 && facts.ydpi > 0;
}

// The sizes the image's roles ask for: its own placements with its own class, and, for a
// mask, its images with theirs. A mask's images ask by class, in the classes' order (Mono,
// Gray, Color), each class twice, at the finest measure of its images: for its images' ratio
// (a fine mask over a coarse image stays as fine beside it), and for what its own pixels need
// where those images draw them (a mask with fewer pixels than its image is reduced only when
// they are drawn finer than the class allows). Which image has which number plays no part.
std::vector<SizeNeed> RoleNeeds(const EtsImageFacts& facts, const EtsOptions& options) {
    const EtsImageParams& p = facts.params;
    std::vector<SizeNeed> needs;
    const bool asMask = !facts.maskImages.empty();
    if (!asMask || OwnPlacements(facts))
        needs.push_back(
            AskedSize(p, facts.xdpi, facts.ydpi, ets_class_options(options, ets_image_class(p))));
    if (!asMask) return needs;
    auto finest = [](double& kept, double measure) {
        if (measure > 0 && (kept < 0 || measure < kept)) kept = measure;
    };
    for (EtsImageClass c : {EtsImageClass::Mono, EtsImageClass::Gray, EtsImageClass::Color}) {
        bool any = false;
        double xdpi = -1, ydpi = -1, pixelXdpi = -1, pixelYdpi = -1;
        for (const EtsMaskImage& image : facts.maskImages) {
            if (ets_image_class(image.params) != c) continue;
            any = true;
            finest(xdpi, image.xdpi);
            finest(ydpi, image.ydpi);
            finest(pixelXdpi, image.pixelXdpi);
            finest(pixelYdpi, image.pixelYdpi);
        }
        if (!any) continue;
        const EtsImageClassOptions& cls = ets_class_options(options, c);
        needs.push_back(AskedSize(p, xdpi, ydpi, cls));
        if (pixelXdpi > 0 && pixelYdpi > 0)
            needs.push_back(AskedSize(p, pixelXdpi, pixelYdpi, cls));
    }
    return needs;
}

// The need that asks for the most pixels; the first of equal ones.
const SizeNeed& Governing(const std::vector<SizeNeed>& needs) {
    const SizeNeed* governing = &needs.front();
    for (const SizeNeed& need : needs) {
        if (int64_t(need.width) * need.height > int64_t(governing->width) * governing->height)
            governing = &need;
    }
    return *governing;
}

// Keep checks before the rewriting: what the scan recorded, the object's kind and the class
// test leave out; the writer copies such an image as it stands.
bool CheckBeforeRewriting(const EtsImageFacts& facts, const EtsOptions& options,
                          EtsImagePlan& plan) {
    if (!RewritableBits(facts.drawnBits)) {
        plan = Keep(
            EtsImageKeepReason::DrawnBits,
            "recorded by the scan with " + std::to_string(facts.drawnBits) + " bits per component");
        plan.message = ets_log_template_message(ETS_LOG_INFO,
                                                "Skipping image %[image_num] because it isn't 1, "
                                                "8 or 16 bits per pixel (%[bits])")
                           .Int("image_num", facts.num)
                           .Int("bits", facts.drawnBits);
        return false;
    }
    // An object of another kind is passed over, as the decisions pass over any; the image
    // callback, should it meet one, says so.
    if (!facts.isStream) {
        plan = Keep(EtsImageKeepReason::NotAStream, "not a stream");
        return false;
    }
    if (facts.unused) {
        plan = Keep(EtsImageKeepReason::Unused, "no page draws it");
        return false;
    }
    const EtsImageClassOptions& tested = ets_class_options(options, ets_tested_class(facts.params));
    if (!tested.downsample && !tested.encode) {
        plan = Keep(EtsImageKeepReason::NoWorkTested,
                    "the class it is tested against asks for no work");
        return false;
    }
    return true;
}

// Keep checks in the rewriting: what the dictionary's bits, the class it is rewritten with, its
// size, where its data lives and its colour space leave out. Fills r.
bool CheckRewriting(const EtsImageFacts& facts, const EtsOptions& options, EtsImagePlan& plan,
                    Rewriting& r) {
    const EtsImageParams& p = facts.params;
    const int b = p.bits;
    const int n = p.imageMask ? 1 : p.components;
    r.n = n;
    // One copy is all the output holds of a merged image: a copy whose placement nothing
    // measured could need every pixel of it.
    if (facts.mergedUnmeasured) {
        plan = Keep(EtsImageKeepReason::MergedUnmeasured,
                    "a copy merged into it is drawn where its size is not measured");
        plan.message = ets_log_template_message(ETS_LOG_INFO,
                                                "Image %[obj_id] is kept as it is: a copy merged "
                                                "into it is drawn where its size is not measured")
                           .Int("obj_id", facts.num);
        return false;
    }
    if (!RewritableBits(b)) {
        plan = Keep(EtsImageKeepReason::UnsupportedBits, std::to_string(b) + " bits per component");
        plan.message =
            ets_log_template_message(ETS_LOG_ERROR, "Error: %[bits]-bit images aren't supported")
                .Int("bits", b);
        return false;
    }
    // A mask is rewritten with its images' class, so that the two are treated alike: with the
    // class of the need that sets its size when its images are of several classes, the first
    // in the classes' order of equal ones. One that pages also draw is seen there as what it
    // is, and keeps its own class.
    r.needs = RoleNeeds(facts, options);
    r.cls = !facts.maskImages.empty() && !OwnPlacements(facts)
                ? Governing(r.needs).cls
                : &ets_class_options(options, ets_image_class(p));
    // The class the image was tested against (ets_tested_class) differs from this one for a
    // CalGray or one-component ICCBased image, an indexed one over DeviceGray and a mask: when
    // the class it is rewritten with asks for no work, the image is left as it is rather than
    // written out uncompressed at its own size.
    if (!r.cls->downsample && !r.cls->encode) {
        plan = Keep(EtsImageKeepReason::NoWorkAsked, "its class asks for no work");
        return false;
    }
    if (p.width < 1 || p.height < 1 || p.width > kMaxSide || p.height > kMaxSide || n < 1 ||
        n > ImageCompress::kMaxSamples) {
        plan = Keep(EtsImageKeepReason::UnusableSize, "size or components out of range");
        return false;
    }
    // Data kept outside the file is copied; so is a JPEG 2000 image that carries its own soft
    // mask in the data (/SMaskInData), which no other encoding could keep.
    if (facts.external) {
        plan = Keep(EtsImageKeepReason::ExternalData, "data outside the file");
        return false;
    }
    if (facts.maskInData && p.filterName == "JPXDecode") {
        plan = Keep(EtsImageKeepReason::JpxMaskInData, "JPEG 2000 with its soft mask inside");
        return false;
    }

    r.colorTransform = options.colorTransform;
    r.csName = p.colorSpaceName;
    if (!p.imageMask && !p.indexed) {
        std::string& csName = r.csName;
        if (csName == "ICCBased") {
            csName = n == 4 ? "DeviceCMYK" : n == 3 ? "DeviceRGB" : "DeviceGray";
        } else if (csName == "DeviceN") {
            r.colorTransform = false;
        } else if (csName != "DeviceGray" && csName != "CalGray" && csName != "DeviceRGB" &&
                   csName != "CalRGB" && csName != "Lab" && csName != "DeviceCMYK" &&
                   csName != "Separation") {
            plan =
                Keep(EtsImageKeepReason::UnsupportedColorSpace, "colour space \"" + csName + "\"");
            plan.message = ets_log_template_message(ETS_LOG_ERROR,
                                                    "Error: Unsupported colorspace %[colorspace]")
                               .Text("colorspace", csName);
            return false;
        }
    }
    return true;
}

// The log's note on scaling, for an image due for downsampling: whether it is resampled, from
// which resolution (the measure that set its size) to which, with which filter.
void NoteScaling(const EtsImageFacts& facts, double xdpi, double ydpi,
                 const EtsImageClassOptions& cls, EtsImagePlan& plan) {
    if (plan.resample) {
        plan.scaleNote = ets_log_template_message(
                             ETS_LOG_INFO,
                             "Scaling obj %[obj_id] from [%[xdpi|%.2f], %[ydpi|%.2f]] dpi to "
                             "%[dpi|%.2f] dpi using %[filter]")
                             .Int("obj_id", facts.num)
                             .Real("xdpi", xdpi)
                             .Real("ydpi", ydpi)
                             .Real("dpi", cls.resolution)
                             .Text("filter", plan.filter ? plan.filter : "");
    } else if (plan.downsampleDue) {
        plan.scaleNote =
            ets_log_template_message(ETS_LOG_INFO,
                                     "Not scaling obj %[obj_id]: [%[xdpi|%.2f], %[ydpi|%.2f]] dpi")
                .Int("obj_id", facts.num)
                .Real("xdpi", xdpi)
                .Real("ydpi", ydpi);
    }
}

// The size: the input's and the output's sides, depths and rows, whether and how the image is
// resampled, and the log's note on scaling.
bool PlanSize(const EtsImageFacts& facts, const Rewriting& r, EtsImagePlan& plan) {
    const EtsImageParams& p = facts.params;
    const EtsImageClassOptions& cls = *r.cls;
    const int b = p.bits;
    const int n = r.n;
    plan.inWidth = p.width;
    plan.inHeight = p.height;
    plan.inBits = b;
    plan.components = n;
    plan.bits = b == 16 ? 8 : b;
    const int outBits = plan.bits;

    // Each role the image is drawn in asks for a size (RoleNeeds). It gets the largest on each
    // axis, so that no placement shows it coarser than that placement alone would have; the log
    // names the measure of the role that asked for the most pixels.
    const SizeNeed& governing = Governing(r.needs);
    plan.width = governing.width;
    plan.height = governing.height;
    double xRatio = governing.xRatio, yRatio = governing.yRatio;
    for (const SizeNeed& need : r.needs) {
        plan.width = std::max(plan.width, need.width);
        plan.height = std::max(plan.height, need.height);
        xRatio = std::max(xRatio, need.xRatio);
        yRatio = std::max(yRatio, need.yRatio);
    }
    plan.downsampleDue = plan.width < p.width || plan.height < p.height;
    // The class's filter, as the options read it. A record made without them may name none:
    // the resampler then refuses the image, which is kept.
    plan.filter = cls.scaleFilter;
    if (b == 1 || p.indexed || facts.colorKey) plan.filter = "point";
    plan.inRowBytes = b == 1 ? (int64_t(p.width) * n + 7) / 8 : int64_t(p.width) * n * (b / 8);
    if (plan.inRowBytes > kMaxRowBytes) {
        plan = Keep(EtsImageKeepReason::RowTooLong, "input rows too long");
        return false;
    }
    // Filtered data is decoded within the run's budget of decoded bytes per stream: an image
    // that decodes to more could only be read in part, so it is copied as it is. (Both factors
    // are bounded above: the product stays far below 2^63.)
    const uint64_t decodedBytes = uint64_t(plan.inRowBytes) * uint64_t(p.height);
    if (!p.filterName.empty() && facts.decodedLimit > 0 && decodedBytes > facts.decodedLimit) {
        plan = Keep(EtsImageKeepReason::OverDecodedLimit,
                    "decoded data beyond the run's limit per stream");
        plan.message =
            ets_log_template_message(
                ETS_LOG_WARNING,
                "Image %[obj_id] is kept as it is: its data decodes to %[bytes] "
                "bytes, more than the %[limit] bytes the run lets one stream deliver")
                .Int("obj_id", facts.num)
                .Int("bytes", int64_t(decodedBytes))
                .Int("limit", int64_t(std::min<uint64_t>(facts.decodedLimit, uint64_t(INT64_MAX))));
        return false;
    }
    if (plan.downsampleDue) {
        if (facts.matteBound || (p.indexed && (p.width < 10 || p.height < 10))) {
            // A /Matte pair and a small indexed image are not resampled: they keep their own
            // size.
            plan.width = p.width;
            plan.height = p.height;
        } else {
            plan.resample = true;
            plan.xRatio = xRatio;
            plan.yRatio = yRatio;
        }
    }
    plan.outRowBytes =
        outBits == 1 ? (int64_t(plan.width) * n + 7) / 8 : int64_t(plan.width) * n * (outBits / 8);
    if (plan.resample && plan.outRowBytes > kMaxRowBytes) {
        plan = Keep(EtsImageKeepReason::RowTooLong, "output rows too long");
        return false;
    }
    NoteScaling(facts, governing.xdpi, governing.ydpi, *governing.cls, plan);
    return true;
}

// The colour key's ranges at the output depth, when the depth changes: a key is in sample
// values, so its ranges go with the samples, through the one mapping the rewriting gives them
// (the high byte kept, or the point filter's depth change for a resampled image, which a
// colour-keyed image always has). Both never decrease, so every sample of [lo, hi] lands in
// [f(lo), f(hi)] and each pixel keyed before stays keyed; the input samples just outside a
// range whose 8-bit values are its ends' are keyed with it, a few levels more at most. A range
// is widened to whole numbers first, and an empty one stays empty. A key whose ranges cannot
// be read (too few, or entries that are no numbers) is kept with its image as they were.
bool PlanColorKey(const EtsImageFacts& facts, const Rewriting& r, EtsImagePlan& plan) {
    const std::vector<double>& key = facts.keyRanges;
    if (key.empty() || plan.inBits == plan.bits || facts.params.imageMask) return true;
    const size_t pairs = size_t(r.n);
    bool readable = key.size() >= 2 * pairs;
    for (size_t i = 0; readable && i < 2 * pairs; ++i) readable = std::isfinite(key[i]);
    if (!readable || plan.inBits != 16 || plan.bits != 8) {
        plan = Keep(EtsImageKeepReason::UnreadableColorKey,
                    "a colour key it cannot carry to " + std::to_string(plan.bits) + " bits");
        return false;
    }
    const double top = 65535;
    auto to8 = [&plan](double v) -> int64_t {
        return plan.resample ? scale_point_sample(16, 8, int64_t(v))
                             : ImageRowReader::HighByte(uint16_t(v));
    };
    for (size_t i = 0; i < pairs; ++i) {
        const double lo = std::max(0.0, std::floor(key[2 * i]));
        const double hi = std::min(top, std::ceil(key[2 * i + 1]));
        if (lo > hi) {
            plan.colorKey.push_back(255);
            plan.colorKey.push_back(0);
        } else {
            plan.colorKey.push_back(to8(lo));
            plan.colorKey.push_back(to8(hi));
        }
    }
    return true;
}

// The compression: the class's code down to what the data allows and its coder takes, and the
// encoder's settings for it.
bool PlanCompression(const EtsImageFacts& facts, const EtsOptions& options, const Rewriting& r,
                     EtsImagePlan& plan) {
    const EtsImageClassOptions& cls = *r.cls;
    const int n = r.n;
    std::string why;
    const int32_t code =
        ChooseCompression(cls, facts, n, plan.bits, plan.width, plan.height, r.csName, &why);
    const EtsCodec& codec = CodecOf(code);
    // A coder that holds the whole image at once takes only so much of it.
    if (codec.heldBytes) {
        const uint64_t held = codec.heldBytes(plan.width, plan.height, n);
        if (held > codec.maxHeldBytes) {
            plan = Keep(EtsImageKeepReason::OverCoderBuffer,
                        std::string(codec.logName) + " would hold more of it than its coder takes");
            plan.message =
                ets_log_template_message(ETS_LOG_WARNING,
                                         "Image %[obj_id] is kept as it is: %[compression] coding "
                                         "would hold %[bytes] bytes of it at once, more than the "
                                         "%[limit] bytes its encoder takes")
                    .Int("obj_id", facts.num)
                    .Text("compression", codec.logName)
                    .Int("bytes", int64_t(std::min<uint64_t>(held, uint64_t(INT64_MAX))))
                    .Int("limit",
                         int64_t(std::min<uint64_t>(codec.maxHeldBytes, uint64_t(INT64_MAX))));
            return false;
        }
    }
    plan.compression = code;
    const int32_t asked = cls.encode ? cls.compression : ETS_COMPRESSION_NONE;
    if (code != asked) {
        plan.compressionNote =
            ets_log_template_message(ETS_LOG_INFO,
                                     "Using %[compression] for obj %[obj_id] in place of "
                                     "%[asked]: %[reason]")
                .Int("obj_id", facts.num)
                .Text("compression", codec.logName)
                .Text("asked", CodecOf(asked).logName)
                .Text("reason", why);
    }
    plan.quality = QualityOf(cls, codec.quality);
    plan.predictor = options.colorPredictor;
    plan.colorTransform = r.colorTransform;
    plan.colorSpace = r.csName;
    return true;
}

// The new dictionary, in the order written.
void PlanDictionary(const EtsImageFacts& facts, const EtsOptions& options, const Rewriting& r,
                    EtsImagePlan& plan) {
    const EtsImageParams& p = facts.params;
    const int n = r.n;
    const EtsCodec& codec = CodecOf(plan.compression);
    const int outBits = plan.bits;
    // What the codec's data needs said beside its /Filter, and the /Decode that goes with it.
    EtsCodecParms coded;
    coded.code = plan.compression;
    coded.width = plan.width;
    coded.height = plan.height;
    coded.components = n;
    coded.bits = outBits;
    coded.predictor = plan.predictor;
    coded.colorTransform = plan.colorTransform;
    coded.decode = facts.decode;
    if (codec.parms) codec.parms(coded);
    plan.invert = coded.invert;

    std::vector<EtsPlanEntry>& d = plan.entries;
    d.push_back({"Type", Name("XObject")});
    d.push_back({"Subtype", Name("Image")});
    if (p.imageMask) d.push_back({"ImageMask", Bool(true)});
    for (const std::string& key : facts.keys) {
        if (Rewritten(key)) continue;
        if (options.removeMetadata && key == "Metadata") continue;
        d.push_back({key, FromInput(EtsPlanValue::Kind::Input, key)});
    }
    if (!p.imageMask) {
        d.push_back({"BitsPerComponent", Int(outBits)});
        d.push_back({"ColorSpace", FromInput(EtsPlanValue::Kind::InputLink, "ColorSpace")});
    }
    if (const char* filter = codec.filterName) d.push_back({"Filter", Name(filter)});
    EtsPlanValue length;
    length.kind = EtsPlanValue::Kind::LengthField;
    d.push_back({"Length", length});
    d.push_back({"Width", Int(plan.width)});
    d.push_back({"Height", Int(plan.height)});
    if (!coded.entries.empty()) {
        EtsPlanValue parms;
        parms.kind = EtsPlanValue::Kind::Dict;
        for (const EtsCodecParms::Entry& e : coded.entries)
            parms.entries.push_back({e.key, e.boolean ? Bool(e.value != 0) : Int(e.value)});
        d.push_back({"DecodeParms", parms});
    }
    if (NonDefaultDecode(coded.decode, n)) {
        EtsPlanValue values;
        values.kind = EtsPlanValue::Kind::Reals;
        for (size_t i = 0; i < coded.decode.size() && i < size_t(2 * n); ++i)
            values.reals.push_back(coded.decode[i]);
        d.push_back({"Decode", values});
    }
    for (const char* key : {"Mask", "SMask"}) {
        if (!HasKey(facts, key)) continue;
        if (key == std::string("Mask") && !plan.colorKey.empty()) {
            EtsPlanValue ranges;
            ranges.kind = EtsPlanValue::Kind::Reals;
            ranges.reals.assign(plan.colorKey.begin(), plan.colorKey.end());
            d.push_back({key, ranges});
        } else {
            d.push_back({key, FromInput(EtsPlanValue::Kind::InputLink, key)});
        }
    }
}

}  // namespace

EtsImagePlan ets_plan_image(const EtsImageFacts& facts, const EtsOptions& options) {
    EtsImagePlan plan;
    if (!CheckBeforeRewriting(facts, options, plan)) return plan;
    Rewriting r;
    if (!CheckRewriting(facts, options, plan, r)) return plan;
    if (!PlanSize(facts, r, plan)) return plan;
    if (!PlanColorKey(facts, r, plan)) return plan;
    if (!PlanCompression(facts, options, r, plan)) return plan;
    PlanDictionary(facts, options, r, plan);
    return plan;
}

bool ets_plan_hands_over(const EtsImagePlan& plan) {
    switch (plan.keep) {
        case EtsImageKeepReason::DrawnBits:
        case EtsImageKeepReason::NotAStream:
        case EtsImageKeepReason::Unused:
        case EtsImageKeepReason::NoWorkTested:
            return false;
        default:
            return true;
    }
}
