// Drives decode chains built from a stream dictionary: the first bytes choose
// the filters and their parameters, the rest is the encoded data.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/FuzzRun.h"
#include "pdf/core/ByteString.h"
#include "pdf/core/LibraryError.h"
#include "pdf/core/Mem.h"
#include "pdf/core/MemStream.h"
#include "pdf/core/PdfObject.h"
#include "pdf/core/Stream.h"

namespace {

// Full and abbreviated filter names plus one unknown name; with 11 entries, a % kFilterCount
// reaches each of them.
const char* const kFilters[] = {"FlateDecode",
                                "LZWDecode",
                                "ASCIIHexDecode",
                                "ASCII85Decode",
                                "RunLengthDecode",
                                "Fl",
                                "LZW",
                                "AHx",
                                "A85",
                                "RL",
                                "NoSuchDecode"};
constexpr int kFilterCount = sizeof kFilters / sizeof kFilters[0];
// Indexed by the low three bits of b, so each of the eight predictors can be chosen.
const int kPredictors[] = {1, 2, 10, 11, 12, 13, 14, 15};

void AddInt(PdfObject* dict, const char* key, int value) {
    PdfObject v;
    v.InitInt(value);
    dict->DictAdd(MemCopyString(key), v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzRun run(1 << 20);
    if (size < 1) return 0;
    // Byte 0: the number of filters (0..4) in its low bits; every filter takes
    // three more bytes: name, predictor, and columns/colours/bits/early change.
    const int count = data[0] & 3 ? (data[0] & 3) : (data[0] >> 7 ? 4 : 0);
    size_t pos = 1;
    // All filter triples must fit before the data: four filters need at least 1 + 12 = 13 bytes.
    if (size < pos + static_cast<size_t>(count) * 3) return 0;

    PdfObject filters, params;
    filters.InitArrayNoXref();
    params.InitArrayNoXref();
    for (int i = 0; i < count; ++i) {
        const uint8_t a = data[pos], b = data[pos + 1], c = data[pos + 2];
        pos += 3;
        PdfObject name;
        name.InitName(kFilters[a % kFilterCount]);
        filters.ArrayAdd(name);
        PdfObject p;
        // The high bit of b gives this filter null parameters; otherwise b's low bits pick the
        // predictor and bits 3-6 the columns.
        if (b & 0x80) {
            p.InitNull();
        } else {
            p.InitDict(nullptr);
            AddInt(&p, "Predictor", kPredictors[b & 7]);
            // Columns run 1..16, or are stretched by 37 when c's high bit is set: b bits 3-6 = 15
            // with that bit gives 1 + 15*37 = 556.
            AddInt(&p, "Columns", 1 + ((b >> 3) & 15) * ((c & 0x80) ? 37 : 1));
            AddInt(&p, "Colors", 1 + (c & 3));
            static const int kBits[] = {1, 2, 4, 8, 16, 8, 8, 8};
            // Bits 2-4 of c index the table, whose last three entries repeat 8; Colors (1..4)
            // comes from c's low bits and EarlyChange from bit 5.
            AddInt(&p, "BitsPerComponent", kBits[(c >> 2) & 7]);
            AddInt(&p, "EarlyChange", (c >> 5) & 1);
        }
        params.ArrayAdd(p);
    }
    PdfObject dict;
    dict.InitDict(nullptr);
    dict.DictAdd(MemCopyString("Filter"), filters);
    dict.DictAdd(MemCopyString("DecodeParms"), params);

    PdfObject baseDict;
    // The dictionary is freed once the chain is built, so the base stream is given its own copy.
    dict.Copy(&baseDict);
    Stream* base = new MemStream(reinterpret_cast<const char*>(data + pos), 0,
                                 static_cast<uint32_t>(size - pos), &baseDict);
    Stream* chain = base->AddFilters(&dict);
    dict.Free();

    // Two passes must agree; the first stops early on a byte of the data.
    std::vector<int> first, second;
    chain->reset();
    // The first byte of the encoded data sets the early stop: up to 255*97 = 24735 bytes.
    const size_t stopAt = size > pos ? data[pos] * 97u : 0;
    for (size_t i = 0; i < stopAt; ++i) {
        const int c = chain->readByte();
        if (c < 0) break;
        first.push_back(c);
    }
    chain->reset();
    for (;;) {
        const int peek = chain->peekByte();
        const int c = chain->readByte();
        // A peek must predict the next read exactly, including the end-of-data result.
        if (peek != c) __builtin_trap();
        if (c < 0) break;
        second.push_back(c);
    }
    chain->close();
    // The early pass must be a prefix of the full one, which holds only if reset restarts decoding
    // from the start.
    for (size_t i = 0; i < first.size(); ++i) {
        if (i >= second.size() || first[i] != second[i]) __builtin_trap();
    }
    // Bulk reads deliver the same bytes.
    chain->reset();
    std::vector<int> third;
    uint8_t block[509];
    // Since data[0] is at most 255, the block size runs 1..256, always within the 509-byte buffer.
    for (int got; (got = chain->ReadBlock(block, 1 + data[0] % 509)) > 0;) {
        third.insert(third.end(), block, block + got);
    }
    chain->close();
    if (third != second) __builtin_trap();
    chain->reset();
    char line[64];
    // At most 16 lines are read, each into a 64-byte buffer; the loop also ends when readLine
    // reports nothing left.
    for (int i = 0; i < 16 && chain->readLine(line, sizeof line); ++i) {
    }
    chain->close();
    // Both returned objects are deleted here by the caller.
    delete chain->FilterNames();
    delete chain->psFilterText(3, " ");
    (void)chain->IsDamaged();
    delete chain;
    return 0;
}
