#include "ui/wizard/ConfigWizard.h"

#include <wx/msgdlg.h>
#include <wx/sizer.h>

#include "ui/wizard/WizardPages.h"

using Orvane::KompaxConfig;

namespace {

// The item of `tree` (or of a sizer inside it) that holds `wanted`.
wxSizerItem* ItemHolding(wxSizer* tree, const wxSizer* wanted) {
    if (tree == nullptr) return nullptr;
    for (wxSizerItem* item : tree->GetChildren()) {
        if (item->GetSizer() == wanted) return item;
        if (wxSizerItem* found = ItemHolding(item->GetSizer(), wanted)) return found;
    }
    return nullptr;
}

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(ConfigWizard, wxWizard);

wxBEGIN_EVENT_TABLE(ConfigWizard, wxWizard)
    EVT_WIZARD_PAGE_CHANGING(ConfigWizard::kId, ConfigWizard::OnPageChanging)
    EVT_WIZARD_PAGE_CHANGED(ConfigWizard::kId, ConfigWizard::OnPageChanged)
    EVT_WIZARD_CANCEL(ConfigWizard::kId, ConfigWizard::OnCancel)
wxEND_EVENT_TABLE()

ConfigWizard::ConfigWizard() {
    Reset();
}

ConfigWizard::ConfigWizard(wxWindow* parent, wxWindowID id, const wxPoint& pos) {
    Reset();
    Create(parent, id, pos);
}

ConfigWizard::~ConfigWizard() = default;

void ConfigWizard::Reset() {
    m_config = std::make_shared<KompaxConfig>();
    m_basicConfig.reset();
    m_advancedConfig.reset();
}

bool ConfigWizard::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos) {
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    wxWizard::Create(parent, id, _("Configuration"), wxNullBitmap, pos, wxDEFAULT_DIALOG_STYLE);
    CreateControls();
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    return true;
}

void ConfigWizard::CreateControls() {
    if (!WasCreated()) DoCreateControls();
    m_usagePage = new UsagePage(this);
    m_viewerPage = new ViewerPage(this);
    m_securityBasicPage = new SecurityBasicPage(this);
    m_fileOutputPage = new FileOutputPage(this);
    m_descriptionPage = new DescriptionPage(this);
    m_colorImagesPage = new ColorImagesPage(this);
    m_monoImagesPage = new MonoImagesPage(this);
    m_miscPage = new MiscPage(this);
    m_securityAdvPage = new SecurityAdvPage(this);
    for (wxWizardPage* page :
         {static_cast<wxWizardPage*>(m_usagePage), static_cast<wxWizardPage*>(m_viewerPage),
          static_cast<wxWizardPage*>(m_securityBasicPage),
          static_cast<wxWizardPage*>(m_fileOutputPage),
          static_cast<wxWizardPage*>(m_descriptionPage),
          static_cast<wxWizardPage*>(m_colorImagesPage),
          static_cast<wxWizardPage*>(m_monoImagesPage), static_cast<wxWizardPage*>(m_miscPage),
          static_cast<wxWizardPage*>(m_securityAdvPage)}) {
        GetPageAreaSizer()->Add(page);
    }

    m_basicPages = {{"Usage", m_usagePage},
                    {"Viewers", m_viewerPage},
                    {"Security", m_securityBasicPage},
                    {"File output", m_fileOutputPage},
                    {"Description", m_descriptionPage}};
    m_advancedPages = {{"Color & Grayscale Images", m_colorImagesPage},
                       {"Monochrome Images", m_monoImagesPage},
                       {"Fonts, Text, and Misc.", m_miscPage},
                       {"Security", m_securityAdvPage},
                       {"File output", m_fileOutputPage},
                       {"Description", m_descriptionPage}};

    m_pageList = new wxListBox(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr, 0,
                               wxDefaultValidator, "listBox");
    for (const auto& entry : m_basicPages) m_pageList->Append(entry.first, entry.second);
    for (const auto& entry : m_advancedPages) m_pageList->Append(entry.first, entry.second);
    m_pageList->SetMinSize(wxSize(m_pageList->GetBestSize().GetWidth(), -1));
    // The toolkit lays its wizard out when it first runs; the row of the page area is
    // there from creation on, the button row only then (see Run).
    if (m_sizerBmpAndPage != nullptr) {
        m_sizerBmpAndPage->Insert(0, m_pageList, 0, wxEXPAND | wxTOP | wxBOTTOM | wxLEFT, 10);
    }
    m_pageList->Bind(wxEVT_LISTBOX, &ConfigWizard::OnPageListSelect, this);

    m_modeButton = new wxButton(this, wxID_ANY, _("Ad&vanced"), wxDefaultPosition, wxDefaultSize, 0,
                                wxDefaultValidator, "button");
    // The button row is the sizer that holds Cancel (Back and Next sit in a group of their
    // own inside it).
    wxWindow* cancel = FindWindow(wxID_CANCEL);
    wxSizer* buttons = cancel != nullptr ? cancel->GetContainingSizer() : nullptr;
    if (buttons != nullptr) {
        wxWindow* help = FindWindow(wxID_HELP);
        size_t at = 0;
        if (help != nullptr && help->GetContainingSizer() == buttons) {
            for (size_t i = 0; i < buttons->GetItemCount(); ++i) {
                if (buttons->GetItem(i)->GetWindow() == help) at = i + 1;
            }
        }
        buttons->Insert(at, m_modeButton, 0, wxALL, 5);
        buttons->InsertStretchSpacer(at + 1, 1);
        m_buttonRow = buttons;
    }
    SpreadButtonRow();
    m_modeButton->Bind(wxEVT_BUTTON, &ConfigWizard::OnModeButton, this);
}

