/*
 * Finds images stored more than once and redirects each copy to one kept image.
 * ets_remove_duplicate_images collects the drawn stream objects the writer still writes and sorts
 * them by signature text. It then walks each run of equal signatures, proving equality by two
 * digests computed once per record: the MD5 of the decoded data, and an AppearanceHasher digest of
 * the dictionary. A proven copy is redirected through the writer, and the kept image's row takes
 * over the copy's measure and its mergedUnmeasured flag. When verbose, the status callback is
 * asked after each merge and can stop the walk once the current run ends.
 */
#include "engine/decisions/EtsDuplicates.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <set>
#include <vector>

#include "engine/base/EtsLog.h"
#include "engine/scan/EtsImageParams.h"
#include "engine/scan/EtsObjectInfo.h"
#include "engine/writer/PdfWriter.h"
#include "pdf/core/ByteString.h"
#include "pdf/core/CrossRefTable.h"
#include "pdf/core/Md5.h"
#include "pdf/core/PdfDict.h"
#include "pdf/core/PdfDocument.h"
#include "pdf/core/Stream.h"

namespace {

// Entries that say how the data is stored or describe the image, not how it looks.
bool IsStorageKey(const char* key) {
    // Only stream dictionaries drop these keys (Dict with isStream), so the same keys in a plain
    // dictionary still count toward the digest.
    static const char* const kKeys[] = {
        "Length",       "Filter",        "DecodeParms", "DL",           "F",
        "FFilter",      "FDecodeParms",  "Metadata",    "Name",         "ID",
        "StructParent", "StructParents", "PieceInfo",   "LastModified", "Type"};
    for (const char* k : kKeys) {
        if (std::strcmp(key, k) == 0) return true;
    }
    return false;
}

// Feeds a canonical form of a value to the digest: dictionary keys sorted, references
// resolved (a reference back into the path is written as a marker), streams by the digest of
// their decoded data. Bounded in depth and in the number of values.
class AppearanceHasher {
public:
    explicit AppearanceHasher(CrossRefTable* xref) : xref_(xref) {}

    bool Value(const PdfObject& obj, int depth) {
        // values_ counts over the whole hasher, not per branch, so a wide value fails as surely as
        // a deep one; a false answer makes the whole digest unusable and the image is never
        // merged.
        if (depth > 32 || ++values_ > 100000) return false;
        char buf[64];
        switch (obj.GetKind()) {
            case objBool:
                Text(obj.GetBool() ? "T" : "F");
                return true;
            case objInt: {
                // Each number is tagged and ended with ";", so adjacent values cannot run
                // together: 1 then 23 feeds "i1;i23;", not "123".
                auto r = std::to_chars(buf, buf + sizeof(buf), obj.GetInt());
                Text("i");
                md5_.Update(buf, size_t(r.ptr - buf));
                Text(";");
                return true;
            }
            case objReal: {
                auto r = std::to_chars(buf, buf + sizeof(buf), obj.GetReal());
                Text("r");
                md5_.Update(buf, size_t(r.ptr - buf));
                Text(";");
                return true;
            }
            case objName:
                // The length prefix keeps names and strings apart whatever bytes they hold: /ab
                // then /c feeds "/2:ab/1:c".
                Sized("/", obj.GetName(), std::strlen(obj.GetName()));
                return true;
            case objString: {
                const ByteString* s = obj.GetString();
                Sized("(", s->GetCString(), size_t(s->GetLength()));
                return true;
            }
            case objNull:
                Text("N");
                return true;
            case objArray:
                Text("[");
                for (int i = 0; i < obj.ArrayGetLength(); ++i) {
                    PdfObject item;
                    // Reading without fetching keeps references as objRef, so they reach the
                    // reference case, where the path check stops cycles.
                    obj.ArrayGetNoFetch(i, &item);
                    const bool ok = Value(item, depth + 1);
                    item.Free();
                    if (!ok) return false;
                }
                Text("]");
                return true;
            case objDict:
                return Dict(obj.GetDict(), depth, false);
            case objStream: {
                // A stream counts by its dictionary without storage keys plus the digest of its
                // decoded data; damaged data fails the whole digest.
                if (!Dict(obj.StreamGetDict(), depth, true)) return false;
                uint8_t digest[16];
                if (!ets_image_md5(&obj, digest)) return false;
                Text("S");
                md5_.Update(digest, sizeof(digest));
                return true;
            }
            case objRef: {
                const int num = obj.GetRefNum();
                // path_ holds only the references being expanded on the current branch and is
                // erased on return, so an object reached twice through different branches is
                // hashed in full both times; only a true cycle writes "@".
                if (!path_.insert(num).second) {
                    Text("@");
                    return true;
                }
                PdfObject target;
                xref_->Fetch(num, obj.GetRefGen(), &target);
                const bool ok = Value(target, depth + 1);
                target.Free();
                path_.erase(num);
                return ok;
            }
            default:
                Text("?");
                return true;
        }
    }

