// Writes a PDF file's objects again under the same or under reversed numbers, read through the
// reading library, so that the engine's outputs for two numberings of one file can be compared
// (tests/engine/images/check-numbering.py).
// Usage: engine_renumber [-password P] IN OUT same|reverse
// OUT is a plain PDF file with a classic cross-reference table and no encryption. It holds
// every object in use in IN's table but its object streams, cross-reference streams and
// encryption dictionary, each with the content the library reads: streams keep their stored
// (filtered, decrypted) bytes, never decoded. `same` keeps every number; `reverse` gives
// object k the number last + 1 - k, last being the table's highest. References follow their
// objects; one to an object not written becomes null. An object the library cannot read is
// written as null. The password is tried as the owner's and as the user's.
// Exit status: 0 written, 1 IN does not open, 2 usage, 3 OUT cannot be written.
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "pdf/core/ByteString.h"
#include "pdf/core/CrossRefTable.h"
#include "pdf/core/PdfArray.h"
#include "pdf/core/PdfDict.h"
#include "pdf/core/PdfDocument.h"
#include "pdf/core/PdfObject.h"
#include "pdf/core/RunContext.h"
#include "pdf/core/Stream.h"

namespace {

constexpr int kChunk = 65536;
const char kHex[] = "0123456789ABCDEF";

// Where every input object goes: its number in the output, 0 when it is not written.
class Numbering {
public:
    Numbering(CrossRefTable* table, bool reverse) : table_(table), reverse_(reverse) {
        last_ = table->GetLast();
        numbers_.assign(size_t(last_ > 0 ? last_ + 1 : 1), 0);
        gens_.assign(numbers_.size(), -1);
    }

    int Last() const { return last_; }

    // The generation under which the table holds object num (-1: none; -2: any, an object of
    // an object stream, which the table finds whatever generation is asked for).
    int InUse(int num) const {
        const CrossRefEntry* entry = table_->GetEntry(num);
        if (num <= 0 || num > last_ || !entry) return -1;
        if (entry->type == xrefEntryCompressed) return -2;
        if (entry->type != xrefEntryUncompressed) return -1;
        // A catalog the trailer held directly is the one object in use without an offset.
        if (entry->offset == CrossRefEntry::kUnset) return num == table_->GetRootNum() ? 0 : -1;
        return entry->gen;
    }

    // Marks object num as written; answers its output number.
    int Write(int num, int gen) {
        gens_[size_t(num)] = gen;
        return numbers_[size_t(num)] = reverse_ ? last_ + 1 - num : num;
    }

    // The output number of what ref names, or 0 when the output does not hold it (the reader
    // would have found nothing under that number and generation either).
    int Map(PdfRef ref) const {
        if (ref.num <= 0 || ref.num > last_) return 0;
        const int gen = gens_[size_t(ref.num)];
        if (gen != -2 && gen != ref.gen) return 0;
        return numbers_[size_t(ref.num)];
    }

private:
    CrossRefTable* table_;
    bool reverse_;
    int last_ = 0;
    std::vector<int> numbers_;
    std::vector<int> gens_;
};

// The output file and the position of its next byte.
class Output {
public:
    explicit Output(std::FILE* file) : file_(file) {}

    void Put(const char* bytes, size_t n) {
        if (n && std::fwrite(bytes, 1, n, file_) != n) failed_ = true;
        pos_ += int64_t(n);
    }
    void Put(const std::string& text) { Put(text.data(), text.size()); }
    int64_t Pos() const { return pos_; }
    bool Failed() const { return failed_; }

private:
    std::FILE* file_;
    int64_t pos_ = 0;
    bool failed_ = false;
};

// The shortest fixed-point text that reads back as the same double.
std::string RealText(double value) {
    if (!std::isfinite(value) || value == 0) return "0";
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof(buf), value, std::chars_format::fixed);
    if (res.ec != std::errc()) return "0";
    return std::string(buf, res.ptr);
}

// A name with every byte that is not a regular character as #xx.
std::string NameText(const char* name) {
    std::string text("/");
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name ? name : ""); *p;
         ++p) {
        if (*p < 0x21 || *p > 0x7e || std::strchr("()<>[]{}/%#", *p)) {
            text += '#';
            text += kHex[*p >> 4];
            text += kHex[*p & 15];
        } else {
            text += char(*p);
        }
    }
    return text;
}

std::string HexText(const ByteString* s) {
    std::string text("<");
    for (int i = 0; s && i < s->GetLength(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s->GetChar(i));
        text += kHex[c >> 4];
        text += kHex[c & 15];
    }
    return text + ">";
}

