/*
 * Catches SIGSEGV, SIGBUS, SIGFPE, SIGILL and contained exceptions on guarded threads, writes one
 * crash record file per process, and lets an application handler choose between ending the process
 * and shutting down the faulting queue. GuardMainThread and QueueThreadGuard give each thread a
 * fixed ThreadSlot and an alternate signal stack, and SetCurrentJob fills that slot beforehand, so
 * the signal handler needs no heap or locks. The faulting thread claims faultClaimed, writes the
 * record, arms an alarm, wakes the watcher through a pipe and parks. The watcher fails the job,
 * asks CrashFilter, and then ends the process or shuts the queue down.
 */
#include "jobs/CrashHandler.h"

#include <dirent.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "common/ProgramVersion.h"
#include "jobs/ManagerImpl.h"

namespace Orvane {
namespace Queue {

namespace {

// ---- the handler and the record ------------------------------------------

std::mutex& CrashLock() {
    // Allocated once and never destroyed, so no static destructor runs on it at process exit; the
    // handler, record and cleanup list below are kept the same way.
    static auto* lock = new std::mutex();
    return *lock;
}

CrashHandler& InstalledHandler() {
    // Starts as a handler that contains nothing (it returns false); SetCrashHandler puts such a
    // handler back when it is given an empty one.
    static auto* handler =
        new CrashHandler([](const CrashContext&, CrashRecord&) { return false; });
    return *handler;
}

CrashRecord& Record() {
    // Filled by the installed handler inside CrashFilter; once it holds anything, CrashFilter
    // answers true without asking the handler again.
    static auto* record = new CrashRecord();
    return *record;
}

// Whether an application handler is installed: read by the signal handler, which
// must not take locks. With the initial handler a fault keeps its old road.
std::atomic<bool> handlerInstalled{false};

// ---- per-thread fixed buffers --------------------------------------------

struct ThreadSlot {
    // Passed to ShutDownQueue as the queue's control thread; it is null in the main thread's slot.
    void* control = nullptr;  // the control thread object of the thread's queue
    bool controlThread = false;
    bool mainThread = false;  // the GUI thread: its faults end the process
    // Published last by SetCurrentJob; the job fields below are read only while it is non-null.
    std::atomic<Job*> job{nullptr};
    std::int32_t jobId = 0;
    char jobName[256] = {};
    char jobInput[1024] = {};
    long tid = 0;
    void* altStack = nullptr;
    std::size_t altStackSize = 0;
};

// Null on threads that were never guarded; OnFaultSignal passes their faults on to the previous
// disposition.
thread_local ThreadSlot* currentSlot = nullptr;

// ---- what the signal handler leaves for the watcher ----------------------

struct FaultNote {
    ThreadSlot* slot = nullptr;
    int signal = 0;
    int code = 0;
    std::uintptr_t address = 0;
};

// Stays 0 until the first fault or contained exception claims the process's single record; later
// claimants park or exit.
std::atomic<int> faultClaimed{0};
// Claim fills this before it writes the wake byte, so the watcher reads a complete note once
// read() returns.
FaultNote faultNote;
// Watch reads [0] and Claim writes [1]; Claim treats a negative write end as meaning there is no
// watcher.
int wakePipe[2] = {-1, -1};
// Set by InstallProcessHandlers; while it is empty, no record is written.
char recordPath[4096] = {};
char programName[64] = "PDF Kompax";
const char* const programVersion = ProgramVersion::kText;

// Indexed by signal number and filled by sigaction when the handlers are installed; PassOn reads
// it back.
struct sigaction previousActions[32];
const int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

std::once_flag installOnce;

std::mutex& CleanupLock() {
    static auto* lock = new std::mutex();
    return *lock;
}

std::vector<std::function<void()>>& Cleanups() {
    static auto* cleanups = new std::vector<std::function<void()>>();
    return *cleanups;
}

// ---- async-signal-safe writing -------------------------------------------

void WriteAll(int fd, const char* text, std::size_t length) {
    // Advances over partial writes and retries on EINTR; any other error, or a write of zero
    // bytes, drops the rest without a report.
    while (length > 0) {
        ssize_t written = ::write(fd, text, length);
        if (written <= 0) {
            if (written < 0 && errno == EINTR) continue;
            return;
        }
        text += written;
        length -= static_cast<std::size_t>(written);
    }
}

void WriteText(int fd, const char* text) {
    WriteAll(fd, text, std::strlen(text));
}

void WriteDecimal(int fd, long long value) {
    char buffer[24];
    int pos = sizeof(buffer);
    bool negative = value < 0;
    // Negated as -(value+1)+1 so that the smallest long long does not overflow; for example, -42
    // gives magnitude 42, then the digits "42", then a leading '-'.
    unsigned long long magnitude = negative ? static_cast<unsigned long long>(-(value + 1)) + 1
                                            : static_cast<unsigned long long>(value);
    do {
        buffer[--pos] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0 && pos > 1);
    if (negative) buffer[--pos] = '-';
    WriteAll(fd, buffer + pos, sizeof(buffer) - pos);
}

void WriteHex(int fd, std::uintptr_t value) {
    // Room for "0x" plus two digits per byte; no leading zeros are written, so 255 prints as 0xff.
    char buffer[2 + 2 * sizeof(value)];
    int pos = sizeof(buffer);
    do {
        buffer[--pos] = "0123456789abcdef"[value & 15];
        value >>= 4;
    } while (value != 0);
    buffer[--pos] = 'x';
    buffer[--pos] = '0';
    WriteAll(fd, buffer + pos, sizeof(buffer) - pos);
}

void WriteField(int fd, const char* name) {
    WriteText(fd, name);
    WriteText(fd, ": ");
}

const char* SignalName(int signal) {
    switch (signal) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGFPE:
            return "SIGFPE";
        case SIGILL:
            return "SIGILL";
        default:
            return "signal";
    }
}

// Writes the record of a fault on a queue thread. Signal context: only
// async-signal-safe calls, no heap, no locks.
void WriteFaultRecord(const FaultNote& note, bool withBacktrace) {
    if (recordPath[0] == '\0') return;
    int fd = ::open(recordPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    WriteField(fd, "program");
    WriteText(fd, programName);
    WriteText(fd, " ");
    WriteText(fd, programVersion);
    WriteText(fd, "\ntime: ");
    WriteDecimal(fd, static_cast<long long>(now.tv_sec));
    WriteText(fd, "\n");
    WriteField(fd, "signal");
    WriteText(fd, SignalName(note.signal));
    WriteText(fd, " (");
    WriteDecimal(fd, note.signal);
    WriteText(fd, ")\ncode: ");
    WriteDecimal(fd, note.code);
    WriteText(fd, "\naddress: ");
    WriteHex(fd, note.address);
    WriteText(fd, "\n");
    const ThreadSlot* slot = note.slot;
    WriteField(fd, "thread");
    WriteDecimal(fd, slot ? slot->tid : 0);
    // The main tag wins over the queue-control tag; a missing slot prints as thread 0 and a
    // runner.
    WriteText(fd, slot && slot->mainThread      ? " (main)\n"
                  : slot && slot->controlThread ? " (queue control)\n"
                                                : " (runner)\n");
    // Job fields are written only while the job pointer is set, which matches the order in which
    // SetCurrentJob writes them.
    if (slot && slot->job.load() != nullptr) {
        WriteField(fd, "job");
        WriteDecimal(fd, slot->jobId);
        WriteText(fd, "\njob name: ");
        WriteText(fd, slot->jobName);
        WriteText(fd, "\njob input: ");
        WriteText(fd, slot->jobInput);
        WriteText(fd, "\n");
    }
    if (withBacktrace) {
        WriteText(fd, "backtrace:\n");
        void* frames[64];
        int count = backtrace(frames, 64);
        backtrace_symbols_fd(frames, count, fd);
    }
    ::close(fd);
}

[[noreturn]] void Park() {
    for (;;) pause();
}

// Hands the signal back to the disposition it had before ours.
void PassOn(int signal, siginfo_t* info, void* context) {
    // A previous SA_SIGINFO or plain handler is called and PassOn returns; SIG_DFL, SIG_IGN and
    // null fall through to the default action.
    const struct sigaction& previous = previousActions[signal];
    if (previous.sa_flags & SA_SIGINFO) {
        if (previous.sa_sigaction != nullptr) {
            previous.sa_sigaction(signal, info, context);
            return;
        }
    } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN &&
               previous.sa_handler != nullptr) {
        previous.sa_handler(signal);
        return;
    }
    // Default disposition: reinstall it and return; the faulting instruction
    // runs again and the process dies by the signal.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    // A signal sent by kill or raise (si_code <= 0) would not repeat on return, so it is raised
    // again to reach the default action.
    if (info != nullptr && info->si_code <= 0) raise(signal);  // sent, not a fault
}

// Never returns to the faulting code: it either exits the process or parks the thread.
void Claim(const FaultNote& note, bool withBacktrace) {
    const bool mainThread = note.slot != nullptr && note.slot->mainThread;
    int expected = 0;
    if (!faultClaimed.compare_exchange_strong(expected, 1)) {
        // A fault is already being handled. The GUI thread is the one that would show it:
        // parked, nothing would; end the process now.
        if (mainThread) _exit(kFaultExitStatus);
        Park();
    }
    // Without a watcher, a main-thread fault could not be handled later, so the record is written
    // and the process exits at once.
    if (mainThread && wakePipe[1] < 0) {
        WriteFaultRecord(note, withBacktrace);
        _exit(kFaultExitStatus);
    }
    faultNote = note;
    WriteFaultRecord(note, withBacktrace);
    // If TakeCrashRecord never cancels it, SIGALRM arrives after kUnclaimedFaultSeconds; under its
    // default disposition, that ends the process.
    alarm(kUnclaimedFaultSeconds);
    char byte = 1;
    if (wakePipe[1] >= 0) WriteAll(wakePipe[1], &byte, 1);
    Park();
}

void OnFaultSignal(int signal, siginfo_t* info, void* context) {
    ThreadSlot* slot = currentSlot;
    // The main thread is always handled; a queue thread is handled only while an application
    // handler is installed.
    if (slot == nullptr || (!slot->mainThread && !handlerInstalled.load())) {
        PassOn(signal, info, context);
        return;
    }
    FaultNote note;
    note.slot = slot;
    note.signal = signal;
    note.code = info ? info->si_code : 0;
    note.address = info ? reinterpret_cast<std::uintptr_t>(info->si_addr) : 0;
    Claim(note, true);
}

// Builds the handler's view of a hardware fault; the job fields keep their defaults when no job
// was current.
CrashContext ContextFromNote(const FaultNote& note) {
    CrashContext context;
    context.kind = CrashContext::kSignal;
    context.signal = note.signal;
    context.code = note.code;
    context.address = note.address;
    context.recordPath = recordPath;
    if (note.slot != nullptr) {
        context.threadId = note.slot->tid;
        context.controlThread = note.slot->controlThread;
        if (note.slot->job.load() != nullptr) {
            context.jobId = note.slot->jobId;
            context.jobName = note.slot->jobName;
            context.jobInput = note.slot->jobInput;
        }
    }
    return context;
}

// Shuts the faulting queue down and announces the crash.
void ShutDownQueue(void* control) {
    if (control == nullptr) return;
    try {
        static_cast<Manager::MgrImpl::Thread*>(control)->CrashShutdown(GetCrashRecord());
    } catch (...) {
    }
}

// The watcher: the part of a hardware fault that cannot run in signal context.
void Watch() {
    char byte;
    for (;;) {
        // Blocks until Claim writes one byte; end of file, or an error other than EINTR, stops the
        // watcher without handling anything.
        ssize_t got = ::read(wakePipe[0], &byte, 1);
        if (got == 1) break;
        if (got < 0 && errno == EINTR) continue;
        return;
    }
    FaultNote note = faultNote;
    // The GUI thread's fault: its record is written; nothing else may run.
    if (note.slot != nullptr && note.slot->mainThread) EndProcessAfterFault(kFaultExitStatus);
    if (note.slot != nullptr) {
        if (Job* job = note.slot->job.load()) job->GetImpl().Finish(Job::kError);
    }
    // A fault the handler does not take has nobody to report it: it ends the process now, as
    // the fault's own road would, rather than announcing a crash without a record.
    if (!CrashFilter(ContextFromNote(note))) EndProcessAfterFault(kFaultExitStatus);
    ShutDownQueue(note.slot ? note.slot->control : nullptr);
}

std::string DataHome() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // Uses XDG_DATA_HOME only when it is an absolute path; otherwise it uses $HOME/.local/share,
    // or /tmp/.local/share when HOME is not set.
    if (xdg != nullptr && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "/tmp") + "/.local/share";
}

bool MakeFolder(const std::string& path) {
    // An existing entry counts only if lstat shows a real folder, so a symlink with that name
    // fails.
    if (::mkdir(path.c_str(), 0700) == 0) return true;
    if (errno != EEXIST) return false;
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void InstallProcessHandlers() {
    // The record's place is fixed now: the signal handler only opens it.
    std::string folder = CrashRecords::Folder();
    std::string path = folder + "/crash-" + std::to_string(::getpid()) + "-" +
                       std::to_string(static_cast<long long>(std::time(nullptr))) + ".txt";
    // A path too long for the buffer leaves recordPath empty, and then no record is written.
    if (path.size() < sizeof(recordPath)) std::memcpy(recordPath, path.c_str(), path.size() + 1);

    // Load the unwinder now, outside signal context.
    void* frames[4];
    backtrace(frames, 4);

    // If the pipe cannot be made, no watcher runs, and Claim has no thread to wake.
    if (::pipe2(wakePipe, O_CLOEXEC) == 0) std::thread(Watch).detach();

    for (int signal : kFaultSignals) {
        struct sigaction action {};
        action.sa_sigaction = OnFaultSignal;
        // SA_ONSTACK runs the handler on the alternate stack that MakeSlot sets up for each
        // thread.
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, &previousActions[signal]);
    }
}

}  // namespace

