// XObject, image, inline-image, form and soft-mask operators of
// ContentInterpreter.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "pdf/core/EmbedStream.h"
#include "pdf/core/LibraryError.h"
#include "pdf/core/Mem.h"
#include "pdf/core/OptionalContent.h"
#include "pdf/core/PdfArray.h"
#include "pdf/core/PdfDict.h"
#include "pdf/core/PdfDocument.h"
#include "pdf/core/PdfLexer.h"
#include "pdf/core/PdfParser.h"
#include "pdf/core/Stream.h"
#include "pdf/graphics/ContentInterpreter.h"
#include "pdf/graphics/GfxColorSpace.h"
#include "pdf/graphics/GfxPattern.h"
#include "pdf/graphics/GraphicsState.h"
#include "pdf/graphics/ImageColorMap.h"
#include "pdf/graphics/ResourceScope.h"
#include "pdf/graphics/ScopedObject.h"

namespace {

// The value of key, or of its abbreviation when the full key gives null.
PdfObject* LookupEither(PdfDict* dict, const char* key, const char* abbrev, ScopedObject* out) {
    // The full key wins whenever it gives anything but null; the abbreviated spellings such as W,
    // BPC and IM are those used by inline image dictionaries.
    dict->Lookup(key, out->Reset());
    if (out->get()->IsNull() && abbrev) dict->Lookup(abbrev, out->Reset());
    return out->get();
}

// Any depth the colour map takes: 1, 2, 4, 8 and 16 in plain image data, and
// whatever a JPEG 2000 codestream declares up to 16 (12 is common).
bool ValidBits(int bits) {
    return bits >= 1 && bits <= 16;
}

// What an image adds to the operator counter (its area, at most 1000) and what
// it costs against the page's budget: a form's start when a device takes it,
// at least its share of the counter when the interpreter reads its samples
// itself (a hidden image, discarded).
void ImageWork(int width, int height, bool discarded, uint64_t* counted, uint64_t* cost) {
    // The product is taken in 64 bits so two large int sides cannot overflow; e.g. 20 by 30 counts
    // 600, 100 by 100 counts 1000, and a discarded 20 by 30 image costs the larger of kImageWork
    // and 600.
    const int64_t area = static_cast<int64_t>(width) * height;
    *counted = static_cast<uint64_t>(area > 1000 ? 1000 : area);
    *cost = discarded ? std::max(ContentInterpreter::kImageWork, *counted)
                      : ContentInterpreter::kImageWork;
}

// The invert flag of an image mask from its Decode; false when Decode is bad.
bool MaskInvert(PdfObject* decode, bool* invert) {
    *invert = false;
    // A missing Decode gives no inversion; otherwise only the first element is read, so [1 0]
    // inverts while [0 1] or a non-numeric first entry does not.
    if (decode->IsNull()) return true;
    if (!decode->IsArray()) return false;
    ScopedObject first;
    decode->ArrayGet(0, first.get());
    *invert = first->IsNumber() && first->GetNumber() == 1;
    return true;
}

// Width and height as positive integers. Their product is not bounded here: a device learns
// of a huge image like of any other, and whoever reads its samples bounds what it reads.
bool ImageSize(PdfDict* dict, int* width, int* height) {
    ScopedObject w, h;
    LookupEither(dict, "Width", "W", &w);
    LookupEither(dict, "Height", "H", &h);
    if (!w->IsInt() || !h->IsInt()) return false;
    *width = w->GetInt();
    *height = h->GetInt();
    // Zero or negative sides reject the image, so later area arithmetic only sees positive values.
    return *width > 0 && *height > 0;
}

// Four numbers of a /BBox; false unless the array holds at least four numbers.
bool ReadBox(PdfDict* dict, double* box) {
    ScopedObject arr;
    dict->Lookup("BBox", arr.get());
    // Entries past the fourth are ignored, and box keeps the array's order without normalising it.
    if (!arr->IsArray() || arr->ArrayGetLength() < 4) return false;
    for (int i = 0; i < 4; ++i) {
        ScopedObject v;
        arr->ArrayGet(i, v.get());
        if (!v->IsNumber()) return false;
        box[i] = v->GetNumber();
    }
    return true;
}

// Fills m with the form's /Matrix, or the identity [1 0 0 1 0 0] when the entry is absent, shorter
// than six or holds a non-number.
void ReadMatrix(PdfDict* dict, double* m) {
    const double identity[6] = {1, 0, 0, 1, 0, 0};
    std::memcpy(m, identity, sizeof identity);
    ScopedObject arr;
    dict->Lookup("Matrix", arr.get());
    if (!arr->IsArray() || arr->ArrayGetLength() < 6) return;
    // Values land in v first, so a bad sixth entry leaves m as the identity rather than half
    // overwritten.
    double v[6];
    for (int i = 0; i < 6; ++i) {
        ScopedObject item;
        arr->ArrayGet(i, item.get());
        if (!item->IsNumber()) return;
        v[i] = item->GetNumber();
    }
    std::memcpy(m, v, sizeof v);
}

}  // namespace

