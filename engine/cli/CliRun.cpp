#include "engine/cli/CliRun.h"

#include <charconv>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "common/ProgramVersion.h"
#include "engine/EtsEngine.h"
#include "engine/EtsEngineBackend.h"
#include "engine/base/EtsLog.h"
#include "engine/cli/CliArguments.h"
#include "engine/cli/CliOutputFile.h"
#include "engine/cli/CliStatus.h"

#include "logging/Logging.h"
#include "pdf/core/LibraryError.h"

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

// The level of an engine message; a message without one counts as a detail.
int LevelOf(const CALFMessage& message) {
    const char* text = message.GetText(Orvane::LogInfo::LevelKey());
    int level = ALF_LEVEL_INFORMATION;
    if (text && *text) std::from_chars(text, text + std::strlen(text), level);
    return level;
}

// Writes each engine message, its template rendered, as one line; the detail messages
// (information and debug levels) only when verbose.
using LibraryReportHook = std::function<void(ErrorCategory, long long, const char*)>;

class StderrDestination : public CALFDestination {
public:
    StderrDestination(FILE* stream, CliStatus& status, bool verbose, LibraryReportHook library)
        : CALFDestination("pdfkompax-cli:stderr"),
          stream_(stream),
          status_(status),
          verbose_(verbose),
          library_(std::move(library)),
          formatter_(ALFFormatterNames::Fancy()) {}
    bool Write(CALFClient* client, const CALFMessagePtr& message) override {
        if (!message) return false;
        // The reading library's reports, which the engine logs with their fields, are sorted
        // (and printed when verbose) by the library message keeper.
        if (const auto* category = message->Find("library_category")) {
            const auto* position = message->Find("library_position");
            const char* text = message->GetText("library_message");
            if (library_)
                library_(static_cast<ErrorCategory>(category->GetLong()),
                         position ? position->GetLong() : -1, text ? text : "");
            return true;
        }
        if (!verbose_ && LevelOf(*message) >= ALF_LEVEL_INFORMATION) return true;
        std::string text;
        if (!formatter_.Format(client, *message, text)) return false;
        status_.ClearLine();
        fprintf(stream_, "%s\n", text.c_str());
        return true;
    }

private:
    FILE* stream_;
    CliStatus& status_;
    bool verbose_;
    LibraryReportHook library_;
    CALFFancyFormatter formatter_;
};

// The reading library's messages during the run. The one kept to say why a file could not
// be opened is the first of: an unsupported feature, a file or password problem; an error
// about the document as a whole (one without a byte position, such as "Couldn't find
// trailer dictionary"); any error; a warning. Syntax errors inside objects, which a
// rebuild meets by the dozen, thus do not hide the reason. When verbose every message is
// printed as the library would, with its position. The engine logs the reports of its run
// with their category and position; the logging destination hands them here.
class LibraryMessages {
public:
    LibraryMessages(FILE* stream, CliStatus& status, bool verbose)
        : stream_(stream), status_(status), verbose_(verbose) {}
    LibraryMessages(const LibraryMessages&) = delete;
    LibraryMessages& operator=(const LibraryMessages&) = delete;

    std::string Reason() {
        std::lock_guard<std::mutex> guard(lock_);
        for (const std::string* reason : {&decisive_, &documentError_, &firstError_}) {
            if (!reason->empty()) return *reason;
        }
        return firstWarning_;
    }

    void Keep(ErrorCategory category, long long position, const char* message) {
        std::lock_guard<std::mutex> guard(lock_);
        auto keepFirst = [message](std::string& slot) {
            if (slot.empty()) slot = message;
        };
        switch (category) {
            case errSyntaxWarning:
                keepFirst(firstWarning_);
                break;
            case errUnimplemented:
            case errIO:
            case errPermission:
            case errCommandLine:
                keepFirst(decisive_);
                break;
            case errDebug:
            case errPdfA:
                break;
            default:
                keepFirst(firstError_);
                if (position < 0) keepFirst(documentError_);
                break;
        }
        if (!verbose_ || !stream_) return;
        status_.ClearLine();
        if (position >= 0) {
            fprintf(stream_, "%s (%lld): %s\n", ErrorCategoryText(category), position, message);
        } else {
            fprintf(stream_, "%s: %s\n", ErrorCategoryText(category), message);
        }
    }

private:
    FILE* stream_;
    CliStatus& status_;
    bool verbose_;
    std::mutex lock_;
    std::string decisive_;
    std::string documentError_;
    std::string firstError_;
    std::string firstWarning_;
};

