/*
 * Implements the tagged PDF value: each Init method sets kind and fills the matching member of the
 * value union, and returns this so that it can be written as a return expression. Copy and Free
 * keep ownership per kind. Strings, names and commands are owned outright, so they are cloned on
 * copy and freed on free. Arrays, dictionaries and streams are shared through reference counts, so
 * copies add a reference and frees drop one. Accessors check kind first and answer null, zero or a
 * null object on a mismatch. Print writes a PDF-like text form, recursing into arrays and
 * dictionaries.
 */
#include "pdf/core/PdfObject.h"

#include <charconv>
#include <cstring>

#include "pdf/core/ByteString.h"
#include "pdf/core/Mem.h"
#include "pdf/core/PdfArray.h"
#include "pdf/core/PdfDict.h"
#include "pdf/core/Stream.h"

namespace {

// KindName indexes this table by the numeric value of PdfObjectKind, so its order must follow the
// enum's numbering; it holds 14 names, objBool first and objNone last.
const char* const kKindNames[] = {
    "boolean",    "integer", "real", "string", "name",  "null", "array",
    "dictionary", "stream",  "ref",  "cmd",    "error", "eof",  "none",
};

}  // namespace

// Kinds without a payload zero the union through real, so no value left by an earlier kind stays
// in it for the bitwise copy in Copy to carry.
PdfObject* PdfObject::InitNone() {
    kind = objNone;
    value.real = 0;
    return this;
}

PdfObject* PdfObject::InitBool(bool b) {
    kind = objBool;
    value.boolean = b ? 1 : 0;
    return this;
}

PdfObject* PdfObject::InitInt(int i) {
    kind = objInt;
    value.integer = i;
    return this;
}

PdfObject* PdfObject::InitReal(double d) {
    kind = objReal;
    value.real = d;
    return this;
}

// Takes over str. A null str becomes a new empty string, so Copy, Free and Print can always
// dereference value.string.
PdfObject* PdfObject::InitString(ByteString* str) {
    kind = objString;
    value.string = str ? str : ByteString::CreateEmpty();
    return this;
}

// The text is copied, so the caller's buffer may change afterwards (the lexer passes its token
// buffer). A null text gives an empty name.
PdfObject* PdfObject::InitName(const char* text) {
    kind = objName;
    value.name = MemCopyString(text ? text : "");
    return this;
}

PdfObject* PdfObject::InitNull() {
    kind = objNull;
    value.real = 0;
    return this;
}

PdfObject* PdfObject::InitArray(CrossRefTable* table) {
    kind = objArray;
    value.array = new PdfArray(table);
    return this;
}

PdfObject* PdfObject::InitArrayNoXref() {
    return InitArray(nullptr);
}

PdfObject* PdfObject::InitDict(CrossRefTable* table) {
    kind = objDict;
    value.dict = new PdfDict(table);
    return this;
}

// Adds a reference, so the caller keeps its own and must still drop it. A null dict yields a null
// object rather than a dictionary.
PdfObject* PdfObject::InitDictFrom(PdfDict* dict) {
    if (!dict) return InitNull();
    kind = objDict;
    value.dict = dict;
    dict->IncRef();
    return this;
}

// Takes over the caller's reference without addRef, unlike InitDictFrom; Free later releases it. A
// null stream yields a null object.
PdfObject* PdfObject::InitStream(Stream* stream) {
    if (!stream) return InitNull();
    kind = objStream;
    value.stream = stream;
    return this;
}

PdfObject* PdfObject::InitRef(int num, int gen) {
    kind = objRef;
    value.ref = PdfRef{num, gen};
    return this;
}

PdfObject* PdfObject::InitCmd(const char* text) {
    kind = objCmd;
    value.cmd = MemCopyString(text ? text : "");
    return this;
}

PdfObject* PdfObject::InitError() {
    kind = objError;
    value.real = 0;
    return this;
}