// Tokens a damaged file can leave among values; they are no values of their own.
bool NoValue(const PdfObject& value) {
    return value.IsCmd() || value.IsError() || value.IsEOF() || value.IsNone();
}

void WriteValue(Output& out, const PdfObject& value, const Numbering& numbering);

// The dictionary's entries in order; with length >= 0 a stream's, whose /Length is that.
void WriteDict(Output& out, PdfDict* dict, const Numbering& numbering, int64_t length) {
    out.Put("<<", 2);
    bool lengthWritten = false;
    PdfObject value;
    for (int i = 0; dict && i < dict->GetLength(); ++i) {
        const char* key = dict->KeyAt(i);
        if (length >= 0 && key && !std::strcmp(key, "Length")) {
            if (!lengthWritten) out.Put("/Length " + std::to_string(length) + "\n");
            lengthWritten = true;
            continue;
        }
        dict->ValueAtNoFetch(i, &value);
        if (!NoValue(value)) {
            out.Put(NameText(key) + " ");
            WriteValue(out, value, numbering);
            out.Put("\n", 1);
        }
        value.Free();
    }
    if (length >= 0 && !lengthWritten) out.Put("/Length " + std::to_string(length) + "\n");
    out.Put(">>", 2);
}

void WriteValue(Output& out, const PdfObject& value, const Numbering& numbering) {
    switch (value.GetKind()) {
        case objBool:
            out.Put(value.GetBool() ? "true" : "false");
            break;
        case objInt:
            out.Put(std::to_string(value.GetInt()));
            break;
        case objReal:
            out.Put(RealText(value.GetReal()));
            break;
        case objString:
            out.Put(HexText(value.GetString()));
            break;
        case objName:
            out.Put(NameText(value.GetName()));
            break;
        case objArray: {
            out.Put("[", 1);
            PdfObject item;
            for (int i = 0; i < value.ArrayGetLength(); ++i) {
                value.ArrayGetNoFetch(i, &item);
                if (i > 0) out.Put(" ", 1);
                // A stream exists only as an object of its own.
                if (NoValue(item) || item.IsStream()) {
                    out.Put("null");
                } else {
                    WriteValue(out, item, numbering);
                }
                item.Free();
            }
            out.Put("]", 1);
            break;
        }
        case objDict:
            WriteDict(out, value.GetDict(), numbering, -1);
            break;
        case objRef: {
            const int num = numbering.Map(value.GetRef());
            out.Put(num ? std::to_string(num) + " 0 R" : std::string("null"));
            break;
        }
        default:
            out.Put("null");
            break;
    }
}

// The stream's stored bytes, below its decode filters and above its decryption.
std::string StoredBytes(Stream* stream) {
    std::string bytes;
    Stream* stored = stream ? stream->getUndecoded() : nullptr;
    if (!stored) return bytes;
    std::vector<uint8_t> chunk(kChunk);
    stored->reset();
    for (int got; (got = stored->ReadBlock(chunk.data(), kChunk)) > 0;) {
        bytes.append(reinterpret_cast<const char*>(chunk.data()), size_t(got));
    }
    stored->close();
    return bytes;
}

void WriteObject(Output& out, const PdfObject& object, const Numbering& numbering) {
    if (object.IsStream()) {
        const std::string bytes = StoredBytes(object.GetStream());
        WriteDict(out, object.StreamGetDict(), numbering, int64_t(bytes.size()));
        out.Put("\nstream\n");
        out.Put(bytes);
        out.Put("\nendstream");
    } else {
        WriteValue(out, object, numbering);
    }
}

// Objects that only carry the file's storage or its encryption: the output has neither.
bool StorageOnly(const PdfObject& object, int num, int encryptNum) {
    if (num == encryptNum) return true;
    PdfDict* dict = object.StreamGetDict();
    return dict && (dict->IsType("ObjStm") || dict->IsType("XRef"));
}