// Do operator: looks the name up in the current XObject resources and draws it by subtype,
// bracketing every branch with the device's OPI begin and end when the stream carries an OPI
// dictionary.
void ContentInterpreter::OpXObject(PdfObject* a, int) {
    const char* name = a[0].GetName();
    // Hidden content is skipped entirely unless the device still counts characters, in which case
    // the XObject is still processed.
    if (!visible_ && !out_->NeedsCharCount()) return;
    if (budgetExceeded_) return;
    ScopedObject obj;
    // An unknown name is dropped without drawing anything.
    if (!scope_->LookupXObject(name, obj.get())) return;
    if (!obj->IsStream()) {
        ReportLibraryError(errSyntaxError, GetPos(), "XObject '{0:s}' is wrong type", name);
        return;
    }
    PdfDict* dict = obj->GetStream()->getStreamDict();
    if (!dict) return;
    ScopedObject opi, subtype;
    dict->Lookup("OPI", opi.get());
    if (opi->IsDict()) out_->BeginOpi(state_, opi->GetDict());
    dict->Lookup("Subtype", subtype.get());
    if (subtype->IsName("Image")) {
        // Devices that only want text skip image handling altogether.
        if (out_->NeedsNonText()) {
            ScopedObject ref;
            // The unfetched entry is a reference when the XObject is indirect; DoImage passes it
            // to the device with the stream.
            scope_->LookupXObjectNoFetch(name, ref.get());
            DoImage(ref.get(), obj->GetStream(), false);
        }
    } else if (subtype->IsName("Form")) {
        ScopedObject ref;
        scope_->LookupXObjectNoFetch(name, ref.get());
        // A device that draws forms itself gets only the object number and generation; a direct
        // form, or a device without that support, is interpreted here through DoForm.
        if (out_->UsesDrawForm() && ref->IsRef()) {
            out_->DrawForm(ref->GetRefNum(), ref->GetRefGen());
        } else {
            DoForm(obj.get());
        }
    } else if (subtype->IsName("PS")) {
        ScopedObject level1;
        dict->Lookup("Level1", level1.get());
        // The Level1 entry is passed only when it really is a stream; otherwise the device gets
        // null.
        out_->DrawPostScriptXObject(obj->GetStream(),
                                    level1->IsStream() ? level1->GetStream() : nullptr);
    } else if (subtype->IsName()) {
        ReportLibraryError(errSyntaxError, GetPos(), "Unknown XObject subtype '{0:s}'",
                           subtype->GetName());
    } else {
        ReportLibraryError(errSyntaxError, GetPos(), "XObject subtype is missing or wrong type");
    }
    // This mirrors the OPI begin above and is reached from every subtype branch, including the
    // error ones.
    if (opi->IsDict()) out_->EndOpi(state_, opi->GetDict());
}

