/*
 * Builds the configuration wizard's pages and moves a KompaxConfig between each page's controls
 * and the working copy the wizard currently edits. Each page finds its wizard by walking up its
 * parent windows, reaches the configuration through Config(), and names its neighbours through the
 * wizard's page pointers, so the page order lives in the GetPrev and GetNext pairs.
 * TransferDataToWindow fills the controls; TransferDataFromWindow writes them back and, when the
 * page cannot be left, shows a message and answers false; Check judges a configuration without any
 * controls. Pages built on flags map each flag to a control id through a static table.
 */
#include "ui/wizard/WizardPages.h"

#include <algorithm>
#include <cmath>

#include <wx/busyinfo.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/imaglist.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/mstream.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/utils.h>
#include <wx/wfstream.h>

#include "config/IconRegistry.h"
#include "config/ImageHeader.h"
#include "config/OutputName.h"
#include "ui/wizard/ConfigWizard.h"
#include "ui/wizard/ImageDecoderType.h"

using Orvane::KompaxConfig;
using Orvane::PageProblem;

namespace Orvane {

namespace {

// Pixels per inch: the unit every resolution button stands for, and the unit a kept resolution is
// converted to for its label.
const UnitPair kDpi(Quantity::kPixel, Quantity::kInch);

// The compression buttons' labels, in the order the image pages show their buttons. A codec
// that the codec table marks for a page gets its button whether or not it has a label here:
// without one it comes after these, named as the engine's log names it.
struct CompressionLabel {
    // Matched against ConfigCodec::code by CompressionButtons; only the first codec with a given
    // code takes the label.
    std::int32_t code;  // EtsCompression
    const char* label;  // untranslated
};
// The order of this table fixes the order of the buttons and so their ids, counted from
// ID_COMPRESSION_FLATE.
const CompressionLabel kCompressionLabels[] = {
    {ETS_COMPRESSION_FLATE, wxTRANSLATE("&Flate")},
    {ETS_COMPRESSION_DCT, wxTRANSLATE("&JPEG")},
    {ETS_COMPRESSION_JPX, wxTRANSLATE("JPEG 2&000")},
    {ETS_COMPRESSION_CCITT_G4, wxTRANSLATE("CCITT &G4")},
};

// The quality controls set the JPEG and the JPEG 2000 qualities, no other.
bool HasSliderQuality(const ConfigCodec& codec) {
    // Codecs of any other quality kind, such as Flate or CCITT G4, leave the quality controls
    // disabled.
    return codec.quality == ETS_CODEC_QUALITY_JPEG || codec.quality == ETS_CODEC_QUALITY_JPX;
}

}  // namespace

// Pairs each offered codec with a button label: the labelled codecs first, in table order, then
// the rest in the order given, under their log names. The vector is taken by value so that matched
// codecs can be erased. Example: codecs {JPX, Flate, X} give Flate, JPEG 2000, then X.
std::vector<std::pair<ConfigCodec, wxString>> CompressionButtons(std::vector<ConfigCodec> codecs) {
    std::vector<std::pair<ConfigCodec, wxString>> buttons;
    for (const CompressionLabel& label : kCompressionLabels) {
        for (auto it = codecs.begin(); it != codecs.end(); ++it) {
            if (it->code != label.code) continue;
            buttons.emplace_back(*it, wxGetTranslation(label.label));
            // Erasing invalidates the iterator, so the inner loop is left at once.
            codecs.erase(it);
            break;
        }
    }
    for (const ConfigCodec& codec : codecs)
        buttons.emplace_back(codec, wxString::FromUTF8(codec.logName));
    return buttons;
}

namespace {

// Converts the configuration's UTF-8 std::string fields for the controls.
wxString FromUtf8(const std::string& text) {
    return wxString::FromUTF8(text.c_str());
}
// An empty RString gives an empty wxString without its c_str being read.
wxString FromR(const RString& text) {
    return text.IsEmpty() ? wxString() : wxString::FromUTF8(text.c_str());
}
// The way back to the configuration: wxString to UTF-8 bytes.
std::string ToUtf8(const wxString& text) {
    return std::string(text.utf8_str());
}

// Static label with wxID_STATIC by default; the security pages pass real ids so their labels can
// be found and disabled.
wxStaticText* Label(wxWindow* parent, const wxString& text, wxWindowID id = wxID_STATIC) {
    return new wxStaticText(parent, id, text);
}

// Copies an IconImage into a toolkit bitmap; an image that is not ok gives the null bitmap, which
// callers test with IsOk.
wxBitmap BitmapOf(const IconImage& image) {
    if (!image.IsOk()) return wxBitmap();
    // Passing false skips clearing the new image's pixels; the copy below overwrites them all.
    wxImage out(image.Width(), image.Height(), false);
    std::copy(image.Rgb().begin(), image.Rgb().end(), out.GetData());
    if (image.HasAlpha()) {
        out.InitAlpha();
        std::copy(image.Alpha().begin(), image.Alpha().end(), out.GetAlpha());
    }
    return wxBitmap(out);
}

// Looks a full icon name, group included, up in the icon registry; an unknown name gives the null
// bitmap.
wxBitmap IconBitmap(const wxString& name) {
    IconImage image;
    if (!GetIconRegistry().Find(VarString(RString(ToUtf8(name))), image)) return wxBitmap();
    return BitmapOf(image);
}

// A name without a colon belongs to the Orvane group; otherwise the text before the first colon is
// the group and the rest the label. Example: "User:logo" gives group "User" and label "logo";
// "apps" gives "Orvane" and "apps".
void SplitIconName(const wxString& name, wxString& group, wxString& label) {
    const int colon = name.Find(':');
    if (colon == wxNOT_FOUND) {
        group = "Orvane";
        label = name;
    } else {
        group = name.Left(static_cast<size_t>(colon));
        label = name.Mid(static_cast<size_t>(colon) + 1);
    }
}

}  // namespace

// A plain number as a resolution in the dpi unit; 72 becomes 72 pixels per inch.
Quantity DotsPerInch(double value) {
    return Quantity(value, kDpi);
}

// Modal error box without a parent window; PageProblem holds the text first and the title second.
void ShowPageProblem(const PageProblem& problem) {
    wxMessageBox(problem.text, problem.title, wxOK | wxICON_ERROR, nullptr);
}

// Maps resolution button ids to dots per inch; the row with 0 stands for Unchanged and must come
// first when iterated, since AddResolutionRadios lets that button start the group and keeps it as
// m_unchanged.
const ResolutionTable& ColorResolutionTable() {
    // Fixed values: the labels are translated and are never read back as numbers.
    static const ResolutionTable table = {{ID_RESOLUTION_UNCHANGED, 0},
                                          {ID_RESOLUTION_72, 72},
                                          {ID_RESOLUTION_96, 96},
                                          {ID_RESOLUTION_150, 150},
                                          {ID_RESOLUTION_200, 200}};
    return table;
}

// The monochrome page's table: 300 dpi in place of 150.
const ResolutionTable& MonoResolutionTable() {
    static const ResolutionTable table = {{ID_RESOLUTION_UNCHANGED, 0},
                                          {ID_RESOLUTION_72, 72},
                                          {ID_RESOLUTION_96, 96},
                                          {ID_RESOLUTION_200, 200},
                                          {ID_RESOLUTION_300, 300}};
    return table;
}

// Choice entries with their quality values; Custom, with -1, must stay last, because ShowQuality
// selects the index just after the last preset for any value no preset has.
const std::vector<std::pair<wxString, int>>& JpegQualityPresets() {
    static const std::vector<std::pair<wxString, int>> presets = {
        {_("Low"), 60}, {_("Medium"), 75}, {_("High"), 90}, {_("Maximum"), 100}, {_("Custom"), -1}};
    return presets;
}

wxIMPLEMENT_ABSTRACT_CLASS(KompaxWizardPage, wxWizardPage);

// The base page finds no problem; pages with rules of their own override this.
PageProblem KompaxWizardPage::Check(const KompaxConfig&) const {
    return {};
}

// Found through the window's parents on each call, so it answers null for a page that is not
// placed inside a ConfigWizard.
ConfigWizard* KompaxWizardPage::Wizard() const {
    return ConfigWizard::FindFromWindow(this);
}

// The working copy the wizard edits in its current mode; null when there is no wizard or it holds
// no copy.
KompaxConfig* KompaxWizardPage::Config() const {
    ConfigWizard* wizard = Wizard();
    return wizard != nullptr ? wizard->m_config.get() : nullptr;
}

// Two-step creation: the page window must exist before CreateControls adds children to it, and
// fitting the sizer afterwards sizes the page to them.
bool KompaxWizardPage::CreatePage(wxWizard* wizard) {
    if (!wxWizardPage::Create(wizard, wxNullBitmap)) return false;
    CreateControls();
    if (GetSizer() != nullptr) GetSizer()->Fit(this);
    return true;
}

// Null when the id is missing on this page or names a window that is not a radio button.
wxRadioButton* KompaxWizardPage::Radio(int id) const {
    return dynamic_cast<wxRadioButton*>(FindWindow(id));
}

// A hidden member of the radio group last started, used as the nothing-chosen state: switching it
// on switches every visible button of its group off.
wxRadioButton* KompaxWizardPage::AddHiddenRadio(wxSizer* sizer) {
    auto* radio = new wxRadioButton(this, wxID_ANY, wxEmptyString);
    radio->Hide();
    sizer->Add(radio, 0);
    return radio;
}

// Null when the id is missing on this page or is not a check box; callers skip such rows.
wxCheckBox* KompaxWizardPage::CheckBoxById(int id) const {
    return dynamic_cast<wxCheckBox*>(FindWindow(id));
}

// Sets each box named by a row's value from the flag named by the row's key; rows whose box is
// missing are skipped.
void KompaxWizardPage::ShowFlags(const std::map<int, int>& table,
                                 const KompaxConfig& config) const {
    for (const auto& row : table) {
        if (wxCheckBox* box = CheckBoxById(row.second)) box->SetValue(config.HasFlag(row.first));
    }
}

}  // namespace Orvane

using namespace Orvane;

namespace {

// Reads one of the wizard's page pointers through a pointer to member, so GetNext and GetPrev
// answer null rather than fail when the page has no wizard.
template <class Page>
Page* WizardPageOf(const wxWindow* window, Page* ConfigWizard::*member) {
    ConfigWizard* wizard = ConfigWizard::FindFromWindow(window);
    return wizard != nullptr ? wizard->*member : nullptr;
}

}  // namespace

// ---- UsagePage ----------------------------------------------------------------------

wxIMPLEMENT_DYNAMIC_CLASS(UsagePage, KompaxWizardPage);
// Bound to any id, so the page hears the wizard's page-changing event for itself.
wxBEGIN_EVENT_TABLE(UsagePage, KompaxWizardPage)
    EVT_WIZARD_PAGE_CHANGING(wxID_ANY, UsagePage::OnPageChanging)
