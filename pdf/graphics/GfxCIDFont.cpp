// Composite (Type 0) fonts.
#include <algorithm>
#include <cmath>

#include "pdf/core/CMapTable.h"
#include "pdf/core/CrossRefTable.h"
#include "pdf/core/LibraryError.h"
#include "pdf/core/LibrarySettings.h"
#include "pdf/core/RunContext.h"
#include "pdf/core/Stream.h"
#include "pdf/core/ToUnicodeMap.h"
#include "pdf/graphics/FontFileIdentifier.h"
#include "pdf/graphics/GfxFont.h"
#include "pdf/graphics/ScopedObject.h"

namespace {

// A CID-to-glyph map holds at most one entry per 16-bit... CID: CIDs are at
// most 65535 in practice, and a longer stream is damage.
constexpr size_t kMaxCidToGid = 1u << 20;
// W and W2 arrays add at most this many entries.
constexpr size_t kMaxWidthEntries = 1u << 20;

// Turns a number into an int32 CID, saturating at both ends; NaN fails the first test and gives
// INT32_MIN, and 3e9 gives INT32_MAX.
int32_t ClampCid(double v) {
    if (!(v >= INT32_MIN)) return INT32_MIN;
    if (v > INT32_MAX) return INT32_MAX;
    return static_cast<int32_t>(v);
}

// Non-finite widths and metrics, such as NaN or infinity from a huge /W value scaled by 0.001,
// become 0.
double Finite(double v) {
    return std::isfinite(v) ? v : 0;
}

// Needs v sorted by first. upper_bound finds the first entry starting above cid, and the entry
// before it is the nearest start at or below cid. Only that entry is checked. With {1,10} and
// {5,6}, CID 8 lands on {5,6}, fails its last, and yields null. Among equal starts, the stable
// sort makes the one latest in the array win.
template <typename T>
const T* FindEntry(const std::vector<T>& v, uint32_t cid) {
    // The last entry whose first CID is not above cid, used when it reaches cid.
    auto it = std::upper_bound(v.begin(), v.end(), static_cast<int64_t>(cid),
                               [](int64_t c, const T& e) { return c < e.first; });
    if (it == v.begin()) return nullptr;
    --it;
    // Compared as int64 so that entries clamped to INT32_MIN or INT32_MAX still compare correctly
    // against an unsigned cid.
    return static_cast<int64_t>(it->last) >= static_cast<int64_t>(cid) ? &*it : nullptr;
}

}  // namespace

