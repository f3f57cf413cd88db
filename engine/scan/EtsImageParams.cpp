/*
 * Reads an image stream's dictionary into an EtsImageParams and classifies images. Each entry is
 * looked up in one scratch object that is freed before the next lookup, and an entry that is
 * absent or of another type keeps its default. The colour space is read as a name or as the first
 * name of an array. Its components come from ComponentsOf, or are set to one with the base
 * family's name for Indexed. Two class rules then work from those values, and ets_class_options
 * maps a class to its settings.
 */
#include "engine/scan/EtsImageParams.h"

#include <cstring>
#include <memory>

#include "pdf/core/PdfDict.h"
#include "pdf/core/PdfObject.h"
#include "pdf/graphics/GfxColorSpace.h"

namespace {

std::string NameOf(const PdfObject& obj) {
    const char* name = obj.GetName();
    return name ? std::string(name) : std::string();
}

// Families with a fixed count answer at once; ICCBased takes N from the profile stream's
// dictionary (accepted only from 1 to 32), DeviceN the length of its name array, and any other
// family gives 0.
int32_t ComponentsOf(const std::string& name, const PdfObject& space) {
    if (name == "DeviceGray" || name == "CalGray" || name == "Separation") return 1;
    if (name == "DeviceRGB" || name == "CalRGB" || name == "Lab") return 3;
    if (name == "DeviceCMYK") return 4;
    int32_t n = 0;
    if (name == "ICCBased" && space.IsArray()) {
        PdfObject elem;
        space.ArrayGet(1, &elem);
        // One level of nesting is followed: when element 1 is itself an array, its element 1 is
        // used.
        if (elem.IsArray()) {
            PdfObject inner;
            elem.ArrayGet(1, &inner);
            elem.Free();
            elem = inner;
        }
        if (elem.IsStream() && elem.StreamGetDict()) {
            PdfObject nObj;
            elem.StreamGetDict()->Lookup("N", &nObj);
            if (nObj.IsInt() && nObj.GetInt() > 0 && nObj.GetInt() <= 32) n = nObj.GetInt();
            nObj.Free();
        }
        elem.Free();
    } else if (name == "DeviceN" && space.IsArray()) {
        PdfObject names;
        space.ArrayGet(1, &names);
        if (names.IsArray()) n = names.ArrayGetLength();
        names.Free();
    }
    return n;
}

}  // namespace

EtsImageParams ets_read_image_params(const PdfObject* stream) {
    EtsImageParams p;
    if (!stream || !stream->IsStream() || !stream->StreamGetDict()) return p;
    PdfDict* dict = stream->StreamGetDict();
    PdfObject obj;

    dict->Lookup("Width", &obj);
    if (obj.IsInt()) p.width = obj.GetInt();
    obj.Free();
    dict->Lookup("Height", &obj);
    if (obj.IsInt()) p.height = obj.GetInt();
    obj.Free();
    dict->Lookup("BitsPerComponent", &obj);
    if (obj.IsInt()) {
        p.bits = obj.GetInt();
    } else {
        // Falls back to BPC when BitsPerComponent is not an integer; bits stays 1 when neither is.
        obj.Free();
        dict->Lookup("BPC", &obj);
        if (obj.IsInt()) p.bits = obj.GetInt();
    }
    obj.Free();
    dict->Lookup("ImageMask", &obj);
    p.imageMask = obj.IsBool() && obj.GetBool();
    obj.Free();

    // Read without fetching so that the reference's object number survives; Mask is read second,
    // so its reference replaces that of SMask, and a Mask that is not a reference (an array)
    // leaves maskRef alone.
    dict->LookupNoFetch("SMask", &obj);
    if (obj.IsRef()) p.maskRef = obj.GetRefNum();
    obj.Free();
    dict->LookupNoFetch("Mask", &obj);
    if (obj.IsRef()) p.maskRef = obj.GetRefNum();
    obj.Free();

    // An image mask is taken as one-component DeviceGray, whatever ColorSpace says.
    if (p.imageMask) {
        p.colorSpaceName = "DeviceGray";
        p.components = 1;
    } else {
        PdfObject space;
        dict->Lookup("ColorSpace", &space);
        if (space.IsName()) {
            p.colorSpaceName = NameOf(space);
        } else if (space.IsArray()) {
            space.ArrayGet(0, &obj);
            p.colorSpaceName = NameOf(obj);
            obj.Free();
        }
        if (p.colorSpaceName == "Indexed") {
            p.indexed = true;
            p.components = 1;
            // Stays empty if the space does not parse as Indexed or has no base, so
            // ets_tested_class then gives Color.
            p.colorSpaceName.clear();
            std::unique_ptr<GfxColorSpace> cs = GfxColorSpace::Parse(&space);
            if (cs && cs->GetMode() == csIndexed) {
                const GfxColorSpace* base =
                    static_cast<const GfxIndexedColorSpace*>(cs.get())->GetBase();
                if (base) p.colorSpaceName = GfxColorSpace::GetModeName(base->GetMode());
            }
        } else {
            p.components = ComponentsOf(p.colorSpaceName, space);
        }
        space.Free();
    }

    dict->Lookup("Filter", &obj);
    if (obj.IsName()) {
        p.filterName = NameOf(obj);
    } else if (obj.IsArray() && obj.ArrayGetLength() > 0) {
        PdfObject last;
        obj.ArrayGet(obj.ArrayGetLength() - 1, &last);
        p.filterName = NameOf(last);
        last.Free();
    }
    obj.Free();
    dict->Lookup("Length", &obj);
    if (obj.IsInt()) p.length = obj.GetInt();
    obj.Free();
    return p;
}

EtsImageClass ets_image_class(int32_t bits, int32_t components, bool indexed) {
    // Bits are tested first, so a 1-bit RGB or indexed image is Mono; 8 bits with 3 components
    // gives Color, and 8 bits with 1 component, not indexed, gives Gray.
    if (bits == 1) return EtsImageClass::Mono;
    if (components != 1 || indexed) return EtsImageClass::Color;
    return EtsImageClass::Gray;
}

EtsImageClass ets_tested_class(const EtsImageParams& p) {
    if (p.colorSpaceName != "DeviceGray") return EtsImageClass::Color;
    return p.bits == 1 ? EtsImageClass::Mono : EtsImageClass::Gray;
}

const EtsImageClassOptions& ets_class_options(const EtsOptions& options, EtsImageClass c) {
    switch (c) {
        case EtsImageClass::Mono:
            return options.mono;
        case EtsImageClass::Gray:
            return options.gray;
        // Color and any other value share the Color record.
        default:
            return options.color;
    }
}
