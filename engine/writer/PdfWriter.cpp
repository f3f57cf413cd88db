#include "engine/writer/PdfWriter.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

#include "engine/base/EtsLog.h"
#include "engine/options/EtsOptions.h"
#include "pdf/core/ByteString.h"
#include "pdf/core/CrossRefTable.h"
#include "pdf/core/Mem.h"
#include "pdf/core/PdfDict.h"
#include "pdf/core/PdfDocument.h"
#include "pdf/core/RunContext.h"
#include "pdf/core/Stream.h"

int ets_ftruncate(int fd, int64_t length) {
    if (length < 0) return -1;
    return ftruncate(fd, off_t(length)) == 0 ? 0 : -1;
}

ObjEntry::~ObjEntry() {
    if (state == Replaced) replacement.Free();
}

ObjEntry::ObjEntry(ObjEntry&& other) noexcept {
    *this = std::move(other);
}

ObjEntry& ObjEntry::operator=(ObjEntry&& other) noexcept {
    if (this == &other) return *this;
    if (state == Replaced) replacement.Free();
    gen = other.gen;
    state = other.state;
    redirectNum = other.redirectNum;
    redirectGen = other.redirectGen;
    replacement = other.replacement;  // transfers the value
    other.replacement.InitNone();
    other.state = Copy;
    callback = other.callback;
    callbackData = other.callbackData;
    reason = other.reason;
    detail = std::move(other.detail);
    after = std::move(other.after);
    return *this;
}

PdfWriter::PdfWriter() = default;

PdfWriter::PdfWriter(PdfDocument* document, EtsOptions* opts) : doc(document), options(opts) {}

PdfWriter::~PdfWriter() {
    std::memset(fileKey, 0, sizeof(fileKey));
    if (!shared_ && out) std::fclose(out);
}

void PdfWriter::InitShared(std::FILE* file) {
    doc = nullptr;
    options = nullptr;
    out = file;
    encrypting = false;
    shared_ = true;
    objects_.clear();
}

void PdfWriter::Put(const void* data, size_t n) {
    if (n == 0) return;
    if (capture_) {
        capture_->append(static_cast<const char*>(data), n);
        return;
    }
    if (!out) return;
    if (std::fwrite(data, 1, n, out) != n) failed_ = true;
}

void PdfWriter::Put(const char* text) {
    Put(text, std::strlen(text));
}

void PdfWriter::Printf(const char* format, ...) {
    char buf[128];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buf, sizeof(buf), format, args);
    va_end(args);
    if (n > 0) Put(buf, size_t(n < int(sizeof(buf)) ? n : int(sizeof(buf)) - 1));
}

int64_t PdfWriter::Tell() {
    if (!out) return 0;
    off_t pos = ftello(out);
    if (pos < 0) failed_ = true;
    return int64_t(pos);
}

bool PdfWriter::CutAt(int64_t pos) {
    if (std::fflush(out) != 0 || fseeko(out, off_t(pos), SEEK_SET) != 0) {
        failed_ = true;
        return false;
    }
    // Bytes left past pos are written over, and the file is cut to its end once it is done.
    static_cast<void>(ets_ftruncate(fileno(out), pos));
    return true;
}

// An object the table does not know keeps the generation it has in the input, so that it
// is fetched and written, not lost to a generation mismatch.
int PdfWriter::InputGen(int num) const {
    const CrossRefEntry* e = doc && doc->GetXRef() ? doc->GetXRef()->GetEntry(num) : nullptr;
    return e && e->type == xrefEntryUncompressed && e->gen > 0 && e->gen <= 65535 ? e->gen : 0;
}

void PdfWriter::NoteInputLast() {
    if (inputLast_ < 0 && doc && doc->GetXRef())
        inputLast_ = std::max(0, doc->GetXRef()->GetLast());
}

const ObjEntry* PdfWriter::FindEntry(int num) const {
    auto it = objects_.find(num);
    return it == objects_.end() ? nullptr : &it->second;
}

ObjEntryState PdfWriter::StateOf(int num) const {
    const ObjEntry* e = FindEntry(num);
    return e ? e->state : Copy;
}

