/*
 * Turns PDF action dictionaries and explicit destination arrays into LinkAction objects and
 * LinkDestination records, reporting malformed input as syntax warnings instead of failing.
 * ParseLinkAction reads the S name and passes the relevant entries to the matching constructor.
 * Each constructor fills only what it could read, and an action whose IsValid answers false is
 * discarded. GoTo and GoToR share ParseActionDestination, and file references go through
 * LinkFileSpecToName, which rewrites slash paths into Windows form.
 */
#include "pdf/graphics/LinkActions.h"

#include <cctype>
#include <string>

#include "pdf/core/LibraryError.h"
#include "pdf/core/PdfObject.h"
#include "pdf/core/Stream.h"

namespace {

// Reads a destination's position value: a number sets it, null leaves it unchanged.
// Answers false for anything else.
bool ReadPosition(PdfObject* array, int index, double* value, bool* change) {
    PdfObject item;
    array->ArrayGet(index, &item);
    bool ok = true;
    if (item.IsNumber()) {
        *value = item.GetNumber();
        if (change) *change = true;
    } else if (item.IsNull()) {
        if (change) *change = false;
    } else {
        ok = false;
    }
    item.Free();
    return ok;
}

void BadPosition() {
    ReportLibraryError(errSyntaxWarning, -1, "Bad annotation destination position");
}

void TooShort() {
    ReportLibraryError(errSyntaxWarning, -1, "Annotation destination array is too short");
}

// A destination (name, string or explicit array) for GoTo and GoToR.
void ParseActionDestination(PdfObject* destination, std::unique_ptr<LinkDestination>* dest,
                            std::unique_ptr<ByteString>* name) {
    // A name or string stays a named destination for later lookup, and only an array is resolved
    // here. An invalid array leaves both outputs empty, so the owning action reports itself
    // invalid.
    if (destination->IsName()) {
        name->reset(ByteString::CreateFromCString(destination->GetName()));
    } else if (destination->IsString()) {
        name->reset(ByteString::CreateCopy(destination->GetString()));
    } else if (destination->IsArray()) {
        auto parsed = std::make_unique<LinkDestination>(destination);
        if (parsed->IsValid()) *dest = std::move(parsed);
    } else {
        ReportLibraryError(errSyntaxWarning, -1, "Illegal annotation destination");
    }
}

// Windows form of a file name that begins with "/".
std::string WindowsPath(const std::string& name) {
    // Only names that start with a slash are rewritten; anything else, including the empty string,
    // is returned unchanged.
    if (name.empty() || name[0] != '/') return name;
    std::string out;
    size_t from = 0;  // where the slash conversion starts in out
    // A doubled leading slash just loses the first slash: "//x/y" becomes "/x/y", and after
    // conversion "\x\y".
    if (name.size() >= 2 && name[1] == '/') {
        out = name.substr(1);
    } else if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[1])) &&
               (name.size() == 2 || name[2] == '/')) {
        // A lone drive letter: "/c/docs/a.pdf" gives "c:/docs/a.pdf", and from = 2 keeps "c:" out
        // of the slash loop, giving "c:\docs\a.pdf"; "/c" alone gives "c:".
        out = std::string(1, name[1]) + ":" + name.substr(2);
        from = 2;
    } else {
        // A later slash not preceded by a backslash marks a server path, so "/server/share/a.pdf"
        // ends as "\\server\share\a.pdf". Without one, "/abc" is kept and ends as "\abc".
        bool network = false;
        for (size_t i = 2; i < name.size(); ++i) {
            if (name[i] == '/' && name[i - 1] != '\\') {
                network = true;
                break;
            }
        }
        if (network) {
            out = "\\\\" + name.substr(1);
            from = 2;
        } else {
            out = name;
        }
    }
    std::string result = out.substr(0, from);
    for (size_t i = from; i < out.size(); ++i) {
        // A backslash followed by a slash becomes a literal slash and the backslash is dropped;
        // every other slash becomes a backslash.
        if (out[i] == '\\' && i + 1 < out.size() && out[i + 1] == '/') {
            result += '/';
            ++i;
        } else if (out[i] == '/') {
            result += '\\';
        } else {
            result += out[i];
        }
    }
    return result;
}

}  // namespace

