// The pages of the configuration wizard. Each page keeps no configuration: every transfer
// finds the wizard and works on its current m_config.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <wx/bitmap.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/filepicker.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/statbmp.h>
#include <wx/textctrl.h>
#include <wx/wizard.h>

#include "common/Quantity.h"
#include "config/ConfigCodecs.h"
#include "config/KompaxConfig.h"
#include "ui/wizard/WizardIds.h"

class ConfigWizard;

namespace Orvane {

// A refusal: the message box text and title, empty when the values are accepted.
struct PageProblem {
    wxString text;
    wxString title;
    bool IsEmpty() const { return text.empty(); }
};

// Shows a refusal as every page does: OK button, error icon, no parent.
void ShowPageProblem(const PageProblem& problem);

// An image page's compression buttons for the codecs that the codec table marks for the page,
// in the buttons' order, each with its label: first the codecs the wizard has a label for, in
// the labels' order (Flate, JPEG, JPEG 2000, CCITT G4), then the others in their own order,
// labelled as the engine's log names them.
std::vector<std::pair<ConfigCodec, wxString>> CompressionButtons(std::vector<ConfigCodec> codecs);

class KompaxWizardPage : public wxWizardPage {
    wxDECLARE_ABSTRACT_CLASS(KompaxWizardPage);

public:
    // What the configuration holds that this page would refuse (the wizard checks every
    // page of the mode before Finish).
    virtual PageProblem Check(const KompaxConfig& config) const;

protected:
    ConfigWizard* Wizard() const;
    KompaxConfig* Config() const;
    // Two-step creation: the page, its controls, the sizer fitted.
    bool CreatePage(wxWizard* wizard);
    virtual void CreateControls() = 0;
    bool StandardTransferTo() { return wxWizardPage::TransferDataToWindow(); }
    bool StandardTransferFrom() { return wxWizardPage::TransferDataFromWindow(); }
    wxRadioButton* Radio(int id) const;
    // A hidden radio button closing a group: selecting it shows "none chosen", which the
    // toolkit's radio groups cannot show otherwise.
    wxRadioButton* AddHiddenRadio(wxSizer* sizer);
    wxCheckBox* CheckBoxById(int id) const;
    // Ticks each check box of a page's table (KompaxConfig::Flag -> WizardControlId) by the
    // configuration's flag.
    void ShowFlags(const std::map<int, int>& table, const KompaxConfig& config) const;
};

// Fixed resolutions of a page: radio button id (ID_RESOLUTION_...) to dots per inch (0:
// unchanged).
using ResolutionTable = std::vector<std::pair<int, double>>;
const ResolutionTable& ColorResolutionTable();
const ResolutionTable& MonoResolutionTable();
// (name, quality): "Low" 60, "Medium" 75, "High" 90, "Maximum" 100, "Custom" -1.
const std::vector<std::pair<wxString, int>>& JpegQualityPresets();
Quantity DotsPerInch(double value);

}  // namespace Orvane

class UsagePage : public Orvane::KompaxWizardPage {
    wxDECLARE_DYNAMIC_CLASS(UsagePage);
    wxDECLARE_EVENT_TABLE();

public:
    UsagePage() = default;
    explicit UsagePage(wxWizard* wizard) { CreatePage(wizard); }
    bool TransferDataToWindow() override;
    bool TransferDataFromWindow() override;
    Orvane::PageProblem Check(const Orvane::KompaxConfig& config) const override;
    wxWizardPage* GetPrev() const override { return nullptr; }
    wxWizardPage* GetNext() const override;
    void OnPageChanging(wxWizardEvent& event);
    static const std::map<int, int>& Table();

protected:
    void CreateControls() override;

private:
    wxRadioButton* m_none = nullptr;
};

class ViewerPage : public Orvane::KompaxWizardPage {
    wxDECLARE_DYNAMIC_CLASS(ViewerPage);

public:
    ViewerPage() = default;
    explicit ViewerPage(wxWizard* wizard) { CreatePage(wizard); }
    bool TransferDataToWindow() override;
    bool TransferDataFromWindow() override;
    Orvane::PageProblem Check(const Orvane::KompaxConfig& config) const override;
    wxWizardPage* GetPrev() const override;
    wxWizardPage* GetNext() const override;
    static const std::map<int, int>& Table();

protected:
    void CreateControls() override;
};

// The resolution group shared by both image pages, with one extra button that keeps a
// stored resolution no fixed button shows.
class ImagesPageBase : public Orvane::KompaxWizardPage {
    wxDECLARE_ABSTRACT_CLASS(ImagesPageBase);

protected:
    void AddResolutionRadios(wxSizer* sizer, const Orvane::ResolutionTable& table);
    // Selects the button of the stored resolution (or the extra one); false when none.
    bool ShowResolution(bool downsample, const Orvane::Quantity& stored,
                        const Orvane::ResolutionTable& table);
    // The chosen resolution; false when no button is on. `unchanged` tells "&Unchanged".
    bool ReadResolution(const Orvane::ResolutionTable& table, bool& unchanged,
                        Orvane::Quantity& out) const;
    wxRadioButton* m_unchanged = nullptr;
    wxRadioButton* m_keep = nullptr;
    Orvane::Quantity m_kept;

