// The configuration wizard driven as a user drives it: pointer clicks, wheel turns and keys
// through the X server (xdotool), message boxes shown for real and answered with the
// keyboard. Screenshots of the pages of both modes are kept under the build folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include <wx/choice.h>
#include <wx/dcclient.h>
#include <wx/image.h>
#include <wx/listctrl.h>
#include <wx/slider.h>
#include <wx/textctrl.h>

#include "config/IconRegistry.h"
#include "engine/options/EtsOptionTable.h"
#include "engine/options/EtsTagSet.h"
#include "jobs/PDFKompaxJob.h"
#include "tests/support/DisplayWait.h"
#include "tests/support/KompaxTest.h"
#include "tests/ui/wizard/RealInput.h"
#include "tests/ui/wizard/WizardTestSupport.h"
#include "ui/ConfigGrid.h"

using namespace wizard_test;
using Orvane::KompaxConfig;
using namespace Orvane;
using real_input::Driver;

namespace {

class WizardByHand : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveGui()) KOMPAX_SKIP_OR_FAIL("no display");
        // xdotool drives the pointer and keys, ImageMagick's import reads the display.
        for (const char* tool : {"xdotool", "import"}) {
            if (real_input::Shell(std::string("command -v ") + tool + " >/dev/null 2>&1")) continue;
            KOMPAX_SKIP_OR_FAIL(tool << " is missing");
        }
        ScratchDir();
        RegisterBuiltInIcons();
        answers.showForReal = true;
        wizard = new ConfigWizard(nullptr, ConfigWizard::kId);
        wizard->m_services.names = &names;
        wizard->m_services.getLastOutputDir = [] { return wxString("/tmp"); };
        wizard->m_services.setLastOutputDir = [](const wxString&) {};
        wizard->m_config->Name = "Untitled";
    }
    void TearDown() override {
        if (wizard != nullptr) wizard->Destroy();
        if (wxTheApp != nullptr) wxTheApp->ProcessPendingEvents();
    }

    // Runs the wizard modally while the script drives it from a thread of its own; true when
    // the wizard ended with Finish. A script that leaves the wizard open fails the test and
    // closes it.
    bool RunByHand(const std::function<void()>& script) {
        std::atomic<bool> done{false};
        std::thread user([&] {
            if (!drive.WaitSettled(wizard)) {
                ADD_FAILURE() << "the wizard was not shown";
            } else {
                script();
            }
            if (drive.Read<bool>([&] { return wizard->IsModal(); })) {
                ADD_FAILURE() << "the script left the wizard open on "
                              << drive.Read<std::string>([&] { return ShownClass(); });
                for (int i = 0; i < 3; ++i) drive.Keys("Escape");
                drive.OnGui([&] {
                    if (wizard->IsModal()) wizard->EndModal(wxID_CANCEL);
                });
            }
            done = true;
        });
        const bool finished = wizard->Run();
        // The script may still read the windows: the GUI thread keeps answering.
        while (!done) {
            wxTheApp->ProcessPendingEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        user.join();
        return finished;
    }

    // GUI thread only.
    std::string ShownClass() const {
        wxWizardPage* page = wizard->GetCurrentPage();
        return page != nullptr ? wxString(page->GetClassInfo()->GetClassName()).ToStdString()
                               : std::string();
    }
    wxWindow* Control(int id) {
        return drive.Read<wxWindow*>([&] { return wizard->GetCurrentPage()->FindWindow(id); });
    }
    bool IsOn(int id) {
        return drive.Read<bool>([&] {
            wxWindow* w = wizard->GetCurrentPage()->FindWindow(id);
            if (auto* radio = dynamic_cast<wxRadioButton*>(w)) return radio->GetValue();
            if (auto* box = dynamic_cast<wxCheckBox*>(w)) return box->GetValue();
            return false;
        });
    }
    bool WaitForPage(const std::string& page) {
        const bool shown = drive.WaitFor([&] { return ShownClass() == page; });
        EXPECT_TRUE(shown) << "waiting for " << page << ", shown "
                           << drive.Read<std::string>([&] { return ShownClass(); });
        drive.WaitFor([&] { return wizard->GetCurrentPage()->IsShownOnScreen(); });
        return shown;
    }
    void ClickControl(int id) {
        wxWindow* w = Control(id);
        ASSERT_NE(w, nullptr) << id;
        EXPECT_TRUE(drive.Click(w)) << id;
    }
    void ClickNext() {
        EXPECT_TRUE(
            drive.Click(drive.Read<wxWindow*>([&] { return wizard->FindWindow(wxID_FORWARD); })));
    }
    // The mode button, then OK in the real warning box (Return on its default button).
    void SwitchToAdvanced() {
        const size_t before = drive.Read<size_t>([&] { return answers.shown.size(); });
        EXPECT_TRUE(drive.Click(drive.Read<wxWindow*>([&] { return wizard->GetModeButton(); })));
        ASSERT_TRUE(drive.WaitFor([&] { return answers.shown.size() > before; }));
        EXPECT_EQ(drive.Read<wxString>([&] { return answers.shown.back().title; }), "Warning");
        ASSERT_TRUE(drive.FocusWindowTitled("Warning"));
        EXPECT_TRUE(drive.Keys("Return"));
    }
    // Cancel, then Yes in the real question.
    void CancelAndAbandon() {
        EXPECT_TRUE(
            drive.Click(drive.Read<wxWindow*>([&] { return wizard->FindWindow(wxID_CANCEL); })));
        ASSERT_TRUE(drive.FocusWindowTitled("Abandon changes?"));
        drive.Keys("alt+y");
        EXPECT_TRUE(drive.WaitFor([&] { return !wizard->IsModal(); }));
    }
    // Keeps a picture of the whole wizard as the display shows it.
    void Shot(const std::string& name) {
        // Two rounds of the event loop: pending redraws are done.
        drive.OnGui([] {});
        drive.OnGui([&] { wizard->Update(); });
        const std::string path = real_input::ScreenshotDir() + "/" + name + ".png";
        const wxRect rect = drive.Read<wxRect>([&] { return wizard->GetScreenRect(); });
        EXPECT_TRUE(real_input::SaveScreenshot(rect, path)) << path;
    }

    ConfigWizard* wizard = nullptr;
    NameList names;
    Answers answers;
    Driver drive;
};

