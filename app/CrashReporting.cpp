/*
 * Builds HTTP debug reports for three cases: a queue thread's crash record, the current context,
 * and records left by earlier runs. Each one goes through ShowReport, which adds the program
 * description and the application's files, previews the report in the crash dialog, and sends it.
 * When Save was chosen, ShowReport also copies the compressed archive to the chosen path. A
 * file-wide flag keeps a second report from being shown while one is open.
 */
#include "app/CrashReporting.h"

#include <wx/filefn.h>
#include <wx/log.h>
#include <wx/msgdlg.h>

#include <boost/any.hpp>

#include <algorithm>

namespace Orvane {
namespace Crash {

namespace {

bool gShowing = false;

// Text used when no record file can be attached. An exception gives its type and message, any
// other kind gives its signal and code, and job lines are added only for a nonzero job id.
wxString ContextText(const Queue::CrashContext& context) {
    wxString text;
    text << "kind: " << static_cast<int>(context.kind) << "\n";
    if (context.kind == Queue::CrashContext::kException) {
        text << "exception: " << wxString::FromUTF8(context.exceptionType) << "\n"
             << "what: " << wxString::FromUTF8(context.exceptionText) << "\n";
    } else {
        text << "signal: " << context.signal << "\ncode: " << context.code << "\n";
    }
    text << "thread: " << context.threadId
         << (context.controlThread ? " (queue control)\n" : " (runner)\n");
    if (context.jobId != 0)
        text << "job: " << context.jobId << "\njob name: " << wxString::FromUTF8(context.jobName)
             << "\njob input: " << wxString::FromUTF8(context.jobInput) << "\n";
    return text;
}

void CouldNotCreate(wxWindow* parent) {
    wxMessageBox(_("Could not create error report"), _("Error"), wxOK | wxICON_ERROR, parent);
}

}  // namespace

Outcome ShowReport(wxDebugReportHTTP& report, const ReportSettings& settings,
                   CrashReportDlg::Occasion occasion) {
    if (gShowing) return Outcome::kNotShown;
    gShowing = true;
    // The destructor clears the flag on every return, including when an exception leaves the
    // preview.
    struct Reset {
        ~Reset() { gShowing = false; }
    } reset;

    AddProgramDescription(report, settings.version);
    if (settings.addFiles) settings.addFiles(report);
    report.SetUploadLimits(settings.limits);
    report.SetProgressParent(settings.parent);

    // Sending is offered only when the base URL is non-empty; otherwise the dialog offers Save.
    DebugReportPreview preview(!report.GetBaseUrl().IsEmpty(), occasion);
    if (!preview.Show(report)) return Outcome::kCancelled;
    // Send() reports its own failure; the folder stays unless the server refused it.
    if (!report.Send()) return Outcome::kFailed;
    // An empty save path means the user chose Send.
    if (preview.GetSavePath().empty()) return Outcome::kSent;
    // The true argument lets the copy overwrite an existing file; the file dialog has already
    // asked about that.
    if (!wxCopyFile(report.GetCompressedFileName(), preview.GetSavePath(), true)) {
        wxMessageBox(
            wxString::Format(_("Could not save the crash report to %s."), preview.GetSavePath()),
            _("Error"), wxOK | wxICON_ERROR, settings.parent);
        return Outcome::kFailed;
    }
    return Outcome::kSaved;
}

bool CaptureWorkerCrash(const Queue::CrashContext& context, Queue::CrashRecord& record) {
    try {
        record = context;
    } catch (...) {
    }
    return true;
}

Outcome ReportQueueCrash(const Queue::CrashRecord& record, const ReportSettings& settings) {
    const auto& context = boost::any_cast<const Queue::CrashContext&>(record);
    wxDebugReportHTTP report(settings.base);
    if (!report.IsOk()) {
        CouldNotCreate(settings.parent);
        return Outcome::kNotShown;
    }
    // The record file is preferred. Text built from the context is used when there is no path or
    // adding the file fails.
    if (context.recordPath.empty() || !AddRecordFile(report, context.recordPath, _("fault record")))
        report.AddText("fault.txt", ContextText(context), _("fault record"));
    const Outcome outcome = ShowReport(report, settings);
    // Offered: the next start need not offer it again.
    // A record that cannot be removed is offered again at the next start: nothing is lost.
    if (!context.recordPath.empty())
        static_cast<void>(Queue::CrashRecords::Remove(context.recordPath));
    return outcome;
}

Outcome ReportCurrentContext(const ReportSettings& settings) {
    wxDebugReportHTTP report(settings.base);
    if (!report.IsOk()) {
        CouldNotCreate(settings.parent);
        return Outcome::kNotShown;
    }
    // Adds the current context dump that wxDebugReport provides.
    report.AddAll(wxDebugReport::Context_Current);
    return ShowReport(report, settings);
}

Outcome OfferEarlierRecords(const ReportSettings& settings) {
    const std::vector<std::string> records = Queue::CrashRecords::List();
    if (records.empty()) return Outcome::kNotShown;
    Outcome outcome = Outcome::kNotShown;
    {
        wxDebugReportHTTP report(settings.base);
        if (!report.IsOk()) return Outcome::kNotShown;  // kept for a later start
        // Only the last ten entries of List's order are attached. For example, 13 records give
        // first = 3, so indices 3 to 12 are attached.
        const std::size_t first = records.size() > 10 ? records.size() - 10 : 0;
        for (std::size_t i = first; i < records.size(); ++i)
            AddRecordFile(report, records[i], _("fault record of an earlier run"));
        // The dialog is shown only if at least one record file went in. Either way, the records
        // are removed below.
        if (report.GetFilesCount() > 0)
            outcome = ShowReport(report, settings, CrashReportDlg::kEarlierRun);
    }
    // A record that cannot be removed is offered again at the next start: nothing is lost.
    for (const std::string& path : records) static_cast<void>(Queue::CrashRecords::Remove(path));
    return outcome;
}

}  // namespace Crash
}  // namespace Orvane