GfxCIDFont::GfxCIDFont(CrossRefTable* table, const char* tag, PdfRef id, const PdfObject& baseFont,
                       PdfDict* dict)
    : GfxFont(tag, id, baseFont, fontUnknownType) {
    // These defaults are set before any early return, so even a font that fails construction
    // carries them.
    ascent_ = 0.95;
    descent_ = -0.35;
    // The descendant CIDFont: the first element of /DescendantFonts.
    ScopedObject desc, d0;
    // Every early return in this constructor skips the final ok_ = true at the end.
    if (!dict->Lookup("DescendantFonts", desc.get())->IsArray()) {
        ReportLibraryError(errSyntaxError, -1, "Missing DescendantFonts entry in Type 0 font");
        return;
    }
    if (!desc->ArrayGet(0, d0.get())->IsDict()) {
        ReportLibraryError(errSyntaxError, -1, "Bad descendant font in Type 0 font");
        return;
    }
    PdfDict* dd = d0->GetDict();
    // Its kind: CFF-based (CIDFontType0) or TrueType-based (CIDFontType2).
    ScopedObject o;
    dd->Lookup("Subtype", o.get());
    if (o->IsName("CIDFontType0")) {
        kind_ = fontCIDType0;
    } else if (o->IsName("CIDFontType2")) {
        kind_ = fontCIDType2;
    } else {
        ReportLibraryError(errSyntaxError, -1, "Unknown Type 0 descendant font type '{0:s}'",
                           o->IsName() ? o->GetName() : "???");
        return;
    }
    // The descendant's descriptor, and the embedded program's real format, which may correct
    // the kind.
    ReadFontDescriptor(dd);
    // This runs before the CIDToGIDMap check below, so a corrected kind decides whether that map
    // is read.
    if (HasEmbeddedFont()) IdentifyEmbedded(table);
    // The character collection, "Registry-Ordering", which names the CID-to-Unicode map.
    ScopedObject info, reg, ord;
    if (!dd->Lookup("CIDSystemInfo", info.get())->IsDict()) {
        ReportLibraryError(errSyntaxError, -1,
                           "Missing CIDSystemInfo dictionary in Type 0 descendant font");
        return;
    }
    if (!info->DictLookup("Registry", reg.get())->IsString() ||
        !info->DictLookup("Ordering", ord.get())->IsString()) {
        ReportLibraryError(errSyntaxError, -1,
                           "Invalid CIDSystemInfo dictionary in Type 0 descendant font");
        return;
    }
    // Lengths are passed explicitly so that string bytes are copied as they stand; Registry
    // "Adobe" and Ordering "Japan1" give "Adobe-Japan1".
    std::string collection(reg->GetString()->GetCString(), size_t(reg->GetString()->GetLength()));
    collection += "-";
    collection.append(ord->GetString()->GetCString(), size_t(ord->GetString()->GetLength()));
    // Unicode by character code from /ToUnicode; without it, by CID from the collection's map.
    const LibrarySettings* settings = RunLibrarySettings();
    // Without a font-supplied map, the fallbacks below are indexed by CID, so mapByCode_ switches
    // DecodeNextChar's lookup from the raw code to the CID.
    toUnicode_ = ReadToUnicode(dict, 16, nullptr);
    if (!toUnicode_) {
        mapByCode_ = false;
        if (collection == "Adobe-Identity" || collection == "Adobe-UCS") {
            toUnicode_ = ToUnicodeMap::MakeIdentity();
        } else if (settings) {
            // The settings may know no map for the collection; toUnicode_ then stays null and the
            // error below is reported, but construction continues.
            toUnicode_ = settings->GetCidToUnicode(collection);
        }
        if (!toUnicode_) {
            ReportLibraryError(errSyntaxError, -1, "Unknown character collection '{0:t}'",
                               collection.c_str());
        }
    }
    // The settings' Unicode-to-Unicode map for this font name: applied to a map by code of
    // the font's own, or taken as the map when the font has none.
    if (hasName_ && settings) {
        if (ToUnicodeMap* u2u = settings->GetUnicodeToUnicode(name_)) {
            // A map that is present and not identity is remapped or left alone; u2u is released
            // either way. u2u becomes the map only when there is none. With an identity map it is
            // released unused.
            if (toUnicode_ && !toUnicode_->IsIdentity()) {
                // The map may be shared through the collection cache: remap a
                // private copy only when it is the font's own.
                if (mapByCode_) {
                    // Only the first Unicode value of each code is passed through u2u, and a hit
                    // replaces that code's whole mapping. Codes that u2u cannot map keep their old
                    // values.
                    for (uint32_t c = 0; c < toUnicode_->GetLength(); ++c) {
                        uint32_t u[ToUnicodeMap::kMaxValues], out[ToUnicodeMap::kMaxValues];
                        if (toUnicode_->MapToUnicode(c, u, ToUnicodeMap::kMaxValues) < 1) continue;
                        int n = u2u->MapToUnicode(u[0], out, ToUnicodeMap::kMaxValues);
                        if (n > 0) toUnicode_->SetMapping(c, out, n);
                    }
                }
                u2u->Release();
            } else if (!toUnicode_) {
                // Ownership passes to toUnicode_, which the destructor releases.
                toUnicode_ = u2u;
            } else {
                u2u->Release();
            }
        }
    }
    // The CMap from /Encoding, which turns codes into CIDs; without one the font fails.
    ScopedObject enc;
    // An absent entry is the only case rejected here; any other object is left to
    // ParseFontEncoding.
    if (dict->Lookup("Encoding", enc.get())->IsNull() || enc->IsNone()) {
        ReportLibraryError(errSyntaxError, -1, "Missing Encoding entry in Type 0 font");
        return;
    }
    cMap_ = CMapTable::ParseFontEncoding(nullptr, collection, enc.get());
    // A failed CMap leaves ok_ unset, while toUnicode_ is still released later by the destructor.
    if (!cMap_) return;
    // CID-to-glyph map, for TrueType programs and CID CFF programs in an
    // OpenType wrapper.
    if (kind_ == fontCIDType2 || kind_ == fontCIDType0COT) {
        ScopedObject map;
        dd->Lookup("CIDToGIDMap", map.get());
        // Each CID takes two big-endian bytes, so 0x01 0x2C gives GID 300. An odd trailing byte is
        // dropped because both reads must succeed, and reading stops at kMaxCidToGid entries.
        if (map->IsStream()) {
            Stream* s = map->GetStream();
            s->reset();
            cidToGid_.reserve(64);
            int hi, lo;
            while (cidToGid_.size() < kMaxCidToGid && (hi = s->readByte()) >= 0 &&
                   (lo = s->readByte()) >= 0) {
                cidToGid_.push_back(static_cast<uint16_t>((hi << 8) | lo));
            }
            s->close();
            // Set even for an empty stream, giving an empty table. Identity, an absent entry or an
            // invalid entry leaves the flag untouched.
            hasCidToGid_ = true;
        } else if (!map->IsName("Identity") && !map->IsNull() && !map->IsNone()) {
            ReportLibraryError(errSyntaxError, -1, "Invalid CIDToGIDMap entry in CID font");
        }
    }
    // Horizontal widths (/DW, /W) and vertical metrics (/DW2, /W2).
    if (dd->Lookup("DW", o.Reset())->IsInt()) defaultWidth_ = 0.001 * o->GetInt();
    ReadWidths(dd);
    // DW2 must have exactly two elements. Each element is read on its own, so a non-number keeps
    // that default.
    if (dd->Lookup("DW2", o.Reset())->IsArray() && o->ArrayGetLength() == 2) {
        ScopedObject a, b;
        if (o->ArrayGet(0, a.get())->IsNumber()) defaultVy_ = Finite(0.001 * a->GetNumber());
        if (o->ArrayGet(1, b.get())->IsNumber()) defaultHeight_ = Finite(0.001 * b->GetNumber());
    }
    ReadVerticalMetrics(dd);
    ok_ = true;
}

