// Pattern objects: tiling patterns (a content stream repeated over a grid) and
// shading patterns (a shading with its own matrix).
#pragma once

#include <memory>

#include "pdf/core/PdfObject.h"

class GfxShading;

class GfxPattern {
public:
    explicit GfxPattern(int type) : type_(type) {}
    virtual ~GfxPattern() = default;

    // A dictionary or stream whose PatternType is 1 or 2; null otherwise,
    // without a message.
    static std::unique_ptr<GfxPattern> Parse(const PdfObject* obj);

    virtual std::unique_ptr<GfxPattern> Copy() const = 0;
    // 1 tiling, 2 shading.
    int GetType() const { return type_; }

private:
    int type_;
};

class GfxTilingPattern : public GfxPattern {
public:
    ~GfxTilingPattern() override;
    // Null unless obj is a stream; bad entries fall back to defaults with a message.
    static std::unique_ptr<GfxTilingPattern> Parse(const PdfObject* obj);
    std::unique_ptr<GfxPattern> Copy() const override;

    int GetPaintType() const { return paintType_; }
    int GetTilingType() const { return tilingType_; }
    const double* GetBBox() const { return bbox_; }
    double GetXStep() const { return xStep_; }
    double GetYStep() const { return yStep_; }
    // The Resources dictionary, or null.
    const PdfObject* GetResources() const { return &resources_; }
    const double* GetMatrix() const { return matrix_; }
    // The pattern's own stream object.
    const PdfObject* GetContentStream() const { return &content_; }

private:
    GfxTilingPattern();

    int paintType_ = 1;
    int tilingType_ = 1;
    double bbox_[4] = {0, 0, 1, 1};
    double xStep_ = 1;
    double yStep_ = 1;
    PdfObject resources_;
    double matrix_[6] = {1, 0, 0, 1, 0, 0};
    PdfObject content_;
};

class GfxShadingPattern : public GfxPattern {
public:
    GfxShadingPattern(std::unique_ptr<GfxShading> shading, const double* matrix);
    ~GfxShadingPattern() override;
    // Null unless obj is a dictionary with a valid Shading.
    static std::unique_ptr<GfxShadingPattern> Parse(const PdfObject* obj);
    std::unique_ptr<GfxPattern> Copy() const override;

    const GfxShading* GetShading() const { return shading_.get(); }
    const double* GetMatrix() const { return matrix_; }

private:
    std::unique_ptr<GfxShading> shading_;
    double matrix_[6];
};
