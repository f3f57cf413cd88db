// What the configuration model stores and hands on stays byte for byte as recorded: the
// settings files of each archive form (the built preset files among them) and the option
// tags, for the presets, a new configuration, one with every field changed and an imported
// previous-version file. The records are tests/fixtures/config/bytes/; set
// KOMPAX_WRITE_CONFIG_FIXTURES=1 to write them again (only when a change of the stored form
// is meant).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "config/IconRegistry.h"
#include "config/KompaxConfig.h"
#include "engine/options/EtsOptionTable.h"
#include "tests/config/ConfigTestSupport.h"

using namespace Orvane;

namespace {

const std::filesystem::path kBytesDir =
    std::filesystem::path(KOMPAX_FIXTURES_DIR) / "config" / "bytes";

bool WritingBytesFixtures() {
    const char* v = std::getenv("KOMPAX_WRITE_CONFIG_FIXTURES");
    return v != nullptr && std::strcmp(v, "1") == 0;
}

// Compares the bytes with the record of that name, or writes the record.
void ExpectRecorded(const std::string& name, const std::string& bytes) {
    const std::filesystem::path path = kBytesDir / name;
    if (WritingBytesFixtures()) {
        std::filesystem::create_directories(kBytesDir);
        kompax_test::WriteAll(path, bytes);
        return;
    }
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    const std::string recorded = kompax_test::ReadAll(path);
    if (recorded == bytes) return;
    std::size_t at = 0;
    while (at < recorded.size() && at < bytes.size() && recorded[at] == bytes[at]) ++at;
    ADD_FAILURE() << name << " differs from its record at byte " << at << " (" << bytes.size()
                  << " bytes, recorded " << recorded.size()
                  << "):\n  now:      " << bytes.substr(at, 60)
                  << "\n  recorded: " << recorded.substr(at, 60);
}

struct StoredForm {
    int form;
    const char* extension;
};
const StoredForm kStoredForms[] = {{KompaxConfig::kFormText, "txt"},
                                   {KompaxConfig::kFormXml, "xml"},
                                   {KompaxConfig::kFormBinary, "bin"}};

// Every tag of the option table as the configuration sets it, one "name<TAB>value" line each,
// and the conversion's answer.
std::string OptionTagsText(const KompaxConfig& config) {
    std::unique_ptr<EtsTagSet, kompax_test::TagSetFree> tags(
        etsopt_initialize(ets_option_table(), 0));
    const bool converted = config.ToEngineOptions(tags.get());
    std::string text = converted ? "converted\n" : "failed\n";
    for (const EtsTagDefinition* row = ets_option_table(); row->name != nullptr; ++row) {
        if (row->type == ETS_TAG_ALIAS || row->type == ETS_TAG_POINTER) continue;
        const char* value = etsopt_get_string(tags.get(), row->name);
        text += std::string(row->name) + "\t" + (value != nullptr ? value : "<absent>") + "\n";
    }
    return text;
}

// The configurations whose stored form is recorded, made the same way each time (the icon
// registry emptied first, so that each icon keeps its name).
std::vector<std::pair<std::string, std::shared_ptr<KompaxConfig>>> RecordedConfigurations() {
    GetIconRegistry().Clear();
    std::vector<std::pair<std::string, std::shared_ptr<KompaxConfig>>> made;
    for (const char* preset : {"Email", "Print", "Smartphone", "Web"}) {
        const auto path =
            std::filesystem::path(KOMPAX_PRESETS_DIR) / (std::string(preset) + ".pdfkompax5");
        made.emplace_back(preset, KompaxConfig::Load(path));
    }
    made.emplace_back("New", std::make_shared<KompaxConfig>());
    made.emplace_back("EveryField",
                      std::make_shared<KompaxConfig>(kompax_test::EveryFieldChanged()));
    made.emplace_back("Brochure", KompaxConfig::Load(std::filesystem::path(KOMPAX_FIXTURES_DIR) /
                                                     "config" / "Brochure.pdfkompax4"));
    return made;
}

TEST(ConfigBytes, ArchivesAreAsRecordedAndReadBackToTheSameBytes) {
    kompax_test::LogCapture log;
    for (const auto& [name, config] : RecordedConfigurations()) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(config) << log.Joined();
        for (const StoredForm& stored : kStoredForms) {
            SCOPED_TRACE(stored.extension);
            std::string bytes;
            ASSERT_TRUE(config->SaveToBytes(stored.form, bytes));
            ExpectRecorded(name + "." + stored.extension, bytes);
            // Read back and written again: nothing is lost or changed on the way.
            std::shared_ptr<KompaxConfig> loaded = KompaxConfig::LoadBytes(bytes, name);
            ASSERT_TRUE(loaded) << log.Joined();
            EXPECT_EQ(loaded->FileFormat, stored.form);
            std::string again;
            ASSERT_TRUE(loaded->SaveToBytes(stored.form, again));
            EXPECT_TRUE(again == bytes) << "the read-back copy is written differently";
        }
    }
    EXPECT_TRUE(log.errors.empty()) << log.Joined();
}

// The preset files make-presets writes are the XML form of the presets read back.
TEST(ConfigBytes, BuiltPresetFilesAreAsRecorded) {
    for (const char* preset : {"Email", "Print", "Smartphone", "Web"}) {
        SCOPED_TRACE(preset);
        const auto path =
            std::filesystem::path(KOMPAX_PRESETS_DIR) / (std::string(preset) + ".pdfkompax5");
        ExpectRecorded(std::string(preset) + ".xml", kompax_test::ReadAll(path));
    }
}

TEST(ConfigBytes, OptionTagsAreAsRecorded) {
    kompax_test::LogCapture log;
    for (const auto& [name, config] : RecordedConfigurations()) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(config) << log.Joined();
        ExpectRecorded(name + ".tags", OptionTagsText(*config));
        // The same configuration in basic mode and in advanced mode.
        KompaxConfig other(*config);
        other.ApplyUsage();
        ExpectRecorded(name + ".toggled.tags", OptionTagsText(other));
    }
    EXPECT_TRUE(log.errors.empty()) << log.Joined();
}

}  // namespace
