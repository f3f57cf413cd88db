// One configuration: a named, user-editable set of optimisation settings kept in one
// settings file, turned into engine option tags for each job.
//
// The model's contract with its callers: nothing is thrown out of it (memory aside). An
// answer that can carry a failure is [[nodiscard]], and a failure is an empty answer (no
// configuration, an empty dictionary, false); a reading or a conversion that fails has sent
// its reason to the logging framework as an error of the "config" domain (ConfigLog.h), which
// the program routes to where its users see it. Only the loaders of one archive form
// (LoadText, LoadXml, LoadBinary) answer an outcome code beside the configuration, as their
// callers were promised.
#pragma once

#include <bitset>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include <boost/thread/shared_mutex.hpp>

#include "common/Quantity.h"
#include "common/RString.h"
#include "common/VarString.h"

struct EtsTagDefinition;
struct EtsTagSet;

namespace Orvane {

class ConfigMappingTable;
struct ConfigMapping;
class IconImage;

class KompaxConfig {
public:
    // The 36 flag bits; NoFlag marks a mapping row that binds no bit.
    enum Flag : int {
        AdvancedMode = 0,
        ViewerPanther = 1,
        ViewerTiger = 2,
        ViewerIPhone = 3,
        ViewerAcrobatFive = 4,
        ViewerAcrobatSix = 5,
        ViewerAcrobatSeven = 6,
        RemoveDuplicateObjects = 7,
        RecompressStreams = 8,
        RemovePieceInfo = 9,
        RemoveThumbnails = 10,
        RemoveMetadata = 11,
        RemoveStructuredPDF = 12,
        RemoveBase14Fonts = 13,
        RemoveAllFonts = 14,
        PreventGrowth = 15,
        DownsampleMonoImages = 16,
        EncodeMonoImages = 17,
        DownsampleGrayImages = 18,
        EncodeGrayImages = 19,
        DownsampleColorImages = 20,
        EncodeColorImages = 21,
        ColorPredictor = 22,
        ColorTransform = 23,
        Encrypt = 24,
        DoNotAllowAccess = 25,
        DoNotAllowAssembly = 26,
        DoNotAllowCopying = 27,
        DoNotAllowEditing = 28,
        DoNotAllowFill = 29,
        DoNotAllowHQPrint = 30,
        DoNotAllowNotes = 31,
        DoNotAllowPrinting = 32,
        RequireDocumentOpenPassword = 33,
        WriteXRefStream = 34,
        AddSuffix = 35,
        NoFlag = 36,
    };
    static constexpr int kFlagCount = 36;
    using FlagSet = std::bitset<kFlagCount>;

    // Values of Usage: what basic mode's files are for (the usage presets' index).
    enum UsageKind : std::int32_t {
        kUsageSmallest = 0,
        kUsageScreen = 1,
        kUsageEmail = 2,
        kUsageWeb = 3,
        kUsagePrint = 4,
        kUsageKeepQuality = 5,
    };

    // Values of OutputHandling: where a job puts its output.
    enum OutputHandlingKind : std::int32_t {
        kSaveBesideSource = 0,
        kSaveInFolder = 1,
        kOverwriteOriginal = 2,
    };

    // Archive forms, also the values of FileFormat.
    enum Form : std::int32_t {
        kFormNone = 0,
        kFormText = 1,
        kFormXml = 2,
        kFormBinary = 3,
        kFormImported = 4,
    };

    // Outcome of one archive form's loader.
    enum LoadOutcome { kLoaded = 0, kFailedReported = 1, kFailedSilent = 2 };

    // The previous version's settings: key path -> value text.
    using Version4Dictionary = std::map<std::string, VarString>;

    // Source of a member conversion: engine tags, or a previous-version dictionary.
    struct Source {
        EtsTagSet* tags = nullptr;
        const Version4Dictionary* dictionary = nullptr;
    };

    // Fields, public: the wizard, the list and the job read and write them under the
    // configuration's lock. Their initialisers are the blank record the prototype starts
    // from, not a new configuration's defaults: those are the option table's (see
    // KompaxConfig()). The settings file stores them as ConfigFields() (ConfigFields.h)
    // lists them, and Flags; a new stored field is a row there too.
    std::filesystem::path SettingsFile;  // empty: belongs to no file
    std::int32_t FileFormat = kFormNone;
    RString Name;
    RString IconName;
    std::string Description;
    FlagSet Flags;
    std::int32_t RecompressStreamsFlateLevel = 0;
    std::int32_t Usage = kUsageSmallest;
    float MonoScaleThreshold = 0;
    RString MonoScaleFilter;
    Quantity MonoResolution;
    RString MonoCompression;
    std::int32_t MonoFlateLevel = 0;
    float GrayScaleThreshold = 0;
    RString GrayScaleFilter;
    Quantity GrayResolution;
    RString GrayCompression;
    std::int32_t GrayFlateLevel = 0;
    std::int32_t GrayJPEGQuality = 0;
    std::int32_t GrayJPXQuality = 0;
    float ColorScaleThreshold = 0;
    RString ColorScaleFilter;
    Quantity ColorResolution;
    RString ColorCompression;
    std::int32_t ColorFlateLevel = 0;
    std::int32_t ColorJPEGQuality = 0;
    std::int32_t ColorJPXQuality = 0;
    std::int32_t KeyLength = 0;
    std::string OpenPassword;
    std::string OwnerPassword;
    std::int32_t OutputHandling = kSaveBesideSource;
    std::string OutputSuffix;
    std::string OutputDestination;

