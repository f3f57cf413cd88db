#include "jobs/PDFKompaxJob.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include <boost/thread/shared_mutex.hpp>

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

bool IsPlainSuffix(const std::string& suffix) {
    return suffix.find('/') == std::string::npos && suffix.find("..") == std::string::npos;
}

// File size in bytes, or -1.
long long SizeOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return -1;
    return static_cast<long long>(info.st_size);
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

PDFKompaxJob::PDFKompaxJob(const FileManager::File& input, std::shared_ptr<KompaxConfig> config,
                           bool dumpOptions, const char* password, const EtsRunSettings& run)
    : input_(input), config_(std::move(config)), dumpOptions_(dumpOptions), run_(run) {
    if (password != nullptr) password_ = std::make_shared<std::string>(password);
    SetName(input_.GetBaseName());
    callbacks_.user = this;
    callbacks_.begin = TickCallback;
    callbacks_.end = EndCallback;
    callbacks_.progress = ProgressCallback;
    callbacks_.status = StatusCallback;
    callbacks_.check = CheckCallback;
}

PDFKompaxJob::~PDFKompaxJob() = default;

std::shared_ptr<FileManager::File> PDFKompaxJob::GetOutput() const {
    std::lock_guard<std::mutex> lock(resultLock_);
    return output_;
}

double PDFKompaxJob::GetSizeChange() const {
    std::lock_guard<std::mutex> lock(resultLock_);
    return sizeChange_;
}