PdfObject* PdfObject::InitEOF() {
    kind = objEOF;
    value.real = 0;
    return this;
}

// The bitwise copy comes first, and the cases then replace or pin what it shared. For example,
// copying an array whose count is 1 raises it to 2, and each of the two objects must later be
// freed once before the array is deleted.
PdfObject* PdfObject::Copy(PdfObject* out) const {
    *out = *this;
    switch (kind) {
        case objString:
            out->value.string = value.string->Clone();
            break;
        case objName:
            out->value.name = MemCopyString(value.name);
            break;
        case objCmd:
            out->value.cmd = MemCopyString(value.cmd);
            break;
        case objArray:
            value.array->IncRef();
            break;
        case objDict:
            value.dict->IncRef();
            break;
        case objStream:
            value.stream->addRef();
            break;
        default:
            break;
    }
    return out;
}

// Shared kinds are deleted only when their count falls to 0. The reset to objNone makes a second
// Free of the same object do nothing.
void PdfObject::Free() {
    switch (kind) {
        case objString:
            delete value.string;
            break;
        case objName:
            MemFree(value.name);
            break;
        case objCmd:
            MemFree(value.cmd);
            break;
        case objArray:
            if (value.array->DecRef() == 0) delete value.array;
            break;
        case objDict:
            if (value.dict->DecRef() == 0) delete value.dict;
            break;
        case objStream:
            if (value.stream->release() == 0) delete value.stream;
            break;
        default:
            break;
    }
    kind = objNone;
    value.real = 0;
}

const char* PdfObject::KindName(PdfObjectKind k) {
    int i = static_cast<int>(k);
    // Values outside the table's 14 entries, including negative ones, give "unknown" instead of
    // reading past its end.
    if (i < 0 || i >= static_cast<int>(sizeof(kKindNames) / sizeof(kKindNames[0])))
        return "unknown";
    return kKindNames[i];
}

const char* PdfObject::KindName() const {
    return KindName(kind);
}

bool PdfObject::IsName(const char* text) const {
    return kind == objName && std::strcmp(value.name, text) == 0;
}

bool PdfObject::IsCmd(const char* text) const {
    return kind == objCmd && std::strcmp(value.cmd, text) == 0;
}

bool PdfObject::IsDict(const char* type) const {
    return kind == objDict && value.dict->IsType(type);
}

// An integer is widened to double. Every non-number kind gives 0.0, which cannot be told apart
// from a real 0.
double PdfObject::GetNumber() const {
    if (kind == objInt) return value.integer;
    if (kind == objReal) return value.real;
    return 0.0;
}

int PdfObject::ArrayGetLength() const {
    return kind == objArray ? value.array->length : 0;
}

void PdfObject::ArrayAdd(PdfObject item) {
    if (kind == objArray) {
        value.array->Add(item);
    } else {
        item.Free();  // taken over either way
    }
}

PdfObject* PdfObject::ArrayGet(int i, PdfObject* out, int recursion) const {
    if (kind != objArray) return out->InitNull();
    return value.array->Get(i, out, recursion);
}

PdfObject* PdfObject::ArrayGetNoFetch(int i, PdfObject* out) const {
    if (kind != objArray) return out->InitNull();
    return value.array->GetNoFetch(i, out);
}

int PdfObject::DictGetLength() const {
    return kind == objDict ? value.dict->length : 0;
}

// Takes over both key and val. key must come from the Mem allocator, because when this is not a
// dictionary it is released with MemFree.
void PdfObject::DictAdd(char* key, PdfObject val) {
    if (kind == objDict) {
        value.dict->Add(key, val);
    } else {
        MemFree(key);
        val.Free();
    }
}

void PdfObject::DictSet(char* key, PdfObject val) {
    if (kind == objDict) {
        value.dict->Set(key, val);
    } else {
        MemFree(key);
        val.Free();
    }
}

void PdfObject::DictRemove(const char* key) {
    if (kind == objDict) value.dict->Remove(key);
}

