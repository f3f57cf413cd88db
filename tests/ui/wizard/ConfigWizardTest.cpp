// The configuration wizard and its pages, driven through the toolkit's events.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <wx/choice.h>
#include <wx/filepicker.h>
#include <wx/image.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "config/IconRegistry.h"
#include "engine/options/EtsOptionTable.h"
#include "engine/options/EtsTagSet.h"
#include "tests/support/ImageBytes.h"
#include "tests/support/KompaxTest.h"
#include "tests/ui/wizard/WizardTestSupport.h"
#include "ui/ConfigGrid.h"
#include "ui/Prefs.h"

using namespace wizard_test;
using Orvane::KompaxConfig;
using namespace Orvane;

namespace {

// Each test gets a fresh wizard. Its name rules come from `list`, and its last-output-folder
// callbacks read and write `lastDir`, so a test can preset the folder and check what the file
// output page stored. Tests that loop over cases build further wizards of their own and destroy
// each one themselves. Only this one is destroyed in TearDown.
class Wizard : public ::testing::Test {
protected:
    // The display check comes first, so that without a display nothing touches the toolkit. The
    // scratch folder and the built-in icons are set up before the wizard is built, so the wizard
    // is built with them in place.
    void SetUp() override {
        if (!HaveGui()) KOMPAX_SKIP_OR_FAIL("no display");
        ScratchDir();
        RegisterBuiltInIcons();
        wizard = new ConfigWizard(nullptr, ConfigWizard::kId);
        // The lambdas capture `this`, so the fixture must outlive every step that RunScripted
        // drives. That holds because each run ends inside the test body.
        wizard->m_services.names = &list;
        wizard->m_services.getLastOutputDir = [this] { return lastDir; };
        wizard->m_services.setLastOutputDir = [this](const wxString& d) { lastDir = d; };
    }
    // The wizard is destroyed, then the events still queued are handled, so the next test does not
    // start with events left over from this one.
    void TearDown() override {
        if (wizard != nullptr) wizard->Destroy();
        if (wxTheApp != nullptr) wxTheApp->ProcessPendingEvents();
    }
    // ClassOfShown gives the runtime class name of the current page, or an empty string when no
    // page is current. The tests compare it with names such as "UsagePage" and "ViewerPage".
    wxWindow* Shown() { return wizard->GetCurrentPage(); }
    std::string ClassOfShown() {
        return Shown() != nullptr ? wxString(Shown()->GetClassInfo()->GetClassName()).ToStdString()
                                  : "";
    }
    // Starts the wizard on a clone of `caller`, as the main window's Edit does.
    void Edit(const KompaxConfig& caller) {
        // The wizard works on a clone, so the caller's object stays as it was unless the wizard
        // finishes. NameChecks shows the use of m_oldName: the list holds "Mine", yet typing
        // "MINE" for a configuration called "Mine" is accepted rather than refused as in use.
        wizard->m_config = caller.Clone();
        wizard->m_oldName = caller.Name;
    }

    // `answers` records every message box the wizard shows, with its title and text, and answers
    // them from `queued`. The comment in CompressionButtonsTest gives the answer to Cancel's
    // question as yes when nothing is queued.
    ConfigWizard* wizard = nullptr;
    NameList list;
    wxString lastDir = "/tmp";
    Answers answers;
};

// This configuration has a name, an icon and one viewer (Acrobat 6). The name and icon leave the
// description page nothing to refuse, and the viewer leaves the viewer page nothing to refuse.
std::shared_ptr<KompaxConfig> NamedBasic(const char* name) {
    auto config = std::make_shared<KompaxConfig>();
    config->Name = name;
    config->IconName = "Orvane:apps";
    config->SetFlag(KompaxConfig::ViewerAcrobatSix, true);
    return config;
}

}  // namespace

// A new configuration opens in basic mode on UsagePage, with five page titles in the list, and the
// mode button offers advanced mode. Cancel asks "Abandon changes?" exactly once. The yes answer
// ends the run unfinished and not stuck.
TEST_F(Wizard, BasicStartShowsUsageAndFiveTitles) {
    std::vector<std::string> seen;
    int rows = 0;
    wxString label;
    RunResult r = RunScripted(*wizard, {[&] {
        seen.push_back(ClassOfShown());
        rows = static_cast<int>(wizard->GetPageListBox()->GetCount());
        label = wizard->GetModeButton()->GetLabel();
        Cancel(*wizard);
    }});
    EXPECT_FALSE(r.finished);
    EXPECT_FALSE(r.stuck);
    EXPECT_EQ(seen.at(0), "UsagePage");
    EXPECT_EQ(rows, 5);
    EXPECT_EQ(label, "Ad&vanced");
    ASSERT_EQ(answers.shown.size(), 1u);
    EXPECT_EQ(answers.shown[0].title, "Abandon changes?");
}

// The queued No answers the first Cancel's question, so the wizard stays on ViewerPage. The second
// Cancel takes the default yes and ends the run. The caller's name shows that the clone was
// edited, not the caller.
TEST_F(Wizard, CancelThenNoStaysThenYesEnds) {
    auto caller = NamedBasic("Mine");
    Edit(*caller);
    answers.queued = {wxID_NO};
    std::string afterNo;
    RunResult r = RunScripted(*wizard, {[&] { Next(*wizard); }, [&] { Cancel(*wizard); },
                                        [&] {
                                            afterNo = ClassOfShown();
                                            Cancel(*wizard);
                                        }});
    EXPECT_FALSE(r.finished);
    EXPECT_FALSE(r.stuck);
    EXPECT_EQ(afterNo, "ViewerPage");
    EXPECT_EQ(caller->Name, Orvane::RString("Mine"));
}

// The fields are looked up on pages that are built but never shown, because FindWindow searches a
// page's children whether or not the page is current.
TEST_F(Wizard, PasswordFieldsAreMasked) {
    for (wxWindow* page : {static_cast<wxWindow*>(wizard->m_securityBasicPage),
                           static_cast<wxWindow*>(wizard->m_securityAdvPage)}) {
        for (int id : {ID_PASSWORD, ID_OPEN_PASSWORD}) {
            auto* text = dynamic_cast<wxTextCtrl*>(page->FindWindow(id));
            ASSERT_NE(text, nullptr);
            EXPECT_TRUE(text->HasFlag(wxTE_PASSWORD)) << id;
        }
    }
}

// Each case sets the icon and then picks a usage. E-mail, web and print give an iconless
// configuration their own icon. Smallest gives none. An icon already set ("Orvane:apps") is kept
// even under e-mail. The icon is read on the next page, after Next has stored the usage page.
TEST_F(Wizard, UsageGivesIconOnlyToIconlessConfiguration) {
    struct Case {
        int usageRadio;
        const char* icon;
        const char* expected;
    } cases[] = {{ID_USAGE_EMAIL, "", "Orvane:mail"},
                 {ID_USAGE_WEB, "", "Orvane:web"},
                 {ID_USAGE_PRINT, "", "Orvane:print"},
                 {ID_USAGE_SMALLEST, "", ""},
                 {ID_USAGE_EMAIL, "Orvane:apps", "Orvane:apps"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.usageRadio);
        // This wizard is not given a configuration, so it edits the default one it built for
        // itself. m_config is therefore already set here and can be changed before the run.
        ConfigWizard* w = new ConfigWizard(nullptr, ConfigWizard::kId);
        w->m_config->IconName = c.icon;
        std::string icon = "?";
        RunScripted(*w, {[&] { ChooseRadio(w->m_usagePage, c.usageRadio); }, [&] { Next(*w); },
                         [&] {
                             icon = w->m_config->IconName.IsEmpty() ? ""
                                                                    : w->m_config->IconName.c_str();
                             Cancel(*w);
                         }});
        EXPECT_EQ(icon, c.expected);
        w->Destroy();
    }
}

