// The engine's per-object table: one row per object number of the input, made by the image
// scan and read by the decisions, the duplicate search and the image rewriting.
#pragma once

#include <cstdint>

#include "engine/options/EtsOptions.h"

class CrossRefTable;

struct EtsObjectInfo {
    int32_t generation;  // 0 for an object kept in an object stream
    bool inUse;          // the cross-reference entry is not free
    bool drawn;          // drawn as an image by a page, or treated as one by the post-pass
    bool mask;           // the /SMask or /Mask of a drawn image
    bool unused;         // an image that no page draws, or that a page cut short can draw,
                         // or the mask of an image copied as it is: copied as it is
    int32_t bits;
    int32_t components;
    int32_t height;
    int32_t width;
    double xResolution;    // lowest effective resolution of its own placements (a mask's images'
    double yResolution;    // are theirs), in dots per inch; -1 = not measured
    int32_t jpegQuality;   // estimate for a DCT image; -1 otherwise
    int32_t lengthObject;  // object holding the stream's /Length; -1 for a direct length
    int32_t lengthGeneration;
    int32_t owner;  // mask row: its image (the last the scan meets; the decisions find them
                    // all); length row: the image; -1 for a drawn image mask
    int32_t ownerGeneration;
    int32_t compression;    // EtsCompression of the outermost filter
    int32_t newLength;      // bytes of image data written by the image callback
    bool cutPage;           // named by a page cut short by its work budget: copied as it is,
                            // whatever else draws it or whose mask it is
    bool mergedUnmeasured;  // a copy merged into it (the duplicate search) is drawn where the
                            // scan does not measure it: what that copy needs is unknown
};

// Allocates the zeroed table (one row per number 0..highest entry number) into the options
// and fills generation, in-use and the unset resolutions from the cross-reference entries.
// Answers 0, or 7 when the table cannot be allocated (the options then hold no table).
[[nodiscard]] int ets_build_object_table(CrossRefTable* xref, EtsOptions& options);

// Releases a table made by ets_build_object_table.
void ets_free_object_table(EtsObjectInfo* objects);

// The depths the engine rewrites (1, 8 and 16 bits per component); an image of another depth
// is copied as it is.
inline bool ets_rewritable_bits(int bits) {
    return bits == 1 || bits == 8 || bits == 16;
}

// The row of an object number, or null when it lies outside the table.
inline EtsObjectInfo* ets_object_row(EtsOptions& options, int num) {
    return (options.objects && num >= 0 && num < options.objectCount) ? &options.objects[num]
                                                                      : nullptr;
}