int PdfWriter::GenOf(int num) const {
    const ObjEntry* e = FindEntry(num);
    return e ? e->gen : InputGen(num);
}

void PdfWriter::SetGen(int num, int gen) {
    objects_[num].gen = gen;
}

void PdfWriter::SetFate(int num, ObjEntryState state, ObjFateReason reason) {
    ObjEntry& e = objects_[num];
    if (e.state == Replaced && state != Replaced) e.replacement.Free();
    e.replacement.InitNone();
    e.state = state == Copy ? Copy : Removed;
    e.callback = nullptr;
    e.callbackData = nullptr;
    e.reason = reason;
    e.detail.clear();
}

void PdfWriter::SetReplaced(int num, int gen, PdfObject obj, ObjFateReason reason) {
    ObjEntry& e = objects_[num];
    if (e.state == Replaced) e.replacement.Free();
    e.replacement = obj;
    e.state = Replaced;
    e.gen = gen;
    e.reason = reason;
    e.detail.clear();
}

void PdfWriter::SetCallback(int num, ObjWriteCallback callback, void* data, ObjFateReason reason) {
    ObjEntry& e = objects_[num];
    if (e.state == Replaced) e.replacement.Free();
    e.replacement.InitNone();
    e.state = Callback;
    e.callback = callback;
    e.callbackData = data;
    e.reason = reason;
    e.detail.clear();
}

void PdfWriter::SetRedirect(int num, int toNum, int toGen, ObjFateReason reason) {
    ObjEntry& e = objects_[num];
    if (e.state == Replaced) e.replacement.Free();
    e.replacement.InitNone();
    e.state = Redirect;
    e.redirectNum = toNum;
    e.redirectGen = toGen;
    e.reason = reason;
    e.detail.clear();
}

void PdfWriter::SetWrittenAfter(int num, std::vector<int32_t> objects) {
    objects_[num].after = std::move(objects);
}

int PdfWriter::WrittenAs(int num) const {
    const ObjEntry* e = FindEntry(num);
    return e && e->state == Redirect ? e->redirectNum : num;
}

bool PdfWriter::WrittenAnew(int num) const {
    const int target = WrittenAs(num);
    return target > 0 && size_t(target) < writtenAnew_.size() && writtenAnew_[size_t(target)] &&
           StateOf(target) == Callback;
}

ObjEntry PdfWriter::TakeEntry(int num) {
    ObjEntry& e = objects_[num];
    ObjEntry taken(std::move(e));
    e = ObjEntry();
    e.gen = taken.gen;
    return taken;
}

void PdfWriter::PutEntry(int num, ObjEntry entry) {
    objects_[num] = std::move(entry);
}

namespace {

bool StreamIsType(const PdfObject& obj, const char* type) {
    if (!obj.IsStream()) return false;
    PdfDict* dict = obj.StreamGetDict();
    return dict && dict->IsType(type);
}

}  // namespace

// Serialises a non-stream object of generation 0 into the object stream being filled. Its
// strings are not encrypted on their own: the object stream is, as a whole.
void PdfWriter::PackObject(int num, PdfObject* obj, Layout& layout) {
    ObjStmBuffer& pack = layout.pack;
    pack.members.emplace_back(num, int64_t(pack.body.size()));
    std::string* savedCapture = capture_;
    const bool savedPlain = plainStrings_;
    capture_ = &pack.body;
    plainStrings_ = true;
    obj->SetOrigin(num, 0);
    WriteObject(obj);
    Put("\n");
    capture_ = savedCapture;
    plainStrings_ = savedPlain;
    layout.objStmOf[size_t(num)] = -1;  // placed when the object stream is written
    if (pack.members.size() >= kObjectsPerObjStm || pack.body.size() >= kObjStmBytes) {
        FlushObjectStream(layout);
    }
}