// All six viewer boxes are cleared and Next is pressed. The wizard stays on ViewerPage with the
// quoted message. The bits check shows that the cleared boxes were still written into the wizard's
// copy, even though the step was refused.
TEST_F(Wizard, ViewerPageRefusesNoViewer) {
    std::string stayed;
    bool bitsClear = false;
    RunScripted(*wizard, {[&] { Next(*wizard); },
                          [&] {
                              for (int id : {ID_VIEWER_TIGER, ID_VIEWER_PANTHER, ID_VIEWER_IPHONE,
                                             ID_VIEWER_ACROBAT_FIVE, ID_VIEWER_ACROBAT_SIX,
                                             ID_VIEWER_ACROBAT_SEVEN}) {
                                  SetCheck(Shown(), id, false);
                              }
                              Next(*wizard);
                          },
                          [&] {
                              stayed = ClassOfShown();
                              bitsClear = true;
                              // The loop walks flag values from ViewerPanther to
                              // ViewerAcrobatSeven, so it needs the viewer flags to be consecutive
                              // numbers in that order.
                              for (int bit = KompaxConfig::ViewerPanther;
                                   bit <= KompaxConfig::ViewerAcrobatSeven; ++bit) {
                                  bitsClear = bitsClear && !wizard->m_config->HasFlag(bit);
                              }
                              Cancel(*wizard);
                          }});
    EXPECT_EQ(stayed, "ViewerPage");
    EXPECT_TRUE(bitsClear);
    ASSERT_GE(answers.shown.size(), 1u);
    EXPECT_EQ(answers.shown[0].text, "You must select at least one viewer.");
}

// Stored values no control shows: every page can be passed after at most one choice, each
// refusal names its reason, and Cancel then Yes ends the wizard with the caller's
// configuration untouched.
TEST_F(Wizard, TrapTable) {
    // make stores a value into the caller that no control can show. page names the class of the
    // page that must react to it. choose is the one action that gets past a refusal, and it is
    // null when no refusal is expected.
    struct Trap {
        const char* what;
        std::function<void(KompaxConfig&)> make;
        const char* page;          // class of the page that needs a choice
        const char* refusalTitle;  // empty: the page passes without one
        std::function<void(wxWindow*)> choose;
    };
    // Six traps: an out-of-range usage, a 56-bit key with and without encryption, 300 dpi colour,
    // LZW for mono images, and encryption with no password. Only the 56-bit key without encryption
    // and the 300 dpi colour are expected to pass with no message.
    const Trap traps[] = {
        {"usage 9", [](KompaxConfig& c) { c.Usage = 9; }, "UsagePage", "Choose a usage",
         [](wxWindow* p) { ChooseRadio(p, ID_USAGE_SCREEN); }},
        {"key length 56",
         [](KompaxConfig& c) {
             c.ApplyUsage();
             c.KeyLength = 56;
             c.SetFlag(KompaxConfig::Encrypt, true);
             c.OwnerPassword = "owner";
         },
         "SecurityAdvPage", "Compatibility required",
         [](wxWindow* p) { ChooseRadio(p, ID_KEY_128_BITS); }},
        {"key length 56 without encryption",
         [](KompaxConfig& c) {
             c.ApplyUsage();
             c.KeyLength = 56;
         },
         "SecurityAdvPage", "", nullptr},
        {"colour 300 dpi",
         [](KompaxConfig& c) {
             c.ApplyUsage();
             c.ColorResolution = Orvane::DotsPerInch(300);
         },
         "ColorImagesPage", "", nullptr},
        {"mono LZW",
         [](KompaxConfig& c) {
             c.ApplyUsage();
             c.MonoCompression = "LZWEncode";
         },
         "MonoImagesPage", "Choose a compression",
         [](wxWindow* p) { ChooseRadio(p, ID_COMPRESSION_CCITT); }},
        {"encryption without password",
         [](KompaxConfig& c) { c.SetFlag(KompaxConfig::Encrypt, true); }, "SecurityBasicPage",
         "Password required", [](wxWindow* p) { SetText(p, ID_PASSWORD, "pw"); }},
    };
    for (const Trap& trap : traps) {
        SCOPED_TRACE(trap.what);
        auto caller = NamedBasic("Trap");
        trap.make(*caller);
        // `before` is a clone taken before the wizard exists. It is compared at the end with the
        // caller, serialised in the same text form, to prove the caller was never written.
        const auto before = caller->Clone();
        ConfigWizard* w = new ConfigWizard(nullptr, ConfigWizard::kId);
        w->m_services.names = &list;
        w->m_config = caller->Clone();
        w->m_oldName = caller->Name;
        answers.shown.clear();
        std::vector<std::string> refusals;
        bool reachedDescription = false;
        std::vector<std::function<void()>> steps;
        // Next through the chain; at the trap page expect the refusal, choose once.
        for (int i = 0; i < 8; ++i) {
            steps.push_back([&, w] {
                const std::string page =
                    wxString(w->GetCurrentPage()->GetClassInfo()->GetClassName()).ToStdString();
                if (page == "DescriptionPage") {
                    reachedDescription = true;
                    return;
                }
                // The number of messages is taken before Next, so only the boxes raised by this
                // Next count as its refusals, not earlier ones or Cancel's question.
                const size_t messages = answers.shown.size();
                Next(*w);
                if (wxString(w->GetCurrentPage()->GetClassInfo()->GetClassName()).ToStdString() ==
                    page) {
                    for (size_t m = messages; m < answers.shown.size(); ++m) {
                        refusals.push_back(std::string(answers.shown[m].title.utf8_str()));
                    }
                    // On the trap page, the choice is made and Next is pressed again within the
                    // same step. If that second Next were also refused, the following step would
                    // record a second refusal, and the size-1 assertion below would fail.
                    if (page == trap.page && trap.choose) {
                        trap.choose(w->GetCurrentPage());
                        Next(*w);
                    }
                }
            });
        }
        steps.push_back([&, w] { Cancel(*w); });
        RunResult r = RunScripted(*w, steps);
        EXPECT_FALSE(r.finished);
        EXPECT_FALSE(r.stuck);
        EXPECT_TRUE(reachedDescription);
        // An empty refusalTitle means the page must take the stored value as it is. For the 300
        // dpi trap, StoredResolutionIsKeptByItsOwnButton shows how: a keep button.
        if (*trap.refusalTitle != '\0') {
            ASSERT_EQ(refusals.size(), 1u);
            EXPECT_EQ(refusals[0], trap.refusalTitle);
        } else {
            EXPECT_TRUE(refusals.empty()) << (refusals.empty() ? "" : refusals[0]);
        }
        // The last message must be Cancel's question. It is answered yes, so the run ends without
        // finishing, and the caller's text form still equals the one saved before the wizard
        // started.
        ASSERT_FALSE(answers.shown.empty());
        EXPECT_EQ(answers.shown.back().title, "Abandon changes?");
        std::string a, b;
        ASSERT_TRUE(caller->SaveToBytes(KompaxConfig::kFormText, a));
        ASSERT_TRUE(before->SaveToBytes(KompaxConfig::kFormText, b));
        EXPECT_EQ(a, b);
        w->Destroy();
    }
}

// 300 dpi has no fixed button on the colour page. The page shows the keep button, selected, with
// the stored value in its label, and passing the page leaves 300 dpi in the copy.
TEST_F(Wizard, StoredResolutionIsKeptByItsOwnButton) {
    auto caller = NamedBasic("Keep");
    // ApplyUsage on the caller puts the wizard into advanced mode, whose first page is the colour
    // images page. That is why the first step finds ID_RESOLUTION_KEEP on the shown page.
    caller->ApplyUsage();
    caller->ColorResolution = Orvane::DotsPerInch(300);
    Edit(*caller);
    wxString label;
    RunScripted(*wizard, {[&] {
                              auto* keep = dynamic_cast<wxRadioButton*>(
                                  Shown()->FindWindow(ID_RESOLUTION_KEEP));
                              // The label is recorded only when the keep button is both shown and
                              // selected. A hidden or unselected keep button leaves the label
                              // empty, and the equality below fails.
                              label = keep->IsShown() && keep->GetValue() ? keep->GetLabel() : "";
                              Next(*wizard);
                          },
                          [&] { Cancel(*wizard); }});
    EXPECT_EQ(label, "&Keep 300 dpi");
    EXPECT_TRUE(wizard->m_config->ColorResolution == Orvane::DotsPerInch(300));
}