// Validates an image's parameters, picks its colour space and mask, then either hands it to the
// device or passes its samples to DiscardImageData, charging the work budget in both cases. ref is
// null for inline images.
void ContentInterpreter::DoImage(PdfObject* ref, Stream* str, bool inlineImage) {
    PdfDict* dict = str->getStreamDict();
    int bits = 0, csMode = 0;
    // imageParams may already supply bits and a colour mode from the stream's own format; bits
    // stays 0 when it does not, and the dictionary is consulted next.
    str->imageParams(&bits, &csMode);
    int width = 0, height = 0;
    ScopedObject o;
    bool ok = dict && ImageSize(dict, &width, &height);
    bool mask = false;
    if (ok) {
        LookupEither(dict, "ImageMask", "IM", &o);
        // ImageMask must be a boolean when present; any other type marks the image bad.
        if (o->IsBool()) {
            mask = o->GetBool();
        } else if (!o->IsNull()) {
            ok = false;
        }
    }
    if (ok && bits == 0) {
        LookupEither(dict, "BitsPerComponent", "BPC", &o);
        if (o->IsInt()) {
            bits = o->GetInt();
        } else if (mask) {
            bits = 1;
        } else {
            ok = false;
        }
    }
    if (ok && !ValidBits(bits)) ok = false;
    if (ok && mask) {
        bool invert = false;
        // A mask must be 1 bit deep and have a usable Decode, whose first element sets invert.
        if (bits != 1 || !MaskInvert(LookupEither(dict, "Decode", "D", &o), &invert)) {
            ok = false;
        } else {
            const bool drawn = Drawing();
            if (drawn) {
                const GfxColorSpace* fillSpace = state_->GetFillColorSpace();
                // A pattern fill colour paints through the mask via DoPatternImageMask; any other
                // fill colour space goes straight to the device.
                if (fillSpace && fillSpace->GetMode() == csPattern) {
                    DoPatternImageMask(ref, str, width, height, invert, inlineImage);
                } else {
                    out_->DrawImageMask(state_, ref, str, width, height, invert, inlineImage);
                }
            } else {
                // Not drawing still passes the image through DiscardImageData at 1 bit per pixel.
                DiscardImageData(str, width, height, 1);
            }
            uint64_t counted = 0, cost = 0;
            // A mask always returns here, so the colour space and mask handling below apply only
            // to ordinary images.
            ImageWork(width, height, !drawn, &counted, &cost);
            AddWork(counted, cost);
            return;
        }
    }
    if (!ok) {
        ReportLibraryError(errSyntaxError, GetPos(), "Bad image parameters");
        return;
    }

    // The colour space: the entry (a resource name replaced by the resource),
    // else what the stream's own format says.
    ScopedObject csObj;
    LookupEither(dict, "ColorSpace", "CS", &csObj);
    // A name is first tried as a ColorSpace resource; when found, a copy of the resource replaces
    // the name, and when not, the name itself is parsed.
    if (csObj->IsName()) {
        ScopedObject res;
        scope_->LookupColorSpace(csObj->GetName(), res.get());
        if (!res->IsNull()) {
            PdfObject tmp;
            res->Copy(&tmp);
            csObj.Reset();
            *csObj.get() = tmp;
        }
    }
    std::unique_ptr<GfxColorSpace> cs;
    if (!csObj->IsNull()) {
        cs = GfxColorSpace::Parse(csObj.get());
    } else if (csMode == 1) {
        cs = std::make_unique<GfxDeviceGrayColorSpace>();
    } else if (csMode == 2) {
        cs = std::make_unique<GfxDeviceRGBColorSpace>();
    } else if (csMode == 3) {
        cs = std::make_unique<GfxDeviceCMYKColorSpace>();
    }
    if (!cs) {
        ReportLibraryError(errSyntaxError, GetPos(), "Bad image parameters");
        return;
    }
    LookupEither(dict, "Decode", "D", &o);
    // The colour map takes ownership of cs along with Decode; IsOk false rejects the image.
    auto colorMap = std::make_unique<ImageColorMap>(bits, o.get(), std::move(cs));
    if (!colorMap->IsOk()) {
        ReportLibraryError(errSyntaxError, GetPos(), "Bad image parameters");
        return;
    }
    // nComps bounds the colour key length and, times bits, gives the bits per pixel that
    // DiscardImageData reads.
    int nComps = colorMap->GetComponentCount();

    ScopedObject smask, maskObj;
    dict->Lookup("SMask", smask.get());
    dict->Lookup("Mask", maskObj.get());
    Stream* maskStr = nullptr;
    int maskWidth = 0, maskHeight = 0;
    bool maskInvert = false;
    std::unique_ptr<ImageColorMap> maskColorMap;
    int maskColors[2 * kMaxColorComponents];
    bool haveColorKey = false;
    // SMask is checked before Mask, so an image with both uses only the soft mask; a mask stream
    // on an inline image marks it bad.
    if (smask->IsStream()) {
        if (inlineImage) ok = false;
        PdfDict* md = smask->GetStream()->getStreamDict();
        int mbits = 0;
        if (ok && (!md || !ImageSize(md, &maskWidth, &maskHeight))) ok = false;
        if (ok) {
            LookupEither(md, "BitsPerComponent", "BPC", &o);
            mbits = o->IsInt() ? o->GetInt() : 0;
            if (!ValidBits(mbits)) ok = false;
        }
        std::unique_ptr<GfxColorSpace> mcs;
        if (ok) {
            ScopedObject mcsObj;
            LookupEither(md, "ColorSpace", "CS", &mcsObj);
            ScopedObject res;
            if (mcsObj->IsName()) scope_->LookupColorSpace(mcsObj->GetName(), res.get());
            mcs =
                GfxColorSpace::Parse(mcsObj->IsName() && !res->IsNull() ? res.get() : mcsObj.get());
            // The soft mask must resolve to DeviceGray, by name or through a resource; anything
            // else rejects the whole image.
            if (!mcs || mcs->GetMode() != csDeviceGray) ok = false;
        }
        if (ok) {
            LookupEither(md, "Decode", "D", &o);
            maskColorMap = std::make_unique<ImageColorMap>(mbits, o.get(), std::move(mcs));
            if (!maskColorMap->IsOk()) ok = false;
        }
        // maskStr is set even on failure, but the !ok check below returns before it is used.
        maskStr = smask->GetStream();
    } else if (maskObj->IsArray()) {
        // A colour key needs one (min, max) pair per component; anything
        // shorter or out of range is dropped and the image drawn unmasked.
        int len = maskObj->ArrayGetLength();
        // nComps is checked against kMaxColorComponents before maskColors is written. Example: an
        // 8-bit RGB image has nComps 3 and maxValue 255, so Mask [0 10 200 255 5 5] is accepted,
        // while [0 10 20 5 ...] fails because 5 is below its pair's minimum 20.
        if (len >= 2 * nComps && nComps <= kMaxColorComponents) {
            haveColorKey = true;
            // The largest sample value: 1 for 1 bit, 65535 for 16; ValidBits keeps the shift
            // within range.
            int maxValue = (1 << bits) - 1;
            for (int i = 0; i < 2 * nComps; ++i) {
                ScopedObject v;
                maskObj->ArrayGet(i, v.get());
                if (!v->IsInt() || v->GetInt() < 0 || v->GetInt() > maxValue ||
                    (i % 2 == 1 && v->GetInt() < maskColors[i - 1])) {
                    haveColorKey = false;
                    break;
                }
                maskColors[i] = v->GetInt();
            }
        }
    } else if (maskObj->IsStream()) {
        if (inlineImage) ok = false;
        PdfDict* md = maskObj->GetStream()->getStreamDict();
        if (ok && (!md || !ImageSize(md, &maskWidth, &maskHeight))) ok = false;
        if (ok) {
            LookupEither(md, "ImageMask", "IM", &o);
            // A stencil Mask stream must declare ImageMask true, and its own Decode sets
            // maskInvert.
            if (!o->IsBool() || !o->GetBool()) ok = false;
        }
        if (ok && !MaskInvert(LookupEither(md, "Decode", "D", &o), &maskInvert)) ok = false;
        maskStr = maskObj->GetStream();
    }
    if (!ok) {
        ReportLibraryError(errSyntaxError, GetPos(), "Bad image parameters");
        return;
    }

    const bool drawn = Drawing();
    if (drawn) {
        // A soft mask, a stencil mask stream and a colour key are exclusive here, tested in that
        // order.
        if (maskColorMap) {
            out_->DrawSoftMaskedImage(state_, ref, str, width, height, colorMap.get(), maskStr,
                                      maskWidth, maskHeight, maskColorMap.get());
        } else if (maskStr) {
            out_->DrawMaskedImage(state_, ref, str, width, height, colorMap.get(), maskStr,
                                  maskWidth, maskHeight, maskInvert);
        } else {
            out_->DrawImage(state_, ref, str, width, height, colorMap.get(),
                            haveColorKey ? maskColors : nullptr, inlineImage);
        }
    } else {
        // The product is taken in 64 bits, e.g. 4 components at 16 bits gives 64 bits per pixel.
        DiscardImageData(str, width, height, static_cast<uint64_t>(nComps) * bits);
    }
    uint64_t counted = 0, cost = 0;
    ImageWork(width, height, !drawn, &counted, &cost);
    AddWork(counted, cost);
}

