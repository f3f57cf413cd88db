// Writes the engine's output for every corpus file under several option sets, with the file
// identifier's clock and counter fixed, so that two builds can be compared byte for byte
// (`scripts/compare-corpus-outputs.sh`). Usage: engine_corpus_outputs CORPUS_DIR OUT_DIR
// Each output is OUT_DIR/<set>/<path with '/' as '__'>; a run that fails leaves a
// "<name>.result" file holding its result code instead.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/EtsEngine.h"
#include "engine/EtsEngineBackend.h"
#include "engine/base/EtsLog.h"
#include "engine/options/EtsOptionTable.h"
#include "engine/writer/PdfWriter.h"
#include "tests/engine/EngineTestSupport.h"

namespace fs = std::filesystem;

namespace {

using enginetest::FixedNow;
using enginetest::FixedSerial;
using enginetest::Quiet;
using enginetest::SetDeleter;

using OptionSet = std::vector<std::pair<const char*, const char*>>;

// Option sets that between them take every image class through every encoder, both table
// forms, the removals, and encryption.
const std::vector<std::pair<const char*, OptionSet>> kSets = {
    {"default", {}},
    {"stream", {{"WriteXRefStream", "true"}}},
    {"noimage",
     {{"DownsampleColorImages", "false"},
      {"EncodeColorImages", "false"},
      {"DownsampleGrayImages", "false"},
      {"EncodeGrayImages", "false"},
      {"DownsampleMonoImages", "false"},
      {"EncodeMonoImages", "false"}}},
    {"dct-ccitt",
     {{"ColorImageFilter", "DCTEncode"},
      {"GrayImageFilter", "DCTEncode"},
      {"MonoImageFilter", "CCITTFaxEncode"},
      {"ColorImageDownsampleType", "Average"},
      {"MonoImageDownsampleType", "Average"},
      {"RemoveBase14Fonts", "true"}}},
    {"jpx-rc4",
     {{"ColorImageFilter", "JPXEncode"},
      {"GrayImageFilter", "JPXEncode"},
      {"MonoImageFilter", "RunLengthEncode"},
      {"ColorImageDownsampleType", "Subsample"},
      {"ColorPredictor", "true"},
      {"encrypt", "true"},
      {"keyLength", "128"},
      {"ownerPass", "owner"},
      {"openPass", "user"}}},
    {"lzw-fax3",
     {{"ColorImageFilter", "LZWEncode"},
      {"GrayImageFilter", "LZWEncode"},
      {"MonoImageFilter", "CCITTFax3Encode"},
      {"PreventGrowth", "false"},
      {"RemoveMetadata", "false"},
      {"RemoveAllFonts", "true"},
      {"encrypt", "true"}}},
};

// The engine's table with the option set's values, or null with the refused tag's reason.
std::unique_ptr<EtsTagSet, SetDeleter> MakeSet(const OptionSet& options, std::string* why) {
    std::unique_ptr<EtsTagSet, SetDeleter> set(etsopt_initialize(ets_option_table(), 0));
    if (!set) {
        *why = "the option table does not make a set";
        return nullptr;
    }
    for (const auto& [key, value] : options) {
        if (etsopt_put(set.get(), key, value) != 0) {
            *why = std::string(key) + " " + value + ": " + set->message;
            return nullptr;
        }
    }
    return set;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: engine_corpus_outputs CORPUS_DIR OUT_DIR\n";
        return 2;
    }
    const std::string corpus = argv[1];
    const fs::path outDir = argv[2];
    // The file identifier's clock and counter fixed, so that outputs compare byte for byte.
    static const FileIdSource fixed{FixedNow, FixedSerial};
    EtsRunSettings run;
    run.fileIds = &fixed;
    std::ifstream manifest(corpus + "/MANIFEST.tsv");
    if (!manifest) {
        std::cerr << "no MANIFEST.tsv in " << corpus << "\n";
        return 2;
    }
    std::string line;
    std::getline(manifest, line);
    std::vector<std::string> files;
    while (std::getline(manifest, line)) {
        std::stringstream row(line);
        std::string path;
        std::getline(row, path, '\t');
        if (!path.empty()) files.push_back(path);
    }
    // An option set the table refuses would compare outputs of another set unnoticed.
    for (const auto& [setName, options] : kSets) {
        std::string why;
        if (!MakeSet(options, &why)) {
            std::cerr << "option set " << setName << " refused: " << why << "\n";
            return 2;
        }
        fs::create_directories(outDir / setName);
    }
    // Runs on several threads at once: each run's output is the same as alone.
    const size_t jobs = kSets.size() * files.size();
    std::atomic<size_t> next{0};
    std::vector<std::thread> threads;
    const unsigned count = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    for (unsigned t = 0; t < count; ++t) {
        threads.emplace_back([&] {
            for (size_t job = next++; job < jobs; job = next++) {
                const auto& [setName, options] = kSets[job / files.size()];
                const std::string& path = files[job % files.size()];
                std::string name = path;
                for (char& c : name) {
                    if (c == '/') c = '_';
                }
                const fs::path out = outDir / setName / name;
                std::string why;
                std::unique_ptr<EtsTagSet, SetDeleter> set = MakeSet(options, &why);
                if (!set) {
                    std::ofstream(out.string() + ".result") << why << "\n";
                    continue;
                }
                Quiet quiet;
                EtsLogScope scope(quiet);
                const int result = ets_optimize_with(
                    ets_reading_library_backend(), run, (corpus + "/" + path).c_str(),
                    out.string().c_str(), nullptr, nullptr, set.get());
                if (result != ETS_DONE) {
                    std::ofstream(out.string() + ".result") << result << "\n";
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    std::cout << kSets.size() << " option sets, " << files.size() << " files\n";
    return 0;
}
