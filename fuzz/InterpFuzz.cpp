// Page content against resources that refer to each other: the input is cut
// at 0xFF bytes into the page content, two forms, a tiling pattern's cell, a
// Type 3-like glyph form and an image's data; every resource dictionary names
// all of them, so forms draw forms and patterns, soft masks run forms, and so
// on. The page runs under a small work budget with a device that keeps every
// default (inline image data is consumed by the defaults).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FuzzRun.h"
#include "pdf/core/DocCatalog.h"
#include "pdf/core/LibraryError.h"
#include "pdf/core/MemStream.h"
#include "pdf/core/PdfDocument.h"
#include "pdf/core/Stream.h"
#include "pdf/graphics/OutputDev.h"
#include "pdf/graphics/PageDisplay.h"

namespace {

class PlainDev : public OutputDev {
public:
    explicit PlainDev(uint8_t flags) : flags_(flags) {}
    bool IsUpsideDown() override { return flags_ & 1; }
    bool UsesDrawChar() override { return flags_ & 2; }
    bool InterpretsType3Glyphs() override { return false; }
    bool NeedsCharCount() override { return flags_ & 4; }
    bool UsesTilingPatternFill() override { return flags_ & 8; }
    bool NeedsNonText() override { return !(flags_ & 16); }

private:
    uint8_t flags_;
};

std::string StreamObj(const std::string& dict, const std::string& data) {
    return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
           "\nendstream";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 65536) return 0;
    FuzzRun run(1u << 20);
    const uint8_t flags = data[0];
    std::vector<std::string> parts(6);
    size_t part = 0;
    for (size_t i = 1; i < size; ++i) {
        if (data[i] == 0xFF && part + 1 < parts.size()) {
            ++part;
        } else {
            parts[part] += static_cast<char>(data[i]);
        }
    }
    const std::string res =
        "/Resources << /XObject << /X1 5 0 R /X2 6 0 R /Im 9 0 R >> /Pattern << /P 7 0 R >> "
        "/ExtGState << /G 8 0 R >> /Properties << /O 10 0 R >> /ColorSpace << /C [/Indexed "
        "/DeviceRGB 1 <000000ffffff>] >> >>";
    std::vector<std::string> objs = {
        "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [10 0 R] /D << /OFF [10 0 R] >> >> "
        ">>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Rotate 90 " + res +
            " /Contents 4 0 R >>",
        StreamObj("", parts[0]),
        StreamObj("/Subtype /Form /BBox [0 0 100 100] /Matrix [0.5 0 0 0.5 3 3] " + res, parts[1]),
        StreamObj(
            "/Subtype /Form /BBox [0 0 10 10] /Group << /S /Transparency >> /OC 10 0 R " + res,
            parts[2]),
        StreamObj(
            "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 7 7] /XStep 7 /YStep 7 " + res,
            parts[3]),
        "<< /SMask << /S /Luminosity /G 6 0 R >> /ca 0.5 >>",
        StreamObj("/Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 8 "
                  "/SMask 11 0 R",
                  parts[4]),
        "<< /Type /OCG /Name (x) >>",
        StreamObj("/Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8",
                  parts[5]),
    };
    std::string file = "%PDF-1.7\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objs.size(); ++i) {
        offsets.push_back(file.size());
        file += std::to_string(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
    }
    size_t xref = file.size();
    file += "xref\n0 " + std::to_string(objs.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t off : offsets) {
        std::string n = std::to_string(off);
        file += std::string(10 - n.size(), '0') + n + " 00000 n \n";
    }
    file += "trailer\n<< /Size " + std::to_string(objs.size() + 1) +
            " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    PdfDocument doc(new MemStream(file.data(), 0, uint32_t(file.size()), nullptr), nullptr,
                    nullptr);
    if (!doc.IsOk()) return 0;
    PdfPage* page = doc.GetCatalog()->GetPage(1);
    if (!page) return 0;
    PlainDev dev(flags);
    DisplayPage(page, &dev, 72, 72, (flags >> 5) * 90, (flags & 0x80) != 0, true, false, nullptr,
                nullptr, nullptr, nullptr, 200000);
    return 0;
}