GfxCIDFont::~GfxCIDFont() {
    if (cMap_) cMap_->Release();
    if (toUnicode_) toUnicode_->Release();
}

// TrueType formats keep an existing fontCIDType2OT kind and otherwise become fontCIDType2. An
// unrecognised format only warns and keeps the declared kind.
void GfxCIDFont::IdentifyEmbedded(CrossRefTable* table) {
    int format = IdentifyEmbeddedFont(table);
    FontProgramKind found = kind_;
    switch (format) {
        case kFontTrueType:
        case kFontTrueTypeCollection:
            if (kind_ != fontCIDType2 && kind_ != fontCIDType2OT) found = fontCIDType2;
            break;
        case kFontCff8Bit:
        case kFontCffCid:
            found = fontCIDType0C;
            break;
        case kFontOpenTypeCff8Bit:
        case kFontOpenTypeCffCid:
            found = fontCIDType0COT;
            break;
        default:
            ReportLibraryError(errSyntaxWarning, -1, "Embedded font file may be invalid");
            return;
    }
    if (found != kind_) KindMismatch(found);
}

void GfxCIDFont::ReadWidths(PdfDict* dd) {
    ScopedObject w;
    if (!dd->Lookup("W", w.get())->IsArray()) return;
    const int n = w->ArrayGetLength();
    int i = 0;
    // Two W forms are read: "first last width" and "first [w1 w2 ...]". For example, [1 [500 600]
    // 10 20 250] gives {1,1,0.5}, {2,2,0.6} and {10,20,0.25}. A lone trailing element is ignored.
    while (i + 1 < n && widths_.size() < kMaxWidthEntries) {
        ScopedObject a, b;
        w->ArrayGet(i, a.get());
        w->ArrayGet(i + 1, b.get());
        // Two integers with no third element fall to the error branch and advance by one.
        if (a->IsInt() && b->IsInt() && i + 2 < n) {
            ScopedObject c;
            if (w->ArrayGet(i + 2, c.get())->IsNumber()) {
                widths_.push_back({a->GetInt(), b->GetInt(), Finite(0.001 * c->GetNumber())});
            } else {
                ReportLibraryError(errSyntaxError, -1, "Bad widths array in Type 0 font");
            }
            // The triple is consumed even when its width is not a number.
            i += 3;
        } else if (a->IsInt() && b->IsArray()) {
            int64_t cid = a->GetInt();
            for (int j = 0; j < b->ArrayGetLength() && widths_.size() < kMaxWidthEntries; ++j) {
                ScopedObject v;
                // A non-number element is skipped without using up a CID, so the widths after it
                // shift down by one.
                if (b->ArrayGet(j, v.get())->IsNumber()) {
                    int32_t c = ClampCid(static_cast<double>(cid));
                    widths_.push_back({c, c, Finite(0.001 * v->GetNumber())});
                    ++cid;
                } else {
                    ReportLibraryError(errSyntaxError, -1, "Bad widths array in Type 0 font");
                }
            }
            i += 2;
        } else {
            ReportLibraryError(errSyntaxError, -1, "Bad widths array in Type 0 font");
            ++i;
        }
    }
    // FindEntry's binary search depends on this order; a stable sort keeps the array order among
    // equal starting CIDs.
    std::stable_sort(
        widths_.begin(), widths_.end(),
        [](const WidthException& x, const WidthException& y) { return x.first < y.first; });
}

