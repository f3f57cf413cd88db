/*
 * Turns dropped or chosen paths into PDF jobs. ProcessFiles walks each path with
 * VersionControlSkipper, which sniffs files for a leading "%PDF-", sorts PDFs into plain and
 * encrypted with ets_can_open, skips Subversion admin folders and symlinked folders, and records
 * why a single path was not taken. A WalkProgress dialog appears only after a delay, and aborting
 * it stops the walk. Submitter submits one job per configuration and file, plain files first.
 * AskPasswords then prompts until each encrypted file is accepted or the user cancels, and files
 * not taken are reported last.
 */
#include "ui/FileIntake.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/progdlg.h>
#include <wx/textdlg.h>

#include <cerrno>
#include <cstring>

#include "engine/EtsEngine.h"
#include "engine/base/EtsResult.h"
#include "jobs/Manager.h"
#include "jobs/PDFKompaxJob.h"

namespace Orvane {

// These are shown through _() at display time, so the English text serves as the catalogue key.
const char kPasswordMessage[] = "Please enter the password to open the encrypted files";
const char kPasswordCaption[] = "Enter password";
const char kNotTakenCaption[] = "Files not processed";

namespace {

// Bytes asked for per read; the buffer in LooksLikePdf has 8 bytes to spare beyond this.
constexpr std::size_t kChunk = 128;

// The same six characters that isspace accepts in the C locale, without depending on the current
// locale.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Closes the descriptor on every return path of the sniffers. Copying is deleted so the descriptor
// is closed exactly once.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

// One read, repeated when a signal interrupts it; -1 on failure.
ssize_t ReadSome(int fd, char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t got = ::read(fd, buffer, size);
        if (got >= 0 || errno != EINTR) return got;
    }
}

// lstat looks at the link itself, not its target. A failed lstat counts as "not a link".
bool IsSymlink(const wxString& path) {
    struct stat info;
    return ::lstat(path.fn_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

std::string Utf8(const wxString& text) {
    return std::string(text.utf8_str());
}

}  // namespace

// Skips leading blanks chunk by chunk and accepts the file only when the first non-blank byte
// starts "%PDF-". Reading gives up after kPdfSniffLimit bytes, or at end of file or on a read
// error.
bool LooksLikePdf(const std::string& path) {
    // Non-blocking open: a FIFO without a writer would otherwise block here for good.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.Get() < 0) return false;
    struct stat info;
    // Directories, devices and FIFOs are refused here, after an open that cannot hang.
    if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;

    char buffer[kChunk + 8];
    std::size_t total = 0;
    for (;;) {
        if (total >= kPdfSniffLimit) return false;
        const ssize_t got = ReadSome(fd.Get(), buffer, kChunk);
        if (got <= 0) return false;
        const std::size_t n = static_cast<std::size_t>(got);
        total += n;
        const void* nul = std::memchr(buffer, '\0', n);
        // A chunk counts only up to its first NUL. When only blanks come before that NUL, the rest
        // of the chunk is passed over and the next one is read.
        const std::size_t usable = nul ? static_cast<const char*>(nul) - buffer : n;
        std::size_t at = 0;
        while (at < usable && IsBlank(buffer[at])) ++at;
        if (at == usable) continue;
        if (buffer[at] != '%') return false;
        std::size_t have = n - at;
        // The prefix may be split across reads. For example, 126 blanks then "%P" in a 128-byte
        // chunk give at=126 and have=2; "%P" moves to the front and 3 more bytes are read. A
        // single short extra read means the file is not a PDF.
        if (have < 5) {
            std::memmove(buffer, buffer + at, have);
            const ssize_t more = ReadSome(fd.Get(), buffer + have, 5 - have);
            if (more > 0) have += static_cast<std::size_t>(more);
            return have >= 5 && std::memcmp(buffer, "%PDF-", 5) == 0;
        }
        return std::memcmp(buffer + at, "%PDF-", 5) == 0;
    }
}

// Checks run in order: stat failure, then not regular, then cannot open, then zero size. Anything
// left is "not a PDF". Because the size comes after the open, an empty unreadable file reports
// "cannot be read".
NotTaken::Reason WhyNotTaken(const std::string& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR ? NotTaken::kMissing : NotTaken::kUnreadable;
    if (!S_ISREG(info.st_mode)) return NotTaken::kNotRegular;
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.Get() < 0) return NotTaken::kUnreadable;
    if (info.st_size == 0) return NotTaken::kEmpty;
    return NotTaken::kNotPdf;
}

wxString ReasonText(NotTaken::Reason reason) {
    switch (reason) {
        case NotTaken::kMissing:
            return _("the file does not exist");
        case NotTaken::kNotRegular:
            return _("not a regular file");
        case NotTaken::kUnreadable:
            return _("the file cannot be read");
        case NotTaken::kEmpty:
            return _("the file is empty");
        case NotTaken::kFolderUnreadable:
            return _("the folder cannot be read");
        case NotTaken::kNotPdf:
            break;
    }
    return _("not a PDF file");
}

// At most `limit` paths are listed. For example, 12 files with limit 10 give 10 lines, then "...
// and 2 more". With limit 0 only the heading and the count remain.
wxString NotTakenMessage(const std::vector<NotTaken>& files, std::size_t limit) {
    wxString text = files.size() == 1 ? _("This file was not processed:")
                                      : _("These files were not processed:");
    text += "\n";
    std::size_t shown = 0;
    for (const NotTaken& file : files) {
        if (shown == limit) break;
        text += "\n" + wxString::FromUTF8(file.path) + ": " + ReasonText(file.reason);
        ++shown;
    }
    if (shown < files.size())
        text += "\n" + wxString::Format(_("... and %zu more"), files.size() - shown);
    return text;
}

VersionControlSkipper::VersionControlSkipper(std::function<bool()> keepGoing)
    : keepGoing_(std::move(keepGoing)) {}

// Once the callback says stop, the skipper stays stopped and never asks again. Without a callback
// it never stops.
bool VersionControlSkipper::Continue() {
    if (!stopped_ && keepGoing_ && !keepGoing_()) stopped_ = true;
    return !stopped_;
}

wxDirTraverseResult VersionControlSkipper::OnFile(const wxString& path) {
    if (!Continue()) return wxDIR_STOP;
    bool isPdf;
    {
        wxLogNull quiet;  // an unreadable file makes no message
        isPdf = LooksLikePdf(Utf8(path));
    }
    if (isPdf) {
        FileManager::File file(Utf8(path));
        // Only ETS_NOT_PERMITTED, probed with no passwords, puts a file in the encrypted list;
        // every other result, errors included, counts as plain.
        if (ets_can_open(file.GetPath().c_str(), nullptr, nullptr) == ETS_NOT_PERMITTED)
            encrypted.push_back(file);
        else
            plain.push_back(file);
    }
    return wxDIR_CONTINUE;
}

wxDirTraverseResult VersionControlSkipper::OnDir(const wxString& path) {
    if (!Continue()) return wxDIR_STOP;
    if (IsSymlink(path)) return wxDIR_IGNORE;
    const wxString name = wxFileName(path).GetFullName();
    // A ".svn" or "_svn" folder is skipped only when it holds an "entries" file; otherwise it is
    // walked like any other.
    if ((name == ".svn" || name == "_svn") &&
        wxFileName::FileExists(wxFileName(path, "entries").GetFullPath()))
        return wxDIR_IGNORE;
    return wxDIR_CONTINUE;
}

// Subfolders that cannot be opened are skipped and not recorded. Only a top-level folder that
// cannot be opened is reported, in Take.
wxDirTraverseResult VersionControlSkipper::OnOpenError(const wxString&) {
    return wxDIR_IGNORE;
}

void VersionControlSkipper::Take(const wxString& path) {
    if (stopped_) return;
    if (wxFileName::DirExists(path)) {
        wxLogNull quiet;
        wxDir dir(path);
        if (dir.IsOpened())
            dir.Traverse(*this, wxEmptyString, wxDIR_FILES | wxDIR_DIRS | wxDIR_HIDDEN);
        else
            notTaken.push_back({Utf8(path), NotTaken::kFolderUnreadable});
    } else {
        // A path handed over by itself is checked even when it is no regular file, so that
        // what is not taken can be told.
        const std::size_t before = plain.size() + encrypted.size();
        OnFile(path);
        // Comparing the two list sizes before and after tells whether OnFile took the path. A path
        // that arrives after the walk has stopped is neither taken nor reported.
        if (!stopped_ && plain.size() + encrypted.size() == before)
            notTaken.push_back({Utf8(path), WhyNotTaken(Utf8(path))});
    }
}

PdfFileDialog::PdfFileDialog(wxWindow* parent)
    : wxFileDialog(parent, _("Choose a PDF file to process"), wxEmptyString, wxEmptyString,
                   _("PDF files (*.pdf)|*.pdf|All files|*.*"),
                   wxFD_OPEN | wxFD_FILE_MUST_EXIST | wxFD_MULTIPLE, wxDefaultPosition,
                   wxDefaultSize, "filedlg") {}

// A non-empty given_ list replaces whatever the dialog itself selected.
void PdfFileDialog::GetPaths(wxArrayString& paths) const {
    if (!given_.empty()) {
        paths = given_;
        return;
    }
    wxFileDialog::GetPaths(paths);
}

IntakeHost::~IntakeHost() = default;

void IntakeHost::SubmitJob(const std::shared_ptr<PDFKompaxJob>& job) {
    Queue::Manager::Instance()->Submit(job, 0);
}

// By default the user is told nothing; the same holds for FilesNotTaken.
void IntakeHost::NoConfiguration() {}

void IntakeHost::FilesNotTaken(const std::vector<NotTaken>&) {}

namespace {

// The progress dialog of a long walk, made once the walk has taken `after`.
class WalkProgress {
public:
    WalkProgress(wxWindow* parent, std::chrono::milliseconds after)
        : parent_(parent), due_(std::chrono::steady_clock::now() + after) {}
    ~WalkProgress() {
        // Top-level windows are destroyed through Destroy, not delete.
        if (dialog_) dialog_->Destroy();
    }

