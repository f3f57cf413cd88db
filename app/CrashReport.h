// The crash report: the toolkit's debug report (a private folder of files with
// descriptions) with the program's description, copies of the configurations with their
// passwords emptied and the fault's record file; zipped as "PDF Kompax.zip" in its folder
// and, when the user sends it, posted to the base URL's "services/crash_upload.php".
#pragma once

#include <wx/debugrpt.h>
#include <wx/string.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>

#include "ui/BaseUrl.h"

class wxWindow;

namespace Orvane {
namespace Crash {

// The application name used in every address, file name and package id.
extern const char kAppName[];

// Upload limits: each attempt's connection and transfer time-out, the number of attempts,
// the pause between two attempts.
struct UploadLimits {
    int timeoutSeconds = 10;
    int attempts = 3;
    int pauseMilliseconds = 5000;
};

}  // namespace Crash
}  // namespace Orvane

class wxDebugReportHTTP : public wxDebugReportCompress {
public:
    // The report folder is made private (0700) at once; IsOk() tells whether it exists.
    explicit wxDebugReportHTTP(const Orvane::BaseUrl& base = Orvane::BaseUrl());

    wxString GetReportName() const override;

    // What processing does after zipping: with an address, the upload (shown with progress
    // and Cancel under `parent`); without one nothing more.
    const Orvane::BaseUrl& GetBaseUrl() const { return base_; }
    void SetUploadLimits(const Orvane::Crash::UploadLimits& limits) { limits_ = limits; }
    void SetProgressParent(wxWindow* parent) { progressParent_ = parent; }

    // The status of the last upload attempt (0 when no server answered).
    int GetLastStatus() const { return lastStatus_; }
    int GetAttempts() const { return attempts_; }

    // Processes the report (zip, upload) as Process() does. When the server answered with
    // a refusal (shown to the user), the report's folder is removed with the report; when
    // no server answered it is kept, as Process() keeps it, and the user is told where
    // (LeftBehindText).
    [[nodiscard]] bool Send();

protected:
    bool DoProcess() override;

private:
    Orvane::BaseUrl base_;
    Orvane::Crash::UploadLimits limits_;
    wxWindow* progressParent_ = nullptr;
    int lastStatus_ = 0;
    int attempts_ = 0;
    bool refused_ = false;
};

namespace Orvane {
namespace Crash {

// program.xml: <program name="PDF Kompax" version="4.5.0.5856"/>; false when not saved.
bool AddProgramDescription(wxDebugReport& report, const wxString& version);

// Copies every "*.pdfkompax5" directly in `folder` (regular files only, by name) into the
// report with OwnerPassword and OpenPassword emptied, each described as its name without
// extension followed by " configuration". A file that does not load is left out. Answers
// the number of files added.
int AddConfigurationCopies(wxDebugReport& report, const std::filesystem::path& folder);

// Copies a fault's record file into the report (at most 1 MiB of it).
bool AddRecordFile(wxDebugReport& report, const std::string& path, const wxString& description);

// What the user is told when a report could not be sent and its folder stays: where it is,
// the archive to keep (when it was made), and that the next start removes the folder.
wxString LeftBehindText(const wxString& folder, const wxString& archive);

// The multipart body of the upload and its Content-Type (boundary of 15 underscores).
bool BuildUploadBody(const wxString& archive, std::string& body, std::string& contentType);

// One POST of the body to the base URL's "services/crash_upload.php" on the calling thread;
// answers the HTTP status, 0 when no server answered in time (or `cancel` was set), and the
// status line's text in `reason` when given.
int PostUpload(const BaseUrl& base, const std::string& body, const std::string& contentType,
               int timeoutSeconds, const std::atomic<bool>* cancel = nullptr,
               std::string* reason = nullptr);

}  // namespace Crash
}  // namespace Orvane