// Writes the object stream being filled under a new object number: its objects' numbers and
// offsets, then the objects, deflated (and encrypted with the object stream's own key).
void PdfWriter::FlushObjectStream(Layout& layout) {
    ObjStmBuffer& pack = layout.pack;
    if (pack.members.empty()) return;
    CrossRefTable* xref = doc->GetXRef();
    xref->AddEntry();
    const int s = xref->GetLast();
    layout.offsets.resize(size_t(s) + 2, 0);
    layout.objStmOf.resize(size_t(s) + 2, 0);
    layout.objStmIndex.resize(size_t(s) + 2, 0);
    std::string header;
    char item[48];
    for (size_t k = 0; k < pack.members.size(); ++k) {
        std::snprintf(item, sizeof(item), k ? " %d %lld" : "%d %lld", pack.members[k].first,
                      static_cast<long long>(pack.members[k].second));
        header += item;
        layout.objStmOf[size_t(pack.members[k].first)] = s;
        layout.objStmIndex[size_t(pack.members[k].first)] = int(k);
    }
    header += '\n';
    const std::string plain = header + pack.body;
    uLongf cap = compressBound(uLong(plain.size()));
    std::vector<uint8_t> data(cap);
    bool deflated = compress2(data.data(), &cap, reinterpret_cast<const Bytef*>(plain.data()),
                              uLong(plain.size()), 9) == Z_OK;
    if (deflated) {
        data.resize(cap);
    } else {
        data.assign(plain.begin(), plain.end());
    }
    if (encrypting && keyBits > 0) EncryptData(s, data.data(), data.size());
    layout.offsets[size_t(s)] = Tell();
    Printf("%d 0 obj\n<</Type/ObjStm/N %d/First %d%s/Length %zu>>\nstream\n", s,
           int(pack.members.size()), int(header.size()), deflated ? "/Filter/FlateDecode" : "",
           data.size());
    Put(data.data(), data.size());
    Put("\nendstream\nendobj\n");
    pack.members.clear();
    pack.body.clear();
}

void PdfWriter::WriteIndirect(int num, int gen, PdfObject* obj) {
    Printf("%d %d obj\n", num, gen);
    obj->SetOrigin(num, gen);
    WriteObject(obj);
    Put("\nendobj\n");
}