ConfigWizard* ConfigWizard::FindFromWindow(const wxWindow* window) {
    for (const wxWindow* w = window; w != nullptr; w = w->GetParent()) {
        if (auto* wizard = dynamic_cast<ConfigWizard*>(const_cast<wxWindow*>(w))) return wizard;
    }
    return nullptr;
}

wxWizardPage* ConfigWizard::Prepare() {
    SetTitle(m_config->Name.IsEmpty() ? wxString() : wxString::FromUTF8(m_config->Name.c_str()));
    if (m_config->HasFlag(KompaxConfig::AdvancedMode)) {
        m_advancedConfig = m_config;
        m_advancedAnswers = PresetAnswersOf(*m_config);
        m_basicConfig = m_config->Clone();
        m_basicConfig->ApplyUsage();
        return m_colorImagesPage;
    }
    m_basicConfig = m_config;
    DeriveAdvancedCopy();
    return m_usagePage;
}

bool ConfigWizard::Run() {
    wxWizardPage* first = Prepare();
    SpreadButtonRow();
    return RunWizard(first);
}

void ConfigWizard::SpreadButtonRow() {
    // The toolkit keeps its button row at its smallest width, aligned right: the spacer
    // after the mode button only pushes the navigation buttons to the right end once the
    // row spans the wizard's width.
    wxSizerItem* row = ItemHolding(GetSizer(), m_buttonRow);
    if (row == nullptr) return;
    row->SetFlag((row->GetFlag() & ~(wxALIGN_RIGHT | wxALIGN_BOTTOM | wxALIGN_CENTER_HORIZONTAL |
                                     wxALIGN_CENTER_VERTICAL)) |
                 wxEXPAND);
}

void ConfigWizard::CopyPasswords(const KompaxConfig& from, KompaxConfig& to) {
    to.OwnerPassword = from.OwnerPassword;
    to.OpenPassword = from.OpenPassword;
}

void ConfigWizard::CarryCommonSettings(const KompaxConfig& from, KompaxConfig& to) {
    CopyPasswords(from, to);
    for (int bit : {KompaxConfig::Encrypt, KompaxConfig::DoNotAllowCopying,
                    KompaxConfig::DoNotAllowEditing, KompaxConfig::DoNotAllowPrinting,
                    KompaxConfig::RequireDocumentOpenPassword, KompaxConfig::AddSuffix}) {
        to.SetFlag(bit, from.HasFlag(bit));
    }
    to.OutputHandling = from.OutputHandling;
    to.OutputDestination = from.OutputDestination;
    to.OutputSuffix = from.OutputSuffix;
    to.Name = from.Name;
    to.IconName = from.IconName;
    to.Description = from.Description;
}

ConfigWizard::PresetAnswers ConfigWizard::PresetAnswersOf(const KompaxConfig& config) {
    PresetAnswers answers;
    answers.usage = config.Usage;
    for (int bit : {KompaxConfig::ViewerPanther, KompaxConfig::ViewerTiger,
                    KompaxConfig::ViewerIPhone, KompaxConfig::ViewerAcrobatFive,
                    KompaxConfig::ViewerAcrobatSix, KompaxConfig::ViewerAcrobatSeven}) {
        answers.viewers.set(static_cast<std::size_t>(bit), config.HasFlag(bit));
    }
    return answers;
}

void ConfigWizard::DeriveAdvancedCopy() {
    m_advancedConfig = m_basicConfig->Clone();
    m_advancedConfig->ApplyUsage();
    m_advancedAnswers = PresetAnswersOf(*m_basicConfig);
}