ByteString* LinkFileSpecToName(PdfObject* fileSpec) {
    ByteString* name = nullptr;
    // A dictionary prefers its DOS string and falls back to F; any other object type yields no
    // name.
    if (fileSpec->IsString()) {
        name = ByteString::CreateCopy(fileSpec->GetString());
    } else if (fileSpec->IsDict()) {
        PdfObject entry;
        fileSpec->DictLookup("DOS", &entry);
        if (entry.IsString()) {
            name = ByteString::CreateCopy(entry.GetString());
        } else {
            entry.Free();
            fileSpec->DictLookup("F", &entry);
            if (entry.IsString()) name = ByteString::CreateCopy(entry.GetString());
        }
        entry.Free();
    }
    if (!name) {
        ReportLibraryError(errSyntaxWarning, -1, "Illegal file spec in link");
        return nullptr;
    }
    const std::string converted =
        WindowsPath(std::string(name->GetCString(), size_t(name->GetLength())));
    // The intermediate copy is released here; the caller owns the returned string.
    delete name;
    return ByteString::CreateFromBytes(converted.data(), int(converted.size()));
}

LinkDestination::LinkDestination(PdfObject* array) {
    Parse(array);
}

void LinkDestination::Parse(PdfObject* a) {
    // Cleared first so that every early return below leaves the destination invalid.
    valid_ = false;
    const int length = a->ArrayGetLength();
    if (length < 2) {
        TooShort();
        return;
    }
    PdfObject page;
    // NoFetch keeps an indirect page reference as a reference instead of resolving it, so IsRef
    // can see it.
    a->ArrayGetNoFetch(0, &page);
    if (page.IsInt()) {
        // An integer is a 0-based page index stored 1-based, so 0 becomes 1.
        pageIsRef_ = false;
        // Page indexes are bounded so the 1-based number cannot overflow.
        pageNumber_ = page.GetInt() < 0x7fffffff ? page.GetInt() + 1 : page.GetInt();
    } else if (page.IsRef()) {
        pageIsRef_ = true;
        pageRefNum_ = page.GetRefNum();
        pageRefGen_ = page.GetRefGen();
    } else {
        page.Free();
        ReportLibraryError(errSyntaxWarning, -1, "Bad annotation destination");
        return;
    }
    page.Free();

    PdfObject kind;
    a->ArrayGet(1, &kind);
    bool ok = true;
    if (kind.IsName("XYZ")) {
        kind_ = destXYZ;
        double* values[] = {&left_, &top_, &zoom_};
        bool* changes[] = {&changeLeft_, &changeTop_, &changeZoom_};
        // Left, top and zoom are optional, and a missing trailing entry only leaves its change
        // flag false. A non-number, non-null entry makes the destination invalid. For example, [p
        // /XYZ 10 null] sets left to 10, keeps top, and leaves changeZoom false.
        for (int i = 0; i < 3; ++i) {
            *changes[i] = false;
            if (length <= 2 + i) continue;
            if (!ReadPosition(a, 2 + i, values[i], changes[i])) {
                BadPosition();
                ok = false;
            }
        }
    } else if (kind.IsName("Fit") || kind.IsName("FitB")) {
        kind_ = kind.IsName("Fit") ? destFit : destFitB;
    } else if (kind.IsName("FitH") || kind.IsName("FitBH") || kind.IsName("FitV") ||
               kind.IsName("FitBV")) {
        const bool horizontal = kind.IsName("FitH") || kind.IsName("FitBH");
        const bool box = kind.IsName("FitBH") || kind.IsName("FitBV");
        kind_ = horizontal ? (box ? destFitBH : destFitH) : (box ? destFitBV : destFitV);
        // A missing parameter makes the destination invalid, but an unreadable one only downgrades
        // it to a plain Fit that stays valid.
        if (length < 3) {
            TooShort();
            ok = false;
        } else if (!ReadPosition(a, 2, horizontal ? &top_ : &left_,
                                 horizontal ? &changeTop_ : &changeLeft_)) {
            BadPosition();
            kind_ = destFit;
        }
    } else if (kind.IsName("FitR")) {
        kind_ = destFitR;
        // Left, bottom, right and top come from entries 2 to 5. A non-number among them downgrades
        // the kind to Fit, yet the remaining numbers are still stored.
        if (length < 6) {
            TooShort();
            ok = false;
        } else {
            double* values[] = {&left_, &bottom_, &right_, &top_};
            for (int i = 0; i < 4; ++i) {
                PdfObject item;
                a->ArrayGet(2 + i, &item);
                if (item.IsNumber()) {
                    *values[i] = item.GetNumber();
                } else {
                    BadPosition();
                    kind_ = destFit;
                }
                item.Free();
            }
        }
    } else {
        ReportLibraryError(errSyntaxWarning, -1, "Unknown annotation destination type");
        ok = false;
    }
    kind.Free();
    valid_ = ok;
}