wxEND_EVENT_TABLE()

const std::map<int, int>& UsagePage::Table() {
    // Usage value to radio id; the keys are also the usages Check accepts.
    static const std::map<int, int> table = {
        {KompaxConfig::kUsageSmallest, ID_USAGE_SMALLEST},
        {KompaxConfig::kUsageScreen, ID_USAGE_SCREEN},
        {KompaxConfig::kUsageEmail, ID_USAGE_EMAIL},
        {KompaxConfig::kUsageWeb, ID_USAGE_WEB},
        {KompaxConfig::kUsagePrint, ID_USAGE_PRINT},
        {KompaxConfig::kUsageKeepQuality, ID_USAGE_KEEP_QUALITY}};
    return table;
}

// Six usage buttons and one hidden button in a single radio group.
void UsagePage::CreateControls() {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(sizer);
    sizer->Add(Label(this, _("What do you want to do with your PDF file?")), 0, wxALL, 5);
    const std::pair<int, wxString> radios[] = {
        {ID_USAGE_SMALLEST, _("Make the &smallest file size possible")},
        {ID_USAGE_SCREEN, _("Read on a computer &monitor")},
        {ID_USAGE_EMAIL, _("Send to others via &email")},
        {ID_USAGE_WEB, _("Post on a &website")},
        {ID_USAGE_PRINT, _("Print on an inkjet or laser &printer")},
        {ID_USAGE_KEEP_QUALITY, _("Kompax it but maintain the &quality of my original")}};
    // Only the first button carries wxRB_GROUP, so all six and the hidden one after them form one
    // group.
    bool first = true;
    for (const auto& radio : radios) {
        auto* button = new wxRadioButton(this, radio.first, radio.second, wxDefaultPosition,
                                         wxDefaultSize, first ? wxRB_GROUP : 0);
        button->SetValue(false);
        sizer->Add(button, 0, wxALL, 5);
        first = false;
    }
    // Created last so it joins the same group, and switched on so no usage shows as chosen before
    // the page is filled.
    m_none = AddHiddenRadio(sizer);
    m_none->SetValue(true);
}

// A usage outside the table leaves only the hidden button on and answers false.
bool UsagePage::TransferDataToWindow() {
    if (!StandardTransferTo()) return false;
    KompaxConfig* config = Config();
    if (config == nullptr) return false;
    const auto it = Table().find(config->Usage);
    if (it == Table().end()) {
        m_none->SetValue(true);
        return false;
    }
    // A missing button also answers false, with the hidden one possibly still on.
    wxRadioButton* radio = Radio(it->second);
    if (radio == nullptr) return false;
    radio->SetValue(true);
    return true;
}

// The first switched-on button in table order wins; with only the hidden one on, the page shows
// its message and cannot be left.
bool UsagePage::TransferDataFromWindow() {
    if (!StandardTransferFrom()) return false;
    KompaxConfig* config = Config();
    if (config == nullptr) return false;
    for (const auto& row : Table()) {
        wxRadioButton* radio = Radio(row.second);
        if (radio != nullptr && radio->GetValue()) {
            config->Usage = row.first;
            return true;
        }
    }
    ShowPageProblem({_("Choose what you want to do with your PDF files."), _("Choose a usage")});
    return false;
}

PageProblem UsagePage::Check(const KompaxConfig& config) const {
    if (Table().count(config.Usage) == 0) {
        return {_("Choose what you want to do with your PDF files."), _("Choose a usage")};
    }
    return {};
}

// The usage page has no GetPrev here and leads only to the viewer page.
wxWizardPage* UsagePage::GetNext() const {
    return WizardPageOf(this, &ConfigWizard::m_viewerPage);
}

// Gives the configuration an icon matching its stored usage when it has none yet; a set icon, or
// any other usage, is left alone.
void UsagePage::OnPageChanging(wxWizardEvent&) {
    KompaxConfig* config = Config();
    if (config == nullptr || !config->IconName.IsEmpty()) return;
    switch (config->Usage) {
        case KompaxConfig::kUsageEmail:
            config->IconName = "Orvane:mail";
            break;
        case KompaxConfig::kUsageWeb:
            config->IconName = "Orvane:web";
            break;
        case KompaxConfig::kUsagePrint:
            config->IconName = "Orvane:print";
            break;
        default:
            break;
    }
}

// ---- ViewerPage ---------------------------------------------------------------------

wxIMPLEMENT_DYNAMIC_CLASS(ViewerPage, KompaxWizardPage);

// Viewer flag to check box id; these six flags are the ones Check and TransferDataFromWindow look
// at.
const std::map<int, int>& ViewerPage::Table() {
    static const std::map<int, int> table = {
        {KompaxConfig::ViewerPanther, ID_VIEWER_PANTHER},
        {KompaxConfig::ViewerTiger, ID_VIEWER_TIGER},
        {KompaxConfig::ViewerIPhone, ID_VIEWER_IPHONE},
        {KompaxConfig::ViewerAcrobatFive, ID_VIEWER_ACROBAT_FIVE},
        {KompaxConfig::ViewerAcrobatSix, ID_VIEWER_ACROBAT_SIX},
        {KompaxConfig::ViewerAcrobatSeven, ID_VIEWER_ACROBAT_SEVEN}};
    return table;
}

// Boxes are created in the order shown to the user, which is not the table's order.
void ViewerPage::CreateControls() {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(sizer);
    sizer->Add(Label(this, _("What PDF viewers will you be using?")), 0, wxALL, 5);
    const std::pair<int, wxString> boxes[] = {
        {ID_VIEWER_ACROBAT_FIVE, _("Acrobat &5 and earlier")},
        {ID_VIEWER_ACROBAT_SIX, _("Acrobat &6")},
        {ID_VIEWER_ACROBAT_SEVEN, _("&Acrobat 7, 8, 9, or later")},
        {ID_VIEWER_TIGER, _("Mac OS X &Preview (10.4/10.5)")},
        {ID_VIEWER_PANTHER, _("Mac OS X Preview (10.&3)")},
        {ID_VIEWER_IPHONE, _("Smart&phone")}};
    for (const auto& box : boxes)
        sizer->Add(new wxCheckBox(this, box.first, box.second), 0, wxALL, 5);
}

// The flags are shown even when the standard transfer failed; that result is still what the page
// answers.
bool ViewerPage::TransferDataToWindow() {
    const bool result = StandardTransferTo();
    KompaxConfig* config = Config();
    if (config == nullptr) return false;
    ShowFlags(Table(), *config);
    return result;
}

// Every viewer flag is written, on or off, before the at-least-one rule is tested, so a refused
// page still leaves the copy holding what the boxes show.
bool ViewerPage::TransferDataFromWindow() {
    const bool result = StandardTransferFrom();
    KompaxConfig* config = Config();
    if (config == nullptr) return false;
    bool any = false;
    for (const auto& row : Table()) {
        wxCheckBox* box = CheckBoxById(row.second);
        const bool on = box != nullptr && box->GetValue();
        config->SetFlag(row.first, on);
        any = any || on;
    }
    // Check finds no viewer flag set at this point and so supplies the at-least-one message.
    if (!any) {
        ShowPageProblem(Check(*config));
        return false;
    }
    return result;
}

// Any one viewer flag is enough; none gives the problem.
PageProblem ViewerPage::Check(const KompaxConfig& config) const {
    for (const auto& row : Table()) {
        if (config.HasFlag(row.first)) return {};
    }
    return {_("You must select at least one viewer."), _("Choose a viewer")};
}

// The viewer page sits between usage and basic security; both links come from the wizard's page
// pointers.
wxWizardPage* ViewerPage::GetPrev() const {
    return WizardPageOf(this, &ConfigWizard::m_usagePage);
}
wxWizardPage* ViewerPage::GetNext() const {
    return WizardPageOf(this, &ConfigWizard::m_securityBasicPage);
}

// ---- image pages --------------------------------------------------------------------

wxIMPLEMENT_ABSTRACT_CLASS(ImagesPageBase, KompaxWizardPage);

// Adds one button per table row, the 0 row labelled Unchanged and starting the group, then the
// hidden keep button in the same group. The fixed labels are formatted from the table's numbers.
void ImagesPageBase::AddResolutionRadios(wxSizer* sizer, const ResolutionTable& table) {
    sizer->Add(Label(this, _("Resolution:")), 0, wxALL, 5);
    for (const auto& row : table) {
        const bool unchanged = row.second == 0;
        const wxString label = unchanged
                                   ? _("&Unchanged")
                                   : wxString::Format(_("&%d dpi"), static_cast<int>(row.second));
        auto* radio = new wxRadioButton(this, row.first, label, wxDefaultPosition, wxDefaultSize,
                                        unchanged ? wxRB_GROUP : 0);
        radio->SetValue(false);
        sizer->Add(radio, 0, unchanged ? wxALL : (wxLEFT | wxRIGHT | wxBOTTOM), 5);
        if (unchanged) m_unchanged = radio;
    }
    // A stored resolution that no fixed button shows gets this one, so it can be kept.
    m_keep = new wxRadioButton(this, ID_RESOLUTION_KEEP, wxEmptyString);
    m_keep->SetValue(false);
    m_keep->Hide();
    sizer->Add(m_keep, 0, wxLEFT | wxRIGHT | wxBOTTOM, 5);
}

// Chooses the button for a stored resolution: Unchanged when not downsampling or when the value is
// 0; otherwise the fixed button of an equal dpi; otherwise the keep button, labelled with the
// stored value. Example: 120 dpi with downsampling on shows "Keep 120 dpi". Answers false when
// nothing matches, which happens only for a stored quantity that is not valid.
bool ImagesPageBase::ShowResolution(bool downsample, const Quantity& stored,
                                    const ResolutionTable& table) {
    // Reset on every fill so a value kept from an earlier configuration does not linger.
    m_keep->Hide();
    m_keep->SetValue(false);
    wxRadioButton* chosen = nullptr;
    if (!downsample || (stored.GetValue() == 0)) {
        chosen = m_unchanged;
    } else {
        for (const auto& row : table) {
            // Compared as Quantity values against the row's number built with DotsPerInch; the 0
            // row was handled above.
            if (row.second != 0 && DotsPerInch(row.second) == stored) {
                chosen = Radio(row.first);
                break;
            }
        }
        if (chosen == nullptr && stored.IsValid()) {
            // m_kept is what ReadResolution writes back while the keep button stays chosen.
            m_kept = stored;
            const double dpi = stored.ConvertUnit(kDpi);
            m_keep->SetLabel(wxString::Format(_("&Keep %s dpi"), wxString::FromCDouble(dpi)));
            m_keep->Show();
            chosen = m_keep;
        }
    }
    // Relaid because showing or hiding the keep button changes what the sizer holds.
    Layout();
    if (chosen == nullptr) {
        m_keep->SetValue(true);  // hidden: no button shows as chosen
        return false;
    }
    chosen->SetValue(true);
    chosen->SetFocus();
    return true;
}

