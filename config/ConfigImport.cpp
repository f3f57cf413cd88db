// Import of the previous version's settings files: an XML dictionary of key paths and
// values, mapped through the table's previous-version paths plus a few keys by hand.
#include <expat.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <vector>

#include "common/Base64.h"
#include "config/AtomicFile.h"
#include "config/ConfigCodecs.h"
#include "config/ConfigLog.h"
#include "config/ConfigMapping.h"
#include "config/ConfigNumbers.h"
#include "config/IconImage.h"
#include "config/IconPicture.h"
#include "config/KompaxConfig.h"

namespace Orvane {

namespace {

// Start refuses a 33rd open element: with 32 frames already on the stack it stops the parse, and
// the whole read fails.
constexpr int kMaxDepth = 32;                   // nesting of elements
// 1u << 20 is 1,048,576 bytes; a longer icon text is skipped without a report, yet the key still
// counts as used.
constexpr std::size_t kMaxIconText = 1u << 20;  // base64 text of the "icon" entry

// Reads the dictionary with expat as the document streams by. Entries are collected and
// kept only when the whole document is well-formed and within the depth bound.
class Version4Reader {
public:
    // The prefix becomes the root element's path, so every key read starts with it and a dot; an
    // empty prefix gives bare keys such as "mode".
    explicit Version4Reader(std::string prefix) : prefix_(std::move(prefix)) {}

    bool Stopped() const { return stopped_; }

    // Fills out only on success; keys of out that the document lacks stay, and equal keys are
    // overwritten.
    bool Read(const std::string& bytes, KompaxConfig::Version4Dictionary& out) {
        XML_Parser parser = XML_ParserCreate("UTF-8");
        if (parser == nullptr) return false;
        XML_SetUserData(parser, this);
        XML_SetElementHandler(parser, &Version4Reader::Start, &Version4Reader::End);
        XML_SetCharacterDataHandler(parser, &Version4Reader::Text);
        parser_ = parser;
        // The whole text is parsed in one final call; a depth stop makes expat return an error,
        // and tooDeep_ is checked besides.
        const bool ok =
            XML_Parse(parser, bytes.data(), static_cast<int>(bytes.size()), 1) == XML_STATUS_OK &&
            !tooDeep_;
        XML_ParserFree(parser);
        if (!ok) return false;
        for (auto& entry : entries_) out[entry.first] = std::move(entry.second);
        return true;
    }

private:
    enum Kind { kRoot, kDictionary, kValue, kIgnored };
    struct Frame {
        Kind kind;
        // Dotted key of the element: under an empty prefix, a "color" dictionary inside an
        // "advanced" one has the path "advanced.color".
        std::string path;
        std::string text;
        bool hasValueAttribute;
    };

    static const char* Attribute(const XML_Char** attributes, const char* name) {
        for (int i = 0; attributes[i] != nullptr; i += 2)
            if (std::strcmp(attributes[i], name) == 0) return attributes[i + 1];
        return nullptr;
    }

