#include "pdf/graphics/GfxFont.h"

#include <cmath>

#include "pdf/core/ByteString.h"
#include "pdf/core/LibraryError.h"
#include "pdf/core/PdfArray.h"
#include "pdf/core/PdfDict.h"
#include "pdf/graphics/ScopedObject.h"

namespace {
// Codes of simple fonts are single bytes; a /Widths array beyond that is damage.
constexpr int kMaxSimpleCodes = 256;
}  // namespace

GfxFont::~GfxFont() {
    charProcs_.Free();
    resources_.Free();
}

std::unique_ptr<GfxFont> GfxFont::Make(CrossRefTable*, const char* tag, PdfRef id, PdfDict* dict) {
    if (!dict) return nullptr;
    std::unique_ptr<GfxFont> font(new GfxFont());
    font->tag_ = tag ? tag : "";
    font->id_ = id;
    ScopedObject o;
    dict->Lookup("Subtype", o.get());
    font->composite_ = o->IsName("Type0");
    font->type3_ = o->IsName("Type3");
    if (font->composite_) {
        ScopedObject desc, dw;
        dict->Lookup("DescendantFonts", desc.get());
        if (desc->IsArray()) {
            ScopedObject d0;
            desc->ArrayGet(0, d0.get());
            if (d0->IsDict()) {
                d0->DictLookup("DW", dw.get());
                if (dw->IsNumber()) font->defaultWidth_ = dw->GetNumber();
            }
        }
        return font;
    }
    if (font->type3_) {
        dict->Lookup("FontMatrix", o.Reset());
        if (o->IsArray() && o->ArrayGetLength() == 6) {
            double m[6];
            bool ok = true;
            for (int i = 0; i < 6; ++i) {
                ScopedObject v;
                o->ArrayGet(i, v.get());
                ok = ok && v->IsNumber() && std::isfinite(v->GetNumber());
                m[i] = v->GetNumber();
            }
            if (ok) {
                for (int i = 0; i < 6; ++i) font->fontMatrix_[i] = m[i];
            }
        }
        dict->Lookup("CharProcs", &font->charProcs_);
        dict->Lookup("Resources", &font->resources_);
        font->glyphNames_.resize(kMaxSimpleCodes);
        ScopedObject enc, diffs;
        dict->Lookup("Encoding", enc.get());
        if (enc->IsDict()) enc->DictLookup("Differences", diffs.get());
        int code = 0;
        for (int i = 0; i < diffs->ArrayGetLength(); ++i) {
            ScopedObject item;
            diffs->ArrayGet(i, item.get());
            if (item->IsInt()) {
                code = item->GetInt();
            } else if (item->IsName()) {
                if (code >= 0 && code < kMaxSimpleCodes) font->glyphNames_[code] = item->GetName();
                ++code;
            }
        }
    }
    dict->Lookup("FirstChar", o.Reset());
    if (o->IsInt() && o->GetInt() >= 0 && o->GetInt() < kMaxSimpleCodes) {
        font->firstChar_ = o->GetInt();
    }
    dict->Lookup("Widths", o.Reset());
    int n = o->ArrayGetLength();
    if (n > kMaxSimpleCodes - font->firstChar_) n = kMaxSimpleCodes - font->firstChar_;
    for (int i = 0; i < n; ++i) {
        ScopedObject w;
        o->ArrayGet(i, w.get());
        font->widths_.push_back(w->IsNumber() ? w->GetNumber() : 0);
    }
    ScopedObject fd;
    dict->Lookup("FontDescriptor", fd.get());
    if (fd->IsDict()) {
        fd->DictLookup("MissingWidth", o.Reset());
        if (o->IsNumber()) font->missingWidth_ = o->GetNumber();
    }
    return font;
}

int GfxFont::DecodeNextChar(const char* s, int n, uint32_t* code, uint32_t*, int, int* unicodeCount,
                            double* dx, double* dy, double* originX, double* originY) const {
    *unicodeCount = 0;
    *dy = *originX = *originY = 0;
    if (n <= 0) {
        *code = 0;
        *dx = 0;
        return 0;
    }
    if (composite_) {
        // Two-byte codes as in the Identity encodings.
        uint32_t c = static_cast<unsigned char>(s[0]);
        int used = 1;
        if (n >= 2) {
            c = (c << 8) | static_cast<unsigned char>(s[1]);
            used = 2;
        }
        *code = c;
        *dx = defaultWidth_ * 0.001;
        return used;
    }
    *code = static_cast<unsigned char>(s[0]);
    int i = static_cast<int>(*code) - firstChar_;
    double w = i >= 0 && i < static_cast<int>(widths_.size()) ? widths_[size_t(i)] : missingWidth_;
    *dx = type3_ ? w * fontMatrix_[0] : w * 0.001;
    if (!std::isfinite(*dx)) *dx = 0;
    return 1;
}

bool GfxFont::GetCharProc(uint32_t code, PdfObject* out) const {
    if (!type3_ || code >= glyphNames_.size() || glyphNames_[code].empty()) return false;
    PdfDict* procs = charProcs_.GetDict();
    if (!procs) return false;
    procs->Lookup(glyphNames_[code].c_str(), out);
    if (out->IsStream()) return true;
    out->Free();
    return false;
}

FontDictionary::FontDictionary(CrossRefTable* table, const PdfRef* ref, PdfDict* fonts)
    : table_(table), refNum_(ref ? ref->num : 999999), fonts_(fonts) {
    if (fonts_) fonts_->IncRef();
}

FontDictionary::~FontDictionary() {
    if (fonts_ && fonts_->DecRef() == 0) delete fonts_;
}

GfxFont* FontDictionary::Lookup(const char* tag) {
    for (auto& entry : built_) {
        if (entry.first == tag) return entry.second.get();
    }
    if (!fonts_) return nullptr;
    ScopedObject raw, value;
    fonts_->LookupNoFetch(tag, raw.get());
    if (raw->IsNull() || raw->IsNone()) return nullptr;
    fonts_->Lookup(tag, value.get());
    std::unique_ptr<GfxFont> font;
    if (!value->IsDict()) {
        ReportLibraryError(errSyntaxError, -1, "font resource is not a dictionary");
    } else {
        PdfRef id = raw->IsRef() ? raw->GetRef()
                                 : PdfRef{static_cast<int>(built_.size()), 100000 + refNum_};
        font = GfxFont::Make(table_, tag, id, value->GetDict());
    }
    built_.emplace_back(tag, std::move(font));
    return built_.back().second.get();
}
