/*
 * Turns an image's raw samples into colour components. The constructor checks the bit depth and
 * colour space and sets a low value and a range for each component, taken from the space's
 * defaults or from a Decode array. For Indexed and Separation spaces it also records the space the
 * samples finally map into. GetLookup and GetLookup2 fill their tables on first call through
 * mutable members. GetColor sends each pixel through GetLookup, and GetGray, GetRgb and GetCmyk
 * convert that colour through the image's own space.
 */
#include "pdf/graphics/ImageColorMap.h"

#include "pdf/core/LibraryError.h"
#include "pdf/core/PdfArray.h"
#include "pdf/core/PdfObject.h"
#include "pdf/graphics/Function.h"
#include "pdf/graphics/ScopedObject.h"

ImageColorMap::ImageColorMap(int bits, const PdfObject* decode,
                             std::unique_ptr<GfxColorSpace> colorSpace)
    : colorSpace_(std::move(colorSpace)), bits_(bits) {
    // PDF allows 1, 2, 4, 8 and 16 bits; beyond 16 the tables would grow out of
    // reason and at 0 there is no sample value range to divide by.
    if (!colorSpace_ || bits < 1 || bits > 16) {
        ok_ = false;
        return;
    }
    // The largest sample value, e.g. 255 for 8 bits and 65535 for 16, which still fits an int.
    maxPixel_ = (1 << bits) - 1;
    int spaceComps = colorSpace_->GetComponentCount();
    for (int i = 0; i < kMaxColorComponents; ++i) {
        decodeLow_[i] = 0;
        decodeRange_[i] = 1;
    }

    // With no Decode array the colour space fills in its own low and range for each component,
    // given maxPixel_.
    if (!decode || decode->IsNull() || decode->IsNone()) {
        nComps_ = spaceComps;
        colorSpace_->GetDefaultRanges(decodeLow_, decodeRange_, maxPixel_);
    } else if (decode->IsArray()) {
        PdfArray* arr = decode->GetArray();
        // Each component takes one low/high pair, so an odd trailing element is ignored. Too few
        // pairs fail the map, while surplus pairs only warn and are dropped.
        nComps_ = arr->GetLength() / 2;
        if (nComps_ < spaceComps) {
            ok_ = false;
            return;
        }
        if (nComps_ > spaceComps) {
            ReportLibraryError(errSyntaxWarning, -1, "Too many elements in Decode array");
            nComps_ = spaceComps;
        }
        ScopedObject lo, hi;
        for (int i = 0; i < nComps_; ++i) {
            if (!lo.Get(arr, 2 * i)->IsNumber() || !hi.Get(arr, 2 * i + 1)->IsNumber()) {
                ok_ = false;
                return;
            }
            decodeLow_[i] = lo->GetNumber();
            // The range may be negative: Decode [1 0] gives low 1 and range −1, which inverts the
            // samples.
            decodeRange_[i] = hi->GetNumber() - lo->GetNumber();
        }
    } else {
        ok_ = false;
        return;
    }

    if (colorSpace_->GetMode() == csIndexed) {
        // colorSpace2_ is borrowed from colorSpace_ and lives exactly as long as it.
        colorSpace2_ = static_cast<const GfxIndexedColorSpace*>(colorSpace_.get())->GetBase();
        nComps2_ = colorSpace2_->GetComponentCount();
    } else if (colorSpace_->GetMode() == csSeparation) {
        colorSpace2_ =
            static_cast<const GfxSeparationColorSpace*>(colorSpace_.get())->GetAlternate();
        nComps2_ = colorSpace2_->GetComponentCount();
    }
}

ImageColorMap::~ImageColorMap() = default;

const ColorComponent* ImageColorMap::GetLookup(int k) const {
    if (!ok_ || k < 0 || k >= nComps_) return nullptr;
    // An empty vector marks a table not yet built.
    std::vector<ColorComponent>& table = lookup_[k];
    if (table.empty()) {
        table.resize(static_cast<size_t>(maxPixel_) + 1);
        for (int i = 0; i <= maxPixel_; ++i) {
            // Example: with 2 bits, low 0 and range 1, samples 0..3 map to 0, 1/3, 2/3 and 1.
            table[i] = DoubleToColorComponent(decodeLow_[k] + (i * decodeRange_[k]) / maxPixel_);
        }
    }
    return table.data();
}

