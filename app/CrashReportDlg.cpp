/*
 * Builds the crash dialog from values set before Create (the report, whether it can be sent, the
 * occasion), lists every file the archive will hold and lets the user view each one. On Send or
 * Save it copies the contact and note fields into the report as two text files. Each field edit
 * rebuilds the list box from ListedFiles, so the rows keep the order of ListedFiles, and OnView
 * relies on that to map a selection back to a name. Saving asks for a path through the replaceable
 * chooseSavePath and then ends the modal loop with wxID_SAVE. DebugReportPreview::Show runs the
 * dialog for one report and turns the user's answer into true or false.
 */
#include "app/CrashReportDlg.h"

#include <wx/button.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/font.h>
#include <wx/listbox.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <fstream>

#include "app/CrashReport.h"

wxIMPLEMENT_DYNAMIC_CLASS(CrashReportDlg, wxDialog);

namespace {

// 256 << 10 is 262144 bytes, the most the viewer reads from one file.
constexpr std::size_t kMaxViewBytes = 256u << 10;
// At 16 bytes a row, 4096 bytes make at most 256 rows in the hex view.
constexpr std::size_t kHexViewBytes = 4096;

// Each row starts with its offset in 8 hex digits and holds up to 16 bytes. For example, 20 bytes
// give the row "00000000" with 16 bytes and the row "00000010" with the last 4.
wxString HexDump(const std::string& bytes) {
    wxString text;
    const std::size_t shown = std::min(bytes.size(), kHexViewBytes);
    for (std::size_t row = 0; row < shown; row += 16) {
        text += wxString::Format("%08zx ", row);
        for (std::size_t i = row; i < row + 16 && i < shown; ++i)
            text += wxString::Format(" %02x", static_cast<unsigned char>(bytes[i]));
        text += "\n";
    }
    // The count printed is the size of the whole input, not just the part shown.
    if (bytes.size() > shown) text += wxString::Format("... (%zu bytes)\n", bytes.size());
    return text;
}

// Shows one file's text, read-only.
void ShowText(wxWindow* parent, const wxString& title, const wxString& text) {
    // The viewer is a stack dialog that is destroyed when ShowModal returns. The text control and
    // the sizer belong to it.
    wxDialog dialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize,
                    wxCAPTION | wxCLOSE_BOX | wxRESIZE_BORDER);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* view = new wxTextCtrl(&dialog, wxID_ANY, text, wxDefaultPosition, wxSize(560, 400),
                                wxTE_MULTILINE | wxTE_READONLY | wxTE_DONTWRAP);
    view->SetFont(wxFont(wxFontInfo(9).Family(wxFONTFAMILY_TELETYPE)));
    sizer->Add(view, 1, wxALL | wxEXPAND, 5);
    sizer->Add(dialog.CreateStdDialogButtonSizer(wxOK), 0, wxALL | wxALIGN_RIGHT, 5);
    dialog.SetSizerAndFit(sizer);
    dialog.Centre();
    dialog.ShowModal();
}

}  // namespace

// Supports two-step creation. DebugReportPreview::Show calls the setters before Create because
// CreateControls reads canSend_ and occasion_.
CrashReportDlg::CrashReportDlg() = default;

CrashReportDlg::CrashReportDlg(wxWindow* parent, wxWindowID id, const wxString& title,
                               const wxPoint& pos, const wxSize& size, long style) {
    Create(parent, id, title, pos, size, style);
}

bool CrashReportDlg::Create(wxWindow* parent, wxWindowID id, const wxString& title,
                            const wxPoint& pos, const wxSize& size, long style) {
    // Keeps command events from this dialog's controls from reaching the parent window.
    SetExtraStyle(GetExtraStyle() | wxWS_EX_BLOCK_EVENTS);
    if (!wxDialog::Create(parent, id, title, pos, size, style)) return false;
    CreateControls();
    // Sets the dialog's minimum and initial size from what the sizer needs.
    GetSizer()->SetSizeHints(this);
    Centre();
    return true;
}