int Refuse(FILE* err, const std::string& why) {
    fprintf(err, "%s: %s\nRun '%s --help' for the tags.\n", kProgram, why.c_str(), kProgram);
    return ETS_BAD_ARGUMENTS;
}

}  // namespace

int CliRun(int argc, const char* const* argv, EtsEngineBackend* backend, FILE* out, FILE* err,
           bool errIsTerminal) {
    return CliRun(argc, argv, backend, CliRunSettings(ets_library_settings()), out, err,
                  errIsTerminal);
}

int CliRun(int argc, const char* const* argv, EtsEngineBackend* backend, const EtsRunSettings& run,
           FILE* out, FILE* err, bool errIsTerminal) {
    CliArguments args = ParseCliArguments(argc, argv);
    if (args.outOfMemory) {
        fprintf(err, "%s: %s\n", kProgram, ets_result_text(ETS_OUT_OF_MEMORY));
        return ETS_OUT_OF_MEMORY;
    }
    if (args.help) {
        fputs(CliHelpText(args.helpTag).c_str(), out);
        return 0;
    }
    if (args.version) {
        fprintf(out, "%s %s (build %s)\n", kProgram, Orvane::ProgramVersion::kText,
                Orvane::ProgramVersion::kBuildText);
        return 0;
    }
    if (!args.error.empty()) return Refuse(err, args.error);
    if (args.output == args.input || CliSameFile(args.input, args.output)) {
        fprintf(err, "%s: the output '%s' is the input file; nothing was written\n", kProgram,
                args.output.c_str());
        return ETS_BAD_ARGUMENTS;
    }
    namespace fs = std::filesystem;
    std::error_code existsEc;
    const fs::file_type existing = fs::symlink_status(args.output, existsEc).type();
    if (existing != fs::file_type::not_found && existing != fs::file_type::none &&
        existing != fs::file_type::regular && existing != fs::file_type::symlink) {
        // The result is renamed into place, which would put a plain file where a device
        // (/dev/null), a pipe or a folder was.
        fprintf(err, "%s: cannot write '%s': it is not a regular file; nothing was written\n",
                kProgram, args.output.c_str());
        return ETS_WRITE_FAILED;
    }
    if (existing == fs::file_type::none && !args.outputNamed) {
        // The name could not be looked at (too long, a folder on the way not searchable):
        // nothing can be written there, and the system's reason says why.
        fprintf(err, "%s: cannot write '%s': %s; nothing was written\n", kProgram,
                args.output.c_str(), existsEc.message().c_str());
        return ETS_WRITE_FAILED;
    }
    if (!args.outputNamed && existing != fs::file_type::not_found) {
        fprintf(err,
                "%s: '%s' exists already and is not replaced unless named as OUTPUT; nothing "
                "was written\n",
                kProgram, args.output.c_str());
        return ETS_BAD_ARGUMENTS;
    }

    CliStatus status(err, errIsTerminal);
    LibraryMessages libraryMessages(err, status, args.verbose);
    CALFClient client;
    // A new client has no destination of that name: the addition cannot be refused.
    static_cast<void>(client.AddDestination(std::make_shared<StderrDestination>(
        err, status, args.verbose,
        [&libraryMessages](ErrorCategory category, long long position, const char* message) {
            libraryMessages.Keep(category, position, message);
        })));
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
    int result = ets_optimize_with(engine, run, args.input.c_str(), temporary.Path().c_str(),
                                   password, password, args.tags.get());
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    status.ClearLine();
    if (result == ETS_DONE && g_cliCancelRequested) result = ETS_CANCELLED;

    if (result != ETS_DONE) {
        temporary.Discard();
        const std::string reason = libraryMessages.Reason();
        if (result == ETS_CANNOT_OPEN && !reason.empty()) {
            fprintf(err, "%s: %s: %s\n", kProgram, ets_result_text(result), reason.c_str());
        } else {
            fprintf(err, "%s: %s\n", kProgram, ets_result_text(result));
        }
        return result;
    }
    std::error_code ec;
    const uintmax_t outSize = std::filesystem::file_size(temporary.Path(), ec);
    if (!temporary.Commit(&why, args.outputNamed)) {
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