int PDFKompaxJob::Run() {
    phase_ = 0;
    callbackError_.clear();
    const std::string inputPath = input_.GetPath();
    // Taken now: in overwrite mode the input's path holds the output afterwards.
    const long long inputSize = SizeOf(inputPath);

    options_.reset(etsopt_initialize(ets_option_table(), 0), etsopt_free);
    if (!options_) {
        LogError("Could not make the engine options");
        return kError;
    }
    if (!config_) {
        LogError("The job has no configuration");
        return kError;
    }

    int handling;
    std::string suffix;
    std::string destination;
    {
        std::shared_ptr<boost::shared_mutex> mutex = config_->GetMutex();
        boost::shared_lock<boost::shared_mutex> lock(*mutex);
        if (!config_->ToEngineOptionsUnlocked(options_.get())) {
            LogError(std::string("The configuration \"") + config_->Name.SafeCStr() +
                     "\" could not be turned into engine options");
            return kError;
        }
        handling = config_->OutputHandling;
        if (config_->HasFlag(KompaxConfig::AddSuffix) &&
            handling != KompaxConfig::kOverwriteOriginal)
            suffix = config_->OutputSuffix;
        destination = config_->OutputDestination;
    }
    if (handling < KompaxConfig::kSaveBesideSource || handling > KompaxConfig::kOverwriteOriginal) {
        LogError("Unknown output handling " + std::to_string(handling));
        return kError;
    }
    if (!IsPlainSuffix(suffix)) {
        LogError("The output suffix \"" + suffix + "\" may not hold \"/\" or \"..\"");
        return kError;
    }

    // Where the output goes, and under which name.
    std::string destinationFolder;
    FileManager::File naming(input_);
    mode_t inputMode = 0;
    bool keepMode = false;
    if (handling == KompaxConfig::kOverwriteOriginal) {
        // Over the input: a link keeps pointing at the file it named, now the output.
        std::error_code error;
        std::filesystem::path target = std::filesystem::canonical(inputPath, error);
        if (error) {
            LogError("Cannot find the input " + inputPath + ": " + error.message());
            return kError;
        }
        naming = FileManager::File(target.string());
        destinationFolder = target.parent_path().string();
        struct stat info {};
        if (::stat(target.c_str(), &info) == 0) {
            inputMode = info.st_mode & 07777;
            keepMode = true;
        }
    } else if (handling == KompaxConfig::kSaveInFolder) {
        if (destination.empty()) {
            // The process's working folder is nobody's choice: a settings file edited by
            // hand or imported can carry this, and the wizard never writes it.
            LogError("No output folder is set for saving into a folder");
            return kError;
        } else if (destination[0] != '/') {
            LogError("The output folder \"" + destination + "\" is not an absolute path");
            return kError;
        } else {
            destinationFolder = std::filesystem::path(destination).lexically_normal().string();
        }
    } else {
        destinationFolder = input_.GetParentPath();
    }

    etsopt_put_pointer(options_.get(), "StatusCallbacks", &callbacks_);
    etsopt_put(options_.get(), "v", "true");

    std::string tempFolderError;
    std::shared_ptr<FileManager::Directory> jobFolder =
        FileManager::CreateTempDirectory(&tempFolderError);
    if (!jobFolder) {
        LogError("Cannot make a temporary folder for the job: " + tempFolderError);
        return kError;
    }
    std::shared_ptr<FileManager::File> temporaryOutput =
        jobFolder->GetFileFor(naming, true, nullptr, suffix.empty() ? nullptr : suffix.c_str());
    if (!temporaryOutput) {
        LogError("Cannot name the job's output");
        return kError;
    }

    std::shared_ptr<FileManager::File> optionsFile;
    if (dumpOptions_) {
        optionsFile = jobFolder->CreateTempFile();
        if (optionsFile) {
            std::shared_ptr<std::FILE> stream = optionsFile->Open("w");
            if (stream && etsopt_write(options_.get(), stream.get(), 0) == 0)
                optionsFile->SetExists(true);
        }
    }

    const char* password = password_ ? password_->c_str() : nullptr;
    int engineResult =
        ets_optimize_with(ets_reading_library_backend(), run_, inputPath.c_str(),
                          temporaryOutput->GetPath().c_str(), password, password, options_.get());

    if (!callbackError_.empty()) {
        LogError(callbackError_);
        return kError;
    }
    if (engineResult == ETS_CANCELLED) return kCanceled;
    if (engineResult != ETS_DONE) {
        LogError(EngineErrorMessage(engineResult));
        return kError;
    }

    temporaryOutput->SetExists(true);
    if (keepMode) ::chmod(temporaryOutput->GetPath().c_str(), inputMode);
    std::error_code folderError;
    std::filesystem::create_directories(destinationFolder, folderError);
    const FileManager::ClashPolicy policy = handling == KompaxConfig::kOverwriteOriginal
                                                ? FileManager::kReplace
                                                : FileManager::kAddNumber;
    bool placed = false;
    std::string placeError;
    try {
        placed = temporaryOutput->MoveTo(FileManager::Directory(destinationFolder), true, policy);
    } catch (const std::exception& error) {
        placeError = error.what();
    }
    if (!placed) {
        // The finished output is not lost: it stays in the system's temporary folder.
        std::string kept;
        try {
            FileManager::Directory fallback(FileManager::GetSystemTempPath());
            if (temporaryOutput->MoveTo(fallback, true, FileManager::kAddNumber)) {
                temporaryOutput->SetKeep(true);
                kept = temporaryOutput->GetPath();
            }
        } catch (const std::exception&) {
        }
        std::string text = "Cannot place the output in " + destinationFolder;
        if (!placeError.empty()) text += ": " + placeError;
        text += kept.empty() ? "" : "; it was kept as " + kept;
        LogError(text);
        return kError;
    }

    temporaryOutput->SetKeep(true);
    const long long outputSize = SizeOf(temporaryOutput->GetPath());
    {
        std::lock_guard<std::mutex> lock(resultLock_);
        output_ = temporaryOutput;
        if (inputSize > 0 && outputSize >= 0)
            sizeChange_ = (static_cast<double>(inputSize) - static_cast<double>(outputSize)) *
                          100.0 / static_cast<double>(inputSize);
    }

    if (optionsFile && optionsFile->GetExists()) {
        try {
            std::shared_ptr<FileManager::Directory> outputFolder = temporaryOutput->GetDirectory();
            if (outputFolder &&
                optionsFile->MoveTo(*outputFolder, true, FileManager::kFailOnClash)) {
                optionsFile->SetKeep(true);
                optionsFile->Rename(temporaryOutput->GetBaseName() + ".etsopts",
                                    FileManager::kReplace);
            }
        } catch (const std::exception& error) {
            LogError(std::string("Cannot place the options file: ") + error.what());
        }
    }
    return kSuccess;
}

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

int PDFKompaxJob::ReportFraction(double fraction) {
    if (Poll() != 0) return -1;
    double overall = fraction;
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
    ALFLogInfo(nullptr, "Status:  %s", text != nullptr ? text : "");
    if (Poll() != 0) return -1;
    SetMessage(VarString(text != nullptr ? text : "", VarString::kPlain));
    return 0;
}

}  // namespace Orvane
