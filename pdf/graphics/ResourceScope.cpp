/*
 * Resolves named resources through a chain of scopes, each built from one resource dictionary and
 * linked to the scope that encloses it. Every lookup starts at the scope it is called on and walks
 * outward, taking the first entry that is neither null nor absent. A scope owns its whole
 * enclosing chain and deletes it in its destructor. Font dictionaries are built lazily, at most
 * once per scope, on the first font lookup that reaches that scope.
 */
#include "pdf/graphics/ResourceScope.h"

#include "pdf/core/LibraryError.h"
#include "pdf/core/PdfDict.h"
#include "pdf/graphics/GfxFont.h"
#include "pdf/graphics/GfxPattern.h"
#include "pdf/graphics/GfxShading.h"

namespace {
// kEntryKeys[i] fills entries_[i], so this order must match the Entry values that Find indexes
// with.
const char* const kEntryKeys[] = {"XObject", "ColorSpace", "Pattern",
                                  "Shading", "ExtGState",  "Properties"};
}

ResourceScope::ResourceScope(CrossRefTable* table, PdfDict* resources, ResourceScope* enclosing)
    : table_(table), enclosing_(enclosing) {
    // Every slot starts null, so Find, LookupFont and the destructor's Free calls work even when
    // there is no resource dictionary.
    fonts_.InitNull();
    for (auto& e : entries_) e.InitNull();
    if (!resources) return;
    fonts_.Free();
    // Font is kept unfetched so that LookupFont can tell a reference apart and pass it to
    // FontDictionary.
    resources->LookupNoFetch("Font", &fonts_);
    for (int i = 0; i < kEntries; ++i) {
        entries_[i].Free();
        resources->Lookup(kEntryKeys[i], &entries_[i]);
    }
}

ResourceScope::~ResourceScope() {
    fonts_.Free();
    for (auto& e : entries_) e.Free();
    // Iterative, so that a long chain cannot exhaust the stack.
    ResourceScope* next = enclosing_;
    while (next) {
        ResourceScope* after = next->enclosing_;
        next->enclosing_ = nullptr;
        delete next;
        next = after;
    }
}

bool ResourceScope::Find(Entry entry, const char* name, bool fetch, PdfObject* out) const {
    for (const ResourceScope* s = this; s; s = s->enclosing_) {
        PdfDict* dict = s->entries_[entry].GetDict();
        if (!dict) continue;
        PdfObject value;
        if (fetch) {
            dict->Lookup(name, &value);
        } else {
            dict->LookupNoFetch(name, &value);
        }
        // Null or absent values fall through to the enclosing scope. A found value is handed to
        // out without Free, so releasing it falls to the caller.
        if (value.IsNull() || value.IsNone()) {
            value.Free();
            continue;
        }
        *out = value;
        return true;
    }
    return false;
}

bool ResourceScope::LookupXObject(const char* name, PdfObject* out) const {
    if (Find(kXObject, name, true, out)) return true;
    ReportLibraryError(errSyntaxError, -1, "XObject '{0:s}' is unknown", name);
    return false;
}

bool ResourceScope::LookupXObjectNoFetch(const char* name, PdfObject* out) const {
    if (Find(kXObject, name, false, out)) return true;
    ReportLibraryError(errSyntaxError, -1, "XObject '{0:s}' is unknown", name);
    return false;
}

// A missing color space is not reported; out is set to null instead.
void ResourceScope::LookupColorSpace(const char* name, PdfObject* out) const {
    if (!Find(kColorSpace, name, true, out)) out->InitNull();
}

std::unique_ptr<GfxPattern> ResourceScope::LookupPattern(const char* name) const {
    PdfObject obj;
    if (!Find(kPattern, name, true, &obj)) {
        ReportLibraryError(errSyntaxError, -1, "Unknown pattern '{0:s}'", name);
        return nullptr;
    }
    std::unique_ptr<GfxPattern> pattern = GfxPattern::Parse(&obj);
    obj.Free();
    return pattern;
}

std::unique_ptr<GfxShading> ResourceScope::LookupShading(const char* name) const {
    PdfObject obj;
    if (!Find(kShading, name, true, &obj)) {
        ReportLibraryError(errSyntaxError, -1, "Unknown shading '{0:s}'", name);
        return nullptr;
    }
    std::unique_ptr<GfxShading> shading = GfxShading::Parse(&obj);
    obj.Free();
    return shading;
}

bool ResourceScope::LookupExtGState(const char* name, PdfObject* out) const {
    if (Find(kExtGState, name, true, out)) return true;
    ReportLibraryError(errSyntaxError, -1, "ExtGState '{0:s}' is unknown", name);
    return false;
}

bool ResourceScope::LookupPropertiesNoFetch(const char* name, PdfObject* out) const {
    if (Find(kProperties, name, false, out)) return true;
    ReportLibraryError(errSyntaxError, -1, "Properties '{0:s}' is unknown", name);
    return false;
}

// Not const, because it fills each scope's font cache. fontDictTried_ is set before building, so a
// Font entry that is neither a dict nor a reference to one is examined only once.
GfxFont* ResourceScope::LookupFont(const char* tag) {
    for (ResourceScope* s = this; s; s = s->enclosing_) {
        if (!s->fontDictTried_) {
            s->fontDictTried_ = true;
            if (s->fonts_.IsRef()) {
                PdfObject fetched;
                s->fonts_.Fetch(s->table_, &fetched);
                if (fetched.IsDict()) {
                    PdfRef ref = s->fonts_.GetRef();
                    s->fontDict_ =
                        std::make_unique<FontDictionary>(s->table_, &ref, fetched.GetDict());
                }
                fetched.Free();
            } else if (s->fonts_.IsDict()) {
                s->fontDict_ =
                    std::make_unique<FontDictionary>(s->table_, nullptr, s->fonts_.GetDict());
            }
        }
        if (s->fontDict_) {
            if (GfxFont* font = s->fontDict_->Lookup(tag)) return font;
        }
    }
    ReportLibraryError(errSyntaxError, -1, "Unknown font tag '{0:s}'", tag);
    return nullptr;
}
