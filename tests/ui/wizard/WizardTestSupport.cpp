/*
 * Starts the wx toolkit once for the whole test binary through a googletest global environment,
 * but only when a display answers, and reports the outcome through HaveGui. Tests drive a
 * ConfigWizard by giving RunScripted a list of steps. Each step is posted with CallAfter, so it
 * runs inside the wizard's own modal loop, where Click, ChooseRadio, SetCheck and the other
 * helpers send the same command events a user's action would. Answers hooks every other modal
 * dialog, records it and returns an answer. ScratchDir points the XDG folders at a temporary
 * folder, and AllTags turns a configuration into a map of engine tags for comparison.
 */
#include "tests/ui/wizard/WizardTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>
#include <unistd.h>

#include <wx/button.h>
#include <wx/image.h>
#include <wx/init.h>

#include "config/IconRegistry.h"
#include "engine/options/EtsOptionTable.h"
#include "tests/support/DisplayWait.h"

namespace wizard_test {

namespace {

// Stays false when there is no display or startup failed, so tests can check HaveGui and skip.
bool g_gui = false;
// Set once per process, so every later ScratchDir call returns the folder made by the first call.
std::string g_scratch;

class GuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        kompax_test::UseFixtureDisplay();
        const char* display = std::getenv("DISPLAY");
        // With DISPLAY unset or empty, the toolkit is never started and g_gui stays false.
        if (display == nullptr || *display == '\0') return;
        // A display that does not answer in time ends the run with status 1 under the strict
        // switch; otherwise tests carry on without a GUI.
        if (!kompax_test::WaitForDisplay(20)) {
            // Under the strict switch a display that was promised must be there.
            if (kompax_test::StrictSwitchSet()) {
                std::fprintf(stderr, "cannot open display %s\n", display);
                std::exit(1);
            }
            return;
        }
        // These are static so they outlive this call, because the toolkit keeps argc and argv for
        // the application it starts.
        static int argc = 1;
        static char name[] = "wizard_tests";
        static char* argv[] = {name, nullptr};
        wxApp::SetInstance(new wxApp());
        // The && short-circuits, so OnInit is not called when wxEntryStart fails.
        g_gui = wxEntryStart(argc, argv) && wxTheApp->CallOnInit();
        wxInitAllImageHandlers();
    }
    // wxTheApp is null when SetUp returned early, so there is nothing to clean up then.
    void TearDown() override {
        if (wxTheApp != nullptr) {
            wxTheApp->OnExit();
            wxEntryCleanup();
        }
    }
};

::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new GuiEnvironment());

}  // namespace

bool HaveGui() {
    return g_gui;
}

// Returning wxID_NONE lets the dialog show normally. Any other value becomes its modal result
// without it being shown. The wizard itself is neither recorded nor answered.
int Answers::Enter(wxDialog* dialog) {
    if (dynamic_cast<ConfigWizard*>(dialog) != nullptr) return wxID_NONE;  // shown for real
    Shown record;
    record.title = dialog->GetTitle();
    if (auto* box = dynamic_cast<wxMessageDialog*>(dialog)) {
        record.text = box->GetMessage();
    }
    // The record is made before the showForReal check, so dialogs shown for real are recorded too.
    shown.push_back(record);
    if (showForReal) return wxID_NONE;
    // Queued answers are used in order. With queue {wxID_NO}, the first dialog gets wxID_NO; a
    // later yes/no box gets wxID_YES and any other dialog gets wxID_OK.
    if (!queued.empty()) {
        const int answer = queued.front();
        queued.pop_front();
        return answer;
    }
    auto* box = dynamic_cast<wxMessageDialog*>(dialog);
    if (box != nullptr && (box->GetMessageDialogStyle() & wxYES_NO) != 0) return wxID_YES;
    return wxID_OK;
}

bool NameList::IsValidName(const wxString& name) const {
    // For example, "a/b" and "" are invalid, while "a b" is valid.
    return !name.empty() && name.find_first_of("/\\") == wxString::npos;
}

bool NameList::IsNameUnused(const wxString& name) const {
    // Linear scan ignoring case: "Home" counts as used when names holds "home".
    for (const wxString& n : names) {
        if (n.CmpNoCase(name) == 0) return false;
    }
    return true;
}

RunResult RunScripted(ConfigWizard& wizard, std::vector<std::function<void()>> steps) {
    struct State {
        std::vector<std::function<void()>> steps;
        size_t next = 0;
        bool done = false;
        bool stuck = false;
        ConfigWizard* wizard = nullptr;
    };
    // Shared state lets the posted callbacks outlive this function's locals.
    auto state = std::make_shared<State>();
    state->steps = std::move(steps);
    state->wizard = &wizard;
    std::function<void()> step;
    // The stepper captures itself, which makes a reference cycle that is broken once Run has
    // returned.
    auto stepper = std::make_shared<std::function<void()>>();
    *stepper = [state, stepper]() {
        // A finished or cancelled wizard takes no more steps (a late Cancel would change
        // how the modal run ended).
        if (state->done || !state->wizard->IsModal()) return;
        // With two steps, the first call runs step 0 and the second runs step 1. A third call
        // finds no steps left; if the wizard is still modal, it marks stuck and cancels.
        if (state->next < state->steps.size()) {
            state->steps[state->next++]();
        } else if (state->wizard->IsModal()) {
            state->stuck = true;
            state->wizard->EndModal(wxID_CANCEL);
            return;
        } else {
            return;
        }
        // Each step posts the next one only after it returns, so the modal loop gets to run
        // between steps.
        wxTheApp->CallAfter([stepper]() { (*stepper)(); });
    };
    // The first step is posted before Run, so it fires once the modal loop is running.
    wxTheApp->CallAfter([stepper]() { (*stepper)(); });
    RunResult result;
    // Run blocks in the modal loop, where the posted steps execute.
    result.finished = wizard.Run();
    // Any call still queued now returns without acting.
    state->done = true;
    result.stuck = state->stuck;
    // Break the stepper's cycle once the queued calls are gone.
    wxTheApp->ProcessPendingEvents();
    *stepper = nullptr;
    return result;
}

