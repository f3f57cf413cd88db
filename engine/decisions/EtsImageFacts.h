// What the image plan reads about one image object, and where it is read from: the object
// table's row (the bits it is drawn with, whether a page draws it, how finely), the object's
// dictionary, and a mask's images.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/scan/EtsImageParams.h"

class CrossRefTable;
struct EtsOptions;

// One image that a mask belongs to (whose /SMask or /Mask names it): its parameters, which
// give the class it asks for the mask with, its own measure, and the resolution at which it
// draws the mask's own pixels (its measure times the mask's side over its own; -1: not known).
struct EtsMaskImage {
    EtsImageParams params;
    double xdpi = -1;
    double ydpi = -1;
    double pixelXdpi = -1;
    double pixelYdpi = -1;
};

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
    std::vector<EtsMaskImage> maskImages;  // a mask's images (the /SMask or /Mask of each is
                                           // this image), each with its class and where it
                                           // draws the mask; the decisions' to add, empty for
                                           // any other image
    double xdpi = 0;                       // the resolution at which its own placements draw it
    double ydpi = 0;                       // (-1: none measured)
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
// facts, fetched through xref. A mask's images are the decisions' to add: they know them all.
EtsImageFacts ets_read_image_facts(EtsOptions& options, CrossRefTable* xref, int32_t num);