    // One compression button and the codec it chooses; its client data is the codec's
    // interned name.
    struct CompressionRadio {
        wxRadioButton* radio;
        Orvane::ConfigCodec codec;
    };
    // A button for each codec that the codec table marks for the page's image classes
    // (EtsCodecClasses), in the order of the buttons' labels (WizardPages.cpp), with the ids
    // from ID_COMPRESSION_FLATE on; all switched off, the first starting the group.
    void AddCompressionRadios(wxSizer* sizer, std::uint32_t classes);
    // The first button that is on; null when none is.
    const CompressionRadio* ChosenCompression() const;
    // The button of a compression name; null when the page has none.
    const CompressionRadio* CompressionRadioOf(const Orvane::RString& name) const;
    // Whether the page for these classes has a button for the compression name.
    static bool OffersCompression(std::uint32_t classes, const Orvane::RString& name);
    std::vector<CompressionRadio> m_compressions;
};

class ColorImagesPage : public ImagesPageBase {
    wxDECLARE_DYNAMIC_CLASS(ColorImagesPage);
    wxDECLARE_EVENT_TABLE();

public:
    ColorImagesPage() = default;
    explicit ColorImagesPage(wxWizard* wizard) { CreatePage(wizard); }
    bool TransferDataToWindow() override;
    bool TransferDataFromWindow() override;
    Orvane::PageProblem Check(const Orvane::KompaxConfig& config) const override;
    wxWizardPage* GetPrev() const override { return nullptr; }
    wxWizardPage* GetNext() const override;
    void OnQualityChoice(wxCommandEvent& event);
    void OnQualitySlider(wxCommandEvent& event);
    void OnUpdateQualityUI(wxUpdateUIEvent& event);
    void OnCompression(wxCommandEvent& event);

protected:
    void CreateControls() override;

private:
    // The quality controls show one number: that of JPEG 2000 while it is the chosen
    // compression, else that of JPEG. Each is kept here while the other is shown, and a
    // quality the user did not change is not written back.
    struct Quality {
        int stored = 0;  // as the configuration held it
        int shown = 0;   // as the controls take it (limited to the slider's range)
    };
    void ShowQuality(int quality);
    // The choice and the slider are usable except while the chosen compression has no
    // quality of theirs (Flate: its level is no JPEG or JPEG 2000 quality).
    void EnableQuality();
    bool QualityUsable() const;
    Quality& ShownQuality() { return m_showsJpx ? m_jpxQuality : m_jpegQuality; }

    wxRadioButton* m_compressionNone = nullptr;
    wxChoice* m_quality = nullptr;
    wxSlider* m_slider = nullptr;
    std::map<int, int> m_qualityIndex;
    Quality m_jpegQuality;
    Quality m_jpxQuality;
    bool m_showsJpx = false;
};

class MonoImagesPage : public ImagesPageBase {
    wxDECLARE_DYNAMIC_CLASS(MonoImagesPage);

public:
    MonoImagesPage() = default;
    explicit MonoImagesPage(wxWizard* wizard) { CreatePage(wizard); }
    bool TransferDataToWindow() override;
    bool TransferDataFromWindow() override;
    Orvane::PageProblem Check(const Orvane::KompaxConfig& config) const override;
    wxWizardPage* GetPrev() const override;
    wxWizardPage* GetNext() const override;

protected:
    void CreateControls() override;

private:
    wxRadioButton* m_compressionNone = nullptr;
};

class MiscPage : public Orvane::KompaxWizardPage {
    wxDECLARE_DYNAMIC_CLASS(MiscPage);

public:
    MiscPage() = default;
    explicit MiscPage(wxWizard* wizard) { CreatePage(wizard); }
    bool TransferDataToWindow() override;
    bool TransferDataFromWindow() override;
    wxWizardPage* GetPrev() const override;
    wxWizardPage* GetNext() const override;
    static const std::map<int, int>& Table();

protected:
    void CreateControls() override;
};

class SecurityBasicPage : public Orvane::KompaxWizardPage {
    wxDECLARE_DYNAMIC_CLASS(SecurityBasicPage);
    wxDECLARE_EVENT_TABLE();

public:
    SecurityBasicPage() = default;
    explicit SecurityBasicPage(wxWizard* wizard) { CreatePage(wizard); }
    bool TransferDataToWindow() override;
    bool TransferDataFromWindow() override;
    Orvane::PageProblem Check(const Orvane::KompaxConfig& config) const override;
    wxWizardPage* GetPrev() const override;
    wxWizardPage* GetNext() const override;
    void EnableProtectionControls(bool enable);
    void OnNo(wxCommandEvent& event);
    void OnYes(wxCommandEvent& event);
    void OnUpdatePasswordUI(wxUpdateUIEvent& event);
    void OnUpdateOpenPasswordUI(wxUpdateUIEvent& event);
    static const std::map<int, int>& Table();

protected:
    void CreateControls() override;

private:
    wxRadioButton* m_no = nullptr;
    wxRadioButton* m_yes = nullptr;
    wxTextCtrl* m_password = nullptr;
    wxCheckBox* m_openCheck = nullptr;
    wxTextCtrl* m_openPassword = nullptr;
};

