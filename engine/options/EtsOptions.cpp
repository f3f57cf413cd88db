/*
 * Turns a tag set built from the engine's option table into an EtsOptions record. A small reader
 * class wraps the typed getters and checks bounded tags against a table of lowest values, logging
 * a message when a run is being watched. ReadAll fills the record in a fixed order: verbosity and
 * callbacks first, then the mono, gray and colour classes, then encryption, permissions and the
 * remaining switches. It stops with -1 at the first value below its bound. ets_options_from_tags
 * first applies the table defaults, so fields the read never reaches keep those defaults.
 */
#include "engine/options/EtsOptions.h"

#include <cstring>
#include <string>
#include <type_traits>

#include "engine/base/EtsLog.h"
#include "engine/encoders/EtsCodecs.h"
#include "engine/options/EtsOptionTable.h"

namespace {

// These range texts are descriptions for display only. The code in this file checks just the
// lowest value of each row; upper limits and the handling of values above 9 or 100 are not
// enforced here.
const char kResolutionRange[] = "5 dpi or more";
const char kFlateRange[] = "4 to 9 (a level above 9 is coded as 6)";
const char kJpegRange[] = "5 to 100 (above 100 counts as 100)";
const char kJpxRange[] = "5 or more (100 codes without loss)";
const char kResolutionMessage[] = "Error: invalid resolution value";
const char kFlateMessage[] = "Error: invalid flatelevel value";
const char kJpegMessage[] = "Error: invalid JPEG quality value";
const char kJpxMessage[] = "Error: invalid JPX quality value";

// Each row gives a tag name, its lowest accepted value, a range text and the error message to log.
// A row whose tag is null ends the table. Tags with no row here are read without any check.
const EtsOptionBound kBounds[] = {
    {"MonoImageResolution", 5.0, kResolutionRange, kResolutionMessage},
    {"GrayImageResolution", 5.0, kResolutionRange, kResolutionMessage},
    {"ColorImageResolution", 5.0, kResolutionRange, kResolutionMessage},
    {"MonoImageFlateLevel", 4, kFlateRange, kFlateMessage},
    {"GrayImageFlateLevel", 4, kFlateRange, kFlateMessage},
    {"ColorImageFlateLevel", 4, kFlateRange, kFlateMessage},
    {"GrayImageJPEGQuality", 5, kJpegRange, kJpegMessage},
    {"ColorImageJPEGQuality", 5, kJpegRange, kJpegMessage},
    {"GrayImageJPXQuality", 5, kJpxRange, kJpxMessage},
    {"ColorImageJPXQuality", 5, kJpxRange, kJpxMessage},
    {nullptr, 0, nullptr, nullptr},
};

// Not a default (the table's downsample types are): "Subsample", and a value the table does
// not offer, resample by taking the nearest sample.
const char* ScaleFilterFor(const char* type) {
    // For example, "Average" maps to "box" and "Bicubic" maps to "bicubic". "Subsample", null and
    // any other text map to "point".
    if (type && strcmp(type, "Average") == 0) return "box";
    if (type && strcmp(type, "Bicubic") == 0) return "bicubic";
    return "point";
}

// Null and the empty string both become null, so an empty password tag means no password is set.
const char* NullWhenEmpty(const char* text) {
    return (text && text[0]) ? text : nullptr;
}

// Keeps the record only so that Fail can see whether callbacks were set. ReadAll must therefore
// store options->callbacks before the first bounded read.
class Reader {
public:
    Reader(EtsOptions* options, EtsTagSet* set) : options_(options), set_(set) {}

    bool Bool(const char* name) { return etsopt_get_bool(set_, name); }
    int Int(const char* name) { return etsopt_get_int(set_, name); }
    double Double(const char* name) { return etsopt_get_double(set_, name); }
    const char* String(const char* name) { return etsopt_get_string(set_, name); }

    // The check's message goes out only when the caller watches the run.
    bool Fail(const char* message) {
        // Callbacks are read before any class, so this test sees the value from the set being
        // read. The table default pointer is "0", so by default nothing is logged.
        if (options_->callbacks) ets_log_plain(ETS_LOG_ERROR, message);
        return false;
    }

    // Reads a bounded tag; false (logged) when it is below the engine's lowest value.
    template <typename T>
    bool Bounded(const std::string& name, T* out) {
        // The bound is looked up by the full tag name, for example "GrayImageJPEGQuality". A name
        // with no row yields null, and its value is then accepted as read.
        const EtsOptionBound* bound = ets_option_bound(name.c_str());
        if constexpr (std::is_same_v<T, double>) {
            *out = Double(name.c_str());
        } else {
            *out = Int(name.c_str());
        }
        // The value is stored even when it fails the check. For example, a GrayImageJPEGQuality of
        // 3 leaves gray.jpegQuality at 3, logs the JPEG message and returns false. An integer is
        // compared after conversion to double.
        if (bound && static_cast<double>(*out) < bound->lowest) return Fail(bound->message);
        return true;
    }

