// The writer's value and stream serialisation: the exact bytes of every value it writes.
#include <sys/types.h>
#include <zlib.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/options/EtsOptions.h"
#include "engine/writer/PdfWriter.h"
#include "pdf/core/ByteString.h"
#include "pdf/core/CrossRefTable.h"
#include "pdf/core/Mem.h"
#include "pdf/core/PdfArray.h"
#include "pdf/core/PdfDict.h"
#include "pdf/core/PdfDocument.h"
#include "pdf/core/RunContext.h"
#include "pdf/core/Stream.h"

namespace {

constexpr int kChunk = 262144;
// Streams shorter than this are copied as stored.
constexpr int64_t kRecompressMinimum = 100;

bool SelfDelimited(const PdfObject& obj) {
    return obj.IsName() || obj.IsArray() || obj.IsDict();
}

// Filters whose data is already coded for its content: decoding them only to deflate the
// pixels again would make the stream larger, so they are always copied as stored.
bool HasCodedImageFilter(PdfDict* dict) {
    if (!dict) return false;
    PdfObject filter, item;
    dict->LookupNoFetch("Filter", &filter);
    bool found = false;
    auto coded = [](const char* n) {
        return n && (!std::strcmp(n, "DCTDecode") || !std::strcmp(n, "DCT") ||
                     !std::strcmp(n, "JPXDecode") || !std::strcmp(n, "JBIG2Decode") ||
                     !std::strcmp(n, "CCITTFaxDecode") || !std::strcmp(n, "CCF") ||
                     !std::strcmp(n, "Crypt"));
    };
    if (filter.IsName()) {
        found = coded(filter.GetName());
    } else if (filter.IsArray()) {
        for (int i = 0; i < filter.ArrayGetLength() && !found; ++i) {
            filter.ArrayGetNoFetch(i, &item);
            found = coded(item.GetName());
            item.Free();
        }
    } else if (!filter.IsNull() && !filter.IsNone()) {
        found = true;  // a filter entry we cannot read: keep the stored bytes
    }
    filter.Free();
    return found;
}

}  // namespace

void PdfWriter::WriteObject(PdfObject* obj) {
    if (obj) WriteValue(obj, obj->originNum);
}

void PdfWriter::WriteValue(PdfObject* obj, int num) {
    switch (obj->GetKind()) {
        case objBool:
            Put(obj->GetBool() ? "true" : "false");
            break;
        case objInt:
            Printf("%d", obj->GetInt());
            break;
        case objReal:
            WriteReal(obj->GetReal());
            break;
        case objString: {
            const int saved = obj->originNum;
            obj->originNum = num;
            WriteString(obj);
            obj->originNum = saved;
            break;
        }
        case objName:
            WriteName(obj->GetName());
            break;
        case objNull:
            Put("null");
            break;
        case objArray: {
            const int saved = obj->originNum;
            obj->originNum = num;
            WriteArray(obj);
            obj->originNum = saved;
            break;
        }
        case objDict:
            WriteDict(obj->GetDict(), num);
            break;
        case objStream: {
            const int saved = obj->originNum;
            obj->originNum = num;
            WriteStream(obj, encrypting, options && options->recompressStreams && !rawStreams_,
                        options ? options->recompressLevel : 0);
            obj->originNum = saved;
            break;
        }
        case objRef:
            WriteRef(obj);
            break;
        case objCmd:
        case objError:
            break;
        default:
            std::fprintf(stderr, "Unknown Object type (%d) in WriteObject!\n", int(obj->GetKind()));
            break;
    }
}

void PdfWriter::WriteName(const char* name) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string text("/");
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name ? name : ""); *p;
         ++p) {
        const unsigned char c = *p;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '+' || c == ',' || c == '-' || c == '.' || c == '_') {
            text += char(c);
        } else {
            text += '#';
            text += kHex[c >> 4];
            text += kHex[c & 15];
        }
    }
    Put(text.data(), text.size());
}

// The shortest text that reads back as the same double, in fixed notation: a real copied
// from the input keeps every digit it had (a rotation matrix cut to five decimals moves
// pixels), and tiny values (a font matrix of 0.000123) never collapse to 0. Never follows
// the locale.
void PdfWriter::WriteReal(double value) {
    if (!std::isfinite(value)) value = 0;
    if (value == 0) {
        Put("0");
        return;
    }
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof(buf), value, std::chars_format::fixed);
    if (res.ec != std::errc()) {
        res = std::to_chars(buf, buf + sizeof(buf), value, std::chars_format::fixed, 5);
    }
    char* end = res.ptr;
    if (std::memchr(buf, '.', size_t(end - buf))) {
        while (end > buf && end[-1] == '0') --end;
        if (end > buf && end[-1] == '.') --end;
    }
    Put(buf, size_t(end - buf));
}