// The steps pass the usage page and the viewer page, then untick "require open password" on the
// third page and press Next through the last two pages. The stale open password must be gone from
// the configuration and from the engine options, while the owner password stays.
TEST_F(Wizard, OpenPasswordCountsOnlyWhileAskedFor) {
    auto caller = NamedBasic("Locks");
    caller->SetFlag(KompaxConfig::Encrypt, true);
    caller->OwnerPassword = "owner";
    caller->OpenPassword = "stale";
    Edit(*caller);
    RunScripted(*wizard, {[&] { Next(*wizard); }, [&] { Next(*wizard); },
                          [&] {
                              SetCheck(Shown(), ID_REQUIRE_OPEN_PASSWORD, false);
                              Next(*wizard);
                          },
                          [&] { Next(*wizard); }, [&] { Next(*wizard); }});
    EXPECT_EQ(wizard->m_config->OpenPassword, "");
    // The tag set is built from the engine's option table and freed through TagSetFree when the
    // pointer goes out of scope. ToEngineOptions fills it, and Tag reads one tag back as a string.
    std::unique_ptr<EtsTagSet, TagSetFree> tags(etsopt_initialize(ets_option_table(), 0));
    ASSERT_TRUE(wizard->m_config->ToEngineOptions(tags.get()));
    EXPECT_EQ(Tag(tags.get(), "openPass"), "");
    EXPECT_EQ(Tag(tags.get(), "ownerPass"), "owner");
}

TEST_F(Wizard, NameChecks) {
    // Every case edits a configuration called "Mine" against a list holding "Mine" and "Other".
    // The cases are: empty, "a/b" with a slash, another configuration's name, the own name in
    // other letter case, and a new name.
    list.names = {"Mine", "Other"};
    struct Case {
        const char* typed;
        const char* title;  // empty: accepted
    } cases[] = {{"", "No configuration name"},
                 {"a/b", "Invalid name"},
                 {"Other", "Name in use"},
                 {"MINE", ""},
                 {"Fresh", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        auto caller = NamedBasic("Mine");
        ConfigWizard* w = new ConfigWizard(nullptr, ConfigWizard::kId);
        w->m_services.names = &list;
        w->m_config = caller->Clone();
        w->m_oldName = caller->Name;
        answers.shown.clear();
        wxString title;
        // The page list jumps straight to the description page, the last page. Next there is
        // Finish, so an accepted name sets r.finished. The window title is read after typing, to
        // show that it follows the name field, even when the name is empty.
        RunResult r = RunScripted(*w, {[&] { ChoosePageTitle(*w, "Description"); },
                                       [&] {
                                           SetText(w->GetCurrentPage(), ID_NAME, c.typed);
                                           title = w->GetTitle();
                                           Next(*w);
                                       },
                                       [&] { Cancel(*w); }});
        EXPECT_EQ(title, c.typed);
        // An accepted name finishes the run and is stored in the copy. A refused one leaves the
        // run unfinished, and the first message's title names the reason.
        if (*c.title == '\0') {
            EXPECT_TRUE(r.finished)
                << (answers.shown.empty() ? wxString("-") : answers.shown[0].text);
            EXPECT_EQ(w->m_config->Name, Orvane::RString(c.typed));
        } else {
            EXPECT_FALSE(r.finished);
            ASSERT_GE(answers.shown.size(), 1u);
            EXPECT_EQ(answers.shown[0].title, c.title);
        }
        w->Destroy();
    }
}

// The cases are: folder output with an empty folder, with and without a suffix; a relative folder;
// a suffix with a slash; an empty suffix while a suffix is asked for; and an accepted absolute
// folder with suffix "-small". Only the accepted case reaches DescriptionPage and stores its
// folder through setLastOutputDir.
TEST_F(Wizard, FileOutputRefusals) {
    struct Case {
        int radio;
        const char* folder;
        bool suffix;
        const char* text;
        const char* message;  // empty: accepted
    } cases[] = {
        {ID_SAVE_IN_FOLDER, "", false, "", "You must specify an output directory"},
        {ID_SAVE_IN_FOLDER, "", true, "", "You must specify an output directory"},
        {ID_SAVE_IN_FOLDER, "relative/out", false, "",
         "The output directory must be a full path, beginning with \"/\"."},
        {ID_SAVE_BESIDE_SOURCE, "", true, "a/b", "The file suffix must not contain \"/\"."},
        {ID_SAVE_BESIDE_SOURCE, "", true, "", "You must specify a file suffix"},
        {ID_SAVE_IN_FOLDER, "/tmp/out", true, "-small", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        ConfigWizard* w = new ConfigWizard(nullptr, ConfigWizard::kId);
        w->m_services.names = &list;
        w->m_services.setLastOutputDir = [this](const wxString& d) { lastDir = d; };
        w->m_config = NamedBasic("Out");
        answers.shown.clear();
        // lastDir is emptied before each case, so "/tmp/out" can only come from this case's
        // accepted Next, not from an earlier case or the fixture's "/tmp".
        lastDir = "";
        std::string after;
        RunScripted(
            *w,
            {[&] { ChoosePageTitle(*w, "File output"); },
             [&] {
                 ChooseRadio(w->GetCurrentPage(), c.radio);
                 auto* picker = dynamic_cast<wxDirPickerCtrl*>(
                     w->GetCurrentPage()->FindWindow(ID_OUTPUT_FOLDER));
                 picker->SetPath(c.folder);
                 SetCheck(w->GetCurrentPage(), ID_ADD_SUFFIX, c.suffix);
                 SetText(w->GetCurrentPage(), ID_SUFFIX, c.text);
                 Next(*w);
             },
             [&] {
                 after =
                     wxString(w->GetCurrentPage()->GetClassInfo()->GetClassName()).ToStdString();
                 Cancel(*w);
             }});
        if (*c.message == '\0') {
            EXPECT_EQ(after, "DescriptionPage");
            EXPECT_EQ(lastDir, "/tmp/out");
        } else {
            // A refused case stays on FileOutputPage. At least two messages are expected, the
            // refusal and then Cancel's question, and the refusal is the first.
            EXPECT_EQ(after, "FileOutputPage");
            ASSERT_GE(answers.shown.size(), 2u);
            EXPECT_EQ(answers.shown[0].text, c.message);
        }
        w->Destroy();
    }
}

// The mode button skips pages: Finish checks the whole copy and shows the first page
// that refuses.
TEST_F(Wizard, FinishChecksEveryPageOfTheMode) {
    // Encryption is set with no password. In advanced mode, the page list jumps to the description
    // page, and Next (Finish) there checks every page of the mode. It first warns, then gives the
    // password message, and then shows SecurityAdvPage, the page that refused, instead of
    // finishing.
    auto caller = NamedBasic("Skip");
    caller->SetFlag(KompaxConfig::Encrypt, true);
    Edit(*caller);
    std::string shownAfter;
    RunResult r = RunScripted(
        *wizard, {[&] { Click(wizard, wizard->GetModeButton()->GetId()); },
                  [&] { ChoosePageTitle(*wizard, "Description"); }, [&] { Next(*wizard); }, [&] {},
                  [&] {
                      shownAfter = ClassOfShown();
                      Cancel(*wizard);
                  }});
    EXPECT_FALSE(r.finished);
    ASSERT_GE(answers.shown.size(), 2u);
    EXPECT_EQ(answers.shown[0].title, "Warning");
    EXPECT_EQ(answers.shown[1].text, "A password is required when encrypting files.");
    EXPECT_EQ(shownAfter, "SecurityAdvPage");
}

// An icon name of "User:" with nothing after the prefix counts as no icon at Finish.
TEST_F(Wizard, FinishWithoutIconSaysSo) {
    auto caller = NamedBasic("NoIcon");
    caller->IconName = "User:";
    Edit(*caller);
    RunResult r = RunScripted(*wizard, {[&] { ChoosePageTitle(*wizard, "Description"); },
                                        [&] { Next(*wizard); }, [&] { Cancel(*wizard); }});
    EXPECT_FALSE(r.finished);
    ASSERT_GE(answers.shown.size(), 1u);
    EXPECT_EQ(answers.shown[0].title, "No icon selected");
}

namespace {

// ChooseQuality sets the choice and then sends wxEVT_CHOICE by hand, because
// wxChoice::SetSelection raises no event. Without that, the page's handler would not see the pick.
void ChooseQuality(wxWindow* page, int item) {
    auto* choice = dynamic_cast<wxChoice*>(page->FindWindow(ID_QUALITY_CHOICE));
    ASSERT_NE(choice, nullptr);
    choice->SetSelection(item);
    wxCommandEvent event(wxEVT_CHOICE, ID_QUALITY_CHOICE);
    event.SetEventObject(choice);
    event.SetInt(item);
    choice->GetEventHandler()->ProcessEvent(event);
}

// WritePng writes a 48x40 picture. One pixel value steps with x (0 to 235 for x from 0 to 47,
// still within a byte), so the icon is not a flat colour.
void WritePng(const std::string& path) {
    Orvane::IconImage image(48, 40, true);
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 48; ++x)
            image.SetPixel(x, y, 10, static_cast<std::uint8_t>(x * 5), 200);
    }
    std::string bytes;
    ASSERT_TRUE(image.EncodePng(bytes));
    std::ofstream(path, std::ios::binary) << bytes;
}

// The configuration list's own name rules, as the main window hands them to the wizard.
class TableNames : public Orvane::ConfigNameRules {
public:
    // TableNames adapts a ConfigGrid::Table to the wizard's name rules. Validity is the table's
    // static rule. "Unused" is checked against the names the table holds. Names are passed as
    // UTF-8.
    explicit TableNames(const Orvane::ConfigGrid::Table& table) : table_(table) {}
    bool IsValidName(const wxString& name) const override {
        return Orvane::ConfigGrid::Table::IsValidName(std::string(name.utf8_str()));
    }
    bool IsNameUnused(const wxString& name) const override {
        return table_.IsNameUnused(std::string(name.utf8_str()));
    }

private:
    // Only a reference is kept, so the table must outlive every wizard run that uses these rules.
    const Orvane::ConfigGrid::Table& table_;
};

// Added to the list (which saves it), read back by a new list over the same folder.
std::shared_ptr<KompaxConfig> SaveAndReload(Orvane::ConfigGrid::Table& list,
                                            const std::shared_ptr<KompaxConfig>& config) {
    // Add saves the configuration into the table's settings folder. A second table over that
    // folder loads the files again, and the row with the same name is returned. If no row matches,
    // the result is nullptr, which the callers assert against.
    EXPECT_TRUE(list.Add(config));
    Orvane::ConfigGrid::Table second(nullptr, list.GetSettingsFolder());
    EXPECT_TRUE(second.LoadSettingsFiles());
    for (int row = 0; row < second.GetNumberRows(); ++row) {
        auto found = second.GetConfigAt(row);
        if (found && found->Name == config->Name) return found;
    }
    return nullptr;
}

// Preferences as the application keeps them, in the scratch XDG config folder.
void UsePrefs(ConfigWizard& wizard, KompaxPrefs& prefs) {
    // Both lambdas capture `prefs` by reference, so the KompaxPrefs object must outlive the
    // wizard's run. Every stored folder goes through SetLastOutputDir, which must report success.
    wizard.m_services.getLastOutputDir = [&prefs] { return prefs.lastOutputDir; };
    wizard.m_services.setLastOutputDir = [&prefs](const wxString& d) {
        EXPECT_TRUE(prefs.SetLastOutputDir(d));
    };
}

// The text forms are compared, and then the flags, both passwords and the icon name are compared
// directly. The check holds whether or not the text form carries those fields.
void ExpectSameFields(const KompaxConfig& a, const KompaxConfig& b) {
    std::string x, y;
    ASSERT_TRUE(a.SaveToBytes(KompaxConfig::kFormText, x));
    ASSERT_TRUE(b.SaveToBytes(KompaxConfig::kFormText, y));
    EXPECT_EQ(x, y);
    EXPECT_EQ(a.Flags, b.Flags);
    EXPECT_EQ(a.OwnerPassword, b.OwnerPassword);
    EXPECT_EQ(a.OpenPassword, b.OpenPassword);
    EXPECT_EQ(a.IconName, b.IconName);
}

}  // namespace