// What a configuration runs with: its engine tags.
std::vector<std::pair<std::string, std::string>> TagsOf(const KompaxConfig& config) {
    std::unique_ptr<EtsTagSet, TagSetFree> tags(etsopt_initialize(ets_option_table(), 0));
    EXPECT_TRUE(config.ToEngineOptions(tags.get()));
    std::vector<std::pair<std::string, std::string>> out;
    for (const char* name : {"ColorImageResolution", "GrayImageResolution", "MonoImageResolution",
                             "ColorImageFilter", "MonoImageFilter", "DownsampleColorImages",
                             "encrypt", "keyLength", "allowPrinting", "ownerPass", "openPass"}) {
        out.emplace_back(name, Tag(tags.get(), name));
    }
    return out;
}

}  // namespace

// Security chosen on the basic pages reaches the advanced Security page and the output:
// New, Security: Yes, a password, "Do not allow printing", File output, Advanced, OK,
// Finish.
TEST_F(WizardByHand, BasicSecurityIsCarriedIntoAdvancedMode) {
    wizard->m_config->Name = "Basic Secure";
    bool secureTicked = false, printingTicked = false, acrobat5 = false;
    wxString password;
    const bool finished = RunByHand([&] {
        if (!WaitForPage("UsagePage")) return;
        Shot("basic-1-usage");
        ClickNext();
        if (!WaitForPage("ViewerPage")) return;
        Shot("basic-2-viewers");
        ClickNext();
        if (!WaitForPage("SecurityBasicPage")) return;
        ClickControl(ID_PROTECT_YES);
        ClickControl(ID_PASSWORD);  // the password field
        drive.Type("owner-pw");
        ClickControl(ID_NO_PRINTING);
        EXPECT_TRUE(drive.WaitFor([&] {
            return static_cast<wxTextCtrl*>(wizard->GetCurrentPage()->FindWindow(ID_PASSWORD))
                       ->GetValue() == "owner-pw";
        }));
        Shot("basic-3-security");
        ClickNext();
        if (!WaitForPage("FileOutputPage")) return;
        Shot("basic-4-file-output");
        SwitchToAdvanced();
        if (!WaitForPage("ColorImagesPage")) return;
        Shot("advanced-1-color-images");
        ClickNext();
        if (!WaitForPage("MonoImagesPage")) return;
        Shot("advanced-2-mono-images");
        ClickNext();
        if (!WaitForPage("MiscPage")) return;
        Shot("advanced-3-misc");
        ClickNext();
        if (!WaitForPage("SecurityAdvPage")) return;
        Shot("advanced-4-security");
        secureTicked = IsOn(ID_SECURE);
        printingTicked = IsOn(ID_NO_PRINTING);
        acrobat5 = IsOn(ID_KEY_128_BITS);
        password = drive.Read<wxString>([&] {
            return static_cast<wxTextCtrl*>(wizard->GetCurrentPage()->FindWindow(ID_PASSWORD))
                ->GetValue();
        });
        ClickNext();
        if (!WaitForPage("FileOutputPage")) return;
        Shot("advanced-5-file-output");
        ClickNext();
        if (!WaitForPage("DescriptionPage")) return;
        Shot("advanced-6-description");
        ClickNext();  // Finish
        drive.WaitFor([&] { return !wizard->IsModal(); });
    });
    EXPECT_TRUE(secureTicked);
    EXPECT_TRUE(printingTicked);
    EXPECT_TRUE(acrobat5);
    EXPECT_EQ(password, "owner-pw");
    ASSERT_TRUE(finished);

    // Saved by the configuration list and read back, it encrypts what it writes.
    const std::string dir = ScratchDir();
    Orvane::ConfigGrid::Table table(nullptr, std::filesystem::path(dir) / "SecureSettings");
    ASSERT_TRUE(table.Add(wizard->m_config));
    Orvane::ConfigGrid::Table reread(nullptr, table.GetSettingsFolder());
    ASSERT_TRUE(reread.LoadSettingsFiles());
    std::shared_ptr<KompaxConfig> saved;
    for (int row = 0; row < reread.GetNumberRows(); ++row) {
        if (reread.GetConfigAt(row)->Name == Orvane::RString("Basic Secure"))
            saved = reread.GetConfigAt(row);
    }
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->HasFlag(KompaxConfig::AdvancedMode));
    std::unique_ptr<EtsTagSet, TagSetFree> tags(etsopt_initialize(ets_option_table(), 0));
    ASSERT_TRUE(saved->ToEngineOptions(tags.get()));
    EXPECT_EQ(Tag(tags.get(), "encrypt"), "true");
    EXPECT_EQ(Tag(tags.get(), "allowPrinting"), "false");
    EXPECT_EQ(Tag(tags.get(), "ownerPass"), "owner-pw");
    EXPECT_EQ(Tag(tags.get(), "keyLength"), "128");
}