// ---------------------------------------------------------------------------

CrashHandler SetCrashHandler(CrashHandler handler) {
    // Returns the previous handler; when none was set, that is the default handler returning
    // false, not an empty function.
    std::lock_guard<std::mutex> lock(CrashLock());
    CrashHandler previous = InstalledHandler();
    bool installed = static_cast<bool>(handler);
    if (installed)
        InstalledHandler() = std::move(handler);
    else
        InstalledHandler() = [](const CrashContext&, CrashRecord&) { return false; };
    handlerInstalled = installed;
    return previous;
}

bool CrashFilter(const CrashContext& context) {
    std::lock_guard<std::mutex> lock(CrashLock());
    // The handler is asked only until it leaves something in the record; after that, later crashes
    // in the same process are contained without asking it.
    if (Record().empty()) {
        bool contain = false;
        try {
            contain = InstalledHandler()(context, Record());
        } catch (...) {
            // A handler that throws counts as declining to contain the crash.
            contain = false;
        }
        if (!contain) return false;
    }
    return true;
}

CrashRecord GetCrashRecord() {
    std::lock_guard<std::mutex> lock(CrashLock());
    return Record();
}

void TakeCrashRecord() {
    // Cancels the alarm that Claim armed, so SIGALRM does not end the process once the crash is
    // handled.
    alarm(0);
}

