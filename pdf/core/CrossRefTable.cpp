/*
 * Maps object numbers to where their objects lie in a PDF file and fetches them. The constructor
 * finds 'startxref' near the end and follows the chain of classic tables and cross-reference
 * streams newest first, so each number keeps its newest definition; if the chain cannot be read or
 * names no usable /Root, Reconstruct rebuilds the table from a line scan of the whole file. Fetch
 * resolves a number and generation through its entry: uncompressed objects are parsed at their
 * offset, decrypted once SetEncryption gave the key, with a scan-based retry when the offset is
 * wrong; compressed ones come from a one-slot cache of parsed object streams. A direct /Root
 * dictionary is held in memory under an extra number, and the scan's object starts and 'endstream'
 * positions bound object lexers and stream lengths.
 */
#include "pdf/core/CrossRefTable.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <memory>
#include <utility>

#include "pdf/core/CompressedObjectStream.h"
#include "pdf/core/LibraryError.h"
#include "pdf/core/Mem.h"
#include "pdf/core/PdfArray.h"
#include "pdf/core/PdfDict.h"
#include "pdf/core/PdfDocument.h"
#include "pdf/core/PdfLexer.h"
#include "pdf/core/PdfParser.h"
#include "pdf/core/Stream.h"

namespace {

// The most entries a table may get, whatever the file's size (ISO 32000-1 gives
// 8,388,607 indirect objects as the practical limit).
constexpr int kMaxEntriesCap = 8 << 20;
// Nested fetches (indirect /Length values naming objects whose /Length is indirect...)
// stop here, matching the parser's own nesting bound.
constexpr int kMaxFetchRecursion = PdfParser::kMaxDepth;

// An unset offset marks a number no section has defined yet; section readers fill only such
// entries.
const CrossRefEntry kUnsetEntry = {CrossRefEntry::kUnset, 0, xrefEntryFree};

// A new dictionary holding copies of src's entries, so that the trailer never
// shares a cross-reference stream's own dictionary.
void CopyDict(const PdfObject& src, CrossRefTable* table, PdfObject* out) {
    // The copy is bound to this table so references among its values resolve through it.
    out->InitDict(table);
    int n = src.DictGetLength();
    for (int i = 0; i < n; ++i) {
        PdfObject value;
        // Values are taken without fetching, so references stay references in the copy.
        src.DictValueAtNoFetch(i, &value);
        out->DictAdd(MemCopyString(src.DictKeyAt(i)), value);
    }
}

// Parses "N G obj" at the parser's current position; false unless it is num gen obj.
bool ReadObjectHeader(PdfParser* parser, int* num, int* gen) {
    PdfObject a, b, c;
    parser->GetObject(&a, true);
    parser->GetObject(&b, true);
    parser->GetObject(&c, true);
    // Numbers are only checked to be integers here; callers compare them with the number they
    // expect.
    bool ok = a.IsInt() && b.IsInt() && c.IsCmd("obj");
    if (ok) {
        *num = a.GetInt();
        *gen = b.GetInt();
    }
    a.Free();
    b.Free();
    c.Free();
    return ok;
}

// Reads an unsigned decimal number at p; false when there is none or it overflows
// limit. p is moved past the digits.
bool ReadDecimal(const char*& p, long long limit, long long* value) {
    // At least one digit is required, and the bound is checked after each digit: with limit
    // INT_MAX, "2147483648" fails on its last digit.
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    long long v = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        v = v * 10 + (*p - '0');
        if (v > limit) return false;
        ++p;
    }
    *value = v;
    return true;
}

// Streams stored unencrypted in an encrypted file: cross-reference streams always, and
// metadata streams when /EncryptMetadata is false.
bool IsStoredInTheClear(const PdfObject& obj, bool encryptMetadata) {
    // Only streams have a dictionary here, so non-stream objects are never stored in the clear.
    PdfDict* dict = obj.IsStream() ? obj.StreamGetDict() : nullptr;
    return dict && (dict->IsType("XRef") || (!encryptMetadata && dict->IsType("Metadata")));
}

// A byte offset given as a number: offsets past 2 GiB come from the lexer as reals
// (whole numbers, exact up to 2^53). False for anything else.
bool OffsetOf(const PdfObject& obj, uint64_t* offset) {
    // An offset of 3000000000 comes as the real 3e9 and gives 3000000000; 12.5 is rejected because
    // it is not whole.
    if (obj.IsInt() && obj.GetInt() >= 0) {
        *offset = uint64_t(obj.GetInt());
        return true;
    }
    const double value = obj.GetReal();
    // Past 2^53 a double no longer holds every whole number, so such offsets are refused.
    if (obj.IsReal() && value >= 0 && value < 9007199254740992.0 &&
        value == double(uint64_t(value))) {
        *offset = uint64_t(value);
        return true;
    }
    return false;
}

// False when p is not at a space, so callers demand at least one separator between number,
// generation and keyword.
bool SkipSpaces(const char*& p) {
    if (!std::isspace(static_cast<unsigned char>(*p))) return false;
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    return true;
}

// Dictionaries at most this many objects with numbers beyond the table are looked at
// as possible trailers by a rebuild.
constexpr size_t kMaxFarObjects = 64;

// What a rebuild's scan found of trailers and catalogs. Every value kept is a copy,
// released by Release.
class ScanTrailers {
public:
    // A dictionary met at pos. weak: an ordinary object's dictionary, whose /Root is used
    // only when no trailer or cross-reference stream gives one.
    void Offer(const PdfObject* dict, long long pos, bool weak) {
        // A weak dictionary without /Root is ignored; a strong one goes to root_ when it names a
        // /Root and to plain_ otherwise, and a weak one with /Root goes to weakRoot_.
        PdfObject root;
        dict->DictLookupNoFetch("Root", &root);
        const bool hasRoot = root.IsRef() || root.IsDict();
        root.Free();
        if (weak && !hasRoot) return;
        Keep(weak ? weakRoot_ : hasRoot ? root_ : plain_, *dict, pos);
        for (auto [key, slot] : {std::pair<const char*, Kept*>{"Encrypt", &encrypt_},
                                 std::pair<const char*, Kept*>{"ID", &id_}}) {
            PdfObject value;
            dict->DictLookupNoFetch(key, &value);
            // /Encrypt and /ID are kept apart from the dictionary, each the newest by position,
            // whichever dictionary gave them.
            if (!value.IsNull()) Keep(*slot, value, pos);
            value.Free();
        }
    }
    // An object's dictionary: the newest /Type /Catalog, else the newest dictionary with
    // /Pages, can stand in for a /Root that names nothing usable.
    void OfferCatalog(const PdfObject* dict, int num, long long pos) {
        // A /Type /Catalog always wins over a /Pages holder in CatalogNum, whatever their
        // positions; among each kind the later position wins.
        if (dict->DictIsType("Catalog")) {
            if (pos >= catalogPos_) {
                catalogNum_ = num;
                catalogPos_ = pos;
            }
            return;
        }
        PdfObject pages;
        dict->DictLookupNoFetch("Pages", &pages);
        if ((pages.IsRef() || pages.IsDict()) && pos >= pagesHolderPos_) {
            pagesHolderNum_ = num;
            pagesHolderPos_ = pos;
        }
        pages.Free();
    }
    // -1 when the scan met neither a catalog nor a dictionary with /Pages.
    int CatalogNum() const { return catalogNum_ > 0 ? catalogNum_ : pagesHolderNum_; }