    // Tag names are built from the class prefix, so "Gray" reads "DownsampleGrayImages",
    // "GrayImageResolution" and so on. Mono passes false for hasQualities because the table has no
    // monochrome JPEG or JPX rows.
    bool ReadClass(const char* cls, bool hasQualities, EtsImageClassOptions* out) {
        std::string c(cls);
        out->downsample = Bool(("Downsample" + c + "Images").c_str());
        out->scaleFilter = ScaleFilterFor(String((c + "ImageDownsampleType").c_str()));
        out->threshold = Double((c + "ImageDownsampleThreshold").c_str());
        // Resolution is checked before flate level, and flate level before the qualities. The
        // first value that fails stops the class, and every field after it keeps its earlier
        // value.
        if (!Bounded(c + "ImageResolution", &out->resolution)) return false;
        out->encode = Bool(("Encode" + c + "Images").c_str());
        out->compression = ets_codec_for_option(String((c + "ImageFilter").c_str()));
        if (!Bounded(c + "ImageFlateLevel", &out->flateLevel)) return false;
        if (hasQualities) {
            if (!Bounded(c + "ImageJPEGQuality", &out->jpegQuality)) return false;
            if (!Bounded(c + "ImageJPXQuality", &out->jpxQuality)) return false;
        }
        return true;
    }

private:
    EtsOptions* options_;
    EtsTagSet* set_;
};

// Reads every option of the set into the record, in the order the checks are made.
int ReadAll(EtsOptions* options, EtsTagSet* set) {
    Reader read(options, set);
    options->verbose = read.Bool("v");
    // Callbacks are read before the classes so that a bound failure inside ReadClass can decide
    // whether to log.
    options->callbacks =
        static_cast<EtsStatusCallbacks*>(etsopt_get_pointer(set, "StatusCallbacks"));
    // A failure in mono skips gray, colour and everything after them.
    if (!read.ReadClass("Mono", false, &options->mono)) return -1;
    if (!read.ReadClass("Gray", true, &options->gray)) return -1;
    if (!read.ReadClass("Color", true, &options->color)) return -1;

    options->encrypt = read.Bool("encrypt");
    options->keyLength = read.Int("keyLength");
    options->ownerPassword = NullWhenEmpty(read.String("ownerPass"));
    options->userPassword = NullWhenEmpty(read.String("openPass"));
    uint32_t permissions = 0;
    if (read.Bool("allowPrinting")) permissions |= ETS_PERMIT_PRINT;
    if (read.Bool("allowEditing")) permissions |= ETS_PERMIT_EDIT;
    if (read.Bool("allowCopying")) permissions |= ETS_PERMIT_COPY;
    if (read.Bool("allowNotes")) permissions |= ETS_PERMIT_NOTES;
    // Only the table's choice 128 passes this test. With 40, the four extra permission bits stay
    // clear even when their tags are true.
    if (options->keyLength > 127) {
        if (read.Bool("allowFill")) permissions |= ETS_PERMIT_FILL;
        if (read.Bool("allowAccess")) permissions |= ETS_PERMIT_ACCESS;
        if (read.Bool("allowAssem")) permissions |= ETS_PERMIT_ASSEMBLE;
        if (read.Bool("allowHQPrint")) permissions |= ETS_PERMIT_HQ_PRINT;
    }
    options->permissions = permissions;

    options->colorPredictor = read.Bool("ColorPredictor");
    options->colorTransform = read.Bool("ColorTransform");
    options->removeDuplicates = read.Bool("RemoveDuplicateObjects");
    options->recompressStreams = read.Bool("RecompressStreams");
    // This level has no row in the bounds table, so any integer is taken as given.
    options->recompressLevel = read.Int("RecompressStreamsFlateLevel");
    options->removePieceInfo = read.Bool("RemovePieceInfo");
    options->removeMetadata = read.Bool("RemoveMetadata");
    options->removeThumbnails = read.Bool("RemoveThumbnails");
    options->removeBase14Fonts = read.Bool("RemoveBase14Fonts");
    options->removeAllFonts = read.Bool("RemoveAllFonts");
    options->preventGrowth = read.Bool("PreventGrowth");
    options->writeXRefStream = read.Bool("WriteXRefStream");
    return 0;
}

}  // namespace

const EtsOptionBound* ets_option_bounds() {
    return kBounds;
}

// Searches the bounds table in order and returns the first row whose tag matches. A null tag or an
// unknown name yields null.
const EtsOptionBound* ets_option_bound(const char* tag) {
    if (!tag) return nullptr;
    for (const EtsOptionBound* row = kBounds; row->tag; ++row) {
        if (strcmp(row->tag, tag) == 0) return row;
    }
    return nullptr;
}

bool ets_option_within(EtsTagSet* set, const EtsOptionBound& bound) {
    const EtsTag* tag = etsopt_find(set, bound.tag);
    // A tag absent from the set counts as within its bound.
    if (!tag) return true;
    const double value = tag->type == ETS_TAG_INTEGER
                             ? static_cast<double>(etsopt_get_int(set, bound.tag))
                             : etsopt_get_double(set, bound.tag);
    // Integer tags are compared through their integer getter; for example, 4 against a lowest of 5
    // is outside. Written as a negated less-than, a NaN double counts as within.
    return !(value < bound.lowest);
}

// The defaults are those of the option table, read as any set is: one source for every
// caller, whether it starts from a tag set or from a bare record.
EtsOptions* ets_options_defaults(EtsOptions* options) {
    if (!options) return nullptr;
    // If the set cannot be built, the record keeps its previous fields except for the three
    // cleared below.
    if (EtsTagSet* set = etsopt_initialize(ets_option_table(), 0)) {
        // The result is ignored because every table default meets its bound.
        ReadAll(options, set);
        etsopt_free(set);
    }
    // Nothing of the set outlives it; a table default is never a password or a receiver.
    options->ownerPassword = nullptr;
    options->userPassword = nullptr;
    options->callbacks = nullptr;
    return options;
}

// Defaults come first, so after a -1 the fields past the failing tag hold table defaults rather
// than stale values.
int ets_options_from_tags(EtsOptions* options, EtsTagSet* set) {
    if (!options || !set) return -1;
    ets_options_defaults(options);
    return ReadAll(options, set);
}
