// What the engine reads from an image stream's dictionary to decide about the image, and the
// one rule that puts an image into the Mono, Gray or Color class.
#pragma once

#include <cstdint>
#include <string>

#include "engine/options/EtsOptions.h"

struct PdfObject;

struct EtsImageParams {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bits = 1;
    bool imageMask = false;
    int32_t maskRef = -1;        // object number of /Mask, else of /SMask; -1 for neither
    std::string colorSpaceName;  // for an indexed image: its base space's family
    int32_t components = 0;
    bool indexed = false;
    std::string filterName;  // the outermost filter; empty when none
    int32_t length = -1;     // /Length when an integer
};

// Reads the parameters of an image stream (any other object gives the defaults).
EtsImageParams ets_read_image_params(const PdfObject* stream);

enum class EtsImageClass { Mono, Gray, Color };

// The class whose settings an image is rewritten with: 1 bit → Mono; more than one
// component, or indexed → Color; else Gray. A mask is rewritten with its owner's class.
EtsImageClass ets_image_class(int32_t bits, int32_t components, bool indexed);
inline EtsImageClass ets_image_class(const EtsImageParams& p) {
    return ets_image_class(p.bits, p.components, p.indexed);
}

// The class the decisions ask whether an image needs work, by its colour-space name: DeviceGray
// (image masks count as DeviceGray) of 1 bit → Mono, of more bits → Gray; every other image →
// Color. So an 8-bit CalGray image is handed to the rewriting when the Color class asks for
// work, and is then rewritten with the Gray class's settings.
EtsImageClass ets_tested_class(const EtsImageParams& p);

// The options record of a class.
const EtsImageClassOptions& ets_class_options(const EtsOptions& options, EtsImageClass c);