    // Replaces *trailer with a copy of the best dictionary found, completed by the newest
    // /Encrypt and /ID; true when it names a /Root. *trailer stays of kind none when no
    // dictionary was found.
    bool TakeTrailer(CrossRefTable* table, PdfObject* trailer) {
        // The preference is a trailer or cross-reference stream with /Root, then any object with
        // /Root, then a trailer without one.
        const Kept* best = root_.pos >= 0 ? &root_ : weakRoot_.pos >= 0 ? &weakRoot_ : &plain_;
        trailer->Free();
        trailer->InitNone();
        if (best->pos < 0) return false;
        CopyDict(best->value, table, trailer);
        for (auto [key, slot] : {std::pair<const char*, Kept*>{"Encrypt", &encrypt_},
                                 std::pair<const char*, Kept*>{"ID", &id_}}) {
            PdfObject value;
            trailer->DictLookupNoFetch(key, &value);
            // Only a missing key is filled in, so the chosen dictionary's own /Encrypt or /ID wins
            // even when an older one was kept.
            if (value.IsNull() && slot->pos >= 0) {
                PdfObject copy;
                slot->value.Copy(&copy);
                trailer->DictSet(MemCopyString(key), copy);
            }
            value.Free();
        }
        // A plain trailer gives false, so the caller goes on to look for a catalog among the
        // objects.
        return best != &plain_;
    }
    void Release() {
        for (Kept* slot : {&root_, &weakRoot_, &plain_, &encrypt_, &id_}) {
            slot->value.Free();
            slot->pos = -1;
        }
    }

private:
    struct Kept {
        PdfObject value;
        long long pos = -1;
    };
    static void Keep(Kept& slot, const PdfObject& value, long long pos) {
        // Equal positions also replace, so the last offer at one position is kept.
        if (pos < slot.pos) return;
        slot.value.Free();
        value.Copy(&slot.value);
        slot.pos = pos;
    }

    Kept root_, weakRoot_, plain_, encrypt_, id_;
    int catalogNum_ = -1, pagesHolderNum_ = -1;
    long long catalogPos_ = -1, pagesHolderPos_ = -1;
};
// True for "<number> <generation> obj" whose number exceeds limit: an object the
// rebuilt table cannot hold (the line is skipped after the report).
bool IsObjectHeaderBeyond(const char* p, long long limit) {
    // With limit 65535, "70000 0 obj" stops reading at the fifth digit; the loop below skips the
    // rest of the digits and the line counts as beyond. A line not starting with a digit fails at
    // the first SkipSpaces.
    const char* q = p;
    long long num, gen;
    if (ReadDecimal(q, limit, &num)) return false;
    while (std::isdigit(static_cast<unsigned char>(*q))) ++q;
    return SkipSpaces(q) && ReadDecimal(q, INT_MAX, &gen) && SkipSpaces(q) &&
           std::strncmp(q, "obj", 3) == 0;
}

}  // namespace

CrossRefTable::CrossRefTable(BaseStream* stream, PdfDocument* document)
    : stream_(stream), document_(document) {
    trailer_.InitNone();
    start_ = stream_->getStart();
    // With -1 the position counts from the end, so currentPos then gives the file's end.
    stream_->setPos(0, -1);
    long long fileEnd = stream_->currentPos();
    long long fileLength = fileEnd > (long long)start_ ? fileEnd - start_ : 0;
    // The cap is twice the file's length, kept between 65536 and kMaxEntriesCap: a 100,000-byte
    // file may hold 200,000 entries, a 10,000-byte one 65,536.
    maxEntries_ = int(std::clamp<long long>(2 * fileLength, 1 << 16, kMaxEntriesCap));

    lastXrefPos_ = FindStartXref();
    // 0 stands for no 'startxref', and also for one that gives offset 0 or no digits.
    if (lastXrefPos_ == 0) {
        ReportLibraryError(errSyntaxWarning, -1, "Unable to locate 'startxref'");
        if (!Reconstruct()) {
            ReportLibraryError(errSyntaxError, -1, "Unable to rebuild 'startxref'");
            errCode_ = 3;
            ok_ = false;
            return;
        }
    } else {
        uint64_t pos = lastXrefPos_;
        // Each section's /Prev leads to the older one; ReadSection records every position it
        // reads, so a chain that comes back to a read section stops.
        for (;;) {
            uint64_t prev = 0;
            bool havePrev = false;
            if (!ReadSection(pos, false, &prev, &havePrev) || !havePrev) break;
            if (visitedSections_.count(prev)) {
                ReportLibraryError(errSyntaxWarning, -1, "Infinite loop in xref table");
                break;
            }
            pos = prev;
        }
        // A failure in any section of the chain, not only the newest, replaces the whole table
        // with a rebuild.
        if (!ok_) {
            ReportLibraryError(errSyntaxWarning, -1, "Couldn't read xref table");
            // Reconstruct does not set ok_, so it is made true beforehand; a successful rebuild
            // leaves the table usable.
            ok_ = true;
            if (!Reconstruct()) {
                ReportLibraryError(errSyntaxError, -1, "Unable to rebuild xref table");
                errCode_ = 3;
                ok_ = false;
                return;
            }
            ReportLibraryError(errDebug, 0, "xref successfully rebuilt");
        }
    }

    if (!ReadRoot()) {
        ReportLibraryError(errSyntaxWarning, -2, "Unable to locate /Catalog (root)");
        // rebuilt_ keeps a table that already came from a scan from being rebuilt a second time.
        if (rebuilt_ || !Reconstruct() || !ReadRoot()) {
            ReportLibraryError(errSyntaxError, -2, "Unable to locate /Catalog (root)");
            errCode_ = 3;
            ok_ = false;
            return;
        }
    }
    if (trailer_.IsDict()) trailer_.GetDict()->SetTable(this);

    // Without encryption the object streams a rebuild found can be read at once;
    // otherwise the document does it after the security handler gave the key.
    PdfObject encrypt;
    trailer_.DictLookupNoFetch("Encrypt", &encrypt);
    // With /Encrypt, objects inside object streams could not be parsed yet, so indexing waits for
    // the key.
    if (encrypt.IsNull()) IndexRebuiltObjectStreams();
    encrypt.Free();
}

