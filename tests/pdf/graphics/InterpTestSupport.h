// Test support for the content interpreter: a PDF assembled in memory from
// object texts, and an output device that records the calls it receives.
#pragma once

#include <charconv>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "pdf/core/ByteString.h"
#include "pdf/core/DocCatalog.h"
#include "pdf/core/MemStream.h"
#include "pdf/core/PdfDocument.h"
#include "pdf/core/PdfPage.h"
#include "pdf/core/Stream.h"
#include "pdf/graphics/GraphicsState.h"
#include "pdf/graphics/ImageColorMap.h"
#include "pdf/graphics/OutputDev.h"

// A number rounded to thousandths, written without the process locale.
inline std::string Num(double v) {
    // Rounds to three decimals by scaling to thousandths: 0.12345 becomes 123.45, rounds to 123
    // and comes back as 0.123, so small float noise in transforms does not change the recorded
    // text.
    double r = std::round(v * 1000) / 1000;
    // Negative zero compares equal to 0, so assigning a literal zero replaces it; for example,
    // -0.0004 rounds to -0 and is then printed as "0".
    if (r == 0) r = 0;  // no "-0"
    char buf[64];
    // to_chars with no format writes the shortest text that reads back to the same double, with no
    // locale. So 2.0 prints as "2" and 0.5 as "0.5", and 64 bytes is more than any double needs.
    auto res = std::to_chars(buf, buf + sizeof buf, r);
    return std::string(buf, res.ptr);
}

// Reads exactly six entries from m, which must hold at least six. The identity gives "[1 0 0 1 0
// 0]".
inline std::string Matrix(const double* m) {
    std::string s = "[";
    for (int i = 0; i < 6; ++i) s += (i ? " " : "") + Num(m[i]);
    return s + "]";
}

// Objects are numbered from 1 in the order given; object 1 must be the catalog.
class MemoryPdf {
public:
    // Each offset is taken before its object is appended, so offsets[i] is the byte position of
    // "i+1 0 obj". The xref written below depends on this.
    explicit MemoryPdf(const std::vector<std::string>& objects) {
        bytes_ = "%PDF-1.7\n";
        std::vector<size_t> offsets;
        for (size_t i = 0; i < objects.size(); ++i) {
            offsets.push_back(bytes_.size());
            bytes_ += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
        }
        size_t xref = bytes_.size();
        // The count is objects.size() + 1 because entry 0 is the free head with generation 65535.
        // Every entry, including this one, is exactly 20 bytes: ten digits, a space, five digits,
        // a space, a letter, a space and a newline.
        bytes_ += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
        for (size_t off : offsets) {
            std::string n = std::to_string(off);
            // Zero-pads the offset to ten digits; an offset of 9 becomes "0000000009 00000 n ".
            bytes_ += std::string(10 - n.size(), '0') + n + " 00000 n \n";
        }
        // /Root 1 0 R is why object 1 must be the catalog, and startxref gives the xref's byte
        // offset captured before it was written.
        bytes_ += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
                  " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
        PdfObject none;
        none.InitNull();
        doc_ = std::make_unique<PdfDocument>(
            new MemStream(bytes_.data(), 0, static_cast<uint32_t>(bytes_.size()), &none), nullptr,
            nullptr);
    }
    PdfDocument* Doc() { return doc_.get(); }
    PdfPage* Page(int n) { return doc_->GetCatalog()->GetPage(n); }

    // A stream object text with its /Length.
    static std::string StreamObj(const std::string& dictBody, const std::string& data) {
        // /Length counts only the data bytes, between "stream\n" and the newline before
        // "endstream"; data "BT ET" gets /Length 5.
        return "<< " + dictBody + " /Length " + std::to_string(data.size()) + " >>\nstream\n" +
               data + "\nendstream";
    }

private:
    // Declared before doc_, so it is destroyed after doc_, and the buffer whose data() went to the
    // MemStream outlives the document.
    std::string bytes_;
    std::unique_ptr<PdfDocument> doc_;
};

// Records calls as short texts; overrides the image calls only when asked,
// so that the base class's defaults are what a plain device gets.
class RecordingDev : public OutputDev {
public:
    // drawChar and charCount are what UsesDrawChar and NeedsCharCount return. overrideImages
    // governs only the masked and soft-masked image calls; DrawImage and DrawImageMask always
    // record and then forward to the base class.
    bool drawChar = false;
    bool charCount = false;
    bool overrideImages = true;
    std::vector<std::string> calls;

    bool IsUpsideDown() override { return true; }
    bool UsesDrawChar() override { return drawChar; }
    bool InterpretsType3Glyphs() override { return false; }
    bool NeedsCharCount() override { return charCount; }