// Parses an inline image dictionary from the content stream up to ID and wraps the bytes after it
// in an EmbedStream with the dictionary's filters applied. The caller owns and deletes the result;
// null means a syntax error already reported.
Stream* ContentInterpreter::BuildInlineImageStream() {
    PdfObject dict;
    dict.InitDict(table_);
    PdfObject obj;
    parser_->GetObject(&obj);
    // Keys and values alternate; a non-name key is reported and skipped, and the loop ends at ID
    // or end of file.
    while (!obj.IsCmd("ID") && !obj.IsEOF()) {
        if (!obj.IsName()) {
            ReportLibraryError(errSyntaxError, GetPos(),
                               "Inline image dictionary key must be a name object");
            obj.Free();
        } else {
            PdfObject value;
            parser_->GetObject(&value);
            // A value that hits end of file or a parse error ends the dictionary early with what
            // has been read so far.
            if (value.IsEOF() || value.IsError()) {
                value.Free();
                obj.Free();
                break;
            }
            // The key is copied with MemCopyString since obj is freed right after.
            dict.DictAdd(MemCopyString(obj.GetName()), value);
            obj.Free();
        }
        parser_->GetObject(&obj);
    }
    if (obj.IsEOF()) {
        ReportLibraryError(errSyntaxError, GetPos(), "End of file in inline image");
        obj.Free();
        dict.Free();
        return nullptr;
    }
    obj.Free();
    // The image bytes are read straight from the lexer's current stream, after ID.
    Stream* source = parser_->GetLexer()->GetStream();
    if (!source) {
        ReportLibraryError(errSyntaxError, GetPos(), "Invalid inline image data");
        dict.Free();
        return nullptr;
    }
    PdfObject forEmbed;
    // EmbedStream gets its own copy of the dictionary, while the original drives AddFilters and is
    // then freed.
    dict.Copy(&forEmbed);
    Stream* str = new EmbedStream(source, &forEmbed, false, 0);
    // AddFilters returns the outermost decoding stream, which may differ from the EmbedStream;
    // getUndecoded later reaches back to the raw bytes.
    str = str->AddFilters(&dict);
    dict.Free();
    return str;
}