CrossRefTable::~CrossRefTable() {
    objectStreamCache_.reset();
    trailer_.Free();
    heldRoot_.Free();
}

bool CrossRefTable::IsStrictConformance() {
    return document_ && document_->GetConformanceMode() == 4;
}

// Only the last 1024 bytes are read and searched backwards, so the last 'startxref' in the file is
// used.
uint64_t CrossRefTable::FindStartXref() {
    char buf[1025];
    stream_->setPos(1024, -1);
    int n = 0;
    for (; n < 1024; ++n) {
        int c = stream_->readByte();
        if (c < 0) break;
        buf[n] = char(c);
    }
    buf[n] = '\0';
    static const char kKeyword[] = "startxref";
    const int keywordLength = int(sizeof kKeyword - 1);
    for (int i = n - keywordLength; i >= 0; --i) {
        if (std::memcmp(buf + i, kKeyword, size_t(keywordLength)) != 0) continue;
        int p = i + keywordLength;
        while (p < n && std::isspace(static_cast<unsigned char>(buf[p]))) ++p;
        uint64_t value = 0;
        while (p < n && std::isdigit(static_cast<unsigned char>(buf[p]))) {
            uint64_t digit = uint64_t(buf[p] - '0');
            // Stops taking digits before the value would pass INT64_MAX, so the result always fits
            // a signed 64-bit position.
            if (value > (uint64_t(INT64_MAX) - digit) / 10) break;
            value = value * 10 + digit;
            ++p;
        }
        return value;
    }
    return 0;
}

BaseStream* CrossRefTable::SubStreamAt(uint64_t pos) {
    // Refuses a position that would overflow when start_ is added.
    if (pos > uint64_t(INT64_MAX) - start_) return nullptr;
    return stream_->makeSubStream(start_ + pos, false, 0, nullptr);
}

PdfLexer* CrossRefTable::ObjectLexerAt(uint64_t offset) {
    BaseStream* sub = SubStreamAt(offset);
    if (!sub) return nullptr;
    auto* lexer = new PdfLexer(nullptr, sub);
    // objectStarts_ holds absolute positions in file order and is filled only by a scan; the first
    // start after this object's ends its lexer, so a damaged object cannot read into the next one.
    auto next = std::upper_bound(objectStarts_.begin(), objectStarts_.end(), start_ + offset);
    if (next != objectStarts_.end() && *next <= uint64_t(INT64_MAX)) {
        lexer->SetObjectEnd((long long)*next);
    }
    return lexer;
}

// Sizes double from 1024 and are cut at maxEntries_: needing 3000 entries in an empty table gives
// 1024, 2048, then 4096; needing more than maxEntries_ fails with nothing changed.
bool CrossRefTable::GrowTo(long long needed) {
    long long size = static_cast<long long>(entries_.size());
    if (needed <= size) return true;
    if (needed > maxEntries_) return false;
    long long newSize = size == 0 ? 1024 : size * 2;
    while (newSize < needed) newSize *= 2;
    newSize = std::min<long long>(newSize, maxEntries_);
    entries_.resize(size_t(newSize), kUnsetEntry);
    return true;
}

// streamOnly is set for a hybrid file's /XRefStm, where a classic table is refused.
bool CrossRefTable::ReadSection(uint64_t pos, bool streamOnly, uint64_t* prevPos, bool* havePrev) {
    visitedSections_.insert(pos);
    BaseStream* sub = SubStreamAt(pos);
    if (!sub) {
        ok_ = false;
        return false;
    }
    PdfParser parser(this, new PdfLexer(nullptr, sub), true, this);
    PdfObject obj;
    parser.GetObject(&obj, true);
    bool result = false;
    if (obj.IsCmd("xref") && !streamOnly) {
        if (parser.GetLookAheadSkipped() > 1) {
            ReportLibraryError(errPdfA, -1,
                               "xref and cross reference subsection header not separated by a "
                               "single EOL marker");
        }
        result = ReadTable(&parser, pos, prevPos, havePrev);
    } else if (obj.IsInt()) {
        PdfObject gen, keyword, streamObj;
        parser.GetObject(&gen, true);
        parser.GetObject(&keyword, true);
        if (gen.IsInt() && keyword.IsCmd("obj")) {
            // The stream is parsed under its own number and generation with no key:
            // cross-reference streams are never encrypted.
            parser.GetObject(&streamObj, false, nullptr, 0, 0, obj.GetInt(), gen.GetInt(), 0);
            if (streamObj.IsStream()) {
                result = ReadXrefStream(&streamObj, prevPos, havePrev);
            } else {
                ok_ = false;
            }
        } else {
            ok_ = false;
        }
        gen.Free();
        keyword.Free();
        streamObj.Free();
    } else {
        ok_ = false;
    }
    obj.Free();
    // false when this section failed or any section read earlier during this table's build did,
    // since ok_ is shared.
    return ok_ && result;
}

