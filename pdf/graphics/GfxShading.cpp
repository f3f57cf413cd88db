/*
 * Parses shading dictionaries into objects for shading types 1 to 7 and answers their colors.
 * GfxShading::Parse chooses the subclass by ShadingType and lets its Parse read the type's own
 * entries and functions. It then calls Init for the ColorSpace, Background and BBox entries that
 * every type shares, and a failure at any step gives null. Types 4 to 7 must be streams: their
 * packed bit data is decoded into vertices or patches using the MeshParams read from the BitsPer*
 * and Decode entries. Colors come either straight from the decoded components or from running the
 * parsed functions through EvalFunctions.
 */
#include "pdf/graphics/GfxShading.h"

#include <cmath>

#include "pdf/core/LibraryError.h"
#include "pdf/core/PdfArray.h"
#include "pdf/core/PdfDict.h"
#include "pdf/core/PdfObject.h"
#include "pdf/core/Stream.h"
#include "pdf/graphics/Function.h"
#include "pdf/graphics/ScopedObject.h"
#include "pdf/graphics/ShadingBitReader.h"

namespace {

void ReportError(const char* msg) {
    ReportLibraryError(errSyntaxError, -1, msg);
}

// Reads an array entry of exactly n elements into v (non-numbers read as 0);
// answers whether it was taken.
bool ReadFixedArray(PdfDict* dict, const char* key, int n, double* v) {
    ScopedObject o;
    // On false, v is left untouched, so the caller's defaults stand.
    if (!o.Lookup(dict, key)->IsArray() || o->GetArray()->GetLength() != n) return false;
    for (int i = 0; i < n; ++i) v[i] = ArrayNumberOrZero(o->GetArray(), i);
    return true;
}

// The decoding parameters of a mesh shading's stream.
struct MeshParams {
    // Bit widths of the packed fields. A decoded value is min + mul * raw, for each coordinate and
    // for each color component.
    int coordBits = 0;
    int compBits = 0;
    int flagBits = 0;
    double xMin = 0, xMul = 0, yMin = 0, yMul = 0;
    int nComps = 0;
    double cMin[kMaxColorComponents] = {};
    double cMul[kMaxColorComponents] = {};
};

// Reads an integer entry that must lie in 1..32; answers false after reporting msg.
bool ReadBits(PdfDict* dict, const char* key, int* bits, const char* msg) {
    ScopedObject o;
    // Zero bits would read nothing and more than 32 do not fit a field.
    if (!o.Lookup(dict, key)->IsInt() || o->GetInt() < 1 || o->GetInt() > 32) {
        ReportError(msg);
        return false;
    }
    *bits = o->GetInt();
    return true;
}

// Type 5 has no flag field, so its flagBits stays 0.
bool ReadMeshParams(int type, PdfDict* dict, MeshParams* p) {
    if (!ReadBits(dict, "BitsPerCoordinate", &p->coordBits,
                  "Missing or invalid BitsPerCoordinate in shading dictionary")) {
        return false;
    }
    if (!ReadBits(dict, "BitsPerComponent", &p->compBits,
                  "Missing or invalid BitsPerComponent in shading dictionary")) {
        return false;
    }
    if (type != 5 && !ReadBits(dict, "BitsPerFlag", &p->flagBits,
                               "Missing or invalid BitsPerFlag in shading dictionary")) {
        return false;
    }
    ScopedObject o;
    // At least six entries are needed: the x pair, the y pair and one component pair.
    if (!o.Lookup(dict, "Decode")->IsArray() || o->GetArray()->GetLength() < 6) {
        ReportError("Missing or invalid Decode array in shading dictionary");
        return false;
    }
    PdfArray* d = o->GetArray();
    // ldexp keeps 32 bits from overflowing an integer. For 8 bits coordMax is 255, so a Decode of
    // [0 612 ...] gives xMul = 612 / 255 = 2.4 and raw 255 maps to 612.
    double coordMax = std::ldexp(1.0, p->coordBits) - 1;
    double compMax = std::ldexp(1.0, p->compBits) - 1;
    p->xMin = ArrayNumberOrZero(d, 0);
    p->xMul = (ArrayNumberOrZero(d, 1) - p->xMin) / coordMax;
    p->yMin = ArrayNumberOrZero(d, 2);
    p->yMul = (ArrayNumberOrZero(d, 3) - p->yMin) / coordMax;
    p->nComps = 0;
    // Pairs start at index 4 and a trailing odd element is ignored. A Decode of length 10 gives
    // three components, and the count never exceeds kMaxColorComponents.
    for (int i = 4; i + 1 < d->GetLength() && p->nComps < kMaxColorComponents; i += 2) {
        p->cMin[p->nComps] = ArrayNumberOrZero(d, i);
        p->cMul[p->nComps] = (ArrayNumberOrZero(d, i + 1) - p->cMin[p->nComps]) / compMax;
        ++p->nComps;
    }
    return true;
}

bool ReadPoint(ShadingBitReader* r, const MeshParams& p, double* x, double* y) {
    uint32_t rx, ry;
    // Answers false when the data runs out, and x and y are then left unset.
    if (!r->GetBits(p.coordBits, &rx) || !r->GetBits(p.coordBits, &ry)) return false;
    *x = p.xMin + p.xMul * rx;
    *y = p.yMin + p.yMul * ry;
    return true;
}

bool ReadColor(ShadingBitReader* r, const MeshParams& p, ColorValue* c) {
    // Components past nComps stay zero.
    for (int i = 0; i < kMaxColorComponents; ++i) c->c[i] = 0;
    for (int i = 0; i < p.nComps; ++i) {
        uint32_t raw;
        if (!r->GetBits(p.compBits, &raw)) return false;
        // With a Function, the Decode has a single pair, so c[0] carries the parametric value that
        // VertexColor later converts back to a double.
        c->c[i] = DoubleToColorComponent(p.cMin[i] + p.cMul[i] * raw);
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Common part

GfxShading::GfxShading(int type) : type_(type) {}

// The copy owns its own color space and its own copy of each function, so either shading can be
// destroyed on its own.
GfxShading::GfxShading(const GfxShading& other)
    : type_(other.type_),
      colorSpace_(other.colorSpace_ ? other.colorSpace_->Copy() : nullptr),
      background_(other.background_),
      hasBackground_(other.hasBackground_),
      xMin_(other.xMin_),
      yMin_(other.yMin_),
      xMax_(other.xMax_),
      yMax_(other.yMax_),
      hasBBox_(other.hasBBox_) {
    for (const auto& f : other.funcs_) funcs_.push_back(f->Copy());
}

GfxShading::~GfxShading() = default;

void GfxShading::GetBBox(double* xMin, double* yMin, double* xMax, double* yMax) const {
    *xMin = xMin_;
    *yMin = yMin_;
    *xMax = xMax_;
    *yMax = yMax_;
}

std::unique_ptr<GfxShading> GfxShading::Parse(const PdfObject* obj) {
    PdfDict* dict = nullptr;
    if (obj->IsDict()) {
        dict = obj->GetDict();
    } else if (obj->IsStream()) {
        dict = obj->StreamGetDict();
    }
    if (!dict) return nullptr;

    ScopedObject o;
    if (!o.Lookup(dict, "ShadingType")->IsInt()) {
        ReportError("Invalid ShadingType in shading dictionary");
        return nullptr;
    }
    int type = o->GetInt();
    std::unique_ptr<GfxShading> shading;
    switch (type) {
        case 1:
            shading = GfxFunctionShading::Parse(dict);
            break;
        case 2:
            shading = GfxAxialShading::Parse(dict);
            break;
        case 3:
            shading = GfxRadialShading::Parse(dict);
            break;
        case 4:
        case 5:
            // Mesh types read their vertex or patch data from the stream body, so a plain
            // dictionary is refused.
            if (!obj->IsStream()) {
                ReportError(type == 4 ? "Invalid Type 4 shading object"
                                      : "Invalid Type 5 shading object");
                return nullptr;
            }
            shading = GfxGouraudTriangleShading::Parse(type, dict, obj);
            break;
        case 6:
        case 7:
            if (!obj->IsStream()) {
                ReportError(type == 6 ? "Invalid Type 6 shading object"
                                      : "Invalid Type 7 shading object");
                return nullptr;
            }
            shading = GfxPatchMeshShading::Parse(type, dict, obj);
            break;
        default:
            ReportLibraryError(errSyntaxError, -1, "Unknown shading type {0:d}", type);
            return nullptr;
    }
    if (!shading) return nullptr;
    // Init runs after the subclass parse, so the subclass parsers never see the color space; a
    // failure in Init discards the subclass object.
    if (!shading->Init(dict)) return nullptr;
    return shading;
}

bool GfxShading::Init(PdfDict* dict) {
    ScopedObject o;
    // A missing or unparsable ColorSpace fails the whole shading.
    colorSpace_ = GfxColorSpace::Parse(o.Lookup(dict, "ColorSpace"), 0);
    if (!colorSpace_) {
        ReportError("Bad color space in shading dictionary");
        return false;
    }
    for (int i = 0; i < kMaxColorComponents; ++i) background_.c[i] = 0;
    hasBackground_ = false;
    if (o.Lookup(dict, "Background")->IsArray()) {
        PdfArray* a = o->GetArray();
        // A Background whose length differs from the color space's component count is reported and
        // ignored, and the shading stays valid.
        if (a->GetLength() == colorSpace_->GetComponentCount()) {
            hasBackground_ = true;
            for (int i = 0; i < a->GetLength() && i < kMaxColorComponents; ++i) {
                background_.c[i] = DoubleToColorComponent(ArrayNumberOrZero(a, i));
            }
        } else {
            ReportError("Bad Background in shading dictionary");
        }
    }
    xMin_ = yMin_ = xMax_ = yMax_ = 0;
    hasBBox_ = false;
    if (o.Lookup(dict, "BBox")->IsArray()) {
        PdfArray* a = o->GetArray();
        // A BBox of the wrong length is reported and ignored, leaving hasBBox_ false.
        if (a->GetLength() == 4) {
            hasBBox_ = true;
            xMin_ = ArrayNumberOrZero(a, 0);
            yMin_ = ArrayNumberOrZero(a, 1);
            xMax_ = ArrayNumberOrZero(a, 2);
            yMax_ = ArrayNumberOrZero(a, 3);
        } else {
            ReportError("Bad BBox in shading dictionary");
        }
    }
    return true;
}

// An array gives one function per element, at most kMaxShadingFunctions, and a single object gives
// one function. Any element that fails to parse fails the call, leaving funcs_ partly filled;
// every caller then returns null.
bool GfxShading::ParseFunctions(PdfDict* dict, bool optional) {
    funcs_.clear();
    ScopedObject o;
    o.Lookup(dict, "Function");
    // Only mesh shadings pass optional; without a Function their colors come from the decoded
    // vertex components.
    if (optional && (o->IsNull() || o->IsNone())) return true;
    if (o->IsArray()) {
        PdfArray* a = o->GetArray();
        if (a->GetLength() > kMaxShadingFunctions) {
            ReportError("Invalid Function array in shading dictionary");
            return false;
        }
        ScopedObject item;
        for (int i = 0; i < a->GetLength(); ++i) {
            std::unique_ptr<Function> f = Function::Parse(item.Get(a, i), 0);
            if (!f) return false;
            funcs_.push_back(std::move(f));
        }
        return true;
    }
    std::unique_ptr<Function> f = Function::Parse(o.get(), 0);
    if (!f) return false;
    funcs_.push_back(std::move(f));
    return true;
}

void GfxShading::EvalFunctions(const double* in, ColorValue* color) const {
    double out[kMaxColorComponents] = {};
    // Function i writes its outputs from slot i on. One function with three outputs fills slots 0
    // to 2; an array of three one-output functions fills slots 0, 1 and 2 one each.
    for (size_t i = 0; i < funcs_.size() && i < kMaxColorComponents; ++i) {
        double tmp[kMaxFunctionOutputs] = {};
        funcs_[i]->Transform(in, tmp);
        int n = funcs_[i]->GetOutputSize();
        for (int j = 0; j < n && i + j < kMaxColorComponents; ++j) out[i + j] = tmp[j];
    }
    // Every slot is converted, and the slots no function wrote stay zero.
    for (int i = 0; i < kMaxColorComponents; ++i) color->c[i] = DoubleToColorComponent(out[i]);
}

// ---------------------------------------------------------------------------
// Type 1: function-based

std::unique_ptr<GfxShading> GfxFunctionShading::Parse(PdfDict* dict) {
    auto s = std::make_unique<GfxFunctionShading>();
    double d[4];
    // Domain is read only when it has exactly four elements; otherwise the member defaults stand.
    if (ReadFixedArray(dict, "Domain", 4, d)) {
        s->x0_ = d[0];
        s->x1_ = d[1];
        s->y0_ = d[2];
        s->y1_ = d[3];
    }
    ReadFixedArray(dict, "Matrix", 6, s->matrix_);
    // Type 1 needs its functions, so a missing Function fails here.
    if (!s->ParseFunctions(dict, false)) return nullptr;
    return s;
}

std::unique_ptr<GfxShading> GfxFunctionShading::Copy() const {
    return std::make_unique<GfxFunctionShading>(*this);
}

void GfxFunctionShading::GetDomain(double* x0, double* y0, double* x1, double* y1) const {
    *x0 = x0_;
    *y0 = y0_;
    *x1 = x1_;
    *y1 = y1_;
}

void GfxFunctionShading::GetColor(double x, double y, ColorValue* color) const {
    double in[kMaxFunctionInputs] = {};
    in[0] = x;
    in[1] = y;
    EvalFunctions(in, color);
}

// ---------------------------------------------------------------------------
// Types 2 and 3: axial and radial

namespace {

// Reads the Domain shared by axial and radial shadings.
void ReadDomain(PdfDict* dict, double* t0, double* t1) {
    double d[2];
    if (ReadFixedArray(dict, "Domain", 2, d)) {
        *t0 = d[0];
        *t1 = d[1];
    }
}

void ReadExtend(PdfDict* dict, bool* e0, bool* e1) {
    ScopedObject o;
    *e0 = *e1 = false;
    // Anything other than a two-element array leaves both ends unextended.
    if (o.Lookup(dict, "Extend")->IsArray() && o->GetArray()->GetLength() == 2) {
        ScopedObject e;
        *e0 = e.Get(o->GetArray(), 0)->GetBool();
        *e1 = e.Get(o->GetArray(), 1)->GetBool();
    }
}

}  // namespace

std::unique_ptr<GfxShading> GfxAxialShading::Parse(PdfDict* dict) {
    auto s = std::make_unique<GfxAxialShading>();
    double c[4];
    // Coords is required; Domain and Extend are optional.
    if (!ReadFixedArray(dict, "Coords", 4, c)) {
        ReportError("Missing or invalid Coords in shading dictionary");
        return nullptr;
    }
    s->x0_ = c[0], s->y0_ = c[1], s->x1_ = c[2], s->y1_ = c[3];
    ReadDomain(dict, &s->t0_, &s->t1_);
    if (!s->ParseFunctions(dict, false)) return nullptr;
    ReadExtend(dict, &s->extend0_, &s->extend1_);
    return s;
}

std::unique_ptr<GfxShading> GfxAxialShading::Copy() const {
    return std::make_unique<GfxAxialShading>(*this);
}

void GfxAxialShading::GetCoords(double* x0, double* y0, double* x1, double* y1) const {
    *x0 = x0_;
    *y0 = y0_;
    *x1 = x1_;
    *y1 = y1_;
}

void GfxAxialShading::GetColor(double t, ColorValue* color) const {
    double in[kMaxFunctionInputs] = {};
    // The single input is t; the other inputs stay zero.
    in[0] = t;
    EvalFunctions(in, color);
}

std::unique_ptr<GfxShading> GfxRadialShading::Parse(PdfDict* dict) {
    auto s = std::make_unique<GfxRadialShading>();
    double c[6];
    if (!ReadFixedArray(dict, "Coords", 6, c)) {
        ReportError("Missing or invalid Coords in shading dictionary");
        return nullptr;
    }
    // Coords is required as six elements, a center and a radius for each of the two circles.
    s->x0_ = c[0], s->y0_ = c[1], s->r0_ = c[2], s->x1_ = c[3], s->y1_ = c[4], s->r1_ = c[5];
    ReadDomain(dict, &s->t0_, &s->t1_);
    if (!s->ParseFunctions(dict, false)) return nullptr;
    ReadExtend(dict, &s->extend0_, &s->extend1_);
    return s;
}

std::unique_ptr<GfxShading> GfxRadialShading::Copy() const {
    return std::make_unique<GfxRadialShading>(*this);
}

void GfxRadialShading::GetCoords(double* x0, double* y0, double* r0, double* x1, double* y1,
                                 double* r1) const {
    *x0 = x0_;
    *y0 = y0_;
    *r0 = r0_;
    *x1 = x1_;
    *y1 = y1_;
    *r1 = r1_;
}

void GfxRadialShading::GetColor(double t, ColorValue* color) const {
    double in[kMaxFunctionInputs] = {};
    in[0] = t;
    EvalFunctions(in, color);
}

// ---------------------------------------------------------------------------
// Types 4 and 5: triangle meshes

std::unique_ptr<GfxShading> GfxGouraudTriangleShading::Parse(int type, PdfDict* dict,
                                                             const PdfObject* str) {
    MeshParams p;
    // Any bad BitsPer* or Decode entry has already been reported there.
    if (!ReadMeshParams(type, dict, &p)) return nullptr;
    int verticesPerRow = 0;
    if (type == 5) {
        ScopedObject o;
        // Fewer than two vertices per row make no triangle and one divides
        // the mesh into nothing; a row of 0 would divide by zero.
        if (!o.Lookup(dict, "VerticesPerRow")->IsInt() || o->GetInt() < 2) {
            ReportError("Missing or invalid VerticesPerRow in shading dictionary");
            return nullptr;
        }
        verticesPerRow = o->GetInt();
    }
    auto s = std::make_unique<GfxGouraudTriangleShading>(type);
    // Functions are optional for meshes, but one that is present must parse.
    if (!s->ParseFunctions(dict, true)) return nullptr;

    s->vertices_.reserve(16);
    std::vector<uint32_t> flags;
    {
        // The reader lives only for the decoding loop and ends before triangulation.
        ShadingBitReader reader(str->GetStream());
        for (;;) {
            // At the cap the mesh keeps the vertices read so far, after a warning.
            if (static_cast<int>(s->vertices_.size()) >= kMaxMeshVertices) {
                ReportLibraryError(errSyntaxWarning, -1, "Too many vertices in shading mesh");
                break;
            }
            uint32_t flag = 0;
            // Only type 4 vertices begin with a flag; type 5 records flag 0 for each vertex so
            // that flags stays parallel to vertices_.
            if (type == 4 && !reader.GetBits(p.flagBits, &flag)) break;
            GfxMeshVertex v;
            // A vertex cut short by the end of the data is dropped and ends the loop.
            if (!ReadPoint(&reader, p, &v.x, &v.y)) break;
            if (!ReadColor(&reader, p, &v.color)) break;
            s->vertices_.push_back(v);
            flags.push_back(flag);
            // Each vertex starts on a byte boundary, so leftover bits are skipped.
            reader.FlushBits();
        }
    }

    int nVerts = static_cast<int>(s->vertices_.size());
    if (type == 4) {
        // state counts the vertices of a fresh triangle. On the third one a triangle is made;
        // after that, flag 0 starts a new triangle with this vertex as its first, flag 1 shares
        // the previous triangle's last two vertices, and any other flag shares its first and last.
        // The flags of a fresh triangle's vertices are ignored. For flags 0,0,0,1,2 this gives
        // (0,1,2), then (1,2,3), then (1,3,4).
        int state = 0;
        for (int i = 0; i < nVerts; ++i) {
            if (state < 2) {
                ++state;
            } else if (state == 2) {
                s->triangles_.push_back({{i - 2, i - 1, i}});
                state = 3;
            } else if (flags[i] == 0) {
                state = 1;
            } else {
                const Triangle& prev = s->triangles_.back();
                if (flags[i] == 1) {
                    s->triangles_.push_back({{prev.v[1], prev.v[2], i}});
                } else {
                    s->triangles_.push_back({{prev.v[0], prev.v[2], i}});
                }
            }
        }
    } else {
        // Vertices of a partial last row go unused, and each grid cell gives two triangles. With w
        // = 3 and 7 vertices, rows is 2, vertex 6 is unused, and the triangles are (0,1,3),
        // (1,3,4), (1,2,4) and (2,4,5).
        int rows = nVerts / verticesPerRow;
        int w = verticesPerRow;
        for (int i = 0; i + 1 < rows; ++i) {
            for (int j = 0; j < w - 1; ++j) {
                s->triangles_.push_back({{i * w + j, i * w + j + 1, (i + 1) * w + j}});
                s->triangles_.push_back({{i * w + j + 1, (i + 1) * w + j, (i + 1) * w + j + 1}});
            }
        }
    }
    return s;
}

std::unique_ptr<GfxShading> GfxGouraudTriangleShading::Copy() const {
    return std::make_unique<GfxGouraudTriangleShading>(*this);
}

void GfxGouraudTriangleShading::VertexColor(const GfxMeshVertex& v, ColorValue* c) const {
    // Without functions, the decoded color is used as it is; with functions, component 0 is the
    // parametric input.
    if (funcs_.empty()) {
        *c = v.color;
        return;
    }
    double in[kMaxFunctionInputs] = {};
    in[0] = ColorComponentToDouble(v.color.c[0]);
    EvalFunctions(in, c);
}

void GfxGouraudTriangleShading::GetTriangle(int i, double* x0, double* y0, ColorValue* c0,
                                            double* x1, double* y1, ColorValue* c1, double* x2,
                                            double* y2, ColorValue* c2) const {
    // i must lie within triangles_; it is not checked here.
    const Triangle& t = triangles_[i];
    const GfxMeshVertex& v0 = vertices_[t.v[0]];
    const GfxMeshVertex& v1 = vertices_[t.v[1]];
    const GfxMeshVertex& v2 = vertices_[t.v[2]];
    *x0 = v0.x;
    *y0 = v0.y;
    VertexColor(v0, c0);
    *x1 = v1.x;
    *y1 = v1.y;
    VertexColor(v1, c1);
    *x2 = v2.x;
    *y2 = v2.y;
    VertexColor(v2, c2);
}

// ---------------------------------------------------------------------------
// Types 6 and 7: patch meshes

namespace {

// Boundary points in the order a flag-0 patch lists them, as (i, j) of p_ij.
const int kBoundary[12][2] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 3}, {2, 3},
                              {3, 3}, {3, 2}, {3, 1}, {3, 0}, {2, 0}, {1, 0}};
// The interior points of a tensor-product patch, in the order they follow.
const int kInterior[4][2] = {{1, 1}, {1, 2}, {2, 2}, {2, 1}};

// p11, p12, p21, p22 of a Coons patch from its boundary.
void ComputeInterior(double (*p)[4]) {
    // The coefficients sum to 9 (-4 + 12 - 4 + 6 - 1), so a boundary whose points all hold the
    // same value c gives interior points equal to c.
    p[1][1] = (-4 * p[0][0] + 6 * (p[0][1] + p[1][0]) - 2 * (p[0][3] + p[3][0]) +
               3 * (p[3][1] + p[1][3]) - p[3][3]) /
              9;
    p[1][2] = (-4 * p[0][3] + 6 * (p[0][2] + p[1][3]) - 2 * (p[0][0] + p[3][3]) +
               3 * (p[3][2] + p[1][0]) - p[3][0]) /
              9;
    p[2][1] = (-4 * p[3][0] + 6 * (p[3][1] + p[2][0]) - 2 * (p[3][3] + p[0][0]) +
               3 * (p[0][1] + p[2][3]) - p[0][3]) /
              9;
    p[2][2] = (-4 * p[3][3] + 6 * (p[3][2] + p[2][3]) - 2 * (p[3][0] + p[0][3]) +
               3 * (p[0][2] + p[2][0]) - p[0][0]) /
              9;
}

}  // namespace

std::unique_ptr<GfxShading> GfxPatchMeshShading::Parse(int type, PdfDict* dict,
                                                       const PdfObject* str) {
    MeshParams p;
    if (!ReadMeshParams(type, dict, &p)) return nullptr;
    auto s = std::make_unique<GfxPatchMeshShading>(type);
    if (!s->ParseFunctions(dict, true)) return nullptr;

    s->patches_.reserve(16);
    ShadingBitReader reader(str->GetStream());
    for (;;) {
        if (static_cast<int>(s->patches_.size()) >= kMaxMeshPatches) {
            ReportLibraryError(errSyntaxWarning, -1, "Too many patches in shading mesh");
            break;
        }
        uint32_t flag;
        // The flag field starts every patch, so an empty stream gives a shading with no patches.
        if (!reader.GetBits(p.flagBits, &flag)) break;
        // A continued patch omits the four points and two colors it shares with the previous
        // patch. Only flag == 0 is tested, so a flag above 3 still uses 8 or 12 points and the
        // data stays aligned for the patch that follows.
        int nPoints = type == 6 ? (flag == 0 ? 12 : 8) : (flag == 0 ? 16 : 12);
        int nColors = flag == 0 ? 4 : 2;
        double px[16], py[16];
        ColorValue colors[4];
        bool complete = true;
        for (int i = 0; i < nPoints && complete; ++i) {
            complete = ReadPoint(&reader, p, &px[i], &py[i]);
        }
        for (int i = 0; i < nColors && complete; ++i) complete = ReadColor(&reader, p, &colors[i]);
        // A patch cut short by the end of the data is dropped and ends the loop.
        if (!complete) break;
        reader.FlushBits();

        // An edge flag continues the previous patch; without one, or with a
        // flag no rule places, the patch is dropped.
        if (flag > 3 || (flag != 0 && s->patches_.empty())) continue;

        GfxPatch patch;
        int next = 0;
        if (flag == 0) {
            for (int i = 0; i < 12; ++i) {
                patch.x[kBoundary[i][0]][kBoundary[i][1]] = px[next];
                patch.y[kBoundary[i][0]][kBoundary[i][1]] = py[next];
                ++next;
            }
            // The colors belong to the corners in the order kBoundary meets them: p00, p03, p33,
            // p30.
            patch.color[0][0] = colors[0];
            patch.color[0][1] = colors[1];
            patch.color[1][1] = colors[2];
            patch.color[1][0] = colors[3];
        } else {
            const GfxPatch& prev = s->patches_.back();
            // The previous patch's edge that becomes p00, p01, p02, p03.
            static const int kEdges[3][4][2] = {
                {{0, 3}, {1, 3}, {2, 3}, {3, 3}},
                {{3, 3}, {3, 2}, {3, 1}, {3, 0}},
                {{3, 0}, {2, 0}, {1, 0}, {0, 0}},
            };
            // Flags 1 to 3 choose rows 0 to 2 of kEdges.
            const int(*edge)[2] = kEdges[flag - 1];
            for (int j = 0; j < 4; ++j) {
                patch.x[0][j] = prev.x[edge[j][0]][edge[j][1]];
                patch.y[0][j] = prev.y[edge[j][0]][edge[j][1]];
            }
            // The colors of the two shared corners come from the previous patch's corners at the
            // ends of the shared edge, in the same order as the edge.
            switch (flag) {
                case 1:
                    patch.color[0][0] = prev.color[0][1];
                    patch.color[0][1] = prev.color[1][1];
                    break;
                case 2:
                    patch.color[0][0] = prev.color[1][1];
                    patch.color[0][1] = prev.color[1][0];
                    break;
                default:
                    patch.color[0][0] = prev.color[1][0];
                    patch.color[0][1] = prev.color[0][0];
                    break;
            }
            // The eight new points fill boundary positions 4 to 11, taken from the start of px
            // because the shared edge is not in the data.
            for (int i = 4; i < 12; ++i) {
                patch.x[kBoundary[i][0]][kBoundary[i][1]] = px[next];
                patch.y[kBoundary[i][0]][kBoundary[i][1]] = py[next];
                ++next;
            }
            // The two new colors belong to the corners p33 and p30.
            patch.color[1][1] = colors[0];
            patch.color[1][0] = colors[1];
        }
        // Type 7 reads its interior points after the boundary (px[12..15] for flag 0, px[8..11]
        // otherwise); type 6 derives them from the boundary.
        if (type == 7) {
            for (int i = 0; i < 4; ++i) {
                patch.x[kInterior[i][0]][kInterior[i][1]] = px[next];
                patch.y[kInterior[i][0]][kInterior[i][1]] = py[next];
                ++next;
            }
        } else {
            ComputeInterior(patch.x);
            ComputeInterior(patch.y);
        }
        s->patches_.push_back(patch);
    }
    return s;
}

std::unique_ptr<GfxShading> GfxPatchMeshShading::Copy() const {
    return std::make_unique<GfxPatchMeshShading>(*this);
}