// BI operator: builds the inline image stream, draws or discards it, then consumes bytes up to the
// EI keyword.
void ContentInterpreter::OpBeginImage(PdfObject*, int) {
    Stream* str = BuildInlineImageStream();
    if (!str) return;
    DoImage(nullptr, str, true);
    // The search for "EI" starts where the image's reader stopped.
    Stream* raw = str->getUndecoded();
    // Two bytes form a sliding window; the loop ends once they read E then I, or at the end of
    // data (-1).
    int c1 = raw->readByte();
    int c2 = raw->readByte();
    while (!(c1 == 'E' && c2 == 'I') && c2 != -1) {
        c1 = c2;
        c2 = raw->readByte();
    }
    // str is deleted only after the scan, since raw was reached through it.
    delete str;
}

// Runs a form XObject: checks its type and optional content, reads BBox, Matrix, Resources and a
// transparency Group, then interprets it through DrawForm one level deeper.
void ContentInterpreter::DoForm(PdfObject* form) {
    // formDepth_ limits nesting, so a form that draws itself stops after kMaxFormDepth levels.
    if (formDepth_ > kMaxFormDepth) return;
    PdfDict* dict = form->GetStream()->getStreamDict();
    if (!dict) return;
    ScopedObject o;
    dict->Lookup("FormType", o.get());
    // A FormType other than 1 is reported, but the form is still drawn.
    if (!o->IsNull() && !(o->IsInt() && o->GetInt() == 1)) {
        ReportLibraryError(errSyntaxError, GetPos(), "Unknown form type");
    }
    bool savedVisible = visible_;
    dict->LookupNoFetch("OC", o.Reset());
    OptionalContent* oc = document_ ? document_->GetOptionalContent() : nullptr;
    bool ocVisible = true;
    // Optional content that resolves as hidden either skips the form or, for a device that counts
    // characters, runs it with visible_ false; visible_ is restored on every later exit.
    if (!o->IsNull() && oc && oc->CheckVisibility(o.get(), &ocVisible) && !ocVisible) {
        if (!out_->NeedsCharCount()) return;
        visible_ = false;
    }
    double box[4];
    if (!ReadBox(dict, box)) {
        ReportLibraryError(errSyntaxError, GetPos(), "Bad form bounding box");
        visible_ = savedVisible;
        return;
    }
    double m[6];
    ReadMatrix(dict, m);
    ScopedObject resources, group;
    dict->Lookup("Resources", resources.get());
    dict->Lookup("Group", group.get());
    bool transparency = false, isolated = false, knockout = false;
    std::unique_ptr<GfxColorSpace> blending;
    if (group->IsDict()) {
        ScopedObject s;
        group->DictLookup("S", s.get());
        if (s->IsName("Transparency")) {
            transparency = true;
            group->DictLookup("CS", s.Reset());
            if (!s->IsNull()) blending = GfxColorSpace::Parse(s.get());
            group->DictLookup("I", s.Reset());
            isolated = s->GetBool();
            group->DictLookup("K", s.Reset());
            knockout = s->GetBool();
        }
    }
    ++formDepth_;
    DrawForm(form, resources->GetDict(), m, box, transparency, false, blending.get(), isolated,
             knockout);
    --formDepth_;
    visible_ = savedVisible;
}

