// The configuration wizard: a toolkit wizard with a page list on the left and a button
// that switches between basic and advanced mode. It edits one of two working copies of a
// configuration; the caller keeps m_config when Run answers true.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/wizard.h>

#include "common/RString.h"
#include "config/KompaxConfig.h"
#include "ui/wizard/WizardIds.h"
#include "ui/wizard/WizardServices.h"

namespace Orvane {
class KompaxWizardPage;
}

class UsagePage;
class ViewerPage;
class SecurityBasicPage;
class FileOutputPage;
class DescriptionPage;
class ColorImagesPage;
class MonoImagesPage;
class MiscPage;
class SecurityAdvPage;

class ConfigWizard : public wxWizard {
    wxDECLARE_DYNAMIC_CLASS(ConfigWizard);
    wxDECLARE_EVENT_TABLE();

public:
    static constexpr int kId = Orvane::ID_WIZARD;
    using PageList = std::vector<std::pair<wxString, Orvane::KompaxWizardPage*>>;

    ConfigWizard();
    explicit ConfigWizard(wxWindow* parent, wxWindowID id = kId,
                          const wxPoint& pos = wxDefaultPosition);
    ~ConfigWizard() override;

    bool Create(wxWindow* parent, wxWindowID id = kId, const wxPoint& pos = wxDefaultPosition);
    void CreateControls();

    // Prepares both working copies and runs the wizard modally; true on Finish.
    bool Run();
    // The first ConfigWizard among the window and its parents, or null.
    static ConfigWizard* FindFromWindow(const wxWindow* window);

    bool IsAdvanced() const {
        return m_config && m_config->HasFlag(Orvane::KompaxConfig::AdvancedMode);
    }
    const PageList& CurrentPages() const { return IsAdvanced() ? m_advancedPages : m_basicPages; }
    wxListBox* GetPageListBox() const { return m_pageList; }
    wxButton* GetModeButton() const { return m_modeButton; }

    UsagePage* m_usagePage = nullptr;
    ViewerPage* m_viewerPage = nullptr;
    SecurityBasicPage* m_securityBasicPage = nullptr;
    FileOutputPage* m_fileOutputPage = nullptr;
    DescriptionPage* m_descriptionPage = nullptr;
    ColorImagesPage* m_colorImagesPage = nullptr;
    MonoImagesPage* m_monoImagesPage = nullptr;
    MiscPage* m_miscPage = nullptr;
    SecurityAdvPage* m_securityAdvPage = nullptr;

    std::shared_ptr<Orvane::KompaxConfig> m_config;
    Orvane::RString m_oldName;
    Orvane::WizardServices m_services;

    // Parts of Run, for callers that run the wizard their own way: sets both copies and
    // answers the mode's first page.
    wxWizardPage* Prepare();

    void OnPageListSelect(wxCommandEvent& event);
    void OnModeButton(wxCommandEvent& event);
    void OnPageChanging(wxWizardEvent& event);
    void OnPageChanged(wxWizardEvent& event);
    void OnCancel(wxWizardEvent& event);

    // The toolkit's page switch; Back is then usable exactly when the shown page has one
    // before it.
    bool ShowPage(wxWizardPage* page, bool goingForward = true) override;

private:
    void Reset();
    void FillPageList();
    void UpdateModeButton();
    void RefillIfNeeded();
    // Shows a page as a forward move that is not Finish (mode button, page list).
    void Jump(wxWizardPage* page);
    static void CopyPasswords(const Orvane::KompaxConfig& from, Orvane::KompaxConfig& to);
    // What the pages of both modes edit alike (security, file output, name, icon and
    // description): a mode switch carries it from the copy left to the copy shown.
    static void CarryCommonSettings(const Orvane::KompaxConfig& from, Orvane::KompaxConfig& to);
    // The answers the usage presets turn into image settings: the usage and the viewers.
    struct PresetAnswers {
        std::int32_t usage = 0;
        Orvane::KompaxConfig::FlagSet viewers;
        bool operator==(const PresetAnswers& other) const {
            return usage == other.usage && viewers == other.viewers;
        }
    };
    static PresetAnswers PresetAnswersOf(const Orvane::KompaxConfig& config);
    // The advanced copy made from the basic one as it stands: the presets applied to it.
    void DeriveAdvancedCopy();
    // Lets the button row span the wizard, so the mode button stands at its left end.
    void SpreadButtonRow();

    wxButton* m_modeButton = nullptr;
    wxSizer* m_buttonRow = nullptr;  // the toolkit's row that holds Cancel
    wxListBox* m_pageList = nullptr;
    std::shared_ptr<Orvane::KompaxConfig> m_basicConfig;
    std::shared_ptr<Orvane::KompaxConfig> m_advancedConfig;
    // The usage and viewers the advanced copy's image settings stand for.
    PresetAnswers m_advancedAnswers;
    PageList m_basicPages;
    PageList m_advancedPages;
    bool m_jumping = false;
};
