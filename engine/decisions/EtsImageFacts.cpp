/*
 * Gathers the EtsImageFacts that the image plan reads about one object. ets_read_image_facts
 * copies the scan's row when the object table has one, then fetches the object with that row's
 * generation (0 without a row). ReadDictionary then fills the dictionary facts, and an object that
 * is not a stream ends there with isStream false. Each helper looks up one entry and frees what it
 * fetched. maskImages is not filled here.
 */
#include "engine/decisions/EtsImageFacts.h"

#include <algorithm>
#include <cmath>

#include "engine/encoders/ImageCompress.h"
#include "engine/options/EtsOptions.h"
#include "engine/scan/EtsObjectInfo.h"
#include "pdf/core/CrossRefTable.h"
#include "pdf/core/PdfDict.h"
#include "pdf/core/PdfObject.h"
#include "pdf/core/Stream.h"

namespace {

// The /Decode array as numbers; empty when absent or not an array of numbers.
std::vector<double> ReadDecode(PdfDict* dict) {
    std::vector<double> values;
    PdfObject arr;
    dict->Lookup("Decode", &arr);
    if (arr.IsArray()) {
        // At most 64 entries are read, and a single entry that is no number empties the whole
        // result.
        for (int i = 0; i < arr.ArrayGetLength() && i < 64; ++i) {
            PdfObject v;
            arr.ArrayGet(i, &v);
            if (v.IsNumber()) {
                values.push_back(v.GetNumber());
            } else {
                values.clear();
                v.Free();
                break;
            }
            v.Free();
        }
    }
    arr.Free();
    return values;
}

// A /Mask array's entries, NaN for one that is no number; empty for any other value. Only
// so many are read as a key of the most components the rewriting takes has, and one more to
// tell a longer array.
std::vector<double> ReadColorKey(PdfObject& mask) {
    std::vector<double> values;
    if (!mask.IsArray()) return values;
    // One pair per component of the widest image the rewriting takes, plus one entry to tell a
    // longer array.
    const int count = std::min(mask.ArrayGetLength(), 2 * ImageCompress::kMaxSamples + 1);
    for (int i = 0; i < count; ++i) {
        PdfObject v;
        mask.ArrayGet(i, &v);
        // The NaN makes PlanColorKey treat the key as unreadable, since it checks each entry with
        // isfinite.
        values.push_back(v.IsNumber() ? v.GetNumber() : std::nan(""));
        v.Free();
    }
    return values;
}

bool HasStoredValue(PdfDict* dict, const char* key) {
    PdfObject value;
    // Not fetching means a reference counts as a stored value whatever it points to.
    dict->LookupNoFetch(key, &value);
    const bool has = !value.IsNull() && !value.IsNone();
    value.Free();
    return has;
}

bool SmaskHasMatte(PdfDict* dict) {
    PdfObject smask;
    // The soft mask is fetched, so a /Matte on a mask given by reference is found.
    dict->Lookup("SMask", &smask);
    const bool has =
        smask.IsStream() && smask.StreamGetDict() && HasStoredValue(smask.StreamGetDict(), "Matte");
    smask.Free();
    return has;
}

int32_t RefNumber(PdfDict* dict, const char* key) {
    PdfObject value;
    dict->LookupNoFetch(key, &value);
    // A direct value or a missing key gives 0.
    const int32_t num = value.IsRef() ? value.GetRefNum() : 0;
    value.Free();
    return num;
}

// The dictionary's facts of obj; isStream false for any other object.
void ReadDictionary(const PdfObject& obj, EtsImageFacts& facts) {
    PdfDict* dict = obj.StreamGetDict();
    // Without the stream kind, a dictionary and a stream, every other fact keeps its default.
    facts.isStream = obj.IsStream() && dict && obj.GetStream();
    if (!facts.isStream) return;
    facts.params = ets_read_image_params(&obj);
    for (int i = 0; i < dict->GetLength(); ++i) {
        if (const char* key = dict->KeyAt(i)) facts.keys.push_back(key);
    }
    facts.external = HasStoredValue(dict, "F");
    PdfObject inData;
    dict->Lookup("SMaskInData", &inData);
    // Any value but null, none or the number 0 counts: 1, 2 or a name all set it.
    facts.maskInData =
        !(inData.IsNull() || inData.IsNone() || (inData.IsNumber() && inData.GetNumber() == 0));
    inData.Free();
    facts.decode = ReadDecode(dict);
    PdfObject mask;
    dict->Lookup("Mask", &mask);
    const bool hasMatte = HasStoredValue(dict, "Matte");
    // keyRanges is read from the fetched /Mask, so an array given by reference is read too.
    facts.colorKey = mask.IsArray() || hasMatte;
    facts.keyRanges = ReadColorKey(mask);
    mask.Free();
    facts.matteBound = hasMatte || SmaskHasMatte(dict);
    facts.metadataRef = RefNumber(dict, "Metadata");
    facts.lengthRef = RefNumber(dict, "Length");
}

}  // namespace

EtsImageFacts ets_read_image_facts(EtsOptions& options, CrossRefTable* xref, int32_t num) {
    EtsImageFacts facts;
    facts.num = num;
    // Without a row, the defaults stand: 8 drawn bits, resolutions of 0 and generation 0.
    const EtsObjectInfo* row = ets_object_row(options, num);
    if (row) {
        facts.drawnBits = row->bits;
        facts.unused = row->unused;
        facts.xdpi = row->xResolution;
        facts.ydpi = row->yResolution;
        facts.mergedUnmeasured = row->mergedUnmeasured;
    }
    PdfObject obj;
    if (xref) xref->Fetch(num, row ? row->generation : 0, &obj);
    ReadDictionary(obj, facts);
    obj.Free();
    if (!facts.isStream) return facts;
    // The run's decoded-size budget is recorded only for a stream.
    facts.decodedLimit = Stream::DecodedSizeLimit();
    return facts;
}
