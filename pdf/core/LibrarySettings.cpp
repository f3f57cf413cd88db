/*
 * Builds the library's settings. The constructor first fills built-in tables: glyph names to
 * Unicode, a reverse Mac Roman map, default key bindings and text encodings. It then reads the
 * first settings file it finds. FileReader splits each line into words and dispatches on the first
 * word, storing values in LibrarySettings members or in recorded_. include lines re-enter
 * ReadSettingsFile recursively, and openFiles_ holds the device and inode of every file being
 * read, for loop and depth checks. The getters take a lock and return copies, cached maps or newly
 * allocated strings, and the file lookups accept only single-component names.
 */
#include "pdf/core/LibrarySettings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <memory>

#include "pdf/core/FileUtil.h"
#include "pdf/core/GlyphNameTable.h"
#include "pdf/core/LibraryError.h"
#include "pdf/core/StandardFontData.h"
#include "pdf/core/StandardFontWidthTable.h"
#include "pdf/core/TextEncodingMap.h"

namespace {

// Whitespace of the settings-file format: the classic-locale isspace set.
bool IsSettingsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Splits one settings line into words; a word that starts with a double or
// single quote runs to the next same quote (quotes dropped) or the line end.
std::vector<std::string> SplitWords(const char* line) {
    // A quote counts only at the start of a word, so ab"c d" yields ab"c and d". An unterminated
    // quote runs to the line end, and "" yields an empty word.
    std::vector<std::string> words;
    const char* p = line;
    while (*p) {
        while (*p && IsSettingsSpace(*p)) ++p;
        if (!*p) break;
        if (*p == '"' || *p == '\'') {
            const char quote = *p++;
            const char* start = p;
            while (*p && *p != quote) ++p;
            words.emplace_back(start, p - start);
            if (*p) ++p;
        } else {
            const char* start = p;
            while (*p && !IsSettingsSpace(*p)) ++p;
            words.emplace_back(start, p - start);
        }
    }
    return words;
}

bool ParseYesNo(const std::string& word, bool* out) {
    // The match is exact and lowercase only. On failure *out is left unchanged.
    if (word == "yes") {
        *out = true;
        return true;
    }
    if (word == "no") {
        *out = false;
        return true;
    }
    return false;
}

// An optional "-" and one or more decimal digits, fitting in an int.
bool ParseInteger(const std::string& word, int* out) {
    // The digit scan rejects forms that from_chars would otherwise accept or stop early on, such
    // as a leading plus. from_chars then rejects values outside int, such as 99999999999. A bare
    // "-" fails at the size check.
    size_t i = (!word.empty() && word[0] == '-') ? 1 : 0;
    if (i == word.size()) return false;
    for (size_t k = i; k < word.size(); ++k) {
        if (word[k] < '0' || word[k] > '9') return false;
    }
    int value = 0;
    auto res = std::from_chars(word.data(), word.data() + word.size(), value);
    if (res.ec != std::errc() || res.ptr != word.data() + word.size()) return false;
    *out = value;
    return true;
}

// An optional "-" and then digits and "." only, with at least one digit. The
// value is read in the classic locale; a second "." ends the number.
bool ParseReal(const std::string& word, double* out) {
    size_t i = (!word.empty() && word[0] == '-') ? 1 : 0;
    bool digit = false;
    // This scan rejects exponents and signs after the first character. "1.2.3" passes it, and
    // from_chars reads 1.2 and stops, since the end pointer is not checked.
    for (size_t k = i; k < word.size(); ++k) {
        if (word[k] >= '0' && word[k] <= '9') {
            digit = true;
        } else if (word[k] != '.') {
            return false;
        }
    }
    if (!digit) return false;
    double value = 0;
    auto res =
        std::from_chars(word.data(), word.data() + word.size(), value, std::chars_format::fixed);
    if (res.ec != std::errc()) {
        // "-.5" and ".5" are fine for from_chars; only a number beyond the range
        // of double lands here.
        return false;
    }
    *out = value;
    return true;
}

// The executable's folder; empty when unknown or longer than 511 bytes.
std::string ExecutableDir() {
    char path[512];
    // readlink does not add a terminator. A result that fills the whole buffer may have been cut,
    // so it is treated as unknown.
    ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof(path) - 1)) return std::string();
    path[n] = '\0';
    std::unique_ptr<ByteString> dir(GetDirPart(path));
    return std::string(dir->GetCString(), dir->GetLength());
}

// A name taken from a PDF file is only ever a single path component.
bool IsSafeFileComponent(const ByteString* name) {
    if (!name || name->GetLength() == 0) return false;
    const char* p = name->Data();
    for (int i = 0; i < name->GetLength(); ++i) {
        if (p[i] == '\0' || p[i] == '/') return false;
    }
    // A name of length 1 or 2 that is a prefix of ".." is rejected, which covers "." and "..".
    return !(name->GetLength() <= 2 && std::strncmp(p, "..", name->GetLength()) == 0);
}

// Settings and the files they name are read only when they are regular files: a
// directory reads as nothing, and a device or pipe (a name such as /dev/zero)
// would never end.
std::FILE* OpenRegularFile(const char* path) {
    return OpenRegularFileUtf8(path);
}

std::FILE* OpenInDir(const std::string& dir, const char* name, const char* mode) {
    ByteString path(dir.c_str());
    AppendToPath(&path, name);
    if (path.GetLength() == 0) return nullptr;
    return OpenFileUtf8(path.GetCString(), mode);
}

}  // namespace

// Reads the lines of one settings file into the settings object.
class LibrarySettings::FileReader {
public:
    // fileName_ is kept by reference, so the name passed in must outlive the reader. r_ refers to
    // the settings object's recorded_ directly.
    FileReader(LibrarySettings* settings, const ByteString& fileName)
        : s_(settings), fileName_(fileName), r_(settings->recorded_) {}

