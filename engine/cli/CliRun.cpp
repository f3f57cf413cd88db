#include "engine/cli/CliRun.h"

#include <charconv>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/EtsEngine.h"
#include "engine/EtsEngineBackend.h"
#include "engine/EtsLog.h"
#include "engine/cli/CliArguments.h"
#include "engine/cli/CliOutputFile.h"
#include "engine/cli/CliStatus.h"

#include "logging/Logging.h"
#include "pdf/core/LibrarySettings.h"

namespace {

const char kProgram[] = "pdfkompax-cli";

std::string Fixed(double value, int precision) {
    char buffer[64];
    auto r =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
    return r.ec == std::errc() ? std::string(buffer, r.ptr) : std::string("?");
}

std::string Integer(uintmax_t value) {
    char buffer[32];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, r.ptr);
}

// Writes each engine message, its template rendered, as one line.
class StderrDestination : public CALFDestination {
public:
    StderrDestination(FILE* stream, CliStatus& status)
        : CALFDestination("pdfkompax-cli:stderr"),
          stream_(stream),
          status_(status),
          formatter_(ALFFormatterNames::Fancy()) {}
    bool Write(CALFClient* client, const CALFMessagePtr& message) override {
        std::string text;
        if (!message || !formatter_.Format(client, *message, text)) return false;
        status_.ClearLine();
        fprintf(stream_, "%s\n", text.c_str());
        return true;
    }

private:
    FILE* stream_;
    CliStatus& status_;
    CALFFancyFormatter formatter_;
};

// The reading library's settings for the run, installed when nobody else did.
class SettingsInstall {
public:
    SettingsInstall() {
        if (!theLibrarySettings.get()) {
            own_ = std::make_unique<LibrarySettings>(".pdfkompax");
            theLibrarySettings = own_.get();
        }
    }
    ~SettingsInstall() {
        if (own_ && theLibrarySettings.get() == own_.get()) theLibrarySettings = nullptr;
    }

private:
    std::unique_ptr<LibrarySettings> own_;
};

int Refuse(FILE* err, const std::string& why) {
    fprintf(err, "%s: %s\nRun '%s --help' for the tags.\n", kProgram, why.c_str(), kProgram);
    return ETS_BAD_ARGUMENTS;
}

}  // namespace

int CliRun(int argc, const char* const* argv, EtsEngineBackend* backend, FILE* out, FILE* err,
           bool errIsTerminal) {
    CliArguments args = ParseCliArguments(argc, argv);
    if (args.help) {
        fputs(CliHelpText(args.helpTag).c_str(), out);
        return 0;
    }
    if (!args.error.empty()) return Refuse(err, args.error);
    if (args.output == args.input || CliSameFile(args.input, args.output)) {
        fprintf(err, "%s: the output '%s' is the input file; nothing was written\n", kProgram,
                args.output.c_str());
        return ETS_BAD_ARGUMENTS;
    }

    SettingsInstall settings;
    CliStatus status(err, errIsTerminal);
    CALFClient client;
    client.AddDestination(std::make_shared<StderrDestination>(err, status));
    client.AddRoute(CALFRoute("pdfkompax-cli", "", "pdfkompax-cli:stderr"));
    ALFPushClient(&client);

    CliTemporaryOutput temporary;
    std::string why;
    if (!temporary.Create(args.output, &why)) {
        fprintf(err, "%s: %s\n", kProgram, why.c_str());
        return ETS_WRITE_FAILED;
    }
    if (etsopt_put_pointer(args.tags.get(), "StatusCallbacks", status.Callbacks()) != 0) {
        fprintf(err, "%s: %s\n", kProgram, args.tags->message);
        return ETS_BAD_ARGUMENTS;
    }

    const char* password = args.password.empty() ? nullptr : args.password.c_str();
    EtsEngineBackend& engine = backend ? *backend : ets_reading_library_backend();
    const auto start = std::chrono::steady_clock::now();
    int result = ets_optimize_with(engine, args.input.c_str(), temporary.Path().c_str(), password,
                                   password, args.tags.get());
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    status.ClearLine();
    if (result == ETS_DONE && g_cliCancelRequested) result = ETS_CANCELLED;

    if (result != ETS_DONE) {
        temporary.Discard();
        fprintf(err, "%s: %s\n", kProgram, ets_result_text(result));
        return result;
    }
    std::error_code ec;
    const uintmax_t outSize = std::filesystem::file_size(temporary.Path(), ec);
    if (!temporary.Commit(&why)) {
        fprintf(err, "%s: %s\n", kProgram, why.c_str());
        return ETS_WRITE_FAILED;
    }
    std::error_code inEc;
    const uintmax_t inSize = std::filesystem::file_size(args.input, inEc);
    std::string change = "n/a";
    if (!inEc && inSize > 0 && !ec) {
        const double percent = (static_cast<double>(outSize) - static_cast<double>(inSize)) *
                               100.0 / static_cast<double>(inSize);
        change = (percent >= 0 ? "+" : "") + Fixed(percent, 1) + "%";
    }
    fprintf(out, "%s: %s -> %s bytes (%s) in %s s\n", args.input.c_str(),
            inEc ? "?" : Integer(inSize).c_str(), ec ? "?" : Integer(outSize).c_str(),
            change.c_str(), Fixed(seconds, 2).c_str());
    return ETS_DONE;
}