void PdfWriter::WriteInt(int64_t value) {
    Printf("%lld", static_cast<long long>(value));
}

bool PdfWriter::FillField(int64_t pos, int width, int64_t value) {
    if (!out || capture_ || width < 1 || width > 20 || pos < 0) return false;
    char field[32];
    std::snprintf(field, sizeof(field), "%*lld", width, static_cast<long long>(value));
    if (int(std::strlen(field)) != width) return false;
    const int64_t end = Tell();
    if (fseeko(out, off_t(pos), SEEK_SET) != 0) return false;
    Put(field, size_t(width));
    if (fseeko(out, off_t(end), SEEK_SET) != 0) return false;
    return !failed_;
}

namespace {

// A string's bytes in the shorter of the two forms. A literal string carries every byte as it
// is but the backslash, its parentheses (escaped, balanced or not) and a carriage return,
// which a reader would take for a line end; binary data (a zero byte, or more than four bytes
// outside printable ASCII) goes out in hexadecimal where that is no longer.
std::string StringText(const uint8_t* bytes, size_t n) {
    static const char kHex[] = "0123456789ABCDEF";
    size_t special = 0, escaped = 0;
    bool zero = false;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t c = bytes[i];
        if (c == 0) zero = true;
        if (c < 0x20 || c >= 0x80) ++special;
        if (c == '(' || c == ')' || c == '\\' || c == '\r') ++escaped;
    }
    std::string text;
    if ((zero || special > 4) && 2 * n <= n + escaped) {
        text.reserve(2 * n + 2);
        text += '<';
        for (size_t i = 0; i < n; ++i) {
            text += kHex[bytes[i] >> 4];
            text += kHex[bytes[i] & 15];
        }
        text += '>';
        return text;
    }
    text.reserve(n + escaped + 2);
    text += '(';
    for (size_t i = 0; i < n; ++i) {
        const char c = char(bytes[i]);
        if (c == '\r') {
            text += "\\r";
            continue;
        }
        if (c == '(' || c == ')' || c == '\\') text += '\\';
        text += c;
    }
    text += ')';
    return text;
}

}  // namespace

void PdfWriter::WriteString(PdfObject* str) {
    ByteString* s = str->GetString();
    if (!s) return;
    const int num = str->originNum;
    const auto* bytes = reinterpret_cast<const uint8_t*>(s->Data());
    const size_t n = s->GetLength() > 0 ? size_t(s->GetLength()) : 0;
    if (s->IsHexEncoded()) {
        Put("<");
        Put(bytes, n);
        Put(">");
        return;
    }
    if (encrypting && !plainStrings_ && num != encryptNum_) {
        std::vector<uint8_t> copy(bytes, bytes + n);
        EncryptData(num, copy.data(), copy.size());
        const std::string text = StringText(copy.data(), copy.size());
        Put(text.data(), text.size());
        return;
    }
    const std::string text = StringText(bytes, n);
    Put(text.data(), text.size());
}

void PdfWriter::WriteRef(PdfObject* ref) {
    const PdfRef r = ref->GetRef();
    // A reference to an object the input does not have reads as null. Written as it stands,
    // it could name an object the writer numbers after the input's (an object stream, the
    // cross-reference stream): every such reference names one number left free instead, so
    // that readers see what they saw in the input (a direct null is not the same to all of
    // them, in a page tree's /Kids for one).
    if (NamesNoInputObject(r.num)) {
        if (nullNum_ < 0) {
            doc->GetXRef()->AddEntry();
            nullNum_ = doc->GetXRef()->GetLast();
        }
        Printf("%d 0 R", nullNum_);
        return;
    }
    const ObjEntry* e = FindEntry(r.num);
    if (e && e->state == Redirect) {
        Printf("%d %d R", e->redirectNum, e->redirectGen);
        return;
    }
    if (e && e->state == Removed) std::fprintf(stderr, "Ref to deleted object (%d)!\n", r.num);
    Printf("%d %d R", r.num, r.gen);
}