// Unchanged sets unchanged and answers true; a fixed or kept button sets out and answers true; no
// visible button on answers false. out is left as it was both for Unchanged and for false.
bool ImagesPageBase::ReadResolution(const ResolutionTable& table, bool& unchanged,
                                    Quantity& out) const {
    unchanged = m_unchanged->GetValue();
    if (unchanged) return true;
    for (const auto& row : table) {
        wxRadioButton* radio = Radio(row.first);
        if (row.second != 0 && radio != nullptr && radio->GetValue()) {
            out = DotsPerInch(row.second);
            return true;
        }
    }
    // The keep button counts only while shown; hidden and on means nothing is chosen.
    if (m_keep->IsShown() && m_keep->GetValue()) {
        out = m_kept;
        return true;
    }
    return false;
}

// Gives the buttons consecutive ids from ID_COMPRESSION_FLATE and stops past ID_COMPRESSION_LAST,
// so the colour page's event range covers every button created; codecs past that id get none.
void ImagesPageBase::AddCompressionRadios(wxSizer* sizer, std::uint32_t classes) {
    int id = ID_COMPRESSION_FLATE;
    for (const auto& button : CompressionButtons(WizardCodecs(classes))) {
        if (id > ID_COMPRESSION_LAST) break;
        // The first button created starts a new group, apart from the resolution buttons above it.
        const bool first = m_compressions.empty();
        auto* radio = new wxRadioButton(this, id++, button.second, wxDefaultPosition, wxDefaultSize,
                                        first ? wxRB_GROUP : 0);
        // Off until TransferDataToWindow chooses one.
        radio->SetValue(false);
        // Interned: a configuration's compression is matched by the text's address.
        radio->SetClientData(const_cast<char*>(button.first.name.c_str()));
        sizer->Add(radio, 0, first ? wxALL : (wxLEFT | wxRIGHT | wxBOTTOM), 5);
        // Kept with its codec so ChosenCompression can answer the codec, not just the button.
        m_compressions.push_back({radio, button.first});
    }
}

// Null when no compression button is on, which includes the hidden one being on.
const ImagesPageBase::CompressionRadio* ImagesPageBase::ChosenCompression() const {
    for (const CompressionRadio& button : m_compressions)
        if (button.radio->GetValue()) return &button;
    return nullptr;
}

// Compares the name's character pointer with the one stored on each button, so only a name sharing
// the codec's interned text finds its button.
const ImagesPageBase::CompressionRadio* ImagesPageBase::CompressionRadioOf(
    const RString& name) const {
    for (const CompressionRadio& button : m_compressions)
        if (name.c_str() == static_cast<const char*>(button.radio->GetClientData())) return &button;
    return nullptr;
}

// Compares names by value against the codecs offered for the classes, so a configuration can be
// judged without the page's controls.
bool ImagesPageBase::OffersCompression(std::uint32_t classes, const RString& name) {
    for (const ConfigCodec& codec : WizardCodecs(classes))
        if (codec.name == name) return true;
    return false;
}

wxIMPLEMENT_DYNAMIC_CLASS(ColorImagesPage, ImagesPageBase);
// The range entry catches the selection of every compression button, whatever codec it stands for.
wxBEGIN_EVENT_TABLE(ColorImagesPage, ImagesPageBase)
    EVT_CHOICE(ID_QUALITY_CHOICE, ColorImagesPage::OnQualityChoice)
    EVT_SLIDER(ID_QUALITY_SLIDER, ColorImagesPage::OnQualitySlider)
    EVT_UPDATE_UI(ID_QUALITY_CHOICE, ColorImagesPage::OnUpdateQualityUI)
    EVT_COMMAND_RANGE(ID_COMPRESSION_FLATE, ID_COMPRESSION_LAST, wxEVT_RADIOBUTTON,
                      ColorImagesPage::OnCompression)
wxEND_EVENT_TABLE()

void ColorImagesPage::CreateControls() {
    // Resolution, compression and quality controls; the choices made here apply to gray images as
    // well.
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(sizer);
    AddResolutionRadios(sizer, ColorResolutionTable());
    sizer->Add(Label(this, _("Compression:")), 0, wxALL, 5);
    // Colour and grayscale images share the buttons: a codec offered for both.
    AddCompressionRadios(sizer, ETS_CODEC_FOR_GRAY | ETS_CODEC_FOR_COLOR);
    // The toolkit switches a group's first button on; the hidden one takes that, so no
    // compression shows as chosen (and the quality controls are not taken for Flate's)
    // before the page is filled.
    m_compressionNone = AddHiddenRadio(sizer);
    m_compressionNone->SetValue(true);
    sizer->Add(Label(this, _("Compression &quality:")), 0, wxALL, 5);
    m_quality = new wxChoice(this, ID_QUALITY_CHOICE);
    const auto& presets = JpegQualityPresets();
    // m_qualityIndex maps each preset value to its choice index; Custom, with -1, gets no entry,
    // so its index equals the map's size.
    for (size_t i = 0; i < presets.size(); ++i) {
        m_quality->Append(presets[i].first);
        if (presets[i].second >= 0) m_qualityIndex[presets[i].second] = static_cast<int>(i);
    }
    sizer->Add(m_quality, 0, wxALL, 5);
    // Starts at 90 within 20 to 100; TransferDataToWindow clamps stored qualities into this range
    // before showing them.
    m_slider = new wxSlider(this, ID_QUALITY_SLIDER, 90, 20, 100, wxDefaultPosition, wxDefaultSize,
                            wxSL_HORIZONTAL | wxSL_LABELS | wxSL_MIN_MAX_LABELS | wxSL_VALUE_LABEL);
    sizer->Add(m_slider, 0, wxALL | wxEXPAND, 5);
}

// Fills resolution, compression and both qualities; a resolution or compression that cannot be
// shown makes the answer false, while the rest is still filled.
bool ColorImagesPage::TransferDataToWindow() {
    bool result = StandardTransferTo();
    KompaxConfig* config = Config();
    if (config == nullptr) return false;
    if (!ShowResolution(config->HasFlag(KompaxConfig::DownsampleColorImages),
                        config->ColorResolution, ColorResolutionTable())) {
        result = false;
    }
    // Only the colour fields are read; the gray fields are written alongside them but never shown.
    const CompressionRadio* compression = CompressionRadioOf(config->ColorCompression);
    if (compression != nullptr) {
        compression->radio->SetValue(true);
    } else {
        m_compressionNone->SetValue(true);
        result = false;
    }
    // A stored quality outside the slider's range is shown at its nearer end. Example: a stored 10
    // shows as 20.
    const auto limited = [this](int quality) {
        return std::min(m_slider->GetMax(), std::max(m_slider->GetMin(), quality));
    };
    // Each quality keeps its stored and its shown value; TransferDataFromWindow writes a quality
    // back only when its shown value differs from the clamped stored one.
    m_jpegQuality = {config->ColorJPEGQuality, limited(config->ColorJPEGQuality)};
    m_jpxQuality = {config->ColorJPXQuality, limited(config->ColorJPXQuality)};
    // True only when the shown compression's quality is the JPX one; Flate and no compression
    // count as JPEG.
    m_showsJpx = compression != nullptr && compression->codec.quality == ETS_CODEC_QUALITY_JPX;
    // The quality controls are set before they are enabled or disabled.
    ShowQuality(ShownQuality().shown);
    EnableQuality();
    return result;
}

// With no compression chosen the controls stay usable; otherwise only JPEG and JPEG 2000 make them
// so.
bool ColorImagesPage::QualityUsable() const {
    const CompressionRadio* chosen = ChosenCompression();
    return chosen == nullptr || HasSliderQuality(chosen->codec);
}

void ColorImagesPage::EnableQuality() {
    // Set at once, not left to the next idle round: the dialog updates its windows when it
    // is shown, hidden pages included, and a page shown later would be drawn with the
    // quality controls of the compression it held then.
    const bool enable = QualityUsable();
    m_quality->Enable(enable);
    m_slider->Enable(enable);
}

// Shows a value on both controls; a value without a preset selects the entry after the last
// preset, Custom. Example: 85 selects index 4.
void ColorImagesPage::ShowQuality(int quality) {
    m_slider->SetValue(quality);
    const auto it = m_qualityIndex.find(quality);
    m_quality->SetSelection(it != m_qualityIndex.end() ? it->second
                                                       : static_cast<int>(m_qualityIndex.size()));
}

// Skip lets the radio event go on to other handlers. Only a change between the JPEG and the JPEG
// 2000 quality moves values between the controls and the two stored qualities.
void ColorImagesPage::OnCompression(wxCommandEvent& event) {
    event.Skip();
    EnableQuality();
    // A compression without a quality of theirs (Flate): the controls keep what they show.
    const CompressionRadio* chosen = ChosenCompression();
    if (chosen == nullptr || !HasSliderQuality(chosen->codec)) return;
    const bool jpx = chosen->codec.quality == ETS_CODEC_QUALITY_JPX;
    if (jpx == m_showsJpx) return;
    // Saved before m_showsJpx changes, so it lands in the quality the controls showed until now.
    ShownQuality().shown = m_slider->GetValue();
    m_showsJpx = jpx;
    ShowQuality(ShownQuality().shown);
}

