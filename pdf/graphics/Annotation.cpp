#include "pdf/graphics/Annotation.h"

#include <algorithm>

#include "pdf/core/CrossRefTable.h"
#include "pdf/core/LibraryError.h"
#include "pdf/core/OptionalContent.h"
#include "pdf/core/PdfArray.h"
#include "pdf/core/PdfDict.h"
#include "pdf/core/PdfDocument.h"
#include "pdf/graphics/ContentInterpreter.h"
#include "pdf/graphics/ScopedObject.h"

namespace {

// The numbers of a dash array; non-numbers count as 1.
std::vector<double> ReadDash(PdfObject* array) {
    std::vector<double> dash;
    const int n = array->ArrayGetLength();
    for (int i = 0; i < n; ++i) {
        ScopedObject item;
        array->ArrayGet(i, item.get());
        dash.push_back(item->IsNumber() ? item->GetNumber() : 1.0);
    }
    return dash;
}

}  // namespace

Annotation::Annotation(PdfDocument* document, PdfDict* dict, int num, int gen)
    : document_(document), table_(document ? document->GetXRef() : nullptr), num_(num), gen_(gen) {
    appearance_.InitNull();
    optionalContent_.InitNull();

    ScopedObject subtype;
    dict->Lookup("Subtype", subtype.get());
    if (subtype->IsName()) subtype_.reset(ByteString::CreateFromCString(subtype->GetName()));

    ScopedObject rect;
    dict->Lookup("Rect", rect.get());
    if (rect->IsArray() && rect->ArrayGetLength() == 4) {
        double* values[] = {&xMin_, &yMin_, &xMax_, &yMax_};
        for (int i = 0; i < 4; ++i) {
            ScopedObject v;
            rect->ArrayGet(i, v.get());
            if (v->IsNumber()) *values[i] = v->GetNumber();
        }
        if (xMin_ > xMax_) std::swap(xMin_, xMax_);
        if (yMin_ > yMax_) std::swap(yMin_, yMax_);
    } else {
        ReportLibraryError(errSyntaxError, -1, "Bad bounding box for annotation");
        ok_ = false;
    }

    ScopedObject flags;
    dict->Lookup("F", flags.get());
    if (flags->IsInt()) flags_ = flags->GetInt();

    ScopedObject bs;
    dict->Lookup("BS", bs.get());
    if (bs->IsDict()) {
        ScopedObject s;
        bs->DictLookup("S", s.get());
        if (s->IsName("D")) {
            border_.type = annotBorderDashed;
        } else if (s->IsName("B")) {
            border_.type = annotBorderBeveled;
        } else if (s->IsName("I")) {
            border_.type = annotBorderInset;
        } else if (s->IsName("U")) {
            border_.type = annotBorderUnderlined;
        }
        ScopedObject w;
        bs->DictLookup("W", w.get());
        if (w->IsNumber()) border_.width = w->GetNumber();
        ScopedObject d;
        bs->DictLookup("D", d.get());
        if (d->IsArray()) border_.dash = ReadDash(d.get());
    } else {
        ScopedObject border;
        dict->Lookup("Border", border.get());
        if (border->IsArray() && border->ArrayGetLength() >= 3) {
            ScopedObject w;
            border->ArrayGet(2, w.get());
            if (w->IsNumber()) border_.width = w->GetNumber();
            if (border->ArrayGetLength() >= 4) {
                ScopedObject d;
                border->ArrayGet(3, d.get());
                if (d->IsArray()) {
                    border_.type = annotBorderDashed;
                    border_.dash = ReadDash(d.get());
                } else {
                    border_.width = 0;
                }
            }
        }
    }

    ScopedObject colour;
    dict->Lookup("C", colour.get());
    if (colour->IsArray() && colour->ArrayGetLength() == 3) {
        double* values[] = {&border_.r, &border_.g, &border_.b};
        for (int i = 0; i < 3; ++i) {
            ScopedObject v;
            colour->ArrayGet(i, v.get());
            if (v->IsNumber()) *values[i] = v->GetNumber();
        }
    }

    ScopedObject ap;
    dict->Lookup("AP", ap.get());
    ScopedObject as;
    dict->Lookup("AS", as.get());
    if (as->IsName()) {
        appearanceState_.reset(ByteString::CreateFromCString(as->GetName()));
    } else if (ap->IsDict()) {
        ScopedObject normal;
        ap->DictLookup("N", normal.get());
        if (normal->IsDict() && normal->DictGetLength() == 1)
            appearanceState_.reset(ByteString::CreateFromCString(normal->DictKeyAt(0)));
    }
    if (!appearanceState_) appearanceState_.reset(ByteString::CreateFromCString("Off"));

    if (ap->IsDict()) {
        ScopedObject normal;
        ap->DictLookup("N", normal.get());
        if (normal->IsDict()) {
            ScopedObject state;
            normal->DictLookupNoFetch(appearanceState_->GetCString(), state.get());
            if (state->IsRef()) state->Copy(&appearance_);
        } else {
            ScopedObject normalRef;
            ap->DictLookupNoFetch("N", normalRef.get());
            if (normalRef->IsRef()) normalRef->Copy(&appearance_);
        }
    }

    dict->LookupNoFetch("OC", &optionalContent_);
}