    void ParseLine(const char* line, int lineNum);

private:
    // The literal message's {0:t} takes the file name and {1:d} takes the line number.
    void Bad(const char* literalMessage) {
        ReportLibraryError(errConfig, -1, literalMessage, fileName_, line_);
    }
    void BadNamed(const char* name) {
        ReportLibraryError(errConfig, -1, "Bad '{0:s}' config file command ({1:t}:{2:d})", name,
                           fileName_, line_);
    }

    void Include(const std::vector<std::string>& w);
    void NameToUnicode(const std::vector<std::string>& w);
    void DisplayFont(const std::vector<std::string>& w, std::vector<DisplayFontParam>* table,
                     DisplayFontParam::Kind kind);
    void PsPaperSize(const std::vector<std::string>& w);
    void PsImageableArea(const std::vector<std::string>& w);
    void PsFont16(const std::vector<std::string>& w, std::vector<PsFont16Param>* list);
    void Bind(const std::vector<std::string>& w);
    void Unbind(const std::vector<std::string>& w);
    bool ParseKey(const std::string& word, const char* cmd, int* code, int* mods);
    bool ParseContext(const std::string& word, const char* cmd, int* context);
    bool Choice(const std::vector<std::string>& w, const char* literalMessage,
                const char* const* names, const int* values, int* out);

    LibrarySettings* s_;
    const ByteString& fileName_;
    RecordedSettings& r_;
    int line_ = 0;
};

namespace {

struct YesNoKeyword {
    const char* keyword;
    // This differs from the keyword for the font embedding flags: psEmbedType1Fonts is reported as
    // 'psEmbedType1'.
    const char* messageName;  // the name "Bad '...' config file command" shows
    // The pointer to member lets one loop in ParseLine store into whichever field matches.
    bool RecordedSettings::*field;
};

const YesNoKeyword kYesNoKeywords[] = {
    {"psCrop", "psCrop", &RecordedSettings::psCrop},
    {"psCenter", "psCenter", &RecordedSettings::psCenter},
    {"psEmbedType1Fonts", "psEmbedType1", &RecordedSettings::psEmbedType1},
    {"psEmbedTrueTypeFonts", "psEmbedTrueType", &RecordedSettings::psEmbedTrueType},
    {"psEmbedCIDPostScriptFonts", "psEmbedCIDPostScript", &RecordedSettings::psEmbedCIDPostScript},
    {"psEmbedCIDTrueTypeFonts", "psEmbedCIDTrueType", &RecordedSettings::psEmbedCIDTrueType},
    {"psExpandSmaller", "psExpandSmaller", &RecordedSettings::psExpandSmaller},
    {"psDuplex", "psDuplex", &RecordedSettings::psDuplex},
    {"psFontPassthrough", "psFontPassthrough", &RecordedSettings::psFontPassthrough},
    {"psPreload", "psPreload", &RecordedSettings::psPreload},
    {"psOPI", "psOPI", &RecordedSettings::psOPI},
    {"psASCIIHex", "psASCIIHex", &RecordedSettings::psASCIIHex},
    {"psUncompressPreloadedImages", "psUncompressPreloadedImages",
     &RecordedSettings::psUncompressPreloadedImages},
    {"psRasterMono", "psRasterMono", &RecordedSettings::psRasterMono},
    {"textPageBreaks", "textPageBreaks", &RecordedSettings::textPageBreaks},
    {"textKeepTinyChars", "textKeepTinyChars", &RecordedSettings::textKeepTinyChars},
    {"continuousView", "continuousView", &RecordedSettings::continuousView},
    {"enableT1lib", "enableT1lib", &RecordedSettings::enableT1lib},
    {"enableFreeType", "enableFreeType", &RecordedSettings::enableFreeType},
    {"antialias", "antialias", &RecordedSettings::antialias},
    {"vectorAntialias", "vectorAntialias", &RecordedSettings::vectorAntialias},
    {"strokeAdjust", "strokeAdjust", &RecordedSettings::strokeAdjust},
    {"overprintPreview", "overprintPreview", &RecordedSettings::overprintPreview},
};

struct IntegerKeyword {
    const char* keyword;
    int RecordedSettings::*field;
};
const IntegerKeyword kIntegerKeywords[] = {
    {"screenSize", &RecordedSettings::screenSize},
    {"screenDotRadius", &RecordedSettings::screenDotRadius},
};

struct RealKeyword {
    const char* keyword;
    double RecordedSettings::*field;
};
const RealKeyword kRealKeywords[] = {
    {"psRasterResolution", &RecordedSettings::psRasterResolution},
    {"screenGamma", &RecordedSettings::screenGamma},
    {"screenBlackThreshold", &RecordedSettings::screenBlackThreshold},
    {"screenWhiteThreshold", &RecordedSettings::screenWhiteThreshold},
};

struct TextKeyword {
    const char* keyword;
    std::string RecordedSettings::*field;
};
const TextKeyword kTextKeywords[] = {
    {"textEncoding", &RecordedSettings::textEncoding},
    {"initialZoom", &RecordedSettings::initialZoom},
    {"launchCommand", &RecordedSettings::launchCommand},
    {"urlCommand", &RecordedSettings::urlCommand},
    {"movieCommand", &RecordedSettings::movieCommand},
};

// The position matters, because entry i becomes key code kKeyTab + i. That makes home kKeyTab + 6,
// which is what InitDefaultKeyBindings uses.
const char* const kNamedKeys[] = {"tab",    "return", "enter", "backspace", "insert",
                                  "delete", "home",   "end",   "pgup",      "pgdn",
                                  "left",   "right",  "up",    "down"};

// Entry i is the context bit 1 << i, so fullScreen is 1, window is 2 and scrLockOff is 512.
const char* const kContextNames[] = {"fullScreen", "window",    "continuous", "singlePage",
                                     "overLink",   "offLink",   "outline",    "mainWin",
                                     "scrLockOn",  "scrLockOff"};

// Numbers from 1 to max written in decimal digits only.
bool ParseSmallNumber(const char* p, int max, int* out) {
    // An empty string, zero and any non-digit fail. The check against max after each digit stops
    // overflow. Leading zeros are accepted, so "01" gives 1.
    if (!*p) return false;
    int value = 0;
    for (; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + (*p - '0');
        if (value > max) return false;
    }
    if (value < 1) return false;
    *out = value;
    return true;
}

}  // namespace