// Advanced end to end. The mode click starts on the colour page. The steps then choose colour at
// 150 dpi JPEG High, mono at 300 dpi CCITT, pass the fonts page, set 128-bit encryption with no
// printing and both passwords, save to a folder with suffix, and add an icon file. The finished
// copy is then saved, reloaded and turned into engine tags.
TEST_F(Wizard, EndToEndAdvanced) {
    const std::string dir = ScratchDir();
    const std::string png = dir + "/logo.png";
    WritePng(png);
    const std::string out = dir + "/out";
    std::filesystem::create_directories(out);
    Orvane::ConfigGrid::Table table(nullptr, std::filesystem::path(dir) / "Settings");
    TableNames names(table);
    wizard->m_services.names = &names;
    KompaxPrefs prefs;
    UsePrefs(*wizard, prefs);
    wizard->m_config->Name = "Small";
    wxString iconReason;
    bool iconAdded = false;
    RunResult r = RunScripted(
        *wizard,
        {[&] { Click(wizard, wizard->GetModeButton()->GetId()); },
         [&] {
             ChooseRadio(Shown(), ID_RESOLUTION_150);
             ChooseRadio(Shown(), ID_COMPRESSION_JPEG);
             // Item 2 of the quality choice is the one that sets the slider to 90 (see
             // QualityChoiceAndSliderInStep). That is why both JPEG quality tags below expect
             // "90".
             ChooseQuality(Shown(), 2);
             Next(*wizard);
         },
         [&] {
             ChooseRadio(Shown(), ID_RESOLUTION_300);
             ChooseRadio(Shown(), ID_COMPRESSION_CCITT);
             Next(*wizard);
         },
         [&] { Next(*wizard); },
         [&] {
             SetCheck(Shown(), ID_SECURE, true);
             ChooseRadio(Shown(), ID_KEY_128_BITS);
             SetText(Shown(), ID_PASSWORD, "owner-pw");
             SetCheck(Shown(), ID_NO_PRINTING, true);
             SetCheck(Shown(), ID_REQUIRE_OPEN_PASSWORD, true);
             SetText(Shown(), ID_OPEN_PASSWORD, "open-pw");
             Next(*wizard);
         },
         [&] {
             ChooseRadio(Shown(), ID_SAVE_IN_FOLDER);
             dynamic_cast<wxDirPickerCtrl*>(Shown()->FindWindow(ID_OUTPUT_FOLDER))->SetPath(out);
             SetCheck(Shown(), ID_ADD_SUFFIX, true);
             SetText(Shown(), ID_SUFFIX, "-small");
             Next(*wizard);
         },
         [&] {
             // The icon is added on the description page before Finish. It is registered as
             // "User:logo" and copied as logo.png into the user icon directory, which the checks
             // below confirm.
             iconAdded = wizard->m_descriptionPage->AddIconFile(png, &iconReason);
             Next(*wizard);
         }});
    ASSERT_TRUE(iconAdded) << iconReason;
    ASSERT_TRUE(r.finished) << (answers.shown.empty() ? wxString("-") : answers.shown.back().text);
    KompaxConfig& c = *wizard->m_config;
    EXPECT_TRUE(c.HasFlag(KompaxConfig::AdvancedMode));
    EXPECT_EQ(c.IconName, Orvane::RString("User:logo"));
    EXPECT_EQ(c.OutputHandling, 1);
    EXPECT_EQ(c.OutputDestination, out);
    EXPECT_EQ(prefs.lastOutputDir, out);
    {
        // The preferences file itself is read, not just the in-memory prefs, to prove the last
        // output folder was written out as a "last_output_dir=" line.
        std::ifstream file(std::string(KompaxPrefs::DefaultStorePath().utf8_str()));
        std::stringstream text;
        text << file.rdbuf();
        EXPECT_NE(text.str().find("last_output_dir=" + out), std::string::npos) << text.str();
    }
    EXPECT_EQ(c.OutputSuffix, "-small");
    EXPECT_TRUE(std::filesystem::exists(Orvane::UserIconDirectory() / "logo.png"));

    auto reloaded = SaveAndReload(table, wizard->m_config);
    ASSERT_TRUE(reloaded);
    ExpectSameFields(c, *reloaded);

    std::unique_ptr<EtsTagSet, TagSetFree> tags(etsopt_initialize(ets_option_table(), 0));
    ASSERT_TRUE(reloaded->ToEngineOptions(tags.get()));
    const std::pair<const char*, const char*> expected[] = {{"ColorImageResolution", "150"},
                                                            {"ColorImageFilter", "DCTEncode"},
                                                            {"ColorImageJPEGQuality", "90"},
                                                            {"GrayImageJPEGQuality", "90"},
                                                            // JPEG 2000 was not shown: its
                                                            // quality is the usage's
                                                            {"ColorImageJPXQuality", "60"},
                                                            {"GrayImageJPXQuality", "60"},
                                                            {"MonoImageResolution", "300"},
                                                            {"MonoImageFilter", "CCITTFaxEncode"},
                                                            {"encrypt", "true"},
                                                            {"keyLength", "128"},
                                                            {"allowPrinting", "false"},
                                                            {"ownerPass", "owner-pw"},
                                                            {"openPass", "open-pw"}};
    // Every expected tag is compared, with the tag name streamed into the failure message, so one
    // run reports all mismatches.
    for (const auto& e : expected) EXPECT_EQ(Tag(tags.get(), e.first), e.second) << e.first;
}