void AddFaultCleanup(std::function<void()> cleanup) {
    std::lock_guard<std::mutex> lock(CleanupLock());
    Cleanups().push_back(std::move(cleanup));
}

void EndProcessAfterFault(int status) {
    std::vector<std::function<void()>> cleanups;
    {
        std::lock_guard<std::mutex> lock(CleanupLock());
        // The list is copied under the lock and run outside it, so a cleanup that calls
        // AddFaultCleanup does not deadlock.
        cleanups = Cleanups();
    }
    for (auto& cleanup : cleanups) {
        try {
            cleanup();
        } catch (...) {
        }
    }
    std::fflush(nullptr);
    // _exit skips atexit handlers and static destructors; the stdio buffers were flushed just
    // above.
    _exit(status);
}

CrashContext ExceptionContext(const char* type, const char* text) {
    CrashContext context;
    context.kind = CrashContext::kException;
    context.exceptionType = type != nullptr ? type : "";
    context.exceptionText = text != nullptr ? text : "";
    // The thread id comes from gettid, whether or not the thread is guarded; job fields come only
    // from a guarded thread's slot.
    context.threadId = static_cast<long>(::syscall(SYS_gettid));
    if (ThreadSlot* slot = currentSlot) {
        context.controlThread = slot->controlThread;
        if (slot->job.load() != nullptr) {
            context.jobId = slot->jobId;
            context.jobName = slot->jobName;
            context.jobInput = slot->jobInput;
        }
    }
    return context;
}

