/*
 * Builds the table that ties KompaxConfig members and flag bits to engine option names and to the
 * previous version's key paths, and checks it against the engine's option definitions. The rows
 * are written out in a fixed order and inserted one by one into a multi-index table that is built
 * once and shared. CheckConfigMapping walks its option index to report engine options, flags or
 * rows that do not line up.
 */
#include "config/ConfigMapping.h"

#include <bitset>
#include <map>
#include <set>

#include "config/ConfigLog.h"
#include "engine/options/EtsTagSet.h"

namespace Orvane {

namespace {

using K = KompaxConfig;
using Ref = ConfigMapping::MemberRef;

// A member row leaves Flag and Inverted at their defaults; an empty option or path means the
// member has no engine option or is not imported.
ConfigMapping MemberRow(const char* option, const char* path4, Ref member) {
    ConfigMapping row;
    row.Option = RString(option);
    row.Path4 = RString(path4);
    row.Member = member;
    return row;
}

// A flag row leaves Member at none; Inverted is passed true only for the allow options, whose
// flags are the DoNotAllow ones.
ConfigMapping FlagRow(const char* option, const char* path4, K::Flag flag, bool inverted = false) {
    ConfigMapping row;
    row.Option = RString(option);
    row.Path4 = RString(path4);
    row.Flag = flag;
    row.Inverted = inverted;
    return row;
}

}  // namespace

// Written out row by row rather than taken from the stored fields' table (ConfigFields.h):
// the rows bind only what has an outside meaning, bits among them, and their order of
// insertion is an order of its own, which the walks of the equal keys follow (the import's
// four rows of one JPEG quality key, the eleven rows without a tag).
std::vector<ConfigMapping> MakeConfigMappingRows() {
    // The previous version's JPEG quality key feeds both JPEG and both JPX quality members, and
    // its color resolution and compression keys feed the gray and the color members alike.
    return {
        MemberRow("RecompressStreamsFlateLevel", "", Ref::Of(&K::RecompressStreamsFlateLevel)),
        MemberRow("", "description", Ref::Of(&K::Description)),
        FlagRow("", "basic.viewer.tiger", K::ViewerTiger),
        FlagRow("", "basic.viewer.panther", K::ViewerPanther),
        FlagRow("", "basic.viewer.iPhone", K::ViewerIPhone),
        FlagRow("", "basic.viewer.acrobatFive", K::ViewerAcrobatFive),
        FlagRow("", "basic.viewer.acrobatSix", K::ViewerAcrobatSix),
        FlagRow("", "basic.viewer.acrobatSeven", K::ViewerAcrobatSeven),
        FlagRow("DownsampleMonoImages", "", K::DownsampleMonoImages),
        MemberRow("MonoImageDownsampleThreshold", "", Ref::Of(&K::MonoScaleThreshold)),
        MemberRow("MonoImageDownsampleType", "", Ref::Of(&K::MonoScaleFilter)),
        MemberRow("MonoImageResolution", "advanced.monochrome.imageResolution",
                  Ref::Of(&K::MonoResolution)),
        FlagRow("EncodeMonoImages", "", K::EncodeMonoImages),
        MemberRow("MonoImageFilter", "advanced.monochrome.imageCompression",
                  Ref::Of(&K::MonoCompression)),
        MemberRow("MonoImageFlateLevel", "", Ref::Of(&K::MonoFlateLevel)),
        FlagRow("DownsampleGrayImages", "", K::DownsampleGrayImages),
        MemberRow("GrayImageDownsampleThreshold", "", Ref::Of(&K::GrayScaleThreshold)),
        MemberRow("GrayImageDownsampleType", "", Ref::Of(&K::GrayScaleFilter)),
        MemberRow("GrayImageResolution", "advanced.color.imageResolution",
                  Ref::Of(&K::GrayResolution)),
        FlagRow("EncodeGrayImages", "", K::EncodeGrayImages),
        MemberRow("GrayImageFilter", "advanced.color.imageCompression",
                  Ref::Of(&K::GrayCompression)),
        MemberRow("GrayImageFlateLevel", "", Ref::Of(&K::GrayFlateLevel)),
        MemberRow("GrayImageJPEGQuality", "advanced.color.imageJPEGQuality",
                  Ref::Of(&K::GrayJPEGQuality)),
        MemberRow("GrayImageJPXQuality", "advanced.color.imageJPEGQuality",
                  Ref::Of(&K::GrayJPXQuality)),
        FlagRow("DownsampleColorImages", "", K::DownsampleColorImages),
        MemberRow("ColorImageDownsampleThreshold", "", Ref::Of(&K::ColorScaleThreshold)),
        MemberRow("ColorImageDownsampleType", "", Ref::Of(&K::ColorScaleFilter)),
        MemberRow("ColorImageResolution", "advanced.color.imageResolution",
                  Ref::Of(&K::ColorResolution)),
        FlagRow("EncodeColorImages", "", K::EncodeColorImages),
        MemberRow("ColorImageFilter", "advanced.color.imageCompression",
                  Ref::Of(&K::ColorCompression)),
        MemberRow("ColorImageFlateLevel", "", Ref::Of(&K::ColorFlateLevel)),
        MemberRow("ColorImageJPEGQuality", "advanced.color.imageJPEGQuality",
                  Ref::Of(&K::ColorJPEGQuality)),
        MemberRow("ColorImageJPXQuality", "advanced.color.imageJPEGQuality",
                  Ref::Of(&K::ColorJPXQuality)),
        FlagRow("ColorTransform", "", K::ColorTransform),
        FlagRow("ColorPredictor", "", K::ColorPredictor),
        FlagRow("encrypt", "security.protected", K::Encrypt),
        MemberRow("keyLength", "", Ref::Of(&K::KeyLength)),
        FlagRow("allowAccess", "", K::DoNotAllowAccess, true),
        FlagRow("allowAssem", "", K::DoNotAllowAssembly, true),
        FlagRow("allowCopying", "security.doNotAllowExtraction", K::DoNotAllowCopying, true),
        FlagRow("allowEditing", "security.doNotAllowChanges", K::DoNotAllowEditing, true),
        FlagRow("allowFill", "", K::DoNotAllowFill, true),
        FlagRow("allowHQPrint", "", K::DoNotAllowHQPrint, true),
        FlagRow("allowNotes", "", K::DoNotAllowNotes, true),
        FlagRow("allowPrinting", "security.doNotAllowPrinting", K::DoNotAllowPrinting, true),
        FlagRow("", "security.requireDocumentOpenPassword", K::RequireDocumentOpenPassword),
        MemberRow("openPass", "security.documentOpenPassword", Ref::Of(&K::OpenPassword)),
        MemberRow("ownerPass", "security.password", Ref::Of(&K::OwnerPassword)),
        FlagRow("RemoveDuplicateObjects", "", K::RemoveDuplicateObjects),
        FlagRow("RecompressStreams", "", K::RecompressStreams),
        FlagRow("RemovePieceInfo", "advanced.misc.removePrivateApplicationData",
                K::RemovePieceInfo),
        FlagRow("RemoveThumbnails", "", K::RemoveThumbnails),
        FlagRow("RemoveMetadata", "advanced.misc.removeMetadata", K::RemoveMetadata),
        FlagRow("RemoveStructuredPDF", "advanced.misc.removeTagging", K::RemoveStructuredPDF),
        FlagRow("RemoveBase14Fonts", "advanced.misc.removeBase14Fonts", K::RemoveBase14Fonts),
        FlagRow("RemoveAllFonts", "", K::RemoveAllFonts),
        FlagRow("PreventGrowth", "", K::PreventGrowth),
        FlagRow("WriteXRefStream", "", K::WriteXRefStream),
        FlagRow("", "common.output.addSuffix", K::AddSuffix),
        MemberRow("", "common.output.suffix", Ref::Of(&K::OutputSuffix)),
        MemberRow("", "common.output.savingURL", Ref::Of(&K::OutputDestination)),
    };
}

std::shared_ptr<ConfigMappingTable> MakeConfigMappingTable(const std::vector<ConfigMapping>& rows) {
    auto table = std::make_shared<ConfigMappingTable>();
    for (const ConfigMapping& row : rows) table->insert(row);
    return table;
}

std::shared_ptr<const ConfigMappingTable> KompaxConfig::Mapping() {
    // Built once, safely from any thread; never changed afterwards.
    static const std::shared_ptr<const ConfigMappingTable> table =
        MakeConfigMappingTable(MakeConfigMappingRows());
    return table;
}

void CheckConfigMapping(const ConfigMappingTable& mapping, const EtsTagDefinition* table) {
    // unhandled starts with every engine option and loses each one a row binds; byName answers
    // whether a row's option exists at all.
    std::set<std::string> unhandled;
    std::map<std::string, const EtsTagDefinition*> byName;
    // The definitions end at the first entry with a null name, and a null table gives an empty
    // check. Aliases are skipped, so an alias is neither required nor accepted as a row's option.
    for (const EtsTagDefinition* row = table; row != nullptr && row->name != nullptr; ++row) {
        if (row->type == ETS_TAG_ALIAS) continue;
        unhandled.insert(row->name);
        byName[row->name] = row;
    }
    // These options are left out of both sets: a row naming one is reported as not found, and none
    // is ever reported as unhandled.
    for (const char* name : {"o", "v", "help", "StatusCallbacks", "password"}) {
        unhandled.erase(name);
        byName.erase(name);
    }

    std::bitset<KompaxConfig::kFlagCount> mapped;
    // AdvancedMode counts as mapped from the start: no row binds it, since the import sets it from
    // the "mode" key.
    mapped.set(KompaxConfig::AdvancedMode);
    for (const ConfigMapping& row : mapping.get<ETSOption>()) {
        const std::string option = row.Option.SafeCStr();
        // A row counts as a flag row only when Flag is a bit in range, 0 to kFlagCount - 1.
        const bool isFlag = row.Flag >= 0 && row.Flag < KompaxConfig::kFlagCount;
        // A row with no option is checked no further; only its flag, if any, is recorded.
        if (option.empty()) {
            if (isFlag) mapped.set(static_cast<std::size_t>(row.Flag));
            continue;
        }
        if (byName.find(option) == byName.end()) {
            ReportConfigError(FormatConfigText("Couldn't find entry for %s", option));
        } else if (!isFlag) {
            // A member row whose option an earlier row, of either kind, already took is reported
            // as a duplicate; flag rows may share an option without a report.
            if (unhandled.erase(option) == 0)
                ReportConfigError(FormatConfigText("%s key already mapped", option));
        } else {
            mapped.set(static_cast<std::size_t>(row.Flag));
            unhandled.erase(option);
        }
    }

    // An unmapped flag can have a row only when each of its rows names an option the engine lacks;
    // then that row's option is printed, otherwise the bit number, as "   7" for bit 7.
    if (mapped.count() < static_cast<std::size_t>(KompaxConfig::kFlagCount)) {
        ReportConfigError("Not all flags were mapped:");
        const auto& byFlag = mapping.get<ConfigFlag>();
        for (int bit = 0; bit < KompaxConfig::kFlagCount; ++bit) {
            if (mapped.test(static_cast<std::size_t>(bit))) continue;
            auto found = byFlag.find(static_cast<KompaxConfig::Flag>(bit));
            if (found != byFlag.end())
                ReportConfigError(FormatConfigText("   %s", found->Option.SafeCStr()));
            else
                ReportConfigError(FormatConfigText("   %d", std::to_string(bit)));
        }
    }
    // Engine options that no row binds are listed one per line in a single report.
    if (!unhandled.empty()) {
        std::string text = "The following keys were not handled:";
        for (const std::string& name : unhandled) text += "\n\t" + name;
        ReportConfigError(text);
    }
}

}  // namespace Orvane
