// Crash containment on queue threads. A fault on the control thread or a runner
// (a C++ exception leaving the queue's own code, or a hardware fault: SIGSEGV,
// SIGBUS, SIGFPE, SIGILL) is handed, once, to the crash handler that the application installs; the
// queue then shuts down and posts QueueCrashed with the crash record.
//
// Hardware faults are taken by a signal handler on the thread's own alternate
// stack that only writes a record file and wakes a watcher thread; everything
// else (finishing the job, the handler, the shutdown, the notification) runs on
// the watcher. After a hardware fault the process must not run on: the
// application takes the record and calls EndProcessAfterFault, or an alarm ends
// the process after kUnclaimedFaultSeconds.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <boost/any.hpp>

namespace Orvane {
namespace Queue {

// What the guard knows about a fault.
struct CrashContext {
    enum Kind { kException, kSignal };
    Kind kind = kException;
    int signal = 0;
    int code = 0;
    std::uintptr_t address = 0;
    std::string exceptionType;
    std::string exceptionText;
    long threadId = 0;  // the kernel's thread id
    bool controlThread = false;
    std::int32_t jobId = 0;
    std::string jobName;
    std::string jobInput;
    // The record file written at the fault (empty for a contained exception
    // until a handler writes one).
    std::string recordPath;
};

// The process-wide record: empty until a handler fills it.
using CrashRecord = boost::any;
// Answers true to contain the fault.
using CrashHandler = std::function<bool(const CrashContext& context, CrashRecord& record)>;

// Installs the handler and answers the one it replaces (the initial handler,
// which contains nothing, the first time).
CrashHandler SetCrashHandler(CrashHandler handler);
// The filter of the guards: calls the handler while the record is empty;
// true means contain.
[[nodiscard]] bool CrashFilter(const CrashContext& context);
// A copy of the record (empty when no fault was captured).
CrashRecord GetCrashRecord();

// The exit status of a process ended after a hardware fault.
constexpr int kFaultExitStatus = 70;
// How long a process may run on after a hardware fault nobody took.
constexpr unsigned kUnclaimedFaultSeconds = 60;

// The application has the record: cancels the alarm that would end the process.
void TakeCrashRecord();
// Runs the cleanups (the temporary folder) and ends the process with _exit.
[[noreturn]] void EndProcessAfterFault(int status = kFaultExitStatus);
// Work to do before EndProcessAfterFault ends the process (not in signal context).
void AddFaultCleanup(std::function<void()> cleanup);

// Record files of faults, in "$XDG_DATA_HOME/PDF Kompax/Crashes" (0700).
namespace CrashRecords {
std::string Folder();
// Non-empty record files left by other processes, oldest first.
std::vector<std::string> List();
[[nodiscard]] bool Read(const std::string& path, std::string& text);
[[nodiscard]] bool Remove(const std::string& path);
}  // namespace CrashRecords

// Set up by the queue for each of its threads: the fault handlers (once per
// process) and the thread's own alternate signal stack.
class QueueThreadGuard {
public:
    explicit QueueThreadGuard(void* control, bool controlThread);
    ~QueueThreadGuard();
    QueueThreadGuard(const QueueThreadGuard&) = delete;
    QueueThreadGuard& operator=(const QueueThreadGuard&) = delete;
};

// Guards the calling thread (the GUI thread): a hardware fault on it writes a record
// file like a queue thread's and ends the process with kFaultExitStatus after the
// cleanups; no handler runs and no window is touched. The record is offered at the next
// start. Call once, on the thread to guard.
void GuardMainThread();

class Job;
// Copies what a record names of the job into the thread's fixed buffer, so the
// signal handler never reads the heap; null clears it.
void SetCurrentJob(Job* job);
// The guard's own record of a contained exception on this queue thread.
CrashContext ExceptionContext(const char* type, const char* text);
// An exception leaving a guarded region: writes its record file and asks the
// filter; true means it is contained.
[[nodiscard]] bool ContainException(const char* type, const char* text);

}  // namespace Queue
}  // namespace Orvane
