// The whole engine run from hostile bytes: open, scan, decide, write. Byte 0 chooses the
// options (cross-reference form, recompression level, image encoders and target resolutions,
// encryption, removals); the rest is the file. Bit 0 (or an input holding object streams)
// makes the writer pack objects into object streams of its own, which bit 6 encrypts. Every
// run must end with a result, leave no file beside its output and no descriptor open.
#include <dirent.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/EtsEngine.h"
#include "engine/EtsEngineBackend.h"
#include "engine/base/EtsLog.h"
#include "engine/options/EtsOptionTable.h"

namespace {

int OpenDescriptors() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n;
}

// Keeps the engine's messages from the fuzzer's output.
class Silent : public EtsLogReceiver {
    void Receive(const EtsLogMessage&) override {}
};

// Every value is one the table takes: a refused put would fuzz another option set unnoticed.
void Put(EtsTagSet* tags, const char* name, const char* value) {
    if (etsopt_put(tags, name, value) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const std::string folder = [] {
        char templ[] = "/tmp/kompax-engine-fuzz-XXXXXX";
        const char* made = mkdtemp(templ);
        if (!made) std::abort();
        static std::string kept = made;
        std::atexit([] {
            std::remove((kept + "/in.pdf").c_str());
            std::remove((kept + "/out.pdf").c_str());
            rmdir(kept.c_str());
        });
        return kept;
    }();
    const std::string input = folder + "/in.pdf";
    const std::string output = folder + "/out.pdf";
    FILE* f = std::fopen(input.c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);

    const uint8_t mode = data[0];
    EtsTagSet* tags = etsopt_initialize(ets_option_table(), 0);
    if (!tags) std::abort();
    Put(tags, "WriteXRefStream", (mode & 1) ? "true" : "false");
    Put(tags, "RecompressStreams", (mode & 2) ? "true" : "false");
    Put(tags, "RecompressStreamsFlateLevel", (mode & 4) ? "0" : "6");
    Put(tags, "RemoveDuplicateObjects", (mode & 8) ? "true" : "false");
    Put(tags, "RemoveMetadata", (mode & 16) ? "true" : "false");
    Put(tags, "RemoveAllFonts", (mode & 32) ? "true" : "false");
    // Images go through decode, resample and encode: bits 2 and 5 pick the encoders, bit 3 a
    // target resolution low enough that small images are downsampled too.
    static const char* const kColorFilters[] = {"FlateEncode", "DCTEncode", "LZWEncode",
                                                "JPXEncode"};
    static const char* const kMonoFilters[] = {"FlateEncode", "CCITTFaxEncode", "RunLengthEncode",
                                               "CCITTFax3Encode"};
    const int filter = ((mode >> 2) & 1) | (((mode >> 5) & 1) << 1);
    Put(tags, "ColorImageFilter", kColorFilters[filter]);
    Put(tags, "GrayImageFilter", kColorFilters[filter]);
    Put(tags, "MonoImageFilter", kMonoFilters[filter]);
    Put(tags, "ColorImageResolution", (mode & 8) ? "24" : "72");
    Put(tags, "GrayImageResolution", (mode & 8) ? "24" : "72");
    Put(tags, "MonoImageResolution", (mode & 8) ? "50" : "150");
    if (mode & 64) {
        Put(tags, "encrypt", "true");
        Put(tags, "ownerPass", "owner");
        Put(tags, "keyLength", (mode & 128) ? "128" : "40");
    }
    const int before = OpenDescriptors();
    int result;
    {
        Silent silent;
        EtsLogScope scope(silent);
        // Small limits keep single inputs fast.
        EtsRunSettings run;
        run.memoryLimit = 64LL << 20;
        run.decodedLimit = 8ULL << 20;
        // The reports are formatted and logged (to nowhere), as a run that is not quiet does.
        run.quietLibrary = false;
        result = ets_optimize_with(ets_reading_library_backend(), run, input.c_str(),
                                   output.c_str(), nullptr, (mode & 128) ? "owner" : nullptr, tags);
    }
    etsopt_free(tags);
    if (result < 0 || result > 7) std::abort();
    if (OpenDescriptors() != before) {
        std::fprintf(stderr, "descriptors left open: %d -> %d\n", before, OpenDescriptors());
        std::abort();
    }
    // A failed run leaves no output.
    if (result != 0 && access(output.c_str(), F_OK) == 0) {
        std::fprintf(stderr, "result %d left an output\n", result);
        std::abort();
    }
    std::remove(output.c_str());
    return 0;
}