// Basic end to end. The steps choose the e-mail usage, leave only Acrobat 6 ticked, and press Next
// through the security, file output and description pages to Finish. The configuration stays
// basic, takes the e-mail icon, and turns into 96 dpi JPEG colour and a 128-bit key with no open
// password.
TEST_F(Wizard, EndToEndBasic) {
    const std::string dir = ScratchDir();
    Orvane::ConfigGrid::Table table(nullptr, std::filesystem::path(dir) / "Settings");
    TableNames names(table);
    wizard->m_services.names = &names;
    wizard->m_config->Name = "Mailing";
    RunResult r = RunScripted(
        *wizard, {[&] {
                      ChooseRadio(Shown(), ID_USAGE_EMAIL);
                      Next(*wizard);
                  },
                  [&] {
                      for (int id : {ID_VIEWER_TIGER, ID_VIEWER_PANTHER, ID_VIEWER_IPHONE,
                                     ID_VIEWER_ACROBAT_FIVE, ID_VIEWER_ACROBAT_SEVEN}) {
                          SetCheck(Shown(), id, false);
                      }
                      SetCheck(Shown(), ID_VIEWER_ACROBAT_SIX, true);
                      Next(*wizard);
                  },
                  [&] { Next(*wizard); }, [&] { Next(*wizard); }, [&] { Next(*wizard); }});
    ASSERT_TRUE(r.finished) << (answers.shown.empty() ? wxString("-") : answers.shown.back().text);
    KompaxConfig& c = *wizard->m_config;
    EXPECT_FALSE(c.HasFlag(KompaxConfig::AdvancedMode));
    EXPECT_EQ(c.Usage, KompaxConfig::kUsageEmail);
    EXPECT_EQ(c.IconName, Orvane::RString("Orvane:mail"));
    // Flag bits 1 to 6 are checked as raw numbers: all are clear except bit 5, the one the single
    // ticked viewer sets.
    for (int bit = 1; bit <= 6; ++bit) EXPECT_EQ(c.HasFlag(bit), bit == 5) << bit;
    auto reloaded = SaveAndReload(table, wizard->m_config);
    ASSERT_TRUE(reloaded);
    ExpectSameFields(c, *reloaded);
    std::unique_ptr<EtsTagSet, TagSetFree> tags(etsopt_initialize(ets_option_table(), 0));
    ASSERT_TRUE(reloaded->ToEngineOptions(tags.get()));
    EXPECT_EQ(Tag(tags.get(), "ColorImageFilter"), "DCTEncode");
    EXPECT_EQ(Tag(tags.get(), "ColorImageResolution"), "96");
    EXPECT_EQ(Tag(tags.get(), "keyLength"), "128");
    EXPECT_EQ(Tag(tags.get(), "openPass"), "");
}

// The mode button stands at the left end of the button row, the navigation buttons at the
// right; the page list stands left of the page area.
TEST_F(Wizard, ModeButtonAtTheLeftEndOfTheButtonRow) {
    // Every rectangle is read while the wizard is running and laid out, before Cancel, so the
    // checks below compare real positions within the window.
    wxRect mode, back, next, cancel, list, page, client;
    RunScripted(*wizard, {[&] {
        client = wxRect(wxPoint(0, 0), wizard->GetClientSize());
        mode = wizard->GetModeButton()->GetRect();
        back = wizard->FindWindow(wxID_BACKWARD)->GetRect();
        next = wizard->FindWindow(wxID_FORWARD)->GetRect();
        cancel = wizard->FindWindow(wxID_CANCEL)->GetRect();
        list = wizard->GetPageListBox()->GetRect();
        page = Shown()->GetRect();
        Cancel(*wizard);
    }});
    ASSERT_FALSE(mode.IsEmpty());
    // Its border of 5 from the left edge, one row with the others.
    EXPECT_LE(mode.x, 15);
    EXPECT_EQ(mode.y, back.y);
    EXPECT_LT(mode.GetRight(), back.x);
    EXPECT_LT(back.GetRight(), next.x + 1);
    EXPECT_LT(next.GetRight(), cancel.x);
    // The navigation buttons at the right end, with a stretch between.
    EXPECT_GE(cancel.GetRight(), client.GetRight() - 20);
    EXPECT_GT(back.x - mode.GetRight(), 20);
    // The page list: left of the page area, 10 from the left edge.
    EXPECT_GE(list.x, 10);
    EXPECT_LE(list.x, 20);
    EXPECT_LT(list.GetRight(), page.x);
}

// In advanced mode there are six titles, the colour page is selected first, and the mode button
// reads "Basic". Back from the file output page goes to SecurityAdvPage, the page before it in the
// chain, not the page last visited. Switching back to basic asks nothing and opens UsagePage.
// There, Back from file output goes to SecurityBasicPage.
TEST_F(Wizard, AdvancedStartListAndBackChain) {
    auto caller = NamedBasic("Adv");
    caller->ApplyUsage();
    Edit(*caller);
    std::vector<std::string> pages;
    int rows = 0;
    wxString selected, label;
    RunScripted(*wizard, {[&] {
                              pages.push_back(ClassOfShown());
                              rows = static_cast<int>(wizard->GetPageListBox()->GetCount());
                              selected = wizard->GetPageListBox()->GetStringSelection();
                              label = wizard->GetModeButton()->GetLabel();
                              ChoosePageTitle(*wizard, "File output");
                          },
                          [&] { Back(*wizard); },
                          [&] {
                              pages.push_back(ClassOfShown());
                              // Back to basic: no question, the usage page.
                              Click(wizard, wizard->GetModeButton()->GetId());
                          },
                          [&] {
                              pages.push_back(ClassOfShown());
                              ChoosePageTitle(*wizard, "File output");
                          },
                          [&] { Back(*wizard); },
                          [&] {
                              pages.push_back(ClassOfShown());
                              Cancel(*wizard);
                          }});
    EXPECT_EQ(rows, 6);
    EXPECT_EQ(selected, "Color & Grayscale Images");
    EXPECT_EQ(label, "Basic");
    const std::vector<std::string> expected = {"ColorImagesPage", "SecurityAdvPage", "UsagePage",
                                               "SecurityBasicPage"};
    EXPECT_EQ(pages, expected);
}