// The suffix typed on the file output page: "a/b" is refused with the message (answered with
// Return), "..small" typed over it is taken, and a job of the finished configuration places
// its output beside the input as report..small.pdf.
TEST_F(WizardByHand, ASuffixWithDotsIsTakenAndItsJobsUseIt) {
    wizard->m_config->Name = "Dotted";
    size_t messagesBefore = 0;
    wxString refusal;
    const bool finished = RunByHand([&] {
        for (const char* page : {"UsagePage", "ViewerPage", "SecurityBasicPage"}) {
            if (!WaitForPage(page)) return;
            ClickNext();
        }
        if (!WaitForPage("FileOutputPage")) return;
        ClickControl(ID_ADD_SUFFIX);
        // (The condition runs on the GUI thread: it reads the page itself.)
        const auto suffix = [&] {
            return static_cast<wxTextCtrl*>(wizard->GetCurrentPage()->FindWindow(ID_SUFFIX));
        };
        ASSERT_TRUE(drive.WaitFor([&] { return suffix()->IsEnabled(); }));
        ClickControl(ID_SUFFIX);
        drive.Keys("ctrl+a");
        drive.Type("a/b");
        messagesBefore = drive.Read<size_t>([&] { return answers.shown.size(); });
        ClickNext();
        ASSERT_TRUE(drive.WaitFor([&] { return answers.shown.size() > messagesBefore; }));
        refusal = drive.Read<wxString>([&] { return answers.shown.back().text; });
        ASSERT_TRUE(drive.FocusWindowTitled("Need suffix"));
        drive.Keys("Return");
        ASSERT_TRUE(drive.WaitFor([&] { return ShownClass() == "FileOutputPage"; }));
        ClickControl(ID_SUFFIX);
        drive.Keys("ctrl+a");
        drive.Type("..small");
        EXPECT_TRUE(drive.WaitFor([&] { return suffix()->GetValue() == "..small"; }));
        Shot("file-output-dotted-suffix");
        ClickNext();
        if (!WaitForPage("DescriptionPage")) return;
        ClickNext();  // Finish
        drive.WaitFor([&] { return !wizard->IsModal(); });
    });
    EXPECT_EQ(refusal, "The file suffix must not contain \"/\".");
    EXPECT_EQ(answers.shown.size(), messagesBefore + 1);
    ASSERT_TRUE(finished);
    const std::shared_ptr<KompaxConfig> made = wizard->m_config;
    EXPECT_TRUE(made->HasFlag(KompaxConfig::AddSuffix));
    EXPECT_EQ(made->OutputSuffix, "..small");

    // A job of that configuration takes the suffix.
    const std::filesystem::path folder = std::filesystem::path(ScratchDir()) / "dotted";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(std::string(KOMPAX_SOURCE_DIR) + "/tests/fixtures/engine/plain.pdf",
                               folder / "report.pdf");
    auto job = std::make_shared<Orvane::PDFKompaxJob>(
        Orvane::FileManager::File((folder / "report.pdf").string()), made, false, nullptr);
    job->Execute();
    EXPECT_EQ(job->GetResult(), Orvane::Queue::Job::kSuccess);
    ASSERT_TRUE(job->GetOutput());
    EXPECT_EQ(job->GetOutput()->GetPath(), (folder / "report..small.pdf").string());
}