    // The image dictionary itself: storage keys left out; its masks by identity (the
    // signature already demands the same mask object).
    bool ImageDict(PdfDict* dict) {
        if (!dict) return false;
        // Depth 0 with isStream and isImage set: storage keys are dropped, and mask references are
        // taken by number at this level only, because the recursive calls leave isImage false.
        return Dict(dict, 0, true, true);
    }

    void Finish(uint8_t digest[16]) { md5_.Finish(digest); }

private:
    bool Dict(PdfDict* dict, int depth, bool isStream, bool isImage = false) {
        // The "s" marks a stream dictionary, so it never matches a plain dictionary with the same
        // entries.
        Text(isStream ? "<<s" : "<<");
        if (!dict) {
            Text(">>");
            return true;
        }
        // Each key is kept with its index so that its value can be read after sorting; the sort
        // makes the digest independent of key order in the file.
        std::vector<std::pair<std::string, int>> keys;
        for (int i = 0; i < dict->GetLength(); ++i) {
            const char* key = dict->KeyAt(i);
            if (!key) continue;
            if (isStream && IsStorageKey(key)) continue;
            keys.emplace_back(key, i);
        }
        std::sort(keys.begin(), keys.end());
        for (const auto& k : keys) {
            Sized("/", k.first.data(), k.first.size());
            PdfObject value;
            dict->ValueAtNoFetch(k.second, &value);
            bool ok;
            // Only a mask given as a reference is taken by number; a direct mask value is hashed
            // by its content like any other value.
            if (isImage && value.IsRef() && (k.first == "SMask" || k.first == "Mask")) {
                char buf[32];
                auto r = std::to_chars(buf, buf + sizeof(buf), value.GetRefNum());
                Text("R");
                md5_.Update(buf, size_t(r.ptr - buf));
                Text(";");
                ok = true;
            } else {
                ok = Value(value, depth + 1);
            }
            value.Free();
            if (!ok) return false;
        }
        Text(">>");
        return true;
    }

    void Text(const char* t) { md5_.Update(t, std::strlen(t)); }
    void Sized(const char* tag, const char* data, size_t n) {
        char buf[32];
        auto r = std::to_chars(buf, buf + sizeof(buf), n);
        Text(tag);
        md5_.Update(buf, size_t(r.ptr - buf));
        Text(":");
        md5_.Update(data, n);
    }

    CrossRefTable* xref_;
    Md5 md5_;
    std::set<int> path_;
    long values_ = 0;
};

// digestDone caches the answer, so each record is decoded at most once even when it is compared
// with several kept images; the appearance digest is skipped when the data digest already failed.
bool ComputeDigests(CrossRefTable* xref, EtsImageRecord& rec) {
    if (rec.digestDone) return rec.digestOk;
    rec.digestDone = true;
    PdfObject obj;
    xref->Fetch(rec.num, rec.gen, &obj);
    rec.digestOk = obj.IsStream() && ets_image_md5(&obj, rec.digest) &&
                   ets_image_appearance_digest(xref, &obj, rec.appearance);
    obj.Free();
    return rec.digestOk;
}

bool SameImage(const EtsImageRecord& a, const EtsImageRecord& b) {
    // Only called within a run of equal signatures, so both digests must also match.
    return std::memcmp(a.digest, b.digest, 16) == 0 &&
           std::memcmp(a.appearance, b.appearance, 16) == 0;
}

// A negative measure means none was taken and is ignored: (-1, 150) gives 150, (300, 150) gives
// 150, and two negatives give the second.
double LowerResolution(double a, double b) {
    if (a < 0) return b;
    if (b < 0) return a;
    return std::min(a, b);
}

}  // namespace

bool ets_image_md5(const PdfObject* stream, uint8_t digest[16]) {
    Stream* str = stream ? stream->GetStream() : nullptr;
    if (!str) return false;
    Md5 md5;
    // The stream is reset and read in 1024-byte blocks; damage is checked only after all data is
    // read, and the digest is written even when the answer is false.
    str->reset();
    uint8_t buf[1024];
    int n;
    while ((n = str->ReadBlock(buf, int(sizeof(buf)))) > 0) md5.Update(buf, size_t(n));
    const bool clean = !str->IsDamaged();
    str->close();
    md5.Finish(digest);
    return clean;
}

bool ets_image_appearance_digest(CrossRefTable* xref, const PdfObject* stream, uint8_t digest[16]) {
    PdfDict* dict = stream ? stream->StreamGetDict() : nullptr;
    // Without a dictionary or a table to resolve references, no digest is made.
    if (!dict || !xref) return false;
    AppearanceHasher hasher(xref);
    const bool ok = hasher.ImageDict(dict);
    hasher.Finish(digest);
    return ok;
}

std::string ets_image_signature(const PdfObject* stream) {
    const EtsImageParams p = ets_read_image_params(stream);
    std::string s = std::to_string(p.width) + ' ' + std::to_string(p.height) + ' ' +
                    std::to_string(p.bits) + ' ' + (p.indexed ? 't' : 'f') + ' ' +
                    (p.imageMask ? 't' : 'f') + ' ' + std::to_string(p.maskRef) + ' ' +
                    p.colorSpaceName + ' ' + p.filterName + ' ' + std::to_string(p.length);
    // Two signatures that share their first 149 characters compare equal here and are told apart
    // only by the digests.
    if (s.size() > 149) s.resize(149);
    return s;
}