// Writes colour and gray settings together; what can be read is written before any message, so a
// refused page still updates the copy.
bool ColorImagesPage::TransferDataFromWindow() {
    bool result = StandardTransferFrom();
    KompaxConfig* config = Config();
    if (config == nullptr) return false;
    bool unchanged = false;
    Quantity resolution;
    const bool haveResolution = ReadResolution(ColorResolutionTable(), unchanged, resolution);
    // Unchanged leaves the stored resolutions alone, so a later switch back to a fixed button
    // loses nothing.
    if (haveResolution && !unchanged) {
        config->ColorResolution = resolution;
        config->GrayResolution = resolution;
    }
    // With no resolution read, unchanged stays false, so downsampling is switched on while the
    // stored resolutions stay as they were.
    config->SetFlag(KompaxConfig::DownsampleColorImages, !unchanged);
    config->SetFlag(KompaxConfig::DownsampleGrayImages, !unchanged);
    const CompressionRadio* chosen = ChosenCompression();
    // Points into the page's own codec record, which lives as long as the page.
    const RString* filter = chosen != nullptr ? &chosen->codec.name : nullptr;
    if (filter != nullptr) {
        config->ColorCompression = *filter;
        config->GrayCompression = *filter;
    }
    // Colour and grayscale images share the controls; a quality left as shown keeps what
    // the configuration held, so finishing without a change changes nothing.
    ShownQuality().shown = m_slider->GetValue();
    // Example: a stored 10 shown as 20 and left at 20 writes nothing, keeping 10; moving the
    // slider to 30 writes 30 to both colour and gray JPEG qualities.
    if (m_jpegQuality.shown !=
        std::min(m_slider->GetMax(), std::max(m_slider->GetMin(), m_jpegQuality.stored))) {
        config->ColorJPEGQuality = m_jpegQuality.shown;
        config->GrayJPEGQuality = m_jpegQuality.shown;
    }
    if (m_jpxQuality.shown !=
        std::min(m_slider->GetMax(), std::max(m_slider->GetMin(), m_jpxQuality.stored))) {
        config->ColorJPXQuality = m_jpxQuality.shown;
        config->GrayJPXQuality = m_jpxQuality.shown;
    }
    // The resolution message comes before the compression one; only the first problem found is
    // shown.
    if (!haveResolution) {
        ShowPageProblem(
            {_("Choose a resolution for color and grayscale images."), _("Choose a resolution")});
        return false;
    }
    if (filter == nullptr) {
        ShowPageProblem(
            {_("Choose a compression for color and grayscale images."), _("Choose a compression")});
        return false;
    }
    return result;
}

// Only the compression has a rule without the controls; a stored resolution or quality never stops
// the page.
PageProblem ColorImagesPage::Check(const KompaxConfig& config) const {
    if (!OffersCompression(ETS_CODEC_FOR_GRAY | ETS_CODEC_FOR_COLOR, config.ColorCompression)) {
        return {_("Choose a compression for color and grayscale images."),
                _("Choose a compression")};
    }
    return {};
}

// Colour images come before monochrome ones; their GetPrev is not here.
wxWizardPage* ColorImagesPage::GetNext() const {
    return WizardPageOf(this, &ConfigWizard::m_monoImagesPage);
}

// Custom leaves the slider where it is.
void ColorImagesPage::OnQualityChoice(wxCommandEvent&) {
    const int selection = m_quality->GetSelection();
    if (selection == wxNOT_FOUND) return;
    // The selection indexes the presets directly, since the choice was filled from them in order.
    const int quality = JpegQualityPresets()[static_cast<size_t>(selection)].second;
    if (quality >= 0) m_slider->SetValue(quality);
}

// Keeps the choice in step while the slider moves, falling to Custom for values without a preset.
void ColorImagesPage::OnQualitySlider(wxCommandEvent&) {
    const auto it = m_qualityIndex.find(m_slider->GetValue());
    m_quality->SetSelection(it != m_qualityIndex.end() ? it->second
                                                       : static_cast<int>(m_qualityIndex.size()));
}

// Runs in idle update rounds; EnableQuality covers the moment the page is filled.
void ColorImagesPage::OnUpdateQualityUI(wxUpdateUIEvent& event) {
    const bool enable = QualityUsable();
    event.Enable(enable);
    m_slider->Enable(enable);
}

wxIMPLEMENT_DYNAMIC_CLASS(MonoImagesPage, ImagesPageBase);

// Unlike the colour page, the hidden compression button is not switched on here;
// TransferDataToWindow switches it on when no button matches.
void MonoImagesPage::CreateControls() {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(sizer);
    AddResolutionRadios(sizer, MonoResolutionTable());
    sizer->Add(Label(this, _("Compression:")), 0, wxALL, 5);
    // Only codecs the table marks for monochrome images get buttons.
    AddCompressionRadios(sizer, ETS_CODEC_FOR_MONO);
    m_compressionNone = AddHiddenRadio(sizer);
}

// A compression without a button answers false at once, after the resolution has been shown.
bool MonoImagesPage::TransferDataToWindow() {
    bool result = StandardTransferTo();
    KompaxConfig* config = Config();
    if (config == nullptr) return false;
    if (!ShowResolution(config->HasFlag(KompaxConfig::DownsampleMonoImages), config->MonoResolution,
                        MonoResolutionTable())) {
        result = false;
    }
    // Matched by the name's interned address, as on the colour page.
    if (const CompressionRadio* compression = CompressionRadioOf(config->MonoCompression)) {
        compression->radio->SetValue(true);
    } else {
        m_compressionNone->SetValue(true);
        return false;
    }
    return result;
}

// Monochrome settings only; this page has no quality controls.
bool MonoImagesPage::TransferDataFromWindow() {
    bool result = StandardTransferFrom();
    KompaxConfig* config = Config();
    if (config == nullptr) return false;
    bool unchanged = false;
    Quantity resolution;
    const bool haveResolution = ReadResolution(MonoResolutionTable(), unchanged, resolution);
    // Unchanged leaves the stored monochrome resolution alone; only the downsampling flag changes.
    if (haveResolution && !unchanged) config->MonoResolution = resolution;
    config->SetFlag(KompaxConfig::DownsampleMonoImages, !unchanged);
    const CompressionRadio* chosen = ChosenCompression();
    const RString* filter = chosen != nullptr ? &chosen->codec.name : nullptr;
    // Written before the messages below, so a refused page still keeps a chosen compression.
    if (filter != nullptr) config->MonoCompression = *filter;
    if (!haveResolution) {
        ShowPageProblem(
            {_("Choose a resolution for monochrome images."), _("Choose a resolution")});
        return false;
    }
    if (filter == nullptr) {
        ShowPageProblem(
            {_("Choose a compression for monochrome images."), _("Choose a compression")});
        return false;
    }
    return result;
}

PageProblem MonoImagesPage::Check(const KompaxConfig& config) const {
    if (!OffersCompression(ETS_CODEC_FOR_MONO, config.MonoCompression)) {
        return {_("Choose a compression for monochrome images."), _("Choose a compression")};
    }
    return {};
}

wxWizardPage* MonoImagesPage::GetPrev() const {
    return WizardPageOf(this, &ConfigWizard::m_colorImagesPage);
}
wxWizardPage* MonoImagesPage::GetNext() const {
    return WizardPageOf(this, &ConfigWizard::m_miscPage);
}

// ---- MiscPage -----------------------------------------------------------------------

wxIMPLEMENT_DYNAMIC_CLASS(MiscPage, KompaxWizardPage);

// Removal flag to check box id, shown and written in both directions with the same table.
const std::map<int, int>& MiscPage::Table() {
    static const std::map<int, int> table = {
        {KompaxConfig::RemovePieceInfo, ID_REMOVE_PIECE_INFO},
        {KompaxConfig::RemoveMetadata, ID_REMOVE_METADATA},
        {KompaxConfig::RemoveStructuredPDF, ID_REMOVE_STRUCTURE},
        {KompaxConfig::RemoveBase14Fonts, ID_REMOVE_BASE14_FONTS}};
    return table;
}

void MiscPage::CreateControls() {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(sizer);
    const std::pair<int, wxString> boxes[] = {
        {ID_REMOVE_PIECE_INFO, _("Remove &Private Application Data")},
        {ID_REMOVE_METADATA, _("Remove &Metadata")},
        {ID_REMOVE_STRUCTURE, _("Remove &Tagging/Structure")},
        {ID_REMOVE_BASE14_FONTS, _("Remove Base14 &Fonts")}};
    // Two of the switches do less than their labels say; the note under each says what the
    // optimiser really does (also as the box's tooltip).
    const std::map<int, wxString> notes = {
        {ID_REMOVE_STRUCTURE,
         _("Not done: tagging and structure information is always kept as it is.")},
        {ID_REMOVE_BASE14_FONTS,
         _("Removes only embedded TrueType programs of Courier, Helvetica, Times and "
           "ZapfDingbats; Type 1 and CFF programs of these fonts, and Symbol, stay embedded.")}};
    // Boxes without a note add only themselves; the two with one get a tooltip and an indented
    // text below.
    for (const auto& box : boxes) {
        auto* check = new wxCheckBox(this, box.first, box.second);
        sizer->Add(check, 0, wxALL, 5);
        const auto note = notes.find(box.first);
        if (note == notes.end()) continue;
        check->SetToolTip(note->second);
        wxStaticText* text = Label(this, note->second);
        // Wrapped at a width in device-independent pixels, so the note's line length follows the
        // screen's scale.
        text->Wrap(FromDIP(360));
        // Indented under the box's label.
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        row->AddSpacer(FromDIP(24));
        row->Add(text, 0, wxRIGHT | wxBOTTOM, 5);
        sizer->Add(row, 0, wxLEFT, 5);
    }
}

// Shows each removal flag on its box; nothing on this page can refuse.
bool MiscPage::TransferDataToWindow() {
    const bool result = StandardTransferTo();
    KompaxConfig* config = Config();
    if (config == nullptr) return false;
    ShowFlags(Table(), *config);
    return result;
}

// Every flag with a box is written on or off; the page can always be left.
bool MiscPage::TransferDataFromWindow() {
    const bool result = StandardTransferFrom();
    KompaxConfig* config = Config();
    if (config == nullptr) return false;
    for (const auto& row : Table()) {
        if (wxCheckBox* box = CheckBoxById(row.second)) config->SetFlag(row.first, box->GetValue());
    }
    return result;
}

wxWizardPage* MiscPage::GetPrev() const {
    return WizardPageOf(this, &ConfigWizard::m_monoImagesPage);
}
wxWizardPage* MiscPage::GetNext() const {
    return WizardPageOf(this, &ConfigWizard::m_securityAdvPage);
}

// ---- security pages -----------------------------------------------------------------