void ConfigWizard::OnModeButton(wxCommandEvent&) {
    if (IsAdvanced()) {
        CarryCommonSettings(*m_advancedConfig, *m_basicConfig);
        m_config = m_basicConfig;
        FillPageList();
        Jump(m_usagePage);
    } else {
        const int answer = wxMessageBox(_("If you switch from Basic to Advanced mode, you will "
                                          "not be able to switch back without losing "
                                          "information."),
                                        _("Warning"), wxOK | wxCANCEL | wxICON_WARNING, this);
        if (answer != wxOK) return;
        // The advanced pages show what the basic answers do: with another usage or other
        // viewers the image settings are derived again (what the basic configuration
        // would run with); otherwise the advanced copy keeps its own edits and takes the
        // settings both modes edit.
        if (!(PresetAnswersOf(*m_basicConfig) == m_advancedAnswers)) {
            DeriveAdvancedCopy();
        } else {
            CarryCommonSettings(*m_basicConfig, *m_advancedConfig);
        }
        m_config = m_advancedConfig;
        FillPageList();
        Jump(m_colorImagesPage);
    }
    UpdateModeButton();
}

void ConfigWizard::UpdateModeButton() {
    m_modeButton->SetLabel(IsAdvanced() ? _("Basic") : _("Ad&vanced"));
}

void ConfigWizard::FillPageList() {
    m_pageList->Clear();
    for (const auto& entry : CurrentPages()) m_pageList->Append(entry.first, entry.second);
}

void ConfigWizard::RefillIfNeeded() {
    const unsigned count = m_pageList->GetCount();
    if (count == 0 || (count > m_basicPages.size() && count > m_advancedPages.size())) {
        FillPageList();
        UpdateModeButton();
    }
}

void ConfigWizard::OnPageChanging(wxWizardEvent& event) {
    event.Skip();
    RefillIfNeeded();
    // Finish: every page of the mode must accept the copy, also pages the user never
    // stored (the mode button and the page list can skip them). The first that refuses
    // is named and shown.
    auto* page = dynamic_cast<Orvane::KompaxWizardPage*>(event.GetPage());
    if (m_jumping || !event.GetDirection() || page == nullptr || page->GetNext() != nullptr) return;
    for (const auto& entry : CurrentPages()) {
        const Orvane::PageProblem problem = entry.second->Check(*m_config);
        if (problem.IsEmpty()) continue;
        // A veto counts only for a handled event.
        event.Skip(false);
        event.Veto();
        Orvane::ShowPageProblem(problem);
        wxWizardPage* target = entry.second;
        if (target != GetCurrentPage()) CallAfter([this, target] { ShowPage(target, false); });
        return;
    }
}

void ConfigWizard::OnPageChanged(wxWizardEvent& event) {
    event.Skip();
    RefillIfNeeded();
    const int selected = m_pageList->GetSelection();
    if (selected != wxNOT_FOUND && m_pageList->GetClientData(selected) == event.GetPage()) return;
    for (unsigned i = 0; i < m_pageList->GetCount(); ++i) {
        if (m_pageList->GetClientData(i) == event.GetPage()) {
            m_pageList->SetSelection(static_cast<int>(i));
            return;
        }
    }
}

void ConfigWizard::OnPageListSelect(wxCommandEvent& event) {
    const int row = event.GetSelection();
    if (row == wxNOT_FOUND) return;
    auto* target = static_cast<wxWizardPage*>(m_pageList->GetClientData(row));
    wxWizardPage* shown = GetCurrentPage();
    if (target == nullptr || target == shown) return;
    if (shown != nullptr && (!shown->Validate() || !shown->TransferDataFromWindow())) {
        // Stay: the row of the shown page is selected again.
        for (unsigned i = 0; i < m_pageList->GetCount(); ++i) {
            if (m_pageList->GetClientData(i) == shown)
                m_pageList->SetSelection(static_cast<int>(i));
        }
        return;
    }
    Jump(target);
}

bool ConfigWizard::ShowPage(wxWizardPage* page, bool goingForward) {
    if (!wxWizard::ShowPage(page, goingForward)) return false;
    // The toolkit enables Back on every page but the one the run started on; the first
    // page of the other mode, reached through the mode button, has none before it, and
    // Back there would end the wizard as Finish does, past the checks of Finish.
    wxWizardPage* shown = GetCurrentPage();
    wxWindow* back = FindWindow(wxID_BACKWARD);
    if (shown != nullptr && back != nullptr) back->Enable(HasPrevPage(shown));
    return true;
}

void ConfigWizard::Jump(wxWizardPage* page) {
    m_jumping = true;
    ShowPage(page, true);
    m_jumping = false;
}

void ConfigWizard::OnCancel(wxWizardEvent& event) {
    wxMessageDialog ask(this, _("Do you want to stop editing and lose any changes made?"),
                        _("Abandon changes?"),
                        wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION | wxCENTRE);
    if (ask.ShowModal() != wxID_YES) event.Veto();
}