void PdfWriter::WriteArray(PdfObject* array) {
    const int num = array->originNum;
    Put("[");
    PdfObject item;
    for (int i = 0; i < array->ArrayGetLength(); ++i) {
        array->ArrayGetNoFetch(i, &item);
        if (i > 0 && !SelfDelimited(item)) Put(" ");
        // A stream exists only as a whole object: one that a damaged file's parse left
        // inside an array would break the syntax of everything after it.
        if (item.IsStream()) {
            Put("null");
        } else {
            WriteValue(&item, num);
        }
        item.Free();
    }
    Put("]");
}

void PdfWriter::WriteDict(PdfDict* dict, int num) {
    const bool lines = options && options->recompressLevel == 0;
    Put(lines ? "<<\n" : "<<");
    PdfObject value;
    for (int i = 0; dict && i < dict->GetLength(); ++i) {
        dict->ValueAtNoFetch(i, &value);
        // A value that writes nothing (an operator or error token from a damaged file) would
        // leave its key without a value and break the dictionary: the entry is left out.
        if (value.IsCmd() || value.IsError() || value.IsEOF() || value.IsNone()) {
            value.Free();
            continue;
        }
        if (value.IsRef()) {
            const ObjEntry* e = FindEntry(value.GetRefNum());
            if ((e && e->state == Removed) || NamesNoInputObject(value.GetRefNum())) {
                value.Free();
                continue;
            }
        }
        WriteName(dict->KeyAt(i));
        if (!SelfDelimited(value)) Put(" ");
        if (value.IsStream()) {
            Put("null");
        } else {
            WriteValue(&value, num);
        }
        if (lines) Put("\n");
        value.Free();
    }
    Put(">>");
}

void PdfWriter::SetLength(PdfDict* dict, int64_t length) {
    if (!dict) return;
    PdfObject old;
    dict->LookupNoFetch("Length", &old);
    // Only a reference to a plain integer is a length object that nothing else needs.
    if (old.IsRef() && doc && doc->GetXRef()) {
        PdfObject target;
        doc->GetXRef()->Fetch(old.GetRefNum(), old.GetRefGen(), &target);
        if (target.IsInt()) {
            SetFate(old.GetRefNum(), Removed, ObjFateReason::DirectLength);
        }
        target.Free();
    }
    old.Free();
    PdfObject len;
    len.InitInt(int(std::min<int64_t>(length, 0x7fffffff)));
    dict->Set(MemCopyString("Length"), len);
}

void PdfWriter::StreamPass::Emit(const uint8_t* bytes, size_t n) {
    if (n == 0 || stopped) return;
    count += int64_t(n);
    if (limit >= 0 && count > limit) {
        stopped = true;
        return;
    }
    if (keep) {
        if (keep->size() + n <= kKeepInMemory) {
            keep->insert(keep->end(), bytes, bytes + n);
        } else {
            keep->clear();
            keep->shrink_to_fit();
            keep = nullptr;
            keptAll = false;
        }
    }
    if (writer) {
        if (cipher) {
            scratch.assign(bytes, bytes + n);
            cipher->Process(scratch.data(), scratch.data(), n);
            writer->Put(scratch.data(), n);
        } else {
            writer->Put(bytes, n);
        }
    }
}

// One pass over a stream's bytes through fixed buffers: as they come (deflateIt false) or
// deflated at level. False when the pass stopped at its limit, the data could not be read to
// its end, or (when decoding) the decoders found damage.
bool PdfWriter::Pump(Stream* str, bool decoding, bool deflateIt, int level, StreamPass& pass) {
    str->reset();
    std::vector<uint8_t> in(kChunk);
    bool ok = true;
    if (!deflateIt) {
        for (;;) {
            const int got = str->ReadBlock(in.data(), kChunk);
            if (got <= 0) break;
            pass.Emit(in.data(), size_t(got));
            if (pass.stopped || RunMemoryExhausted()) break;
        }
    } else {
        z_stream z{};
        if (deflateInit2(&z, std::min(level, 9), Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
            str->close();
            return false;
        }
        std::vector<uint8_t> outBuf(kChunk + 1024);
        bool finished = false;
        while (!finished && ok && !pass.stopped && !RunMemoryExhausted()) {
            const int got = str->ReadBlock(in.data(), kChunk);
            const int flush = got <= 0 ? Z_FINISH : Z_NO_FLUSH;
            z.next_in = in.data();
            z.avail_in = uInt(got > 0 ? got : 0);
            int rc;
            do {
                z.next_out = outBuf.data();
                z.avail_out = uInt(outBuf.size());
                rc = deflate(&z, flush);
                if (rc == Z_STREAM_ERROR) {
                    ok = false;
                    break;
                }
                pass.Emit(outBuf.data(), outBuf.size() - z.avail_out);
            } while (!pass.stopped &&
                     (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END)));
            if (flush == Z_FINISH) finished = true;
        }
        deflateEnd(&z);
    }
    if (pass.stopped || RunMemoryExhausted()) ok = false;
    if (decoding && str->Damage() != kDamageNone) ok = false;
    str->close();
    return ok;
}