Annotation::~Annotation() {
    appearance_.Free();
    optionalContent_.Free();
}

bool Annotation::IsDrawn(bool printing) {
    if (flags_ & kFlagHidden) return false;
    if (printing && !(flags_ & kFlagPrint)) return false;
    if (!printing && (flags_ & kFlagNoView)) return false;
    if (!optionalContent_.IsNull() && document_) {
        if (OptionalContent* oc = document_->GetOptionalContent()) {
            bool visible = true;
            if (oc->CheckVisibility(&optionalContent_, &visible) && !visible) return false;
        }
    }
    return true;
}

void Annotation::Draw(ContentInterpreter* interp, bool printing) {
    if (!IsDrawn(printing)) return;
    ScopedObject appearance;
    appearance_.Fetch(table_, appearance.get());
    interp->DrawAnnotation(appearance.get(), xMin_, yMin_, xMax_, yMax_);
    if (!subtype_ || subtype_->CompareCString("Link") != 0) return;
    if (xMin_ == xMax_ || yMin_ == yMax_) return;
    // An appearance with an unusable box stops the drawing before the border too.
    if (appearance->IsStream()) {
        ScopedObject box;
        if (PdfDict* dict = appearance->StreamGetDict()) dict->Lookup("BBox", box.get());
        if (!box->IsArray()) return;
    }
    const double rgb[3] = {border_.r, border_.g, border_.b};
    const bool dashed = border_.type == annotBorderDashed && !border_.dash.empty();
    interp->DrawAnnotationBorder(rgb, border_.width, dashed ? &border_.dash : nullptr,
                                 border_.type == annotBorderUnderlined, xMin_, yMin_, xMax_, yMax_);
}

AnnotationList::AnnotationList(PdfDocument* document, PdfObject* annots) {
    if (!annots->IsArray()) return;
    const int n = annots->ArrayGetLength();
    for (int i = 0; i < n; ++i) {
        ScopedObject ref, dict;
        annots->ArrayGetNoFetch(i, ref.get());
        annots->ArrayGet(i, dict.get());
        if (!dict->IsDict()) continue;
        const int num = ref->IsRef() ? ref->GetRefNum() : -1;
        const int gen = ref->IsRef() ? ref->GetRefGen() : -1;
        auto annotation = std::make_unique<Annotation>(document, dict->GetDict(), num, gen);
        if (annotation->IsOk()) annotations_.push_back(std::move(annotation));
    }
}

AnnotationList::~AnnotationList() = default;

Annotation* AnnotationList::FindByReference(int num, int gen) {
    for (auto& a : annotations_) {
        if (a->GetNum() == num && a->GetGen() == gen) return a.get();
    }
    return nullptr;
}
