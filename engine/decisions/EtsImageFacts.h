// What the image plan reads about one image object, and where it is read from: the object's
// dictionary, the object table's measure of how finely it is drawn, and a mask's owner.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/scan/EtsImageParams.h"

class CrossRefTable;
struct EtsOptions;
struct PdfObject;

// What the plan reads about one image: its parameters, the few dictionary facts that decide
// about it, and the resolution at which it is drawn.
struct EtsImageFacts {
    int32_t num = 0;                // the object number (named in messages)
    bool isStream = true;           // false: the object is not a stream at all
    EtsImageParams params;          // ets_read_image_params
    std::vector<std::string> keys;  // the dictionary's keys, in order
    bool external = false;          // /F: the data lives outside the file
    bool maskInData = false;        // /SMaskInData other than 0
    std::vector<double> decode;     // /Decode when an array of numbers, else empty
    bool colorKey = false;          // a /Mask array, or a /Matte entry
    bool matteBound = false;        // /Matte here or on the soft mask: size must not change
    bool mask = false;              // the /SMask or /Mask of a drawn image (owner set)
    EtsImageParams owner;           // a mask's owner, whose class the mask is rewritten with
    double xdpi = 0;                // the resolution at which the image is drawn (a mask's
    double ydpi = 0;                // already taken over from its owner)
    uint64_t decodedLimit = 0;      // the decoded bytes one stream may deliver in the run
                                    // (the run's budget; 0: no bound)
};

// The facts of the image object obj (number num): its dictionary's facts and the resolution
// at which it is drawn, from the object table (a mask's from its owner's); for a mask, its
// owner's parameters, read through xref.
EtsImageFacts ets_read_image_facts(EtsOptions& options, CrossRefTable* xref, const PdfObject& obj,
                                   int32_t num);