// Writes the whole file; false when a write failed.
bool WriteFile(std::FILE* file, PdfDocument& doc, bool reverse) {
    CrossRefTable* table = doc.GetXRef();
    PdfObject* trailer = table->GetTrailerDict();
    PdfObject entry;
    trailer->DictLookupNoFetch("Encrypt", &entry);
    const int encryptNum = entry.IsRef() ? entry.GetRefNum() : -1;
    entry.Free();

    // Every object is read first: what is written decides where references go.
    Numbering numbering(table, reverse);
    std::vector<std::pair<int, PdfObject>> objects;
    for (int num = 1; num <= numbering.Last(); ++num) {
        const int gen = numbering.InUse(num);
        if (gen == -1) continue;
        PdfObject object;
        table->Fetch(num, gen < 0 ? 0 : gen, &object);
        if (StorageOnly(object, num, encryptNum)) {
            object.Free();
            continue;
        }
        objects.emplace_back(numbering.Write(num, gen), object);
    }

    Output out(file);
    char header[64];
    std::snprintf(header, sizeof(header), "%%PDF-%.1f\n%%\xe2\xe3\xcf\xd3\n", doc.GetPdfVersion());
    out.Put(header);
    const int size = numbering.Last() + 1;
    std::vector<int64_t> offsets(size_t(size), -1);
    for (auto& [num, object] : objects) {
        offsets[size_t(num)] = out.Pos();
        out.Put(std::to_string(num) + " 0 obj\n");
        WriteObject(out, object, numbering);
        out.Put("\nendobj\n");
        object.Free();
    }

    const int64_t xref = out.Pos();
    out.Put("xref\n0 " + std::to_string(size) + "\n");
    // Free entries make a list from entry 0 through every unused number.
    std::vector<int> nextFree(size_t(size), 0);
    for (int num = size - 1, next = 0; num >= 0; --num) {
        if (offsets[size_t(num)] < 0) {
            nextFree[size_t(num)] = next;
            next = num;
        }
    }
    char line[32];
    for (int num = 0; num < size; ++num) {
        if (offsets[size_t(num)] >= 0) {
            std::snprintf(line, sizeof(line), "%010lld 00000 n\r\n",
                          static_cast<long long>(offsets[size_t(num)]));
        } else {
            std::snprintf(line, sizeof(line), "%010d %05d f\r\n", nextFree[size_t(num)],
                          num == 0 ? 65535 : 0);
        }
        out.Put(line, 20);
    }

    out.Put("trailer\n<</Size " + std::to_string(size));
    for (const char* key : {"Root", "Info", "ID"}) {
        trailer->DictLookupNoFetch(key, &entry);
        if (!entry.IsNull() && !NoValue(entry) &&
            (!entry.IsRef() || numbering.Map(entry.GetRef()))) {
            out.Put(NameText(key) + " ");
            WriteValue(out, entry, numbering);
        }
        entry.Free();
    }
    out.Put(">>\nstartxref\n" + std::to_string(xref) + "\n%EOF\n");
    return !out.Failed();
}

// A file under a name of its own, removed unless it was renamed to its final name.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::string& final)
        : final_(final), name_(final + ".part-" + std::to_string(getpid())) {}
    ~TemporaryFile() {
        if (file_) std::fclose(file_);
        if (!renamed_) std::remove(name_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    std::FILE* Open() { return file_ = std::fopen(name_.c_str(), "wb"); }
    // Closes the file and gives it its final name; false when either fails.
    bool Finish() {
        const bool closed = std::fclose(file_) == 0;
        file_ = nullptr;
        renamed_ = closed && std::rename(name_.c_str(), final_.c_str()) == 0;
        return renamed_;
    }

private:
    std::string final_;
    std::string name_;
    std::FILE* file_ = nullptr;
    bool renamed_ = false;
};

int Usage() {
    std::fprintf(stderr, "usage: engine_renumber [-password P] IN OUT same|reverse\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string password;
    bool havePassword = false;
    if (args.size() == 5 && args[0] == "-password") {
        password = args[1];
        havePassword = true;
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.size() != 3 || (args[2] != "same" && args[2] != "reverse")) return Usage();
    const std::string& in = args[0];
    const std::string& out = args[1];

    RunContext run;
    run.quietErrors = true;
    RunContextScope scope(&run);
    std::unique_ptr<PdfDocument> doc;
    try {
        std::unique_ptr<ByteString> given(
            havePassword ? ByteString::CreateFromCString(password.c_str()) : nullptr);
        doc = std::make_unique<PdfDocument>(ByteString::CreateFromCString(in.c_str()), given.get(),
                                            given.get());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: does not open: %s\n", in.c_str(), e.what());
        return 1;
    }
    if (!doc->IsOk() || !doc->GetXRef()) {
        std::fprintf(stderr, "%s: does not open (error %d)\n", in.c_str(), doc->GetErrorCode());
        return 1;
    }
    // OUT appears only when it is whole.
    TemporaryFile temporary(out);
    std::FILE* file = temporary.Open();
    bool written = false;
    try {
        written = file && WriteFile(file, *doc, args[2] == "reverse") && temporary.Finish();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", in.c_str(), e.what());
    }
    if (!written) {
        std::fprintf(stderr, "%s: cannot be written\n", out.c_str());
        return 3;
    }
    return 0;
}
