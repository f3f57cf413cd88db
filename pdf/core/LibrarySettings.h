// The reading library's settings: the glyph-name table, where character maps and
// font files are found, a few behaviour flags, and everything else a settings
// file may say. A program builds one object at its entry; it never changes after
// construction (only its caches of parsed maps fill, under its locks), and each
// run reads it through its run context (RunContext::settings), so that runs on
// several threads share it without ever writing it.
#pragma once

#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "pdf/core/ByteString.h"
#include "pdf/core/CMapTable.h"
#include "pdf/core/NameCodeMap.h"
#include "pdf/core/ToUnicodeMap.h"

class TextEncodingMap;

// A display font named by the settings file (recorded only).
class DisplayFontParam {
public:
    enum Kind { kType1 = 0, kTrueType = 1 };
    DisplayFontParam(const ByteString& name, Kind kind, const ByteString& fileName)
        : name(name), kind(kind), fileName(fileName) {}
    virtual ~DisplayFontParam() = default;

    ByteString name;
    Kind kind;
    ByteString fileName;
};

// A 16-bit PostScript font of psNamedFont16 or psFont16 (recorded only).
struct PsFont16Param {
    std::string name;
    int writingMode;  // 0 horizontal, 1 vertical
    std::string fileName;
    std::string encoding;
};

// One key binding of bind/unbind (recorded only).
struct KeyBinding {
    int code;     // a character 0x20..0x7E, or one of the codes below
    int mods;     // kModShift | kModCtrl | kModAlt
    int context;  // 0 for any, else kContext... bits
    std::vector<std::string> commands;
};

// Settings of a settings file that nothing in the reading library acts on; they
// are kept so that the file means the same to every program that reads it.
struct RecordedSettings {
    std::map<std::string, std::string> unicodeMaps;  // encoding name -> file
    std::vector<DisplayFontParam> displayFonts;
    std::vector<DisplayFontParam> displayNamedCIDFonts;
    std::vector<DisplayFontParam> displayCIDFonts;
    std::string psFile;
    bool psFileSet = false;
    std::vector<std::pair<std::string, std::string>> psFonts;  // font name, file
    std::vector<PsFont16Param> psNamedFonts16;
    std::vector<PsFont16Param> psFonts16;
    int psPaperWidth = 612;
    int psPaperHeight = 792;
    int psImageableLLX = 0;
    int psImageableLLY = 0;
    int psImageableURX = 612;
    int psImageableURY = 792;
    bool psCrop = true;
    bool psCenter = true;
    bool psEmbedType1 = true;
    bool psEmbedTrueType = true;
    bool psEmbedCIDPostScript = true;
    bool psEmbedCIDTrueType = true;
    bool psExpandSmaller = false;
    bool psDuplex = false;
    bool psFontPassthrough = false;
    bool psPreload = false;
    bool psOPI = false;
    bool psASCIIHex = false;
    bool psUncompressPreloadedImages = false;
    bool psRasterMono = false;
    int psLevel = 2;  // 0 level1, 1 level1sep, 2 level2, 3 level2sep, 4 level3, 5 level3Sep
    double psRasterResolution = 300;
    std::string textEncoding = "Latin1";
    int textEOL = 1;  // 0 unix, 1 dos, 2 mac
    bool textPageBreaks = true;
    bool textKeepTinyChars = false;
    std::string initialZoom = "125";
    bool continuousView = false;
    bool enableT1lib = true;
    bool enableFreeType = true;
    bool antialias = true;
    bool vectorAntialias = true;
    bool strokeAdjust = true;
    int screenType = 0;  // 0 unset, 1 dispersed, 2 clustered, 3 stochasticClustered
    int screenSize = -1;
    int screenDotRadius = -1;
    double screenGamma = 1.0;
    double screenBlackThreshold = 0.0;
    double screenWhiteThreshold = 1.0;
    bool overprintPreview = false;
    std::string launchCommand;
    std::string urlCommand;
    std::string movieCommand;
    std::vector<KeyBinding> keyBindings;
};

class LibrarySettings {
public:
    // Key codes and modifier and context bits of KeyBinding.
    static constexpr int kModShift = 1, kModCtrl = 2, kModAlt = 4;
    static constexpr int kKeyTab = 0x1000;  // then return, enter, ... down up to 0x100D
    static constexpr int kKeyF1 = 0x1100;
    static constexpr int kMousePress = 0x2000;    // + button 1..32
    static constexpr int kMouseRelease = 0x2100;  // + button 1..32

    // Include files nest at most this deep (a file that includes itself, directly
    // or through others, is refused before that).
    static constexpr int kMaxIncludeDepth = 16;

    // Sets the defaults and the built-in tables, then reads one settings file:
    // fileName relative to the current folder when given and it opens, else
    // "ostrelrc" in the home folder, else "usr/local/etc/ostrelrc" below the
    // executable's folder.
    explicit LibrarySettings(const char* fileName);
    ~LibrarySettings();
    LibrarySettings(const LibrarySettings&) = delete;
    LibrarySettings& operator=(const LibrarySettings&) = delete;

    // The Unicode value of a glyph name; 0 when unknown. Takes no lock: the table
    // only changes during construction.
    int MapNameToUnicode(const char* name) const { return nameToUnicode_.Lookup(name); }

