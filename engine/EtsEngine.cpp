#include "engine/EtsEngine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>

#include "engine/EtsEngineBackend.h"
#include "engine/base/EtsLog.h"
#include "engine/options/EtsOptions.h"
#include "pdf/core/LibraryError.h"
#include "pdf/core/LibrarySettings.h"
#include "pdf/core/PdfDocument.h"
#include "pdf/core/RunContext.h"

namespace {

// At most this many reports of the reading library go to a run's log.
constexpr int kMaxLibraryReports = 100;

long long MemoryLimit(const EtsRunSettings& run) {
    return run.memoryLimit > 0 ? run.memoryLimit : kEtsDefaultRunMemory;
}

// One run's own context in the reading library: its settings and switches, its limits, its
// memory budget and the receiver of the reports about its input: the run's own receiver when
// it has one, else the run's log unless the run is quiet.
struct EngineRun {
    RunContext context;
    int reports = 0;

    explicit EngineRun(const EtsRunSettings& run) {
        context.settings = run.library ? run.library : &ets_library_settings();
        context.drawAnnotations = run.drawAnnotations;
        context.quietErrors = run.quietLibrary;
        context.memoryLimit = MemoryLimit(run);
        context.decodedSizeLimit = run.decodedLimit;
        if (run.libraryReports) {
            context.errorSink = run.libraryReports;
            context.errorSinkData = run.libraryReportsData;
        } else if (!run.quietLibrary) {
            context.errorSink = &EngineRun::Report;
            context.errorSinkData = this;
        }
    }

    static void Report(void* data, ErrorCategory category, long long position,
                       const char* message) {
        auto* run = static_cast<EngineRun*>(data);
        // Reports about the document as a whole (no position) are few and say why a file
        // cannot be opened: they are never left out.
        if (position >= 0 && ++run->reports > kMaxLibraryReports) {
            if (run->reports == kMaxLibraryReports + 1)
                ets_log_plain(ETS_LOG_DEBUG, "Further reports of the reading library left out");
            return;
        }
        std::string text = ErrorCategoryText(category);
        if (position >= 0) text += " (" + std::to_string(position) + ")";
        text += ": ";
        text += message ? message : "";
        // The fields let a front end tell the library's reports apart and sort them.
        EtsLogMessage report = ets_log_plain_message(ETS_LOG_DEBUG, text.c_str());
        report.Int("library_category", static_cast<int64_t>(category))
            .Int("library_position", position)
            .Text("library_message", message ? message : "");
        ets_log(report);
    }
};

// What was at the output path before the run began to write, so that a failed run removes
// what it wrote and nothing else.
class OutputWatch {
public:
    explicit OutputWatch(const char* path) : path_(path) {}

    // Called before the phase that writes the output.
    void BeforeWriting() {
        if (!path_) return;
        watching_ = true;
        std::error_code ec;
        existed_ = std::filesystem::exists(path_, ec) && !ec;
        if (existed_) Stamp(&time_, &size_);
    }

    // Removes the output when the run may have written it (a file that was there before and
    // is unchanged stays).
    void RemoveWritten() const noexcept {
        if (!watching_) return;
        try {
            std::error_code ec;
            if (!std::filesystem::exists(path_, ec)) return;
            if (existed_) {
                std::filesystem::file_time_type time;
                uintmax_t size = 0;
                if (Stamp(&time, &size) && time == time_ && size == size_) return;
            }
            std::filesystem::remove(path_, ec);
        } catch (...) {
            // Paths are made from text; with no memory left even that may fail.
        }
    }

private:
    bool Stamp(std::filesystem::file_time_type* time, uintmax_t* size) const {
        std::error_code ec;
        *time = std::filesystem::last_write_time(path_, ec);
        if (ec) return false;
        *size = std::filesystem::file_size(path_, ec);
        return !ec;
    }

