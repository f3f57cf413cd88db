// One level of resources while content runs: the Resources dictionary of a
// page, form, pattern cell or glyph procedure, with a link to the enclosing
// level. Look-ups walk from the innermost level outwards.
#pragma once

#include <memory>

#include "pdf/core/PdfObject.h"

class CrossRefTable;
class PdfDict;
class GfxPattern;
class GfxShading;
class GfxFont;
class FontDictionary;

class ResourceScope {
public:
    // resources may be null; enclosing (owned from now on) may be null.
    ResourceScope(CrossRefTable* table, PdfDict* resources, ResourceScope* enclosing);
    ~ResourceScope();
    ResourceScope(const ResourceScope&) = delete;
    ResourceScope& operator=(const ResourceScope&) = delete;

    ResourceScope* GetEnclosing() const { return enclosing_; }
    // Hands the enclosing scope to the caller (which then deletes this one).
    ResourceScope* TakeEnclosing() {
        ResourceScope* e = enclosing_;
        enclosing_ = nullptr;
        return e;
    }
    // The Font entry as stored (a dictionary or a reference), null when absent.
    const PdfObject* GetFonts() const { return &fonts_; }

    // The font of the first scope whose Font dictionary has tag; fonts are
    // built on first use.
    GfxFont* LookupFont(const char* tag);
    // out must hold nothing; it holds the result (or nothing) afterwards.
    bool LookupXObject(const char* name, PdfObject* out) const;
    bool LookupXObjectNoFetch(const char* name, PdfObject* out) const;
    // Null object in out when not found (no message).
    void LookupColorSpace(const char* name, PdfObject* out) const;
    std::unique_ptr<GfxPattern> LookupPattern(const char* name) const;
    std::unique_ptr<GfxShading> LookupShading(const char* name) const;
    bool LookupExtGState(const char* name, PdfObject* out) const;
    bool LookupPropertiesNoFetch(const char* name, PdfObject* out) const;

private:
    enum Entry { kXObject, kColorSpace, kPattern, kShading, kExtGState, kProperties, kEntries };
    // The first scope, innermost first, whose entry is a dictionary holding a
    // non-null value for name; that value (fetched or as stored) goes to out.
    bool Find(Entry entry, const char* name, bool fetch, PdfObject* out) const;

    CrossRefTable* table_;
    PdfObject fonts_;
    std::unique_ptr<FontDictionary> fontDict_;
    bool fontDictTried_ = false;
    PdfObject entries_[kEntries];
    ResourceScope* enclosing_;
};
