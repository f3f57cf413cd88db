/*
 * Runs one PDF through the optimization engine as a queue job. Run reads the configuration into
 * engine options under the configuration's shared lock, then works out the output folder and name
 * and rejects a bad name before any work. It has the engine write into a fresh temporary job
 * folder, moves the result into place, records the size change and, if asked, places a dump of the
 * options beside the output. The engine calls back through static functions that cast the user
 * pointer back to the job. Those calls map progress over two phases and poll for pause or cancel,
 * and a nonzero return stops the engine.
 */
#include "jobs/PDFKompaxJob.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include <boost/thread/shared_mutex.hpp>

#include "config/OutputName.h"
#include "engine/EtsEngine.h"
#include "engine/EtsEngineBackend.h"
#include "engine/base/EtsResult.h"
#include "engine/options/EtsOptionTable.h"
#include "engine/options/EtsTagSet.h"
#include "logging/ALFClient.h"

namespace Orvane {

namespace {

void LogError(const std::string& text) {
    LogInfo::Map map(ALF_LEVEL_ERROR);
    map[LogInfo::MessageKey()] = text;
    ALFGetCurrentClient()->Log(map);
}

void LogNote(const std::string& text) {
    LogInfo::Map map(ALF_LEVEL_INFORMATION);
    map[LogInfo::MessageKey()] = text;
    ALFGetCurrentClient()->Log(map);
}

// File size in bytes, or -1.
long long SizeOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return -1;
    return static_cast<long long>(info.st_size);
}

// " (N bytes)", or nothing when the size could not be read.
std::string SizeText(long long size) {
    // For example, 2048 gives " (2048 bytes)", while -1 from a failed stat gives an empty string.
    return size < 0 ? std::string() : " (" + std::to_string(size) + " bytes)";
}

}  // namespace

const char* EngineErrorMessage(int result) {
    // The engine owns the texts; the job names these failures by them and logs every other
    // answer (an internal error, an unknown code) as unknown.
    switch (result) {
        case ETS_BAD_ARGUMENTS:
        case ETS_SCAN_FAILED:
        case ETS_WRITE_FAILED:
        case ETS_NOT_PERMITTED:
        case ETS_CANNOT_OPEN:
        case ETS_OUT_OF_MEMORY:
            return ets_result_text(result);
        default:
            return "Unknown error";
    }
}

EtsRunSettings PDFKompaxJob::RunSettings(const LibrarySettings& library) {
    return ets_run_settings(library, EtsRunSettings());
}

PDFKompaxJob::PDFKompaxJob(const FileManager::File& input, std::shared_ptr<KompaxConfig> config,
                           bool dumpOptions, const char* password)
    : PDFKompaxJob(input, std::move(config), dumpOptions, password,
                   RunSettings(ets_library_settings())) {}

// The engine run settings are passed in here. The other constructor takes them from the library
// settings.
PDFKompaxJob::PDFKompaxJob(const FileManager::File& input, std::shared_ptr<KompaxConfig> config,
                           bool dumpOptions, const char* password, const EtsRunSettings& run)
    : input_(input), config_(std::move(config)), dumpOptions_(dumpOptions), run_(run) {
    // The password is copied, so the caller's buffer need not outlive the job. A null pointer
    // means no password.
    if (password != nullptr) password_ = std::make_shared<std::string>(password);
    SetName(input_.GetBaseName());
    // Every callback receives this job as its user pointer, so the job must outlive the engine run
    // that uses these callbacks.
    callbacks_.user = this;
    callbacks_.begin = TickCallback;
    callbacks_.end = EndCallback;
    callbacks_.progress = ProgressCallback;
    callbacks_.status = StatusCallback;
    callbacks_.check = CheckCallback;
}

PDFKompaxJob::~PDFKompaxJob() = default;

const EtsTagDefinition* PDFKompaxJob::OptionTable() const {
    return ets_option_table();
}

std::shared_ptr<FileManager::File> PDFKompaxJob::GetOutput() const {
    // Paired with the lock in RecordResult, which sets the output and size change at the end of
    // Run.
    std::lock_guard<std::mutex> lock(resultLock_);
    return output_;
}

double PDFKompaxJob::GetSizeChange() const {
    std::lock_guard<std::mutex> lock(resultLock_);
    return sizeChange_;
}

