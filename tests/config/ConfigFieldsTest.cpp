// The stored fields' table: each field once, in the settings file's order, and each field
// kept on its own through copies and every archive form.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "config/ConfigFields.h"
#include "config/ConfigMapping.h"
#include "tests/config/ConfigTestSupport.h"

using namespace Orvane;

namespace {

// Names are gathered in table order and the whole vectors are compared, so one check covers count,
// spelling and order: a field added, dropped or moved makes EXPECT_EQ fail and print both lists.
TEST(ConfigFields, EachStoredFieldOnceInTheFilesOrder) {
    std::vector<std::string> names;
    for (const ConfigField& field : ConfigFields()) names.push_back(field.name);
    // The settings file's items 1 to 30; the icon's size and bytes and the flags follow.
    const std::vector<std::string> items = {"Name",
                                            "Description",
                                            "RecompressStreamsFlateLevel",
                                            "Usage",
                                            "MonoScaleThreshold",
                                            "MonoScaleFilter",
                                            "MonoResolution",
                                            "MonoCompression",
                                            "MonoFlateLevel",
                                            "GrayScaleThreshold",
                                            "GrayScaleFilter",
                                            "GrayResolution",
                                            "GrayCompression",
                                            "GrayFlateLevel",
                                            "GrayJPEGQuality",
                                            "GrayJPXQuality",
                                            "ColorScaleThreshold",
                                            "ColorScaleFilter",
                                            "ColorResolution",
                                            "ColorCompression",
                                            "ColorFlateLevel",
                                            "ColorJPEGQuality",
                                            "ColorJPXQuality",
                                            "KeyLength",
                                            "OpenPassword",
                                            "OwnerPassword",
                                            "OutputHandling",
                                            "OutputSuffix",
                                            "OutputDestination",
                                            "IconName"};
    EXPECT_EQ(names, items);
    // No member twice, none of kind none.
    const auto& fields = ConfigFields();
    // Each pair is compared once because j starts after i; with the 30 listed fields that is 435
    // comparisons of member references.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // The round-trip test's switch copies nothing for kind none, so a field bound to no member
        // would never be changed there; this check keeps every field bound to some member.
        EXPECT_NE(fields[i].member.kind, ConfigMemberRef::kNone) << fields[i].name;
        for (std::size_t j = i + 1; j < fields.size(); ++j)
            EXPECT_NE(fields[i].member, fields[j].member)
                << fields[i].name << " " << fields[j].name;
    }
}

// What the mapping table converts to tags and imports is what a settings file keeps.
TEST(ConfigFields, MappingBindsOnlyStoredFields) {
    // Counts only rows that bind a member; rows of kind none are skipped and do not add to the
    // count.
    int members = 0;
    for (const ConfigMapping& row : MakeConfigMappingRows()) {
        if (row.Member.kind == ConfigMemberRef::kNone) continue;
        ++members;
        bool stored = false;
        // A linear search of the table for each row; once any field matches, stored stays true for
        // the rest of the loop.
        for (const ConfigField& field : ConfigFields())
            stored = stored || field.member == row.Member;
        // Option and Path4 are printed so the failing row can be found in the mapping table.
        EXPECT_TRUE(stored) << row.Option.SafeCStr() << " " << row.Path4.SafeCStr();
    }
    // Exactly 26 rows bind a member, so adding or removing such a row fails here even when every
    // bound member is stored.
    EXPECT_EQ(members, 26);
}

// The configuration the stored-bytes records use changes every field, so those records show
// each field's bytes.
TEST(ConfigFields, EveryFieldChangedChangesEveryField) {
    // Default-constructed, so it holds each field's default value.
    const KompaxConfig fresh;
    const KompaxConfig changed = kompax_test::EveryFieldChanged();
    for (const ConfigField& field : ConfigFields())
        EXPECT_FALSE(kompax_test::SameField(field, fresh, changed)) << field.name;
    // XOR of the two flag sets keeps just the bits that differ; a count equal to kFlagCount means
    // every flag was flipped, while one flag left at its default would give kFlagCount minus 1.
    EXPECT_EQ((fresh.Flags ^ changed.Flags).count(),
              static_cast<std::size_t>(KompaxConfig::kFlagCount));
}