void LibrarySettings::FileReader::ParseLine(const char* line, int lineNum) {
    line_ = lineNum;
    std::vector<std::string> w = SplitWords(line);
    // Only a first word starting with '#' makes a comment line. An empty first word, as from "",
    // reads the string's terminator here and ends up as an unknown command.
    if (w.empty() || w[0][0] == '#') return;
    const std::string& cmd = w[0];
    const size_t n = w.size();  // words, the keyword included

    // The lock is held for the whole line. It must be recursive because include reads the nested
    // file through ParseLine again while this lock is still held.
    std::lock_guard<std::recursive_mutex> lock(s_->mainLock_);

    if (cmd == "include") {
        if (n != 2) return Bad("Bad 'include' config file command ({0:t}:{1:d})");
        return Include(w);
    }
    if (cmd == "nameToUnicode") {
        if (n != 2) return Bad("Bad 'nameToUnicode' config file command ({0:t}:{1:d})");
        return NameToUnicode(w);
    }
    if (cmd == "cidToUnicode") {
        if (n != 3) return Bad("Bad 'cidToUnicode' config file command ({0:t}:{1:d})");
        // A later line for the same collection replaces the earlier file name.
        s_->cidToUnicodes_[w[1]] = w[2];
        return;
    }
    if (cmd == "unicodeToUnicode") {
        if (n != 3) return Bad("Bad 'unicodeToUnicode' config file command ({0:t}:{1:d})");
        // The list keeps file order, because GetUnicodeToUnicode uses the first key that matches.
        // A repeated key changes its file in place and keeps its position.
        for (auto& entry : s_->unicodeToUnicodes_) {
            if (entry.first == w[1]) {
                entry.second = w[2];
                return;
            }
        }
        s_->unicodeToUnicodes_.emplace_back(w[1], w[2]);
        return;
    }
    if (cmd == "unicodeMap") {
        if (n != 3) return Bad("Bad 'unicodeMap' config file command ({0:t}:{1:d})");
        r_.unicodeMaps[w[1]] = w[2];
        return;
    }
    if (cmd == "cMapDir") {
        if (n != 3) return Bad("Bad 'cMapDir' config file command ({0:t}:{1:d})");
        // Several folders may be listed for one collection. OpenCMapFile tries them in the order
        // they appear.
        s_->cMapDirs_[w[1]].push_back(w[2]);
        return;
    }
    if (cmd == "toUnicodeDir") {
        if (n != 2) return Bad("Bad 'toUnicodeDir' config file command ({0:t}:{1:d})");
        s_->toUnicodeDirs_.push_back(w[1]);
        return;
    }
    if (cmd == "displayFontT1") return DisplayFont(w, &r_.displayFonts, DisplayFontParam::kType1);
    if (cmd == "displayFontTT") {
        return DisplayFont(w, &r_.displayFonts, DisplayFontParam::kTrueType);
    }
    if (cmd == "displayNamedCIDFontT1") {
        return DisplayFont(w, &r_.displayNamedCIDFonts, DisplayFontParam::kType1);
    }
    if (cmd == "displayNamedCIDFontTT") {
        return DisplayFont(w, &r_.displayNamedCIDFonts, DisplayFontParam::kTrueType);
    }
    if (cmd == "displayCIDFontT1") {
        return DisplayFont(w, &r_.displayCIDFonts, DisplayFontParam::kType1);
    }
    if (cmd == "displayCIDFontTT") {
        return DisplayFont(w, &r_.displayCIDFonts, DisplayFontParam::kTrueType);
    }
    if (cmd == "psFile") {
        if (n != 2) return Bad("Bad 'psFile' config file command ({0:t}:{1:d})");
        r_.psFile = w[1];
        r_.psFileSet = true;
        return;
    }
    if (cmd == "psFont") {
        if (n != 3) return Bad("Bad 'psFont' config file command ({0:t}:{1:d})");
        r_.psFonts.emplace_back(w[1], w[2]);
        return;
    }
    if (cmd == "psNamedFont16") return PsFont16(w, &r_.psNamedFonts16);
    if (cmd == "psFont16") return PsFont16(w, &r_.psFonts16);
    if (cmd == "psPaperSize") return PsPaperSize(w);
    if (cmd == "psImageableArea") return PsImageableArea(w);
    // names is null-terminated and runs parallel to values. Choice reports the error itself when
    // no name matches.
    if (cmd == "psLevel") {
        static const char* const names[] = {"level1", "level1sep", "level2", "level2sep",
                                            "level3", "level3Sep", nullptr};
        static const int values[] = {0, 1, 2, 3, 4, 5};
        Choice(w, "Bad 'psLevel' config file command ({0:t}:{1:d})", names, values, &r_.psLevel);
        return;
    }
    if (cmd == "textEOL") {
        static const char* const names[] = {"unix", "dos", "mac", nullptr};
        static const int values[] = {0, 1, 2};
        Choice(w, "Bad 'textEOL' config file command ({0:t}:{1:d})", names, values, &r_.textEOL);
        return;
    }
    if (cmd == "screenType") {
        static const char* const names[] = {"dispersed", "clustered", "stochasticClustered",
                                            nullptr};
        static const int values[] = {1, 2, 3};
        Choice(w, "Bad 'screenType' config file command ({0:t}:{1:d})", names, values,
               &r_.screenType);
        return;
    }
    if (cmd == "fontDir") {
        if (n != 2) return Bad("Bad 'fontDir' config file command ({0:t}:{1:d})");
        s_->fontDirs_.push_back(w[1]);
        return;
    }
    if (cmd == "bind") return Bind(w);
    if (cmd == "unbind") return Unbind(w);

    bool* flag = nullptr;
    if (cmd == "drawAnnotations") flag = &s_->drawAnnotations_;
    if (cmd == "mapNumericCharNames") flag = &s_->mapNumericCharNames_;
    if (cmd == "mapUnknownCharNames") flag = &s_->mapUnknownCharNames_;
    if (cmd == "printCommands") flag = &s_->printCommands_;
    if (cmd == "errQuiet") flag = &s_->errQuiet_;
    if (flag) {
        // drawAnnotations and errQuiet also record that the file named them, separately from the
        // value.
        bool value = false;
        if (n != 2 || !ParseYesNo(w[1], &value)) return BadNamed(cmd.c_str());
        *flag = value;
        if (flag == &s_->drawAnnotations_) s_->drawAnnotationsNamed_ = true;
        if (flag == &s_->errQuiet_) s_->errQuietNamed_ = true;
        return;
    }
    for (const auto& k : kYesNoKeywords) {
        if (cmd != k.keyword) continue;
        bool value = false;
        if (n != 2 || !ParseYesNo(w[1], &value)) return BadNamed(k.messageName);
        r_.*k.field = value;
        return;
    }
    for (const auto& k : kIntegerKeywords) {
        if (cmd != k.keyword) continue;
        int value = 0;
        if (n != 2 || !ParseInteger(w[1], &value)) return BadNamed(k.keyword);
        r_.*k.field = value;
        return;
    }
    for (const auto& k : kRealKeywords) {
        if (cmd != k.keyword) continue;
        double value = 0;
        if (n != 2 || !ParseReal(w[1], &value)) return BadNamed(k.keyword);
        r_.*k.field = value;
        return;
    }
    for (const auto& k : kTextKeywords) {
        if (cmd != k.keyword) continue;
        if (n != 2) return BadNamed(k.keyword);
        r_.*k.field = w[1];
        return;
    }

    // An unmatched command is reported, and some retired commands get an extra explanatory line.
    ByteString cmdText(cmd.data(), static_cast<int>(cmd.size()), 0);
    ReportLibraryError(errConfig, -1, "Unknown config file command '{0:t}' ({1:t}:{2:d})", cmdText,
                       fileName_, line_);
    if (cmd == "displayFontX" || cmd == "displayNamedCIDFontX" || cmd == "displayCIDFontX") {
        ReportLibraryError(errConfig, -1, "Ostrel no longer supports X fonts");
    } else if (cmd == "t1libControl" || cmd == "freetypeControl") {
        ReportLibraryError(errConfig, -1,
                           "The t1libControl and freetypeControl options have been replaced by "
                           "the enableT1lib, enableFreeType, and antialias options");
    } else if (cmd == "fontpath" || cmd == "fontmap") {
        ReportLibraryError(errConfig, -1, "The config file format has changed since Ostrel 0.9x");
    }
}

