#include "engine/scan/EtsImageScan.h"

#include <cmath>
#include <cstdio>
#include <set>

#include "engine/base/EtsLog.h"
#include "engine/encoders/EtsCodecs.h"
#include "engine/scan/EtsObjectInfo.h"
#include "pdf/core/CrossRefTable.h"
#include "pdf/core/DCTStream.h"
#include "pdf/core/PdfDict.h"
#include "pdf/core/Stream.h"

void ets_record_placement(EtsOptions& options, const PdfObject* ref, Stream* str, const double* ctm,
                          int width, int height, int bits, int components, bool imageMask) {
    if (!ref || !ref->IsRef() || !str || !ctm) return;
    const int num = ref->GetRefNum();
    EtsObjectInfo* row = ets_object_row(options, num);
    if (!row) return;
    const int code = ets_codec_for_input(str->getStreamKind(), imageMask);
    if (code == 0) return;

    // A singular or non-finite transform would give an infinite or undefined resolution,
    // which no later placement could lower: such a placement draws nothing visible anyway.
    const double a = ctm[0], b = ctm[1], c = ctm[2], d = ctm[3];
    const double sx = std::sqrt(a * a + b * b);
    const double det = std::fabs(a * d - b * c);
    if (!std::isfinite(sx) || !std::isfinite(det) || sx <= 0 || det <= 0) return;
    const double sy = det / sx;
    const double x = double(width) * 72.0 / sx;
    const double y = double(height) * 72.0 / sy;
    if (!std::isfinite(x) || !std::isfinite(y)) return;

    if (!row->drawn) {
        row->drawn = true;
        row->width = width;
        row->height = height;
        row->compression = code;
        row->jpegQuality = -1;
        if (imageMask) {
            row->bits = 1;
            row->components = 1;
            row->owner = -1;
        } else {
            row->bits = bits;
            row->components = components;
            if (str->getStreamKind() == kindDCT) {
                str->reset();
                row->jpegQuality = static_cast<DCTStream*>(str)->jpegQuality();
                str->close();
            }
        }
        PdfDict* dict = str->getStreamDict();
        PdfObject length;
        if (dict) dict->LookupNoFetch("Length", &length);
        if (length.IsInt()) {
            row->lengthObject = -1;
        } else if (length.IsRef()) {
            row->lengthObject = length.GetRefNum();
            row->lengthGeneration = length.GetRefGen();
            if (EtsObjectInfo* lengthRow = ets_object_row(options, length.GetRefNum())) {
                lengthRow->owner = num;
                lengthRow->ownerGeneration = ref->GetRefGen();
            }
        } else {
            row->lengthObject = -1;
            if (imageMask) std::fputs("Error: Length is unknown type\n", stderr);
        }
        length.Free();
    }
    if (row->xResolution < 0 || row->xResolution > x) row->xResolution = x;
    if (row->yResolution < 0 || row->yResolution > y) row->yResolution = y;
}

