// The job that makes one PDF file smaller with one configuration: the
// configuration becomes engine option tags, the engine writes into a job
// folder, and the result is placed at its destination under the
// configuration's output rules (beside the input, into a folder, or over the
// input), never losing the input or leaving a partial file.
#pragma once

#include <sys/types.h>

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

    [[nodiscard]] int Run() override;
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

protected:
    // The definitions the run's option tags are made from: the engine's table. A test gives
    // a table of its own to make a step of the run fail.
    virtual const EtsTagDefinition* OptionTable() const;

private:
    // Where and how a run places its output, as the configuration asks.
    struct Placement {
        explicit Placement(const FileManager::File& input) : naming(input) {}
        int handling = 0;
        std::string suffix;        // empty, or the name suffix of the output
        std::string destination;   // the configuration's output folder text
        std::string folder;        // the folder the output goes into
        FileManager::File naming;  // the file whose name the output takes
        mode_t inputMode = 0;      // kept when keepMode (overwriting the input)
        bool keepMode = false;
    };

    // The steps of a run; a step that fails logs why and answers false.
    // Engine options from the configuration, and its output rules.
    bool ReadConfiguration(Placement* placement);
    // The destination folder and the name the output takes.
    bool ResolveDestination(const std::string& inputPath, Placement* placement);
    // The job's own tags after the configuration's: its callbacks and the verbose switch.
    bool AddRunOptions();
    // Whether the suffixed output name can name a file at all.
    bool CheckOutputName(const Placement& placement);
    // The job's temporary folder and the engine's output file in it.
    bool MakeJobFolder(const Placement& placement,
                       std::shared_ptr<FileManager::Directory>* jobFolder,
                       std::shared_ptr<FileManager::File>* temporaryOutput);
    // The options file in the job folder when asked for; else empty.
    std::shared_ptr<FileManager::File> WriteOptionsFile(const FileManager::Directory& jobFolder);
    // The engine's run, answered as the job's result.
    int RunEngine(const std::string& inputPath, const FileManager::File& temporaryOutput);
    // Moves the output to its destination; when that fails it is kept in the system's
    // temporary folder.
    bool PlaceOutput(const Placement& placement, FileManager::File* temporaryOutput);
    // The output and the size change, for the windows.
    void RecordResult(const std::shared_ptr<FileManager::File>& output, long long inputSize);
    // The options file beside the output, named after it.
    void PlaceOptionsFile(FileManager::File* optionsFile, const FileManager::File& output);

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