void LibrarySettings::FileReader::Include(const std::vector<std::string>& w) {
    const std::string& name = w[1];
    ByteString nameText(name.data(), static_cast<int>(name.size()), 0);
    // The name is opened as given, so a relative name is resolved against the process's working
    // directory, not the including file's folder.
    std::FILE* file = OpenRegularFile(name.c_str());
    if (!file) {
        ReportLibraryError(errConfig, -1,
                           "Couldn't find included config file: '{0:t}' ({1:t}:{2:d})", nameText,
                           fileName_, line_);
        return;
    }
    struct stat st;
    // When fstat fails, the loop check is skipped, but the depth limit below still applies.
    if (fstat(fileno(file), &st) == 0) {
        const std::pair<unsigned long long, unsigned long long> id(st.st_dev, st.st_ino);
        for (const auto& open : s_->openFiles_) {
            if (open == id) {
                ReportLibraryError(errConfig, -1, "Config file include loop: '{0:t}' ({1:t}:{2:d})",
                                   nameText, fileName_, line_);
                std::fclose(file);
                return;
            }
        }
    }
    // openFiles_ holds one entry for each file being read, from the top-level file down to the
    // current one.
    if (static_cast<int>(s_->openFiles_.size()) >= kMaxIncludeDepth) {
        ReportLibraryError(errConfig, -1,
                           "Config files included too deeply at '{0:t}' ({1:t}:{2:d})", nameText,
                           fileName_, line_);
        std::fclose(file);
        return;
    }
    // The nested file is read completely before the next line of the including file, so its
    // settings come in at this point.
    s_->ReadSettingsFile(file, nameText);
    std::fclose(file);
}

