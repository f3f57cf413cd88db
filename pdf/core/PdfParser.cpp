#include "pdf/core/PdfParser.h"

#include <algorithm>
#include <cstring>

#include "pdf/core/ByteString.h"
#include "pdf/core/DecryptStream.h"
#include "pdf/core/LibraryError.h"
#include "pdf/core/Mem.h"
#include "pdf/core/PdfArray.h"
#include "pdf/core/PdfDict.h"
#include "pdf/core/PdfLexer.h"
#include "pdf/core/RunContext.h"
#include "pdf/core/Stream.h"

namespace {

// A stream whose first filter is /Crypt with no /Name, or the /Identity one, is
// stored in the clear inside an encrypted file: it must not be decrypted.
bool UsesIdentityCryptFilter(PdfObject* dict) {
    if (!dict->IsDict()) return false;
    PdfObject filter, params;
    if (dict->DictLookup("Filter", &filter)->IsNull()) {
        filter.Free();
        dict->DictLookup("F", &filter);
    }
    PdfObject first;
    if (filter.IsArray() && filter.ArrayGetLength() > 0) {
        filter.ArrayGet(0, &first);
    } else {
        filter.Copy(&first);
    }
    bool identity = false;
    if (first.IsName("Crypt")) {
        if (dict->DictLookup("DecodeParms", &params)->IsNull()) {
            params.Free();
            dict->DictLookup("DP", &params);
        }
        PdfObject firstParams;
        if (params.IsArray() && params.ArrayGetLength() > 0) {
            params.ArrayGet(0, &firstParams);
        } else {
            params.Copy(&firstParams);
        }
        PdfObject name;
        if (firstParams.IsDict()) firstParams.DictLookup("Name", &name);
        identity = !name.IsName() || name.IsName("Identity");
        name.Free();
        firstParams.Free();
        params.Free();
    }
    first.Free();
    filter.Free();
    return identity;
}

// Where the data of a stream whose "endstream" is not at start + /Length really
// ends: before the first "endstream" after start, or, when the object ends
// without one, before its "endobj" or before the next object's "N G obj"
// header. dataEnd excludes the end of line in front of the keyword; resume is
// where reading the object goes on (the keyword or the header).
struct StreamEndSearch {
    bool found = false;
    uint64_t dataEnd = 0;
    uint64_t resume = 0;
    uint64_t scanEnd = 0;  // where the search stopped when nothing was found
};

StreamEndSearch FindStreamEnd(Stream* s, uint64_t start, uint32_t maxScan) {
    StreamEndSearch result;
    // The last bytes read, newest at the end; enough for "endstream" with the
    // end of line before it, and for "N G obj" with ten- and five-digit numbers.
    constexpr int kWindow = 32;
    unsigned char window[kWindow];
    int filled = 0;
    auto endsWith = [&](const char* word) {
        const int n = static_cast<int>(std::strlen(word));
        return filled >= n && std::memcmp(window + kWindow - n, word, n) == 0;
    };
    // The data end for a keyword whose first byte stands n bytes back from the
    // window's end (position keywordPos): one end of line before it is dropped.
    auto endBefore = [&](int n, uint64_t keywordPos) {
        uint64_t end = keywordPos;
        int i = kWindow - n - 1;
        if (end > start && i >= kWindow - filled && window[i] == '\n') {
            --end;
            --i;
        }
        if (end > start && i >= kWindow - filled && window[i] == '\r') --end;
        return end;
    };

    s->setPos(start);
    uint64_t pos = start;  // position of the next byte
    for (uint64_t scanned = 0; scanned < maxScan; ++scanned) {
        const int c = s->readByte();
        if (c < 0) break;
        std::memmove(window, window + 1, kWindow - 1);
        window[kWindow - 1] = static_cast<unsigned char>(c);
        if (filled < kWindow) ++filled;
        ++pos;

        if (endsWith("endstream") || endsWith("endobj")) {
            const int n = endsWith("endstream") ? 9 : 6;
            result.found = true;
            result.resume = pos - n;
            result.dataEnd = endBefore(n, pos - n);
            return result;
        }
        if (endsWith("obj")) {
            // "obj" as a word after "N G": whitespace before it, and a
            // whitespace, delimiter or the end after it.
            const int next = s->peekByte();
            if (next >= 0 && !PdfLexer::IsSpace(next) && !PdfLexer::IsDelimiter(next)) continue;
            int i = kWindow - 4;
            const int first = kWindow - filled;
            auto skip = [&](bool (*pred)(int)) {
                int n = 0;
                while (i >= first && pred(window[i])) --i, ++n;
                return n;
            };
            auto space = [](int b) { return PdfLexer::IsSpace(b); };
            auto digit = [](int b) { return b >= '0' && b <= '9'; };
            if (skip(space) == 0 || skip(digit) == 0 || skip(space) == 0 || skip(digit) == 0) {
                continue;
            }
            // The header starts after i; the data ends before the whitespace
            // in front of it.
            const uint64_t headerPos = pos - (kWindow - 1 - i);
            if (headerPos < start) continue;
            uint64_t end = headerPos;
            while (end > start && i >= first && PdfLexer::IsSpace(window[i])) --end, --i;
            result.found = true;
            result.resume = headerPos;
            result.dataEnd = end;
            return result;
        }
    }
    result.scanEnd = pos;
    return result;
}

}  // namespace

