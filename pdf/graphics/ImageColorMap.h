// The sample decoder of one image: bits per component, Decode ranges and the
// colour space, with per-component lookup tables from sample value to colour
// component that are built on first use.
#pragma once

#include <memory>
#include <vector>

#include "pdf/graphics/ColorValue.h"
#include "pdf/graphics/GfxColorSpace.h"

struct PdfObject;

class ImageColorMap {
public:
    // Takes over colorSpace. decode is the image's /Decode value (null or an
    // array); a map that cannot work reports IsOk false.
    ImageColorMap(int bits, const PdfObject* decode, std::unique_ptr<GfxColorSpace> colorSpace);
    ~ImageColorMap();
    ImageColorMap(const ImageColorMap&) = delete;
    ImageColorMap& operator=(const ImageColorMap&) = delete;

    bool IsOk() const { return ok_; }
    const GfxColorSpace* GetColorSpace() const { return colorSpace_.get(); }
    int GetBits() const { return bits_; }
    int GetComponentCount() const { return nComps_; }
    double GetDecodeLow(int i) const { return decodeLow_[i]; }
    double GetDecodeHigh(int i) const { return decodeLow_[i] + decodeRange_[i]; }

    // The component of every sample value 0..2^bits − 1 of component k of the
    // image's own space. Built on the first call: most devices never ask, and
    // a 16-bit table costs 65,536 evaluations.
    const ColorComponent* GetLookup(int k) const;
    // For Indexed and Separation images: the space the samples map into (the
    // base or the alternate space), its component count, and its tables.
    // Null / 0 for other spaces.
    const GfxColorSpace* GetColorSpace2() const { return colorSpace2_; }
    int GetComponentCount2() const { return nComps2_; }
    const ColorComponent* GetLookup2(int k) const;

    // Colour of one pixel given its samples (nComps values of 0..2^bits − 1).
    void GetColor(const unsigned* samples, ColorValue* color) const;
    void GetGray(const unsigned* samples, ColorComponent* gray) const;
    void GetRgb(const unsigned* samples, RgbColor* rgb) const;
    void GetCmyk(const unsigned* samples, CmykColor* cmyk) const;

private:
    void BuildLookup2() const;

    std::unique_ptr<GfxColorSpace> colorSpace_;
    int bits_;
    int nComps_ = 0;
    int maxPixel_ = 0;
    double decodeLow_[kMaxColorComponents] = {};
    double decodeRange_[kMaxColorComponents] = {};
    const GfxColorSpace* colorSpace2_ = nullptr;
    int nComps2_ = 0;
    mutable std::vector<ColorComponent> lookup_[kMaxColorComponents];
    mutable bool lookup2Built_ = false;
    mutable std::vector<ColorComponent> lookup2_[kMaxColorComponents];
    bool ok_ = true;
};