    // The first CMap file named cMapName in the directories registered for the
    // collection, open for reading; null when none opens.
    std::FILE* OpenCMapFile(const ByteString* collection, const ByteString* cMapName) const;
    // The same over the ToUnicode directories.
    std::FILE* OpenToUnicodeFile(const ByteString* name) const;
    // The path of the first font directory entry fontName + extension that opens,
    // trying every extension in each directory in turn (extensions ends with
    // null); a new string, or null.
    ByteString* FindFontFile(const ByteString* fontName, const char* const* extensions) const;

    // File names behind the character-map caches: the CID-to-Unicode file of a
    // collection, and the Unicode-to-Unicode file of the first pattern that
    // occurs inside fontName. New strings, or null.
    ByteString* GetCidToUnicodeFile(const ByteString* collection) const;
    ByteString* GetUnicodeToUnicodeFile(const ByteString* fontName) const;

    // The collection's CID-to-Unicode map, from the cache or parsed from its
    // registered file; a reference for the caller, or null.
    ToUnicodeMap* GetCidToUnicode(const std::string& collection) const;
    // The Unicode-to-Unicode map of the first pattern inside fontName, from the
    // cache or parsed; a reference for the caller, or null.
    ToUnicodeMap* GetUnicodeToUnicode(const std::string& fontName) const;
    // A CMap by collection and name through the CMap cache; a reference for the
    // caller, or null.
    CMapTable* GetCMap(const std::string& collection, const std::string& cMapName) const;

    // A resident output encoding by name ("Latin1", "ASCII7", "Symbol",
    // "ZapfDingbats", "UTF-8", "UCS-2"); a reference for the caller, or null.
    TextEncodingMap* GetTextEncoding(const std::string& name) const;
    // The Mac OS Roman code of a glyph name (the lowest when a name is used
    // twice); -1 when the encoding does not name it.
    int GetMacRomanCode(const char* name) const;

    // The three locks, each re-entrant: the main lock guards the two ToUnicode
    // caches (and the tables while the file is read); the text-encoding lock the
    // resident encodings' reference counts; the CMap lock the CMap cache.
    std::recursive_mutex& GetMainLock() const { return mainLock_; }
    std::recursive_mutex& GetTextEncodingLock() const { return textEncodingLock_; }
    std::recursive_mutex& GetCMapLock() const { return cMapLock_; }

    // The settings file's values. drawAnnotations and errQuiet only give a run
    // its own switches (RunContext::UseSettings; a program takes those the file
    // names, see NamesDrawAnnotations); overprintPreview is recorded, nothing
    // reads it.
    bool GetDrawAnnotations() const { return drawAnnotations_; }
    bool GetMapNumericCharNames() const { return mapNumericCharNames_; }
    bool GetMapUnknownCharNames() const { return mapUnknownCharNames_; }
    bool GetPrintCommands() const { return printCommands_; }
    bool GetOverprintPreview() const { return recorded_.overprintPreview; }
    bool GetErrQuiet() const { return errQuiet_; }
    // Whether the settings file set drawAnnotations or errQuiet (by a line that read
    // well); a program keeps its own switch for a run where the file says nothing.
    bool NamesDrawAnnotations() const { return drawAnnotationsNamed_; }
    bool NamesErrQuiet() const { return errQuietNamed_; }

    // Copies of the lists and of the settings nothing acts on (for inspection).
    std::vector<std::string> GetCMapDirs(const std::string& collection) const;
    std::vector<std::string> GetToUnicodeDirs() const;
    std::vector<std::string> GetFontDirs() const;
    RecordedSettings GetRecorded() const;

private:
    class FileReader;
    friend class FileReader;

    void InitDefaultKeyBindings();
    void FillBuiltinGlyphNames();
    void RegisterTextEncodings();
    void ReadSettingsFile(std::FILE* file, const ByteString& fileName);

    mutable std::recursive_mutex mainLock_;
    mutable std::recursive_mutex textEncodingLock_;
    mutable std::recursive_mutex cMapLock_;

    NameCodeMap nameToUnicode_;
    std::map<std::string, std::string> cidToUnicodes_;
    // Kept in the order first set, which is the order patterns are tried.
    std::vector<std::pair<std::string, std::string>> unicodeToUnicodes_;
    std::map<std::string, std::vector<std::string>> cMapDirs_;
    std::vector<std::string> toUnicodeDirs_;
    std::vector<std::string> fontDirs_;

    bool drawAnnotations_ = true;
    bool mapNumericCharNames_ = true;
    bool mapUnknownCharNames_ = false;
    bool printCommands_ = false;
    bool errQuiet_ = false;
    bool drawAnnotationsNamed_ = false;
    bool errQuietNamed_ = false;

    RecordedSettings recorded_;

    mutable ToUnicodeMapCache cidToUnicodeCache_;
    mutable ToUnicodeMapCache unicodeToUnicodeCache_;
    mutable CMapTableCache cMapCache_{this};
    std::vector<TextEncodingMap*> textEncodings_;
    NameCodeMap macRomanReverse_;  // code + 1, so that 0 means absent

    // Identities (device, inode) of the settings files being read, outermost
    // first; an include of one of them would never end.
    std::vector<std::pair<unsigned long long, unsigned long long>> openFiles_;
};