    // Each element's frame follows from its parent: below a value or an ignored element, and after
    // a stop, elements are ignored; a named, typed child of the root or of a dictionary becomes a
    // dictionary or a value frame.
    static void XMLCALL Start(void* data, const XML_Char*, const XML_Char** attributes) {
        auto* self = static_cast<Version4Reader*>(data);
        if (self->stack_.size() >= static_cast<std::size_t>(kMaxDepth)) {
            self->tooDeep_ = true;
            XML_StopParser(self->parser_, XML_FALSE);
            return;
        }
        if (self->stack_.empty()) {
            self->stack_.push_back({kRoot, self->prefix_, std::string(), false});
            return;
        }
        const Frame& parent = self->stack_.back();
        if (self->stopped_ || (parent.kind != kRoot && parent.kind != kDictionary)) {
            self->stack_.push_back({kIgnored, std::string(), std::string(), false});
            return;
        }
        const char* name = Attribute(attributes, "name");
        if (name == nullptr) {
            // Stops this level and every enclosing one; entries read so far stay.
            self->stopped_ = true;
            self->stack_.push_back({kIgnored, std::string(), std::string(), false});
            return;
        }
        // For parent path "basic" and name "usage" the key is "basic.usage"; under an empty path
        // the name stands alone.
        const std::string path = parent.path.empty() ? std::string(name) : parent.path + "." + name;
        const char* type = Attribute(attributes, "type");
        // An element with a name but no type is skipped along with its children, without stopping
        // the read.
        if (type == nullptr) {
            self->stack_.push_back({kIgnored, std::string(), std::string(), false});
            return;
        }
        if (std::strcmp(type, "dictionary") == 0) {
            self->stack_.push_back({kDictionary, path, std::string(), false});
            return;
        }
        // Any type other than "dictionary" makes a value; the type itself is not kept, so every
        // value is stored as plain text.
        const char* value = Attribute(attributes, "value");
        Frame frame{kValue, path, value != nullptr ? std::string(value) : std::string(),
                    value != nullptr};
        self->stack_.push_back(std::move(frame));
    }

    static void XMLCALL End(void* data, const XML_Char*) {
        auto* self = static_cast<Version4Reader*>(data);
        if (self->stack_.empty()) return;
        // A path seen twice keeps the value whose element ends last.
        Frame frame = std::move(self->stack_.back());
        self->stack_.pop_back();
        if (frame.kind == kValue)
            self->entries_[frame.path] = VarString(frame.text, VarString::kPlain);
    }

    static void XMLCALL Text(void* data, const XML_Char* text, int length) {
        auto* self = static_cast<Version4Reader*>(data);
        if (self->stack_.empty()) return;
        Frame& frame = self->stack_.back();
        // Text inside a value that has a value attribute is dropped, and so is the text of every
        // other kind of frame.
        if (frame.kind == kValue && !frame.hasValueAttribute)
            frame.text.append(text, static_cast<std::size_t>(length));
    }