// The two removal switches that do less than their labels say carry a note under the box
// (and as its tooltip) saying what the optimiser really does.
TEST_F(Wizard, MiscPageSaysWhatTheRemovalSwitchesDo) {
    // ApplyUsage makes the configuration advanced, so the page list offers "Fonts, Text, and
    // Misc.". A missing box is skipped, leaving its entries empty, and the later checks then fail
    // on those empty strings.
    auto caller = NamedBasic("Adv");
    caller->ApplyUsage();
    Edit(*caller);
    std::map<int, wxString> labels, tips, notes;
    RunScripted(*wizard,
                {[&] { ChoosePageTitle(*wizard, "Fonts, Text, and Misc."); },
                 [&] {
                     for (int id : {ID_REMOVE_PIECE_INFO, ID_REMOVE_METADATA, ID_REMOVE_STRUCTURE,
                                    ID_REMOVE_BASE14_FONTS}) {
                         wxWindow* box = Shown()->FindWindow(id);
                         if (box == nullptr) continue;
                         labels[id] = box->GetLabel();
                         tips[id] = box->GetToolTipText();
                         // The window made right after the box.
                         const wxWindowList& children = Shown()->GetChildren();
                         auto it = children.Find(box);
                         if (it != nullptr && it->GetNext() != nullptr) {
                             if (auto* text = dynamic_cast<wxStaticText*>(it->GetNext()->GetData()))
                                 notes[id] = text->GetLabel();
                         }
                     }
                     Cancel(*wizard);
                 }});
    EXPECT_EQ(labels[ID_REMOVE_STRUCTURE], "Remove &Tagging/Structure");
    EXPECT_EQ(labels[ID_REMOVE_BASE14_FONTS], "Remove Base14 &Fonts");
    EXPECT_NE(notes[ID_REMOVE_STRUCTURE].Find("Not done"), wxNOT_FOUND)
        << notes[ID_REMOVE_STRUCTURE];
    EXPECT_NE(tips[ID_REMOVE_STRUCTURE].Find("always kept"), wxNOT_FOUND);
    for (wxString text : {notes[ID_REMOVE_BASE14_FONTS], tips[ID_REMOVE_BASE14_FONTS]}) {
        // The note is wrapped with line breaks, so they become spaces before searching. The
        // tooltip goes through the same step, which leaves it unchanged when it has no breaks.
        text.Replace("\n", " ");  // the note is wrapped
        EXPECT_NE(text.Find("only embedded TrueType"), wxNOT_FOUND) << text;
        EXPECT_NE(text.Find("Type 1 and CFF"), wxNOT_FOUND) << text;
    }
    // The other two do what they say: no note.
    EXPECT_TRUE(notes[ID_REMOVE_PIECE_INFO].IsEmpty());
    EXPECT_TRUE(notes[ID_REMOVE_METADATA].IsEmpty());
}

// A stored JPEG quality of 10 is expected to show as Custom (item 4) with the slider at 20.
// Picking High sets the slider to 90. The slider at 75 selects Medium (item 1), and at 76 selects
// Custom again. Choosing Flate afterwards disables the slider.
TEST_F(Wizard, QualityChoiceAndSliderInStep) {
    auto caller = NamedBasic("Quality");
    caller->ApplyUsage();
    caller->ColorJPEGQuality = 10;
    Edit(*caller);
    struct Seen {
        int choice;
        int slider;
    };
    std::vector<Seen> seen;
    bool enabledWithFlate = true;
    auto record = [&] {
        auto* choice = dynamic_cast<wxChoice*>(Shown()->FindWindow(ID_QUALITY_CHOICE));
        auto* slider = dynamic_cast<wxSlider*>(Shown()->FindWindow(ID_QUALITY_SLIDER));
        seen.push_back({choice->GetSelection(), slider->GetValue()});
    };
    // moveSlider sends wxEVT_SLIDER by hand after SetValue, because wxSlider::SetValue raises no
    // event and the choice would otherwise not follow the slider.
    auto moveSlider = [&](int value) {
        auto* slider = dynamic_cast<wxSlider*>(Shown()->FindWindow(ID_QUALITY_SLIDER));
        slider->SetValue(value);
        wxCommandEvent event(wxEVT_SLIDER, ID_QUALITY_SLIDER);
        event.SetEventObject(slider);
        event.SetInt(value);
        slider->GetEventHandler()->ProcessEvent(event);
    };
    RunScripted(*wizard, {[&] {
                              record();  // Custom at 20
                              ChooseQuality(Shown(), 2);
                              record();  // High, 90
                              moveSlider(75);
                              record();  // Medium
                              moveSlider(76);
                              record();  // Custom
                              ChooseRadio(Shown(), ID_COMPRESSION_FLATE);
                              // An update-UI pass is forced before IsEnabled is read, so enabled
                              // states set by update-UI handlers reflect the Flate choice rather
                              // than the state before it.
                              Shown()->UpdateWindowUI(wxUPDATE_UI_RECURSE);
                              enabledWithFlate =
                                  Shown()->FindWindow(ID_QUALITY_SLIDER)->IsEnabled();
                              Next(*wizard);
                          },
                          [&] { Cancel(*wizard); }});
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].choice, 4);
    EXPECT_EQ(seen[0].slider, 20);
    EXPECT_EQ(seen[1].choice, 2);
    EXPECT_EQ(seen[1].slider, 90);
    EXPECT_EQ(seen[2].choice, 1);
    EXPECT_EQ(seen[3].choice, 4);
    EXPECT_FALSE(enabledWithFlate);
    // The quality moved is that of the compression shown (JPEG here: the viewers include
    // Acrobat 6), stored for colour and gray, also when Flate is chosen at the end; the
    // JPEG 2000 quality, not shown, keeps its value.
    EXPECT_EQ(wizard->m_config->ColorJPEGQuality, 76);
    EXPECT_EQ(wizard->m_config->GrayJPEGQuality, 76);
    EXPECT_EQ(wizard->m_config->ColorJPXQuality, caller->ColorJPXQuality);
    EXPECT_EQ(wizard->m_config->GrayJPXQuality, caller->GrayJPXQuality);
    EXPECT_EQ(wizard->m_config->ColorCompression, Orvane::RString("FlateEncode"));
}

// The first file is the PNG signature plus kMaxIconFileBytes more bytes, so it is four bytes over
// the limit and refused for its size. A text file named .png, and a missing file, are both refused
// with some reason. None of the three leaves a "User:big" icon.
TEST_F(Wizard, AddIconRefusesWhatIsNotASmallImage) {
    const std::string dir = ScratchDir();
    const std::string big = dir + "/big.png";
    {
        std::ofstream file(big, std::ios::binary);
        file << "\x89PNG";
        file << std::string(static_cast<size_t>(DescriptionPage::kMaxIconFileBytes), 'x');
    }
    const std::string text = dir + "/notes.png";
    std::ofstream(text) << "not an image";
    wxString reason;
    EXPECT_FALSE(wizard->m_descriptionPage->AddIconFile(big, &reason));
    EXPECT_EQ(reason, "The image file is too large for an icon.");
    EXPECT_FALSE(wizard->m_descriptionPage->AddIconFile(text, &reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_FALSE(wizard->m_descriptionPage->AddIconFile(dir + "/missing.png", &reason));
    EXPECT_FALSE(
        Orvane::GetIconRegistry().Contains(Orvane::VarString(Orvane::RString("User:big"))));
}

// A file of a few bytes can declare billions of pixels: every kind is judged by its header
// before anything decodes it, and a kind whose size cannot be read first is refused.
TEST_F(Wizard, AddIconRefusesDecompressionBombsBeforeDecoding) {
    namespace ib = kompax_test::image_bytes;
    // Each case's header declares a picture or frame size too large for an icon, except
    // "later.jpg", which is refused as not readable. Every case must be refused without
    // registering a "User:" icon under its stem.
    const std::string dir = ScratchDir();
    const struct {
        const char* file;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"bomb.gif", ib::Gif(1, 1, {{60000, 60000}}), "The image is too large for an icon."},
        {"frames.gif", ib::Gif(2000, 2000, {{1, 1}, {1, 1}}),
         "The image is too large for an icon."},
        {"bomb.bmp", ib::BmpInfo(50000, 50000) + std::string(64, '\0'),
         "The image is too large for an icon."},
        {"bomb.jpg", ib::Jpeg(0xC2, 65000, 65000), "The image is too large for an icon."},
        {"bomb.tif", ib::Tiff(false, 100000, 100000, true), "The image is too large for an icon."},
        {"bomb.pcx", ib::Pcx(60000, 60000), "The image is too large for an icon."},
        {"bomb.ico", ib::Ico({ib::Png(30000, 30000)}), "The image is too large for an icon."},
        {"later.jpg", ib::Jpeg(0xC0, 100, 0), nullptr},
        {"bomb.xpm", "/* XPM */\nstatic const char* n[] = {\"9999 9999 1 1\", \"a c #000\"};\n",
         "The image is too large for an icon."},
        {"bomb.tga", ib::Tga(60000, 60000, ""), "The image is too large for an icon."},
    };
    // The same reason variable is reused for each case, but each refusal is checked against its
    // own expected text or prefix, so a stale value from an earlier case cannot pass.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dir + "/" + c.file;
        std::ofstream(path, std::ios::binary) << c.bytes;
        wxString reason;
        EXPECT_FALSE(wizard->m_descriptionPage->AddIconFile(path, &reason));
        if (c.reason != nullptr)
            EXPECT_EQ(reason, c.reason);
        else
            EXPECT_TRUE(reason.StartsWith("The file is not an image that can be read")) << reason;
        const std::string stem = std::filesystem::path(c.file).stem().string();
        EXPECT_FALSE(
            Orvane::GetIconRegistry().Contains(Orvane::VarString(Orvane::RString("User:" + stem))));
    }
    // Small pictures of other kinds are taken, decoded by their own kind's decoder.
    wxImage small(24, 16);
    for (int x = 0; x < 24; ++x)
        for (int y = 0; y < 16; ++y) small.SetRGB(x, y, x * 10, 90, y * 15);
    ASSERT_TRUE(small.SaveFile(dir + "/pict-bmp.bmp", wxBITMAP_TYPE_BMP));
    wxString reason;
    EXPECT_TRUE(wizard->m_descriptionPage->AddIconFile(dir + "/pict-bmp.bmp", &reason)) << reason;
    EXPECT_TRUE(
        Orvane::GetIconRegistry().Contains(Orvane::VarString(Orvane::RString("User:pict-bmp"))));
    std::ofstream(dir + "/pixel.gif", std::ios::binary) << ib::OnePixelGif();
    EXPECT_TRUE(wizard->m_descriptionPage->AddIconFile(dir + "/pixel.gif", &reason)) << reason;
    // Also the kinds the program installs no decoder for at its start (each picture differs
    // from the others: an equal one would be answered by the name it was registered under).
    const std::string rgb("\xff\0\0\0\xff\0\0\0\xff\xff\xff\xff", 12);
    const std::pair<const char*, std::string> others[] = {
        {"pict-xpm.xpm", ib::Xpm("2 1 1 1", {"a c #00FF00", "aa"})},
        {"pict-tga.tga", ib::Tga(2, 2, rgb)},
        {"pict-ani.ani", ib::Ani({ib::Ico24(2, 2, std::string(rgb.rbegin(), rgb.rend()))})},
    };
    for (const auto& other : others) {
        std::ofstream(dir + "/" + other.first, std::ios::binary) << other.second;
        EXPECT_TRUE(wizard->m_descriptionPage->AddIconFile(dir + "/" + other.first, &reason))
            << other.first << ": " << reason;
        const std::string name = "User:" + std::filesystem::path(other.first).stem().string();
        EXPECT_TRUE(Orvane::GetIconRegistry().Contains(Orvane::VarString(Orvane::RString(name))))
            << name;
    }
}