LinkGoTo::LinkGoTo(PdfObject* destination) {
    ParseActionDestination(destination, &dest_, &name_);
}

LinkGoToR::LinkGoToR(PdfObject* fileSpec, PdfObject* destination) {
    fileName_.reset(LinkFileSpecToName(fileSpec));
    ParseActionDestination(destination, &dest_, &name_);
}

LinkLaunch::LinkLaunch(PdfObject* action) {
    PdfObject file;
    action->DictLookup("F", &file);
    // A present F wins. Only without F is the Win dictionary consulted: its F names the file and
    // its optional P string holds the parameters.
    if (!file.IsNull()) {
        fileName_.reset(LinkFileSpecToName(&file));
    } else {
        PdfObject win;
        action->DictLookup("Win", &win);
        if (win.IsDict()) {
            PdfObject entry;
            win.DictLookup("F", &entry);
            fileName_.reset(LinkFileSpecToName(&entry));
            entry.Free();
            win.DictLookup("P", &entry);
            if (entry.IsString()) parameters_.reset(ByteString::CreateCopy(entry.GetString()));
            entry.Free();
        } else {
            ReportLibraryError(errSyntaxWarning, -1, "Bad launch-type link action");
        }
        win.Free();
    }
    file.Free();
}

LinkURI::LinkURI(PdfObject* uri, const ByteString* baseUri) {
    if (!uri->IsString()) {
        ReportLibraryError(errSyntaxWarning, -1, "Illegal URI-type link");
        return;
    }
    const ByteString* text = uri->GetString();
    bool absolute = false;
    for (int i = 0; i < text->GetLength(); ++i) {
        const char c = text->GetChar(i);
        if (c == '/') break;
        if (c == ':') {
            absolute = true;
            break;
        }
    }
    if (!baseUri || absolute) {
        uri_.reset(ByteString::CreateCopy(text));
        return;
    }
    uri_.reset(ByteString::CreateCopy(baseUri));
    const int n = baseUri->GetLength();
    const char last = n > 0 ? baseUri->GetChar(n - 1) : 0;
    if (last != '/' && last != '?') uri_->AppendChar('/');
    if (text->GetLength() > 0 && text->GetChar(0) == '/')
        uri_->AppendBytes(text->Data() + 1, text->GetLength() - 1);
    else
        uri_->AppendString(text);
}

LinkNamed::LinkNamed(PdfObject* name) {
    if (name->IsName()) name_.reset(ByteString::CreateFromCString(name->GetName()));
}