// Renders a soft mask's group form like DoForm, but always as a transparency group flagged as a
// soft mask, with alpha, transfer function and backdrop passed on to the device once drawn.
void ContentInterpreter::DoSoftMask(PdfObject* group, bool alpha, Function* transfer,
                                    const ColorValue* backdrop) {
    // Shares formDepth_ with forms, but is limited by kMaxSoftMaskDepth.
    if (formDepth_ > kMaxSoftMaskDepth) return;
    PdfDict* dict = group->GetStream()->getStreamDict();
    if (!dict) return;
    ScopedObject o;
    dict->Lookup("FormType", o.get());
    if (!o->IsNull() && !(o->IsInt() && o->GetInt() == 1)) {
        ReportLibraryError(errSyntaxError, GetPos(), "Unknown form type");
    }
    double box[4];
    if (!ReadBox(dict, box)) {
        ReportLibraryError(errSyntaxError, GetPos(), "Bad form bounding box");
        return;
    }
    double m[6];
    ReadMatrix(dict, m);
    ScopedObject resources, g;
    dict->Lookup("Resources", resources.get());
    dict->Lookup("Group", g.get());
    bool isolated = false, knockout = false;
    std::unique_ptr<GfxColorSpace> blending;
    if (g->IsDict()) {
        ScopedObject s;
        g->DictLookup("CS", s.get());
        if (!s->IsNull()) blending = GfxColorSpace::Parse(s.get());
        g->DictLookup("I", s.Reset());
        isolated = s->GetBool();
        g->DictLookup("K", s.Reset());
        knockout = s->GetBool();
    }
    ++formDepth_;
    DrawForm(group, resources->GetDict(), m, box, true, true, blending.get(), isolated, knockout,
             alpha, transfer, backdrop);
    --formDepth_;
}