PdfParser::PdfParser(CrossRefTable* table, PdfLexer* lexer, bool allowStreams,
                     PdfParserTableHooks* hooks)
    : table_(table), lexer_(lexer), allowStreams_(allowStreams), hooks_(hooks) {
    lexer_->GetToken(&current_);
    lexer_->GetToken(&lookAhead_);
}

PdfParser::~PdfParser() {
    current_.Free();
    lookAhead_.Free();
    delete lexer_;
}

long long PdfParser::GetPos() {
    return lexer_->GetPos();
}

void PdfParser::Shift() {
    if (inlineImageState_ == 1) {
        inlineImageState_ = 2;
    } else if (inlineImageState_ == 2) {
        // A damaged content stream in which "ID" shows up inside a dictionary
        // starts afresh here.
        inlineImageState_ = 0;
    } else if (lookAhead_.IsCmd("ID")) {
        lexer_->GetChar();  // the single whitespace after "ID"
        inlineImageState_ = 1;
    }
    current_.Free();
    current_ = lookAhead_;
    lookAhead_.InitNone();
    if (inlineImageState_ > 0) {
        // The inline image data follows; the content interpreter reads it.
        lookAhead_.InitNull();
    } else {
        lexer_->GetToken(&lookAhead_);
    }
}

void PdfParser::Refill() {
    current_.Free();
    lookAhead_.Free();
    lexer_->GetToken(&current_);
    lexer_->GetToken(&lookAhead_);
}

namespace {

// "endobj", or the "obj" of an object header: no array or dictionary goes on past it.
bool EndsObject(const PdfObject& token) {
    return token.IsCmd("endobj") || token.IsCmd("obj");
}

}  // namespace

PdfObject* PdfParser::GetObject(PdfObject* out, bool simpleOnly, const uint8_t* fileKey,
                                int encAlgorithm, int keyLength, int objNum, int objGen,
                                int recursion) {
    lookAheadSkipped_ = lexer_->GetSkippedCount();
    if (inlineImageState_ == 2) {
        Refill();
        inlineImageState_ = 0;
    }

    const bool containers = !simpleOnly && recursion < kMaxDepth;

    if (containers && current_.IsCmd("[")) {
        Shift();
        out->InitArray(table_);
        // An "endobj", or the "obj" of the next object's header, ends the object even where
        // the array was never closed: the objects after it are not swallowed into this one.
        while (!current_.IsCmd("]") && !current_.IsEOF() && !EndsObject(current_)) {
            PdfObject item;
            GetObject(&item, false, fileKey, encAlgorithm, keyLength, objNum, objGen,
                      recursion + 1);
            if (!out->GetArray()->Add(item) || RunMemoryExhausted()) {
                // Out of memory: the run ends; the value is not worth finishing.
                out->Free();
                out->InitError();
                return out;
            }
        }
        if (current_.IsEOF()) {
            ReportLibraryError(errSyntaxError, GetPos(), "End of file inside array");
        }
        if (EndsObject(current_)) {
            ReportLibraryError(errSyntaxError, GetPos(), "Array not closed at the object's end");
            return out;  // the keyword is left to end the enclosing values and the object
        }
        Shift();
        return out;
    }

    if (containers && current_.IsCmd("<<")) {
        Shift();
        out->InitDict(table_);
        while (!current_.IsCmd(">>") && !current_.IsEOF() && !EndsObject(current_)) {
            if (!current_.IsName()) {
                ReportLibraryError(errSyntaxError, GetPos(),
                                   "Dictionary key must be a name object");
                Shift();
                continue;
            }
            char* key = MemCopyString(current_.GetName());
            Shift();
            if (current_.IsEOF() || current_.IsError()) {
                MemFree(key);
                break;
            }
            PdfObject value;
            GetObject(&value, false, fileKey, encAlgorithm, keyLength, objNum, objGen,
                      recursion + 1);
            if (!out->GetDict()->Add(key, value) || RunMemoryExhausted()) {
                out->Free();
                out->InitError();
                return out;
            }
        }
        if (current_.IsEOF()) {
            ReportLibraryError(errSyntaxError, GetPos(), "End of file inside dictionary");
        }
        if (EndsObject(current_)) {
            ReportLibraryError(errSyntaxError, GetPos(),
                               "Dictionary not closed at the object's end");
            return out;
        }
        if (lookAhead_.IsCmd("endobj")) {
            if (IsStrict() && lexer_->GetSkippedCount() > 1) {
                ReportLibraryError(errPdfA, -1, "'endobj' preceded by excess whitespace");
            }
            Shift();
            if (IsStrict() && lexer_->GetSkippedBeforeEolCount() > 0) {
                ReportLibraryError(errPdfA, -1, "'endobj' followed by excess whitespace");
            }
            // Both the ">>" and the "endobj" are consumed.
            Shift();
        } else if (allowStreams_ && lookAhead_.IsCmd("stream")) {
            Stream* stream =
                MakeStream(out, fileKey, encAlgorithm, keyLength, objNum, objGen, recursion + 1);
            out->Free();
            if (stream) {
                out->InitStream(stream);
            } else {
                out->InitError();
            }
        } else {
            Shift();
        }
        return out;
    }

    if (current_.IsInt()) {
        const int num = current_.GetInt();
        Shift();
        if (current_.IsInt() && lookAhead_.IsCmd("R")) {
            out->InitRef(num, current_.GetInt());
            Shift();
            Shift();
        } else {
            out->InitInt(num);
        }
        return out;
    }

    if (fileKey && current_.IsString()) {
        ByteString* plain = DecryptStream::DecryptString(current_.GetString(), fileKey,
                                                         encAlgorithm, keyLength, objNum, objGen);
        out->InitString(plain);
        Shift();
        return out;
    }

    // Anything else, also "[" and "<<" when containers are not wanted: the token
    // itself (moved, not copied: Shift releases the emptied holder).
    out->kind = current_.kind;
    out->value = current_.value;
    current_.InitNone();
    Shift();
    return out;
}

