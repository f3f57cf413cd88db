// Colour spaces of the eleven PDF families: parsing from name or array
// objects, and conversion of colours to gray, RGB and CMYK.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pdf/graphics/ColorValue.h"

// Forward declarations are enough because this header only holds pointers to these types.
struct PdfObject;
class Function;

// The eleven modes are numbered 0 to 10 with no gaps. GetModeName takes a plain int, so a number
// outside this range gives "".
enum GfxColorSpaceMode : int {
    csDeviceGray = 0,
    csCalGray = 1,
    csDeviceRGB = 2,
    csCalRGB = 3,
    csDeviceCMYK = 4,
    csLab = 5,
    csICCBased = 6,
    csIndexed = 7,
    csSeparation = 8,
    csDeviceN = 9,
    csPattern = 10,
};

// Colour spaces nest at most this deep (depths 0 to 8).
constexpr int kMaxColorSpaceDepth = 8;

// Every colour space answers the same questions: its mode, how many components a ColorValue
// carries in it, and what gray, RGB and CMYK a colour converts to. Parse is the factory that turns
// a PDF name or array into one of the subclasses. Nested spaces (alternates, bases, pattern
// underlays) are owned by their parent through unique_ptr.
class GfxColorSpace {
public:
    // Spaces are held and destroyed through std::unique_ptr<GfxColorSpace>, so the destructor must
    // be virtual for the subclass members to be freed.
    virtual ~GfxColorSpace() = default;

    // Parses a name or array object; null after reporting why. Depth is 0 at
    // the top and grows by one for every nested space.
    static std::unique_ptr<GfxColorSpace> Parse(const PdfObject* obj, int depth = 0);
    // "DeviceGray", "CalGray", ... for the eleven modes; "" for anything else.
    static const char* GetModeName(int mode);

    // The caller owns the returned object. Nested spaces are held in unique_ptr members, so a copy
    // cannot point at the same nested objects as its source.
    virtual std::unique_ptr<GfxColorSpace> Copy() const = 0;
    virtual GfxColorSpaceMode GetMode() const = 0;
    // The conversions write through output pointers. They read GetComponentCount() entries of the
    // ColorValue.
    virtual void GetGray(const ColorValue& color, ColorComponent* gray) const = 0;
    virtual void GetRgb(const ColorValue& color, RgbColor* rgb) const = 0;
    virtual void GetCmyk(const ColorValue& color, CmykColor* cmyk) const = 0;
    // The number of ColorValue entries a colour in this space uses. Pattern reports 0, Indexed and
    // Separation report 1, and DeviceN reports the number of colorant names.
    virtual int GetComponentCount() const = 0;
    // The colour that selecting the space sets.
    virtual void GetDefaultColor(ColorValue* color) const = 0;
    // For images without /Decode: per component the value of sample 0 and the
    // width covered by samples 0..maxImagePixel.
    virtual void GetDefaultRanges(double* decodeLow, double* decodeRange, int maxImagePixel) const;
    // The base class reports every space as marking. Only Separation and DeviceN override this,
    // returning a flag they store.
    virtual bool IsNonMarking() const { return false; }

    // Process colorants touched when painting in the space: bit 0 cyan,
    // 1 magenta, 2 yellow, 3 black.
    uint32_t GetOverprintMask() const { return overprintMask_; }

protected:
    // 0x0f sets all four bits, so by default a space counts as touching cyan, magenta, yellow and
    // black. The field is protected, so subclasses can narrow it.
    uint32_t overprintMask_ = 0x0f;
};

class GfxDeviceGrayColorSpace : public GfxColorSpace {
public:
    std::unique_ptr<GfxColorSpace> Copy() const override;
    GfxColorSpaceMode GetMode() const override { return csDeviceGray; }
    void GetGray(const ColorValue& color, ColorComponent* gray) const override;
    void GetRgb(const ColorValue& color, RgbColor* rgb) const override;
    void GetCmyk(const ColorValue& color, CmykColor* cmyk) const override;
    int GetComponentCount() const override { return 1; }
    void GetDefaultColor(ColorValue* color) const override;
};

