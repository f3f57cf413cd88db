/*
 * Holds the one ordered list of the configuration's stored fields, each a settings-file item name
 * paired with a typed reference to the KompaxConfig member it holds. The list is a function-local
 * static, so the first call builds it and every call returns the same vector.
 */
#include "config/ConfigFields.h"

namespace Orvane {

// Ref::Of chooses its overload by the member's declared type, so a row's kind always matches its
// member, and a member of none of the five types has no overload to match and fails to compile.
const std::vector<ConfigField>& ConfigFields() {
    using K = KompaxConfig;
    using Ref = ConfigMemberRef;
    // Built once, safely from any thread; only read afterwards.
    static const std::vector<ConfigField> fields = {
        {"Name", Ref::Of(&K::Name)},
        {"Description", Ref::Of(&K::Description)},
        {"RecompressStreamsFlateLevel", Ref::Of(&K::RecompressStreamsFlateLevel)},
        {"Usage", Ref::Of(&K::Usage)},
        {"MonoScaleThreshold", Ref::Of(&K::MonoScaleThreshold)},
        {"MonoScaleFilter", Ref::Of(&K::MonoScaleFilter)},
        {"MonoResolution", Ref::Of(&K::MonoResolution)},
        {"MonoCompression", Ref::Of(&K::MonoCompression)},
        {"MonoFlateLevel", Ref::Of(&K::MonoFlateLevel)},
        {"GrayScaleThreshold", Ref::Of(&K::GrayScaleThreshold)},
        {"GrayScaleFilter", Ref::Of(&K::GrayScaleFilter)},
        {"GrayResolution", Ref::Of(&K::GrayResolution)},
        {"GrayCompression", Ref::Of(&K::GrayCompression)},
        {"GrayFlateLevel", Ref::Of(&K::GrayFlateLevel)},
        {"GrayJPEGQuality", Ref::Of(&K::GrayJPEGQuality)},
        {"GrayJPXQuality", Ref::Of(&K::GrayJPXQuality)},
        {"ColorScaleThreshold", Ref::Of(&K::ColorScaleThreshold)},
        {"ColorScaleFilter", Ref::Of(&K::ColorScaleFilter)},
        {"ColorResolution", Ref::Of(&K::ColorResolution)},
        {"ColorCompression", Ref::Of(&K::ColorCompression)},
        {"ColorFlateLevel", Ref::Of(&K::ColorFlateLevel)},
        {"ColorJPEGQuality", Ref::Of(&K::ColorJPEGQuality)},
        {"ColorJPXQuality", Ref::Of(&K::ColorJPXQuality)},
        {"KeyLength", Ref::Of(&K::KeyLength)},
        {"OpenPassword", Ref::Of(&K::OpenPassword)},
        {"OwnerPassword", Ref::Of(&K::OwnerPassword)},
        {"OutputHandling", Ref::Of(&K::OutputHandling)},
        {"OutputSuffix", Ref::Of(&K::OutputSuffix)},
        {"OutputDestination", Ref::Of(&K::OutputDestination)},
        {"IconName", Ref::Of(&K::IconName)},
    };
    // The static lives until the program ends, so callers may keep this reference.
    return fields;
}

}  // namespace Orvane
