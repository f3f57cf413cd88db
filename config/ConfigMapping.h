// The table that binds each configuration member and flag bit with an outside meaning to
// its engine option tag and to its previous-version key path.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <boost/multi_index/member.hpp>
#include <boost/multi_index/ordered_index.hpp>
#include <boost/multi_index/tag.hpp>
#include <boost/multi_index_container.hpp>

#include "config/ConfigFields.h"
#include "config/KompaxConfig.h"

namespace Orvane {

struct ConfigMapping {
    // The bound member: the same reference as the stored fields' table uses.
    using MemberRef = ConfigMemberRef;

    RString Option;  // engine tag; the empty text when none
    RString Path4;   // previous-version key path; the empty text when none
    MemberRef Member;
    KompaxConfig::Flag Flag = KompaxConfig::NoFlag;
    bool Inverted = false;
};

// Index tags.
struct ETSOption {};
struct Kompax4Path {};
struct ConfigFlag {};

using ConfigMappingContainer = boost::multi_index_container<
    ConfigMapping,
    boost::multi_index::indexed_by<
        boost::multi_index::ordered_non_unique<
            boost::multi_index::tag<ETSOption>,
            boost::multi_index::member<ConfigMapping, RString, &ConfigMapping::Option>,
            RString::Less>,
        boost::multi_index::ordered_non_unique<
            boost::multi_index::tag<Kompax4Path>,
            boost::multi_index::member<ConfigMapping, RString, &ConfigMapping::Path4>,
            RString::Less>,
        boost::multi_index::ordered_non_unique<
            boost::multi_index::tag<ConfigFlag>,
            boost::multi_index::member<ConfigMapping, KompaxConfig::Flag, &ConfigMapping::Flag>>>>;

class ConfigMappingTable : public ConfigMappingContainer {};

// The 61 rows in their order of insertion.
std::vector<ConfigMapping> MakeConfigMappingRows();
// A container of the given rows.
std::shared_ptr<ConfigMappingTable> MakeConfigMappingTable(const std::vector<ConfigMapping>& rows);

// Compares a mapping table with an engine tag-definition table and reports the gaps
// through the error log; changes nothing.
void CheckConfigMapping(const ConfigMappingTable& mapping, const EtsTagDefinition* table);

}  // namespace Orvane
