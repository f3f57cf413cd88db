// The image codecs as a configuration names them: the option values of the engine's codec
// table, each interned once, so that a compression field and a wizard button match a codec by
// its interned text. The usage presets, the previous-version import and the wizard's
// compression buttons take their names from here, not from texts of their own.
#pragma once

#include <cstdint>
#include <vector>

#include "common/RString.h"
#include "engine/encoders/EtsCodecs.h"

namespace Orvane {

struct ConfigCodec {
    std::int32_t code;        // EtsCompression
    RString name;             // the option value, interned ("JPXEncode")
    const char* logName;      // what the engine's log calls it ("JPEG 2000")
    EtsCodecQuality quality;  // which of a class's settings is its quality
};

// The interned option value of the codec with this compression code; a value without text
// for a code no row has or no option asks for.
const RString& CodecName(std::int32_t code);

// The names the configuration model itself sets.
const RString& FlateEncodeName();
const RString& DCTEncodeName();
const RString& JPXEncodeName();
const RString& CCITTFaxEncodeName();

// The codecs whose row marks every class of `classes` (EtsCodecClasses) for the wizard's
// image pages, in the table's order.
std::vector<ConfigCodec> WizardCodecs(std::uint32_t classes);

}  // namespace Orvane
