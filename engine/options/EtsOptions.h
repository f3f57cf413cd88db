// The engine's option record: read once per run from the tag set and read by every later
// phase. It also carries the run's per-object table.
#pragma once

#include <cstdint>
#include <ctime>

#include "engine/base/EtsStatusCallbacks.h"
#include "engine/encoders/EtsCompression.h"
#include "engine/options/EtsTagSet.h"

struct EtsObjectInfo;

// How one image class (Mono, Gray, Color) is treated.
struct EtsImageClassOptions {
    bool downsample = false;
    const char* scaleFilter = nullptr;  // static: "box", "bicubic" or "point"
    bool encode = false;
    int32_t compression = 0;  // an EtsCompression code
    double resolution = 0;    // dots per inch
    double threshold = 0;     // ratio
    int32_t jpegQuality = 0;  // Gray and Color only
    int32_t jpxQuality = 0;   // Gray and Color only
    int32_t flateLevel = 0;
};

// Permission bits of the Standard security handler.
constexpr uint32_t ETS_PERMIT_PRINT = 4;
constexpr uint32_t ETS_PERMIT_EDIT = 8;
constexpr uint32_t ETS_PERMIT_COPY = 16;
constexpr uint32_t ETS_PERMIT_NOTES = 32;
constexpr uint32_t ETS_PERMIT_FILL = 256;
constexpr uint32_t ETS_PERMIT_ACCESS = 512;
constexpr uint32_t ETS_PERMIT_ASSEMBLE = 1024;
constexpr uint32_t ETS_PERMIT_HQ_PRINT = 2048;

// Where the writer's file identifier takes its time and its serial number from. A run may
// give a fixed source so that two runs of one input give the same bytes; none is the clock
// and a process-wide counter. The source must outlive the runs that use it.
struct FileIdSource {
    std::time_t (*now)();
    unsigned (*serial)();
};

// A bare record is all zero, false and null; the engine's defaults are the option table's
// alone, which ets_options_defaults and ets_options_from_tags fill in.
struct EtsOptions {
    int32_t objectCount = 0;
    EtsObjectInfo* objects = nullptr;
    // Set by whoever fills the object table; the entry calls it when the run ends.
    void (*freeObjects)(EtsObjectInfo* objects) = nullptr;

    EtsImageClassOptions mono;
    EtsImageClassOptions gray;
    EtsImageClassOptions color;

    bool colorPredictor = false;
    bool colorTransform = false;
    bool recompressStreams = false;
    int32_t recompressLevel = 0;
    bool removeDuplicates = false;
    bool removePieceInfo = false;
    bool removeMetadata = false;
    bool removeThumbnails = false;
    bool removeBase14Fonts = false;
    bool removeAllFonts = false;
    bool preventGrowth = false;
    bool writeXRefStream = false;

    bool encrypt = false;
    const char* ownerPassword = nullptr;  // owned by the tag set; null when empty
    const char* userPassword = nullptr;   // owned by the tag set; null when empty
    int32_t keyLength = 0;                // bits
    uint32_t permissions = 0;

    bool verbose = false;
    EtsStatusCallbacks* callbacks = nullptr;

    // Not an option tag: the run's source of the file identifier (null: the clock).
    const FileIdSource* fileIdSource = nullptr;
};

// The lowest value the engine takes for a numeric tag; a lower one ends the reading of a
// set. Front ends check the same rows before a run, to name the tag and its range.
struct EtsOptionBound {
    const char* tag;
    double lowest;
    const char* range;    // the accepted values in words, e.g. "5 to 100 (above 100 counts as 100)"
    const char* message;  // what the engine logs when the value is lower
};

// The rows for every bounded tag, ended by a row whose tag is null.
const EtsOptionBound* ets_option_bounds();
// The row of a tag, or null when the tag has no bound.
const EtsOptionBound* ets_option_bound(const char* tag);
// Whether the set's value of the row's tag, read as the engine reads it, is accepted.
bool ets_option_within(EtsTagSet* set, const EtsOptionBound& bound);

// Fills the record with the option table's defaults (as a set made from the table reads);
// the object table fields are left as they are. Null for null.
EtsOptions* ets_options_defaults(EtsOptions* options);

// Reads the set into the record: 0, or -1 at the first value out of range (logged at
// level 3 when callbacks are given; the fields read so far stay set).
[[nodiscard]] int ets_options_from_tags(EtsOptions* options, EtsTagSet* set);