// Every step before the engine run fails with kError. The engine's own outcome, kCanceled or
// kError, is returned unchanged. A failure after the run still returns kError, even though the
// engine's output exists.
int PDFKompaxJob::Run() {
    phase_ = 0;
    callbackError_.clear();
    const std::string inputPath = input_.GetPath();
    // Taken now: in overwrite mode the input's path holds the output afterwards.
    const long long inputSize = SizeOf(inputPath);

    // The log names the file it is about, whatever comes of the run.
    LogNote("Input: " + inputPath + SizeText(inputSize));

    Placement placement(input_);
    // The output name is checked before the temporary folder is made, so a bad suffix costs
    // nothing on disk.
    if (!ReadConfiguration(&placement)) return kError;
    if (!ResolveDestination(inputPath, &placement)) return kError;
    if (!CheckOutputName(placement)) return kError;

    if (!AddRunOptions()) return kError;

    std::shared_ptr<FileManager::Directory> jobFolder;
    std::shared_ptr<FileManager::File> temporaryOutput;
    if (!MakeJobFolder(placement, &jobFolder, &temporaryOutput)) return kError;
    // The options are dumped before the run, so the file shows exactly what the engine was given.
    // It stays unset unless dumping was asked for.
    std::shared_ptr<FileManager::File> optionsFile = WriteOptionsFile(*jobFolder);

    const int result = RunEngine(inputPath, *temporaryOutput);
    if (result != kSuccess) return result;

    if (!PlaceOutput(placement, temporaryOutput.get())) return kError;
    RecordResult(temporaryOutput, inputSize);
    PlaceOptionsFile(optionsFile.get(), *temporaryOutput);
    LogNote("Output: " + temporaryOutput->GetPath() + SizeText(SizeOf(temporaryOutput->GetPath())));
    return kSuccess;
}

bool PDFKompaxJob::ReadConfiguration(Placement* placement) {
    // Each run starts from fresh options, freed with etsopt_free when options_ is reset or
    // destroyed.
    options_.reset(etsopt_initialize(OptionTable(), 0), etsopt_free);
    if (!options_) {
        LogError("Could not make the engine options");
        return false;
    }
    if (!config_) {
        LogError("The job has no configuration");
        return false;
    }
    {
        // Holding the shared_ptr keeps the mutex alive for as long as the lock is held.
        std::shared_ptr<boost::shared_mutex> mutex = config_->GetMutex();
        boost::shared_lock<boost::shared_mutex> lock(*mutex);
        if (!config_->ToEngineOptionsUnlocked(options_.get())) {
            LogError(std::string("The configuration \"") + config_->Name.SafeCStr() +
                     "\" could not be turned into engine options");
            return false;
        }
        // The values needed later are copied out here, so the rest of the run does not need the
        // configuration lock. In overwrite mode the suffix is ignored, because the output takes
        // the input's own name.
        placement->handling = config_->OutputHandling;
        if (config_->HasFlag(KompaxConfig::AddSuffix) &&
            placement->handling != KompaxConfig::kOverwriteOriginal)
            placement->suffix = config_->OutputSuffix;
        placement->destination = config_->OutputDestination;
    }
    // Any handling value outside the range from kSaveBesideSource to kOverwriteOriginal is refused
    // before it can select a folder.
    if (placement->handling < KompaxConfig::kSaveBesideSource ||
        placement->handling > KompaxConfig::kOverwriteOriginal) {
        LogError("Unknown output handling " + std::to_string(placement->handling));
        return false;
    }
    // The wizard's rule: the configuration may come from a settings file edited by hand.
    const std::string suffixProblem = OutputSuffixProblem(placement->suffix);
    if (!suffixProblem.empty()) {
        LogError(suffixProblem);
        return false;
    }
    return true;
}

bool PDFKompaxJob::AddRunOptions() {
    // Without them the run would go on unwatched (no progress, no pause or cancel) or with the
    // engine's messages missing from the log: a tag that is refused fails the job instead.
    std::string refused;
    if (etsopt_put_pointer(options_.get(), "StatusCallbacks", &callbacks_) != 0)
        refused = "\"StatusCallbacks\"";
    else if (etsopt_put(options_.get(), "v", "true") != 0)
        refused = "\"v\" to \"true\"";
    if (refused.empty()) return true;
    // When memory ran out, the engine's out-of-memory text is logged before the refusal message.
    if (options_->outOfMemory) LogError(EngineErrorMessage(ETS_OUT_OF_MEMORY));
    LogError("Cannot set the engine option " + refused + ": " + options_->message);
    return false;
}

bool PDFKompaxJob::CheckOutputName(const Placement& placement) {
    if (placement.suffix.empty()) return true;  // the input's own name, which exists
    const std::string name = SuffixedName(placement.naming.GetBaseName(), placement.suffix,
                                          placement.naming.GetExtension());
    const std::string problem = OutputNameProblem(name);
    if (problem.empty()) return true;
    // The engine could not write a file of that name either: said before it runs, with the
    // message its failure to write would give.
    LogError(EngineErrorMessage(ETS_WRITE_FAILED));
    LogError(problem);
    return false;
}

