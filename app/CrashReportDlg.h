// The crash dialog: what happened, optional contact details and notes, every file of the
// report listed and viewable, then "&Send" (or "&Save..." when there is no base URL) or
// "&Cancel". DebugReportPreview shows it for a report.
#pragma once

#include <wx/debugrpt.h>
#include <wx/dialog.h>

#include <vector>

class wxListBox;
class wxStaticText;
class wxTextCtrl;

class CrashReportDlg : public wxDialog {
public:
    enum {
        kId = 10003,
        kHeadlineId = 10004,
        kRequestId = 10005,
        kContactId = 10006,
        kEmailId = 10007,
        kNotesId = 10008,
        kFilesId = 10010,
        kViewId = 10011
    };

    // What the dialog is about: a crash of this run or records of an earlier one.
    enum Occasion { kThisRun, kEarlierRun };

    CrashReportDlg();
    CrashReportDlg(wxWindow* parent, wxWindowID id, const wxString& title,
                   const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                   long style = wxCAPTION | wxCLOSE_BOX | wxTAB_TRAVERSAL);
    bool Create(wxWindow* parent, wxWindowID id, const wxString& title,
                const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                long style = wxCAPTION | wxCLOSE_BOX | wxTAB_TRAVERSAL);

    // Before Create: the report (not owned), whether it can be sent, the occasion.
    void SetReport(wxDebugReport* report) { report_ = report; }
    void SetCanSend(bool canSend) { canSend_ = canSend; }
    void SetOccasion(Occasion occasion) { occasion_ = occasion; }

    bool TransferDataToWindow() override;
    // On "&Send" or "&Save...": adds "Contact.txt" and "Notes.txt" when filled in.
    bool TransferDataFromWindow() override;

    // The names the list shows now: the report's files, then the two the fields make.
    std::vector<wxString> ListedFiles() const;
    // Where "&Save..." chose to put the archive (empty otherwise).
    const wxString& GetSavePath() const { return savePath_; }
    // The text "&View..." shows for a listed file (tests read it too).
    wxString ViewText(const wxString& name) const;

    // Asks where to save the archive (empty: not saved). The toolkit's file dialog by
    // default; tests put their own answer here.
    using SavePathChooser = wxString (*)(wxWindow* parent, const wxString& defaultName);
    static SavePathChooser chooseSavePath;

    wxTextCtrl* ContactField() const { return contact_; }
    wxTextCtrl* EmailField() const { return email_; }
    wxTextCtrl* NotesField() const { return notes_; }
    wxListBox* FileList() const { return files_; }

private:
    void CreateControls();
    wxString ContactText() const;
    void RefreshList();
    void OnFieldChanged(wxCommandEvent& event);
    void OnView(wxCommandEvent& event);
    void OnSave(wxCommandEvent& event);

    wxStaticText* headline_ = nullptr;
    wxTextCtrl* request_ = nullptr;
    wxTextCtrl* contact_ = nullptr;
    wxTextCtrl* email_ = nullptr;
    wxTextCtrl* notes_ = nullptr;
    wxDebugReport* report_ = nullptr;
    wxListBox* files_ = nullptr;
    bool canSend_ = true;
    Occasion occasion_ = kThisRun;
    wxString savePath_;

    wxDECLARE_DYNAMIC_CLASS(CrashReportDlg);
};

// Shows CrashReportDlg for a report; true when the user chose to send (or save) and the
// report still has files.
class DebugReportPreview : public wxDebugReportPreview {
public:
    explicit DebugReportPreview(bool canSend = true,
                                CrashReportDlg::Occasion occasion = CrashReportDlg::kThisRun)
        : canSend_(canSend), occasion_(occasion) {}
    bool Show(wxDebugReport& report) const override;
    // After Show: the archive's destination chosen with "&Save..." (empty for Send).
    const wxString& GetSavePath() const { return savePath_; }

private:
    bool canSend_;
    CrashReportDlg::Occasion occasion_;
    mutable wxString savePath_;
};
