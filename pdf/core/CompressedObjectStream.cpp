/*
 * Loads one object stream through the cross-reference table and parses every object in it once, so
 * later lookups copy from memory instead of reparsing. The constructor checks /N and /First, reads
 * the header's N pairs of object number and offset (offsets count from /First), then parses each
 * object from a view of the decoded data bounded by the next object's offset. ok_ is set only
 * after all objects were parsed, and GetObject checks both the index and the recorded number
 * before copying.
 */
#include "pdf/core/CompressedObjectStream.h"

#include "pdf/core/CrossRefTable.h"
#include "pdf/core/EmbedStream.h"
#include "pdf/core/LibraryError.h"
#include "pdf/core/PdfLexer.h"
#include "pdf/core/PdfParser.h"
#include "pdf/core/Stream.h"

namespace {

// Reading the view to its end moves the shared stream past every byte the view may give, so the
// next view starts where this one stopped.
void Drain(Stream* stream) {
    while (stream->readByte() >= 0) {
    }
}

}  // namespace

CompressedObjectStream::CompressedObjectStream(CrossRefTable* table, int streamNum, int recursion)
    : streamNum_(streamNum) {
    PdfObject streamObj, countObj, firstObj;
    table->Fetch(streamNum, 0, &streamObj, recursion);
    countObj.InitNull();
    firstObj.InitNull();
    if (streamObj.IsStream() && streamObj.StreamGetDict()) {
        PdfObject dict;
        dict.InitDictFrom(streamObj.StreamGetDict());
        countObj.Free();
        firstObj.Free();
        dict.DictLookup("N", &countObj, recursion);
        dict.DictLookup("First", &firstObj, recursion);
        dict.Free();
    }
    // /N must be positive and /First not negative; on failure ok_ stays false and numbers_ is
    // empty, so GetCount is 0.
    if (!streamObj.IsStream() || !countObj.IsInt() || countObj.GetInt() <= 0 || !firstObj.IsInt() ||
        firstObj.GetInt() < 0) {
        streamObj.Free();
        countObj.Free();
        firstObj.Free();
        return;
    }
    int count = countObj.GetInt();
    int first = firstObj.GetInt();
    countObj.Free();
    firstObj.Free();
    // Bounds the vectors sized from /N before any allocation.
    if (count > CrossRefTable::kMaxObjectStreamCount) {
        ReportLibraryError(errSyntaxError, -1, "Too many objects in an object stream");
        streamObj.Free();
        return;
    }

    Stream* data = streamObj.GetStream();
    data->reset();
    std::vector<int> offsets(static_cast<size_t>(count));
    numbers_.resize(size_t(count));
    bool headerOk = true;
    {
        // The header view is limited to /First bytes, since the pairs lie before the first object;
        // /First 40 gives at most 40 bytes of pairs.
        EmbedStream* header = new EmbedStream(data, nullptr, true, uint32_t(first));
        PdfParser parser(nullptr, new PdfLexer(nullptr, header), false);
        for (int i = 0; i < count && headerOk; ++i) {
            PdfObject num, off;
            parser.GetObject(&num, true);
            parser.GetObject(&off, true);
            // Offsets must not decrease, because each object's length is the next offset minus its
            // own: offsets 0, 12, 30 give lengths 12 and 18, and the last object runs to the end
            // of the data.
            if (!num.IsInt() || !off.IsInt() || num.GetInt() < 0 || off.GetInt() < 0 ||
                (i > 0 && off.GetInt() < offsets[size_t(i - 1)])) {
                headerOk = false;
            } else {
                numbers_[size_t(i)] = num.GetInt();
                offsets[size_t(i)] = off.GetInt();
            }
            num.Free();
            off.Free();
        }
        if (headerOk) Drain(header);
    }
    // Any bad pair rejects the whole stream; clearing numbers_ makes GetCount 0 so no index is
    // ever looked up.
    if (!headerOk) {
        numbers_.clear();
        data->close();
        streamObj.Free();
        return;
    }

    // Offsets count from /First; the bytes before the first object are skipped.
    for (int k = 0; k < offsets[0]; ++k) {
        if (data->readByte() < 0) break;
    }
    objects_.resize(size_t(count));
    for (int i = 0; i < count; ++i) {
        // Only the last object has no bound; it reads until the data ends or the parser stops.
        bool limited = i + 1 < count;
        uint32_t length = limited ? uint32_t(offsets[size_t(i + 1)] - offsets[size_t(i)]) : 0;
        EmbedStream* view = new EmbedStream(data, nullptr, limited, length);
        PdfParser parser(table, new PdfLexer(nullptr, view), false);
        // Neither streams nor decryption here: the object stream itself was decrypted.
        parser.GetObject(&objects_[size_t(i)], false, nullptr, 0, 0, 0, 0, recursion);
        Drain(view);
    }
    data->close();
    streamObj.Free();
    ok_ = true;
}

CompressedObjectStream::~CompressedObjectStream() {
    for (PdfObject& obj : objects_) obj.Free();
}

PdfObject* CompressedObjectStream::GetObject(int index, int num, PdfObject* out) const {
    // The number check keeps a cross-reference entry whose index points at another object from
    // returning that object under the wrong number.
    if (!ok_ || index < 0 || index >= GetCount() || numbers_[size_t(index)] != num) {
        return out->InitNull();
    }
    return objects_[size_t(index)].Copy(out);
}
