// What the image plan reads about one image object, and where it is read from: the object
// table's row (the bits it is drawn with, whether a page draws it, how finely), the object's
// dictionary, and a mask's owner.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/scan/EtsImageParams.h"

class CrossRefTable;
struct EtsOptions;

// What the plan reads about one image: what the scan recorded of it, its parameters, the few
// dictionary facts that decide about it, and the resolution at which it is drawn.
struct EtsImageFacts {
    int32_t num = 0;                // the object number (named in messages)
    int32_t drawnBits = 8;          // the bits per component the scan recorded: the colour
                                    // map's, 1 for a stencil, a mask's own /BitsPerComponent,
                                    // 0 for an image no page draws
    bool unused = false;            // no page draws it (the scan found it among the objects)
    bool isStream = true;           // false: the object is not a stream at all
    EtsImageParams params;          // ets_read_image_params
    std::vector<std::string> keys;  // the dictionary's keys, in order
    bool external = false;          // /F: the data lives outside the file
    bool maskInData = false;        // /SMaskInData other than 0
    std::vector<double> decode;     // /Decode when an array of numbers, else empty
    bool colorKey = false;          // a /Mask array, or a /Matte entry
    std::vector<double> keyRanges;  // the /Mask array's entries (its own or through a
                                    // reference), NaN for one that is no number; empty when
                                    // /Mask is no array
    bool matteBound = false;        // /Matte here or on the soft mask: size must not change
    bool mask = false;              // the /SMask or /Mask of a drawn image (owner set)
    EtsImageParams owner;           // a mask's owner, whose class the mask is rewritten with
                                    // when no placement of its own is measured
    double xdpi = 0;                // the resolution at which its own placements draw it
    double ydpi = 0;                // (-1: none measured)
    double maskXdpi = -1;           // a mask's: the finest of its images' measures (-1: not
    double maskYdpi = -1;           // known yet)
    double maskPixelXdpi = -1;      // a mask's: the resolution of its own pixels where its
    double maskPixelYdpi = -1;      // images draw it, the finest (each image's measure times
                                    // the mask's side over the image's; -1: not known yet)
    bool mergedUnmeasured = false;  // a copy merged into it is drawn where nothing measures it
    uint64_t decodedLimit = 0;      // the decoded bytes one stream may deliver in the run
                                    // (the run's budget; 0: no bound)
    // References of the dictionary that the decisions act on beside the plan: the /Metadata
    // stream and the /Length object (0: not a reference).
    int32_t metadataRef = 0;
    int32_t lengthRef = 0;
};

// The facts of the drawn image num: its row of the object table (its own placements' measure,
// and what the duplicate search recorded of the copies merged into it), and its dictionary's
// facts and, for a mask, its owner's parameters, fetched through xref. A mask's images'
// measure is the decisions' to add: they know all its images.
EtsImageFacts ets_read_image_facts(EtsOptions& options, CrossRefTable* xref, int32_t num);