namespace {

void InheritMask(CrossRefTable* xref, EtsOptions& options, int ownerNum, PdfDict* dict,
                 const char* key) {
    PdfObject ref;
    dict->LookupNoFetch(key, &ref);
    if (ref.IsRef()) {
        if (EtsObjectInfo* maskRow = ets_object_row(options, ref.GetRefNum())) {
            const EtsObjectInfo& owner = options.objects[ownerNum];
            // The mask of an image copied as it is goes with it: one no page draws (one only
            // an annotation shows, say) or one of a depth the engine does not rewrite (a
            // 12-bit JPEG 2000 image). A mask reduced under a kept image would show it
            // through a coarser mask. One that a page cut short names stays so too. A mask of
            // several images is kept when any of them is, whichever comes first.
            const bool ownerKept = owner.unused || !ets_rewritable_bits(owner.bits);
            const bool keptBefore = maskRow->mask && maskRow->unused;
            maskRow->inUse = true;
            maskRow->drawn = true;
            maskRow->mask = true;
            maskRow->unused = maskRow->cutPage || ownerKept || keptBefore;
            // Its own measure stays its own placements': what it needs as a mask is its
            // images', which the decisions read from their rows.
            PdfObject mask, bits;
            xref->Fetch(ref.GetRefNum(), ref.GetRefGen(), &mask);
            if (PdfDict* maskDict = mask.StreamGetDict())
                maskDict->Lookup("BitsPerComponent", &bits);
            // A stencil /Mask usually has no /BitsPerComponent: 1 is its value by default.
            maskRow->bits = bits.IsInt() ? bits.GetInt() : 1;
            bits.Free();
            mask.Free();
            maskRow->owner = ownerNum;
            maskRow->ownerGeneration = owner.generation;
        }
    }
    ref.Free();
}

// Flags the images a resource dictionary reaches; seen holds the object numbers of the
// forms, patterns, groups and fonts already walked.
void KeepImages(EtsOptions& options, PdfDict* resources, std::set<int>& seen, int depth) {
    if (!resources || depth > 64) return;
    // Each entry of one resource category, fetched, with its reference (if any).
    auto forEach = [&](const char* category, auto&& visit) {
        PdfObject dict;
        resources->Lookup(category, &dict);
        if (PdfDict* d = dict.GetDict()) {
            for (int i = 0; i < d->GetLength(); ++i) {
                PdfObject ref, value;
                d->ValueAtNoFetch(i, &ref);
                d->ValueAt(i, &value);
                visit(ref, value);
                value.Free();
                ref.Free();
            }
        }
        dict.Free();
    };
    // The Resources of a stream or dictionary reached through ref, once.
    auto walk = [&](const PdfObject& ref, PdfDict* owner) {
        if (!owner || (ref.IsRef() && !seen.insert(ref.GetRefNum()).second)) return;
        PdfObject inner;
        owner->Lookup("Resources", &inner);
        KeepImages(options, inner.GetDict(), seen, depth + 1);
        inner.Free();
    };
    forEach("XObject", [&](const PdfObject& ref, PdfObject& value) {
        PdfDict* dict = value.StreamGetDict();
        if (!dict) return;
        PdfObject subtype;
        dict->Lookup("Subtype", &subtype);
        if (subtype.IsName("Image")) {
            if (EtsObjectInfo* row =
                    ref.IsRef() ? ets_object_row(options, ref.GetRefNum()) : nullptr) {
                row->unused = true;
                row->cutPage = true;
            }
        } else if (subtype.IsName("Form")) {
            walk(ref, dict);
        }
        subtype.Free();
    });
    forEach("Pattern",
            [&](const PdfObject& ref, PdfObject& value) { walk(ref, value.StreamGetDict()); });
    forEach("Font", [&](const PdfObject& ref, PdfObject& value) {
        PdfDict* dict = value.GetDict();
        if (!dict) return;
        PdfObject subtype;
        dict->Lookup("Subtype", &subtype);
        if (subtype.IsName("Type3")) walk(ref, dict);
        subtype.Free();
    });
    forEach("ExtGState", [&](const PdfObject&, PdfObject& value) {
        PdfDict* dict = value.GetDict();
        if (!dict) return;
        PdfObject mask, groupRef, group;
        dict->Lookup("SMask", &mask);
        if (PdfDict* m = mask.GetDict()) {
            m->LookupNoFetch("G", &groupRef);
            m->Lookup("G", &group);
            walk(groupRef, group.StreamGetDict());
        }
        group.Free();
        groupRef.Free();
        mask.Free();
    });
}

}  // namespace

void ets_keep_page_images(EtsOptions& options, PdfDict* resources, int page) {
    ets_log(ets_log_template_message(ETS_LOG_WARNING,
                                     "Page %[page] exceeds its work budget: the rest of it is not "
                                     "scanned and its images are copied as they are")
                .Int("page", page));
    if (!options.objects) return;
    std::set<int> seen;
    KeepImages(options, resources, seen, 0);
}

void ets_scan_post_pass(CrossRefTable* xref, EtsOptions& options) {
    if (!xref || !options.objects) return;
    for (int num = 1; num < options.objectCount; ++num) {
        EtsObjectInfo& row = options.objects[num];
        if (!row.inUse) continue;
        PdfObject obj;
        xref->Fetch(num, row.generation, &obj);
        PdfDict* dict = obj.StreamGetDict();
        if (dict && !row.drawn) {
            PdfObject type, subtype;
            dict->Lookup("Type", &type);
            dict->Lookup("Subtype", &subtype);
            if (type.IsName("XObject") && subtype.IsName("Image")) {
                ets_log(ets_log_template_message(ETS_LOG_INFO, "Found unused image %[obj_num]")
                            .Int("obj_num", num));
                row.drawn = true;
                row.unused = true;
            }
            subtype.Free();
            type.Free();
        }
        if (dict && row.drawn) {
            InheritMask(xref, options, num, dict, "SMask");
            InheritMask(xref, options, num, dict, "Mask");
        }
        obj.Free();
    }
}