// A new configuration's file output page offers the remembered folder ("/srv/outputs" from the
// fixture's callback), but with the picker disabled.
TEST_F(Wizard, NewConfigurationOffersTheLastOutputFolder) {
    lastDir = "/srv/outputs";
    wxString shown;
    bool enabled = true;
    RunScripted(*wizard, {[&] { ChoosePageTitle(*wizard, "File output"); },
                          [&] {
                              auto* picker = dynamic_cast<wxDirPickerCtrl*>(
                                  Shown()->FindWindow(ID_OUTPUT_FOLDER));
                              shown = picker->GetPath();
                              enabled = picker->IsEnabled();
                              Cancel(*wizard);
                          }});
    EXPECT_EQ(shown, "/srv/outputs");
    EXPECT_FALSE(enabled);
}

namespace {

// The radio button of a resolution table that shows the quantity (0: "Unchanged"), or the
// button that keeps a resolution no fixed button shows.
int ResolutionButton(bool downsample, const Orvane::Quantity& q,
                     const Orvane::ResolutionTable& table) {
    // ResolutionButton: rows pair a button id with a dpi value, and rows with value 0 are passed
    // over. For example, 150 dpi on the colour table gives the row whose value is 150. A value no
    // row has, such as 300 on the colour table, gives ID_RESOLUTION_KEEP.
    if (!downsample) return ID_RESOLUTION_UNCHANGED;
    for (const auto& row : table) {
        if (row.second != 0 && Orvane::DotsPerInch(row.second) == q) return row.first;
    }
    return ID_RESOLUTION_KEEP;
}

// The key of a control's state in a record of pages: "page:id".
std::string Key(const char* page, int id) {
    // Key("color", 7) gives "color:7", so the same control id on different pages keeps separate
    // entries.
    return std::string(page) + ":" + std::to_string(id);
}

}  // namespace