// Reads subsections until the 'trailer' keyword, then the trailer dictionary, its /Prev and a
// hybrid file's /XRefStm.
bool CrossRefTable::ReadTable(PdfParser* parser, uint64_t pos, uint64_t* prevPos, bool* havePrev) {
    bool firstHeader = true;
    for (;;) {
        PdfObject obj;
        parser->GetObject(&obj, true);
        if (obj.IsCmd("trailer")) {
            obj.Free();
            break;
        }
        if (!obj.IsInt()) {
            obj.Free();
            ok_ = false;
            return false;
        }
        long long first = obj.GetInt();
        int skipped = parser->GetLookAheadSkipped();
        obj.Free();
        PdfObject countObj;
        parser->GetObject(&countObj, true);
        if (!countObj.IsInt()) {
            countObj.Free();
            ok_ = false;
            return false;
        }
        long long count = countObj.GetInt();
        countObj.Free();
        if (firstHeader && skipped > 1) {
            ReportLibraryError(errPdfA, -1,
                               "Starting object number and range not separated by a single space");
        }
        firstHeader = false;
        // first + count must stay at most INT_MAX and within maxEntries_, or the whole table
        // counts as unreadable.
        if (first < 0 || count < 0 || first + count > INT_MAX || !GrowTo(first + count)) {
            ok_ = false;
            return false;
        }
        for (long long k = 0; k < count; ++k) {
            PdfObject offsetObj, genObj, typeObj;
            parser->GetObject(&offsetObj, true);
            parser->GetObject(&genObj, true);
            parser->GetObject(&typeObj, true);
            uint64_t offset = 0;
            bool entryOk = OffsetOf(offsetObj, &offset) && genObj.IsInt() &&
                           (typeObj.IsCmd("n") || typeObj.IsCmd("f"));
            CrossRefEntry entry = {offset, genObj.GetInt(),
                                   typeObj.IsCmd("n") ? xrefEntryUncompressed : xrefEntryFree};
            offsetObj.Free();
            genObj.Free();
            typeObj.Free();
            if (!entryOk) {
                ok_ = false;
                return false;
            }
            long long num = first + k;
            // Tables written as starting at 1 whose first entry is the head of the free
            // list really start at 0.
            if (num == 1 && k == 0 && entry.offset == 0 && entry.gen == 65535 &&
                entry.type == xrefEntryFree && entries_[1].offset == CrossRefEntry::kUnset) {
                ReportLibraryError(errPdfA, -1, "xref starts at 1 instead of 0");
                first = 0;
                num = 0;
            }
            // Sections are read newest first: the first definition of a number wins.
            if (entries_[size_t(num)].offset == CrossRefEntry::kUnset) {
                entries_[size_t(num)] = entry;
                last_ = std::max(last_, int(num));
            }
        }
    }

    PdfObject dict;
    parser->GetObject(&dict, false);
    if (!dict.IsDict()) {
        dict.Free();
        ok_ = false;
        return false;
    }
    PdfObject prev;
    dict.DictLookupNoFetch("Prev", &prev);
    *havePrev = false;
    if (OffsetOf(prev, prevPos)) {
        *havePrev = true;
    } else if (prev.IsRef()) {
        // A reference given as /Prev has its object number taken as the byte offset.
        ReportLibraryError(errPdfA, 0, "use of /Pref {0:d} 0 R instead of /Prev {0:d}",
                           prev.GetRefNum());
        if (prev.GetRefNum() >= 0) {
            *prevPos = uint64_t(prev.GetRefNum());
            *havePrev = true;
        }
    }
    prev.Free();
    // A /Prev naming this same section would make the constructor read it forever.
    if (*havePrev && *prevPos == pos) {
        ReportLibraryError(errSyntaxWarning, -1, "Infinite loop in xref table");
        *havePrev = false;
    }

    PdfObject xrefStm;
    dict.DictLookup("XRefStm", &xrefStm);
    // The newest trailer becomes trailer_ by moving the object; dict is set to none so the Free
    // below does not release it.
    if (trailer_.IsNone()) {
        trailer_ = dict;
        dict.InitNone();
    } else {
        // An older trailer's identifier is appended to the trailer under a key of its own,
        // newest first (sections are read newest first).
        PdfObject id;
        dict.DictLookup("ID", &id);
        if (!id.IsNull() && trailer_.IsDict()) {
            // Older identifiers are added under kOlderIdKey in the order the sections are read.
            trailer_.DictAdd(MemCopyString(kOlderIdKey), id);
        } else {
            id.Free();
        }
    }

    uint64_t xrefStmPos = 0;
    // The stream is read after the table, so for a number both give the table's entry wins; the
    // stream's own /Prev is not followed.
    if (OffsetOf(xrefStm, &xrefStmPos) && !visitedSections_.count(xrefStmPos)) {
        uint64_t streamPrev = 0;
        bool streamHasPrev = false;
        ReadSection(xrefStmPos, true, &streamPrev, &streamHasPrev);
    }
    xrefStm.Free();
    dict.Free();
    return ok_;
}

bool CrossRefTable::ReadXrefStream(PdfObject* streamObj, uint64_t* prevPos, bool* havePrev) {
    *havePrev = false;
    PdfObject sizeObj, wObj, indexObj, prev;
    bool good = false;
    int w[3] = {0, 0, 0};
    PdfObject dict;
    if (streamObj->StreamGetDict()) {
        dict.InitDictFrom(streamObj->StreamGetDict());
    } else {
        dict.InitNull();
    }
    dict.DictLookupNoFetch("Size", &sizeObj);
    dict.DictLookupNoFetch("W", &wObj);
    dict.DictLookupNoFetch("Index", &indexObj);
    do {
        // /Size at most maxEntries_ sizes the table directly, without GrowTo's doubling.
        if (!sizeObj.IsInt() || sizeObj.GetInt() < 0) break;
        int size = sizeObj.GetInt();
        if (size > maxEntries_) break;
        if (size > GetSize()) entries_.resize(size_t(size), kUnsetEntry);
        if (!wObj.IsArray() || wObj.ArrayGetLength() < 3) break;
        bool widthsOk = true;
        for (int i = 0; i < 3; ++i) {
            PdfObject item;
            wObj.ArrayGet(i, &item);
            // Offsets take up to eight bytes; types, stream numbers and generations fit
            // in four.
            const int maxWidth = i == 1 ? 8 : 4;
            if (!item.IsInt() || item.GetInt() < 0 || item.GetInt() > maxWidth) widthsOk = false;
            w[i] = item.GetInt();
            item.Free();
        }
        if (!widthsOk) break;
        Stream* data = streamObj->GetStream();
        data->reset();
        bool sectionsOk = true;
        // Without /Index the stream holds one section from 0 to /Size; pairs are read in order and
        // a trailing odd element is ignored.
        if (indexObj.IsArray()) {
            int n = indexObj.ArrayGetLength();
            for (int i = 0; i + 1 < n && sectionsOk; i += 2) {
                PdfObject firstObj, countObj;
                indexObj.ArrayGetNoFetch(i, &firstObj);
                indexObj.ArrayGetNoFetch(i + 1, &countObj);
                sectionsOk = firstObj.IsInt() && countObj.IsInt() && firstObj.GetInt() >= 0 &&
                             countObj.GetInt() >= 0 &&
                             ReadXrefStreamSection(data, w, firstObj.GetInt(), countObj.GetInt());
                firstObj.Free();
                countObj.Free();
            }
        } else {
            sectionsOk = ReadXrefStreamSection(data, w, 0, size);
        }
        data->close();
        if (!sectionsOk) break;
        good = true;
    } while (false);
    sizeObj.Free();
    wObj.Free();
    indexObj.Free();
    if (!good) {
        dict.Free();
        ok_ = false;
        return false;
    }
    // Here the trailer is a copy of the stream's dictionary, made only when no newer section gave
    // one.
    sawXrefStream_ = true;
    dict.DictLookupNoFetch("Prev", &prev);
    if (OffsetOf(prev, prevPos)) *havePrev = true;
    prev.Free();
    if (trailer_.IsNone()) CopyDict(dict, this, &trailer_);
    dict.Free();
    return true;
}