// New, usage "Send to others via email", Advanced: the image pages show the resolution the
// configuration then runs with (96 dpi for that usage), and the saved configuration runs
// as the basic answers would.
TEST_F(WizardByHand, AdvancedPagesShowWhatTheChosenUsageDoes) {
    wizard->m_config->Name = "Mail Advanced";
    bool color96 = false, color72 = true, mono96 = false;
    const bool finished = RunByHand([&] {
        if (!WaitForPage("UsagePage")) return;
        ClickControl(ID_USAGE_EMAIL);
        ClickNext();
        if (!WaitForPage("ViewerPage")) return;
        ClickNext();
        if (!WaitForPage("SecurityBasicPage")) return;
        ClickNext();
        if (!WaitForPage("FileOutputPage")) return;
        ClickNext();
        if (!WaitForPage("DescriptionPage")) return;
        Shot("basic-5-description");
        SwitchToAdvanced();
        if (!WaitForPage("ColorImagesPage")) return;
        Shot("advanced-1-color-images-after-email");
        color96 = IsOn(ID_RESOLUTION_96);
        color72 = IsOn(ID_RESOLUTION_72);
        ClickNext();
        if (!WaitForPage("MonoImagesPage")) return;
        mono96 = IsOn(ID_RESOLUTION_96);
        for (const char* page :
             {"MiscPage", "SecurityAdvPage", "FileOutputPage", "DescriptionPage"}) {
            ClickNext();
            if (!WaitForPage(page)) return;
        }
        ClickNext();  // Finish
        drive.WaitFor([&] { return !wizard->IsModal(); });
    });
    EXPECT_TRUE(color96);
    EXPECT_FALSE(color72);
    EXPECT_TRUE(mono96);
    ASSERT_TRUE(finished);
    const KompaxConfig& made = *wizard->m_config;
    EXPECT_TRUE(made.HasFlag(KompaxConfig::AdvancedMode));
    EXPECT_EQ(made.Usage, 2);
    EXPECT_TRUE(made.ColorResolution == Orvane::DotsPerInch(96));
    // The same answers left in basic mode run the same way.
    KompaxConfig basic;
    basic.Usage = KompaxConfig::kUsageEmail;
    EXPECT_EQ(TagsOf(made), TagsOf(basic));
}

