// The image scan's output device: draws nothing and measures, for every image object a page
// draws, its size, bits, compression and lowest effective resolution into the per-object
// table.
#pragma once

#include <vector>

#include "engine/options/EtsOptions.h"
#include "pdf/graphics/OutputDev.h"

class CrossRefTable;

class ImageLocateDev : public OutputDev {
public:
    explicit ImageLocateDev(CrossRefTable* xref);
    ~ImageLocateDev() override;

    bool IsUpsideDown() override { return true; }
    bool UsesDrawChar() override { return false; }
    bool InterpretsType3Glyphs() override { return false; }
    void StartPage(int pageNum, GraphicsState* state) override;
    void DrawImageMask(GraphicsState* state, PdfObject* ref, Stream* str, int width, int height,
                       bool invert, bool inlineImage) override;
    void DrawImage(GraphicsState* state, PdfObject* ref, Stream* str, int width, int height,
                   ImageColorMap* colorMap, const int* maskColors, bool inlineImage) override;
    // A raster device draws a group into a bitmap placed at the group's device origin; the
    // transform is shifted the same way so that placements inside groups read alike.
    void BeginTransparencyGroup(GraphicsState* state, const double* box,
                                GfxColorSpace* blendingSpace, bool isolated, bool knockout,
                                bool forSoftMask) override;
    void EndTransparencyGroup(GraphicsState* state) override;

    virtual bool IsOk() { return ok_; }

    // The table that placements are recorded into (the options' per-object table).
    void SetTable(EtsOptions* options) { options_ = options; }
    int PageNumber() const { return page_; }

private:
    CrossRefTable* xref_;
    EtsOptions* options_ = nullptr;
    bool ok_ = true;
    int page_ = 0;
    std::vector<std::pair<int, int>> offsets_;
};