int ets_compare_image_signatures(const EtsImageRecord& a, const EtsImageRecord& b) {
    return std::strcmp(a.signature.c_str(), b.signature.c_str());
}

int ets_remove_duplicate_images(PdfWriter& writer) {
    EtsOptions* options = writer.options;
    CrossRefTable* xref = writer.doc ? writer.doc->GetXRef() : nullptr;
    // The answer is 0 on every path, including these early outs.
    if (!options || !xref || !options->objects || options->objectCount < 2) return 0;

    std::vector<EtsImageRecord> records;
    // Rows from 1 on are read; a row not in use or not drawn is skipped, and so is an object the
    // writer already removes or redirects, so an earlier merge is never merged again.
    for (int num = 1; num < options->objectCount; ++num) {
        const EtsObjectInfo& row = options->objects[num];
        if (!row.inUse || !row.drawn) continue;
        const ObjEntryState state = writer.StateOf(num);
        if (state == Removed || state == Redirect) continue;
        PdfObject obj;
        xref->Fetch(num, row.generation, &obj);
        if (obj.IsStream()) {
            EtsImageRecord rec;
            rec.num = num;
            rec.gen = row.generation;
            rec.unused = row.unused;
            rec.signature = ets_image_signature(&obj);
            records.push_back(std::move(rec));
        }
        obj.Free();
    }
    // With fewer than two candidates, no run can hold a pair.
    if (records.size() < 2) return 0;

    // Within equal signatures, images that pages draw come first, so the image kept is one
    // whose resolution was measured.
    std::sort(records.begin(), records.end(), [](const EtsImageRecord& a, const EtsImageRecord& b) {
        // Equal signatures order drawn before unused, then by object number: records 7 (unused), 5
        // and 3 sort as 3, 5, 7, so 3 is kept.
        const int c = ets_compare_image_signatures(a, b);
        if (c != 0) return c < 0;
        if (a.unused != b.unused) return !a.unused;
        return a.num < b.num;
    });

    const EtsStatusCallbacks* cb = options->callbacks;
    // Without verbose output or callbacks, answer stays 0 and the walk always reaches the end.
    const bool chatty = options->verbose && cb;
    int answer = 0;
    size_t start = 0;
    while (start < records.size()) {
        // [start, end) is one run of equal signatures.
        size_t end = start + 1;
        while (end < records.size() &&
               ets_compare_image_signatures(records[start], records[end]) == 0)
            ++end;
        // A run of one is passed over before any decoding, so digests are computed only for real
        // candidates.
        if (end - start >= 2) {
            // Every record of the run is compared with the images kept so far in it, so two
            // equal images are merged even when a different one sorts before them.
            std::vector<size_t> kept;
            for (size_t i = start; i < end; ++i) {
                EtsImageRecord& rec = records[i];
                // A record whose digests fail is neither kept nor redirected: it is written as it
                // stands and never serves as a target.
                if (!ComputeDigests(xref, rec)) continue;
                const EtsImageRecord* same = nullptr;
                for (size_t k : kept) {
                    if (SameImage(records[k], rec)) {
                        same = &records[k];
                        break;
                    }
                }
                // The first image of its kind in the run becomes a target for the records after
                // it.
                if (!same) {
                    kept.push_back(i);
                    continue;
                }
                writer.SetRedirect(rec.num, same->num, same->gen, ObjFateReason::Duplicate);
                // The kept image serves every copy's placements: what the copy needs is
                // recorded for its plan, the finer measure, or that nothing measured it (a copy
                // drawn only by an annotation, a glyph, a hidden layer or a page cut short).
                // A mask's needs are its images', which name the kept image now.
                EtsObjectInfo& keptRow = options->objects[same->num];
                const EtsObjectInfo& dupRow = options->objects[rec.num];
                // A kept image measured at 300 dpi with a copy at 150 dpi ends at 150; an
                // unmeasured kept image (-1) takes the copy's 200.
                keptRow.xResolution = LowerResolution(keptRow.xResolution, dupRow.xResolution);
                keptRow.yResolution = LowerResolution(keptRow.yResolution, dupRow.yResolution);
                // The flag also passes on from a copy that already carried it, and the plan later
                // keeps an image with this flag as it is.
                if (dupRow.unused || dupRow.mergedUnmeasured) keptRow.mergedUnmeasured = true;
                if (chatty) {
                    ets_log(ets_log_template_message(
                                ETS_LOG_INFO,
                                "Removing duplicate image obj %[image_num] (dup of %[image_num2])")
                                .Int("image_num", rec.num)
                                .Int("image_num2", same->num));
                    // The callback is asked after each merge, but a nonzero answer stops the walk
                    // only after the whole run is done.
                    answer = ets_cb_check(cb);
                }
            }
        }
        if (answer != 0) break;
        start = end;
    }
    // Stopping through the callback still answers 0.
    return 0;
}