    const char* path_;
    bool watching_ = false;
    bool existed_ = false;
    std::filesystem::file_time_type time_{};
    uintmax_t size_ = 0;
};

int OutOfMemory() {
    ets_log_plain(ETS_LOG_ERROR, "Error: out of memory");
    return ETS_OUT_OF_MEMORY;
}

int InternalError(const char* what) {
    // Called from a handler: nothing more may leave the boundary, not even a failed log.
    try {
        ets_log(ets_log_template_message(ETS_LOG_ERROR, "Internal error: %[what]")
                    .Text("what", what && *what ? what : "unknown exception"));
    } catch (...) {
    }
    return ETS_INTERNAL_ERROR;
}

// Releases the per-object table on every path once the options exist.
struct ObjectTableRelease {
    EtsOptions& options;
    ~ObjectTableRelease() {
        if (options.objects && options.freeObjects) options.freeObjects(options.objects);
        options.objects = nullptr;
        options.objectCount = 0;
    }
};

int Optimize(EtsEngineBackend& backend, const EtsRunSettings& run, RunContext* context,
             const char* inputPath, const char* outputPath, const char* userPassword,
             const char* ownerPassword, EtsTagSet* tags, OutputWatch& output) {
    if (!inputPath || !outputPath || !tags) return ETS_BAD_ARGUMENTS;
    EtsOptions options;
    ObjectTableRelease release{options};
    if (ets_options_from_tags(&options, tags) != 0) return ETS_BAD_ARGUMENTS;
    options.fileIdSource = run.fileIds;

    backend.PrepareRun(context);
    std::unique_ptr<EtsInputDocument> document =
        backend.Open(inputPath, ownerPassword, userPassword ? userPassword : "");
    if (RunMemoryExhausted()) return OutOfMemory();
    if (!document || !document->IsOk()) {
        ets_log_plain(ETS_LOG_ERROR, "Error: PDF can't be opened");
        return ETS_CANNOT_OPEN;
    }
    if (!document->OkToChange()) {
        ets_log_plain(ETS_LOG_ERROR,
                      "Error: User password must be provided to process an encrypted PDF");
        return ETS_NOT_PERMITTED;
    }
    int result = backend.ScanImages(*document, options);
    if (RunMemoryExhausted()) return OutOfMemory();
    if (result != ETS_DONE) return result;
    output.BeforeWriting();
    result = backend.ProcessDocument(outputPath, *document, options);
    // The writer stops at the first object after the budget ran out.
    if (RunMemoryExhausted()) return OutOfMemory();
    return result;
}

// The context of a probe that opens a file as a run does: the reading library's reports are
// dropped and its memory is bounded as a run's.
class ProbeContext {
public:
    explicit ProbeContext(EtsEngineBackend& backend) : scope_(Quiet(&context_)) {
        backend.PrepareRun(&context_);
    }

private:
    static RunContext* Quiet(RunContext* context) {
        context->settings = &ets_library_settings();
        context->memoryLimit = kEtsDefaultRunMemory;
        context->errorSink = [](void*, ErrorCategory, long long, const char*) {};
        return context;
    }
    RunContext context_;
    RunContextScope scope_;
};

}  // namespace

EtsRunSettings ets_run_settings(const LibrarySettings& library, EtsRunSettings program) {
    program.library = &library;
    if (library.NamesDrawAnnotations()) program.drawAnnotations = library.GetDrawAnnotations();
    if (library.NamesErrQuiet()) program.quietLibrary = library.GetErrQuiet();
    return program;
}

int ets_optimize_with(EtsEngineBackend& backend, const char* inputPath, const char* outputPath,
                      const char* userPassword, const char* ownerPassword, EtsTagSet* tags) {
    return ets_optimize_with(backend, EtsRunSettings(), inputPath, outputPath, userPassword,
                             ownerPassword, tags);
}

int ets_optimize_with(EtsEngineBackend& backend, const EtsRunSettings& settings,
                      const char* inputPath, const char* outputPath, const char* userPassword,
                      const char* ownerPassword, EtsTagSet* tags) {
    OutputWatch output(outputPath);
    int result;
    try {
        // The process's settings are read at the program's entry; only a program that never
        // made them makes them here.
        EngineRun run(settings);
        RunContextScope scope(&run.context);
        result = Optimize(backend, settings, &run.context, inputPath, outputPath, userPassword,
                          ownerPassword, tags, output);
    } catch (const std::bad_alloc&) {
        result = OutOfMemory();
    } catch (const std::exception& e) {
        result = InternalError(e.what());
    } catch (...) {
        result = InternalError(nullptr);
    }
    // A failed run leaves no output behind, whichever phase failed and however.
    if (result != ETS_DONE) output.RemoveWritten();
    return result;
}