void ImageColorMap::BuildLookup2() const {
    // Set first, so the build runs at most once even when there is no second space.
    lookup2Built_ = true;
    if (!colorSpace2_) return;
    for (int k = 0; k < nComps2_; ++k) lookup2_[k].resize(static_cast<size_t>(maxPixel_) + 1);
    if (colorSpace_->GetMode() == csIndexed) {
        auto* indexed = static_cast<const GfxIndexedColorSpace*>(colorSpace_.get());
        int indexHigh = indexed->GetIndexHigh();
        const unsigned char* table = indexed->GetLookup();
        double low[kMaxColorComponents], range[kMaxColorComponents];
        colorSpace2_->GetDefaultRanges(low, range, indexHigh);
        for (int i = 0; i <= maxPixel_; ++i) {
            // Adding 0.5 before truncation rounds to the nearest palette index: at 8 bits with
            // Decode [0 255], sample 7 gives 7.5 and index 7.
            double x = decodeLow_[0] + (i * decodeRange_[0]) / maxPixel_ + 0.5;
            // Clamped before the conversion: the Decode values come from the file.
            int j = !(x > 0) ? 0 : x >= indexHigh ? indexHigh : static_cast<int>(x);
            // Palette bytes are scaled from 0..255 into the base space's default ranges.
            for (int k = 0; k < nComps2_; ++k) {
                lookup2_[k][i] = DoubleToColorComponent(
                    low[k] + (table[static_cast<size_t>(j) * nComps2_ + k] / 255.0) * range[k]);
            }
        }
    } else {
        auto* sep = static_cast<const GfxSeparationColorSpace*>(colorSpace_.get());
        const Function* func = sep->GetFunction();
        double in[kMaxFunctionInputs] = {};
        double out[kMaxFunctionOutputs];
        for (int i = 0; i <= maxPixel_; ++i) {
            // The decoded tint is the function's only input. out is zeroed on every pass, so
            // outputs the function leaves unset read as 0.
            in[0] = decodeLow_[0] + (i * decodeRange_[0]) / maxPixel_;
            for (double& o : out) o = 0;
            func->Transform(in, out);
            for (int k = 0; k < nComps2_; ++k) lookup2_[k][i] = DoubleToColorComponent(out[k]);
        }
    }
}

const ColorComponent* ImageColorMap::GetLookup2(int k) const {
    if (!ok_ || !colorSpace2_ || k < 0 || k >= nComps2_) return nullptr;
    if (!lookup2Built_) BuildLookup2();
    return lookup2_[k].data();
}

void ImageColorMap::GetColor(const unsigned* samples, ColorValue* color) const {
    if (!ok_) {
        // nComps_ may still be 0 here if construction stopped before counting components.
        for (int k = 0; k < nComps_; ++k) color->c[k] = 0;
        return;
    }
    for (int k = 0; k < nComps_; ++k) {
        // Samples above maxPixel_ are clamped, so the table index stays inside the table.
        unsigned s = samples[k] > static_cast<unsigned>(maxPixel_) ? maxPixel_ : samples[k];
        color->c[k] = GetLookup(k)[s];
    }
}

void ImageColorMap::GetGray(const unsigned* samples, ColorComponent* gray) const {
    ColorValue c{};
    GetColor(samples, &c);
    colorSpace_->GetGray(c, gray);
}

void ImageColorMap::GetRgb(const unsigned* samples, RgbColor* rgb) const {
    ColorValue c{};
    GetColor(samples, &c);
    colorSpace_->GetRgb(c, rgb);
}

void ImageColorMap::GetCmyk(const unsigned* samples, CmykColor* cmyk) const {
    ColorValue c{};
    GetColor(samples, &c);
    colorSpace_->GetCmyk(c, cmyk);
}