Stream* PdfParser::MakeStream(PdfObject* dict, const uint8_t* fileKey, int encAlgorithm,
                              int keyLength, int objNum, int objGen, int recursion) {
    const int eolSkipped = lexer_->SkipToEol();
    if (IsStrict() && eolSkipped > 0) {
        ReportLibraryError(errPdfA, GetPos(), "stream tag not followed by single EOL");
    }

    Stream* lexStream = lexer_->GetStream();
    if (!lexStream) return nullptr;
    const long long at = lexStream->currentPos();
    if (at < 0) return nullptr;
    const uint64_t start = static_cast<uint64_t>(at);

    PdfObject lengthObj;
    dict->DictLookup("Length", &lengthObj, recursion);
    // A negative length would wrap as an offset: it is as bad as a missing one.
    if (!lengthObj.IsInt() || lengthObj.GetInt() < 0) {
        lengthObj.Free();
        ReportLibraryError(errSyntaxError, GetPos(), "Bad 'Length' attribute in stream");
        return nullptr;
    }
    uint64_t length = static_cast<uint64_t>(lengthObj.GetInt());
    lengthObj.Free();

    uint64_t recordedEnd = 0;
    if (hooks_ && hooks_->GetStreamEnd(start, &recordedEnd) && recordedEnd >= start) {
        length = recordedEnd - start;
    }

    lexStream = lexer_->GetStream();
    if (!lexStream) return nullptr;
    BaseStream* base = lexStream->getBase();
    if (!base) return nullptr;

    bool endFound = false;
    if (start + length <= uint64_t(INT64_MAX)) {
        lexStream->setPos(start + length);
        Shift();  // current is "stream", the look-ahead the token after the data
        if (IsStrict() && lexer_->GetSkippedCount() > 1) {
            ReportLibraryError(errPdfA, GetPos(), "endstream not preceeded by single EOL");
        }
        Shift();
        if (current_.IsCmd("endstream")) {
            Shift();
            endFound = true;
        }
    }
    if (!endFound) {
        // The length is wrong: rather than guess a margin (which a raw copy of
        // the stream would carry into the output), find where the data ends.
        ReportLibraryError(errSyntaxError, GetPos(), "Missing 'endstream'");
        // Only a lexer over several content streams could have moved on to
        // another one, and such a lexer never reads stream objects.
        if (lexer_->GetStream() != lexStream) return nullptr;
        const StreamEndSearch search = FindStreamEnd(lexStream, start, kMaxEndstreamSearch);
        if (search.found) {
            length = search.dataEnd - start;
            lexStream->setPos(search.resume);
        } else {
            // Nothing marks the end: keep the declared length, cut at the end of
            // the data, and go on from where the search stopped.
            length = std::min<uint64_t>(length, search.scanEnd - start);
            lexStream->setPos(search.scanEnd);
        }
        Refill();
        if (current_.IsCmd("endstream")) Shift();
    }

    PdfObject dictCopy;
    dict->Copy(&dictCopy);
    // The sub-stream takes the dictionary over.
    PdfObject dictForStream = *dict;
    dict->InitNone();
    Stream* stream = base->makeSubStream(start, true, length, &dictForStream);
    if (!stream) {
        dictForStream.Free();
        dictCopy.Free();
        return nullptr;
    }
    if (fileKey && !UsesIdentityCryptFilter(&dictCopy)) {
        stream = new DecryptStream(stream, fileKey, encAlgorithm, keyLength, objNum, objGen);
    }
    stream = stream->AddFilters(&dictCopy);
    dictCopy.Free();
    return stream;
}
