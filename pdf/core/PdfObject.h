// The tagged PDF value: one value of one of fourteen kinds, plus the number and
// generation of the indirect object it was fetched as.
//
// A PdfObject is a plain record released explicitly: nothing is freed when a
// holder goes out of scope; its owner calls Free. Assignment (and the C++ copy
// constructor) transfers the value without counting, so exactly one of the two
// holders may be freed afterwards; only Copy makes an independent holder.
// Strings, names and commands belong to their holder; arrays, dictionaries and
// streams are shared by reference counts.
#pragma once

#include <cstdio>

class ByteString;
class PdfArray;
class PdfDict;
class Stream;
class CrossRefTable;

enum PdfObjectKind : int {
    objBool = 0,
    objInt = 1,
    objReal = 2,
    objString = 3,
    objName = 4,
    objNull = 5,
    objArray = 6,
    objDict = 7,
    objStream = 8,
    objRef = 9,
    objCmd = 10,
    objError = 11,
    objEOF = 12,
    objNone = 13,
};

struct PdfRef {
    int num;
    int gen;
};

struct PdfObject {
    // Kind none, origin (-1, 0).
    PdfObject() { InitNone(); }

    // The Init operations set kind and value only, never the origin. They do
    // not release a previous value: Free first when the holder held one.
    // Each returns this.
    PdfObject* InitNone();
    PdfObject* InitBool(bool b);
    PdfObject* InitInt(int i);
    PdfObject* InitReal(double d);
    // Takes over str (heap ByteString, deleted by Free).
    PdfObject* InitString(ByteString* str);
    // Copies text (without the leading "/").
    PdfObject* InitName(const char* text);
    PdfObject* InitNull();
    // A new empty array or dictionary (count 1) bound to table (may be null).
    PdfObject* InitArray(CrossRefTable* table);
    PdfObject* InitArrayNoXref();
    PdfObject* InitDict(CrossRefTable* table);
    // Refers to an existing dictionary, whose count is incremented.
    PdfObject* InitDictFrom(PdfDict* dict);
    // Takes over the caller's reference to stream (the count is not raised).
    PdfObject* InitStream(Stream* stream);
    PdfObject* InitRef(int num, int gen);
    // Copies text.
    PdfObject* InitCmd(const char* text);
    PdfObject* InitError();
    PdfObject* InitEOF();

    // Copies every field, origin included, into out (which must hold nothing):
    // new copies of strings, names and commands; a raised count for arrays,
    // dictionaries and streams. Returns out.
    PdfObject* Copy(PdfObject* out) const;
    // A ref with a non-null table is fetched through it; anything else copied.
    PdfObject* Fetch(CrossRefTable* table, PdfObject* out, int recursion = 0) const;
    // Releases the value and sets the kind to none; the origin stays.
    void Free();

    PdfObjectKind GetKind() const { return kind; }
    // "boolean", "integer", ..., "none".
    const char* KindName() const;
    static const char* KindName(PdfObjectKind kind);

    bool IsBool() const { return kind == objBool; }
    bool IsInt() const { return kind == objInt; }
    bool IsReal() const { return kind == objReal; }
    bool IsNumber() const { return kind == objInt || kind == objReal; }
    bool IsString() const { return kind == objString; }
    bool IsName() const { return kind == objName; }
    bool IsName(const char* text) const;
    bool IsNull() const { return kind == objNull; }
    bool IsArray() const { return kind == objArray; }
    bool IsDict() const { return kind == objDict; }
    // A dictionary whose stored /Type is the name type.
    bool IsDict(const char* type) const;
    bool IsStream() const { return kind == objStream; }
    bool IsRef() const { return kind == objRef; }
    bool IsCmd() const { return kind == objCmd; }
    bool IsCmd(const char* text) const;
    bool IsError() const { return kind == objError; }
    bool IsEOF() const { return kind == objEOF; }
    bool IsNone() const { return kind == objNone; }

    // Accessors answer a neutral value (false, 0, null) for another kind.
    bool GetBool() const { return kind == objBool && value.boolean != 0; }
    int GetInt() const { return kind == objInt ? value.integer : 0; }
    double GetReal() const { return kind == objReal ? value.real : 0.0; }
    // Integer or real as a double; 0 for other kinds.
    double GetNumber() const;
    ByteString* GetString() const { return kind == objString ? value.string : nullptr; }
    const char* GetName() const { return kind == objName ? value.name : nullptr; }
    PdfArray* GetArray() const { return kind == objArray ? value.array : nullptr; }
    PdfDict* GetDict() const { return kind == objDict ? value.dict : nullptr; }
    Stream* GetStream() const { return kind == objStream ? value.stream : nullptr; }
    PdfRef GetRef() const { return kind == objRef ? value.ref : PdfRef{0, 0}; }
    int GetRefNum() const { return GetRef().num; }
    int GetRefGen() const { return GetRef().gen; }
    const char* GetCmd() const { return kind == objCmd ? value.cmd : nullptr; }

    // Array shortcuts (0 / null results for another kind).
    int ArrayGetLength() const;
    // Takes over item.
    void ArrayAdd(PdfObject item);
    PdfObject* ArrayGet(int i, PdfObject* out, int recursion = 0) const;
    PdfObject* ArrayGetNoFetch(int i, PdfObject* out) const;

    // Dictionary shortcuts (0 / null / kind null results for another kind).
    int DictGetLength() const;
    // Take over key (a MemAlloc text) and value.
    void DictAdd(char* key, PdfObject value);
    void DictSet(char* key, PdfObject value);
    void DictRemove(const char* key);
    bool DictIsType(const char* type) const;
    PdfObject* DictLookup(const char* key, PdfObject* out, int recursion = 0) const;
    PdfObject* DictLookupNoFetch(const char* key, PdfObject* out) const;
    const char* DictKeyAt(int i) const;
    PdfObject* DictValueAt(int i, PdfObject* out) const;
    PdfObject* DictValueAtNoFetch(int i, PdfObject* out) const;

    // For a stream: its dictionary (null for other kinds or a dictionary-less
    // stream).
    PdfDict* StreamGetDict() const;
    // For a stream: its dictionary's /Length with references resolved; 0 when
    // that is not an integer (or for other kinds).
    int GetStreamLengthEntry() const;

    // Writes the value in PDF syntax for diagnostics (strings unescaped,
    // references unresolved).
    void Print(std::FILE* file) const;

    void SetOrigin(int num, int gen) {
        originNum = num;
        originGen = gen;
    }

    PdfObjectKind kind;
    union {
        int boolean;
        int integer;
        double real;
        ByteString* string;
        char* name;
        PdfArray* array;
        PdfDict* dict;
        Stream* stream;
        PdfRef ref;
        char* cmd;
    } value;
    // The indirect object this value was fetched as; -1 (gen 0) when it was not
    // fetched through a cross-reference table. Set only by SetOrigin, Copy and
    // CrossRefTable::Fetch.
    int originNum = -1;
    int originGen = 0;
};
