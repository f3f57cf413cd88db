/*
 * Output device for the image scan. Each placement of an image or stencil mask that is an object,
 * not inline, goes to ets_record_placement with the current transform, and only when options_ is
 * set. A transparency group is shifted so that its box's lowest device corner sits at the origin.
 * Each begin pushes the shift that the matching end undoes, so begins and ends must pair.
 */
#include "engine/scan/ImageLocateDev.h"

#include <algorithm>
#include <cmath>

#include "engine/scan/EtsImageScan.h"
#include "pdf/graphics/GraphicsState.h"
#include "pdf/graphics/ImageColorMap.h"

ImageLocateDev::ImageLocateDev(CrossRefTable* xref) : xref_(xref) {}

ImageLocateDev::~ImageLocateDev() = default;

void ImageLocateDev::StartPage(int pageNum, GraphicsState*) {
    page_ = pageNum;
}

void ImageLocateDev::DrawImageMask(GraphicsState* state, PdfObject* ref, Stream* str, int width,
                                   int height, bool invert, bool inlineImage) {
    if (inlineImage) {
        // The base consumes the inline data exactly, so the content after it still parses.
        OutputDev::DrawImageMask(state, ref, str, width, height, invert, inlineImage);
        return;
    }
    if (options_ && state)
        ets_record_placement(*options_, ref, str, state->GetTransform(), width, height, 1, 1, true);
}

void ImageLocateDev::DrawImage(GraphicsState* state, PdfObject* ref, Stream* str, int width,
                               int height, ImageColorMap* colorMap, const int* maskColors,
                               bool inlineImage) {
    if (inlineImage) {
        OutputDev::DrawImage(state, ref, str, width, height, colorMap, maskColors, inlineImage);
        return;
    }
    if (options_ && state && colorMap) {
        ets_record_placement(*options_, ref, str, state->GetTransform(), width, height,
                             colorMap->GetBits(), colorMap->GetComponentCount(), false);
    }
}

void ImageLocateDev::BeginTransparencyGroup(GraphicsState* state, const double* box, GfxColorSpace*,
                                            bool, bool, bool) {
    // Without a state or box the pair stays 0, 0 but is still pushed, so the matching end pops its
    // own entry.
    int tx = 0, ty = 0;
    if (state && box) {
        const double* m = state->GetTransform();
        const double xs[2] = {box[0], box[2]}, ys[2] = {box[1], box[3]};
        double minX = HUGE_VAL, minY = HUGE_VAL;
        // All four corners are mapped, since under rotation any of them can be the lowest; a
        // transform translating by (100.7, 50.2) over box 0 0 10 10 gives minX 100.7, so tx = 100.
        for (double x : xs) {
            for (double y : ys) {
                minX = std::min(minX, m[0] * x + m[2] * y + m[4]);
                minY = std::min(minY, m[1] * x + m[3] * y + m[5]);
            }
        }
        // Offsets stay within int range; a non-finite corner gives no shift.
        auto toOffset = [](double v) {
            // A corner at or below zero gives no shift, so a group is only ever moved towards the
            // origin.
            if (!std::isfinite(v) || v <= 0) return 0;
            return int(std::min(std::floor(v), 1.0e9));
        };
        tx = toOffset(minX);
        ty = toOffset(minY);
        state->ShiftTransform(-tx, -ty);
    }
    offsets_.emplace_back(tx, ty);
}

void ImageLocateDev::EndTransparencyGroup(GraphicsState* state) {
    // An end with no matching begin is ignored.
    if (offsets_.empty()) return;
    const auto offset = offsets_.back();
    offsets_.pop_back();
    if (state) state->ShiftTransform(offset.first, offset.second);
}
