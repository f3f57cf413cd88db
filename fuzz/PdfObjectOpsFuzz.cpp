// Sequences of object, array and dictionary operations driven by the input: every
// holder's value must be released exactly once (the sanitizer build reports any leak,
// double free or use after free).
#include <cstdint>
#include <cstdio>

#include "pdf/core/ByteString.h"
#include "pdf/core/Mem.h"
#include "pdf/core/PdfArray.h"
#include "pdf/core/PdfDict.h"
#include "pdf/core/PdfObject.h"

namespace {

constexpr int kSlots = 8;
const char* const kKeys[] = {"Type", "Length", "Filter", "K", "Kids", "Parent", "A", "B"};

struct Pool {
    PdfObject slot[kSlots];
    // Containers only go into containers of a higher level, so no cycle can form
    // (a cycle of counted references would never be released).
    int level[kSlots] = {};

    void Reset(int i) { slot[i].Free(); }
    bool IsContainer(int i) const { return slot[i].IsArray() || slot[i].IsDict(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Pool p;
    std::FILE* sink = std::fopen("/dev/null", "w");
    for (size_t pos = 0; pos + 3 <= size; pos += 3) {
        int op = data[pos] % 16;
        int i = data[pos + 1] % kSlots;
        int j = data[pos + 2] % kSlots;
        const char* key = kKeys[data[pos + 2] / kSlots % 8];
        PdfObject tmp;
        switch (op) {
            case 0:
                p.Reset(i);
                p.slot[i].InitInt(j);
                break;
            case 1:
                p.Reset(i);
                p.slot[i].InitName(key);
                break;
            case 2:
                p.Reset(i);
                p.slot[i].InitString(ByteString::CreateFromCString(key));
                break;
            case 3:
                p.Reset(i);
                p.slot[i].InitDict(nullptr);
                p.level[i] = i;
                break;
            case 4:
                p.Reset(i);
                p.slot[i].InitArrayNoXref();
                p.level[i] = i;
                break;
            case 5:
                if (i == j) break;
                p.Reset(i);
                p.slot[j].Copy(&p.slot[i]);
                p.level[i] = p.level[j];
                break;
            case 6:  // add a copy of j into container i
            case 7:  // set key in dictionary i to a copy of j
                if (!p.IsContainer(i)) break;
                if (p.IsContainer(j) && !(p.level[j] < p.level[i])) break;
                p.slot[j].Copy(&tmp);
                if (p.slot[i].IsArray()) {
                    p.slot[i].ArrayAdd(tmp);
                } else if (op == 6) {
                    p.slot[i].DictAdd(MemCopyString(key), tmp);
                } else {
                    p.slot[i].DictSet(MemCopyString(key), tmp);
                }
                break;
            case 8:
                p.slot[i].DictRemove(key);
                break;
            case 9:
                p.slot[i].DictLookup(key, &tmp)->Free();
                break;
            case 10:
                p.slot[i].ArrayGet(j - 1, &tmp)->Free();
                break;
            case 11:
                p.Reset(i);
                break;
            case 12:
                if (i == j || !p.slot[j].IsDict()) break;
                p.Reset(i);
                p.slot[i].InitDictFrom(p.slot[j].GetDict());
                p.level[i] = p.level[j];
                break;
            case 13:
                p.slot[i].DictValueAtNoFetch(j, &tmp)->Free();
                break;
            case 14:
                p.Reset(i);
                p.slot[i].InitRef(j, 0);
                break;
            case 15:
                if (sink) p.slot[i].Print(sink);
                break;
        }
    }
    for (int i = 0; i < kSlots; ++i) p.Reset(i);
    if (sink) std::fclose(sink);
    return 0;
}