// CalGray overrides none of the conversions, so it converts exactly as DeviceGray does. The
// calibration fields below are stored but not read by any code shown here.
class GfxCalGrayColorSpace : public GfxDeviceGrayColorSpace {
public:
    static std::unique_ptr<GfxColorSpace> Parse(const PdfObject* arr);
    std::unique_ptr<GfxColorSpace> Copy() const override;
    GfxColorSpaceMode GetMode() const override { return csCalGray; }

    // The defaults are a white point of (1,1,1) and a black point of (0,0,0), with gamma 1.
    double whiteX = 1, whiteY = 1, whiteZ = 1;
    double blackX = 0, blackY = 0, blackZ = 0;
    double gamma = 1;
};

// DeviceRGB always has three components.
class GfxDeviceRGBColorSpace : public GfxColorSpace {
public:
    std::unique_ptr<GfxColorSpace> Copy() const override;
    GfxColorSpaceMode GetMode() const override { return csDeviceRGB; }
    void GetGray(const ColorValue& color, ColorComponent* gray) const override;
    void GetRgb(const ColorValue& color, RgbColor* rgb) const override;
    void GetCmyk(const ColorValue& color, CmykColor* cmyk) const override;
    int GetComponentCount() const override { return 3; }
    void GetDefaultColor(ColorValue* color) const override;
};

// Of the conversions, only GetGray is overridden here. GetRgb and GetCmyk are inherited from
// DeviceRGB.
class GfxCalRGBColorSpace : public GfxDeviceRGBColorSpace {
public:
    static std::unique_ptr<GfxColorSpace> Parse(const PdfObject* arr);
    std::unique_ptr<GfxColorSpace> Copy() const override;
    GfxColorSpaceMode GetMode() const override { return csCalRGB; }
    void GetGray(const ColorValue& color, ColorComponent* gray) const override;

    double whiteX = 1, whiteY = 1, whiteZ = 1;
    double blackX = 0, blackY = 0, blackZ = 0;
    double gammaR = 1, gammaG = 1, gammaB = 1;
    // The nine matrix entries start as the identity, with 1 at positions 0, 4 and 8 and 0
    // elsewhere.
    double mat[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
};

// DeviceCMYK always has four components, one for each colorant bit in the overprint mask.
class GfxDeviceCMYKColorSpace : public GfxColorSpace {
public:
    std::unique_ptr<GfxColorSpace> Copy() const override;
    GfxColorSpaceMode GetMode() const override { return csDeviceCMYK; }
    void GetGray(const ColorValue& color, ColorComponent* gray) const override;
    void GetRgb(const ColorValue& color, RgbColor* rgb) const override;
    void GetCmyk(const ColorValue& color, CmykColor* cmyk) const override;
    int GetComponentCount() const override { return 4; }
    void GetDefaultColor(ColorValue* color) const override;
};

// Lab overrides GetDefaultRanges because its second and third components are not confined to 0..1.
// Their limits default to -100..100 and are held in aMin/aMax and bMin/bMax.
class GfxLabColorSpace : public GfxColorSpace {
public:
    static std::unique_ptr<GfxColorSpace> Parse(const PdfObject* arr);
    std::unique_ptr<GfxColorSpace> Copy() const override;
    GfxColorSpaceMode GetMode() const override { return csLab; }
    void GetGray(const ColorValue& color, ColorComponent* gray) const override;
    void GetRgb(const ColorValue& color, RgbColor* rgb) const override;
    void GetCmyk(const ColorValue& color, CmykColor* cmyk) const override;
    int GetComponentCount() const override { return 3; }
    void GetDefaultColor(ColorValue* color) const override;
    void GetDefaultRanges(double* decodeLow, double* decodeRange, int maxImagePixel) const override;