void LibrarySettings::FileReader::NameToUnicode(const std::vector<std::string>& w) {
    const std::string& name = w[1];
    ByteString nameText(name.data(), static_cast<int>(name.size()), 0);
    std::FILE* file = OpenRegularFile(name.c_str());
    if (!file) {
        ReportLibraryError(errConfig, -1, "Couldn't open 'nameToUnicode' file '{0:t}'", nameText);
        return;
    }
    char buf[256];
    int lineNum = 1;
    // A line such as "0041 A" maps the glyph name A to 0x41. Words after the second are ignored,
    // and line numbers in reports count from 1.
    while (ReadFileLine(buf, sizeof(buf), file)) {
        // Two words split at blank, tab, CR and LF: a hexadecimal value (at most
        // eight digits) and a glyph name.
        const char* seps = " \t\r\n";
        char* save = nullptr;
        char* tok1 = strtok_r(buf, seps, &save);
        char* tok2 = tok1 ? strtok_r(nullptr, seps, &save) : nullptr;
        unsigned value = 0;
        bool ok = tok1 && tok2;
        if (ok) {
            const size_t len = std::strlen(tok1);
            auto res = std::from_chars(tok1, tok1 + len, value, 16);
            // Eight hexadecimal digits fit in 32 bits, and from_chars also reports overflow. The
            // whole first word must be hexadecimal.
            ok = len <= 8 && res.ec == std::errc() && res.ptr == tok1 + len;
        }
        if (ok) {
            s_->nameToUnicode_.Add(tok2, static_cast<int>(value));
        } else {
            ReportLibraryError(errConfig, -1, "Bad line in 'nameToUnicode' file ({0:t}:{1:d})",
                               nameText, lineNum);
        }
        ++lineNum;
    }
    std::fclose(file);
}

void LibrarySettings::FileReader::DisplayFont(const std::vector<std::string>& w,
                                              std::vector<DisplayFontParam>* table,
                                              DisplayFontParam::Kind kind) {
    if (w.size() != 3) return Bad("Bad 'display*Font*' config file command ({0:t}:{1:d})");
    ByteString name(w[1].data(), static_cast<int>(w[1].size()), 0);
    ByteString file(w[2].data(), static_cast<int>(w[2].size()), 0);
    // An entry with the same name is removed and the new one is appended at the end. The last
    // definition wins, and it moves to the back of the list.
    for (auto it = table->begin(); it != table->end(); ++it) {
        if (it->name.Compare(&name) == 0) {
            table->erase(it);
            break;
        }
    }
    table->emplace_back(name, kind, file);
}

void LibrarySettings::FileReader::PsPaperSize(const std::vector<std::string>& w) {
    const char* message = "Bad 'psPaperSize' config file command ({0:t}:{1:d})";
    int width = 0, height = 0;
    if (w.size() == 2) {
        const std::string& size = w[1];
        if (size == "match") {
            // "match" stores -1 for both sizes, so the imageable area reset below also gets -1 as
            // its upper corner.
            width = height = -1;
        } else if (size == "letter") {
            width = 612, height = 792;
        } else if (size == "legal") {
            width = 612, height = 1008;
        } else if (size == "A4") {
            width = 595, height = 842;
        } else if (size == "A3") {
            width = 842, height = 1190;
        } else {
            return Bad(message);
        }
    } else if (w.size() == 3) {
        if (!ParseInteger(w[1], &width) || !ParseInteger(w[2], &height)) return Bad(message);
    } else {
        return Bad(message);
    }
    r_.psPaperWidth = width;
    r_.psPaperHeight = height;
    // Any paper size command resets the imageable area to the full page, for example 0 0 595 842
    // for A4. A psImageableArea line takes effect only if it comes after the paper size.
    r_.psImageableLLX = r_.psImageableLLY = 0;
    r_.psImageableURX = width;
    r_.psImageableURY = height;
}

void LibrarySettings::FileReader::PsImageableArea(const std::vector<std::string>& w) {
    int v[4];
    if (w.size() != 5) return Bad("Bad 'psImageableArea' config file command ({0:t}:{1:d})");
    // All four numbers must parse before any is stored, so a bad line leaves the area unchanged.
    for (int i = 0; i < 4; ++i) {
        if (!ParseInteger(w[i + 1], &v[i])) {
            return Bad("Bad 'psImageableArea' config file command ({0:t}:{1:d})");
        }
    }
    r_.psImageableLLX = v[0];
    r_.psImageableLLY = v[1];
    r_.psImageableURX = v[2];
    r_.psImageableURY = v[3];
}

void LibrarySettings::FileReader::PsFont16(const std::vector<std::string>& w,
                                           std::vector<PsFont16Param>* list) {
    // The writing mode is stored as 0 for H and 1 for V.
    if (w.size() != 5 || (w[2] != "H" && w[2] != "V")) return BadNamed(w[0].c_str());
    list->push_back(PsFont16Param{w[1], w[2] == "H" ? 0 : 1, w[3], w[4]});
}

bool LibrarySettings::FileReader::Choice(const std::vector<std::string>& w,
                                         const char* literalMessage, const char* const* names,
                                         const int* values, int* out) {
    if (w.size() == 2) {
        for (int i = 0; names[i]; ++i) {
            if (w[1] == names[i]) {
                *out = values[i];
                return true;
            }
        }
    }
    Bad(literalMessage);
    return false;
}