// Interprets content inside a fresh resource scope and saved graphics state, with the matrix
// applied and the BBox as a clip. Each step is undone in reverse order, and group or soft-mask
// output reaches the device only after the state is restored.
void ContentInterpreter::DrawForm(PdfObject* content, PdfDict* resources, const double* m,
                                  const double* box, bool transparencyGroup, bool softMask,
                                  GfxColorSpace* blendingSpace, bool isolated, bool knockout,
                                  bool alpha, Function* transfer, const ColorValue* backdrop) {
    // The form is charged even when the budget then turns out to be exhausted.
    AddWork(kFormWork);
    if (budgetExceeded_) return;
    PushResources(resources);
    GraphicsState* saved = SaveStateStack();
    state_->ClearPath();
    // The matrix is concatenated onto the current transform, and the device is told the same six
    // numbers.
    state_->ConcatTransform(m[0], m[1], m[2], m[3], m[4], m[5]);
    out_->UpdateTransform(state_, m[0], m[1], m[2], m[3], m[4], m[5]);
    // The BBox corners trace a closed rectangle in form space, e.g. [0 0 10 20] gives (0,0) (10,0)
    // (10,20) (0,20), which becomes the clip.
    state_->MoveTo(box[0], box[1]);
    state_->LineTo(box[2], box[1]);
    state_->LineTo(box[2], box[3]);
    state_->LineTo(box[0], box[3]);
    state_->ClosePath();
    state_->ClipToPath();
    out_->Clip(state_);
    state_->ClearPath();
    double groupBox[4] = {box[0], box[1], box[2], box[3]};
    // A group starts from normal blending and full opacity with no soft mask, so the outer state's
    // settings apply once when the group is painted, not again to each object inside.
    if (transparencyGroup || softMask) {
        if (state_->GetBlendMode() != 0) {
            state_->SetBlendMode(0);
            out_->UpdateBlendMode(state_);
        }
        if (state_->GetFillOpacity() != 1) {
            state_->SetFillOpacity(1);
            out_->UpdateFillOpacity(state_);
        }
        if (state_->GetStrokeOpacity() != 1) {
            state_->SetStrokeOpacity(1);
            out_->UpdateStrokeOpacity(state_);
        }
        out_->ClearSoftMask(state_);
        out_->BeginTransparencyGroup(state_, groupBox, blendingSpace, isolated, knockout, softMask);
    }
    double savedBase[6];
    // baseMatrix_ becomes the form's transform for the duration of Display and is restored
    // afterwards, as is pendingClip_, so the form's content starts with no pending clip.
    std::memcpy(savedBase, baseMatrix_, sizeof savedBase);
    std::memcpy(baseMatrix_, state_->GetTransform(), sizeof baseMatrix_);
    int savedPending = pendingClip_;
    pendingClip_ = 0;
    Display(content, false);
    pendingClip_ = savedPending;
    if (transparencyGroup || softMask) out_->EndTransparencyGroup(state_);
    std::memcpy(baseMatrix_, savedBase, sizeof savedBase);
    // The state is restored before SetSoftMask or PaintTransparencyGroup, so the result is applied
    // in the caller's state.
    RestoreStateStack(saved);
    PopResources();
    if (softMask) {
        out_->SetSoftMask(state_, groupBox, alpha, transfer, backdrop);
    } else if (transparencyGroup) {
        out_->PaintTransparencyGroup(state_, groupBox);
    }
}