// A configuration made in basic mode ("Read on a computer monitor" for Acrobat 7: 72 dpi,
// JPEG 2000 at the usage's quality 75), opened, switched to Advanced and finished without a
// change: the colour page shows that quality, and the result runs exactly as before (every
// engine tag the same, so the same output bytes).
TEST_F(WizardByHand, AnAdvancedFinishWithoutAChangeRunsAsTheBasicAnswersDid) {
    KompaxConfig basic;
    basic.Name = "Screen";
    basic.Usage = KompaxConfig::kUsageScreen;
    basic.SetFlag(KompaxConfig::ViewerAcrobatSeven, true);
    basic.ColorJPEGQuality = 80;  // what a new configuration holds
    basic.GrayJPEGQuality = 80;
    wizard->m_config = basic.Clone();
    wizard->m_oldName = basic.Name;
    int slider = 0;
    wxString choice;
    bool sliderEnabled = false, jpx = false, dpi72 = false;
    const bool finished = RunByHand([&] {
        if (!WaitForPage("UsagePage")) return;
        SwitchToAdvanced();
        if (!WaitForPage("ColorImagesPage")) return;
        drive.OnGui([&] { wizard->GetCurrentPage()->UpdateWindowUI(wxUPDATE_UI_RECURSE); });
        Shot("advanced-1-color-images-of-basic-screen");
        jpx = IsOn(ID_COMPRESSION_JPX);
        dpi72 = IsOn(ID_RESOLUTION_72);
        drive.OnGui([&] {
            auto* s =
                static_cast<wxSlider*>(wizard->GetCurrentPage()->FindWindow(ID_QUALITY_SLIDER));
            auto* c =
                static_cast<wxChoice*>(wizard->GetCurrentPage()->FindWindow(ID_QUALITY_CHOICE));
            slider = s->GetValue();
            sliderEnabled = s->IsEnabled();
            choice = c->GetStringSelection();
        });
        for (const char* page : {"MonoImagesPage", "MiscPage", "SecurityAdvPage", "FileOutputPage",
                                 "DescriptionPage"}) {
            ClickNext();
            if (!WaitForPage(page)) return;
        }
        ClickNext();  // Finish
        drive.WaitFor([&] { return !wizard->IsModal(); });
    });
    EXPECT_TRUE(jpx);
    EXPECT_TRUE(dpi72);
    EXPECT_EQ(slider, 75);
    EXPECT_EQ(choice, "Medium");
    EXPECT_TRUE(sliderEnabled);
    ASSERT_TRUE(finished);
    const KompaxConfig& made = *wizard->m_config;
    EXPECT_TRUE(made.HasFlag(KompaxConfig::AdvancedMode));
    EXPECT_EQ(AllTags(made), AllTags(basic));
}

// The darkest pixel of a window as the display shows it (0 black, 255 white): the ink of a
// usable control's text, or the lighter grey of one that is not usable. GUI thread not held.
int DarkestInk(Driver& drive, wxWindow* window, const std::string& name) {
    const std::string path = real_input::ScreenshotDir() + "/" + name + ".png";
    if (!real_input::SaveScreenshot(drive.Read<wxRect>([&] { return window->GetScreenRect(); }),
                                    path))
        return -1;
    wxImage shot(path, wxBITMAP_TYPE_PNG);
    if (!shot.IsOk()) return -1;
    int darkest = 255;
    for (int y = 0; y < shot.GetHeight(); ++y)
        for (int x = 0; x < shot.GetWidth(); ++x)
            darkest = std::min(darkest,
                               (shot.GetRed(x, y) + shot.GetGreen(x, y) + shot.GetBlue(x, y)) / 3);
    return darkest;
}