bool PDFKompaxJob::ResolveDestination(const std::string& inputPath, Placement* placement) {
    // canonical resolves links and relative parts, so the output replaces the real file. It fails
    // if the input no longer exists.
    if (placement->handling == KompaxConfig::kOverwriteOriginal) {
        // Over the input: a link keeps pointing at the file it named, now the output.
        std::error_code error;
        std::filesystem::path target = std::filesystem::canonical(inputPath, error);
        if (error) {
            LogError("Cannot find the input " + inputPath + ": " + error.message());
            return false;
        }
        placement->naming = FileManager::File(target.string());
        placement->folder = target.parent_path().string();
        struct stat info {};
        if (::stat(target.c_str(), &info) == 0) {
            // Only the permission bits are kept, for example 0644, and they are applied to the
            // output before it is moved. If stat fails, keepMode stays false and the output's own
            // mode stands.
            placement->inputMode = info.st_mode & 07777;
            placement->keepMode = true;
        }
    } else if (placement->handling == KompaxConfig::kSaveInFolder) {
        const std::string& destination = placement->destination;
        if (destination.empty()) {
            // The process's working folder is nobody's choice: a settings file edited by
            // hand or imported can carry this, and the wizard never writes it.
            LogError("No output folder is set for saving into a folder");
            return false;
        }
        if (destination[0] != '/') {
            LogError("The output folder \"" + destination + "\" is not an absolute path");
            return false;
        }
        // Normalizing removes dot segments, so "/out/./pdf" becomes "/out/pdf".
        placement->folder = std::filesystem::path(destination).lexically_normal().string();
    } else {
        // Saving beside the source means the output goes into the input's folder.
        placement->folder = input_.GetParentPath();
    }
    return true;
}

bool PDFKompaxJob::MakeJobFolder(const Placement& placement,
                                 std::shared_ptr<FileManager::Directory>* jobFolder,
                                 std::shared_ptr<FileManager::File>* temporaryOutput) {
    std::string tempFolderError;
    *jobFolder = FileManager::CreateTempDirectory(&tempFolderError);
    if (!*jobFolder) {
        LogError("Cannot make a temporary folder for the job: " + tempFolderError);
        return false;
    }
    // With no suffix, a null pointer is passed instead of an empty string.
    const std::string& suffix = placement.suffix;
    *temporaryOutput = (*jobFolder)
                           ->GetFileFor(placement.naming, true, nullptr,
                                        suffix.empty() ? nullptr : suffix.c_str());
    if (!*temporaryOutput) {
        LogError("Cannot name the job's output");
        return false;
    }
    return true;
}

std::shared_ptr<FileManager::File> PDFKompaxJob::WriteOptionsFile(
    const FileManager::Directory& jobFolder) {
    std::shared_ptr<FileManager::File> optionsFile;
    // Nothing is written unless dumping was asked for.
    if (dumpOptions_) {
        optionsFile = jobFolder.CreateTempFile();
        if (optionsFile) {
            std::shared_ptr<std::FILE> stream = optionsFile->Open("w");
            // The file is marked as existing only after a successful write, so PlaceOptionsFile
            // skips a partial or failed dump.
            if (stream && etsopt_write(options_.get(), stream.get(), 0) == 0)
                optionsFile->SetExists(true);
        }
    }
    return optionsFile;
}

int PDFKompaxJob::RunEngine(const std::string& inputPath,
                            const FileManager::File& temporaryOutput) {
    // The same password, or null, is given for both password parameters.
    const char* password = password_ ? password_->c_str() : nullptr;
    int engineResult =
        ets_optimize_with(ets_reading_library_backend(), run_, inputPath.c_str(),
                          temporaryOutput.GetPath().c_str(), password, password, options_.get());

    // A callback error is checked first. The callback stopped the engine with -1, so whatever
    // result the engine returned, the run ends as an error with the callback's message rather than
    // as a cancel.
    if (!callbackError_.empty()) {
        LogError(callbackError_);
        return kError;
    }
    // A cancel is not logged as an error.
    if (engineResult == ETS_CANCELLED) return kCanceled;
    if (engineResult != ETS_DONE) {
        LogError(EngineErrorMessage(engineResult));
        // The engine's reason, in its words (a file gone since it was queued, a damaged or
        // undecryptable one).
        if (engineResult == ETS_CANNOT_OPEN) {
            const std::string reason = ets_open_reason(inputPath.c_str(), password, password);
            if (!reason.empty()) LogError(reason);
        }
        return kError;
    }
    return kSuccess;
}

