// The image pages' compression buttons come from the codec table: each codec it marks for a
// page gets its button, with the control ids, labels, order and interned names the pages have
// always had.
#include <gtest/gtest.h>

#include <vector>

#include <wx/radiobut.h>

#include "config/ConfigCodecs.h"
#include "tests/support/KompaxTest.h"
#include "tests/ui/wizard/WizardTestSupport.h"

using namespace Orvane;

namespace {

struct CompressionButton {
    int id;
    wxString label;
    const char* name;  // interned: compared by address
    bool group;
};

// The compression buttons of a page, in the page's order of its windows.
std::vector<CompressionButton> CompressionButtonsOf(wxWindow* page) {
    std::vector<CompressionButton> found;
    for (wxWindow* child : page->GetChildren()) {
        auto* radio = dynamic_cast<wxRadioButton*>(child);
        if (radio == nullptr || radio->GetId() < ID_COMPRESSION_FLATE ||
            radio->GetId() > ID_COMPRESSION_LAST)
            continue;
        found.push_back({radio->GetId(), radio->GetLabel(),
                         static_cast<const char*>(radio->GetClientData()),
                         radio->HasFlag(wxRB_GROUP)});
    }
    return found;
}

void ExpectButtons(const std::vector<CompressionButton>& found,
                   const std::vector<CompressionButton>& expected) {
    ASSERT_EQ(found.size(), expected.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        SCOPED_TRACE(expected[i].label.ToStdString());
        EXPECT_EQ(found[i].id, expected[i].id);
        EXPECT_EQ(found[i].label, expected[i].label);
        EXPECT_EQ(found[i].name, expected[i].name);
        EXPECT_EQ(found[i].group, expected[i].group);
    }
}

TEST(CompressionButtons, ImagePagesShowTheCodecTablesButtons) {
    if (!wizard_test::HaveGui()) KOMPAX_SKIP_OR_FAIL("no display");
    wizard_test::ScratchDir();
    wizard_test::Answers answers;  // Cancel's question: yes
    auto* wizard = new ConfigWizard(nullptr, ConfigWizard::kId);
    wizard_test::NameList names;
    wizard->m_services.names = &names;
    auto config = std::make_shared<KompaxConfig>();
    config->Name = "Buttons";
    config->ApplyUsage();  // advanced: the image pages come first
    wizard->m_config = config;
    std::vector<CompressionButton> color, mono;
    wizard_test::RunScripted(*wizard, {[&] {
                                           color = CompressionButtonsOf(wizard->GetCurrentPage());
                                           wizard_test::Next(*wizard);
                                       },
                                       [&] {
                                           mono = CompressionButtonsOf(wizard->GetCurrentPage());
                                           wizard_test::Cancel(*wizard);
                                       }});
    wizard->Destroy();
    ExpectButtons(color, {{ID_COMPRESSION_FLATE, "&Flate", RString("FlateEncode").CStr(), true},
                          {ID_COMPRESSION_JPEG, "&JPEG", RString("DCTEncode").CStr(), false},
                          {ID_COMPRESSION_JPX, "JPEG 2&000", RString("JPXEncode").CStr(), false}});
    ExpectButtons(mono,
                  {{ID_COMPRESSION_FLATE, "&Flate", RString("FlateEncode").CStr(), true},
                   {ID_COMPRESSION_CCITT, "CCITT &G4", RString("CCITTFaxEncode").CStr(), false}});
}

// A codec the table marks for a page gets its button even without a label of the wizard's:
// after the labelled ones, named as the log names it.
TEST(CompressionButtons, EveryMarkedCodecGetsAButton) {
    const ConfigCodec lzw{ETS_COMPRESSION_LZW, RString("LZWEncode"), "LZW", ETS_CODEC_QUALITY_NONE};
    const ConfigCodec jpx{ETS_COMPRESSION_JPX, RString("JPXEncode"), "JPEG 2000",
                          ETS_CODEC_QUALITY_JPX};
    const ConfigCodec flate{ETS_COMPRESSION_FLATE, RString("FlateEncode"), "Flate",
                            ETS_CODEC_QUALITY_FLATE};
    const ConfigCodec runLength{ETS_COMPRESSION_RUNLENGTH, RString("RunLengthEncode"), "RunLength",
                                ETS_CODEC_QUALITY_NONE};
    const auto buttons = CompressionButtons({lzw, jpx, flate, runLength});
    std::vector<std::pair<std::string, wxString>> seen;
    for (const auto& button : buttons) seen.emplace_back(button.first.name.CStr(), button.second);
    const std::vector<std::pair<std::string, wxString>> expected = {
        {"FlateEncode", "&Flate"},
        {"JPXEncode", "JPEG 2&000"},
        {"LZWEncode", "LZW"},
        {"RunLengthEncode", "RunLength"}};
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(CompressionButtons({}).empty());
}

}  // namespace
