// Settings files: the bytes read as one archive form (KOMPAX_CONFIG_FORM 1 text, 2 XML,
// 3 binary), or, with form 0, detected and imported as a previous-version file when they
// carry no signature. A loaded configuration is saved again and turned into option tags.
#include <cstdint>
#include <memory>
#include <string>

#include "config/IconRegistry.h"
#include "config/KompaxConfig.h"
#include "engine/options/EtsOptionTable.h"
#include "engine/options/EtsTagSet.h"

#ifndef KOMPAX_CONFIG_FORM
#define KOMPAX_CONFIG_FORM 0
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The model's reports go to this thread's logging client, which has no routes: dropped.
    if (size > Orvane::kMaxSettingsFileSize) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    // Icons registered by one input must not pile up across inputs.
    Orvane::GetIconRegistry().Clear();

    std::shared_ptr<Orvane::KompaxConfig> config;
    if (KOMPAX_CONFIG_FORM == 0)
        config = Orvane::KompaxConfig::LoadBytes(bytes, "fuzz");
    else
        config = Orvane::KompaxConfig::LoadForm(bytes, KOMPAX_CONFIG_FORM, "fuzz");
    if (!config) return 0;

    // What saving and converting answer does not matter here, only that they come back.
    std::string again;
    static_cast<void>(config->SaveToBytes(Orvane::KompaxConfig::kFormXml, again));
    EtsTagSet* tags = etsopt_initialize(ets_option_table(), 0);
    if (tags != nullptr) {
        static_cast<void>(config->ToEngineOptions(tags));
        etsopt_free(tags);
    }
    return 0;
}
