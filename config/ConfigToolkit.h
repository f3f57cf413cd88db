// What the configuration model borrows from the window layer, which installs it once at
// program entry: the translation of the model's message templates and the decoding of the
// picture kinds the model does not decode itself (every kind but PNG). Without an
// installation the templates stay as they are and such pictures are refused, so the model
// builds and runs without the toolkit (a preset maker, tests).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "config/IconImage.h"
#include "config/ImageHeader.h"

namespace Orvane {

class ConfigToolkit {
public:
    virtual ~ConfigToolkit() = default;
    // The translated form of a message template (the catalogue's, else the text itself).
    virtual std::string Translate(const char* text) const;
    // The picture, whose kind was read from its header and whose declared size is within
    // maxSide, decoded by the decoder of that kind; an empty image with the reason in *why
    // (when not null) for bytes the decoder refuses. Called from any thread.
    virtual IconImage DecodePicture(const std::string& bytes, ImageKind kind, std::uint32_t maxSide,
                                    std::string* why) const;
};

// Installs the toolkit for every later call of the model (null: the model's own defaults).
void InstallConfigToolkit(std::shared_ptr<const ConfigToolkit> toolkit);
// The installed toolkit, or the defaults; never null.
std::shared_ptr<const ConfigToolkit> CurrentConfigToolkit();

}  // namespace Orvane
