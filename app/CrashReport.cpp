#include "app/CrashReport.h"

#include <sys/stat.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/filename.h>
#include <wx/gauge.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/mstream.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/xml/xml.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "app/HttpClient.h"
#include "common/LeftoverFolders.h"
#include "config/KompaxConfig.h"

namespace Orvane {
namespace Crash {

const char kAppName[] = "PDF Kompax";

namespace {

const char kBoundary[] = "_______________";
const char kUploadPath[] = "services/crash_upload.php";
// Archives are made of small text files; anything larger is not sent.
constexpr std::uintmax_t kMaxArchiveBytes = 32u << 20;
constexpr std::size_t kMaxRecordBytes = 1u << 20;

bool WriteFile(const wxString& path, const std::string& bytes) {
    std::ofstream out(path.fn_str(), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) return false;
    ::chmod(path.fn_str(), 0600);
    return true;
}

bool ReadFile(const wxString& path, std::size_t limit, std::string& bytes, bool& truncated) {
    std::ifstream in(path.fn_str(), std::ios::binary);
    if (!in) return false;
    bytes.assign(limit + 1, '\0');
    in.read(&bytes[0], static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    truncated = bytes.size() > limit;
    if (truncated) bytes.resize(limit);
    return true;
}

bool HasReportFile(const wxDebugReport& report, const wxString& name) {
    for (std::size_t i = 0; i < report.GetFilesCount(); ++i) {
        wxString file, description;
        if (report.GetFile(i, &file, &description) && file == name) return true;
    }
    return false;
}

// ---- the upload with progress ---------------------------------------------

// kRefused: a server answered, with a status other than 2xx (trying again would get the same
// answer); kFailed: no server answered.
enum class UploadOutcome { kSent, kRefused, kFailed, kCancelled };

// What the worker and the progress window share.
struct UploadShared {
    std::mutex mutex;
    std::condition_variable wake;
    // Also read by the request without the lock.
    std::atomic<bool> cancel{false};
    int lastStatus = 0;
    std::string lastReason;
    int attempts = 0;
    bool sent = false;
};

// Modal while a worker thread posts: shows each step, offers Cancel, and ends only when
// the worker says it has finished, so nothing it posts can outlive the window.
class UploadProgressDlg : public wxDialog {
public:
    UploadProgressDlg(wxWindow* parent, int attempts)
        : wxDialog(parent, wxID_ANY, _("Sending crash report"), wxDefaultPosition, wxDefaultSize,
                   wxCAPTION) {
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        status_ = new wxStaticText(this, wxID_ANY, _("Connecting to the server..."));
        gauge_ =
            new wxGauge(this, wxID_ANY, std::max(1, attempts), wxDefaultPosition, wxSize(360, -1));
        cancel_ = new wxButton(this, wxID_CANCEL, _("&Cancel"));
        sizer->Add(status_, 0, wxALL | wxEXPAND, 5);
        sizer->Add(gauge_, 0, wxALL | wxEXPAND, 5);
        sizer->Add(cancel_, 0, wxALL | wxALIGN_RIGHT, 5);
        SetSizerAndFit(sizer);
        Centre();
        Bind(wxEVT_BUTTON, &UploadProgressDlg::OnCancel, this, wxID_CANCEL);
        Bind(wxEVT_CLOSE_WINDOW, [](wxCloseEvent& event) { event.Veto(); });
    }

    std::shared_ptr<UploadShared> shared;

    void ShowAttempt(int attempt, int attempts) {
        if (cancelling_) return;
        status_->SetLabel(wxString::Format(_("Sending the crash report (attempt %d of %d)..."),
                                           attempt, attempts));
        gauge_->SetValue(std::min(attempt - 1, gauge_->GetRange()));
        Layout();
    }
    void ShowPause() {
        if (cancelling_) return;
        status_->SetLabel(_("No answer from the server; trying again shortly..."));
    }
    void Finish() { EndModal(wxID_OK); }

private:
    void OnCancel(wxCommandEvent&) {
        if (cancelling_) return;
        cancelling_ = true;
        cancel_->Disable();
        status_->SetLabel(_("Cancelling..."));
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->cancel = true;
        shared->wake.notify_all();
    }

    wxStaticText* status_;
    wxGauge* gauge_;
    wxButton* cancel_;
    bool cancelling_ = false;
};

UploadOutcome UploadWithProgress(wxWindow* parent, const BaseUrl& base, const std::string& body,
                                 const std::string& contentType, const UploadLimits& limits,
                                 int& lastStatus, std::string& lastReason, int& attempts) {
    const int maxAttempts = std::max(1, limits.attempts);
    UploadProgressDlg dialog(parent, maxAttempts);
    auto shared = std::make_shared<UploadShared>();
    dialog.shared = shared;
    UploadProgressDlg* target = &dialog;
    std::thread worker([=] {
        for (int attempt = 1; attempt <= maxAttempts; ++attempt) {
            {
                std::lock_guard<std::mutex> lock(shared->mutex);
                if (shared->cancel) break;
                shared->attempts = attempt;
            }
            target->CallAfter(
                [target, attempt, maxAttempts] { target->ShowAttempt(attempt, maxAttempts); });
            std::string reason;
            const int status = PostUpload(base, body, contentType, limits.timeoutSeconds,
                                          &shared->cancel, &reason);
            std::unique_lock<std::mutex> lock(shared->mutex);
            shared->lastStatus = status;
            shared->lastReason = reason;
            if (status >= 200 && status < 300) {
                shared->sent = true;
                break;
            }
            // Only a server that did not answer is tried again.
            if (status != 0 || attempt == maxAttempts || shared->cancel) break;
            lock.unlock();
            target->CallAfter([target] { target->ShowPause(); });
            lock.lock();
            shared->wake.wait_for(lock, std::chrono::milliseconds(limits.pauseMilliseconds),
                                  [&] { return shared->cancel.load(); });
        }
        // The last thing the worker does: the window ends only after this.
        target->CallAfter([target] { target->Finish(); });
    });
    dialog.ShowModal();
    worker.join();
    dialog.Hide();
    // What lay under the progress window is drawn again now, not at some later idle time.
    if (parent != nullptr) parent->Refresh();
    std::lock_guard<std::mutex> lock(shared->mutex);
    lastStatus = shared->lastStatus;
    lastReason = shared->lastReason;
    attempts = shared->attempts;
    if (shared->sent) return UploadOutcome::kSent;
    if (shared->cancel) return UploadOutcome::kCancelled;
    return shared->lastStatus != 0 ? UploadOutcome::kRefused : UploadOutcome::kFailed;
}

}  // namespace

bool AddProgramDescription(wxDebugReport& report, const wxString& version) {
    if (HasReportFile(report, "program.xml")) return true;
    wxXmlDocument document;
    auto* root = new wxXmlNode(wxXML_ELEMENT_NODE, "program");
    root->AddAttribute("name", kAppName);
    root->AddAttribute("version", version);
    document.SetRoot(root);
    const wxString path = wxFileName(report.GetDirectory(), "program.xml").GetFullPath();
    if (!document.Save(path, 1)) return false;
    ::chmod(path.fn_str(), 0600);
    report.AddFile("program.xml", _("program information"));
    return true;
}

int AddConfigurationCopies(wxDebugReport& report, const std::filesystem::path& folder) {
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const auto& path = it->path();
        if (path.extension() != ".pdfkompax5") continue;
        if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
        files.push_back(path);
    }
    std::sort(files.begin(), files.end());
    int added = 0;
    for (const auto& path : files) {
        const wxString name = wxString::FromUTF8(path.filename().string());
        if (HasReportFile(report, name)) continue;
        std::shared_ptr<KompaxConfig> config;
        {
            wxLogNull quiet;  // a damaged file is left out, not reported over the crash
            config = KompaxConfig::Load(path);
        }
        if (!config) continue;
        config->OwnerPassword.clear();
        config->OpenPassword.clear();
        int form = config->FileFormat;
        if (form != KompaxConfig::kFormText && form != KompaxConfig::kFormBinary)
            form = KompaxConfig::kFormXml;
        std::string bytes;
        if (!config->SaveToBytes(form, bytes)) continue;
        if (!WriteFile(wxFileName(report.GetDirectory(), name).GetFullPath(), bytes)) continue;
        report.AddFile(name, wxString::FromUTF8(path.stem().string()) + " configuration");
        ++added;
    }
    return added;
}

bool AddRecordFile(wxDebugReport& report, const std::string& path, const wxString& description) {
    const wxString source = wxString::FromUTF8(path);
    const wxString name = wxFileName(source).GetFullName();
    if (name.empty() || HasReportFile(report, name)) return false;
    std::string bytes;
    bool truncated = false;
    if (!ReadFile(source, kMaxRecordBytes, bytes, truncated)) return false;
    if (truncated) bytes += "\n[record cut at 1 MiB]\n";
    if (!WriteFile(wxFileName(report.GetDirectory(), name).GetFullPath(), bytes)) return false;
    report.AddFile(name, description);
    return true;
}

bool BuildUploadBody(const wxString& archive, std::string& body, std::string& contentType) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(std::filesystem::path(archive.utf8_string()), ec);
    if (ec || size > kMaxArchiveBytes) return false;
    std::string bytes;
    bool truncated = false;
    if (!ReadFile(archive, kMaxArchiveBytes, bytes, truncated) || truncated) return false;
    const std::string fileName = wxFileName(archive).GetFullName().ToStdString(wxConvUTF8);
    body.clear();
    body += "--";
    body += kBoundary;
    body += "\r\n";
    body +=
        "Content-Disposition: form-data; name=\"crash_upload\"; filename=\"" + fileName + "\"\r\n";
    body += "Content-Type: application/x-zip-compressed\r\n";
    body += "\r\n";
    body += bytes;
    body += "\r\n--";
    body += kBoundary;
    body += "--\r\n";
    contentType = std::string("multipart/form-data; boundary=") + kBoundary;
    return true;
}

wxString LeftBehindText(const wxString& folder, const wxString& archive) {
    if (!archive.empty() && wxFileName::FileExists(archive))
        return wxString::Format(_("The crash report was not sent. It was left in the folder\n\n"
                                  "%s\n\nwith what you entered in it. To send it later, keep a "
                                  "copy of \"%s\" from there: the folder is removed the next "
                                  "time %s starts."),
                                folder, wxFileName(archive).GetFullName(), kAppName);
    return wxString::Format(_("The crash report was not sent. Its files were left in the "
                              "folder\n\n%s\n\nwith what you entered in it. The folder is "
                              "removed the next time %s starts."),
                            folder, kAppName);
}

int PostUpload(const BaseUrl& base, const std::string& body, const std::string& contentType,
               int timeoutSeconds, const std::atomic<bool>* cancel, std::string* reason) {
    if (base.IsEmpty()) return 0;
    Http::Limits limits;
    limits.timeoutSeconds = timeoutSeconds;
    limits.totalSeconds = timeoutSeconds * 3;  // the archive goes up in this time
    const Http::Response reply =
        Http::Request("POST", base.Host(), base.Port(), base.PathOf(kUploadPath), contentType, body,
                      limits, cancel);
    wxLogVerbose(" GetInputStream: %d-%s%s", reply.status, reply.answered ? "OK " : "FAILURE ",
                 wxString::FromUTF8(reply.error));
    if (reason != nullptr) *reason = reply.answered ? reply.reason : std::string();
    return reply.answered ? reply.status : 0;
}

}  // namespace Crash
}  // namespace Orvane