    double whiteX = 1, whiteY = 1, whiteZ = 1;
    double blackX = 0, blackY = 0, blackZ = 0;
    double aMin = -100, aMax = 100, bMin = -100, bMax = 100;
    double kr = 1, kg = 1, kb = 1;
};

// The component count comes from the constructor's n and is not tied to the four-entry range
// arrays. The alternate space is owned here and is reachable read-only through GetAlternate.
class GfxICCBasedColorSpace : public GfxColorSpace {
public:
    GfxICCBasedColorSpace(int n, std::unique_ptr<GfxColorSpace> alt, int refNum, int refGen);
    static std::unique_ptr<GfxColorSpace> Parse(const PdfObject* arr, int depth);
    std::unique_ptr<GfxColorSpace> Copy() const override;
    GfxColorSpaceMode GetMode() const override { return csICCBased; }
    void GetGray(const ColorValue& color, ColorComponent* gray) const override;
    void GetRgb(const ColorValue& color, RgbColor* rgb) const override;
    void GetCmyk(const ColorValue& color, CmykColor* cmyk) const override;
    int GetComponentCount() const override { return nComps_; }
    void GetDefaultColor(ColorValue* color) const override;
    void GetDefaultRanges(double* decodeLow, double* decodeRange, int maxImagePixel) const override;

    const GfxColorSpace* GetAlternate() const { return alt_.get(); }
    // Both range accessors index the fixed four-entry arrays without checking, so i must lie in
    // 0..3 and below GetComponentCount().
    double GetRangeMin(int i) const { return rangeMin_[i]; }
    double GetRangeMax(int i) const { return rangeMax_[i]; }
    // These return the two numbers given to the constructor unchanged.
    int GetRefNum() const { return refNum_; }
    int GetRefGen() const { return refGen_; }

private:
    int nComps_;
    std::unique_ptr<GfxColorSpace> alt_;
    // Unless changed, each of the four component ranges is 0..1.
    double rangeMin_[4] = {0, 0, 0, 0};
    double rangeMax_[4] = {1, 1, 1, 1};
    int refNum_;
    int refGen_;
};

// An Indexed colour is a single index into lookup_. The index selects a row of base-component
// bytes that MapColorToBase turns into a colour of base_.
class GfxIndexedColorSpace : public GfxColorSpace {
public:
    GfxIndexedColorSpace(std::unique_ptr<GfxColorSpace> base, int indexHigh);
    static std::unique_ptr<GfxColorSpace> Parse(const PdfObject* arr, int depth);
    std::unique_ptr<GfxColorSpace> Copy() const override;
    GfxColorSpaceMode GetMode() const override { return csIndexed; }
    void GetGray(const ColorValue& color, ColorComponent* gray) const override;
    void GetRgb(const ColorValue& color, RgbColor* rgb) const override;
    void GetCmyk(const ColorValue& color, CmykColor* cmyk) const override;
    int GetComponentCount() const override { return 1; }
    void GetDefaultColor(ColorValue* color) const override;
    void GetDefaultRanges(double* decodeLow, double* decodeRange, int maxImagePixel) const override;

    const GfxColorSpace* GetBase() const { return base_.get(); }
    int GetIndexHigh() const { return indexHigh_; }
    // (indexHigh + 1) × base component count bytes.
    const unsigned char* GetLookup() const { return lookup_.data(); }
    // The base colour of an index colour; the index is clamped to 0..indexHigh.
    const ColorValue* MapColorToBase(const ColorValue& color, ColorValue* baseColor) const;

private:
    std::unique_ptr<GfxColorSpace> base_;
    int indexHigh_;
    // Holds (indexHigh_ + 1) rows, each with one byte per base component. For example, indexHigh_
    // 255 over an RGB base gives 768 bytes.
    std::vector<unsigned char> lookup_;
};

// A Separation colour is a single tint. The alternate space and the function are owned here.
class GfxSeparationColorSpace : public GfxColorSpace {
public:
    GfxSeparationColorSpace(std::string name, std::unique_ptr<GfxColorSpace> alt,
                            std::unique_ptr<Function> func);
    // The copy constructor and destructor are declared out of line because Function is only
    // forward-declared here. The destructor of std::unique_ptr<Function> needs the complete type
    // where it is instantiated.
    GfxSeparationColorSpace(const GfxSeparationColorSpace& other);
    ~GfxSeparationColorSpace() override;
    static std::unique_ptr<GfxColorSpace> Parse(const PdfObject* arr, int depth);
    std::unique_ptr<GfxColorSpace> Copy() const override;
    GfxColorSpaceMode GetMode() const override { return csSeparation; }
    void GetGray(const ColorValue& color, ColorComponent* gray) const override;
    void GetRgb(const ColorValue& color, RgbColor* rgb) const override;
    void GetCmyk(const ColorValue& color, CmykColor* cmyk) const override;
    int GetComponentCount() const override { return 1; }
    void GetDefaultColor(ColorValue* color) const override;
    bool IsNonMarking() const override { return nonMarking_; }

