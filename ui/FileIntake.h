// Turns files and folders handed to the main window into jobs: folders are walked, files
// that look like PDF files are kept, the engine's open probe tells which need a password,
// the user is asked for passwords, and one PDF job per pair of file and configuration is
// submitted, configuration by configuration.
#pragma once

#include <wx/arrstr.h>
#include <wx/dir.h>
#include <wx/filedlg.h>
#include <wx/string.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/FileManager.h"
#include "config/KompaxConfig.h"

class wxProgressDialog;
class wxWindow;

namespace Orvane {

class PDFKompaxJob;

// At most this many bytes are read to find the first character that is not white space.
constexpr std::size_t kPdfSniffLimit = 1024;

// True when the path names a regular file whose first character that is not white space
// (space, tab, line feed, vertical tab, form feed, carriage return) begins "%PDF-". Read in
// chunks of 128 bytes, a chunk's text ending at its first NUL byte; a FIFO, device or
// folder is never opened for reading, and no more than kPdfSniffLimit bytes are looked at.
bool LooksLikePdf(const std::string& path);

// A path handed over by itself (not found in a folder walk) that the intake did not take,
// and why.
struct NotTaken {
    enum Reason {
        kMissing,           // nothing exists at the path
        kNotRegular,        // a device, pipe, socket or other special file
        kUnreadable,        // the file cannot be opened for reading
        kEmpty,             // the file holds no bytes
        kNotPdf,            // the file does not begin with a PDF header
        kFolderUnreadable,  // a folder that cannot be listed
    };
    std::string path;
    Reason reason;
};

// Why a handed-over path that the PDF check refused was not taken.
NotTaken::Reason WhyNotTaken(const std::string& path);
// The reason as the user reads it ("not a PDF file", ...).
wxString ReasonText(NotTaken::Reason reason);
// The caption of that message ("Files not processed").
extern const char kNotTakenCaption[];
// The one message for the files of a hand-over that were not taken: each path with its
// reason, at most `limit` of them named, the rest counted.
wxString NotTakenMessage(const std::vector<NotTaken>& files, std::size_t limit = 15);

// True when the file name ends in ".pdf" in any letter case.
bool HasPdfExtension(const std::string& path);

// A handed-over path holding a ".." component, with the folder part resolved by the system
// (so "link/../a.pdf" names the file beside the link's target, as opening it would); other
// paths, and paths whose folder does not exist, come back unchanged.
std::string ResolveParentSteps(const std::string& path);

// Walks the folders handed to one intake, keeping PDF files: those that open at once, and
// those for which the probe asks for a password. Within a folder the sub-folders are walked
// first, then the folder's own files, each in the order of their names (case ignored).
// Folders ".svn" and "_svn" that hold a file "entries" are skipped, as are symlinked folders
// (a link back up would never end) and anything that is not a regular file.
class VersionControlSkipper : public wxDirTraverser {
public:
    // `keepGoing`, when given, is asked before each entry; false stops the walk.
    explicit VersionControlSkipper(std::function<bool()> keepGoing = nullptr);

    // A file found in a folder walk.
    wxDirTraverseResult OnFile(const wxString& path) override;
    wxDirTraverseResult OnDir(const wxString& path) override;
    wxDirTraverseResult OnOpenError(const wxString& path) override;

    // Takes one path as the intake does: a folder is walked, a file checked.
    void Take(const wxString& path);
    bool Stopped() const { return stopped_; }

    std::vector<FileManager::File> plain;
    std::vector<FileManager::File> encrypted;
    // Files that were not taken: every path handed over by itself, and the files of a
    // folder walk named like PDF files (".pdf"); other files of a folder are passed over
    // without a word.
    std::vector<NotTaken> notTaken;

private:
    bool Continue();
    // Checks one file and keeps it when it is a PDF file; false when it was not taken.
    bool Check(const wxString& path);
    // Walks one folder (already opened by the caller's check), sorted by name.
    void Walk(const wxString& folder);
    std::function<bool()> keepGoing_;
    bool stopped_ = false;
};

// What an intake needs from the window that runs it.
class IntakeHost {
public:
    virtual ~IntakeHost();
    // The parent of the password and progress dialogs (may be null).
    virtual wxWindow* IntakeWindow() = 0;
    // Hands a job to the queue (the process-wide queue by default).
    virtual void SubmitJob(const std::shared_ptr<PDFKompaxJob>& job);
    // After the first submission of an intake: shows the queue window (and starts the queue).
    virtual void FirstSubmission() = 0;
    virtual bool SkipEncrypted() = 0;
    virtual bool DumpOptions() = 0;
    // Nothing was queued because the list had no configuration to take the files.
    virtual void NoConfiguration();
    // Handed-over paths that were not taken, told once per intake, after any password
    // prompt of that intake.
    virtual void FilesNotTaken(const std::vector<NotTaken>& files);
};

// Counts of one intake.
struct IntakeResult {
    std::size_t submitted = 0;       // jobs handed to the queue
    bool canceled = false;           // the user stopped the walk
    std::vector<NotTaken> notTaken;  // handed-over paths that were not taken
};

// The whole intake of one hand-over, on the GUI thread. A walk that takes longer than
// `progressAfter` shows a progress dialog whose Cancel stops it (what was found until then
// is still queued).
IntakeResult ProcessFiles(const wxArrayString& paths,
                          const std::vector<std::shared_ptr<KompaxConfig>>& configs,
                          IntakeHost& host,
                          std::chrono::milliseconds progressAfter = std::chrono::seconds(1));

// The "Process PDF" file chooser. Its chosen paths can also be given beforehand (SetPaths),
// as an automated answer does; the desktop's own chooser gives them otherwise.
class PdfFileDialog : public wxFileDialog {
public:
    explicit PdfFileDialog(wxWindow* parent);
    void SetPaths(const wxArrayString& paths) { given_ = paths; }
    void GetPaths(wxArrayString& paths) const override;

private:
    wxArrayString given_;
};

// The password prompt's texts.
extern const char kPasswordMessage[];  // "Please enter the password to open the encrypted files"
extern const char kPasswordCaption[];  // "Enter password"

}  // namespace Orvane