void PdfWriter::WriteStream(PdfObject* streamObj, bool encrypt, bool recompress, int level) {
    Stream* str = streamObj->GetStream();
    if (!str) return;
    const int num = streamObj->originNum;
    PdfDict* dict = str->getStreamDict();
    const int64_t storedLength = streamObj->GetStreamLengthEntry();
    // First pass: the length, and the bytes themselves while they are few. A stream is never
    // held whole in memory: a long one is read a second time while it is written.
    std::vector<uint8_t> held;
    StreamPass measure;
    measure.keep = &held;
    bool recompressed = false;
    // Images too: an unfiltered or Flate, LZW, RunLength or ASCII-coded image deflated again
    // holds the same samples; data coded for its content (JPEG, JPEG 2000, JBIG2, CCITT) is
    // never decoded.
    if (recompress && storedLength >= kRecompressMinimum && !HasCodedImageFilter(dict)) {
        // Decoding stops as soon as the result would be larger than the stored data, at any
        // level: the stored bytes are copied then.
        measure.limit = storedLength;
        recompressed = Pump(str, true, level >= 1, level, measure);
    }
    Stream* source = recompressed ? str : str->getUndecoded();
    if (!recompressed) {
        // Undecodable or damaged data is never written truncated: the stored bytes go out.
        held.clear();
        measure = StreamPass();
        measure.keep = &held;
        // A copy of stored bytes fails only when the run's memory ran out: its length would
        // be short, and such a stream is never written.
        if (!Pump(source, false, false, 0, measure)) failed_ = true;
    }
    const int64_t length = measure.count;
    if (recompressed && dict) {
        dict->Remove("Filter");
        dict->Remove("DecodeParms");
        if (level >= 1) {
            PdfObject name;
            name.InitName("FlateDecode");
            dict->Add(MemCopyString("Filter"), name);
        }
    }
    if (dict) SetLength(dict, length);
    const bool was = encrypting;
    encrypting = encrypt;
    if (dict) {
        WriteDict(dict, num);
    } else {
        Printf("<</Length %lld>>", static_cast<long long>(length));
    }
    encrypting = was;
    Put("\nstream\n");
    const bool crypt = encrypt && keyBits > 0;
    if (measure.keptAll) {
        if (crypt) EncryptData(num, held.data(), held.size());
        Put(held.data(), held.size());
    } else {
        Rc4 cipher = ObjectCipher(num);
        StreamPass write;
        write.writer = this;
        write.cipher = crypt ? &cipher : nullptr;
        // The second pass must give the bytes the first one counted, as completely.
        if (!Pump(source, recompressed, recompressed && level >= 1, level, write) ||
            write.count != length)
            failed_ = true;
    }
    Put("endstream");
}

int32_t PdfWriter::StreamSink(int32_t num, uint8_t* data, int32_t length, int32_t op) {
    switch (op) {
        case StreamSinkBegin:
            sinkCiphers_.erase(num);
            if (encrypting && keyBits > 0) sinkCiphers_.emplace(num, ObjectCipher(num));
            return 0;
        case StreamSinkData: {
            if (!data || length <= 0) return 0;
            if (encrypting && keyBits > 0) {
                // Data without a begin starts the object's keystream all the same.
                auto it = sinkCiphers_.find(num);
                if (it == sinkCiphers_.end())
                    it = sinkCiphers_.emplace(num, ObjectCipher(num)).first;
                it->second.Process(data, data, size_t(length));
            }
            Put(data, size_t(length));
            return failed_ ? 0 : length;
        }
        default:
            sinkCiphers_.erase(num);
            return 0;
    }
}
