// Settings files: the configuration as a serialization archive (text, XML or binary),
// saved atomically and loaded with exact detection of the form.
#include <cerrno>
#include <cmath>
#include <cstring>
#include <istream>
#include <sstream>
#include <streambuf>
#include <type_traits>
#include <vector>

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/binary_iarchive.hpp>
#include <boost/archive/binary_oarchive.hpp>
#include <boost/archive/text_iarchive.hpp>
#include <boost/archive/text_oarchive.hpp>
#include <boost/archive/xml_archive_exception.hpp>
#include <boost/archive/xml_iarchive.hpp>
#include <boost/archive/xml_oarchive.hpp>
#include <boost/serialization/binary_object.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/split_free.hpp>
#include <boost/serialization/split_member.hpp>
#include <boost/serialization/string.hpp>
#include <boost/thread/locks.hpp>

#include "config/AtomicFile.h"
#include "config/ConfigFields.h"
#include "config/ConfigLog.h"
#include "config/IconPicture.h"
#include "config/IconRegistry.h"
#include "config/KompaxConfig.h"

namespace Orvane {

namespace {

const char kSignature[] = "serialization::archive";
constexpr std::size_t kSignatureLength = sizeof kSignature - 1;
constexpr std::size_t kHeadSize = 1024;

// A read-only stream buffer over bytes in memory that knows how many are left.
class MemoryBuffer : public std::streambuf {
public:
    explicit MemoryBuffer(const std::string& bytes) {
        char* p = const_cast<char*>(bytes.data());
        setg(p, p, p + bytes.size());
    }
    std::size_t Left() const { return static_cast<std::size_t>(egptr() - gptr()); }
    const char* Position() const { return gptr(); }
};

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// What the item loaders need of the stream under the archive being read.
struct LoadContext {
    MemoryBuffer* buffer = nullptr;
    std::istream* stream = nullptr;
};
thread_local LoadContext* currentLoad = nullptr;

class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::size_t BytesLeft() {
    return currentLoad != nullptr ? currentLoad->buffer->Left() : 0;
}

// Byte strings. XML reads them as text (bounded by the file); text and binary archives
// carry a length, which is checked against the bytes left before anything is allocated.
// The layout is the one the archives write for std::string.
void LoadBytes(boost::archive::xml_iarchive& ar, const char* name, std::string& s) {
    ar >> boost::serialization::make_nvp(name, s);
}

void LoadBytes(boost::archive::text_iarchive& ar, const char*, std::string& s) {
    std::size_t size = 0;
    ar >> size;
    currentLoad->stream->get();  // the blank between length and text
    if (size > BytesLeft()) throw FormatError("a text length runs past the end of the file");
    s.assign(size, '\0');
    if (size > 0 && !currentLoad->stream->read(&s[0], static_cast<std::streamsize>(size)))
        throw FormatError("the file ends inside a text");
}

void LoadBytes(boost::archive::binary_iarchive& ar, const char*, std::string& s) {
    std::size_t size = 0;
    ar >> size;
    if (size > BytesLeft()) throw FormatError("a text length runs past the end of the file");
    s.assign(size, '\0');
    if (size > 0) ar.load_binary(&s[0], size);
}

template <class Archive>
void SaveBytes(Archive& ar, const char* name, const std::string& s) {
    ar << boost::serialization::make_nvp(name, s);
}

// The interned string as a class of its own with one item "String".
struct ArchivedRString {
    RString* value;
    template <class Archive>
    void save(Archive& ar, unsigned) const {
        SaveBytes(ar, "String", std::string(value->SafeCStr()));
    }
    template <class Archive>
    void load(Archive& ar, unsigned) {
        std::string text;
        LoadBytes(ar, "String", text);
        *value = RString(text);
    }
    BOOST_SERIALIZATION_SPLIT_MEMBER()
};

// The quantity: "Value" in its own unit, "Unit" as the unit table prints it.
struct ArchivedQuantity {
    Quantity* value;
    template <class Archive>
    void save(Archive& ar, unsigned) const {
        const double number = value->GetValue();
        ar << boost::serialization::make_nvp("Value", number);
        SaveBytes(ar, "Unit", Quantity::UnitName(value->GetUnitPair(), false));
    }
    template <class Archive>
    void load(Archive& ar, unsigned) {
        double number = 0;
        ar >> boost::serialization::make_nvp("Value", number);
        if (!std::isfinite(number)) throw FormatError("a resolution is not a finite number");
        std::string unit;
        LoadBytes(ar, "Unit", unit);
        value->Set(number, Quantity::FindUnit(unit));
    }
    BOOST_SERIALIZATION_SPLIT_MEMBER()
};

std::string FlagsText(const KompaxConfig::FlagSet& flags) {
    std::string text(KompaxConfig::kFlagCount, '0');
    for (int bit = 0; bit < KompaxConfig::kFlagCount; ++bit)
        if (flags.test(static_cast<std::size_t>(bit)))
            text[static_cast<std::size_t>(KompaxConfig::kFlagCount - 1 - bit)] = '1';
    return text;
}

void ApplyFlagsText(const std::string& text, KompaxConfig::FlagSet& flags) {
    if (text.empty()) return;
    const std::string used = text.substr(0, KompaxConfig::kFlagCount);
    KompaxConfig::FlagSet read;
    for (std::size_t i = 0; i < used.size(); ++i) {
        const char c = used[used.size() - 1 - i];
        if (c != '0' && c != '1') throw FormatError("the flags hold a character other than 0 or 1");
        read.set(i, c == '1');
    }
    flags = read;
}

// The configuration's 33 items: the stored fields in their table's order, then the icon's size
// and bytes and the flags. Those three are no members: the icon's bytes are the registry's
// picture under IconName, and the flags are written as a text of digits.
struct ArchivedConfig {
    KompaxConfig* config;
    std::string iconPng;  // for saving