    // Until due_ passes there is no dialog and the walk goes on. After that, Pulse moves the
    // indeterminate bar and returns false once the user aborts.
    bool KeepGoing() {
        if (!dialog_) {
            if (std::chrono::steady_clock::now() < due_) return true;
            dialog_ =
                new wxProgressDialog(_("Looking for PDF files"), _("Looking for PDF files..."), 100,
                                     parent_, wxPD_APP_MODAL | wxPD_CAN_ABORT | wxPD_AUTO_HIDE);
        }
        return dialog_->Pulse();
    }

private:
    wxWindow* parent_;
    std::chrono::steady_clock::time_point due_;
    wxProgressDialog* dialog_ = nullptr;
};

class Submitter {
public:
    Submitter(const std::vector<std::shared_ptr<KompaxConfig>>& configs, IntakeHost& host,
              IntakeResult& result)
        : configs_(configs), host_(host), result_(result), dump_(host.DumpOptions()) {}

    // Jobs go configuration by configuration: 2 configurations and 3 files give 6 jobs, the first
    // configuration's three first. Since the count lives in the shared result, FirstSubmission
    // fires once across all calls.
    void Submit(const std::vector<FileManager::File>& files, const char* password) {
        for (const auto& config : configs_) {
            for (const auto& file : files) {
                host_.SubmitJob(std::make_shared<PDFKompaxJob>(file, config, dump_, password));
                ++result_.submitted;
                if (result_.submitted == 1) host_.FirstSubmission();
            }
        }
    }

private:
    // These are references, so a Submitter must not outlive the configurations, the host or the
    // result; within ProcessFiles it does not.
    const std::vector<std::shared_ptr<KompaxConfig>>& configs_;
    IntakeHost& host_;
    IntakeResult& result_;
    // DumpOptions is read once, at construction, for every job.
    bool dump_;
};

void AskPasswords(std::vector<FileManager::File>& waiting, Submitter& submitter, IntakeHost& host);

}  // namespace

IntakeResult ProcessFiles(const wxArrayString& paths,
                          const std::vector<std::shared_ptr<KompaxConfig>>& configs,
                          IntakeHost& host, std::chrono::milliseconds progressAfter) {
    // With no configuration nothing is walked, and the host is told only when there were paths.
    IntakeResult result;
    if (configs.empty()) {
        if (!paths.empty()) host.NoConfiguration();
        return result;
    }
    std::vector<FileManager::File> plain;
    std::vector<FileManager::File> waiting;
    {
        WalkProgress progress(host.IntakeWindow(), progressAfter);
        // The block ends before any submission, so the progress dialog is gone before the password
        // prompt.
        VersionControlSkipper skipper([&progress] { return progress.KeepGoing(); });
        for (const wxString& path : paths) skipper.Take(path);
        // A canceled walk still submits the files found before the stop.
        result.canceled = skipper.Stopped();
        plain = std::move(skipper.plain);
        waiting = std::move(skipper.encrypted);
        result.notTaken = std::move(skipper.notTaken);
    }
    // When the host skips encrypted files, they are submitted like plain ones, with no password.
    if (host.SkipEncrypted()) {
        plain.insert(plain.end(), waiting.begin(), waiting.end());
        waiting.clear();
    }
    Submitter submitter(configs, host, result);
    submitter.Submit(plain, nullptr);
    if (!waiting.empty()) AskPasswords(waiting, submitter, host);
    // Told after the password prompt, so that one question does not hide the other.
    if (!result.notTaken.empty()) host.FilesNotTaken(result.notTaken);
    return result;
}

namespace {

// Each round shows one prompt and tries its text on every waiting file. Files it opens, and files
// that fail with ETS_CANNOT_OPEN, are submitted with it; the rest wait for another round. Cancel
// submits all remaining files with no password. For example, 3 waiting files with 2 opened leave
// one file and one more prompt.
void AskPasswords(std::vector<FileManager::File>& waiting, Submitter& submitter, IntakeHost& host) {
    // One dialog serves every round, so it is built once, outside the loop.
    wxPasswordEntryDialog dialog(host.IntakeWindow(), _(kPasswordMessage), _(kPasswordCaption),
                                 wxEmptyString, wxOK | wxCANCEL | wxCENTRE);
    while (!waiting.empty()) {
        std::vector<FileManager::File> accepted;
        std::string password;
        const bool declined = dialog.ShowModal() == wxID_CANCEL;
        if (declined) {
            accepted = std::move(waiting);
            waiting.clear();
        } else {
            password = Utf8(dialog.GetValue());
            std::vector<FileManager::File> still;
            for (const auto& file : waiting) {
                // The text may be the file's open (user) password or its owner password.
                const int probe =
                    ets_can_open(file.GetPath().c_str(), password.c_str(), password.c_str());
                if (probe == ETS_DONE || probe == ETS_CANNOT_OPEN)
                    accepted.push_back(file);
                else
                    still.push_back(file);
            }
            waiting = std::move(still);
        }
        submitter.Submit(accepted, declined ? nullptr : password.c_str());
    }
}

}  // namespace

}  // namespace Orvane