namespace {

// Shared rule of both security pages: with encryption off nothing is required; otherwise the owner
// password, and the open password while asked for, must not be empty. ownerText lets each page
// word the first message.
PageProblem PasswordProblem(bool encrypt, const std::string& owner, bool requireOpen,
                            const std::string& open, const wxString& ownerText) {
    if (!encrypt) return {};
    if (owner.empty()) return {ownerText, _("Password required")};
    if (requireOpen && open.empty()) {
        return {_("The open password must not be blank."), _("Password required")};
    }
    return {};
}

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(SecurityBasicPage, KompaxWizardPage);
wxBEGIN_EVENT_TABLE(SecurityBasicPage, KompaxWizardPage)
    EVT_RADIOBUTTON(ID_PROTECT_NO, SecurityBasicPage::OnNo)
    EVT_RADIOBUTTON(ID_PROTECT_YES, SecurityBasicPage::OnYes)
    EVT_UPDATE_UI(ID_PASSWORD, SecurityBasicPage::OnUpdatePasswordUI)
    EVT_UPDATE_UI(ID_OPEN_PASSWORD, SecurityBasicPage::OnUpdateOpenPasswordUI)
wxEND_EVENT_TABLE()

const std::map<int, int>& SecurityBasicPage::Table() {
    // Encrypt is not in this table: the No and Yes buttons carry it.
    static const std::map<int, int> table = {
        {KompaxConfig::DoNotAllowCopying, ID_NO_EXTRACTION},
        {KompaxConfig::DoNotAllowEditing, ID_NO_CHANGES},
        {KompaxConfig::DoNotAllowPrinting, ID_NO_PRINTING},
        {KompaxConfig::RequireDocumentOpenPassword, ID_REQUIRE_OPEN_PASSWORD}};
    return table;
}

void SecurityBasicPage::CreateControls() {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(sizer);
    sizer->Add(Label(this, _("Do you want to protect the content of these PDF files?")), 0, wxALL,
               5);
    m_no = new wxRadioButton(this, ID_PROTECT_NO, _("N&o"), wxDefaultPosition, wxDefaultSize,
                             wxRB_GROUP);
    m_yes = new wxRadioButton(this, ID_PROTECT_YES, _("&Yes"));
    // Both off, so neither answer shows as chosen until the page is filled.
    m_no->SetValue(false);
    m_yes->SetValue(false);
    sizer->Add(m_no, 0, wxALL, 5);
    sizer->Add(m_yes, 0, wxALL, 5);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(Label(this, _("Pass&word:"), ID_PASSWORD_LABEL), 0, wxALIGN_CENTER_VERTICAL | wxALL,
             5);
    m_password = new wxTextCtrl(this, ID_PASSWORD, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                wxTE_PASSWORD);
    row->Add(m_password, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    sizer->Add(row, 0, wxEXPAND | wxALL, 5);
    sizer->Add(Label(this, _("How do you want to protect these PDF files?"), ID_PROTECTION_LABEL),
               0, wxALL, 5);
    sizer->Add(new wxCheckBox(this, ID_NO_CHANGES, _("Do not allow &any changes to the document")),
               0, wxALL, 5);
    sizer->Add(new wxCheckBox(this, ID_NO_EXTRACTION, _("Do not allow content to be &extracted")),
               0, wxALL, 5);
    sizer->Add(new wxCheckBox(this, ID_NO_PRINTING, _("Do not allow &printing")), 0, wxALL, 5);
    auto* openRow = new wxBoxSizer(wxHORIZONTAL);
    m_openCheck = new wxCheckBox(this, ID_REQUIRE_OPEN_PASSWORD,
                                 _("&Require a password to open the document:"));
    m_openPassword = new wxTextCtrl(this, ID_OPEN_PASSWORD, wxEmptyString, wxDefaultPosition,
                                    wxDefaultSize, wxTE_PASSWORD);
    openRow->Add(m_openCheck, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    openRow->Add(m_openPassword, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    sizer->Add(openRow, 0, wxEXPAND | wxALL, 5);
    // The protection controls start disabled, as for No.
    EnableProtectionControls(false);
}

// Switches every protection control by id; when enabling, the open password field follows its
// check box instead.
void SecurityBasicPage::EnableProtectionControls(bool enable) {
    for (int id : {ID_PASSWORD_LABEL, ID_PASSWORD, ID_PROTECTION_LABEL, ID_NO_CHANGES,
                   ID_NO_EXTRACTION, ID_NO_PRINTING, ID_REQUIRE_OPEN_PASSWORD, ID_OPEN_PASSWORD}) {
        if (wxWindow* window = FindWindow(id)) window->Enable(enable);
    }
    // Runs after the loop, so it overrides the field's state set there.
    if (enable) m_openPassword->Enable(m_openCheck->GetValue());
}

void SecurityBasicPage::OnNo(wxCommandEvent&) {
    EnableProtectionControls(false);
}
void SecurityBasicPage::OnYes(wxCommandEvent&) {
    EnableProtectionControls(true);
}
// Idle updates keep the password fields in step with Yes between radio events.
void SecurityBasicPage::OnUpdatePasswordUI(wxUpdateUIEvent& event) {
    event.Enable(m_yes->GetValue());
}
void SecurityBasicPage::OnUpdateOpenPasswordUI(wxUpdateUIEvent& event) {
    event.Enable(m_yes->GetValue() && m_openCheck->GetValue());
}

bool SecurityBasicPage::TransferDataToWindow() {
    const bool result = StandardTransferTo();
    KompaxConfig* config = Config();
    if (config == nullptr) return false;
    // The chosen answer also takes the focus; ChangeValue fills the fields without sending text
    // events.
    const bool encrypt = config->HasFlag(KompaxConfig::Encrypt);
    (encrypt ? m_yes : m_no)->SetValue(true);
    (encrypt ? m_yes : m_no)->SetFocus();
    m_password->ChangeValue(FromUtf8(config->OwnerPassword));
    ShowFlags(Table(), *config);
    m_openPassword->ChangeValue(FromUtf8(config->OpenPassword));
    EnableProtectionControls(encrypt);
    return result;
}

// A missing owner password shows its message but the page goes on writing everything before
// answering false; a blank open password answers false at once.
bool SecurityBasicPage::TransferDataFromWindow() {
    bool result = StandardTransferFrom();
    KompaxConfig* config = Config();
    if (config == nullptr) return false;
    if (m_yes->GetValue() && m_password->GetValue().empty()) {
        ShowPageProblem(
            {_("A password is required when protecting the content."), _("Password required")});
        result = false;
    }
    // Encrypt follows Yes even when the password message was shown.
    config->SetFlag(KompaxConfig::Encrypt, m_yes->GetValue());
    config->OwnerPassword = ToUtf8(m_password->GetValue());
    // The four flags are written whatever the answer, RequireDocumentOpenPassword included when No
    // is chosen.
    for (const auto& row : Table()) {
        if (wxCheckBox* box = CheckBoxById(row.second)) config->SetFlag(row.first, box->GetValue());
    }
    // The open password counts only while it is asked for: a stale one left in the
    // disabled field must not lock the output.
    const bool askOpen = m_yes->GetValue() && m_openCheck->GetValue();
    config->OpenPassword = askOpen ? ToUtf8(m_openPassword->GetValue()) : std::string();
    if (askOpen && config->OpenPassword.empty()) {
        ShowPageProblem({_("The open password must not be blank."), _("Password required")});
        return false;
    }
    return result;
}

// Judges the stored flags and passwords; with Encrypt off nothing is required.
PageProblem SecurityBasicPage::Check(const KompaxConfig& config) const {
    return PasswordProblem(config.HasFlag(KompaxConfig::Encrypt), config.OwnerPassword,
                           config.HasFlag(KompaxConfig::RequireDocumentOpenPassword),
                           config.OpenPassword,
                           _("A password is required when protecting the content."));
}

wxWizardPage* SecurityBasicPage::GetPrev() const {
    return WizardPageOf(this, &ConfigWizard::m_viewerPage);
}
wxWizardPage* SecurityBasicPage::GetNext() const {
    return WizardPageOf(this, &ConfigWizard::m_fileOutputPage);
}

wxIMPLEMENT_DYNAMIC_CLASS(SecurityAdvPage, KompaxWizardPage);
wxBEGIN_EVENT_TABLE(SecurityAdvPage, KompaxWizardPage)
    EVT_CHECKBOX(ID_SECURE, SecurityAdvPage::OnSecureCheck)
    EVT_UPDATE_UI(ID_OPEN_PASSWORD, SecurityAdvPage::OnUpdateOpenPasswordUI)
wxEND_EVENT_TABLE()

const std::map<int, int>& SecurityAdvPage::Table() {
    // Encrypt is a check box here, so it is written with the other flags.
    static const std::map<int, int> table = {
        {KompaxConfig::Encrypt, ID_SECURE},
        {KompaxConfig::DoNotAllowCopying, ID_NO_EXTRACTION},
        {KompaxConfig::DoNotAllowEditing, ID_NO_CHANGES},
        {KompaxConfig::DoNotAllowPrinting, ID_NO_PRINTING},
        {KompaxConfig::RequireDocumentOpenPassword, ID_REQUIRE_OPEN_PASSWORD}};
    return table;
}

// Secure box, password, key length and the same permission boxes as the basic page, under the same
// ids.
void SecurityAdvPage::CreateControls() {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(sizer);
    m_secure = new wxCheckBox(this, ID_SECURE, _("&Secure PDF"));
    sizer->Add(m_secure, 0, wxALL, 5);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(Label(this, _("Pass&word:"), ID_SECURE_PASSWORD_LABEL), 0,
             wxALIGN_CENTER_VERTICAL | wxALL, 5);
    m_password = new wxTextCtrl(this, ID_PASSWORD, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                wxTE_PASSWORD);
    row->Add(m_password, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    sizer->Add(row, 0, wxEXPAND | wxALL, 5);
    sizer->Add(Label(this, _("Compatibility:")), 0, wxALL, 5);
    auto* column = new wxBoxSizer(wxVERTICAL);
    m_acrobat4 = new wxRadioButton(this, ID_KEY_40_BITS, _("Acrobat &4.0 and earlier"),
                                   wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    m_acrobat5 = new wxRadioButton(this, ID_KEY_128_BITS, _("Acrobat &5.0 and later"));
    m_acrobat4->SetValue(false);
    m_acrobat5->SetValue(false);
    column->Add(m_acrobat4, 0, wxALL, 5);
    column->Add(m_acrobat5, 0, wxALL, 5);
    // The hidden third button lets no key length show as chosen.
    m_keyNone = AddHiddenRadio(column);
    m_keyNone->SetValue(true);
    sizer->Add(column, 0, wxLEFT | wxRIGHT, 5);
    sizer->Add(new wxCheckBox(this, ID_NO_CHANGES, _("Do not allow &any changes to the document")),
               0, wxALL, 5);
    sizer->Add(new wxCheckBox(this, ID_NO_EXTRACTION, _("Do not allow content to be &extracted")),
               0, wxALL, 5);
    sizer->Add(new wxCheckBox(this, ID_NO_PRINTING, _("Do not allow &printing")), 0, wxALL, 5);
    auto* openRow = new wxBoxSizer(wxHORIZONTAL);
    m_openCheck = new wxCheckBox(this, ID_REQUIRE_OPEN_PASSWORD,
                                 _("&Require a password to open the document:"));
    m_openPassword = new wxTextCtrl(this, ID_OPEN_PASSWORD, wxEmptyString, wxDefaultPosition,
                                    wxDefaultSize, wxTE_PASSWORD);
    openRow->Add(m_openCheck, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    openRow->Add(m_openPassword, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    sizer->Add(openRow, 0, wxEXPAND | wxALL, 5);
    // Called after every child exists, since it walks all the page's child windows.
    EnableForSecure();
}

// Every child except the Secure box follows it, labels and the hidden key button included; the
// open password field also needs its check box.
void SecurityAdvPage::EnableForSecure() {
    const bool on = m_secure->GetValue();
    for (wxWindow* child : GetChildren()) {
        if (child == m_secure) continue;
        if (child == m_openPassword) {
            child->Enable(on && m_openCheck->GetValue());
            continue;
        }
        child->Enable(on);
    }
}

void SecurityAdvPage::OnSecureCheck(wxCommandEvent&) {
    EnableForSecure();
}
void SecurityAdvPage::OnUpdateOpenPasswordUI(wxUpdateUIEvent& event) {
    // Idle updates keep the open password field in step between check box events.
    event.Enable(m_secure->GetValue() && m_openCheck->GetValue());
}

bool SecurityAdvPage::TransferDataToWindow() {
    const bool result = StandardTransferTo();
    KompaxConfig* config = Config();
    if (config == nullptr) return false;
    ShowFlags(Table(), *config);
    // Key lengths other than 40 and 128 show no compatibility choice.
    if (config->KeyLength == 40)
        m_acrobat4->SetValue(true);
    else if (config->KeyLength == 128)
        m_acrobat5->SetValue(true);
    else
        m_keyNone->SetValue(true);
    m_password->ChangeValue(FromUtf8(config->OwnerPassword));
    m_openPassword->ChangeValue(FromUtf8(config->OpenPassword));
    EnableForSecure();
    return result;
}

// Flags, key length and passwords are written before any test, so even a refused page updates the
// copy; with Secure off nothing is tested.
bool SecurityAdvPage::TransferDataFromWindow() {
    const bool result = StandardTransferFrom();
    KompaxConfig* config = Config();
    if (config == nullptr) return false;
    for (const auto& row : Table()) {
        if (wxCheckBox* box = CheckBoxById(row.second)) config->SetFlag(row.first, box->GetValue());
    }
    const bool encrypt = m_secure->GetValue();
    bool haveKeyLength = true;
    // With no button on, the stored key length stays as it was.
    if (m_acrobat4->GetValue())
        config->KeyLength = 40;
    else if (m_acrobat5->GetValue())
        config->KeyLength = 128;
    else
        haveKeyLength = false;
    config->OwnerPassword = ToUtf8(m_password->GetValue());
    const bool askOpen = encrypt && m_openCheck->GetValue();
    // The open password is cleared unless encrypting and asking for it.
    config->OpenPassword = askOpen ? ToUtf8(m_openPassword->GetValue()) : std::string();
    if (!encrypt) return result;
    // The key length is asked for only while encrypting: its buttons are disabled
    // otherwise.
    if (!haveKeyLength) {
        ShowPageProblem({_("Choose the compatibility (key length) of the encryption."),
                         _("Compatibility required")});
        return false;
    }
    // Check now sees the flags, key length and passwords just written; the key length has already
    // been tested.
    const PageProblem problem = Check(*config);
    if (!problem.IsEmpty()) {
        ShowPageProblem(problem);
        return false;
    }
    return result;
}

// Key length first, then the password rule shared with the basic page.
PageProblem SecurityAdvPage::Check(const KompaxConfig& config) const {
    const bool encrypt = config.HasFlag(KompaxConfig::Encrypt);
    if (encrypt && config.KeyLength != 40 && config.KeyLength != 128) {
        return {_("Choose the compatibility (key length) of the encryption."),
                _("Compatibility required")};
    }
    return PasswordProblem(encrypt, config.OwnerPassword,
                           config.HasFlag(KompaxConfig::RequireDocumentOpenPassword),
                           config.OpenPassword, _("A password is required when encrypting files."));
}

wxWizardPage* SecurityAdvPage::GetPrev() const {
    return WizardPageOf(this, &ConfigWizard::m_miscPage);
}
wxWizardPage* SecurityAdvPage::GetNext() const {
    return WizardPageOf(this, &ConfigWizard::m_fileOutputPage);
}

// ---- FileOutputPage -----------------------------------------------------------------

wxIMPLEMENT_DYNAMIC_CLASS(FileOutputPage, KompaxWizardPage);
// OnRadio is bound to every radio button on the page.
wxBEGIN_EVENT_TABLE(FileOutputPage, KompaxWizardPage)
    EVT_RADIOBUTTON(wxID_ANY, FileOutputPage::OnRadio)
    EVT_CHECKBOX(ID_ADD_SUFFIX, FileOutputPage::OnAddSuffixCheck)
    EVT_UPDATE_UI(ID_OUTPUT_FOLDER, FileOutputPage::OnUpdateDirectoryUI)
    EVT_UPDATE_UI(ID_SUFFIX, FileOutputPage::OnUpdateSuffixUI)
wxEND_EVENT_TABLE()

const std::map<int, int>& FileOutputPage::Table() {
    static const std::map<int, int> table = {
        {KompaxConfig::kSaveBesideSource, ID_SAVE_BESIDE_SOURCE},
        {KompaxConfig::kSaveInFolder, ID_SAVE_IN_FOLDER},
        {KompaxConfig::kOverwriteOriginal, ID_OVERWRITE_ORIGINAL}};
    return table;
}

namespace {

// A label followed by a horizontal line that fills the rest of the row.
void AddHeading(wxWindow* parent, wxSizer* sizer, const wxString& text) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(Label(parent, text), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    row->Add(new wxStaticLine(parent, wxID_STATIC), 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    sizer->Add(row, 0, wxEXPAND | wxALL, 5);
}

}  // namespace

void FileOutputPage::CreateControls() {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(sizer);
    AddHeading(this, sizer, _("File saving"));
    auto* beside = new wxRadioButton(this, ID_SAVE_BESIDE_SOURCE, _("Save with &source file"),
                                     wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    beside->SetValue(false);
    sizer->Add(beside, 0, wxALL, 5);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    auto* into = new wxRadioButton(this, ID_SAVE_IN_FOLDER, _("Save &in:"));
    into->SetValue(false);
    row->Add(into, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    // Disabled until Save in is chosen; OnRadio and the idle update enable it.
    m_folder = new wxDirPickerCtrl(
        this, ID_OUTPUT_FOLDER, wxEmptyString, _("Please choose a directory for output files."),
        wxDefaultPosition, wxDefaultSize, wxDIRP_USE_TEXTCTRL | wxDIRP_DIR_MUST_EXIST);
    m_folder->Disable();
    row->Add(m_folder, 1, wxALIGN_CENTER_VERTICAL);
    sizer->Add(row, 0, wxEXPAND | wxALL, 5);
    auto* overwrite = new wxRadioButton(this, ID_OVERWRITE_ORIGINAL, _("&Overwrite original"));
    overwrite->SetValue(false);
    sizer->Add(overwrite, 0, wxALL, 5);
    // Hidden member of the saving group, created before the check box so it belongs to that group.
    m_none = AddHiddenRadio(sizer);
    AddHeading(this, sizer, _("File naming"));
    auto* suffixRow = new wxBoxSizer(wxHORIZONTAL);
    m_addSuffix = new wxCheckBox(this, ID_ADD_SUFFIX, _("&Add suffix:"));
    m_suffix = new wxTextCtrl(this, ID_SUFFIX, wxEmptyString);
    m_suffix->Disable();
    suffixRow->Add(m_addSuffix, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    suffixRow->Add(m_suffix, 1, wxALIGN_CENTER_VERTICAL);
    sizer->Add(suffixRow, 0, wxEXPAND | wxALL, 5);
}

// Overwrite original clears and disables the suffix; any other choice re-enables the check box and
// enables the field as the box says.
void FileOutputPage::OnRadio(wxCommandEvent& event) {
    m_folder->Enable(event.GetId() == ID_SAVE_IN_FOLDER);
    if (event.GetId() == ID_OVERWRITE_ORIGINAL) {
        m_addSuffix->SetValue(false);
        m_suffix->Disable();
        m_addSuffix->Disable();
    } else {
        m_suffix->Enable(m_addSuffix->GetValue());
        m_addSuffix->Enable();
    }
}

void FileOutputPage::OnAddSuffixCheck(wxCommandEvent& event) {
    m_suffix->Enable(event.IsChecked());
}

// Idle updates keep the folder picker in step with Save in.
void FileOutputPage::OnUpdateDirectoryUI(wxUpdateUIEvent& event) {
    wxRadioButton* into = Radio(ID_SAVE_IN_FOLDER);
    event.Enable(into != nullptr && into->GetValue());
}

void FileOutputPage::OnUpdateSuffixUI(wxUpdateUIEvent& event) {
    event.Enable(m_addSuffix->GetValue());
}

// All three buttons are first switched off through the hidden one, then the stored choice is
// switched on; an unknown choice leaves none shown.
bool FileOutputPage::TransferDataToWindow() {
    if (!StandardTransferTo()) return false;
    KompaxConfig* config = Config();
    if (config == nullptr) return false;
    const auto it = Table().find(config->OutputHandling);
    m_none->SetValue(true);
    if (it != Table().end()) {
        if (wxRadioButton* radio = Radio(it->second)) {
            radio->SetValue(true);
            radio->SetFocus();
        }
    }
    // An empty destination falls back to the last output folder the services report, or to the
    // working directory without that service.
    wxString folder = FromUtf8(config->OutputDestination);
    if (folder.empty()) {
        const WizardServices& services = Wizard()->m_services;
        folder = services.getLastOutputDir ? services.getLastOutputDir() : wxGetCwd();
    }
    m_folder->SetPath(folder);
    // Enabled from the stored choice, not from which button ended up on.
    m_folder->Enable(config->OutputHandling == KompaxConfig::kSaveInFolder);
    m_addSuffix->SetValue(config->HasFlag(KompaxConfig::AddSuffix));
    m_suffix->ChangeValue(FromUtf8(config->OutputSuffix));
    m_suffix->Enable(m_addSuffix->GetValue());
    return true;
}

// The folder is written even when not saving into it. Folder problems are reported first, and the
// last output folder is remembered only once the folder passes; suffix problems follow.
bool FileOutputPage::TransferDataFromWindow() {
    if (!StandardTransferFrom()) return false;
    KompaxConfig* config = Config();
    if (config == nullptr) return false;
    bool chosen = false;
    for (const auto& row : Table()) {
        wxRadioButton* radio = Radio(row.second);
        if (radio != nullptr && radio->GetValue()) {
            config->OutputHandling = row.first;
            chosen = true;
            break;
        }
    }
    config->OutputDestination = ToUtf8(m_folder->GetPath());
    if (!chosen) {
        ShowPageProblem({_("Choose where to save the output files."), _("Need output directory")});
        return false;
    }
    if (config->OutputHandling == KompaxConfig::kSaveInFolder) {
        const PageProblem problem = Check(*config);
        // Only folder problems stop here; a suffix problem from Check waits until the new suffix
        // has been written.
        if (!problem.IsEmpty() && problem.title == _("Need output directory")) {
            ShowPageProblem(problem);
            return false;
        }
        const WizardServices& services = Wizard()->m_services;
        if (services.setLastOutputDir) services.setLastOutputDir(m_folder->GetPath());
    }
    config->SetFlag(KompaxConfig::AddSuffix, m_addSuffix->GetValue());
    config->OutputSuffix = ToUtf8(m_suffix->GetValue());
    // Checked again with the new suffix and flag; this catches the suffix rules.
    const PageProblem problem = Check(*config);
    if (!problem.IsEmpty()) {
        ShowPageProblem(problem);
        return false;
    }
    return true;
}

// Rules in order: a known saving choice; for saving into a folder, a non-empty and absolute path;
// with a suffix added, a non-empty suffix the PDF job accepts.
PageProblem FileOutputPage::Check(const KompaxConfig& config) const {
    if (Table().count(config.OutputHandling) == 0) {
        return {_("Choose where to save the output files."), _("Need output directory")};
    }
    if (config.OutputHandling == KompaxConfig::kSaveInFolder) {
        if (config.OutputDestination.empty()) {
            return {_("You must specify an output directory"), _("Need output directory")};
        }
        // Only the path's form is judged; whether the folder exists is left to the picker.
        if (!wxFileName(FromUtf8(config.OutputDestination)).IsAbsolute()) {
            return {_("The output directory must be a full path, beginning with \"/\"."),
                    _("Need output directory")};
        }
    }
    if (config.HasFlag(KompaxConfig::AddSuffix)) {
        if (config.OutputSuffix.empty())
            return {_("You must specify a file suffix"), _("Need suffix")};
        // The PDF job's own rule: what passes here, its jobs take.
        const std::string problem = Orvane::OutputSuffixProblem(config.OutputSuffix);
        if (!problem.empty()) return {wxString::FromUTF8(problem), _("Need suffix")};
    }
    return {};
}

// Both security pages lead here, so the way back depends on the mode: the advanced security page
// in advanced mode, the basic one otherwise.
wxWizardPage* FileOutputPage::GetPrev() const {
    ConfigWizard* wizard = Wizard();
    if (wizard == nullptr) return nullptr;
    if (wizard->IsAdvanced()) return wizard->m_securityAdvPage;
    return wizard->m_securityBasicPage;
}

// The description page is last; it has no GetNext.
wxWizardPage* FileOutputPage::GetNext() const {
    return WizardPageOf(this, &ConfigWizard::m_descriptionPage);
}

// ---- DescriptionPage ----------------------------------------------------------------

wxIMPLEMENT_DYNAMIC_CLASS(DescriptionPage, KompaxWizardPage);
wxBEGIN_EVENT_TABLE(DescriptionPage, KompaxWizardPage)
    EVT_TEXT(ID_NAME, DescriptionPage::OnNameText)
    EVT_BUTTON(ID_ADD_ICON, DescriptionPage::OnAddIcon)
    EVT_LISTBOX(ID_ICON_GROUPS, DescriptionPage::OnIconGroup)
    EVT_LIST_ITEM_SELECTED(ID_ICONS, DescriptionPage::OnIconSelected)
wxEND_EVENT_TABLE()

void DescriptionPage::CreateControls() {
    // Name, icon preview and add button, group list and icon view, then the description; the icon
    // groups are filled from the registry at the end.
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(sizer);
    auto* nameRow = new wxBoxSizer(wxHORIZONTAL);
    nameRow->Add(Label(this, _("&Name:")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    m_name = new wxTextCtrl(this, ID_NAME, wxEmptyString);
    // The field takes the row's width: a name longer than the field's default width would
    // otherwise show only its end.
    nameRow->Add(m_name, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    sizer->Add(nameRow, 0, wxEXPAND | wxALL, 5);
    m_iconRow = new wxBoxSizer(wxHORIZONTAL);
    m_iconRow->Add(Label(this, _("Icon:")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    m_iconBitmap = new wxStaticBitmap(this, ID_ICON_BITMAP, wxNullBitmap, wxDefaultPosition,
                                      wxSize(32, 32), wxSUNKEN_BORDER);
    m_iconRow->Add(m_iconBitmap, 0, wxEXPAND | wxALL, 5);
    m_iconRow->Add(new wxButton(this, ID_ADD_ICON, _("&Add icon...")), 0,
                   wxALIGN_CENTER_VERTICAL | wxALL, 5);
    sizer->Add(m_iconRow, 0, wxEXPAND | wxALL, 5);
    auto* listRow = new wxBoxSizer(wxHORIZONTAL);
    m_groups = new wxListBox(this, ID_ICON_GROUPS, wxDefaultPosition, wxDefaultSize, 0, nullptr,
                             wxLB_SINGLE | wxLB_NEEDED_SB);
    listRow->Add(m_groups, 0, wxEXPAND | wxALL, 5);
    m_icons = new wxListCtrl(this, ID_ICONS, wxDefaultPosition, wxSize(-1, 120),
                             wxLC_ICON | wxLC_AUTOARRANGE | wxLC_SINGLE_SEL);
    listRow->Add(m_icons, 1, wxEXPAND | wxALL, 5);
    // The icon view lays its icons out in columns and scrolls sideways only: the wheel
    // (which turns up and down) scrolls it sideways. The list draws and takes the mouse in
    // a window of its own inside it.
    if (m_icons->GetChildren().empty()) {
        m_icons->Bind(wxEVT_MOUSEWHEEL, &DescriptionPage::OnIconWheel, this);
    } else {
        for (wxWindow* child : m_icons->GetChildren())
            child->Bind(wxEVT_MOUSEWHEEL, &DescriptionPage::OnIconWheel, this);
    }
    sizer->Add(listRow, 0, wxEXPAND);
    auto* descriptionRow = new wxBoxSizer(wxHORIZONTAL);
    descriptionRow->Add(Label(this, _("&Description:")), 0, wxALL, 5);
    m_description = new wxTextCtrl(this, ID_DESCRIPTION, wxEmptyString, wxDefaultPosition,
                                   wxDefaultSize, wxTE_MULTILINE);
    descriptionRow->Add(m_description, 1, wxEXPAND | wxALL, 5);
    sizer->Add(descriptionRow, 1, wxEXPAND | wxALL, 5);

    // Registry entries are copied out first, then grouped by the part before the colon; entries
    // whose image gives no bitmap are dropped.
    std::vector<std::pair<wxString, IconImage>> entries;
    GetIconRegistry().ForEach([&entries](const VarString& name, const IconEntry& entry) {
        entries.emplace_back(wxString::FromUTF8(name.CStr()), entry.image);
    });
    for (const auto& entry : entries) {
        wxBitmap bitmap = BitmapOf(entry.second);
        if (!bitmap.IsOk()) continue;
        wxString group, label;
        SplitIconName(entry.first, group, label);
        // Keyed by group and then by full icon name, so each group's icons come in name order.
        m_groupIcons[group][entry.first] = bitmap;
    }
    bool haveUser = false;
    for (const auto& group : m_groupIcons) {
        if (group.second.empty()) continue;
        // Each group starts on its first icon by name, except the Orvane group, which starts on
        // Orvane:apps when present.
        wxString remembered = group.second.begin()->first;
        if (group.first == "Orvane" && group.second.count("Orvane:apps") != 0)
            remembered = "Orvane:apps";
        m_rememberedIcons[group.first] = remembered;
        // The User group is listed under its translated name; SelectedIconName and
        // TransferDataToWindow turn that back into "User".
        if (group.first == "User") {
            haveUser = true;
            m_groups->Append(_("User"));
        } else {
            m_groups->Append(group.first);
        }
    }
    // The User group is offered even with no user icons yet, so AddIconFile has a group to show.
    if (!haveUser) m_groups->Append(_("User"));
}

// The wizard's title follows the name as it is typed.
void DescriptionPage::OnNameText(wxCommandEvent& event) {
    if (ConfigWizard* wizard = Wizard()) wizard->SetTitle(event.GetString());
}

// Remembers the icon's label for its group, then selects and shows the group; a group already
// shown is not rebuilt. A group not yet listed is added only when the registry knows the icon.
void DescriptionPage::SelectIcon(const wxString& name) {
    wxString group, label;
    SplitIconName(name, group, label);
    m_rememberedIcons[group] = label;
    // The shown group keeps its list and selection; only the remembered label changes.
    if (m_groups->GetSelection() != wxNOT_FOUND && m_currentGroup == group) return;
    // Searched without regard to case.
    int item = m_groups->FindString(group, false);
    if (item == wxNOT_FOUND && IconBitmap(name).IsOk()) {
        m_groups->Append(group);
        item = m_groups->FindString(group, false);
    }
    if (item == wxNOT_FOUND) return;
    m_groups->SetSelection(item);
    ShowGroup(group);
}

void DescriptionPage::OnIconGroup(wxCommandEvent& event) {
    ShowGroup(event.GetString());
}

// Rebuilds the view only when the group changes: a new image list, one item per icon in name
// order, and the remembered icon selected, or else the first.
void DescriptionPage::ShowGroup(const wxString& group) {
    if (group == m_currentGroup) return;
    wxBusyCursor busy;
    m_currentGroup = group;
    m_icons->DeleteAllItems();
    auto* images = new wxImageList(32, 32, true);
    const auto& icons = m_groupIcons[group];
    for (const auto& icon : icons) images->Add(icon.second);
    // The list control takes ownership of the image list, so it is never deleted here.
    m_icons->AssignImageList(images, wxIMAGE_LIST_NORMAL);
    long index = 0;
    long toSelect = -1;
    const wxString remembered =
        m_rememberedIcons.count(group) ? m_rememberedIcons[group] : wxString();
    for (const auto& icon : icons) {
        wxString ignored, label;
        SplitIconName(icon.first, ignored, label);
        // Item i uses image i, matching the order the images were added.
        m_icons->InsertItem(index, label, static_cast<int>(index));
        if (label == remembered && toSelect < 0) toSelect = index;
        ++index;
    }
    // An empty group, such as User before any icon is added, clears the preview.
    if (index == 0) {
        m_iconBitmap->SetBitmap(wxNullBitmap);
        return;
    }
    if (toSelect < 0) toSelect = 0;
    m_icons->SetItemState(toSelect, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                          wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    m_icons->EnsureVisible(toSelect);
    // The selected icon is shown at once, also where the list sends no selection event.
    auto it = icons.begin();
    std::advance(it, toSelect);
    m_iconBitmap->SetBitmap(it->second);
    m_iconRow->Layout();
}

// Turns vertical wheel turns into sideways scrolling of the icon view, one icon width per notch;
// any other wheel event goes on to the default handling.
void DescriptionPage::OnIconWheel(wxMouseEvent& event) {
    if (event.GetWheelAxis() != wxMOUSE_WHEEL_VERTICAL || m_icons->GetItemCount() == 0 ||
        event.GetWheelDelta() == 0) {
        event.Skip();
        return;
    }
    // Only a list that can scroll sideways and not up and down turns the wheel sideways.
    const bool sideways =
        m_icons->GetScrollRange(wxHORIZONTAL) > m_icons->GetScrollThumb(wxHORIZONTAL);
    const bool upDown = m_icons->GetScrollRange(wxVERTICAL) > m_icons->GetScrollThumb(wxVERTICAL);
    if (!sideways || upDown) {
        event.Skip();
        return;
    }
    wxRect item;
    // 32 is the size the image lists are made with, used when the first item's rectangle cannot be
    // read.
    const int step = m_icons->GetItemRect(0, item) && item.width > 0 ? item.width : 32;
    // A turn towards the user (down) moves on to the icons further right.
    const int notches = -event.GetWheelRotation() / event.GetWheelDelta();
    if (notches == 0) return;
    // The toolkit's list scrolls its icon view in steps of its own (ScrollList serves only
    // the report view).
    int unitX = 0, unitY = 0, x = 0, y = 0;
    m_icons->GetScrollPixelsPerUnit(&unitX, &unitY);
    m_icons->GetViewStart(&x, &y);
    // Example: a 64-pixel item at 8 pixels per unit scrolls 8 units per notch; at least one unit
    // either way.
    const int units = unitX > 0 ? std::max(1, step / unitX) : 1;
    // Clamped at 0 so scrolling left stops at the start; -1 leaves the vertical position.
    m_icons->Scroll(std::max(0, x + notches * units), -1);
}

// Shows the picked icon's image, taken from the image list by the item's index, which is also its
// image index.
void DescriptionPage::OnIconSelected(wxListEvent& event) {
    wxImageList* images = m_icons->GetImageList(wxIMAGE_LIST_NORMAL);
    if (images == nullptr || event.GetIndex() < 0 || event.GetIndex() >= images->GetImageCount())
        return;
    wxBitmap bitmap = images->GetBitmap(static_cast<int>(event.GetIndex()));
    if (!bitmap.IsOk()) return;
    m_iconBitmap->SetBitmap(bitmap);
    m_iconRow->Layout();
}

// Builds the full name from the selected group and the single selected item's label; empty when no
// group is selected or not exactly one icon is.
wxString DescriptionPage::SelectedIconName() const {
    if (m_groups->GetSelection() == wxNOT_FOUND || m_icons->GetSelectedItemCount() != 1) return {};
    const long item = m_icons->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    if (item < 0) return {};
    wxString group = m_groups->GetStringSelection();
    if (group == _("User")) group = "User";
    return group + ":" + m_icons->GetItemText(item);
}

// Rules in order: not empty, valid by the services' name rules, then not in use; without name
// rules only emptiness is checked.
PageProblem DescriptionPage::CheckName(const wxString& name) const {
    if (name.empty())
        return {_("The configuration name must not be empty."), "No configuration name"};
    ConfigWizard* wizard = Wizard();
    const ConfigNameRules* rules = wizard != nullptr ? wizard->m_services.names : nullptr;
    if (rules != nullptr && !rules->IsValidName(name)) {
        return {wxString::Format(_("The configuration name \"%s\" is invalid."), name),
                _("Invalid name")};
    }
    // The edited configuration's own name never counts against it, in any letter case:
    // the list compares names without case.
    const wxString oldName = wizard != nullptr ? FromR(wizard->m_oldName) : wxString();
    // Example: editing "Web" and typing "web" counts as the own name, so the in-use test is
    // skipped.
    const bool own = !oldName.empty() && name.CmpNoCase(oldName) == 0;
    if (!own && rules != nullptr && !rules->IsNameUnused(name)) {
        return {wxString::Format(_("The configuration name \"%s\" is used."), name),
                _("Name in use")};
    }
    return {};
}

// A stored icon is selected by name; otherwise the remembered icon of the selected group, or of
// Orvane when none is selected, is used, prefixed with the group when it holds only a label.
bool DescriptionPage::TransferDataToWindow() {
    const bool result = StandardTransferTo();
    KompaxConfig* config = Config();
    if (config == nullptr) return false;
    m_name->SetValue(FromR(config->Name));
    if (!config->IconName.IsEmpty()) {
        SelectIcon(FromR(config->IconName));
    } else {
        wxString group = m_groups->GetSelection() != wxNOT_FOUND ? m_groups->GetStringSelection()
                                                                 : wxString("Orvane");
        if (group == _("User")) group = "User";
        if (m_rememberedIcons.count(group) != 0) {
            wxString name = m_rememberedIcons[group];
            if (name.Find(':') == wxNOT_FOUND) name = group + ":" + name;
            SelectIcon(name);
        } else {
            // With nothing remembered, a name with an empty label still selects and shows the
            // group.
            SelectIcon(group + ":");
        }
    }
    // An empty description leaves the field as it was.
    if (!config->Description.empty()) m_description->ChangeValue(FromUtf8(config->Description));
    return result;
}

bool DescriptionPage::TransferDataFromWindow() {
    const bool result = StandardTransferFrom();
    KompaxConfig* config = Config();
    if (config == nullptr) return false;
    const wxString name = m_name->GetValue();
    PageProblem problem = CheckName(name);
    // The name is stored even when it is in use, but not when it is empty or invalid.
    if (!name.empty() && problem.title != _("Invalid name")) config->Name = ToUtf8(name).c_str();
    if (!problem.IsEmpty()) {
        ShowPageProblem(problem);
        return false;
    }
    // The icon is read only after the name passes; a refused name leaves the stored icon as it
    // was.
    const wxString icon = SelectedIconName();
    if (icon.empty()) {
        ShowPageProblem({_("Choose an icon for the configuration."), _("No icon selected")});
        return false;
    }
    config->IconName = ToUtf8(icon).c_str();
    config->Description = ToUtf8(m_description->GetValue());
    return result;
}

PageProblem DescriptionPage::Check(const KompaxConfig& config) const {
    PageProblem problem = CheckName(FromR(config.Name));
    if (!problem.IsEmpty()) return problem;
    if (config.IconName.IsEmpty())
        return {_("Choose an icon for the configuration."), _("No icon selected")};
    return {};
}

wxWizardPage* DescriptionPage::GetPrev() const {
    return WizardPageOf(this, &ConfigWizard::m_fileOutputPage);
}

// Reads a picture file, checks its declared size from the header before decoding, decodes it with
// the decoder of that kind, saves it as a User icon and selects it. Answers false with the reason
// in *reason when given.
bool DescriptionPage::AddIconFile(const wxString& path, wxString* reason) {
    auto refuse = [reason](const wxString& why) {
        if (reason != nullptr) *reason = why;
        return false;
    };
    wxFileName file(path);
    const wxULongLong size = file.GetSize();
    if (size == wxInvalidSize) return refuse(_("The file cannot be read."));
    // The file's size is checked before reading, so the buffer never exceeds kMaxIconFileBytes.
    if (size > static_cast<unsigned long long>(kMaxIconFileBytes)) {
        return refuse(_("The image file is too large for an icon."));
    }
    wxFFileInputStream stream(path);
    if (!stream.IsOk()) return refuse(_("The file cannot be read."));
    // A zero-length file skips the read and then fails at the header.
    std::string bytes(static_cast<size_t>(size.GetValue()), '\0');
    if (!bytes.empty() &&
        (!stream.ReadAll(&bytes[0], bytes.size()) || stream.LastRead() != bytes.size())) {
        return refuse(_("The file cannot be read."));
    }
    // The picture's size comes from its header, before any decoder allocates for it (a
    // file of a few bytes can declare millions of pixels); the decoder is then the one of
    // the kind read, over the same bytes.
    Orvane::ImageHeader header;
    std::string why;
    if (!Orvane::ReadImageHeader(bytes, header, &why)) {
        return refuse(_("The file is not an image that can be read: ") +
                      wxString::FromUTF8(why.c_str()));
    }
    // Width, height and total pixels are each bounded, all from the header alone.
    if (header.width > static_cast<std::uint32_t>(IconImage::kMaxSide) ||
        header.height > static_cast<std::uint32_t>(IconImage::kMaxSide) ||
        header.pixels > static_cast<std::uint64_t>(kMaxIconPixels)) {
        return refuse(_("The image is too large for an icon."));
    }
    IconImage image;
    // PNG goes to IconImage's own decoder; every other kind goes to the toolkit's decoder for the
    // kind read.
    if (header.kind == Orvane::ImageKind::kPng) {
        image = IconImage::DecodePng(bytes, &why);
        if (!image.IsOk())
            return refuse(_("The image cannot be read: ") + wxString::FromUTF8(why.c_str()));
    } else {
        // The shared decoder installs the toolkit's decoder of the kind when the program did
        // not (XPM, TGA, IFF, ANI, ...).
        image = DecodeToolkitPicture(bytes, header.kind,
                                     static_cast<std::uint32_t>(IconImage::kMaxSide), &why);
        if (!image.IsOk()) return refuse(_("The file is not an image that can be read."));
    }
    // The proposed name is the file's name without folder or extension, under the User group; the
    // name actually saved comes back from SaveIconToUserDirByName.
    const std::string proposed = "User:" + ToUtf8(file.GetName());
    const RString registered = KompaxConfig::SaveIconToUserDirByName(image, proposed.c_str(), true);
    if (registered.IsEmpty()) return refuse(_("The icon could not be saved."));
    const wxString name = FromR(registered);
    // Added to the page's own map under the registered name, so the User group shows it without
    // re-reading the registry.
    m_groupIcons["User"][name] = IconBitmap(name);
    // Clearing m_currentGroup makes ShowGroup rebuild the User list, so the new icon appears.
    if (m_currentGroup == "User" || m_currentGroup == _("User")) m_currentGroup.clear();
    SelectIcon(name);
    return true;
}

// Installs all decoders before the dialog is built, so its wildcard lists every kind that can be
// read; the dialog reopens after each refused file until one is added or the dialog is cancelled.
void DescriptionPage::OnAddIcon(wxCommandEvent&) {
    InstallToolkitPictureDecoders();
    for (;;) {
        wxFileDialog dialog(this, _("Please choose an image file"), wxEmptyString, wxEmptyString,
                            _("Image files ") + wxImage::GetImageExtWildcard(),
                            wxFD_OPEN | wxFD_FILE_MUST_EXIST, wxDefaultPosition, wxDefaultSize,
                            "filedlg");
        if (dialog.ShowModal() != wxID_OK) return;
        wxString reason;
        if (AddIconFile(dialog.GetPath(), &reason)) return;
        ShowPageProblem({reason, _("Add icon")});
    }
}