// Draws an annotation's appearance stream scaled to fit the rectangle (xMin, yMin)-(xMax, yMax);
// empty rectangles and non-stream appearances draw nothing.
void ContentInterpreter::DrawAnnotation(PdfObject* appearance, double xMin, double yMin,
                                        double xMax, double yMax) {
    if (xMin == xMax || yMin == yMax) return;
    if (!appearance || !appearance->IsStream()) return;
    PdfDict* dict = appearance->GetStream()->getStreamDict();
    double box[4];
    if (!dict || !ReadBox(dict, box)) {
        ReportLibraryError(errSyntaxError, GetPos(), "Bad form bounding box");
        return;
    }
    double m[6];
    ReadMatrix(dict, m);
    double fxMin = 0, fyMin = 0, fxMax = 0, fyMax = 0;
    const double cx[4] = {box[0], box[0], box[2], box[2]};
    const double cy[4] = {box[1], box[3], box[1], box[3]};
    // The BBox corners go through Matrix to give the form's extent in the annotation's space.
    for (int i = 0; i < 4; ++i) {
        double x = cx[i] * m[0] + cy[i] * m[2] + m[4];
        double y = cx[i] * m[1] + cy[i] * m[3] + m[5];
        if (i == 0 || x < fxMin) fxMin = x;
        if (i == 0 || x > fxMax) fxMax = x;
        if (i == 0 || y < fyMin) fyMin = y;
        if (i == 0 || y > fyMax) fyMax = y;
    }
    // Example: BBox [0 0 10 20], identity Matrix and rectangle 100 200 120 220 give sx 2 and sy 1,
    // so placed is [2 0 0 1 100 200]; an extent of zero width or height keeps scale 1.
    double sx = fxMax == fxMin ? 1 : (xMax - xMin) / (fxMax - fxMin);
    double sy = fyMax == fyMin ? 1 : (yMax - yMin) / (fyMax - fyMin);
    double placed[6] = {m[0] * sx,
                        m[1] * sy,
                        m[2] * sx,
                        m[3] * sy,
                        (m[4] - fxMin) * sx + xMin,
                        (m[5] - fyMin) * sy + yMin};
    ScopedObject resources;
    dict->Lookup("Resources", resources.get());
    // The depth is raised around DrawForm just as in DoForm, without the transparency group
    // arguments.
    ++formDepth_;
    DrawForm(appearance, resources->GetDict(), placed, box);
    --formDepth_;
}

// Strokes an annotation border in DeviceRGB: a closed rectangle, or only the bottom edge when
// underlined.
void ContentInterpreter::DrawAnnotationBorder(const double* rgb, double width,
                                              const std::vector<double>* dash, bool underlined,
                                              double xMin, double yMin, double xMax, double yMax) {
    // Written as !(width > 0), so a NaN width returns as well as a zero or negative one.
    if (!(width > 0)) return;
    const GfxColorSpace* cs = state_->GetStrokeColorSpace();
    // The stroke colour space is switched to DeviceRGB only when it is something else, clearing
    // any stroke pattern first.
    if (!cs || cs->GetMode() != csDeviceRGB) {
        state_->SetStrokePattern(nullptr);
        state_->SetStrokeColorSpace(std::make_unique<GfxDeviceRGBColorSpace>());
        out_->UpdateStrokeColorSpace(state_);
    }
    ColorValue color{};
    for (int i = 0; i < 3; ++i) color.c[i] = DoubleToColorComponent(rgb[i]);
    state_->SetStrokeColor(color);
    out_->UpdateStrokeColor(state_);
    state_->SetLineWidth(width);
    out_->UpdateLineWidth(state_);
    // A null or empty dash leaves the current dash as it is.
    if (dash && !dash->empty()) {
        state_->SetLineDash(*dash, 0);
        out_->UpdateLineDash(state_);
    }
    state_->ClearPath();
    state_->MoveTo(xMin, yMin);
    state_->LineTo(xMax, yMin);
    if (!underlined) {
        state_->LineTo(xMax, yMax);
        state_->LineTo(xMin, yMax);
        state_->ClosePath();
    }
    out_->Stroke(state_);
}