    std::string prefix_;
    XML_Parser parser_ = nullptr;
    std::vector<Frame> stack_;
    KompaxConfig::Version4Dictionary entries_;
    bool stopped_ = false;
    bool tooDeep_ = false;
};

bool Has(const KompaxConfig::Version4Dictionary& d, const char* key) {
    return d.find(key) != d.end();
}

bool ReadInt(const KompaxConfig::Version4Dictionary& d, const char* key, std::int32_t& value) {
    auto it = d.find(key);
    if (it == d.end() || it->second.CStr() == nullptr) return false;
    return ParseConfigInt(it->second.CStr(), value);
}

bool StartsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

}  // namespace

bool KompaxConfig::ReadVersion4Dictionary(const std::string& bytes, const std::string& prefix,
                                          Version4Dictionary& dictionary) {
    Version4Reader reader(prefix);
    if (!reader.Read(bytes, dictionary)) return false;
    // False both for a malformed or too deep document, which leaves dictionary untouched, and for
    // a stop, which has already added the entries read before it.
    return !reader.Stopped();
}

KompaxConfig::Version4Dictionary KompaxConfig::ReadVersion4Bytes(const std::string& bytes) {
    Version4Dictionary dictionary;
    // A stop at an element without a name keeps the entries read before it: the import
    // then finds what it needs, or reports each key that is missing.
    static_cast<void>(ReadVersion4Dictionary(bytes, std::string(), dictionary));
    return dictionary;
}

KompaxConfig::Version4Dictionary KompaxConfig::ReadVersion4File(const std::filesystem::path& path) {
    std::string bytes;
    // Any read error, a file that is too large among them, gives an empty dictionary with no
    // report.
    if (ReadFileLimited(path, kMaxSettingsFileSize, bytes) != 0) return Version4Dictionary();
    return ReadVersion4Bytes(bytes);
}

std::shared_ptr<KompaxConfig> KompaxConfig::ImportVersion4(const std::filesystem::path& path) {
    std::string bytes;
    const int error = ReadFileLimited(path, kMaxSettingsFileSize, bytes);
    if (error != 0) {
        ReportConfigError(FormatConfigText(
            TranslateConfigText("Error reading configuration file \"%s\":\n\t%s"), path.string(),
            error == EFBIG ? "the file is too large" : std::strerror(error)));
        return nullptr;
    }
    return ImportVersion4Bytes(bytes, path);
}

std::shared_ptr<KompaxConfig> KompaxConfig::ImportVersion4Bytes(const std::string& bytes,
                                                                const std::filesystem::path& path) {
    auto config = std::make_shared<KompaxConfig>();
    config->Name = RString(path.stem().string());
    config->SettingsFile = path;
    bool failed = false;

    const Version4Dictionary read = ReadVersion4Bytes(bytes);
    auto mode = read.find("mode");
    // Any mode other than "advanced", a missing one included, picks the basic section's security
    // keys.
    const bool advanced = mode != read.end() && std::strcmp(mode->second.CStr(), "advanced") == 0;

    // The security keys of the section that matches the mode lose their section name.
    Version4Dictionary working;
    // Only the mode's section survives: in advanced mode "advanced.security.password" becomes
    // "security.password" (substr(9) drops "advanced.") and "basic.security.password" is dropped;
    // in basic mode substr(6) drops "basic." instead.
    for (const auto& entry : read) {
        const std::string& key = entry.first;
        if (StartsWith(key, "advanced.security")) {
            if (advanced) working[key.substr(9)] = entry.second;
        } else if (StartsWith(key, "basic.security")) {
            if (!advanced) working[key.substr(6)] = entry.second;
        } else {
            working[key] = entry.second;
        }
    }

    // Every key starts out unused and leaves the set when something reads it; what remains is
    // reported at debug level at the end.
    std::set<std::string> leftOver;
    for (const auto& entry : working) leftOver.insert(entry.first);
    // Added after leftOver is filled, so the description row always finds a value, empty when the
    // file has none.
    if (!Has(working, "description")) working["description"] = VarString("", VarString::kPlain);
    // Nothing below reads these keys; erasing them keeps them out of the unused report.
    for (const char* key :
         {"advanced.color.downsampleThreshold", "advanced.monochrome.downsampleThreshold",
          "identifier", "basic.viewer.other", "color"})
        leftOver.erase(key);

    std::int32_t number = 0;
    if (Has(working, "version")) {
        std::int32_t version = 0;
        std::int32_t method = 0;
        // Below version 2 the saving method is shifted up by one: a version 1 file with 0 gets 1,
        // which the next step turns into OutputHandling 0. "version" counts as used even when it
        // is not a number.
        if (ReadInt(working, "version", version) && version < 2 &&
            ReadInt(working, "common.output.savingMethod", method) && method < INT32_MAX)
            working["common.output.savingMethod"] =
                VarString(std::to_string(method + 1), VarString::kPlain);
        leftOver.erase("version");
    }
    // 0 gives KeyLength 40 and 1 gives 128; any other value, or text that is not a number, leaves
    // KeyLength as it was, yet the key still counts as used.
    if (Has(working, "security.compatibility")) {
        if (ReadInt(working, "security.compatibility", number)) {
            if (number == 0) config->KeyLength = 40;
            if (number == 1) config->KeyLength = 128;
        }
        leftOver.erase("security.compatibility");
    }
    // 1 to 3 become OutputHandling 0 to 2; a value outside that stays unused and is reported.
    if (ReadInt(working, "common.output.savingMethod", number) && number >= 1 && number <= 3) {
        config->OutputHandling = number - 1;
        leftOver.erase("common.output.savingMethod");
    }
    // The previous version numbered the compressions its pages offered, from 1.
    if (ReadInt(working, "advanced.monochrome.imageCompression", number)) {
        // For example 2 becomes the name of the CCITT G4 codec; a number outside the range, or
        // text that is not a number, is left for the mapping below as it stands.
        static const std::int32_t kCodes[] = {ETS_COMPRESSION_FLATE, ETS_COMPRESSION_CCITT_G4};
        if (number >= 1 && number <= 2)
            working["advanced.monochrome.imageCompression"] = CodecName(kCodes[number - 1]);
    }
    // The color key feeds both the gray and the color compression rows of the mapping, so one
    // value sets both members.
    if (ReadInt(working, "advanced.color.imageCompression", number)) {
        static const std::int32_t kCodes[] = {ETS_COMPRESSION_FLATE, ETS_COMPRESSION_DCT,
                                              ETS_COMPRESSION_JPX};
        if (number >= 1 && number <= 3)
            working["advanced.color.imageCompression"] = CodecName(kCodes[number - 1]);
    }

    Source source;
    source.dictionary = &working;
    const std::shared_ptr<const ConfigMappingTable> mapping = Mapping();
    // Rows are visited in the Kompax4Path index's order; a key shared by several rows, like the
    // JPEG quality one, is read once per row, and a failure is reported per row without ending the
    // loop, so every bad key shows.
    for (const ConfigMapping& row : mapping->get<Kompax4Path>()) {
        const char* key = row.Path4.SafeCStr();
        if (*key == '\0') continue;
        leftOver.erase(key);
        if (!config->MemberFromSource(row, source)) {
            ReportConfigError(FormatConfigText("Error mapping %s", key));
            failed = true;
        }
    }

    // The icon, the mode flag and the usage are applied only when every mapped key succeeded.
    if (!failed) {
        auto icon = working.find("icon");
        if (icon != working.end()) {
            std::string text;
            const std::string raw = icon->second.CStr() != nullptr ? icon->second.CStr() : "";
            if (raw.size() <= kMaxIconText) {
                for (char c : raw)
                    if (c != '\n' && c != '\r' && c != ' ' && c != '\t') text += c;
                std::string png;
                Base64DecodeString(text, png, false);
                // Any kind of picture the toolkit reads, bounded by its header first.
                const IconImage image = DecodeIconPicture(png);
                if (image.IsOk()) {
                    // A null name from saving leaves IconName as it was, and a picture that does
                    // not decode is skipped without a report.
                    const RString name = SaveIconToUserDir(image, config->Name, false);
                    if (!name.IsNull()) config->IconName = name;
                }
            }
            leftOver.erase("icon");
        }
        auto modeEntry = working.find("mode");
        if (modeEntry != working.end()) {
            const std::string value = modeEntry->second.CStr();
            if (value == "basic") {
                config->SetFlag(AdvancedMode, false);
                leftOver.erase("mode");
            } else if (value == "advanced") {
                config->SetFlag(AdvancedMode, true);
                leftOver.erase("mode");
            } else {
                // An unknown mode is reported but does not fail the import, and it stays in the
                // unused set as well.
                ReportConfigError(FormatConfigText("Invalid value for \"mode\": \"%s\"", value));
            }
        }
        if (ReadInt(working, "basic.usage", number)) {
            // Values 0 to 5 are accepted; any other number fails the whole import, while text that
            // is not a number is merely left unused.
            if (number >= 0 && number <= 5) {
                config->Usage = number;
                leftOver.erase("basic.usage");
            } else {
                failed = true;
            }
        }
    }

    for (const std::string& key : leftOver)
        ReportConfigDebug(FormatConfigText("Didn't use \"%s\"", key));

    if (failed) {
        ReportConfigError(
            FormatConfigText(TranslateConfigText("Error reading configuration file \"%s\":\n\t%s"),
                             path.string(), "not a settings file of this or the previous version"));
        return nullptr;
    }
    config->FileFormat = kFormImported;
    return config;
}

}  // namespace Orvane