void CrashReportDlg::CreateControls() {
    const wxString name = Orvane::Crash::kAppName;
    auto* top = new wxBoxSizer(wxVERTICAL);

    wxString headline;
    wxString request = wxString::Format(
        _("Please help us improve %s by submitting this crash report.  Your help is greatly "
          "appreciated!"),
        name);
    if (occasion_ == kEarlierRun)
        headline = wxString::Format(_("%s crashed when it last ran."), name);
    else
        headline = wxString::Format(_("%s has crashed."), name);
    // Without a server address the request text is replaced, and below the Send button gives way
    // to Save.
    if (!canSend_)
        request =
            _("Nothing is sent: no server address is set. You can save the report as a "
              "ZIP archive and pass it on yourself.");
    headline_ = new wxStaticText(this, kHeadlineId, headline);
    headline_->SetFont(wxFont(wxFontInfo(10).Family(wxFONTFAMILY_SWISS).Bold()));
    top->Add(headline_, 0, wxALL, 5);

    request_ = new wxTextCtrl(this, kRequestId, request, wxDefaultPosition, wxSize(-1, 48),
                              wxTE_MULTILINE | wxTE_READONLY | wxBORDER_NONE);
    // A borderless, read-only text control in the dialog's own colour reads like a label but can
    // still hold several lines.
    request_->SetBackgroundColour(GetBackgroundColour());
    request_->SetFont(wxFont(wxFontInfo(10)));
    top->Add(request_, 0, wxALL | wxEXPAND, 5);

    // Two columns with 5-pixel gaps. Column 1 (the fields) grows with the width, and row 2 (Notes)
    // grows with the height.
    auto* grid = new wxFlexGridSizer(2, 5, 5);
    grid->AddGrowableCol(1);
    grid->Add(new wxStaticText(this, wxID_STATIC, _("&Contact:")), 0,
              wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxALL, 5);
    contact_ = new wxTextCtrl(this, kContactId);
    grid->Add(contact_, 1, wxEXPAND | wxALL, 5);
    grid->Add(new wxStaticText(this, wxID_STATIC, _("&Email:")), 0,
              wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxALL, 5);
    email_ = new wxTextCtrl(this, kEmailId);
    grid->Add(email_, 1, wxEXPAND | wxALL, 5);
    grid->Add(new wxStaticText(this, wxID_STATIC, _("&Notes:")), 0, wxALIGN_RIGHT | wxALL, 5);
    notes_ = new wxTextCtrl(this, kNotesId, wxEmptyString, wxDefaultPosition, wxSize(400, 200),
                            wxTE_MULTILINE);
    grid->Add(notes_, 1, wxEXPAND | wxALL, 5);
    grid->AddGrowableRow(2);
    top->Add(grid, 1, wxEXPAND | wxALL, 5);

    // Every file the archive will hold, before anything leaves the machine.
    top->Add(new wxStaticText(this, wxID_STATIC, _("The report holds these files:")), 0,
             wxLEFT | wxRIGHT | wxTOP, 5);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    files_ = new wxListBox(this, kFilesId, wxDefaultPosition, wxSize(-1, 110));
    row->Add(files_, 1, wxEXPAND | wxALL, 5);
    row->Add(new wxButton(this, kViewId, _("&View...")), 0, wxALL, 5);
    top->Add(row, 0, wxEXPAND | wxALL, 5);

    // Send uses wxID_OK, so the dialog's standard OK handling validates, calls
    // TransferDataFromWindow and ends with wxID_OK. Save needs its own handler, bound below.
    auto* buttons = new wxStdDialogButtonSizer;
    if (canSend_) {
        buttons->AddButton(new wxButton(this, wxID_OK, _("&Send")));
    } else {
        buttons->AddButton(new wxButton(this, wxID_SAVE, _("&Save...")));
    }
    buttons->AddButton(new wxButton(this, wxID_CANCEL, _("&Cancel")));
    buttons->Realize();
    top->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 5);
    SetSizer(top);

    // Typing in these fields rebuilds the list, so Contact.txt and Notes.txt appear or vanish as
    // the fields fill or empty.
    Bind(wxEVT_TEXT, &CrashReportDlg::OnFieldChanged, this, kContactId);
    Bind(wxEVT_TEXT, &CrashReportDlg::OnFieldChanged, this, kEmailId);
    Bind(wxEVT_TEXT, &CrashReportDlg::OnFieldChanged, this, kNotesId);
    Bind(wxEVT_BUTTON, &CrashReportDlg::OnView, this, kViewId);
    Bind(wxEVT_LISTBOX_DCLICK, &CrashReportDlg::OnView, this, kFilesId);
    Bind(wxEVT_BUTTON, &CrashReportDlg::OnSave, this, wxID_SAVE);
    RefreshList();
}