    const std::string& GetName() const { return name_; }
    const GfxColorSpace* GetAlternate() const { return alt_.get(); }
    const Function* GetFunction() const { return func_.get(); }

private:
    void ToAlternate(const ColorValue& color, ColorValue* altColor) const;

    std::string name_;
    std::unique_ptr<GfxColorSpace> alt_;
    std::unique_ptr<Function> func_;
    // The value IsNonMarking returns.
    bool nonMarking_;
};

// A DeviceN colour has one component per colorant name. The names, the alternate space and the
// function are owned, like those of Separation.
class GfxDeviceNColorSpace : public GfxColorSpace {
public:
    // 32 is the most colorants this class names as its limit.
    static constexpr int kMaxComponents = 32;

    GfxDeviceNColorSpace(std::vector<std::string> names, std::unique_ptr<GfxColorSpace> alt,
                         std::unique_ptr<Function> func);
    // Declared out of line for the same reason as Separation's: Function is incomplete in this
    // header.
    GfxDeviceNColorSpace(const GfxDeviceNColorSpace& other);
    ~GfxDeviceNColorSpace() override;
    static std::unique_ptr<GfxColorSpace> Parse(const PdfObject* arr, int depth);
    std::unique_ptr<GfxColorSpace> Copy() const override;
    GfxColorSpaceMode GetMode() const override { return csDeviceN; }
    void GetGray(const ColorValue& color, ColorComponent* gray) const override;
    void GetRgb(const ColorValue& color, RgbColor* rgb) const override;
    void GetCmyk(const ColorValue& color, CmykColor* cmyk) const override;
    int GetComponentCount() const override { return static_cast<int>(names_.size()); }
    void GetDefaultColor(ColorValue* color) const override;
    bool IsNonMarking() const override { return nonMarking_; }

    // names_ is indexed unchecked, so i must lie in 0..GetComponentCount()-1.
    const std::string& GetColorantName(int i) const { return names_[i]; }
    const GfxColorSpace* GetAlternate() const { return alt_.get(); }
    const Function* GetFunction() const { return func_.get(); }

private:
    void ToAlternate(const ColorValue& color, ColorValue* altColor) const;

    std::vector<std::string> names_;
    std::unique_ptr<GfxColorSpace> alt_;
    std::unique_ptr<Function> func_;
    bool nonMarking_;
};

// A pattern space carries no colour components of its own. Any colour a pattern needs belongs to
// the underlying space, which may be absent.
class GfxPatternColorSpace : public GfxColorSpace {
public:
    explicit GfxPatternColorSpace(std::unique_ptr<GfxColorSpace> under);
    static std::unique_ptr<GfxColorSpace> Parse(const PdfObject* arr, int depth);
    std::unique_ptr<GfxColorSpace> Copy() const override;
    GfxColorSpaceMode GetMode() const override { return csPattern; }
    void GetGray(const ColorValue& color, ColorComponent* gray) const override;
    void GetRgb(const ColorValue& color, RgbColor* rgb) const override;
    void GetCmyk(const ColorValue& color, CmykColor* cmyk) const override;
    // Zero components: a colour selected in this space has no numeric entries here.
    int GetComponentCount() const override { return 0; }
    void GetDefaultColor(ColorValue* color) const override;
    void GetDefaultRanges(double* decodeLow, double* decodeRange, int maxImagePixel) const override;

    // The space of uncoloured patterns' colours; null when absent.
    const GfxColorSpace* GetUnder() const { return under_.get(); }

private:
    std::unique_ptr<GfxColorSpace> under_;
};