TEST(ConfigFields, CopyAndAssignmentTakeEveryField) {
    const KompaxConfig changed = kompax_test::EveryFieldChanged();
    const KompaxConfig copied(changed);
    kompax_test::ExpectSameFields(copied, changed);
    // SettingsFile and FileFormat start different from withFile's, so the two EXPECT_EQs below
    // only pass if assignment overwrites them.
    KompaxConfig assigned;
    assigned.SettingsFile = "/elsewhere";
    assigned.FileFormat = KompaxConfig::kFormBinary;
    // withFile differs from changed only in SettingsFile and FileFormat, so comparing assigned
    // with changed checks the stored fields and the two EXPECT_EQs check the rest.
    KompaxConfig withFile(changed);
    withFile.SettingsFile = "/settings/Every.pdfkompax5";
    withFile.FileFormat = KompaxConfig::kFormImported;
    assigned = withFile;
    kompax_test::ExpectSameFields(assigned, changed);
    EXPECT_EQ(assigned.SettingsFile, withFile.SettingsFile);
    EXPECT_EQ(assigned.FileFormat, KompaxConfig::kFormImported);
}

// One field changed at a time comes back in every form, and only that field: an item written
// from or read into another member shows here.
TEST(ConfigFields, EachFieldComesBackAloneInEveryForm) {
    const KompaxConfig changed = kompax_test::EveryFieldChanged();
    const KompaxConfig fresh;
    kompax_test::LogCapture log;
    for (const ConfigField& field : ConfigFields()) {
        SCOPED_TRACE(field.name);
        KompaxConfig one;
        // one's flags are never touched, so every form must bring back the default flags, checked
        // after each load.
        KompaxConfig::FlagSet flags = one.Flags;
        // Copy the one field over by its member, whatever its kind.
        const ConfigMemberRef& m = field.member;
        // The member reference holds a pointer-to-member of the kind it names, so the copy goes
        // through the pointer matching that kind.
        switch (m.kind) {
            case ConfigMemberRef::kInteger:
                one.*m.integer = changed.*m.integer;
                break;
            case ConfigMemberRef::kReal:
                one.*m.real = changed.*m.real;
                break;
            case ConfigMemberRef::kText:
                one.*m.text = changed.*m.text;
                break;
            case ConfigMemberRef::kInterned:
                one.*m.interned = changed.*m.interned;
                break;
            case ConfigMemberRef::kQuantity:
                one.*m.quantity = changed.*m.quantity;
                break;
            case ConfigMemberRef::kNone:
                break;
        }
        // The imported form is not among these, since only the three written forms can be saved
        // and loaded back.
        for (int form :
             {KompaxConfig::kFormText, KompaxConfig::kFormXml, KompaxConfig::kFormBinary}) {
            SCOPED_TRACE(form);
            std::string bytes;
            // ASSERT returns from the whole test, so after one failure the remaining fields and
            // forms are not checked.
            ASSERT_TRUE(one.SaveToBytes(form, bytes));
            std::shared_ptr<KompaxConfig> back = KompaxConfig::LoadBytes(bytes, field.name);
            // Joined shows the captured log, which holds the load's messages when it fails.
            ASSERT_TRUE(back) << log.Joined();
            for (const ConfigField& other : ConfigFields()) {
                // Address comparison picks the one field under test; every other field must still
                // equal its default, so an item written from or read into the wrong member fails
                // on that other field.
                const KompaxConfig& expected = &other == &field ? changed : fresh;
                EXPECT_TRUE(kompax_test::SameField(other, *back, expected)) << other.name;
            }
            EXPECT_EQ(back->Flags, flags);
        }
    }
}

}  // namespace