// With /W [1 2 1] the bytes 01 00 1A 00 give type 1, offset 26, generation 0; for type 2 the
// offset field holds the object stream's number and the generation field the index in it.
bool CrossRefTable::ReadXrefStreamSection(Stream* data, const int w[3], int first, int count) {
    if ((long long)first + count > INT_MAX || !GrowTo((long long)first + count)) return false;
    for (int k = 0; k < count; ++k) {
        // A type width of 0 makes the type default to 1, an uncompressed object.
        uint64_t fields[3] = {w[0] == 0 ? 1u : 0u, 0, 0};
        for (int f = 0; f < 3; ++f) {
            if (w[f] == 0) continue;
            uint64_t value = 0;
            for (int b = 0; b < w[f]; ++b) {
                int c = data->readByte();
                if (c < 0) return false;
                value = (value << 8) | uint64_t(c);
            }
            fields[f] = value;
        }
        int num = first + k;
        CrossRefEntry& entry = entries_[size_t(num)];
        // Skipping comes after the bytes were read, so the stream stays aligned on the next entry.
        if (entry.offset != CrossRefEntry::kUnset) continue;
        // A type above 2 fails the whole section.
        if (fields[0] > 2) return false;
        entry.offset = fields[1];
        entry.gen = int32_t(fields[2]);
        entry.type = CrossRefEntryType(fields[0]);
        last_ = std::max(last_, num);
    }
    return true;
}

bool CrossRefTable::ReadRoot() {
    PdfObject root;
    trailer_.DictLookupNoFetch("Root", &root);
    bool found = false;
    if (root.IsRef()) {
        rootNum_ = root.GetRefNum();
        rootGen_ = root.GetRefGen();
        found = true;
    } else if (root.IsDict()) {
        ReportLibraryError(errSyntaxWarning, -1, "The trailer's /Root is a direct dictionary");
        // A direct /Root gets an object number of its own, so the rest of the code can fetch it as
        // an indirect object.
        found = HoldDirectRoot(root);
    }
    root.Free();
    return found;
}

bool CrossRefTable::HoldDirectRoot(const PdfObject& root) {
    ReleaseHeldRoot();
    // The number is one past the highest used, at least 1; its entry keeps an unset offset because
    // Fetch serves it from heldRoot_.
    long long num = std::max(last_ + 1, 1);
    if (!GrowTo(num + 1)) return false;
    entries_[size_t(num)] = {CrossRefEntry::kUnset, 0, xrefEntryUncompressed};
    last_ = int(num);
    root.Copy(&heldRoot_);
    heldRoot_.GetDict()->SetTable(this);
    heldRootNum_ = int(num);
    PdfObject ref;
    ref.InitRef(heldRootNum_, 0);
    trailer_.DictSet(MemCopyString("Root"), ref);
    rootNum_ = heldRootNum_;
    rootGen_ = 0;
    return true;
}

void CrossRefTable::ReleaseHeldRoot() {
    heldRoot_.Free();
    heldRootNum_ = -1;
}

bool CrossRefTable::RootIsUsable() {
    // A held direct root is always a dictionary, so it needs no fetch.
    if (heldRootNum_ >= 0 && rootNum_ == heldRootNum_) return true;
    const CrossRefEntry* entry = GetEntry(rootNum_);
    if (!entry || entry->type != xrefEntryUncompressed || entry->offset == CrossRefEntry::kUnset) {
        // It may lie in an object stream that is indexed only once the file is decrypted.
        return !rebuiltObjectStreams_.empty();
    }
    PdfObject root;
    Fetch(rootNum_, rootGen_, &root);
    bool usable = root.IsDict();
    root.Free();
    return usable;
}

// A stream's dictionary is copied out, so callers look at it without keeping the stream; a stream
// without one gives null.
void CrossRefTable::FetchDict(int num, int gen, PdfObject* out, bool* isStream) {
    PdfObject obj;
    Fetch(num, gen, &obj);
    *isStream = obj.IsStream();
    if (obj.IsStream()) {
        if (obj.StreamGetDict()) {
            out->InitDictFrom(obj.StreamGetDict());
        } else {
            out->InitNull();
        }
    } else {
        obj.Copy(out);
    }
    obj.Free();
}

// Used for objects whose numbers the table cannot hold: the header's numbers are not compared and
// only a dictionary is kept.
void CrossRefTable::ParseObjectAt(uint64_t offset, PdfObject* out) {
    out->InitNull();
    PdfLexer* lexer = ObjectLexerAt(offset);
    if (!lexer) return;
    PdfParser parser(this, lexer, false, this);
    int num, gen;
    if (!ReadObjectHeader(&parser, &num, &gen)) return;
    out->Free();
    parser.GetObject(out, false);
    if (!out->IsDict()) {
        out->Free();
        out->InitNull();
    }
}