    template <class Archive>
    static void Strings(Archive& ar, const char* name, RString& value) {
        if constexpr (Archive::is_saving::value) {
            const ArchivedRString wrapped{&value};
            ar << boost::serialization::make_nvp(name, wrapped);
        } else {
            ArchivedRString wrapped{&value};
            ar >> boost::serialization::make_nvp(name, wrapped);
        }
    }
    template <class Archive>
    static void Quantities(Archive& ar, const char* name, Quantity& value) {
        if constexpr (Archive::is_saving::value) {
            const ArchivedQuantity wrapped{&value};
            ar << boost::serialization::make_nvp(name, wrapped);
        } else {
            ArchivedQuantity wrapped{&value};
            ar >> boost::serialization::make_nvp(name, wrapped);
        }
    }
    template <class Archive>
    static void Texts(Archive& ar, const char* name, std::string& value) {
        if constexpr (Archive::is_saving::value)
            SaveBytes(ar, name, value);
        else
            LoadBytes(ar, name, value);
    }
    template <class Archive, class Number>
    static void Numbers(Archive& ar, const char* name, Number& value) {
        if constexpr (Archive::is_saving::value)
            ar << boost::serialization::make_nvp(name, value);
        else
            ar >> boost::serialization::make_nvp(name, value);
    }

    // One walk of the fields' table for both directions, so that writing and reading cannot
    // disagree on an item.
    template <class Archive>
    static void Fields(Archive& ar, KompaxConfig& c) {
        for (const ConfigField& field : ConfigFields()) {
            const ConfigMemberRef& m = field.member;
            switch (m.kind) {
                case ConfigMemberRef::kInteger:
                    Numbers(ar, field.name, c.*m.integer);
                    break;
                case ConfigMemberRef::kReal:
                    Numbers(ar, field.name, c.*m.real);
                    break;
                case ConfigMemberRef::kText:
                    Texts(ar, field.name, c.*m.text);
                    break;
                case ConfigMemberRef::kInterned:
                    Strings(ar, field.name, c.*m.interned);
                    break;
                case ConfigMemberRef::kQuantity:
                    Quantities(ar, field.name, c.*m.quantity);
                    break;
                case ConfigMemberRef::kNone:
                    break;
            }
        }
    }

    template <class Archive>
    void save(Archive& ar, unsigned) const {
        using boost::serialization::make_nvp;
        KompaxConfig& c = *config;
        Fields(ar, c);
        const std::int32_t iconSize = static_cast<std::int32_t>(iconPng.size());
        ar << make_nvp("IconSize", iconSize);
        ar << make_nvp("Icon", boost::serialization::make_binary_object(
                                   const_cast<char*>(iconPng.data()), iconPng.size()));
        SaveBytes(ar, "Flags", FlagsText(c.Flags));
    }

