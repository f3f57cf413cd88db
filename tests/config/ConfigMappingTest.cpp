// The mapping table: its order, its indexes and the self-check against the engine's table.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "config/ConfigMapping.h"
#include "engine/options/EtsOptionTable.h"
#include "tests/config/ConfigTestSupport.h"

using namespace Orvane;

namespace {

std::vector<EtsTagDefinition> EngineTableWithout(const char* name) {
    std::vector<EtsTagDefinition> rows;
    for (const EtsTagDefinition* row = ets_option_table(); row->name != nullptr; ++row)
        if (std::strcmp(row->name, name) != 0) rows.push_back(*row);
    EtsTagDefinition end{};
    rows.push_back(end);
    return rows;
}

// Both the row factory and the shared table hold 61 rows, and two calls to Mapping() give the same
// object, so the table is built once and shared rather than rebuilt per call.
TEST(ConfigMapping, SixtyOneRows) {
    EXPECT_EQ(MakeConfigMappingRows().size(), 61u);
    EXPECT_EQ(KompaxConfig::Mapping()->size(), 61u);
    EXPECT_EQ(KompaxConfig::Mapping().get(), KompaxConfig::Mapping().get());
}

// The option index sorts by the option text as bytes: the 11 rows without an engine tag read as ""
// and so come first, and capitalised names sort before lowercase ones because 'C' is below 'a'.
TEST(ConfigMapping, OptionOrderPutsRowsWithoutTagFirstThenBytes) {
    const auto& byOption = KompaxConfig::Mapping()->get<ETSOption>();
    std::vector<std::string> names;
    for (const ConfigMapping& row : byOption) names.push_back(row.Option.SafeCStr());
    ASSERT_EQ(names.size(), 61u);
    for (int i = 0; i < 11; ++i) EXPECT_EQ(names[static_cast<std::size_t>(i)], "") << i;
    EXPECT_EQ(names[11], "ColorImageDownsampleThreshold");
    EXPECT_EQ(names[12], "ColorImageDownsampleType");
    const std::vector<std::string> tail = {
        "allowAccess", "allowAssem",    "allowCopying", "allowEditing", "allowFill", "allowHQPrint",
        "allowNotes",  "allowPrinting", "encrypt",      "keyLength",    "openPass",  "ownerPass"};
    // The last 12 names all start in lowercase, so byte order puts them after every capitalised
    // name.
    EXPECT_EQ(std::vector<std::string>(names.end() - 12, names.end()), tail);
    // Rows without a tag keep their insertion order.
    auto it = byOption.begin();
    // Among rows with equal (empty) keys the index keeps insertion order, so the first one met is
    // the row inserted first.
    EXPECT_STREQ(it->Path4.CStr(), "description");
}

TEST(ConfigMapping, SharedPreviousVersionKeys) {
    const auto& byPath = KompaxConfig::Mapping()->get<Kompax4Path>();
    EXPECT_EQ(byPath.count(RString("advanced.color.imageResolution")), 2u);
    EXPECT_EQ(byPath.count(RString("advanced.color.imageCompression")), 2u);
    EXPECT_EQ(byPath.count(RString("advanced.color.imageJPEGQuality")), 4u);
    const auto& byFlag = KompaxConfig::Mapping()->get<ConfigFlag>();
    // 26 rows carry NoFlag, which marks a row tied to no flag bit, and no row maps AdvancedMode.
    EXPECT_EQ(byFlag.count(KompaxConfig::NoFlag), 26u);
    EXPECT_EQ(byFlag.count(KompaxConfig::AdvancedMode), 0u);
    auto printing = byFlag.find(KompaxConfig::DoNotAllowPrinting);
    ASSERT_NE(printing, byFlag.end());
    EXPECT_TRUE(printing->Inverted);
    EXPECT_STREQ(printing->Option.CStr(), "allowPrinting");
}

// With the engine's own table the check logs no error; on failure the captured errors are printed
// one per line.
TEST(ConfigMapping, SelfCheckIsSilentWithTheEngineTable) {
    kompax_test::LogCapture log;
    CheckConfigMapping(*KompaxConfig::Mapping(), ets_option_table());
    EXPECT_TRUE(log.errors.empty()) << log.Joined();
}

// Dropping the mapping row gives two reports: the flags left unmapped, listed by number (here 14),
// and the engine key that no row handles.
TEST(ConfigMapping, SelfCheckWithoutTheRemoveAllFontsRow) {
    std::vector<ConfigMapping> rows;
    for (const ConfigMapping& row : MakeConfigMappingRows())
        if (std::strcmp(row.Option.SafeCStr(), "RemoveAllFonts") != 0) rows.push_back(row);
    auto table = MakeConfigMappingTable(rows);
    kompax_test::LogCapture log;
    CheckConfigMapping(*table, ets_option_table());
    const std::vector<std::string> expected = {
        "Not all flags were mapped:", "   14",
        "The following keys were not handled:\n\tRemoveAllFonts"};
    EXPECT_EQ(log.errors, expected);
}

// Here the mapping row stays but the engine table lacks its key, so the row finds no engine entry
// and the flag is then listed by name.
TEST(ConfigMapping, SelfCheckWithoutTheEngineTag) {
    const auto table = EngineTableWithout("RemoveAllFonts");
    kompax_test::LogCapture log;
    // data() can stand in for the engine table because the copy ends with a terminating row of its
    // own.
    CheckConfigMapping(*KompaxConfig::Mapping(), table.data());
    const std::vector<std::string> expected = {"Couldn't find entry for RemoveAllFonts",
                                               "Not all flags were mapped:", "   RemoveAllFonts"};
    EXPECT_EQ(log.errors, expected);
}

// A duplicated row yields only the "already mapped" error: every key and flag is still covered, so
// no missing-item report follows.
TEST(ConfigMapping, SelfCheckReportsAMemberMappedTwice) {
    std::vector<ConfigMapping> rows = MakeConfigMappingRows();
    rows.push_back(rows[0]);  // RecompressStreamsFlateLevel again
    auto table = MakeConfigMappingTable(rows);
    kompax_test::LogCapture log;
    CheckConfigMapping(*table, ets_option_table());
    const std::vector<std::string> expected = {"RecompressStreamsFlateLevel key already mapped"};
    EXPECT_EQ(log.errors, expected);
}

}  // namespace