bool CrossRefTable::Reconstruct() {
    ReportLibraryError(errSyntaxWarning, -1,
                       "PDF file is damaged - attempting to reconstruct xref table...");
    // Every recorded position, cache and held root is dropped because entries are rebuilt from
    // scratch.
    rebuilt_ = true;
    entries_.clear();
    last_ = -1;
    streamEnds_.clear();
    objectStarts_.clear();
    objectStreamCache_.reset();
    failedObjectStreams_.clear();
    rebuiltObjectStreams_.clear();
    ReleaseHeldRoot();

    // The newest dictionary that names a /Root (a trailer, a cross-reference stream's
    // dictionary or, failing both, any object's dictionary), the newest trailer without
    // one, and the newest /Encrypt and /ID that any of them gives: an incremental update
    // may repeat /Root without the encryption entries, or the reverse.
    ScanTrailers found;
    // Objects whose numbers no table of this file reaches: looked at only as trailers.
    std::vector<uint64_t> farObjects;
    char buf[256];
    stream_->reset();
    for (;;) {
        long long pos = stream_->currentPos();
        // Lines are read through a 256-byte buffer, so only the first bytes of a long line are
        // looked at.
        if (!stream_->readLine(buf, int(sizeof buf))) break;
        const char* p = buf;
        while (*p && PdfLexer::IsSpace(static_cast<unsigned char>(*p))) ++p;
        if (std::strncmp(p, "trailer", 7) == 0) {
            // at lies just after the 'trailer' keyword: the line's position, plus its leading
            // spaces, plus the keyword's 7 bytes.
            uint64_t at = uint64_t(pos) + uint64_t(p - buf) + 7;
            PdfParser parser(
                this, new PdfLexer(nullptr, stream_->makeSubStream(at, false, 0, nullptr)), false);
            PdfObject dict;
            parser.GetObject(&dict, false);
            if (dict.IsDict()) found.Offer(&dict, pos, false);
            dict.Free();
            // The trailer parser read on from another sub-stream; this one is untouched.
        } else if (std::isdigit(static_cast<unsigned char>(*p))) {
            long long num, gen;
            const char* q = p;
            // Number 0 is refused: it heads the free list and is never an object.
            if (!ReadDecimal(q, INT_MAX, &num) || num <= 0 || !SkipSpaces(q) ||
                !ReadDecimal(q, INT_MAX, &gen) || !SkipSpaces(q) ||
                std::strncmp(q, "obj", 3) != 0) {
                if (IsObjectHeaderBeyond(p, maxEntries_ - 1))
                    ReportLibraryError(errSyntaxError, -1, "Bad object number");
                continue;
            }
            // A header before start_ has no offset relative to the file's start.
            if (pos < (long long)start_) continue;
            objectStarts_.push_back(uint64_t(pos));
            // Numbers beyond what the table may hold (such as digits inside stream data,
            // or a trailer-like object numbered 2147483647) never size the table.
            if (num >= maxEntries_) {
                if (farObjects.size() < kMaxFarObjects) farObjects.push_back(uint64_t(pos));
                continue;
            }
            if (num >= GetSize()) {
                // Sizes grow in steps of 256 past the number: object 300 makes the table 512
                // entries long.
                long long newSize = std::min<long long>((num + 256) & ~255LL, maxEntries_);
                entries_.resize(size_t(newSize), kUnsetEntry);
            }
            CrossRefEntry& entry = entries_[size_t(num)];
            // A higher generation wins, and a later header at the same generation replaces an
            // earlier one, since later bytes are the newer update.
            if (entry.type == xrefEntryFree || gen >= entry.gen) {
                entry.offset = uint64_t(pos) - start_;
                entry.gen = int32_t(gen);
                entry.type = xrefEntryUncompressed;
                last_ = std::max(last_, int(num));
            }
        } else if (std::strncmp(p, "endstream", 9) == 0) {
            // Positions are pushed in file order, so the list is sorted for GetStreamEnd's binary
            // search.
            streamEnds_.push_back(uint64_t(pos));
        }
    }

    // Cross-reference stream dictionaries can serve as the trailer of damaged PDF 1.5
    // files, and object streams hold objects the line scan cannot see.
    for (int num = 0; num < GetSize(); ++num) {
        CrossRefEntry entry = entries_[size_t(num)];
        if (entry.type != xrefEntryUncompressed) continue;
        PdfObject dict, type;
        bool isStream = false;
        FetchDict(num, entry.gen, &dict, &isStream);
        dict.DictLookupNoFetch("Type", &type);
        // Absolute positions, so dictionaries found here compare with the trailers found by the
        // line scan.
        long long pos = (long long)entry.offset + start_;
        if (dict.IsDict() && type.IsName("XRef")) {
            found.Offer(&dict, pos, false);
        } else if (dict.IsDict() && type.IsName("ObjStm")) {
            // Object streams are only listed here; their contents need IndexRebuiltObjectStreams.
            rebuiltObjectStreams_.push_back(num);
        } else if (dict.IsDict()) {
            found.Offer(&dict, pos, true);
            // Streams are never catalog candidates.
            if (!isStream) found.OfferCatalog(&dict, num, pos);
        }
        type.Free();
        dict.Free();
    }
    for (uint64_t pos : farObjects) {
        PdfObject dict;
        ParseObjectAt(pos - start_, &dict);
        if (dict.IsDict()) found.Offer(&dict, pos, true);
        dict.Free();
    }

    bool gotRoot = found.TakeTrailer(this, &trailer_);
    // A /Root that cannot be read as a reference or held as a dictionary counts as none.
    if (gotRoot && !ReadRoot()) gotRoot = false;
    if (!gotRoot || !RootIsUsable()) {
        // No /Root, or one that names no dictionary: the catalog is looked for among the
        // objects found.
        int catalogNum = found.CatalogNum();
        if (catalogNum > 0) {
            if (!trailer_.IsDict()) trailer_.InitDict(this);
            PdfObject ref;
            // The number comes from the scan of this table's entries, so it is always within the
            // table.
            ref.InitRef(catalogNum, entries_[size_t(catalogNum)].gen);
            trailer_.DictSet(MemCopyString("Root"), ref);
            rootNum_ = catalogNum;
            rootGen_ = entries_[size_t(catalogNum)].gen;
            gotRoot = true;
            ReportLibraryError(errSyntaxWarning, -1, "Using object {0:d} as the catalog",
                               catalogNum);
        }
    }
    found.Release();
    if (!gotRoot) {
        ReportLibraryError(errSyntaxError, -1, "Couldn't find trailer dictionary");
        return false;
    }
    if (trailer_.IsDict()) trailer_.GetDict()->SetTable(this);
    return true;
}