bool PDFKompaxJob::PlaceOutput(const Placement& placement, FileManager::File* temporaryOutput) {
    // The engine has written the file, so it is marked as existing before it is moved.
    temporaryOutput->SetExists(true);
    if (placement.keepMode) ::chmod(temporaryOutput->GetPath().c_str(), placement.inputMode);
    std::error_code folderError;
    std::filesystem::create_directories(placement.folder, folderError);
    // Overwriting replaces the input. Any other handling adds a number instead of overwriting a
    // file of the same name.
    const FileManager::ClashPolicy policy = placement.handling == KompaxConfig::kOverwriteOriginal
                                                ? FileManager::kReplace
                                                : FileManager::kAddNumber;
    const FileManager::Outcome placed =
        temporaryOutput->MoveTo(FileManager::Directory(placement.folder), true, policy);
    if (placed) return true;

    // The finished output is not lost: it stays in the system's temporary folder.
    std::string kept;
    // If placing fails, the output is moved into the system temporary folder and marked to be
    // kept, and its path is logged there.
    if (temporaryOutput->MoveTo(FileManager::Directory(FileManager::GetSystemTempPath()), true,
                                FileManager::kAddNumber)) {
        temporaryOutput->SetKeep(true);
        kept = temporaryOutput->GetPath();
    }
    std::string text = "Cannot place the output in " + placement.folder;
    if (!placed.Why().empty()) text += ": " + placed.Why();
    text += kept.empty() ? "" : "; it was kept as " + kept;
    LogError(text);
    return false;
}

void PDFKompaxJob::RecordResult(const std::shared_ptr<FileManager::File>& output,
                                long long inputSize) {
    // The output is marked to be kept before it is recorded as the job's result.
    output->SetKeep(true);
    const long long outputSize = SizeOf(output->GetPath());
    std::lock_guard<std::mutex> lock(resultLock_);
    output_ = output;
    // The size change is the percentage saved. For example, 1000 input bytes and 400 output bytes
    // give (1000 − 400) × 100 / 1000 = 60, and a larger output gives a negative value. When the
    // input size is 0 or unknown, or the output cannot be sized, the previous value is left.
    if (inputSize > 0 && outputSize >= 0)
        sizeChange_ = (static_cast<double>(inputSize) - static_cast<double>(outputSize)) * 100.0 /
                      static_cast<double>(inputSize);
}

void PDFKompaxJob::PlaceOptionsFile(FileManager::File* optionsFile,
                                    const FileManager::File& output) {
    // Nothing is done without a successfully written dump.
    if (!optionsFile || !optionsFile->GetExists()) return;
    std::shared_ptr<FileManager::Directory> outputFolder = output.GetDirectory();
    if (!outputFolder) return;
    FileManager::Outcome placed =
        optionsFile->MoveTo(*outputFolder, true, FileManager::kFailOnClash);
    if (placed) {
        optionsFile->SetKeep(true);
        // The dump is renamed after the output's base name with ".etsopts", replacing any older
        // dump of that name.
        placed = optionsFile->Rename(output.GetBaseName() + ".etsopts", FileManager::kReplace);
    }
    // A refusal goes unreported, as the options file is a convenience; a failure is logged.
    if (!placed.Why().empty()) LogError("Cannot place the options file: " + placed.Why());
}

// Each begin call advances the phase used by ReportFraction, which starts at 0 on each Run.
int PDFKompaxJob::TickCallback(void* user) {
    auto* job = static_cast<PDFKompaxJob*>(user);
    ++job->phase_;
    return job->Poll();
}

int PDFKompaxJob::EndCallback(void* user) {
    return static_cast<PDFKompaxJob*>(user)->Poll();
}

int PDFKompaxJob::ProgressCallback(void* user, double fraction) {
    return static_cast<PDFKompaxJob*>(user)->ReportFraction(fraction);
}

int PDFKompaxJob::StatusCallback(void* user, const char* text) {
    return static_cast<PDFKompaxJob*>(user)->ReportStatus(text);
}

int PDFKompaxJob::CheckCallback(void* user) {
    return static_cast<PDFKompaxJob*>(user)->Poll();
}

// Polling first means a pause or cancel stops the engine before any progress is shown.
int PDFKompaxJob::ReportFraction(double fraction) {
    if (Poll() != 0) return -1;
    double overall = fraction;
    // Phase 1 fills the first 30% and phase 2 the remaining 70%. For example, phase 2 at fraction
    // 0.5 gives 0.3 + 0.35 = 0.65. Any other phase passes the fraction through unchanged.
    if (phase_ == 1)
        overall = 0.3 * fraction;
    else if (phase_ == 2)
        overall = 0.3 + 0.7 * fraction;
    try {
        SetFraction(Progress::Fraction(overall));
    } catch (const std::logic_error& error) {
        // Never thrown through the engine: the run stops and ends as an error.
        callbackError_ = error.what();
        return -1;
    }
    return 0;
}

int PDFKompaxJob::ReportStatus(const char* text) {
    // The status is logged even when polling then stops the run. A null text is treated as empty.
    ALFLogInfo(nullptr, "Status:  %s", text != nullptr ? text : "");
    if (Poll() != 0) return -1;
    SetMessage(VarString(text != nullptr ? text : "", VarString::kPlain));
    return 0;
}

}  // namespace Orvane
