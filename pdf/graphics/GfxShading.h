// Shadings of the seven PDF types: function-based, axial, radial, free-form
// and lattice triangle meshes, Coons and tensor-product patch meshes.
#pragma once

#include <memory>
#include <vector>

#include "pdf/graphics/ColorValue.h"
#include "pdf/graphics/GfxColorSpace.h"

struct PdfObject;
class PdfDict;
class Function;

// A shading holds at most this many functions.
constexpr int kMaxShadingFunctions = 32;

class GfxShading {
public:
    explicit GfxShading(int type);
    GfxShading(const GfxShading& other);
    virtual ~GfxShading();

    // A dictionary, or a stream whose dictionary is read; null after reporting
    // (or silently for another kind of object).
    static std::unique_ptr<GfxShading> Parse(const PdfObject* obj);
    virtual std::unique_ptr<GfxShading> Copy() const = 0;

    int GetType() const { return type_; }
    const GfxColorSpace* GetColorSpace() const { return colorSpace_.get(); }
    const ColorValue& GetBackground() const { return background_; }
    bool HasBackground() const { return hasBackground_; }
    bool HasBBox() const { return hasBBox_; }
    void GetBBox(double* xMin, double* yMin, double* xMax, double* yMax) const;

    int GetFunctionCount() const { return static_cast<int>(funcs_.size()); }
    const Function* GetFunction(int i) const { return funcs_[i].get(); }

    // Reads ColorSpace, Background and BBox; answers false after reporting.
    bool Init(PdfDict* dict);

    // Upper bounds of mesh sizes read from a stream (a lattice makes at most
    // two triangles per vertex, a free-form mesh one).
    static constexpr int kMaxMeshVertices = 1 << 20;
    static constexpr int kMaxMeshPatches = 1 << 17;

protected:
    // Reads the Function entry; answers false after reporting. optional:
    // an absent entry gives no functions.
    bool ParseFunctions(PdfDict* dict, bool optional);
    // Evaluates every function at the inputs; function i writes its outputs
    // from position i on, never beyond the 32 components.
    void EvalFunctions(const double* in, ColorValue* color) const;

    int type_;
    std::unique_ptr<GfxColorSpace> colorSpace_;
    ColorValue background_{};
    bool hasBackground_ = false;
    double xMin_ = 0, yMin_ = 0, xMax_ = 0, yMax_ = 0;
    bool hasBBox_ = false;
    std::vector<std::unique_ptr<Function>> funcs_;
};

class GfxFunctionShading : public GfxShading {
public:
    GfxFunctionShading() : GfxShading(1) {}
    static std::unique_ptr<GfxShading> Parse(PdfDict* dict);
    std::unique_ptr<GfxShading> Copy() const override;
    void GetDomain(double* x0, double* y0, double* x1, double* y1) const;
    const double* GetMatrix() const { return matrix_; }
    void GetColor(double x, double y, ColorValue* color) const;

private:
    double x0_ = 0, y0_ = 0, x1_ = 1, y1_ = 1;
    double matrix_[6] = {1, 0, 0, 1, 0, 0};
};

class GfxAxialShading : public GfxShading {
public:
    GfxAxialShading() : GfxShading(2) {}
    static std::unique_ptr<GfxShading> Parse(PdfDict* dict);
    std::unique_ptr<GfxShading> Copy() const override;
    void GetCoords(double* x0, double* y0, double* x1, double* y1) const;
    double GetDomain0() const { return t0_; }
    double GetDomain1() const { return t1_; }
    bool GetExtend0() const { return extend0_; }
    bool GetExtend1() const { return extend1_; }
    void GetColor(double t, ColorValue* color) const;

private:
    double x0_ = 0, y0_ = 0, x1_ = 0, y1_ = 0;
    double t0_ = 0, t1_ = 1;
    bool extend0_ = false, extend1_ = false;
};

class GfxRadialShading : public GfxShading {
public:
    GfxRadialShading() : GfxShading(3) {}
    static std::unique_ptr<GfxShading> Parse(PdfDict* dict);
    std::unique_ptr<GfxShading> Copy() const override;
    void GetCoords(double* x0, double* y0, double* r0, double* x1, double* y1, double* r1) const;
    double GetDomain0() const { return t0_; }
    double GetDomain1() const { return t1_; }
    bool GetExtend0() const { return extend0_; }
    bool GetExtend1() const { return extend1_; }
    void GetColor(double t, ColorValue* color) const;

private:
    double x0_ = 0, y0_ = 0, r0_ = 0, x1_ = 0, y1_ = 0, r1_ = 0;
    double t0_ = 0, t1_ = 1;
    bool extend0_ = false, extend1_ = false;
};

struct GfxMeshVertex {
    double x, y;
    ColorValue color;
};

class GfxGouraudTriangleShading : public GfxShading {
public:
    explicit GfxGouraudTriangleShading(int type) : GfxShading(type) {}
    static std::unique_ptr<GfxShading> Parse(int type, PdfDict* dict, const PdfObject* str);
    std::unique_ptr<GfxShading> Copy() const override;

    int GetVertexCount() const { return static_cast<int>(vertices_.size()); }
    const GfxMeshVertex& GetVertex(int i) const { return vertices_[i]; }
    int GetTriangleCount() const { return static_cast<int>(triangles_.size()); }
    const int* GetTriangleIndices(int i) const { return triangles_[i].v; }
    void GetTriangle(int i, double* x0, double* y0, ColorValue* c0, double* x1, double* y1,
                     ColorValue* c1, double* x2, double* y2, ColorValue* c2) const;

private:
    struct Triangle {
        int v[3];
    };
    void VertexColor(const GfxMeshVertex& v, ColorValue* c) const;

    std::vector<GfxMeshVertex> vertices_;
    std::vector<Triangle> triangles_;
};

struct GfxPatch {
    double x[4][4];
    double y[4][4];
    // [0][0] at p00, [0][1] at p03, [1][1] at p33, [1][0] at p30.
    ColorValue color[2][2];
};

class GfxPatchMeshShading : public GfxShading {
public:
    explicit GfxPatchMeshShading(int type) : GfxShading(type) {}
    static std::unique_ptr<GfxShading> Parse(int type, PdfDict* dict, const PdfObject* str);
    std::unique_ptr<GfxShading> Copy() const override;

    int GetPatchCount() const { return static_cast<int>(patches_.size()); }
    const GfxPatch& GetPatch(int i) const { return patches_[i]; }

private:
    std::vector<GfxPatch> patches_;
};
