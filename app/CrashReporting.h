// The roads to the crash dialog, on the GUI thread: a queue thread's crash record (shown,
// then the process ends with the fault status), an exception that left the event loop,
// and the records of earlier runs, offered at the next start and then removed. A GUI
// thread's own hardware fault only leaves a record (Orvane::Queue::GuardMainThread): no
// report or dialog is made inside a signal handler.
#pragma once

#include <wx/string.h>

#include <functional>
#include <string>
#include <vector>

#include "app/CrashReport.h"
#include "app/CrashReportDlg.h"
#include "jobs/CrashHandler.h"

class wxWindow;

namespace Orvane {
namespace Crash {

// What the application gives every report.
struct ReportSettings {
    BaseUrl base;
    wxString version;  // four parts, as 4.5.0.5856
    // Adds the application's own files (the configurations); may be empty.
    std::function<bool(wxDebugReport&)> addFiles;
    UploadLimits limits;
    wxWindow* parent = nullptr;  // of the progress window and message boxes
};

enum class Outcome { kNotShown, kCancelled, kSent, kSaved, kFailed };

// Adds program.xml and the application's files, so the dialog lists everything the
// archive will hold; previews; then sends (or saves) it. A second report while one is
// shown is not shown.
Outcome ShowReport(wxDebugReportHTTP& report, const ReportSettings& settings,
                   CrashReportDlg::Occasion occasion = CrashReportDlg::kThisRun);

// The queue's crash handler: keeps a copy of the fault's context as the crash record; the
// report is made on the GUI thread. Always contains the fault.
bool CaptureWorkerCrash(const Queue::CrashContext& context, Queue::CrashRecord& record);

// The report of a queue thread's crash record. Throws boost::bad_any_cast when the record
// holds no context (an empty crashed notification).
Outcome ReportQueueCrash(const Queue::CrashRecord& record, const ReportSettings& settings);

// The report of the current context (an exception that left the event loop). False when
// no report folder could be made ("Could not create error report" was shown).
Outcome ReportCurrentContext(const ReportSettings& settings);

// Offers the records left by earlier runs (at most the ten newest) in one report, then
// removes every record listed. kNotShown when there were none.
Outcome OfferEarlierRecords(const ReportSettings& settings);

}  // namespace Crash
}  // namespace Orvane