bool LibrarySettings::FileReader::ParseKey(const std::string& word, const char* cmd, int* code,
                                           int* mods) {
    const char* p = word.c_str();
    int m = 0;
    for (;;) {
        // Modifier prefixes may come in any order and may repeat. A prefix counts only when
        // something follows it, so "ctrl-" alone is a bad key, while "ctrl--" is ctrl with the key
        // '-'.
        if (std::strncmp(p, "shift-", 6) == 0 && p[6]) {
            m |= kModShift, p += 6;
        } else if (std::strncmp(p, "ctrl-", 5) == 0 && p[5]) {
            m |= kModCtrl, p += 5;
        } else if (std::strncmp(p, "alt-", 4) == 0 && p[4]) {
            m |= kModAlt, p += 4;
        } else {
            break;
        }
    }
    int c = -1;
    int number = 0;
    if (std::strcmp(p, "space") == 0) {
        c = 32;
    } else {
        // Named keys are checked before single characters. A lone "f" is not a function key,
        // because its empty number fails, so it becomes the character 'f'.
        for (int i = 0; i < static_cast<int>(sizeof(kNamedKeys) / sizeof(kNamedKeys[0])); ++i) {
            if (std::strcmp(p, kNamedKeys[i]) == 0) c = kKeyTab + i;
        }
        if (c < 0) {
            // f1 to f35 map to kKeyF1 to kKeyF1 + 34. The mouse buttons 1 to 32 are added to their
            // base without subtracting 1, as the default bindings expect.
            if (p[0] == 'f' && ParseSmallNumber(p + 1, 35, &number)) {
                c = kKeyF1 + number - 1;
            } else if (std::strncmp(p, "mousePress", 10) == 0 &&
                       ParseSmallNumber(p + 10, 32, &number)) {
                c = kMousePress + number;
            } else if (std::strncmp(p, "mouseRelease", 12) == 0 &&
                       ParseSmallNumber(p + 12, 32, &number)) {
                c = kMouseRelease + number;
            } else if (p[0] >= 0x20 && p[0] <= 0x7e && p[1] == '\0') {
                c = p[0];
            }
        }
    }
    if (c < 0) {
        ReportLibraryError(errConfig, -1,
                           "Bad key/modifier in '{0:s}' config file command ({1:t}:{2:d})", cmd,
                           fileName_, line_);
        return false;
    }
    *code = c;
    *mods = m;
    return true;
}