    template <class Archive>
    void load(Archive& ar, unsigned) {
        using boost::serialization::make_nvp;
        KompaxConfig& c = *config;
        Fields(ar, c);

        std::int32_t iconSize = 0;
        ar >> make_nvp("IconSize", iconSize);
        if (iconSize < 0 || static_cast<std::size_t>(iconSize) > BytesLeft())
            throw FormatError("the icon size runs past the end of the file");
        std::vector<char> icon(static_cast<std::size_t>(iconSize) + 1);
        ar >> make_nvp("Icon", boost::serialization::make_binary_object(
                                   icon.data(), static_cast<std::size_t>(iconSize)));
        if (iconSize > 0) {
            // Written as PNG; a file from elsewhere may hold any picture the toolkit reads.
            const IconImage image =
                DecodeIconPicture(std::string(icon.data(), static_cast<std::size_t>(iconSize)));
            if (image.IsOk()) {
                const RString name = KompaxConfig::SaveIconToUserDir(image, c.IconName, false);
                if (!name.IsNull()) c.IconName = name;
            }
        }
        std::string flags;
        LoadBytes(ar, "Flags", flags);
        ApplyFlagsText(flags, c.Flags);
    }
    BOOST_SERIALIZATION_SPLIT_MEMBER()
};

template <class OArchive>
bool WriteArchive(const ArchivedConfig& item, std::string& bytes) {
    std::ostringstream out;
    {
        OArchive ar(out, 0);
        ar << boost::serialization::make_nvp("KompaxConfig", item);
    }  // the archive's destructor writes the XML end tags
    if (!out) return false;
    bytes = out.str();
    return true;
}

template <class IArchive>
void ReadArchive(const std::string& bytes, KompaxConfig& config) {
    MemoryBuffer buffer(bytes);
    std::istream in(&buffer);
    LoadContext context{&buffer, &in};
    struct Scope {
        explicit Scope(LoadContext* c) { currentLoad = c; }
        ~Scope() { currentLoad = nullptr; }
    } scope(&context);
    // The XML archive's end-tag check compares the tag read from the file with the
    // expected name past the expected name's end when the file's tag is longer; the
    // names are not checked, so that reading never looks beyond them.
    const unsigned flags = std::is_same<IArchive, boost::archive::xml_iarchive>::value
                               ? static_cast<unsigned>(boost::archive::no_xml_tag_checking)
                               : 0u;
    IArchive ar(in, flags);
    ArchivedConfig item{&config, std::string()};
    ar >> boost::serialization::make_nvp("KompaxConfig", item);
    if constexpr (std::is_same<IArchive, boost::archive::xml_iarchive>::value) {
        // The XML archive reads its closing tag in its destructor, where a failure cannot
        // be reported (it ends the process): check it here, while an error can still be
        // thrown.
        const char* p = buffer.Position();
        const char* end = p + buffer.Left();
        while (p != end && IsBlank(*p)) ++p;
        static const char kClose[] = "</boost_serialization";
        const std::size_t closeLength = sizeof kClose - 1;
        if (static_cast<std::size_t>(end - p) < closeLength ||
            std::memcmp(p, kClose, closeLength) != 0)
            throw FormatError("the file does not end as an archive");
        p += closeLength;
        while (p != end && IsBlank(*p)) ++p;
        if (p == end || *p != '>') throw FormatError("the file does not end as an archive");
    }
}

void ReportReadError(const std::string& where, const std::string& what) {
    ReportConfigError(FormatConfigText(
        TranslateConfigText("Error reading configuration file \"%s\":\n\t%s"), where, what));
}

bool StartsAfterBlanks(const std::string& head, const char* prefix, std::size_t skip = 0) {
    std::size_t i = skip;
    while (i < head.size() &&
           (head[i] == ' ' || head[i] == '\t' || head[i] == '\r' || head[i] == '\n'))
        ++i;
    return head.compare(i, std::strlen(prefix), prefix) == 0;
}

}  // namespace

int KompaxConfig::DetectForm(const std::string& bytes) {
    const std::string head = bytes.substr(0, kHeadSize);
    // Binary: the signature's length as an 8-byte little-endian number, then the signature.
    static const char kBinaryStart[8] = {static_cast<char>(kSignatureLength), 0, 0, 0, 0, 0, 0, 0};
    if (head.size() >= 8 + kSignatureLength &&
        head.compare(0, 8, std::string(kBinaryStart, 8)) == 0 &&
        head.compare(8, kSignatureLength, kSignature) == 0)
        return kFormBinary;
    // Text: the length in decimal, a blank, the signature.
    if (StartsAfterBlanks(head, "22 serialization::archive ")) return kFormText;
    // XML: a declaration and the root element with the signature attribute.
    const std::size_t skip = head.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    if (StartsAfterBlanks(head, "<?xml", skip) &&
        head.find("<boost_serialization signature=\"serialization::archive\"") != std::string::npos)
        return kFormXml;
    if (head.find(kSignature) != std::string::npos) return -1;
    return kFormNone;
}

bool KompaxConfig::SaveToBytes(int form, std::string& bytes) const {
    ArchivedConfig item{const_cast<KompaxConfig*>(this), std::string()};
    IconImage icon;
    if (!IconName.IsEmpty() && GetIconRegistry().Find(VarString(IconName), icon) &&
        !icon.EncodePng(item.iconPng))
        item.iconPng.clear();
    try {
        switch (form) {
            case kFormText:
                return WriteArchive<boost::archive::text_oarchive>(item, bytes);
            case kFormXml:
                return WriteArchive<boost::archive::xml_oarchive>(item, bytes);
            case kFormBinary:
                return WriteArchive<boost::archive::binary_oarchive>(item, bytes);
            default:
                return false;
        }
    } catch (const std::exception&) {
        return false;
    }
}

bool KompaxConfig::Save(const std::filesystem::path& path, int form) {
    if (form != kFormText && form != kFormXml && form != kFormBinary) return false;
    const std::shared_ptr<boost::shared_mutex> mutex = GetMutex();
    // Upgradeable: readers (a runner copying the configuration) go on while the file is
    // written; the fields that saving changes are set under the exclusive lock.
    boost::upgrade_lock<boost::shared_mutex> lock(*mutex);
    std::string bytes;
    if (!SaveToBytes(form, bytes)) return false;
    // The file holds the passwords in the clear: only its owner may read it.
    if (WriteFileAtomically(path, bytes, 0600) != 0) return false;
    boost::upgrade_to_unique_lock<boost::shared_mutex> exclusive(lock);
    FileFormat = form;
    SettingsFile = path;
    return true;
}

std::shared_ptr<KompaxConfig> KompaxConfig::LoadForm(const std::string& bytes, int form,
                                                     const std::string& where) {
    // Only bytes laid out as the form are given to its archive: the archives read their
    // header's signature with an unchecked length.
    if (DetectForm(bytes) != form) {
        ReportReadError(where, "the file is not an archive of this form");
        return nullptr;
    }
    auto config = std::make_shared<KompaxConfig>();
    try {
        switch (form) {
            case kFormText:
                ReadArchive<boost::archive::text_iarchive>(bytes, *config);
                break;
            case kFormXml:
                ReadArchive<boost::archive::xml_iarchive>(bytes, *config);
                break;
            case kFormBinary:
                ReadArchive<boost::archive::binary_iarchive>(bytes, *config);
                break;
            default:
                ReportReadError(where, "unknown archive form");
                return nullptr;
        }
    } catch (const std::exception& e) {
        ReportReadError(where, e.what());
        return nullptr;
    }
    config->FileFormat = form;
    return config;
}

namespace {

KompaxConfig::LoadOutcome LoadOneForm(const std::filesystem::path& path, int form,
                                      std::shared_ptr<KompaxConfig>& out) {
    out.reset();
    std::string bytes;
    const int error = ReadFileLimited(path, kMaxSettingsFileSize, bytes);
    if (error != 0) {
        ReportReadError(path.string(),
                        error == EFBIG ? "the file is too large" : std::strerror(error));
        return KompaxConfig::kFailedReported;
    }
    // LoadForm reports every failure it answers.
    out = KompaxConfig::LoadForm(bytes, form, path.string());
    if (!out) return KompaxConfig::kFailedReported;
    out->SettingsFile = path;
    return KompaxConfig::kLoaded;
}

}  // namespace

KompaxConfig::LoadOutcome KompaxConfig::LoadText(const std::filesystem::path& path,
                                                 std::shared_ptr<KompaxConfig>& out) {
    return LoadOneForm(path, kFormText, out);
}

KompaxConfig::LoadOutcome KompaxConfig::LoadXml(const std::filesystem::path& path,
                                                std::shared_ptr<KompaxConfig>& out) {
    return LoadOneForm(path, kFormXml, out);
}

KompaxConfig::LoadOutcome KompaxConfig::LoadBinary(const std::filesystem::path& path,
                                                   std::shared_ptr<KompaxConfig>& out) {
    return LoadOneForm(path, kFormBinary, out);
}

std::shared_ptr<KompaxConfig> KompaxConfig::LoadBytes(const std::string& bytes,
                                                      const std::string& where) {
    const int form = DetectForm(bytes);
    if (form == kFormNone) return ImportVersion4Bytes(bytes, where);
    if (form < 0) {
        ReportReadError(where, "the archive signature is not in a known layout");
        return nullptr;
    }
    return LoadForm(bytes, form, where);
}

std::shared_ptr<KompaxConfig> KompaxConfig::Load(const std::filesystem::path& path) {
    std::string bytes;
    const int error = ReadFileLimited(path, kMaxSettingsFileSize, bytes);
    if (error != 0) {
        ReportReadError(path.string(),
                        error == EFBIG ? "the file is too large" : std::strerror(error));
        return nullptr;
    }
    std::shared_ptr<KompaxConfig> config = LoadBytes(bytes, path.string());
    if (config) config->SettingsFile = path;
    return config;
}

}  // namespace Orvane