// Adds to the table the objects of the object streams a rebuild found.
void CrossRefTable::IndexRebuiltObjectStreams() {
    if (rebuiltObjectStreams_.empty()) return;
    std::vector<int> streams;
    // The list is taken before the loop, so later calls find it empty and do nothing.
    streams.swap(rebuiltObjectStreams_);
    std::set<int> streamNums(streams.begin(), streams.end());
    for (int streamNum : streams) {
        CompressedObjectStream objects(this, streamNum, 0);
        if (!objects.IsOk()) continue;
        uint64_t streamOffset = entries_[size_t(streamNum)].offset;
        for (int i = 0; i < objects.GetCount(); ++i) {
            int num = objects.GetNumber(i);
            // Numbers of object streams are skipped: making their entries compressed would make
            // Fetch refuse them as object streams.
            if (num <= 0 || num >= maxEntries_ || streamNums.count(num)) continue;
            if (num >= GetSize()) {
                long long newSize = std::min<long long>((num + 256LL) & ~255LL, maxEntries_);
                entries_.resize(size_t(newSize), kUnsetEntry);
            }
            CrossRefEntry& entry = entries_[size_t(num)];
            // The copy further on in the file is the newer one.
            bool take =
                entry.type == xrefEntryFree ||
                (entry.type == xrefEntryUncompressed && entry.offset < streamOffset) ||
                (entry.type == xrefEntryCompressed && entries_[entry.offset].offset < streamOffset);
            if (take) {
                entry.offset = uint64_t(streamNum);
                // For compressed entries the generation field holds the index in the stream, as
                // Fetch reads it.
                entry.gen = i;
                entry.type = xrefEntryCompressed;
                last_ = std::max(last_, num);
            }
        }
    }
    // Entries changed, so a cached stream parsed under the old entries is dropped.
    objectStreamCache_.reset();
}

bool CrossRefTable::RebuildFromScan() {
    // The current table is kept so a failed rebuild leaves it as it was.
    std::vector<CrossRefEntry> oldEntries = entries_;
    int oldLast = last_, oldRootNum = rootNum_, oldRootGen = rootGen_;
    PdfObject oldTrailer, oldHeldRoot;
    trailer_.Copy(&oldTrailer);
    heldRoot_.Copy(&oldHeldRoot);
    int oldHeldRootNum = heldRootNum_;
    if (Reconstruct()) {
        oldTrailer.Free();
        oldHeldRoot.Free();
        PdfObject encrypt;
        trailer_.DictLookupNoFetch("Encrypt", &encrypt);
        // Objects in object streams can be indexed when the file is not encrypted or the key is
        // already set.
        if (encrypt.IsNull() || encrypted_) IndexRebuiltObjectStreams();
        encrypt.Free();
        return true;
    }
    entries_ = std::move(oldEntries);
    last_ = oldLast;
    rootNum_ = oldRootNum;
    rootGen_ = oldRootGen;
    trailer_.Free();
    trailer_ = oldTrailer;
    ReleaseHeldRoot();
    // Ownership of the old copies moves back into the table.
    heldRoot_ = oldHeldRoot;
    heldRootNum_ = oldHeldRootNum;
    return false;
}

PdfObject* CrossRefTable::Fetch(int num, int gen, PdfObject* out, int recursion) {
    out->InitNull();
    // Out-of-range numbers and nesting deeper than kMaxFetchRecursion give null.
    if (num < 0 || num >= GetSize() || recursion > kMaxFetchRecursion) return out;
    if (num == heldRootNum_) {
        // A held root is registered with generation 0 only.
        if (gen != 0) return out;
        out->Free();
        heldRoot_.Copy(out);
        out->SetOrigin(num, gen);
        return out;
    }
    const CrossRefEntry entry = entries_[size_t(num)];
    if (entry.type == xrefEntryUncompressed) {
        // A generation other than the entry's gives null, as does a number no section defined.
        if (entry.gen != gen || entry.offset == CrossRefEntry::kUnset) return out;
        if (!FetchStoredAt(entry.offset, num, gen, out, recursion)) {
            // A misplaced offset (bytes added or removed before the object after the table
            // was written) does not lose the object: it is looked for as the rebuild would.
            uint64_t found = 0;
            // A scan offset equal to the entry's would only repeat the failed read.
            if (!ScannedOffset(num, gen, &found) || found == entry.offset) return out;
            if (!FetchStoredAt(found, num, gen, out, recursion)) return out;
            ReportLibraryError(errSyntaxWarning, (long long)(start_ + entry.offset),
                               "Object {0:d} {1:d} is not at its cross-reference offset; "
                               "found by scanning",
                               num, gen);
        }
    } else if (entry.type == xrefEntryCompressed) {
        int streamNum = int(entry.offset);
        // The stream must be an uncompressed object, so one object stream never lies inside
        // another.
        if (entry.offset >= uint64_t(GetSize()) ||
            entries_[size_t(streamNum)].type != xrefEntryUncompressed) {
            ReportLibraryError(errSyntaxError, -1, "Invalid object stream");
            return out;
        }
        CompressedObjectStream* objects = GetObjectStream(streamNum, recursion);
        if (!objects) return out;
        out->Free();
        // entry.gen holds the object's index in the stream.
        objects->GetObject(entry.gen, num, out);
    } else {
        return out;
    }
    // Parse failures and stray tokens are not objects.
    if (out->IsError() || out->IsEOF() || out->IsNone() || out->IsCmd()) {
        out->Free();
        out->InitNull();
    }
    // The origin records which number and generation the object was fetched under.
    if (!out->IsNull()) out->SetOrigin(num, gen);
    return out;
}