wxDebugReportHTTP::wxDebugReportHTTP(const Orvane::BaseUrl& base) : base_(base) {
    if (!IsOk()) return;
    ::chmod(GetDirectory().fn_str(), 0700);
    // A start after this process has ended removes the folder should it be left behind;
    // while this process runs it is never touched. Without the record the report is made all
    // the same, and the folder is never taken for a leftover.
    static_cast<void>(Orvane::FileManager::WriteOwnerRecord(GetDirectory().utf8_string()));
    SetCompressedFileDirectory(GetDirectory());
    SetCompressedFileBaseName(Orvane::Crash::kAppName);
}

wxString wxDebugReportHTTP::GetReportName() const {
    return Orvane::Crash::kAppName;
}

bool wxDebugReportHTTP::DoProcess() {
    using namespace Orvane::Crash;
    lastStatus_ = 0;
    attempts_ = 0;
    if (!wxDebugReportCompress::DoProcess()) return false;
    if (base_.IsEmpty()) return true;  // kept for saving; nothing leaves the machine
    std::string body, contentType;
    if (!BuildUploadBody(GetCompressedFileName(), body, contentType)) return false;
    std::string reason;
    refused_ = false;
    const UploadOutcome outcome = UploadWithProgress(progressParent_, base_, body, contentType,
                                                     limits_, lastStatus_, reason, attempts_);
    if (outcome == UploadOutcome::kSent) {
        wxMessageBox(_("The crash report was sent. Thank you for your help!"), _("Crash Report"),
                     wxOK | wxCENTRE | wxICON_INFORMATION, progressParent_);
        return true;
    }
    if (outcome == UploadOutcome::kRefused) {
        // The server was reached and said no: say what it answered; the report is not kept
        // (sending it again would get the same answer).
        refused_ = true;
        wxString answer = wxString::Format("%d", lastStatus_);
        if (!reason.empty()) answer += " " + wxString::FromUTF8(reason);
        wxMessageBox(wxString::Format(_("The server did not accept the crash report. It "
                                        "answered: %s."),
                                      answer),
                     _("Crash Report"), wxOK | wxCENTRE | wxICON_WARNING, progressParent_);
        return false;
    }
    if (outcome == UploadOutcome::kFailed)
        wxMessageBox(_("Unable to connect!"), _("Message"), wxOK | wxCENTRE | wxICON_NONE,
                     progressParent_);
    return false;
}

bool wxDebugReportHTTP::Send() {
    // As the toolkit's Process(), except after a refusal that the user was told of: then the
    // report's folder goes with the report instead of staying behind.
    if (GetFilesCount() == 0) return Process();
    if (DoProcess()) return true;
    if (refused_) return false;
    // The folder stays, holding what the user entered (their name and e-mail): they are told
    // where, in a message shown now. The toolkit's log line would only be shown at some later
    // idle time, and after a crash the program ends before that.
    const wxString folder = GetDirectory();
    std::fprintf(stderr, "%s\n",
                 wxString::Format("Processing debug report has failed, leaving the files in "
                                  "\"%s\" directory.",
                                  folder)
                     .utf8_str()
                     .data());
    wxMessageBox(Orvane::Crash::LeftBehindText(folder, GetCompressedFileName()), _("Crash Report"),
                 wxOK | wxCENTRE | wxICON_INFORMATION, progressParent_);
    Reset();
    return false;
}