class SecurityAdvPage : public Orvane::KompaxWizardPage {
    wxDECLARE_DYNAMIC_CLASS(SecurityAdvPage);
    wxDECLARE_EVENT_TABLE();

public:
    SecurityAdvPage() = default;
    explicit SecurityAdvPage(wxWizard* wizard) { CreatePage(wizard); }
    bool TransferDataToWindow() override;
    bool TransferDataFromWindow() override;
    Orvane::PageProblem Check(const Orvane::KompaxConfig& config) const override;
    wxWizardPage* GetPrev() const override;
    wxWizardPage* GetNext() const override;
    void OnSecureCheck(wxCommandEvent& event);
    void OnUpdateOpenPasswordUI(wxUpdateUIEvent& event);
    static const std::map<int, int>& Table();

protected:
    void CreateControls() override;

private:
    void EnableForSecure();
    wxCheckBox* m_secure = nullptr;
    wxTextCtrl* m_password = nullptr;
    wxRadioButton* m_acrobat4 = nullptr;
    wxRadioButton* m_acrobat5 = nullptr;
    wxRadioButton* m_keyNone = nullptr;
    wxCheckBox* m_openCheck = nullptr;
    wxTextCtrl* m_openPassword = nullptr;
};

class FileOutputPage : public Orvane::KompaxWizardPage {
    wxDECLARE_DYNAMIC_CLASS(FileOutputPage);
    wxDECLARE_EVENT_TABLE();

public:
    FileOutputPage() = default;
    explicit FileOutputPage(wxWizard* wizard) { CreatePage(wizard); }
    bool TransferDataToWindow() override;
    bool TransferDataFromWindow() override;
    Orvane::PageProblem Check(const Orvane::KompaxConfig& config) const override;
    wxWizardPage* GetPrev() const override;
    wxWizardPage* GetNext() const override;
    void OnRadio(wxCommandEvent& event);
    void OnAddSuffixCheck(wxCommandEvent& event);
    void OnUpdateDirectoryUI(wxUpdateUIEvent& event);
    void OnUpdateSuffixUI(wxUpdateUIEvent& event);
    static const std::map<int, int>& Table();

protected:
    void CreateControls() override;

private:
    wxDirPickerCtrl* m_folder = nullptr;
    wxRadioButton* m_none = nullptr;
    wxCheckBox* m_addSuffix = nullptr;
    wxTextCtrl* m_suffix = nullptr;
};

class DescriptionPage : public Orvane::KompaxWizardPage {
    wxDECLARE_DYNAMIC_CLASS(DescriptionPage);
    wxDECLARE_EVENT_TABLE();

public:
    // Image files beyond these bounds are refused before they are decoded whole.
    static constexpr long long kMaxIconFileBytes = 4ll << 20;
    static constexpr long long kMaxIconPixels = 2048ll * 2048;

    DescriptionPage() = default;
    explicit DescriptionPage(wxWizard* wizard) { CreatePage(wizard); }
    bool TransferDataToWindow() override;
    bool TransferDataFromWindow() override;
    Orvane::PageProblem Check(const Orvane::KompaxConfig& config) const override;
    wxWizardPage* GetPrev() const override;
    wxWizardPage* GetNext() const override { return nullptr; }

    void SelectIcon(const wxString& name);
    // Registers the image file as a user icon and selects it; false (and the reason) when
    // it is refused or cannot be read.
    bool AddIconFile(const wxString& path, wxString* reason);
    wxString CurrentGroup() const { return m_currentGroup; }
    // The icon name the page would store, empty when no icon is selected.
    wxString SelectedIconName() const;

    void OnNameText(wxCommandEvent& event);
    void OnAddIcon(wxCommandEvent& event);
    void OnIconGroup(wxCommandEvent& event);
    void OnIconSelected(wxListEvent& event);
    void OnIconWheel(wxMouseEvent& event);

protected:
    void CreateControls() override;

private:
    void ShowGroup(const wxString& group);
    Orvane::PageProblem CheckName(const wxString& name) const;

    wxTextCtrl* m_name = nullptr;
    wxBoxSizer* m_iconRow = nullptr;
    wxStaticBitmap* m_iconBitmap = nullptr;
    wxListBox* m_groups = nullptr;
    wxListCtrl* m_icons = nullptr;
    wxTextCtrl* m_description = nullptr;
    wxString m_currentGroup;
    std::map<wxString, wxString> m_rememberedIcons;
    std::map<wxString, std::map<wxString, wxBitmap>> m_groupIcons;
};