bool ContainException(const char* type, const char* text) {
    CrashContext context = ExceptionContext(type, text);
    // Without an application handler, nothing is contained and no record is written.
    if (!handlerInstalled.load()) return false;
    // One record file per process, like the fault road; the first fault wins.
    int expected = 0;
    // Winning the claim here also sends any later hardware fault down the already-claimed path in
    // Claim.
    if (faultClaimed.compare_exchange_strong(expected, 1) && recordPath[0] != '\0') {
        std::ostringstream out;
        // Uses the same key: value layout as WriteFaultRecord, built with streams because this
        // code is not in signal context.
        out << "program: " << programName << " " << programVersion << "\n"
            << "time: " << static_cast<long long>(std::time(nullptr)) << "\n"
            << "exception: " << context.exceptionType << "\n"
            << "what: " << context.exceptionText << "\n"
            << "thread: " << context.threadId
            << (context.controlThread ? " (queue control)" : " (runner)") << "\n";
        if (context.jobId != 0)
            out << "job: " << context.jobId << "\njob name: " << context.jobName
                << "\njob input: " << context.jobInput << "\n";
        int fd = ::open(recordPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) {
            std::string text = out.str();
            WriteAll(fd, text.data(), text.size());
            ::close(fd);
            context.recordPath = recordPath;
        }
    }
    return CrashFilter(context);
}