bool PdfWriter::Write(const char* path) {
    if (!doc || !doc->GetXRef() || !path) return false;
    const EtsStatusCallbacks* cb = options ? options->callbacks : nullptr;
    ets_cb_begin(cb);
    out = std::fopen(path, "wb");
    if (!out) return false;
    failed_ = false;
    sinkCiphers_.clear();
    NoteInputLast();
    CrossRefTable* xref = doc->GetXRef();
    // With a cross-reference stream, objects are packed into object streams of the writer's
    // own; a classic table (for readers that know neither) has every object in the open,
    // those of the input's object streams included.
    const bool xrefStream = options && options->writeXRefStream;
    const bool packing = xrefStream;

    int tenths = int(std::lround(doc->GetPdfVersion() * 10));
    if (xrefStream && tenths < 15) tenths = 15;
    if (tenths < 10 || tenths > 99) tenths = tenths < 10 ? 14 : 17;
    Printf("%%PDF-%d.%d\n%%", tenths / 10, tenths % 10);
    Put("\xE2\xE3\xCF\xD3\n");

    const int last = xref->GetLast() < 0 ? 0 : xref->GetLast();
    Layout layout;
    layout.offsets.assign(size_t(last) + 2, 0);
    layout.objStmOf.assign(size_t(last) + 2, 0);
    layout.objStmIndex.assign(size_t(last) + 2, 0);
    std::vector<int64_t>& offsets = layout.offsets;

    writtenAnew_.assign(size_t(last) + 2, 0);
    // An object written after others (a mask after its images, whose outcome it follows) is
    // held back until the last of them has had its turn; every other object is written in
    // number order. held: objects held back, with how many they still await; awaiting: per
    // awaited object, the objects held back for it; done: the objects that have had their turn.
    std::map<int, int> held;
    std::map<int, std::vector<int>> awaiting;
    std::vector<uint8_t> done(size_t(last) + 2, 0);
    auto hasHadItsTurn = [&](int first) {
        std::vector<int> turns{first};
        while (!turns.empty() && !failed_) {
            const int k = turns.back();
            turns.pop_back();
            done[size_t(k)] = 1;
            auto waiters = awaiting.find(k);
            if (waiters == awaiting.end()) continue;
            const std::vector<int> released = std::move(waiters->second);
            awaiting.erase(waiters);
            for (int h : released) {
                auto w = held.find(h);
                if (w == held.end() || --w->second > 0) continue;
                held.erase(w);
                WriteEntry(h, layout, packing);
                turns.push_back(h);
            }
        }
    };
    auto holdBack = [&](int i) {
        auto it = objects_.find(i);
        if (it == objects_.end() || it->second.state != Callback) return false;
        std::vector<int> awaited;
        for (int32_t a : it->second.after) {
            const int t = WrittenAs(a);
            if (t <= 0 || t > last || t == i || done[size_t(t)]) continue;
            if (std::find(awaited.begin(), awaited.end(), t) == awaited.end()) awaited.push_back(t);
        }
        if (awaited.empty()) return false;
        held[i] = int(awaited.size());
        for (int t : awaited) awaiting[t].push_back(i);
        return true;
    };

    double f = 0, r = 0;
    const double step = 0.98 / (last + 1);
    bool cancelled = false;
    for (int i = 1; i <= last && !failed_; ++i) {
        // A run out of memory writes no more: the partial file is removed below.
        if (RunMemoryExhausted()) {
            failed_ = true;
            break;
        }
        offsets[size_t(i)] = 0;
        if (cb && f >= r + 0.01) {
            if (ets_cb_progress(cb, std::floor(f * 100) / 100) != 0) {
                cancelled = true;
                break;
            }
            r = f;
        }
        f += step;
        if (holdBack(i)) continue;
        WriteEntry(i, layout, packing);
        hasHadItsTurn(i);
    }
    // Objects still held back await one another (a cycle): they are written in number order,
    // each one's callback finding the others not yet written.
    while (!cancelled && !failed_ && !held.empty()) {
        const int h = held.begin()->first;
        held.erase(held.begin());
        WriteEntry(h, layout, packing);
        hasHadItsTurn(h);
    }

    if (!cancelled && !failed_) {
        FlushObjectStream(layout);
        WriteXRefAndTrailer(layout, xrefStream);
        if (cb && ets_cb_progress(cb, 1.0) != 0) cancelled = true;
    }
    bool ok = !cancelled && !failed_;
    if (ok) {
        int64_t end = Tell();
        ok = std::fflush(out) == 0 && !std::ferror(out) && !failed_;
        // A file longer than its end (an object cut back and written shorter) must lose the
        // rest, which would follow the trailer; a pipe or a device takes no cut.
        if (ok && ets_ftruncate(fileno(out), end) != 0) {
            struct stat info {};
            ok = fstat(fileno(out), &info) == 0 && (!S_ISREG(info.st_mode) || info.st_size <= end);
        }
    }
    if (std::fclose(out) != 0) ok = false;
    out = nullptr;
    sinkCiphers_.clear();
    if (!ok) std::remove(path);
    ets_cb_end(cb);
    return ok;
}

void PdfWriter::WriteEntry(int i, Layout& layout, bool packing) {
    CrossRefTable* xref = doc->GetXRef();
    std::vector<int64_t>& offsets = layout.offsets;
    auto it = objects_.find(i);
    const int gen = it == objects_.end() ? InputGen(i) : it->second.gen;
    const ObjEntryState state = it == objects_.end() ? Copy : it->second.state;
    // Never packed: streams, objects of a later generation, the encryption dictionary.
    auto packable = [&](const PdfObject& obj) {
        return packing && gen == 0 && i != encryptNum_ && !obj.IsStream();
    };
    if (state == Copy) {
        PdfObject obj;
        xref->Fetch(i, gen, &obj);
        // Input cross-reference and object streams are never copied: their objects are
        // written on their own numbers.
        if (obj.IsNull() || obj.IsNone() || obj.IsError() || StreamIsType(obj, "XRef") ||
            StreamIsType(obj, "ObjStm")) {
            offsets[size_t(i)] = -1;
        } else if (packable(obj)) {
            PackObject(i, &obj, layout);
        } else {
            offsets[size_t(i)] = Tell();
            WriteIndirect(i, gen, &obj);
        }
        obj.Free();
    } else if (state == Replaced) {
        if (packable(it->second.replacement)) {
            PackObject(i, &it->second.replacement, layout);
        } else {
            offsets[size_t(i)] = Tell();
            WriteIndirect(i, gen, &it->second.replacement);
        }
    } else if (state == Callback) {
        WritePreventGrowth(i, gen, it->second, offsets);
    } else {
        offsets[size_t(i)] = -1;
    }
}