void GfxCIDFont::ReadVerticalMetrics(PdfDict* dd) {
    ScopedObject w;
    if (!dd->Lookup("W2", w.get())->IsArray()) return;
    const int n = w->ArrayGetLength();
    int i = 0;
    while (i + 1 < n && vertical_.size() < kMaxWidthEntries) {
        ScopedObject a, b;
        w->ArrayGet(i, a.get());
        w->ArrayGet(i + 1, b.get());
        // The range form is "first last h vx vy", five elements, all in thousandths.
        if (a->IsInt() && b->IsInt() && i + 4 < n) {
            ScopedObject h, x, y;
            if (w->ArrayGet(i + 2, h.get())->IsNumber() &&
                w->ArrayGet(i + 3, x.get())->IsNumber() &&
                w->ArrayGet(i + 4, y.get())->IsNumber()) {
                vertical_.push_back({a->GetInt(), b->GetInt(), Finite(0.001 * h->GetNumber()),
                                     Finite(0.001 * x->GetNumber()),
                                     Finite(0.001 * y->GetNumber())});
            } else {
                ReportLibraryError(errSyntaxError, -1, "Bad widths (W2) array in Type 0 font");
            }
            i += 5;
        } else if (a->IsInt() && b->IsArray()) {
            int64_t cid = a->GetInt();
            const int m = b->ArrayGetLength();
            // The list form reads groups of three (h, vx, vy). An incomplete final group is
            // dropped, and a bad group is skipped without using up a CID.
            for (int j = 0; j + 2 < m && vertical_.size() < kMaxWidthEntries; j += 3) {
                ScopedObject h, x, y;
                if (b->ArrayGet(j, h.get())->IsNumber() &&
                    b->ArrayGet(j + 1, x.get())->IsNumber() &&
                    b->ArrayGet(j + 2, y.get())->IsNumber()) {
                    int32_t c = ClampCid(static_cast<double>(cid));
                    vertical_.push_back({c, c, Finite(0.001 * h->GetNumber()),
                                         Finite(0.001 * x->GetNumber()),
                                         Finite(0.001 * y->GetNumber())});
                    ++cid;
                } else {
                    ReportLibraryError(errSyntaxError, -1, "Bad widths (W2) array in Type 0 font");
                }
            }
            i += 2;
        } else {
            ReportLibraryError(errSyntaxError, -1, "Bad widths (W2) array in Type 0 font");
            ++i;
        }
    }
    std::stable_sort(
        vertical_.begin(), vertical_.end(),
        [](const VerticalMetrics& x, const VerticalMetrics& y) { return x.first < y.first; });
}

// Without a CMap, the writing mode is horizontal (0).
int GfxCIDFont::GetWritingMode() const {
    return cMap_ ? cMap_->GetWritingMode() : 0;
}

// Returns the number of bytes consumed, always at least 1, so callers move forward even on bad
// input. *code receives the CID, not the raw character code.
int GfxCIDFont::DecodeNextChar(const char* s, int n, uint32_t* code, uint32_t* unicode,
                               int unicodeSize, int* unicodeCount, double* dx, double* dy,
                               double* originX, double* originY) const {
    *unicodeCount = 0;
    *dx = *dy = *originX = *originY = 0;
    // No CMap or no input: code 0 and one byte consumed.
    if (!cMap_ || n <= 0) {
        *code = 0;
        return 1;
    }
    uint32_t c = 0;
    int used = 1;
    const uint32_t cid = cMap_->GetCid(s, n, &c, &used);
    // A CMap that consumes nothing is still counted as one byte.
    if (used < 1) used = 1;
    *code = cid;
    // The raw code c is looked up only for a font-supplied map; a collection map is keyed by CID.
    if (toUnicode_)
        *unicodeCount = toUnicode_->MapToUnicode(mapByCode_ ? c : cid, unicode, unicodeSize);
    const LibrarySettings* settings = RunLibrarySettings();
    // If the settings ask for it, an unmapped character reports its CID as its Unicode value.
    if (*unicodeCount == 0 && unicodeSize >= 1 && settings && settings->GetMapUnknownCharNames()) {
        unicode[0] = cid;
        *unicodeCount = 1;
    }
    // Horizontal mode uses the W width or DW. Vertical mode starts from DW2, with origin x at half
    // the default width, and a W2 entry overrides all three values.
    if (GetWritingMode() == 0) {
        const WidthException* e = FindEntry(widths_, cid);
        *dx = e ? e->width : defaultWidth_;
    } else {
        *dy = defaultHeight_;
        *originX = defaultWidth_ / 2;
        *originY = defaultVy_;
        if (const VerticalMetrics* v = FindEntry(vertical_, cid)) {
            *dy = v->height;
            *originX = v->vx;
            *originY = v->vy;
        }
    }
    return used;
}
