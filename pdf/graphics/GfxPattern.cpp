/*
 * Builds pattern objects from a PDF dictionary or stream. GfxPattern::Parse chooses the kind by
 * the PatternType integer and passes the same object on to GfxTilingPattern::Parse or
 * GfxShadingPattern::Parse. The tiling parser goes on past bad or missing entries, reporting each
 * one and keeping the member default, and stores copies of the Resources dictionary and of the
 * whole stream object. The shading parser fails unless its Shading entry parses. Copy builds a
 * separate pattern, copying the PdfObject members and copying the shading through its own Copy.
 */
#include "pdf/graphics/GfxPattern.h"

#include "pdf/core/LibraryError.h"
#include "pdf/core/PdfArray.h"
#include "pdf/core/PdfDict.h"
#include "pdf/graphics/GfxShading.h"
#include "pdf/graphics/ScopedObject.h"

namespace {

// Each number of a six-element Matrix array replaces its default.
void ReadMatrix(PdfDict* dict, double* m) {
    ScopedObject o;
    // A Matrix that is not an array of exactly six elements leaves m as it was. A non-number
    // element keeps the caller's value in its slot, so [2 0 0 2 /x 5] gives {2, 0, 0, 2, m[4], 5}.
    if (!o.Lookup(dict, "Matrix")->IsArray() || o->GetArray()->GetLength() != 6) return;
    ScopedObject e;
    for (int i = 0; i < 6; ++i) {
        if (e.Get(o->GetArray(), i)->IsNumber()) m[i] = e->GetNumber();
    }
}

}  // namespace

std::unique_ptr<GfxPattern> GfxPattern::Parse(const PdfObject* obj) {
    PdfDict* dict = nullptr;
    if (obj->IsDict()) {
        dict = obj->GetDict();
    } else if (obj->IsStream()) {
        dict = obj->StreamGetDict();
    }
    // An object that is neither a dictionary nor a stream gives null, with no message.
    if (!dict) return nullptr;
    ScopedObject type;
    // A missing or non-integer PatternType gives null, and so does any integer other than 1 or 2.
    if (!type.Lookup(dict, "PatternType")->IsInt()) return nullptr;
    // The tiling parser gets the original object, so a PatternType 1 given as a plain dictionary
    // gets past this check and is refused there.
    if (type->GetInt() == 1) return GfxTilingPattern::Parse(obj);
    if (type->GetInt() == 2) return GfxShadingPattern::Parse(obj);
    return nullptr;
}

// ---------------------------------------------------------------------------
// Tiling

GfxTilingPattern::GfxTilingPattern() : GfxPattern(1) {
    // Both objects start as null so that the destructor can free them even when Parse never sets
    // them, and so that GetResources answers a null object when Resources is missing.
    resources_.InitNull();
    content_.InitNull();
}

GfxTilingPattern::~GfxTilingPattern() {
    resources_.Free();
    content_.Free();
}

std::unique_ptr<GfxTilingPattern> GfxTilingPattern::Parse(const PdfObject* obj) {
    // A tiling pattern must be a stream, because its content is the stream itself.
    if (!obj->IsStream() || !obj->StreamGetDict()) return nullptr;
    PdfDict* dict = obj->StreamGetDict();
    std::unique_ptr<GfxTilingPattern> pat(new GfxTilingPattern());
    ScopedObject o;

    if (o.Lookup(dict, "PaintType")->IsInt()) {
        // PaintType is kept as given, with no range check; only a missing or non-integer value
        // falls back to 1.
        pat->paintType_ = o->GetInt();
    } else {
        pat->paintType_ = 1;
        ReportLibraryError(errSyntaxWarning, -1, "Invalid or missing PaintType in pattern");
    }
    if (o.Lookup(dict, "TilingType")->IsInt()) {
        pat->tilingType_ = o->GetInt();
    } else {
        pat->tilingType_ = 1;
        ReportLibraryError(errSyntaxWarning, -1, "Invalid or missing TilingType in pattern");
    }
    // BBox must have exactly four elements; a non-number element keeps that slot's default from
    // {0, 0, 1, 1}.
    if (o.Lookup(dict, "BBox")->IsArray() && o->GetArray()->GetLength() == 4) {
        ScopedObject e;
        for (int i = 0; i < 4; ++i) {
            if (e.Get(o->GetArray(), i)->IsNumber()) pat->bbox_[i] = e->GetNumber();
        }
    } else {
        ReportLibraryError(errSyntaxError, -1, "Invalid or missing BBox in pattern");
    }
    if (o.Lookup(dict, "XStep")->IsNumber()) {
        pat->xStep_ = o->GetNumber();
    } else {
        ReportLibraryError(errSyntaxError, -1, "Invalid or missing XStep in pattern");
    }
    if (o.Lookup(dict, "YStep")->IsNumber()) {
        pat->yStep_ = o->GetNumber();
    } else {
        ReportLibraryError(errSyntaxError, -1, "Invalid or missing YStep in pattern");
    }
    if (o.Lookup(dict, "Resources")->IsDict()) {
        // The looked-up dictionary is copied into the pattern so that it outlives o.
        o->Copy(pat->resources_.InitNone());
    } else {
        ReportLibraryError(errSyntaxError, -1, "Invalid or missing Resources in pattern");
    }
    ReadMatrix(dict, pat->matrix_);
    // The whole stream object, dictionary and data, is kept as the pattern's content.
    obj->Copy(pat->content_.InitNone());
    return pat;
}

std::unique_ptr<GfxPattern> GfxTilingPattern::Copy() const {
    std::unique_ptr<GfxTilingPattern> pat(new GfxTilingPattern());
    pat->paintType_ = paintType_;
    pat->tilingType_ = tilingType_;
    for (int i = 0; i < 4; ++i) pat->bbox_[i] = bbox_[i];
    pat->xStep_ = xStep_;
    pat->yStep_ = yStep_;
    // The PdfObject members are copied through PdfObject::Copy rather than assigned.
    resources_.Copy(pat->resources_.InitNone());
    for (int i = 0; i < 6; ++i) pat->matrix_[i] = matrix_[i];
    content_.Copy(pat->content_.InitNone());
    return pat;
}

// ---------------------------------------------------------------------------
// Shading

GfxShadingPattern::GfxShadingPattern(std::unique_ptr<GfxShading> shading, const double* matrix)
    : GfxPattern(2), shading_(std::move(shading)) {
    // matrix must point to at least six doubles.
    for (int i = 0; i < 6; ++i) matrix_[i] = matrix[i];
}

GfxShadingPattern::~GfxShadingPattern() = default;

std::unique_ptr<GfxShadingPattern> GfxShadingPattern::Parse(const PdfObject* obj) {
    if (!obj->IsDict()) return nullptr;
    PdfDict* dict = obj->GetDict();
    ScopedObject o;
    // A missing Shading entry gives an object that is neither a dictionary nor a stream, which
    // GfxShading::Parse turns into null.
    std::unique_ptr<GfxShading> shading = GfxShading::Parse(o.Lookup(dict, "Shading"));
    if (!shading) return nullptr;
    // The identity matrix stands when Matrix is absent or malformed.
    double matrix[6] = {1, 0, 0, 1, 0, 0};
    ReadMatrix(dict, matrix);
    return std::make_unique<GfxShadingPattern>(std::move(shading), matrix);
}

std::unique_ptr<GfxPattern> GfxShadingPattern::Copy() const {
    // This dereferences shading_, which Parse always sets to a non-null shading.
    return std::make_unique<GfxShadingPattern>(shading_->Copy(), matrix_);
}