    // A copy of the prototype: the engine's defaults plus ViewerTiger, ViewerAcrobatSeven and
    // WriteXRefStream.
    KompaxConfig();
    // Copy and assignment take every field, SettingsFile and FileFormat included. A copied
    // resolution starts without watchers, and an assigned one whose value and unit are equal
    // is left alone, so its watchers hear only of real changes: Quantity's own copy and
    // assignment do both.
    KompaxConfig(const KompaxConfig& other) = default;
    KompaxConfig& operator=(const KompaxConfig& other) = default;
    virtual ~KompaxConfig();

    bool HasFlag(int bit) const { return bit >= 0 && bit < kFlagCount && Flags.test(bit); }
    void SetFlag(int bit, bool on) {
        if (bit >= 0 && bit < kFlagCount) Flags.set(static_cast<std::size_t>(bit), on);
    }

    // A copy made under the shared lock, belonging to no file.
    std::shared_ptr<KompaxConfig> Clone() const;
    // Clone; in basic mode the usage presets are applied to it (what the engine gets).
    std::shared_ptr<KompaxConfig> CloneEffective() const;

    // The configuration's reader-writer lock, from the process-wide registry. The caller
    // shares ownership, so a configuration destroyed while its lock is held never
    // destroys the held mutex.
    std::shared_ptr<boost::shared_mutex> GetMutex() const;
    // Entries in the lock registry (for tests).
    static std::size_t MutexRegistrySize();

    // Basic <-> advanced; going to advanced applies the presets of Usage and the viewers.
    void ApplyUsage();

    // Option tags. ToEngineOptions takes the lock shared; a caller holding it uses the
    // Unlocked form. Every row is tried; each failure is reported and makes it false.
    [[nodiscard]] bool ToEngineOptions(EtsTagSet* tags) const;
    [[nodiscard]] bool ToEngineOptionsUnlocked(EtsTagSet* tags) const;
    [[nodiscard]] bool FromEngineOptions(EtsTagSet* tags);
    // Fills every field from a tag-definition table's defaults.
    void BuildPrototype(const EtsTagDefinition* table);

    // Row converters: member or bit to a tag value, and from a tag or dictionary source.
    [[nodiscard]] bool MemberToOption(const ConfigMapping& row, std::string& value,
                                      std::string& detail) const;
    [[nodiscard]] bool MemberFromSource(const ConfigMapping& row, const Source& source);

    // The mapping table, built once.
    static std::shared_ptr<const ConfigMappingTable> Mapping();

    // Settings files. Save writes a temporary file beside the target and renames it
    // (mode 0600: passwords are stored in the clear). Load detects the form exactly and
    // reads only that one, or imports a previous-version file.
    [[nodiscard]] bool Save(const std::filesystem::path& path, int form);
    [[nodiscard]] static std::shared_ptr<KompaxConfig> Load(const std::filesystem::path& path);
    // kLoaded with the configuration in `out`, or a failure with `out` empty.
    [[nodiscard]] static LoadOutcome LoadText(const std::filesystem::path& path,
                                              std::shared_ptr<KompaxConfig>& out);
    [[nodiscard]] static LoadOutcome LoadXml(const std::filesystem::path& path,
                                             std::shared_ptr<KompaxConfig>& out);
    [[nodiscard]] static LoadOutcome LoadBinary(const std::filesystem::path& path,
                                                std::shared_ptr<KompaxConfig>& out);
    // Loaders over bytes already read (the fuzz targets use these); `where` names the
    // file in messages. Empty when nothing was loaded, the reason reported.
    [[nodiscard]] static std::shared_ptr<KompaxConfig> LoadBytes(const std::string& bytes,
                                                                 const std::string& where);
    [[nodiscard]] static std::shared_ptr<KompaxConfig> LoadForm(const std::string& bytes, int form,
                                                                const std::string& where);
    // The form a file's first bytes show: kFormText, kFormXml, kFormBinary, kFormNone (no
    // signature: a previous-version file) or -1 (a signature in no known layout).
    [[nodiscard]] static int DetectForm(const std::string& head);
    // The archive bytes of a form (the icon looked up in the registry); false on error.
    [[nodiscard]] bool SaveToBytes(int form, std::string& bytes) const;

    // Previous-version files. Empty when nothing was imported, the reason reported.
    [[nodiscard]] static std::shared_ptr<KompaxConfig> ImportVersion4(
        const std::filesystem::path& path);
    [[nodiscard]] static std::shared_ptr<KompaxConfig> ImportVersion4Bytes(
        const std::string& bytes, const std::filesystem::path& path);
    // Empty when the file cannot be read or is not a document.
    [[nodiscard]] static Version4Dictionary ReadVersion4File(const std::filesystem::path& path);
    [[nodiscard]] static Version4Dictionary ReadVersion4Bytes(const std::string& bytes);
    // Adds the entries of a document (the root's children, their paths after the prefix)
    // to the dictionary; false when an element without "name" stopped the reading (the
    // entries before it are kept) or the document is not well-formed or nested too deep
    // (nothing is added).
    [[nodiscard]] static bool ReadVersion4Dictionary(const std::string& bytes,
                                                     const std::string& prefix,
                                                     Version4Dictionary& dictionary);

    // Icons: registers an image (normalised to 32x32) and answers its registered name;
    // with writeToDisk it is also saved as PNG in the user's "Icons" folder.
    static RString SaveIconToUserDir(const IconImage& image, const RString& proposed,
                                     bool writeToDisk);
    static RString SaveIconToUserDirByName(const IconImage& image, const char* proposed,
                                           bool writeToDisk);
    // The registered icons' bitmaps are the window layer's (GetRegisteredIconBitmap).

private:
    struct PrototypeTag {};
    explicit KompaxConfig(PrototypeTag);
    void ClearFields();
};

// Largest settings file that is read at all.
constexpr std::size_t kMaxSettingsFileSize = 4u << 20;

}  // namespace Orvane
