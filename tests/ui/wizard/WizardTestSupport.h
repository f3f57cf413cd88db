// Driving a real configuration wizard in tests: a toolkit application under the display,
// scratch XDG folders, message boxes answered and recorded through a modal dialog hook,
// and scripted steps run inside the wizard's own modal loop.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/radiobut.h>

#include "engine/options/EtsTagSet.h"
#include "ui/wizard/ConfigWizard.h"
#include "ui/wizard/WizardPages.h"

namespace wizard_test {

// True when the toolkit could be started (a display is there).
bool HaveGui();

struct Shown {
    wxString title;
    wxString text;
};

// Answers every modal dialog without showing it: the next queued answer, else OK (or Yes
// for a question), and records what the dialog said.
class Answers : public wxModalDialogHook {
public:
    Answers() { Register(); }
    ~Answers() override { Unregister(); }
    std::vector<Shown> shown;
    std::deque<int> queued;
    // Records the dialogs and lets the toolkit show them (tests that answer them with real
    // keys).
    bool showForReal = false;

protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog*) override {}
};

// The configuration list's name rules over a set of names (compared without case).
class NameList : public Orvane::ConfigNameRules {
public:
    std::set<wxString> names;
    bool IsValidName(const wxString& name) const override;
    bool IsNameUnused(const wxString& name) const override;
};

// Runs the wizard modally with the steps run one by one inside its loop. A script that
// ends with the wizard still open cancels it and sets `stuck`.
struct RunResult {
    bool finished = false;
    bool stuck = false;
};
RunResult RunScripted(ConfigWizard& wizard, std::vector<std::function<void()>> steps);

// Toolkit events as a user's actions make them.
void Click(wxWindow* root, int id);
void Next(ConfigWizard& wizard);
void Back(ConfigWizard& wizard);
void Cancel(ConfigWizard& wizard);
void ChooseRadio(wxWindow* page, int id);
void SetCheck(wxWindow* page, int id, bool on);
void SetText(wxWindow* page, int id, const wxString& text);
void ChoosePageTitle(ConfigWizard& wizard, const wxString& title);

// A fresh scratch folder for the test (XDG folders point into it).
std::string ScratchDir();
// Registers small icons "Orvane:apps", "Orvane:mail", "Orvane:web", "Orvane:print".
void RegisterBuiltInIcons();

// Engine tag sets owned by a unique_ptr.
struct TagSetFree {
    void operator()(EtsTagSet* s) const { etsopt_free(s); }
};
// A tag's value as text, or "<absent>".
std::string Tag(EtsTagSet* set, const char* name);
// Every engine tag a configuration gives, by name (a failed conversion fails the test).
std::map<std::string, std::string> AllTags(const Orvane::KompaxConfig& config);

}  // namespace wizard_test