// Over every usage and viewer choice, chosen on the basic pages of a new configuration and
// then switched to advanced mode: the advanced pages show what the finished configuration
// holds once saved and read back, and it gives the engine the tags the basic answers give
// (the JPEG 2000 qualities aside: the colour page stores its one quality slider into them).
TEST_F(Wizard, AdvancedPagesAgreeWithTheBasicAnswersTable) {
    // Six usages times eight viewer sets make 48 configurations. All are saved into one settings
    // folder under names kept distinct by the `made` counter. Each is compared, after reloading,
    // with what the advanced pages showed and with what the basic answers give.
    const std::string dir = ScratchDir();
    Orvane::ConfigGrid::Table table(nullptr, std::filesystem::path(dir) / "TableSettings");
    TableNames names(table);
    // usageRadios is indexed by the usage value, so its order must follow the usage constants,
    // starting at index 0 for the value the loop begins with.
    const int usageRadios[] = {ID_USAGE_SMALLEST, ID_USAGE_SCREEN, ID_USAGE_EMAIL,
                               ID_USAGE_WEB,      ID_USAGE_PRINT,  ID_USAGE_KEEP_QUALITY};
    // Check box ids of the viewer page and their flag bits.
    const std::map<int, int> viewerBit = {
        {ID_VIEWER_PANTHER, KompaxConfig::ViewerPanther},
        {ID_VIEWER_TIGER, KompaxConfig::ViewerTiger},
        {ID_VIEWER_IPHONE, KompaxConfig::ViewerIPhone},
        {ID_VIEWER_ACROBAT_FIVE, KompaxConfig::ViewerAcrobatFive},
        {ID_VIEWER_ACROBAT_SIX, KompaxConfig::ViewerAcrobatSix},
        {ID_VIEWER_ACROBAT_SEVEN, KompaxConfig::ViewerAcrobatSeven}};
    const std::vector<std::vector<int>> viewerChoices = {
        {ID_VIEWER_ACROBAT_FIVE},
        {ID_VIEWER_ACROBAT_SIX},
        {ID_VIEWER_ACROBAT_SEVEN},
        {ID_VIEWER_TIGER},
        {ID_VIEWER_PANTHER},
        {ID_VIEWER_IPHONE},
        {ID_VIEWER_ACROBAT_SEVEN, ID_VIEWER_TIGER},
        {ID_VIEWER_ACROBAT_SEVEN, ID_VIEWER_IPHONE}};
    int made = 0;
    for (int usage = KompaxConfig::kUsageSmallest; usage <= KompaxConfig::kUsageKeepQuality;
         ++usage) {
        for (const auto& viewers : viewerChoices) {
            const std::string name =
                "Table " + std::to_string(usage) + "-" + std::to_string(made++);
            SCOPED_TRACE(name);
            KompaxConfig basic;
            basic.Usage = usage;
            for (const auto& row : viewerBit) basic.SetFlag(row.second, false);
            for (int id : viewers) basic.SetFlag(viewerBit.at(id), true);
            // `effective` is what the basic answers alone give. The reloaded configuration's
            // resolutions, colour compression and key length must match it.
            const auto effective = basic.CloneEffective();

            ConfigWizard* w = new ConfigWizard(nullptr, ConfigWizard::kId);
            w->m_services.names = &names;
            w->m_config->Name = name.c_str();
            // `on` records each control as it was shown: radio buttons by GetValue, check boxes by
            // GetValue. A control not found stays false.
            std::map<std::string, bool> on;  // "page:id" -> radio or box state
            auto record = [&](const char* page, std::initializer_list<int> ids) {
                for (int id : ids) {
                    wxWindow* c = w->GetCurrentPage()->FindWindow(id);
                    bool value = false;
                    if (auto* radio = dynamic_cast<wxRadioButton*>(c)) value = radio->GetValue();
                    if (auto* box = dynamic_cast<wxCheckBox*>(c)) value = box->GetValue();
                    on[Key(page, id)] = value;
                }
            };
            std::string switchedTo;
            RunResult r = RunScripted(
                *w,
                {[&] {
                     // The first two steps answer the basic pages the way `basic` was set up. The
                     // mode click then switches the wizard to advanced, so the recorded pages show
                     // what the switch derived from those answers.
                     ChooseRadio(w->GetCurrentPage(), usageRadios[usage]);
                     Next(*w);
                 },
                 [&] {
                     for (const auto& row : viewerBit)
                         SetCheck(w->GetCurrentPage(), row.first, false);
                     for (int id : viewers) SetCheck(w->GetCurrentPage(), id, true);
                     Next(*w);
                 },
                 [&] { Click(w, w->GetModeButton()->GetId()); },
                 [&] {
                     switchedTo = wxString(w->GetCurrentPage()->GetClassInfo()->GetClassName())
                                      .ToStdString();
                     record("color", {ID_RESOLUTION_UNCHANGED, ID_RESOLUTION_72, ID_RESOLUTION_96,
                                      ID_RESOLUTION_150, ID_RESOLUTION_200, ID_COMPRESSION_FLATE,
                                      ID_COMPRESSION_JPEG, ID_COMPRESSION_JPX});
                     Next(*w);
                 },
                 [&] {
                     record("mono", {ID_RESOLUTION_UNCHANGED, ID_RESOLUTION_72, ID_RESOLUTION_96,
                                     ID_RESOLUTION_200, ID_RESOLUTION_300, ID_RESOLUTION_KEEP,
                                     ID_COMPRESSION_FLATE, ID_COMPRESSION_CCITT});
                     Next(*w);
                 },
                 [&] {
                     record("misc", {ID_REMOVE_PIECE_INFO, ID_REMOVE_METADATA, ID_REMOVE_STRUCTURE,
                                     ID_REMOVE_BASE14_FONTS});
                     Next(*w);
                 },
                 [&] {
                     record("security", {ID_SECURE, ID_KEY_40_BITS, ID_KEY_128_BITS});
                     Next(*w);
                 },
                 [&] { Next(*w); }, [&] { Next(*w); }});
            ASSERT_TRUE(r.finished)
                << (answers.shown.empty() ? wxString("-") : answers.shown.back().text);
            EXPECT_EQ(switchedTo, "ColorImagesPage");
            auto saved = SaveAndReload(table, w->m_config);
            ASSERT_TRUE(saved);
            const KompaxConfig& s = *saved;
            EXPECT_TRUE(s.HasFlag(KompaxConfig::AdvancedMode));
            // The pages showed what was saved.
            const int colorButton =
                ResolutionButton(s.HasFlag(KompaxConfig::DownsampleColorImages), s.ColorResolution,
                                 Orvane::ColorResolutionTable());
            EXPECT_TRUE(on[Key("color", colorButton)]) << colorButton;
            const int colorFilter =
                s.ColorCompression == Orvane::RString("JPXEncode")   ? ID_COMPRESSION_JPX
                : s.ColorCompression == Orvane::RString("DCTEncode") ? ID_COMPRESSION_JPEG
                                                                     : ID_COMPRESSION_FLATE;
            EXPECT_TRUE(on[Key("color", colorFilter)]) << colorFilter;
            const int monoButton =
                ResolutionButton(s.HasFlag(KompaxConfig::DownsampleMonoImages), s.MonoResolution,
                                 Orvane::MonoResolutionTable());
            EXPECT_TRUE(on[Key("mono", monoButton)]) << monoButton;
            EXPECT_TRUE(on[Key("mono", s.MonoCompression == Orvane::RString("CCITTFaxEncode")
                                           ? ID_COMPRESSION_CCITT
                                           : ID_COMPRESSION_FLATE)]);
            EXPECT_EQ(on[Key("misc", ID_REMOVE_METADATA)], s.HasFlag(KompaxConfig::RemoveMetadata));
            EXPECT_EQ(on[Key("misc", ID_REMOVE_BASE14_FONTS)],
                      s.HasFlag(KompaxConfig::RemoveBase14Fonts));
            EXPECT_EQ(on[Key("security", ID_KEY_128_BITS)], s.KeyLength == 128);
            EXPECT_EQ(on[Key("security", ID_KEY_40_BITS)], s.KeyLength == 40);
            // What was saved is what the basic answers make.
            EXPECT_TRUE(s.ColorResolution == effective->ColorResolution);
            EXPECT_TRUE(s.MonoResolution == effective->MonoResolution);
            EXPECT_EQ(s.ColorCompression, effective->ColorCompression);
            EXPECT_EQ(s.KeyLength, effective->KeyLength);
            // And the engine gets the same tags, the qualities included.
            EXPECT_EQ(AllTags(s), AllTags(basic));
            w->Destroy();
        }
    }
}

// Back and forth between the modes: the advanced copy keeps its own edits while the usage and
// the viewers stay as they were, and is derived again from them once they change; what both
// modes edit (here the security) goes along with every switch.
TEST_F(Wizard, ModeSwitchesKeepAdvancedEditsUntilTheAnswersChange) {
    // `selected` returns the first of the given radio ids that is checked on the shown page, or 0
    // when none is.
    auto selected = [&](std::initializer_list<int> ids) {
        for (int id : ids) {
            auto* radio = dynamic_cast<wxRadioButton*>(Shown()->FindWindow(id));
            if (radio != nullptr && radio->GetValue()) return id;
        }
        return 0;
    };
    const std::initializer_list<int> colourIds = {ID_RESOLUTION_UNCHANGED, ID_RESOLUTION_72,
                                                  ID_RESOLUTION_96, ID_RESOLUTION_150,
                                                  ID_RESOLUTION_200};
    auto mode = [&] { Click(wizard, wizard->GetModeButton()->GetId()); };
    int first = 0, kept = 0, derived = 0;
    bool basicSecure = false, advancedSecure = true;
    // The steps switch to advanced and move colour from 72 to 150 dpi, then set encryption on the
    // security page and pass it. They switch to basic, where encryption shows as set, and turn
    // protection off. Back in advanced, 150 dpi is still there and encryption is off. Last, they
    // switch to basic, pick the e-mail usage, and switch to advanced again, where the colour is
    // derived anew.
    RunResult r =
        RunScripted(*wizard, {mode,
                              [&] {
                                  first = selected(colourIds);
                                  ChooseRadio(Shown(), ID_RESOLUTION_150);
                                  Next(*wizard);
                              },
                              [&] { ChoosePageTitle(*wizard, "Security"); },
                              [&] {
                                  SetCheck(Shown(), ID_SECURE, true);
                                  SetText(Shown(), ID_PASSWORD, "pw");
                                  // Next is needed here: leaving the page is what writes its state
                                  // into the copy, so without it the basic page would not see
                                  // encryption set.
                                  Next(*wizard);  // stores the page
                              },
                              mode,  // to basic: the usage page
                              [&] { ChoosePageTitle(*wizard, "Security"); },
                              [&] {
                                  basicSecure = wizard->m_config->HasFlag(KompaxConfig::Encrypt);
                                  ChooseRadio(Shown(), ID_PROTECT_NO);
                                  Next(*wizard);
                              },
                              mode,
                              [&] {
                                  kept = selected(colourIds);
                                  advancedSecure = wizard->m_config->HasFlag(KompaxConfig::Encrypt);
                                  mode();
                              },
                              [&] {
                                  ChooseRadio(Shown(), ID_USAGE_EMAIL);
                                  Next(*wizard);
                              },
                              mode,
                              [&] {
                                  derived = selected(colourIds);
                                  Cancel(*wizard);
                              }});
    EXPECT_FALSE(r.stuck);
    EXPECT_EQ(first, ID_RESOLUTION_72);  // the usage of a new configuration
    EXPECT_TRUE(basicSecure);            // ticked in advanced mode, shown in basic mode
    EXPECT_EQ(kept, ID_RESOLUTION_150);  // the advanced edit is still there
    EXPECT_FALSE(advancedSecure);
    // Changing the usage throws away the advanced edit of 150 dpi, and the resolution is derived
    // again from the e-mail usage as 96 dpi.
    EXPECT_EQ(derived, ID_RESOLUTION_96);  // derived from the e-mail usage
}