int ets_can_open_with(EtsEngineBackend& backend, const char* path, const char* userPassword,
                      const char* ownerPassword) {
    if (!path) return ETS_BAD_ARGUMENTS;
    try {
        ProbeContext probe(backend);  // a probe logs nothing
        std::unique_ptr<EtsInputDocument> document =
            backend.Open(path, ownerPassword, userPassword);
        if (RunMemoryExhausted()) return ETS_OUT_OF_MEMORY;
        if (!document) return ETS_CANNOT_OPEN;
        if (document->IsOk())
            return (!document->IsEncrypted() || document->OkToChange()) ? ETS_DONE
                                                                        : ETS_NOT_PERMITTED;
        return document->ErrorCode() == docErrEncrypted ? ETS_NOT_PERMITTED : ETS_CANNOT_OPEN;
    } catch (const std::bad_alloc&) {
        // MemAllocationError among them: the probe ran out of memory, which says nothing
        // about the file.
        return ETS_OUT_OF_MEMORY;
    } catch (...) {
        return ETS_INTERNAL_ERROR;
    }
}

const LibrarySettings& ets_library_settings() {
    // Made by the first call (a thread-safe static); the program's entry makes that call
    // before any run, so the settings file is read from the folder the program started in.
    static const LibrarySettings settings(".pdfkompax");
    return settings;
}

namespace {

// The system's words for why the file itself cannot be read (it is gone, it may not be read,
// it is a folder), as the reading library's open of it met them.
std::string UnreadableFileReason(const char* path) {
    struct stat info {};
    if (::stat(path, &info) != 0)
        return "The file cannot be opened: " +
               std::error_code(errno, std::generic_category()).message() + ".";
    if (!S_ISREG(info.st_mode)) return "The file cannot be opened: it is not a regular file.";
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "The file cannot be opened: " +
               std::error_code(errno, std::generic_category()).message() + ".";
    ::close(fd);
    return "The file cannot be opened.";
}

bool Given(const char* password) {
    return password != nullptr && *password != '\0';
}

// The reading library's DocErrorCode in the engine's words.
std::string OpenFailureReason(int error, const char* path, const char* userPassword,
                              const char* ownerPassword) {
    switch (error) {
        case docErrOpenFile:
            return UnreadableFileReason(path);
        case docErrDamaged:
            return "The file is damaged beyond repair: its cross-reference table can be neither "
                   "read nor rebuilt.";
        case docErrBadCatalog:
            return "The document's catalog or page tree cannot be read, not even after a scan of "
                   "the whole file.";
        case docErrEncrypted:
            return Given(userPassword) || Given(ownerPassword)
                       ? "The file is encrypted, and the password given does not open it."
                       : "The file is encrypted with an open password, and none was given.";
        case docErrEncryptionUnsupported:
            return "The file is encrypted in a way this program cannot decrypt (such as "
                   "AES-256), so no password opens it.";
        default:
            return "The file cannot be read as a PDF document.";
    }
}

}  // namespace

std::string ets_open_reason_with(EtsEngineBackend& backend, const char* path,
                                 const char* userPassword, const char* ownerPassword) {
    if (!path) return "No file was named.";
    try {
        ProbeContext probe(backend);
        std::unique_ptr<EtsInputDocument> document =
            backend.Open(path, ownerPassword, userPassword ? userPassword : "");
        if (RunMemoryExhausted()) return "Memory ran out while the file was read.";
        if (!document) return OpenFailureReason(docErrNone, path, userPassword, ownerPassword);
        if (document->IsOk()) return std::string();
        return OpenFailureReason(document->ErrorCode(), path, userPassword, ownerPassword);
    } catch (const std::bad_alloc&) {
        return "Memory ran out while the file was read.";
    } catch (...) {
        return std::string();
    }
}

std::string ets_open_reason(const char* path, const char* userPassword, const char* ownerPassword) {
    return ets_open_reason_with(ets_reading_library_backend(), path, userPassword, ownerPassword);
}

int ets_optimize(const char* inputPath, const char* outputPath, const char* userPassword,
                 const char* ownerPassword, EtsTagSet* tags) {
    return ets_optimize_with(ets_reading_library_backend(), inputPath, outputPath, userPassword,
                             ownerPassword, tags);
}

int ets_can_open(const char* path, const char* userPassword, const char* ownerPassword) {
    return ets_can_open_with(ets_reading_library_backend(), path, userPassword, ownerPassword);
}