// False only when no lexer can be made or the header is missing or names another object; a header
// that matches gives true even when the object parses to null.
bool CrossRefTable::FetchStoredAt(uint64_t offset, int num, int gen, PdfObject* out,
                                  int recursion) {
    out->InitNull();
    PdfLexer* lexer = ObjectLexerAt(offset);
    if (!lexer) return false;
    PdfParser parser(this, lexer, true, this);
    int objNum, objGen;
    if (!ReadObjectHeader(&parser, &objNum, &objGen) || objNum != num || objGen != gen) {
        return false;
    }
    out->Free();
    // The encryption dictionary's own strings are never encrypted.
    bool decrypt = encrypted_ && !(num == encryptDictRef_.num && gen == encryptDictRef_.gen);
    parser.GetObject(out, false, decrypt ? fileKey_ : nullptr, encAlgorithm_, keyLength_, num, gen,
                     recursion);
    // The first parse used the key, so such a stream is parsed again from its header without one.
    if (decrypt && IsStoredInTheClear(*out, encryptMetadata_)) {
        out->Free();
        out->InitNull();
        PdfLexer* again = ObjectLexerAt(offset);
        // true with a null object: the header matched but the stream could not be read a second
        // time.
        if (!again) return true;
        PdfParser plain(this, again, true, this);
        if (ReadObjectHeader(&plain, &objNum, &objGen)) {
            out->Free();
            plain.GetObject(out, false, nullptr, 0, 0, num, gen, recursion);
        }
    }
    return true;
}

// The whole file is scanned once, on the first call; later calls only look up the map.
bool CrossRefTable::ScannedOffset(int num, int gen, uint64_t* offset) {
    if (!scannedForObjects_) {
        scannedForObjects_ = true;
        // A stream of its own: the base stream's position may belong to a parser in progress
        // (this fetch may resolve an indirect /Length).
        std::unique_ptr<BaseStream> scan(stream_->makeSubStream(start_, false, 0, nullptr));
        if (scan) {
            scan->reset();
            char buf[256];
            for (;;) {
                long long pos = scan->currentPos();
                if (!scan->readLine(buf, int(sizeof buf))) break;
                const char* p = buf;
                while (*p && PdfLexer::IsSpace(static_cast<unsigned char>(*p))) ++p;
                long long n, g;
                const char* q = p;
                if (!std::isdigit(static_cast<unsigned char>(*p)) || !ReadDecimal(q, INT_MAX, &n) ||
                    n <= 0 || !SkipSpaces(q) || !ReadDecimal(q, INT_MAX, &g) || !SkipSpaces(q) ||
                    std::strncmp(q, "obj", 3) != 0 || pos < (long long)start_) {
                    continue;
                }
                // A later header of the same object is the newer one.
                scannedObjects_[uint64_t(n) << 32 | uint64_t(g)] = uint64_t(pos) - start_;
            }
        }
    }
    if (num < 0 || gen < 0) return false;
    auto it = scannedObjects_.find(uint64_t(num) << 32 | uint64_t(gen));
    if (it == scannedObjects_.end()) return false;
    *offset = it->second;
    return true;
}

// Only the last parsed object stream is kept, so fetches that alternate between two streams parse
// each again.
CompressedObjectStream* CrossRefTable::GetObjectStream(int streamNum, int recursion) {
    if (objectStreamCache_ && objectStreamCache_->GetStreamNum() == streamNum) {
        return objectStreamCache_.get();
    }
    // While an object stream is being built, any fetch that needs another one gets null, so
    // building never nests; streams that failed are never parsed again.
    if (buildingObjectStream_ || failedObjectStreams_.count(streamNum)) return nullptr;
    buildingObjectStream_ = true;
    // The build counts as one more level of nesting, so Fetch's bound also limits fetches made
    // while parsing it.
    auto objects = std::make_unique<CompressedObjectStream>(this, streamNum, recursion + 1);
    buildingObjectStream_ = false;
    if (!objects->IsOk()) {
        objectStreamCache_.reset();
        failedObjectStreams_.insert(streamNum);
        return nullptr;
    }
    objectStreamCache_ = std::move(objects);
    return objectStreamCache_.get();
}

// Grows the table by ten when needed; new entries are uncompressed with unset offsets, so they
// hold no object until one is set.
void CrossRefTable::AddEntry() {
    if (last_ + 1 >= GetSize()) {
        entries_.resize(entries_.size() + 10, kUnsetEntry);
        for (size_t i = size_t(last_ + 1); i < entries_.size(); ++i) {
            entries_[i].type = xrefEntryUncompressed;
        }
    }
    ++last_;
    CrossRefEntry& entry = entries_[size_t(last_)];
    entry.offset = CrossRefEntry::kUnset;
    entry.type = xrefEntryUncompressed;
}

void CrossRefTable::SetEncryption(int permFlags, bool ownerPasswordOk, const uint8_t* key,
                                  int keyLength, int encVersion, int encAlgorithm,
                                  bool encryptMetadata) {
    encrypted_ = true;
    encryptMetadata_ = encryptMetadata;
    PdfObject encrypt;
    trailer_.DictLookupNoFetch("Encrypt", &encrypt);
    if (encrypt.IsRef()) encryptDictRef_ = encrypt.GetRef();
    encrypt.Free();
    permFlags_ = permFlags;
    ownerPasswordOk_ = ownerPasswordOk;
    // The key is at most 16 bytes; a 5-byte key copies 5 bytes.
    keyLength_ = std::clamp(keyLength, 0, 16);
    std::memcpy(fileKey_, key, size_t(keyLength_));
    encVersion_ = encVersion;
    encAlgorithm_ = encAlgorithm;
    // Cached and failed object streams were parsed without the key, so they are dropped to be read
    // again.
    objectStreamCache_.reset();
    failedObjectStreams_.clear();
}

bool CrossRefTable::OkToChange(bool ignoreOwnerPassword) const {
    // Bit value 8 of the /P flags is the PDF permission to modify the document; an accepted owner
    // password allows it unless told to ignore it.
    return (ownerPasswordOk_ && !ignoreOwnerPassword) || (permFlags_ & 8) != 0;
}

PdfObject* CrossRefTable::GetDocInfo(PdfObject* out) {
    return trailer_.DictLookup("Info", out);
}

// With 'endstream' at 900 and 2000, a stream starting at 950 ends at 2000 unless a scanned object
// header lies between 950 and 2000.
bool CrossRefTable::GetStreamEnd(uint64_t streamStart, uint64_t* streamEnd) {
    auto it = std::lower_bound(streamEnds_.begin(), streamEnds_.end(), streamStart);
    if (it == streamEnds_.end()) return false;
    // Another object begins first: this stream has no "endstream" of its own, and taking
    // a later object's would carry that object (and all between) into this stream's data.
    auto header = std::upper_bound(objectStarts_.begin(), objectStarts_.end(), streamStart);
    if (header != objectStarts_.end() && *header < *it) return false;
    *streamEnd = *it;
    return true;
}