void SetCurrentJob(Job* job) {
    ThreadSlot* slot = currentSlot;
    if (slot == nullptr) return;
    if (job == nullptr) {
        slot->job = nullptr;
        return;
    }
    // The job pointer is cleared before the buffers are overwritten and set again last, so a
    // signal handler never sees half-copied text next to a set job.
    slot->job = nullptr;
    slot->jobId = job->GetId();
    auto copy = [](char* target, std::size_t size, const std::string& text) {
        // Copies at most size-1 bytes and always terminates the text; for example, a 300-byte name
        // keeps its first 255 bytes.
        std::size_t n = std::min(size - 1, text.size());
        std::memcpy(target, text.data(), n);
        target[n] = '\0';
    };
    copy(slot->jobName, sizeof(slot->jobName), job->GetName());
    copy(slot->jobInput, sizeof(slot->jobInput), job->GetInput());
    slot->job = job;
}

namespace {

ThreadSlot* MakeSlot(void* control, bool controlThread, bool mainThread) {
    // The first guarded thread installs the process-wide signal handlers and fixes the record
    // path.
    std::call_once(installOnce, InstallProcessHandlers);
    auto* slot = new ThreadSlot();
    slot->control = control;
    slot->controlThread = controlThread;
    slot->mainThread = mainThread;
    slot->tid = static_cast<long>(::syscall(SYS_gettid));
    // A stack of its own for the signal handler, so a stack overflow is caught too.
    slot->altStackSize = std::max<std::size_t>(SIGSTKSZ, 64 * 1024);
    // The stack is at least 64 KiB, or SIGSTKSZ if that is larger; if malloc fails, the handler
    // runs on the thread's own stack.
    slot->altStack = std::malloc(slot->altStackSize);
    if (slot->altStack != nullptr) {
        stack_t stack{};
        stack.ss_sp = slot->altStack;
        stack.ss_size = slot->altStackSize;
        stack.ss_flags = 0;
        sigaltstack(&stack, nullptr);
    }
    return slot;
}

}  // namespace

void GuardMainThread() {
    // Calling this again on the same thread keeps the existing slot.
    if (currentSlot != nullptr) return;
    // Lives as long as the thread, which is the process's.
    currentSlot = MakeSlot(nullptr, false, true);
}

QueueThreadGuard::QueueThreadGuard(void* control, bool controlThread) {
    currentSlot = MakeSlot(control, controlThread, false);
}

QueueThreadGuard::~QueueThreadGuard() {
    ThreadSlot* slot = currentSlot;
    // currentSlot is cleared first, so a later fault on this thread is passed on instead of
    // reading a freed slot.
    currentSlot = nullptr;
    if (slot == nullptr) return;
    if (slot->altStack != nullptr) {
        stack_t stack{};
        stack.ss_flags = SS_DISABLE;
        sigaltstack(&stack, nullptr);
        std::free(slot->altStack);
    }
    delete slot;
}

namespace CrashRecords {

std::string Folder() {
    std::string base = DataHome();
    std::string app = base + "/PDF Kompax";
    std::string folder = app + "/Crashes";
    // Each level is made with mode 0700 when it is missing; failures are ignored here and only
    // show when the record cannot be opened.
    MakeFolder(base);
    MakeFolder(app);
    MakeFolder(folder);
    return folder;
}

std::vector<std::string> List() {
    std::vector<std::pair<long long, std::string>> found;
    std::string folder = Folder();
    std::string own = std::string("crash-") + std::to_string(::getpid()) + "-";
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            // Skips this process's own records; for example, pid 4321 gives the prefix
            // "crash-4321-", which does not match "crash-43210-..." because of the trailing dash.
            if (name.rfind("crash-", 0) != 0 || name.rfind(own, 0) == 0) continue;
            std::string path = folder + "/" + name;
            struct stat info {};
            if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0)
                continue;
            found.emplace_back(static_cast<long long>(info.st_mtime), path);
        }
        ::closedir(dir);
    }
    // Sorted oldest first by modification time, with ties broken by path.
    std::sort(found.begin(), found.end());
    std::vector<std::string> paths;
    for (auto& entry : found) paths.push_back(entry.second);
    return paths;
}

bool Read(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    text = buffer.str();
    return true;
}

bool Remove(const std::string& path) {
    return ::unlink(path.c_str()) == 0;
}

}  // namespace CrashRecords

}  // namespace Queue
}  // namespace Orvane