    void StartPage(int n, GraphicsState*) override {
        calls.push_back("StartPage " + std::to_string(n));
    }
    void EndPage() override { calls.push_back("EndPage"); }
    void Flush() override { calls.push_back("Flush"); }
    void SaveState(GraphicsState*) override { calls.push_back("SaveState"); }
    void RestoreState(GraphicsState*) override { calls.push_back("RestoreState"); }
    void UpdateTransform(GraphicsState*, double a, double b, double c, double d, double e,
                         double f) override {
        // Packs the six coefficients for Matrix, giving text such as "UpdateTransform [1 0 0 1 0
        // 0]".
        double m[6] = {a, b, c, d, e, f};
        calls.push_back("UpdateTransform " + Matrix(m));
    }
    void Stroke(GraphicsState*) override { calls.push_back("Stroke"); }
    void Fill(GraphicsState*) override { calls.push_back("Fill"); }
    void EoFill(GraphicsState*) override { calls.push_back("EoFill"); }
    void Clip(GraphicsState*) override { calls.push_back("Clip"); }
    void EoClip(GraphicsState*) override { calls.push_back("EoClip"); }
    void DrawString(GraphicsState*, const ByteString* s) override {
        // Builds the text with an explicit length so zero bytes in the string are kept; a null
        // string records "DrawString " with nothing after it.
        calls.push_back("DrawString " +
                        std::string(s ? s->GetCString() : "", s ? s->GetLength() : 0));
    }
    void DrawChar(GraphicsState*, double, double, double, double, double, double, uint32_t code,
                  int, const uint32_t*, int) override {
        calls.push_back("DrawChar " + std::to_string(code));
    }
    void AddCharCount(int n) override { calls.push_back("AddCharCount " + std::to_string(n)); }
    void UpdateFont(GraphicsState*) override { calls.push_back("UpdateFont"); }
    void DrawImageMask(GraphicsState* st, PdfObject* ref, Stream* str, int w, int h, bool invert,
                       bool inl) override {
        // The matrix is the state's transform at the moment of the call. An indirect image object
        // 7, 8 by 2, inverted, records "DrawImageMask 7R 8x2 invert [...]" before the base class
        // runs.
        calls.push_back("DrawImageMask " + Ref(ref) + " " + std::to_string(w) + "x" +
                        std::to_string(h) + (invert ? " invert" : "") + (inl ? " inline" : "") +
                        " " + Matrix(st->GetTransform()));
        OutputDev::DrawImageMask(st, ref, str, w, h, invert, inl);
    }
    void DrawImage(GraphicsState* st, PdfObject* ref, Stream* str, int w, int h, ImageColorMap* map,
                   const int* maskColors, bool inl) override {
        std::string key;
        // Reads 2 * component count entries from maskColors, so an image with 3 components appends
        // six numbers after " key".
        if (maskColors) {
            key = " key";
            for (int i = 0; i < 2 * map->GetComponentCount(); ++i)
                key += " " + std::to_string(maskColors[i]);
        }
        calls.push_back("DrawImage " + Ref(ref) + " " + std::to_string(w) + "x" +
                        std::to_string(h) + " bpc" + std::to_string(map->GetBits()) +
                        (inl ? " inline" : "") + key + " " + Matrix(st->GetTransform()));
        OutputDev::DrawImage(st, ref, str, w, h, map, maskColors, inl);
    }
    void DrawMaskedImage(GraphicsState* st, PdfObject* ref, Stream* str, int w, int h,
                         ImageColorMap* map, Stream* ms, int mw, int mh, bool mi) override {
        // Records nothing here, so the calls the base class's default makes are what the test
        // sees.
        if (!overrideImages)
            return OutputDev::DrawMaskedImage(st, ref, str, w, h, map, ms, mw, mh, mi);
        calls.push_back("DrawMaskedImage " + Ref(ref) + " mask " + std::to_string(mw) + "x" +
                        std::to_string(mh));
    }
    void DrawSoftMaskedImage(GraphicsState* st, PdfObject* ref, Stream* str, int w, int h,
                             ImageColorMap* map, Stream* ms, int mw, int mh,
                             ImageColorMap* mm) override {
        if (!overrideImages)
            return OutputDev::DrawSoftMaskedImage(st, ref, str, w, h, map, ms, mw, mh, mm);
        calls.push_back("DrawSoftMaskedImage " + Ref(ref) + " smask " + std::to_string(mw) + "x" +
                        std::to_string(mh));
    }
    void BeginTransparencyGroup(GraphicsState*, const double* box, GfxColorSpace*, bool isolated,
                                bool knockout, bool forSoftMask) override {
        // Reads four entries from box, and each flag word appears only when its flag is true.
        calls.push_back("BeginTransparencyGroup " + Num(box[0]) + " " + Num(box[1]) + " " +
                        Num(box[2]) + " " + Num(box[3]) + (isolated ? " isolated" : "") +
                        (knockout ? " knockout" : "") + (forSoftMask ? " softmask" : ""));
    }
    void EndTransparencyGroup(GraphicsState*) override { calls.push_back("EndTransparencyGroup"); }
    void PaintTransparencyGroup(GraphicsState*, const double*) override {
        calls.push_back("PaintTransparencyGroup");
    }
    void SetSoftMask(GraphicsState*, const double*, bool alpha, Function*,
                     const ColorValue*) override {
        // Only the alpha flag is kept; the function and the backdrop colour are not recorded.
        calls.push_back(std::string("SetSoftMask") + (alpha ? " alpha" : " luminosity"));
    }
    void ClearSoftMask(GraphicsState*) override { calls.push_back("ClearSoftMask"); }
    void DrawForm(int num, int gen) override {
        calls.push_back("DrawForm " + std::to_string(num) + " " + std::to_string(gen));
    }

    // The calls whose text starts with prefix.
    std::vector<std::string> Only(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& c : calls) {
            // Compares only the first prefix.size() characters, so an empty prefix matches every
            // call. A prefix also matches longer names: "DrawImage" selects the "DrawImageMask"
            // entries as well.
            if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
        }
        return out;
    }
    // Counts with the same prefix rule, so Count("Fill") does not include "EoFill", but
    // Count("DrawImage") does include the mask calls.
    int Count(const std::string& prefix) const { return static_cast<int>(Only(prefix).size()); }

private:
    // Returns "-" for no object, "12R" for a reference to object 12, and "direct" for an object
    // given inline.
    static std::string Ref(PdfObject* ref) {
        if (!ref) return "-";
        if (ref->IsRef()) return std::to_string(ref->GetRefNum()) + "R";
        return "direct";
    }
};