// What became of a rewritten object, for a run that asks for details: its new form kept, or
// its input copied and why.
void PdfWriter::LogOutcome(int num, bool rewritten, int64_t newLength, int64_t oldLength,
                           const std::string& why) {
    if (!options || !options->verbose || !options->callbacks) return;
    const int64_t old = oldLength < 0 ? 0 : oldLength;
    if (rewritten) {
        ets_log(ets_log_template_message(ETS_LOG_INFO,
                                         "Rewrote obj %[obj_id]: %[new_length] bytes against "
                                         "the input's %[old_length]")
                    .Int("obj_id", num)
                    .Int("new_length", newLength)
                    .Int("old_length", old));
    } else if (newLength > 0) {
        ets_log(ets_log_template_message(ETS_LOG_INFO,
                                         "Kept obj %[obj_id] as it was: the new form had "
                                         "%[new_length] bytes against the input's %[old_length]")
                    .Int("obj_id", num)
                    .Int("new_length", newLength)
                    .Int("old_length", old));
    } else {
        ets_log(ets_log_template_message(ETS_LOG_INFO, "Kept obj %[obj_id] as it was: %[reason]")
                    .Int("obj_id", num)
                    .Text("reason", why));
    }
}

void PdfWriter::WritePreventGrowth(int num, int gen, ObjEntry& entry,
                                   std::vector<int64_t>& offsets) {
    CrossRefTable* xref = doc->GetXRef();
    const int64_t start = Tell();
    offsets[size_t(num)] = start;
    PdfObject input;
    // Freed on every way out, a run that ends over its budget (an exception out of the image
    // writer below) included.
    struct FreeAtExit {
        PdfObject& object;
        ~FreeAtExit() { object.Free(); }
    } freeInput{input};
    xref->Fetch(num, gen, &input);
    int64_t oldLength = -1;
    if (input.IsStream() && input.StreamGetDict()) {
        PdfObject len;
        input.StreamGetDict()->Lookup("Length", &len);
        // A missing or unusable length counts as 0: any new image is then larger.
        oldLength = len.IsInt() && len.GetInt() >= 0 ? len.GetInt() : 0;
        len.Free();
    }
    const ObjWriteOutcome outcome =
        entry.callback ? entry.callback(this, num, gen, entry.callbackData) : ObjWriteOutcome();
    const int64_t n = outcome.bytes;
    const bool preventGrowth = options && options->preventGrowth;
    // A new object larger than the input's stays only when growth is allowed. An image whose
    // soft mask has /Matte is held to it too: the pair never changes size, so either may go
    // back to its input form and the two still match pixel for pixel.
    const bool grew = n > 0 && n > oldLength;
    if (n > 0 && (!preventGrowth || !grew)) {
        if (size_t(num) < writtenAnew_.size()) writtenAnew_[size_t(num)] = 1;
        LogOutcome(num, true, n, oldLength, "");
        input.Free();
        return;
    }
    // The input is copied: the object's fate says so, and why: the callback's reason, or the
    // growth check's.
    if (n > 0) {
        SetFate(num, Copy, ObjFateReason::ImageGrew);
        objects_[num].detail = std::to_string(n) + " bytes against the input's " +
                               std::to_string(oldLength < 0 ? 0 : oldLength);
        LogOutcome(num, false, n, oldLength, "");
    } else {
        const std::string detail =
            outcome.detail.empty() ? std::string("no object written") : outcome.detail;
        SetFate(num, Copy, outcome.reason);
        objects_[num].detail = detail;
        LogOutcome(num, false, 0, oldLength, detail);
    }
    if (!CutAt(start)) {
        input.Free();
        return;
    }
    if (input.IsNull() || input.IsNone()) {
        offsets[size_t(num)] = -1;
        input.Free();
        return;
    }
    if (input.IsStream() && input.StreamGetDict()) {
        SetLength(input.StreamGetDict(), oldLength);
        if (options && options->removeMetadata) input.StreamGetDict()->Remove("Metadata");
    }
    // The input object exactly as it was: its stored bytes, not recompressed.
    rawStreams_ = true;
    WriteIndirect(num, gen, &input);
    rawStreams_ = false;
    input.Free();
}