// Holds one line per filled field. For example, name "Ann" with no email gives "Name:  Ann\n".
// Both fields empty give "", so no Contact.txt is listed or added.
wxString CrashReportDlg::ContactText() const {
    wxString text;
    if (!contact_->GetValue().empty()) text += "Name:  " + contact_->GetValue() + "\n";
    if (!email_->GetValue().empty()) text += "Email:  " + email_->GetValue() + "\n";
    return text;
}

// The report's files come first, in report order, skipping any index GetFile rejects. The two
// field files follow only when they would be written and the report does not already hold them, so
// they are not listed twice after TransferDataFromWindow. The null checks let this run before the
// controls exist.
std::vector<wxString> CrashReportDlg::ListedFiles() const {
    std::vector<wxString> names;
    if (report_ != nullptr) {
        for (std::size_t i = 0; i < report_->GetFilesCount(); ++i) {
            wxString name, description;
            if (report_->GetFile(i, &name, &description)) names.push_back(name);
        }
    }
    auto listed = [&names](const wxString& name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    if (contact_ != nullptr && !ContactText().empty() && !listed("Contact.txt"))
        names.push_back("Contact.txt");
    if (notes_ != nullptr && !notes_->GetValue().empty() && !listed("Notes.txt"))
        names.push_back("Notes.txt");
    return names;
}

// Rebuilds every row and keeps the selected index when it is still in range. Otherwise it selects
// the first row; an empty list selects nothing.
void CrashReportDlg::RefreshList() {
    if (files_ == nullptr) return;
    const int selected = files_->GetSelection();
    files_->Clear();
    for (const wxString& name : ListedFiles()) {
        wxString description;
        // Gives the field files a default description, which is replaced below by the report's own
        // once the report holds a file of that name.
        if (name == "Contact.txt") description = _("User contact information");
        if (name == "Notes.txt") description = _("User notes");
        for (std::size_t i = 0; report_ != nullptr && i < report_->GetFilesCount(); ++i) {
            wxString file, text;
            if (report_->GetFile(i, &file, &text) && file == name) description = text;
        }
        files_->Append(name + " (" + description + ")");
    }
    if (selected != wxNOT_FOUND && selected < static_cast<int>(files_->GetCount()))
        files_->SetSelection(selected);
    else if (files_->GetCount() > 0)
        files_->SetSelection(0);
}

void CrashReportDlg::OnFieldChanged(wxCommandEvent& event) {
    RefreshList();
    // Skip lets the text event reach any other handler as well.
    event.Skip();
}

// The two field files are shown from the fields' current text. Every other name is read from the
// report's directory.
wxString CrashReportDlg::ViewText(const wxString& name) const {
    if (name == "Contact.txt") return ContactText();
    if (name == "Notes.txt") return notes_->GetValue();
    if (report_ == nullptr) return wxString();
    const wxString path = wxFileName(report_->GetDirectory(), name).GetFullPath();
    std::ifstream in(path.fn_str(), std::ios::binary);
    // Reads one byte past the limit to learn whether the file is longer. A 300000-byte file gives
    // gcount 262145, so cut is true and 262144 bytes are kept. A missing file gives 0 bytes.
    std::string bytes(kMaxViewBytes + 1, '\0');
    in.read(&bytes[0], static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    const bool cut = bytes.size() > kMaxViewBytes;
    if (cut) bytes.resize(kMaxViewBytes);
    wxString text = wxString::FromUTF8(bytes.data(), bytes.size());
    // Shows a hex dump when the bytes hold a NUL, or when UTF-8 decoding turned non-empty bytes
    // into empty text.
    if (bytes.find('\0') != std::string::npos || (text.empty() && !bytes.empty()))
        return HexDump(bytes);
    if (cut) text += "\n...";
    return text;
}

// Rebuilds ListedFiles rather than parsing the row text. Its order matches the rows RefreshList
// built.
void CrashReportDlg::OnView(wxCommandEvent&) {
    const int selected = files_->GetSelection();
    const std::vector<wxString> names = ListedFiles();
    if (selected == wxNOT_FOUND || selected >= static_cast<int>(names.size())) return;
    ShowText(this, names[selected], ViewText(names[selected]));
}

namespace {

wxString ChooseWithFileDialog(wxWindow* parent, const wxString& defaultName) {
    wxFileDialog chooser(parent, _("Save crash report"), wxEmptyString, defaultName,
                         _("ZIP archives (*.zip)|*.zip"), wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (chooser.ShowModal() != wxID_OK) return wxString();
    return chooser.GetPath();
}

}  // namespace

// Starts as the toolkit's file dialog; tests assign their own function.
CrashReportDlg::SavePathChooser CrashReportDlg::chooseSavePath = ChooseWithFileDialog;

void CrashReportDlg::OnSave(wxCommandEvent&) {
    const wxString path = chooseSavePath(this, wxString(Orvane::Crash::kAppName) + ".zip");
    // An empty path means the chooser was cancelled, and the dialog stays open.
    if (path.empty()) return;
    savePath_ = path;
    // savePath_ is set before the modal loop ends, so GetSavePath has it afterwards.
    if (Validate() && TransferDataFromWindow()) EndModal(wxID_SAVE);
}

// ChangeValue sends no wxEVT_TEXT, so the list is refreshed here. The full user name is filled in
// only when it differs from the login id.
bool CrashReportDlg::TransferDataToWindow() {
    const wxString full = wxGetUserName();
    if (!full.empty() && full != wxGetUserId()) contact_->ChangeValue(full);
    RefreshList();
    contact_->SetFocus();
    return true;
}

// Runs from the OK handling and from OnSave, and adds the two field files to the report. With no
// report there is nothing to add, and the call still succeeds.
bool CrashReportDlg::TransferDataFromWindow() {
    if (report_ == nullptr) return true;
    const wxString contact = ContactText();
    if (!contact.empty()) report_->AddText("Contact.txt", contact, _("User contact information"));
    if (!notes_->GetValue().empty())
        report_->AddText("Notes.txt", notes_->GetValue(), _("User notes"));
    return true;
}

// Clears any earlier save path first. An empty report returns false without showing the dialog.
// Otherwise the result is true for Send, or for Save with a path, provided the report still holds
// files.
bool DebugReportPreview::Show(wxDebugReport& report) const {
    savePath_.clear();
    if (report.GetFilesCount() == 0) return false;
    CrashReportDlg dialog;
    dialog.SetReport(&report);
    dialog.SetCanSend(canSend_);
    dialog.SetOccasion(occasion_);
    dialog.Create(nullptr, CrashReportDlg::kId, _("Crash Report"));
    const int answer = dialog.ShowModal();
    if (answer == wxID_SAVE) savePath_ = dialog.GetSavePath();
    return (answer == wxID_OK || (answer == wxID_SAVE && !savePath_.empty())) &&
           report.GetFilesCount() > 0;
}