LinkMovie::LinkMovie(PdfObject* annotation, PdfObject* title) {
    // An Annot reference takes precedence over a title.
    if (annotation->IsRef()) {
        annotRefNum_ = annotation->GetRefNum();
        annotRefGen_ = annotation->GetRefGen();
    } else if (title->IsString()) {
        title_.reset(ByteString::CreateCopy(title->GetString()));
    } else {
        ReportLibraryError(errSyntaxError, -1, "Movie action is missing both the Annot and T keys");
    }
}

LinkJavaScript::LinkJavaScript(PdfObject* action) {
    PdfObject js;
    action->DictLookup("JS", &js);
    if (js.IsString()) {
        script_.reset(ByteString::CreateCopy(js.GetString()));
    } else if (js.IsStream()) {
        // The script is read through a 4096-byte buffer, appended each time the buffer fills and
        // once more for the tail. An empty stream yields an empty but valid script.
        Stream* stream = js.GetStream();
        script_.reset(ByteString::CreateEmpty());
        stream->reset();
        char buffer[4096];
        int n = 0;
        int c;
        while ((c = stream->readByte()) != EOF) {
            buffer[n++] = char(c);
            if (n == int(sizeof buffer)) {
                script_->AppendBytes(buffer, n);
                n = 0;
            }
        }
        script_->AppendBytes(buffer, n);
        stream->close();
    }
    js.Free();
}

LinkUnknown::LinkUnknown(const char* action) {
    if (action) action_.reset(ByteString::CreateFromCString(action));
}

LinkAction* ParseLinkAction(PdfObject* object, const ByteString* baseUri) {
    if (!object->IsDict()) {
        ReportLibraryError(errSyntaxWarning, -1, "Bad annotation action");
        return nullptr;
    }
    PdfObject type;
    object->DictLookup("S", &type);
    std::unique_ptr<LinkAction> action;
    // a and b are scratch objects for whichever entries the chosen branch looks up; both are freed
    // afterwards, whichever branch ran.
    PdfObject a, b;
    if (!type.IsName()) {
        ReportLibraryError(errSyntaxWarning, -1, "Bad annotation action");
    } else if (type.IsName("GoTo")) {
        object->DictLookup("D", &a);
        action = std::make_unique<LinkGoTo>(&a);
    } else if (type.IsName("GoToR")) {
        object->DictLookup("F", &a);
        object->DictLookup("D", &b);
        action = std::make_unique<LinkGoToR>(&a, &b);
    } else if (type.IsName("Launch")) {
        action = std::make_unique<LinkLaunch>(object);
    } else if (type.IsName("URI")) {
        object->DictLookup("URI", &a);
        action = std::make_unique<LinkURI>(&a, baseUri);
    } else if (type.IsName("Named")) {
        object->DictLookup("N", &a);
        action = std::make_unique<LinkNamed>(&a);
    } else if (type.IsName("Movie")) {
        // NoFetch keeps Annot as a reference so LinkMovie can record its object number and
        // generation.
        object->DictLookupNoFetch("Annot", &a);
        object->DictLookup("T", &b);
        action = std::make_unique<LinkMovie>(&a, &b);
    } else if (type.IsName("JavaScript")) {
        action = std::make_unique<LinkJavaScript>(object);
    } else {
        action = std::make_unique<LinkUnknown>(type.GetName());
    }
    a.Free();
    b.Free();
    type.Free();
    // Actions that failed to parse are dropped, so the caller gets either null or a valid action
    // that it owns.
    if (action && !action->IsValid()) action.reset();
    return action.release();
}

LinkAction* ParseLinkDestination(PdfObject* destination) {
    // A bare destination is wrapped as a GoTo action. The result is null unless the destination is
    // a name, a string or a valid array.
    auto action = std::make_unique<LinkGoTo>(destination);
    return action->IsValid() ? action.release() : nullptr;
}
