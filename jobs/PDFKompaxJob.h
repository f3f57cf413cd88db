// The job that makes one PDF file smaller with one configuration: the
// configuration becomes engine option tags, the engine writes into a job
// folder, and the result is placed at its destination under the
// configuration's output rules (beside the input, into a folder, or over the
// input), never losing the input or leaving a partial file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/FileManager.h"
#include "config/KompaxConfig.h"
#include "engine/EtsEngine.h"
#include "engine/base/EtsStatusCallbacks.h"
#include "jobs/Job.h"

struct EtsTagSet;

namespace Orvane {

// The message logged for an engine result other than 0 and 2.
const char* EngineErrorMessage(int result);

class PDFKompaxJob : public Queue::Job {
public:
    // The password, when given, is tried as owner and as user password. The engine runs
    // with the given run settings, or with RunSettings(ets_library_settings()).
    PDFKompaxJob(const FileManager::File& input, std::shared_ptr<KompaxConfig> config,
                 bool dumpOptions, const char* password);
    PDFKompaxJob(const FileManager::File& input, std::shared_ptr<KompaxConfig> config,
                 bool dumpOptions, const char* password, const EtsRunSettings& run);

    // A job's run settings over the reading library's settings: the library quiet (its
    // reports do not reach the job's log) and annotations not drawn, unless the settings
    // file says otherwise.
    static EtsRunSettings RunSettings(const LibrarySettings& library);
    ~PDFKompaxJob() override;

    int Run() override;
    std::string GetInput() const override { return input_.GetPath(); }

    const FileManager::File& GetInputFile() const { return input_; }
    // The placed result; empty until a successful run.
    std::shared_ptr<FileManager::File> GetOutput() const;
    std::shared_ptr<KompaxConfig> GetConfig() const { return config_; }
    // Percent by which the output is smaller than the input (negative when it grew).
    double GetSizeChange() const;

    // The engine's callbacks (user = this job).
    static int TickCallback(void* user);
    static int EndCallback(void* user);
    static int ProgressCallback(void* user, double fraction);
    static int StatusCallback(void* user, const char* text);
    static int CheckCallback(void* user);

    int ReportFraction(double fraction);
    int ReportStatus(const char* text);

private:
    int Poll() { return ShouldStop() ? -1 : 0; }

    FileManager::File input_;
    std::shared_ptr<KompaxConfig> config_;
    bool dumpOptions_;
    std::shared_ptr<std::string> password_;
    EtsRunSettings run_;
    std::shared_ptr<EtsTagSet> options_;
    EtsStatusCallbacks callbacks_;
    int phase_ = 0;
    // A fraction the progress check refused: the run ends as an error.
    std::string callbackError_;

    mutable std::mutex resultLock_;
    std::shared_ptr<FileManager::File> output_;
    double sizeChange_ = 0.0;
};

}  // namespace Orvane