bool LibrarySettings::FileReader::ParseContext(const std::string& word, const char* cmd,
                                               int* context) {
    // "any" is only accepted alone and gives 0. Inside a list, "any" is a bad context.
    if (word == "any") {
        *context = 0;
        return true;
    }
    int bits = 0;
    size_t start = 0;
    for (;;) {
        size_t comma = word.find(',', start);
        // Each comma-separated piece adds its bit, so "fullScreen,continuous" gives 1 | 4 = 5. An
        // empty piece, as from a trailing comma, fails. A length of npos takes the rest of the
        // word.
        std::string piece = word.substr(start, comma == std::string::npos ? comma : comma - start);
        int bit = 0;
        for (int i = 0; i < static_cast<int>(sizeof(kContextNames) / sizeof(kContextNames[0]));
             ++i) {
            if (piece == kContextNames[i]) bit = 1 << i;
        }
        if (!bit) {
            ReportLibraryError(errConfig, -1,
                               "Bad context in '{0:s}' config file command ({1:t}:{2:d})", cmd,
                               fileName_, line_);
            return false;
        }
        bits |= bit;
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    *context = bits;
    return true;
}

void LibrarySettings::FileReader::Bind(const std::vector<std::string>& w) {
    if (w.size() < 4) return Bad("Bad 'bind' config file command ({0:t}:{1:d})");
    int code = 0, mods = 0, context = 0;
    if (!ParseKey(w[1], "bind", &code, &mods) || !ParseContext(w[2], "bind", &context)) return;
    std::vector<std::string> commands(w.begin() + 3, w.end());
    // A binding with the same code, modifiers and context gets the new commands in place. Contexts
    // are compared exactly, so context 0 and context 5 are separate bindings.
    for (auto& b : r_.keyBindings) {
        if (b.code == code && b.mods == mods && b.context == context) {
            b.commands = std::move(commands);
            return;
        }
    }
    r_.keyBindings.push_back(KeyBinding{code, mods, context, std::move(commands)});
}

void LibrarySettings::FileReader::Unbind(const std::vector<std::string>& w) {
    if (w.size() != 3) return Bad("Bad 'unbind' config file command ({0:t}:{1:d})");
    int code = 0, mods = 0, context = 0;
    if (!ParseKey(w[1], "unbind", &code, &mods) || !ParseContext(w[2], "unbind", &context)) {
        return;
    }
    // Only an exact match of all three fields is removed. An unmatched unbind does nothing and is
    // not reported.
    for (auto it = r_.keyBindings.begin(); it != r_.keyBindings.end(); ++it) {
        if (it->code == code && it->mods == mods && it->context == context) {
            r_.keyBindings.erase(it);
            return;
        }
    }
}

LibrarySettings::LibrarySettings(const char* fileName) {
    StandardFontTables::Init();
    // From the top down, so that a name used twice keeps its lowest code.
    for (int code = 255; code >= 0; --code) {
        // Codes are stored plus one and GetMacRomanCode subtracts one again, so code 0 can be told
        // apart from a Lookup result of 0.
        if (const char* n = kMacRomanEncoding[code]) macRomanReverse_.Add(n, code + 1);
    }
    InitDefaultKeyBindings();
    // The glyph names must be in place before RegisterTextEncodings, because its Symbol and
    // ZapfDingbats ranges come from looking these names up.
    FillBuiltinGlyphNames();
    RegisterTextEncodings();

    std::FILE* file = nullptr;
    ByteString name;
    // The search order is the given name, then ostrelrc in the home folder, then the path built
    // from the executable's folder. Only the first file that opens is read.
    if (fileName && fileName[0]) {
        file = OpenRegularFile(fileName);
        if (file) name = ByteString(fileName);
    }
    if (!file) {
        std::unique_ptr<ByteString> home(GetHomeDir());
        AppendToPath(home.get(), "ostrelrc");
        if (home->GetLength() > 0) file = OpenRegularFile(home->GetCString());
        if (file) name = *home;
    }
    if (!file) {
        ByteString dir(ExecutableDir().c_str());
        AppendToPath(&dir, "/usr/local/etc/ostrelrc");
        if (dir.GetLength() > 0) file = OpenRegularFile(dir.GetCString());
        if (file) name = dir;
    }
    if (file) {
        ReadSettingsFile(file, name);
        std::fclose(file);
    }
}

LibrarySettings::~LibrarySettings() {
    // Each encoding is reference counted. GetTextEncoding adds a reference for each caller, and
    // this drops the settings object's own.
    for (TextEncodingMap* m : textEncodings_) m->Release();
}

void LibrarySettings::RegisterTextEncodings() {
    using Range = TextEncodingMap::Range;
    // Latin1 and ASCII7: the characters each encoding holds as they are.
    std::vector<Range> latin1 = {
        {0x0A, 0x0A, 0x0A, 1}, {0x0D, 0x0D, 0x0D, 1}, {0x20, 0x7E, 0x20, 1}, {0xA0, 0xFF, 0xA0, 1}};
    std::vector<Range> ascii7 = {
        {0x0A, 0x0A, 0x0A, 1}, {0x0D, 0x0D, 0x0D, 1}, {0x20, 0x7E, 0x20, 1}};
    // Symbol and ZapfDingbats: the Unicode values of their built-in encodings'
    // glyph names, one range per code.
    auto fromEncoding = [this](const char* const* enc) {
        std::vector<Range> ranges;
        for (unsigned code = 0; code < 256; ++code) {
            // Codes without a glyph name and names without a Unicode value are left out.
            if (!enc[code]) continue;
            int u = nameToUnicode_.Lookup(enc[code]);
            if (u > 0) ranges.push_back(Range{unsigned(u), unsigned(u), code, 1});
        }
        return ranges;
    };
    textEncodings_.push_back(TextEncodingMap::MakeResident("Latin1", latin1, false));
    textEncodings_.push_back(TextEncodingMap::MakeResident("ASCII7", ascii7, false));
    textEncodings_.push_back(
        TextEncodingMap::MakeResident("Symbol", fromEncoding(kSymbolEncoding), false));
    textEncodings_.push_back(
        TextEncodingMap::MakeResident("ZapfDingbats", fromEncoding(kZapfDingbatsEncoding), false));
    textEncodings_.push_back(
        TextEncodingMap::MakeFunction("UTF-8", &TextEncodingMap::ToUtf8, true));
    textEncodings_.push_back(
        TextEncodingMap::MakeFunction("UCS-2", &TextEncodingMap::ToUcs2, true));
}

// A match adds a reference that the caller must release. An unknown name returns null. This has
// its own lock, separate from mainLock_.
TextEncodingMap* LibrarySettings::GetTextEncoding(const std::string& name) const {
    std::lock_guard<std::recursive_mutex> lock(textEncodingLock_);
    for (TextEncodingMap* m : textEncodings_) {
        if (m->GetName() == name) {
            m->AddRef();
            return m;
        }
    }
    return nullptr;
}

int LibrarySettings::GetMacRomanCode(const char* name) const {
    return macRomanReverse_.Lookup(name) - 1;
}

ToUnicodeMap* LibrarySettings::GetCidToUnicode(const std::string& collection) const {
    std::lock_guard<std::recursive_mutex> lock(mainLock_);
    // Parsed maps are cached by collection. A failed parse is not cached, so it is tried again on
    // each call.
    if (ToUnicodeMap* m = cidToUnicodeCache_.Find(collection)) return m;
    auto it = cidToUnicodes_.find(collection);
    if (it == cidToUnicodes_.end()) return nullptr;
    ToUnicodeMap* m = ToUnicodeMap::ParseCidToUnicodeFile(it->second.c_str(), collection.c_str());
    if (m) cidToUnicodeCache_.Add(m);
    return m;
}

ToUnicodeMap* LibrarySettings::GetUnicodeToUnicode(const std::string& fontName) const {
    std::lock_guard<std::recursive_mutex> lock(mainLock_);
    for (const auto& entry : unicodeToUnicodes_) {
        // The first entry in file order whose key is part of the font name decides. The cache is
        // keyed by file name, so entries that name the same file share one map. If the parse
        // fails, null is returned without trying later entries.
        if (fontName.find(entry.first) == std::string::npos) continue;
        if (ToUnicodeMap* m = unicodeToUnicodeCache_.Find(entry.second)) return m;
        ToUnicodeMap* m = ToUnicodeMap::ParseUnicodeToUnicodeFile(entry.second.c_str());
        if (m) unicodeToUnicodeCache_.Add(m);
        return m;
    }
    return nullptr;
}

CMapTable* LibrarySettings::GetCMap(const std::string& collection,
                                    const std::string& cMapName) const {
    std::lock_guard<std::recursive_mutex> lock(cMapLock_);
    return cMapCache_.Get(collection, cMapName);
}

void LibrarySettings::InitDefaultKeyBindings() {
    // Nothing here acts on key bindings; the defaults give bind and unbind a
    // list to work on.
    auto& b = recorded_.keyBindings;
    // Codes kKeyTab + 6 to kKeyTab + 9 are home, end, pgup and pgdn, following the order of
    // kNamedKeys.
    b.push_back(KeyBinding{kKeyTab + 6, 0, 0, {"scrollToTopLeft"}});      // home
    b.push_back(KeyBinding{kKeyTab + 7, 0, 0, {"scrollToBottomRight"}});  // end
    b.push_back(KeyBinding{kKeyTab + 8, 0, 0, {"pageUp"}});               // pgup
    b.push_back(KeyBinding{kKeyTab + 9, 0, 0, {"pageDown"}});             // pgdn
    b.push_back(KeyBinding{32, 0, 0, {"pageDown"}});                      // space
    b.push_back(KeyBinding{'q', 0, 0, {"quit"}});
    b.push_back(KeyBinding{'f', kModCtrl, 0, {"find"}});
    b.push_back(KeyBinding{kMousePress + 1, 0, 0, {"startSelection"}});
    b.push_back(KeyBinding{kMouseRelease + 1, 0, 0, {"endSelection", "followLink"}});
}

void LibrarySettings::FillBuiltinGlyphNames() {
    for (int i = 0; i < kGlyphNameTableSize; ++i) {
        nameToUnicode_.Add(kGlyphNameTable[i].name, kGlyphNameTable[i].unicode);
    }
}

void LibrarySettings::ReadSettingsFile(std::FILE* file, const ByteString& fileName) {
    struct stat st;
    if (fstat(fileno(file), &st) == 0) {
        openFiles_.emplace_back(st.st_dev, st.st_ino);
    } else {
        // Without an identity the file still counts toward the depth limit.
        openFiles_.emplace_back(~0ull, openFiles_.size());
    }
    FileReader reader(this, fileName);
    char buf[512];
    int lineNum = 1;
    while (ReadFileLine(buf, sizeof(buf), file)) {
        reader.ParseLine(buf, lineNum);
        ++lineNum;
    }
    // The entry is removed once the file is read, so the same file may be included again on a
    // later line without counting as a loop.
    openFiles_.pop_back();
}

std::FILE* LibrarySettings::OpenCMapFile(const ByteString* collection,
                                         const ByteString* cMapName) const {
    // Only the CMap name becomes part of a path. The collection is only used as a key to look up
    // folders.
    if (!collection || !IsSafeFileComponent(cMapName)) return nullptr;
    std::lock_guard<std::recursive_mutex> lock(mainLock_);
    auto it = cMapDirs_.find(std::string(collection->Data(), collection->GetLength()));
    if (it == cMapDirs_.end()) return nullptr;
    for (const std::string& dir : it->second) {
        if (std::FILE* f = OpenInDir(dir, cMapName->GetCString(), "rb")) return f;
    }
    return nullptr;
}

std::FILE* LibrarySettings::OpenToUnicodeFile(const ByteString* name) const {
    if (!IsSafeFileComponent(name)) return nullptr;
    std::lock_guard<std::recursive_mutex> lock(mainLock_);
    for (const std::string& dir : toUnicodeDirs_) {
        if (std::FILE* f = OpenInDir(dir, name->GetCString(), "rb")) return f;
    }
    return nullptr;
}

ByteString* LibrarySettings::FindFontFile(const ByteString* fontName,
                                          const char* const* extensions) const {
    if (!IsSafeFileComponent(fontName) || !extensions) return nullptr;
    // The font name is converted from Latin-1 to UTF-8 before it is joined to a folder. Every
    // extension is tried in each folder before the next folder, and the extension list ends with a
    // null.
    std::unique_ptr<ByteString> utf8(Latin1ToUtf8(fontName));
    std::lock_guard<std::recursive_mutex> lock(mainLock_);
    for (const std::string& dir : fontDirs_) {
        for (int i = 0; extensions[i]; ++i) {
            ByteString* path = new ByteString(dir.c_str());
            AppendToPath(path, utf8->GetCString());
            path->AppendCString(extensions[i]);
            if (path->GetLength() > 0) {
                // The file is opened only to test that it exists and is closed at once. The caller
                // owns the returned path.
                if (std::FILE* f = OpenFileUtf8(path->GetCString(), "rb")) {
                    std::fclose(f);
                    return path;
                }
            }
            delete path;
        }
    }
    return nullptr;
}

ByteString* LibrarySettings::GetCidToUnicodeFile(const ByteString* collection) const {
    if (!collection) return nullptr;
    std::lock_guard<std::recursive_mutex> lock(mainLock_);
    auto it = cidToUnicodes_.find(std::string(collection->Data(), collection->GetLength()));
    if (it == cidToUnicodes_.end()) return nullptr;
    // The caller owns the new copy. An unknown collection returns null.
    return ByteString::CreateFromBytes(it->second.data(), static_cast<int>(it->second.size()));
}

ByteString* LibrarySettings::GetUnicodeToUnicodeFile(const ByteString* fontName) const {
    if (!fontName) return nullptr;
    const std::string font(fontName->Data(), fontName->GetLength());
    std::lock_guard<std::recursive_mutex> lock(mainLock_);
    for (const auto& entry : unicodeToUnicodes_) {
        // This uses the same first-substring rule as GetUnicodeToUnicode.
        if (font.find(entry.first) != std::string::npos) {
            return ByteString::CreateFromBytes(entry.second.data(),
                                               static_cast<int>(entry.second.size()));
        }
    }
    return nullptr;
}

std::vector<std::string> LibrarySettings::GetCMapDirs(const std::string& collection) const {
    std::lock_guard<std::recursive_mutex> lock(mainLock_);
    auto it = cMapDirs_.find(collection);
    // Copies are returned, so callers do not keep using the lists after the lock is released.
    return it == cMapDirs_.end() ? std::vector<std::string>() : it->second;
}

std::vector<std::string> LibrarySettings::GetToUnicodeDirs() const {
    std::lock_guard<std::recursive_mutex> lock(mainLock_);
    return toUnicodeDirs_;
}

std::vector<std::string> LibrarySettings::GetFontDirs() const {
    std::lock_guard<std::recursive_mutex> lock(mainLock_);
    return fontDirs_;
}

RecordedSettings LibrarySettings::GetRecorded() const {
    std::lock_guard<std::recursive_mutex> lock(mainLock_);
    return recorded_;
}