void Click(wxWindow* root, int id) {
    // The lookup searches root's descendants by id. A failed ASSERT returns from this helper only,
    // not from the calling test.
    wxWindow* window = root->FindWindow(id);
    ASSERT_NE(window, nullptr) << "no window " << id;
    wxCommandEvent event(wxEVT_BUTTON, id);
    event.SetEventObject(window);
    window->GetEventHandler()->ProcessEvent(event);
}

void Next(ConfigWizard& wizard) {
    // Next, Back and Cancel press the wizard's standard-id buttons.
    Click(&wizard, wxID_FORWARD);
}
void Back(ConfigWizard& wizard) {
    Click(&wizard, wxID_BACKWARD);
}
void Cancel(ConfigWizard& wizard) {
    Click(&wizard, wxID_CANCEL);
}

void ChooseRadio(wxWindow* page, int id) {
    auto* radio = dynamic_cast<wxRadioButton*>(page->FindWindow(id));
    ASSERT_NE(radio, nullptr) << "no radio button " << id;
    // The value is set before the event, so a handler that reads the control sees the new state.
    radio->SetValue(true);
    wxCommandEvent event(wxEVT_RADIOBUTTON, id);
    event.SetEventObject(radio);
    event.SetInt(1);
    radio->GetEventHandler()->ProcessEvent(event);
}

void SetCheck(wxWindow* page, int id, bool on) {
    auto* box = dynamic_cast<wxCheckBox*>(page->FindWindow(id));
    ASSERT_NE(box, nullptr) << "no check box " << id;
    // As with radios, the value is set first, and the event's int carries 1 or 0 to match it.
    box->SetValue(on);
    wxCommandEvent event(wxEVT_CHECKBOX, id);
    event.SetEventObject(box);
    event.SetInt(on ? 1 : 0);
    box->GetEventHandler()->ProcessEvent(event);
}

void SetText(wxWindow* page, int id, const wxString& text) {
    auto* control = dynamic_cast<wxTextCtrl*>(page->FindWindow(id));
    ASSERT_NE(control, nullptr) << "no text " << id;
    // SetValue raises the control's own text event, so no event is built here.
    control->SetValue(text);
}

void ChoosePageTitle(ConfigWizard& wizard, const wxString& title) {
    wxListBox* list = wizard.GetPageListBox();
    // The match is case-sensitive. Setting a selection from code sends no event, so one is built
    // with the row and title.
    const int row = list->FindString(title, true);
    ASSERT_NE(row, wxNOT_FOUND) << title;
    list->SetSelection(row);
    wxCommandEvent event(wxEVT_LISTBOX, list->GetId());
    event.SetEventObject(list);
    event.SetInt(row);
    event.SetString(title);
    list->GetEventHandler()->ProcessEvent(event);
}

std::string ScratchDir() {
    if (g_scratch.empty()) {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // For pid 4242 and test "Saves", this gives "<tmp>/kompax-wizard-4242-Saves", or a name
        // ending "-x" when no test is running.
        std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("kompax-wizard-" + std::to_string(getpid()) + "-" +
                                     (info != nullptr ? std::string(info->name()) : "x"));
        // A leftover folder with the same name is removed, so the test starts empty.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir / "data");
        std::filesystem::create_directories(dir / "config");
        // The 1 overwrites any existing value, so configuration reads and writes land in the
        // scratch folder.
        setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        g_scratch = dir.string();
    }
    return g_scratch;
}

void RegisterBuiltInIcons() {
    Orvane::IconRegistry& registry = Orvane::GetIconRegistry();
    const char* names[] = {"Orvane:apps", "Orvane:mail", "Orvane:web", "Orvane:print"};
    int shade = 40;
    for (const char* name : names) {
        // Names already registered are skipped, so calling this twice adds nothing.
        if (registry.Contains(Orvane::VarString(Orvane::RString(name)))) continue;
        Orvane::IconImage image(32, 32, true);
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                image.SetPixel(x, y, static_cast<std::uint8_t>(shade), 0, 0);
            }
        }
        // The shade advances only for icons actually made: 40, 90, 140, 190 when all four are new.
        shade += 50;
        registry.Register(image, Orvane::RString(name));
    }
}

std::string Tag(EtsTagSet* set, const char* name) {
    const char* v = etsopt_get_string(set, name);
    return v != nullptr ? v : "<absent>";
}

std::map<std::string, std::string> AllTags(const Orvane::KompaxConfig& config) {
    // The tag set is freed by TagSetFree when the function returns, including on failure.
    std::unique_ptr<EtsTagSet, TagSetFree> tags(etsopt_initialize(ets_option_table(), 0));
    // EXPECT records a failure but lets the tags gathered so far be returned.
    EXPECT_TRUE(config.ToEngineOptions(tags.get()));
    std::map<std::string, std::string> out;
    const char** names = etsopt_tags(tags.get());
    // The loop stops at a null list or at the first null entry.
    for (const char** n = names; n != nullptr && *n != nullptr; ++n) out[*n] = Tag(tags.get(), *n);
    free(names);
    return out;
}

}  // namespace wizard_test

// GTK, GLib and D-Bus keep allocations for the life of the process: leak checking
// would report them, also when CTest lists the tests at build time.
extern "C" const char* __asan_default_options() {
    return "detect_leaks=0";
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