// The colour page of a configuration made in basic mode (JPEG 2000 at 75), reached with the
// mode button: the quality choice and the slider are usable from the moment the page is
// shown (the dialog had updated its hidden pages when it was shown, before the page held
// the configuration), and the screen draws the choice so; Flate, clicked, greys them,
// JPEG 2000 clicked again makes them usable again.
TEST_F(WizardByHand, ColourQualityIsUsableAsSoonAsTheAdvancedPageShows) {
    KompaxConfig basic;
    basic.Name = "Screen";
    basic.Usage = KompaxConfig::kUsageScreen;
    basic.SetFlag(KompaxConfig::ViewerAcrobatSeven, true);
    wizard->m_config = basic.Clone();
    wizard->m_oldName = basic.Name;
    // What the page holds when the toolkit has shown it, before any idle round.
    struct Controls {
        bool seen = false, choice = false, slider = false;
    } atShow;
    wizard->Bind(wxEVT_WIZARD_PAGE_SHOWN, [&](wxWizardEvent& event) {
        event.Skip();
        if (event.GetPage() != static_cast<wxWizardPage*>(wizard->m_colorImagesPage) || atShow.seen)
            return;
        atShow = {true, event.GetPage()->FindWindow(ID_QUALITY_CHOICE)->IsEnabled(),
                  event.GetPage()->FindWindow(ID_QUALITY_SLIDER)->IsEnabled()};
    });
    const auto enabled = [&](int id) {
        return drive.Read<bool>(
            [&] { return wizard->GetCurrentPage()->FindWindow(id)->IsEnabled(); });
    };
    const auto settle = [&] {
        // Idle rounds of the modal loop, then a moment for the display to draw.
        drive.OnGui([] {});
        drive.OnGui([&] { wizard->Update(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        drive.OnGui([] {});
    };
    bool choiceShown = false, sliderShown = false, choiceWithFlate = true, sliderWithFlate = true;
    bool choiceAgain = false;
    int inkShown = -1, inkFlate = -1, inkAgain = -1, inkLabel = -1;
    wxString selection;
    RunByHand([&] {
        if (!WaitForPage("UsagePage")) return;
        SwitchToAdvanced();
        if (!WaitForPage("ColorImagesPage")) return;
        settle();
        choiceShown = enabled(ID_QUALITY_CHOICE);
        sliderShown = enabled(ID_QUALITY_SLIDER);
        selection = drive.Read<wxString>([&] {
            return static_cast<wxChoice*>(wizard->GetCurrentPage()->FindWindow(ID_QUALITY_CHOICE))
                ->GetStringSelection();
        });
        inkShown = DarkestInk(drive, Control(ID_QUALITY_CHOICE), "quality-choice-shown");
        // The JPEG 2000 button with its label: the ink of a usable control's text here.
        inkLabel = DarkestInk(drive, Control(ID_COMPRESSION_JPX), "quality-jpx-label");
        ClickControl(ID_COMPRESSION_FLATE);
        drive.WaitFor([&] {
            return static_cast<wxRadioButton*>(
                       wizard->GetCurrentPage()->FindWindow(ID_COMPRESSION_FLATE))
                ->GetValue();
        });
        settle();
        choiceWithFlate = enabled(ID_QUALITY_CHOICE);
        sliderWithFlate = enabled(ID_QUALITY_SLIDER);
        inkFlate = DarkestInk(drive, Control(ID_QUALITY_CHOICE), "quality-choice-flate");
        ClickControl(ID_COMPRESSION_JPX);
        drive.WaitFor([&] {
            return static_cast<wxRadioButton*>(
                       wizard->GetCurrentPage()->FindWindow(ID_COMPRESSION_JPX))
                ->GetValue();
        });
        settle();
        choiceAgain = enabled(ID_QUALITY_CHOICE);
        inkAgain = DarkestInk(drive, Control(ID_QUALITY_CHOICE), "quality-choice-again");
        CancelAndAbandon();
    });
    ASSERT_TRUE(atShow.seen);
    EXPECT_TRUE(atShow.choice) << "the quality choice was shown unusable";
    EXPECT_TRUE(atShow.slider) << "the quality slider was shown unusable";
    EXPECT_TRUE(choiceShown);
    EXPECT_TRUE(sliderShown);
    EXPECT_EQ(selection, "Medium");
    EXPECT_FALSE(choiceWithFlate);
    EXPECT_FALSE(sliderWithFlate);
    EXPECT_TRUE(choiceAgain);
    // On the screen: the choice's text as dark as a usable radio button's, lighter with Flate.
    ASSERT_GE(inkLabel, 0);
    EXPECT_LE(inkShown, inkLabel + 15) << "the choice is drawn grey";
    EXPECT_GT(inkFlate, inkLabel + 40) << "the choice is not drawn grey with Flate";
    EXPECT_LE(inkAgain, inkLabel + 15);
}

// Back is there only where a page has one before it: not on the first page of a mode reached
// with the mode button (the toolkit's own rule offers it on every page but the one the run
// started on, and a click there ended the wizard past the checks of Finish), yes on the page
// after it. The run starts in advanced mode and switches to basic mode and back.
TEST_F(WizardByHand, ClickBackIsOffOnTheFirstPageOfEachMode) {
    KompaxConfig advanced;
    advanced.Name = "Screen";
    advanced.Usage = KompaxConfig::kUsageScreen;
    advanced.SetFlag(KompaxConfig::ViewerAcrobatSeven, true);
    advanced.ApplyUsage();
    ASSERT_TRUE(advanced.HasFlag(KompaxConfig::AdvancedMode));
    wizard->m_config = advanced.Clone();
    wizard->m_oldName = advanced.Name;
    const auto backEnabled = [&] {
        drive.OnGui([] {});
        return drive.Read<bool>([&] { return wizard->FindWindow(wxID_BACKWARD)->IsEnabled(); });
    };
    // A click on Back where it is off leaves the wizard open on the page.
    const auto clickBackStays = [&](const std::string& page) {
        EXPECT_TRUE(
            drive.Click(drive.Read<wxWindow*>([&] { return wizard->FindWindow(wxID_BACKWARD); })));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return drive.Read<bool>([&] { return wizard->IsModal() && ShownClass() == page; });
    };
    std::map<std::string, bool> back;
    std::map<std::string, bool> stayed;
    RunByHand([&] {
        if (!WaitForPage("ColorImagesPage")) return;
        back["first page of the run"] = backEnabled();
        ClickNext();
        if (!WaitForPage("MonoImagesPage")) return;
        back["page after it"] = backEnabled();
        // To basic mode (no question in advanced mode), then back to advanced mode.
        EXPECT_TRUE(drive.Click(drive.Read<wxWindow*>([&] { return wizard->GetModeButton(); })));
        if (!WaitForPage("UsagePage")) return;
        back["basic mode's first page"] = backEnabled();
        Shot("basic-first-page-after-switch");
        if (!back["basic mode's first page"]) stayed["UsagePage"] = clickBackStays("UsagePage");
        SwitchToAdvanced();
        if (!WaitForPage("ColorImagesPage")) return;
        back["advanced mode's first page"] = backEnabled();
        Shot("advanced-first-page-after-switch");
        if (!back["advanced mode's first page"])
            stayed["ColorImagesPage"] = clickBackStays("ColorImagesPage");
        CancelAndAbandon();
    });
    EXPECT_EQ(back, (std::map<std::string, bool>{{"first page of the run", false},
                                                 {"page after it", true},
                                                 {"basic mode's first page", false},
                                                 {"advanced mode's first page", false}}));
    EXPECT_EQ(stayed,
              (std::map<std::string, bool>{{"UsagePage", true}, {"ColorImagesPage", true}}));
}

// A name longer than the field's default width is shown whole: "Basic Email Secure" is not
// cut at its start. The field's pixels are read from the display.
TEST_F(WizardByHand, NameFieldShowsTheWholeName) {
    const wxString name = "Basic Email Secure";
    int inkLeft = -1, inkRight = -1, textWidth = 0, fieldWidth = 0;
    RunByHand([&] {
        if (!WaitForPage("UsagePage")) return;
        // The page list's last row, reached with the keyboard.
        drive.OnGui([&] { wizard->GetPageListBox()->SetFocus(); });
        drive.Keys("End");
        if (!WaitForPage("DescriptionPage")) return;
        ClickControl(ID_NAME);
        drive.Keys("ctrl+a");
        drive.Type(std::string(name.utf8_str()));
        drive.WaitFor([&] {
            return static_cast<wxTextCtrl*>(wizard->GetCurrentPage()->FindWindow(ID_NAME))
                       ->GetValue() == name;
        });
        drive.Keys("End");
        Shot("description-long-name");
        wxWindow* field = Control(ID_NAME);
        const std::string path = real_input::ScreenshotDir() + "/name-field.png";
        ASSERT_TRUE(real_input::SaveScreenshot(
            drive.Read<wxRect>([&] { return field->GetScreenRect(); }), path));
        drive.OnGui([&] {
            wxClientDC dc(field);
            dc.SetFont(field->GetFont());
            textWidth = dc.GetTextExtent(name).GetWidth();
            fieldWidth = field->GetSize().GetWidth();
        });
        // The ink of the text: columns holding pixels much darker than the field's
        // background, in the middle rows (the frame is left out).
        wxImage shot(path, wxBITMAP_TYPE_PNG);
        ASSERT_TRUE(shot.IsOk());
        const int h = shot.GetHeight();
        for (int x = 4; x < shot.GetWidth() - 4; ++x) {
            for (int y = h / 4; y < h * 3 / 4; ++y) {
                const int lum = (shot.GetRed(x, y) + shot.GetGreen(x, y) + shot.GetBlue(x, y)) / 3;
                if (lum < 110) {
                    if (inkLeft < 0) inkLeft = x;
                    inkRight = x;
                }
            }
        }
        CancelAndAbandon();
    });
    ASSERT_GT(textWidth, 0);
    EXPECT_GT(fieldWidth, textWidth) << "the field is narrower than the name";
    // All of the name's ink is there: its span is about the text's width (a cut name shows
    // less than the field), and it starts near the field's left edge.
    ASSERT_GE(inkLeft, 0);
    EXPECT_GE(inkRight - inkLeft + 1, textWidth * 9 / 10)
        << "ink from " << inkLeft << " to " << inkRight << ", text " << textWidth;
    EXPECT_LT(inkLeft, 20);
}

// The icon list scrolls with the mouse wheel (buttons 5 and 4).
TEST_F(WizardByHand, IconListScrollsWithTheWheel) {
    // Enough icons for several rows in the list.
    Orvane::IconRegistry& registry = Orvane::GetIconRegistry();
    for (int i = 0; i < 40; ++i) {
        const std::string name = "Orvane:extra" + std::to_string(100 + i);
        if (registry.Contains(Orvane::VarString(Orvane::RString(name.c_str())))) continue;
        Orvane::IconImage image(32, 32, true);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                image.SetPixel(x, y, static_cast<std::uint8_t>(i * 6), 120,
                               static_cast<std::uint8_t>(255 - i * 6));
        registry.Register(image, Orvane::RString(name.c_str()));
    }
    wizard->Destroy();
    wizard = new ConfigWizard(nullptr, ConfigWizard::kId);
    wizard->m_services.names = &names;
    wizard->m_config->Name = "Wheel";
    wizard->m_config->IconName = "Orvane:apps";
    int top0 = -1, topDown = -1, topUp = -1;
    // GUI thread: the first item whose rectangle reaches into the visible area.
    auto firstShown = [&] {
        auto* icons = static_cast<wxListCtrl*>(wizard->GetCurrentPage()->FindWindow(ID_ICONS));
        for (long i = 0; i < icons->GetItemCount(); ++i) {
            wxRect r;
            if (icons->GetItemRect(i, r) && r.GetBottom() >= 0 && r.GetRight() >= 0)
                return static_cast<int>(i);
        }
        return -1;
    };
    auto topItem = [&] { return drive.Read<int>(firstShown); };
    RunByHand([&] {
        if (!WaitForPage("UsagePage")) return;
        drive.OnGui([&] { wizard->GetPageListBox()->SetFocus(); });
        drive.Keys("End");
        if (!WaitForPage("DescriptionPage")) return;
        wxWindow* icons = Control(ID_ICONS);
        top0 = topItem();
        drive.Click(icons, 5, 3);
        drive.WaitFor([&] { return firstShown() != top0; }, 10);
        topDown = topItem();
        Shot("description-icons-scrolled");
        drive.Click(icons, 4, 3);
        drive.WaitFor([&] { return firstShown() == top0; }, 10);
        topUp = topItem();
        CancelAndAbandon();
    });
    EXPECT_EQ(top0, 0);
    EXPECT_GT(topDown, top0) << "the wheel did not scroll the icons down";
    EXPECT_EQ(topUp, top0) << "the wheel did not scroll the icons back up";
}