namespace {

// Bytes needed for a value in a cross-reference stream field (at least 1).
int FieldWidth(uint64_t v) {
    int w = 1;
    while (w < 8 && (v >> (8 * w)) != 0) ++w;
    return w;
}

void PutField(std::vector<uint8_t>& data, uint64_t v, int width) {
    for (int b = width - 1; b >= 0; --b) data.push_back(uint8_t(v >> (8 * b)));
}

}  // namespace

void PdfWriter::WriteXRefAndTrailer(Layout& layout, bool xrefStream) {
    std::vector<int64_t>& offsets = layout.offsets;
    std::vector<int>& objStmOf = layout.objStmOf;
    std::vector<int>& objStmIndex = layout.objStmIndex;
    CrossRefTable* xref = doc->GetXRef();
    PdfObject* trailer = xref->GetTrailerDict();
    if (!trailer->IsDict()) trailer->InitDict(xref);
    const int64_t x = Tell();

    delete MakeFileId(trailer);
    for (const char* key :
         {"Prev", "XRefStm", "Type", "DecodeParms", "Filter", "Index", "W", "Length"}) {
        trailer->DictRemove(key);
    }
    if (keyBits == 0) trailer->DictRemove("Encrypt");
    // The identifiers of the input's older revisions are not written: the output has one
    // revision, and other readers take a key written twice in a dictionary for an error.
    while (trailer->GetDict()->FindEntry(CrossRefTable::kOlderIdKey))
        trailer->DictRemove(CrossRefTable::kOlderIdKey);
    int last = xref->GetLast() < 0 ? 0 : xref->GetLast();
    if (xrefStream) {
        xref->AddEntry();
        last = xref->GetLast();
    }
    offsets.resize(size_t(last) + 2, 0);
    objStmOf.resize(size_t(last) + 2, 0);
    objStmIndex.resize(size_t(last) + 2, 0);
    if (xrefStream) offsets[size_t(last)] = x;

    auto genOf = [&](int i) {
        const ObjEntry* e = FindEntry(i);
        const int gen = e ? e->gen : InputGen(i);
        return gen < 0 || gen > 65534 ? 0 : gen;
    };
    auto isFree = [&](int i) { return objStmOf[size_t(i)] <= 0 && offsets[size_t(i)] <= 0; };
    // Only the numbers in use are listed, one subsection per run of them (object 0 leads the
    // first): numbering with wide gaps costs nothing. Numbers left out read as free.
    std::vector<std::pair<int, int>> runs{{0, 1}};
    for (int i = 1; i <= last; ++i) {
        if (isFree(i)) continue;
        if (runs.back().first + runs.back().second == i) {
            ++runs.back().second;
        } else {
            runs.emplace_back(i, 1);
        }
    }

    const bool wasEncrypting = encrypting;
    plainStrings_ = true;
    if (!xrefStream) {
        Put("xref\n");
        for (const auto& run : runs) {
            Printf("%d %d\n", run.first, run.second);
            for (int i = run.first; i < run.first + run.second && !failed_; ++i) {
                if (i == 0) {
                    Put("0000000000 65535 f \n");
                } else {
                    Printf("%010lld %05d n \n", static_cast<long long>(offsets[size_t(i)]),
                           genOf(i));
                }
            }
        }
        // One more than the highest number listed: free numbers after it are not counted.
        PdfObject size;
        size.InitInt(runs.back().first + runs.back().second);
        trailer->DictSet(MemCopyString("Size"), size);
        Put("trailer\n");
        writingTrailer_ = true;
        WriteDict(trailer->GetDict(), -1);
        writingTrailer_ = false;
    } else {
        const int s = last;
        uint64_t max2 = 0, max3 = 0;
        for (const auto& run : runs) {
            for (int i = std::max(1, run.first); i < run.first + run.second; ++i) {
                if (objStmOf[size_t(i)] > 0) {
                    max2 = std::max<uint64_t>(max2, uint64_t(objStmOf[size_t(i)]));
                    max3 = std::max<uint64_t>(max3, uint64_t(objStmIndex[size_t(i)]));
                } else {
                    max2 = std::max<uint64_t>(max2, uint64_t(offsets[size_t(i)]));
                    max3 = std::max<uint64_t>(max3, uint64_t(genOf(i)));
                }
            }
        }
        const int w2 = FieldWidth(max2);
        const int w3 = FieldWidth(std::max<uint64_t>(max3, 255));
        const uint64_t freeGen = w3 == 1 ? 255 : 65535;
        std::vector<uint8_t> rows;
        for (const auto& run : runs) {
            for (int i = run.first; i < run.first + run.second; ++i) {
                if (i == 0) {
                    PutField(rows, 0, 1);
                    PutField(rows, 0, w2);
                    PutField(rows, freeGen, w3);
                } else if (objStmOf[size_t(i)] > 0) {
                    PutField(rows, 2, 1);
                    PutField(rows, uint64_t(objStmOf[size_t(i)]), w2);
                    PutField(rows, uint64_t(objStmIndex[size_t(i)]), w3);
                } else {
                    PutField(rows, 1, 1);
                    PutField(rows, uint64_t(offsets[size_t(i)]), w2);
                    PutField(rows, i == s ? 0 : uint64_t(genOf(i)), w3);
                }
            }
        }
        std::vector<uint8_t> data;
        bool deflated = false;
        if (rows.size() >= 100) {
            uLongf cap = compressBound(uLong(rows.size()));
            data.resize(cap);
            if (compress2(data.data(), &cap, rows.data(), uLong(rows.size()), 9) == Z_OK) {
                data.resize(cap);
                deflated = true;
            }
        }
        if (!deflated) data = rows;
        auto setInt = [&](const char* key, int64_t v) {
            PdfObject o;
            o.InitInt(int(v));
            trailer->DictSet(MemCopyString(key), o);
        };
        PdfObject type, w, filter;
        type.InitName("XRef");
        trailer->DictSet(MemCopyString("Type"), type);
        w.InitArray(xref);
        for (int v : {1, w2, w3}) {
            PdfObject item;
            item.InitInt(v);
            w.ArrayAdd(item);
        }
        trailer->DictSet(MemCopyString("W"), w);
        setInt("Size", s + 1);
        // One (first, count) pair per run; a single run from 0 is the default and left out.
        if (runs.size() > 1 || runs[0].second != s + 1) {
            PdfObject index;
            index.InitArray(xref);
            for (const auto& run : runs) {
                for (int v : {run.first, run.second}) {
                    PdfObject item;
                    item.InitInt(v);
                    index.ArrayAdd(item);
                }
            }
            trailer->DictSet(MemCopyString("Index"), index);
        }
        if (deflated) {
            filter.InitName("FlateDecode");
            trailer->DictSet(MemCopyString("Filter"), filter);
        }
        setInt("Length", int64_t(data.size()));
        Printf("%d 0 obj\n", s);
        encrypting = false;
        writingTrailer_ = true;
        WriteDict(trailer->GetDict(), s);
        writingTrailer_ = false;
        Put("\nstream\n");
        Put(data.data(), data.size());
        Put("endstream\nendobj");
    }
    encrypting = wasEncrypting;
    plainStrings_ = false;
    Printf("\nstartxref\n%lld\n%%%%EOF", static_cast<long long>(x));
}
