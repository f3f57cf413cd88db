/*
 * Builds lookups over the engine's codec table, whose rows end at one with code 0: a map from code
 * to interned option name, built on first use, accessors for four codes, and a filter of rows for
 * the wizard. Both the map and the filter skip rows that have no option name.
 */
#include "config/ConfigCodecs.h"

#include <map>

namespace Orvane {

namespace {

ConfigCodec FromRow(const EtsCodec& row) {
    return {row.code, RString(row.optionName), row.logName, row.quality};
}

}  // namespace

const RString& CodecName(std::int32_t code) {
    // Built once, safely from any thread; only read afterwards.
    static const std::map<std::int32_t, RString> names = [] {
        std::map<std::int32_t, RString> made;
        for (const EtsCodec* row = ets_codecs(); row->code != 0; ++row)
            if (row->optionName != nullptr) made[row->code] = RString(row->optionName);
        return made;
    }();
    // Unknown codes get a reference to this empty value, so callers never hold a dangling
    // reference.
    static const RString none;
    const auto it = names.find(code);
    return it != names.end() ? it->second : none;
}

const RString& FlateEncodeName() {
    return CodecName(ETS_COMPRESSION_FLATE);
}

const RString& DCTEncodeName() {
    return CodecName(ETS_COMPRESSION_DCT);
}

const RString& JPXEncodeName() {
    return CodecName(ETS_COMPRESSION_JPX);
}

const RString& CCITTFaxEncodeName() {
    return CodecName(ETS_COMPRESSION_CCITT_G4);
}

std::vector<ConfigCodec> WizardCodecs(std::uint32_t classes) {
    std::vector<ConfigCodec> codecs;
    // Zero would match every row under the subset test below, so it yields no codecs.
    if (classes == 0) return codecs;
    for (const EtsCodec* row = ets_codecs(); row->code != 0; ++row) {
        // Every requested bit must be set: classes 0b011 matches a row with 0b111 but not one with
        // 0b001.
        if (row->optionName != nullptr && (row->wizardClasses & classes) == classes)
            codecs.push_back(FromRow(*row));
    }
    return codecs;
}

}  // namespace Orvane