bool PdfObject::DictIsType(const char* type) const {
    return IsDict(type);
}

PdfObject* PdfObject::DictLookup(const char* key, PdfObject* out, int recursion) const {
    if (kind != objDict) return out->InitNull();
    return value.dict->Lookup(key, out, recursion);
}

PdfObject* PdfObject::DictLookupNoFetch(const char* key, PdfObject* out) const {
    if (kind != objDict) return out->InitNull();
    return value.dict->LookupNoFetch(key, out);
}

const char* PdfObject::DictKeyAt(int i) const {
    return kind == objDict ? value.dict->KeyAt(i) : nullptr;
}

PdfObject* PdfObject::DictValueAt(int i, PdfObject* out) const {
    if (kind != objDict) return out->InitNull();
    return value.dict->ValueAt(i, out);
}

PdfObject* PdfObject::DictValueAtNoFetch(int i, PdfObject* out) const {
    if (kind != objDict) return out->InitNull();
    return value.dict->ValueAtNoFetch(i, out);
}

PdfDict* PdfObject::StreamGetDict() const {
    return kind == objStream ? value.stream->getStreamDict() : nullptr;
}

// A stream without a dictionary, a missing Length and a non-integer Length such as a real all give
// 0.
int PdfObject::GetStreamLengthEntry() const {
    PdfDict* dict = StreamGetDict();
    if (!dict) return 0;
    PdfObject length;
    dict->Lookup("Length", &length);
    int n = length.IsInt() ? length.GetInt() : 0;
    length.Free();
    return n;
}

void PdfObject::Print(std::FILE* file) const {
    switch (kind) {
        case objBool:
            std::fputs(value.boolean ? "true" : "false", file);
            break;
        case objInt:
            std::fprintf(file, "%d", value.integer);
            break;
        case objReal: {
            // "%g" of the classic locale, whatever locale the process runs in.
            char buf[64];
            // Precision 6 in general form matches "%g". For example 0.1 prints "0.1" and 1234567.0
            // prints "1.23457e+06"; res.ptr marks the end, since to_chars writes no terminator.
            auto res =
                std::to_chars(buf, buf + sizeof(buf), value.real, std::chars_format::general, 6);
            std::fwrite(buf, 1, static_cast<std::size_t>(res.ptr - buf), file);
            break;
        }
        case objString:
            std::fputc('(', file);
            // The bytes are written as they are, with GetLength as their count, so zero bytes
            // inside the string are kept.
            std::fwrite(value.string->GetCString(), 1,
                        static_cast<std::size_t>(value.string->GetLength()), file);
            std::fputc(')', file);
            break;
        case objName:
            std::fprintf(file, "/%s", value.name);
            break;
        case objNull:
            std::fputs("null", file);
            break;
        case objArray: {
            std::fputc('[', file);
            const PdfArray* a = value.array;
            for (int i = 0; i < a->length; ++i) {
                if (i > 0) std::fputc(' ', file);
                // Items are printed as stored, without fetching, so a reference prints as "num gen
                // R".
                a->items[i].Print(file);
            }
            std::fputc(']', file);
            break;
        }
        case objDict: {
            std::fputs("<<", file);
            const PdfDict* d = value.dict;
            for (int i = 0; i < d->length; ++i) {
                // Each entry prints as its key after a slash, followed by its value printed by the
                // same method.
                std::fprintf(file, " /%s ", d->entries[i].key);
                d->entries[i].value.Print(file);
            }
            std::fputs(" >>", file);
            break;
        }
        case objStream:
            std::fputs("<stream>", file);
            break;
        case objRef:
            std::fprintf(file, "%d %d R", value.ref.num, value.ref.gen);
            break;
        case objCmd:
            std::fputs(value.cmd, file);
            break;
        case objError:
            std::fputs("<error>", file);
            break;
        case objEOF:
            std::fputs("<EOF>", file);
            break;
        case objNone:
            std::fputs("<none>", file);
            break;
    }
}
