// Shading and pattern parsing with every colour question the interpreter
// asks: byte 0 picks a pattern or a shading; the rest is the object (a stream
// for mesh shadings).
#include <cstddef>
#include <cstdint>
#include <memory>

#include "fuzz/GraphicsFuzzInput.h"
#include "pdf/graphics/GfxPattern.h"
#include "pdf/graphics/GfxShading.h"

namespace {

// Asks the colour question that fits the shading's type at fixed points, then copies the shading;
// any type other than 1 to 5 is read as a patch mesh.
void Exercise(const GfxShading& s) {
    ColorValue c;
    switch (s.GetType()) {
        case 1:
            static_cast<const GfxFunctionShading&>(s).GetColor(0.5, 0.25, &c);
            break;
        case 2:
            static_cast<const GfxAxialShading&>(s).GetColor(0.5, &c);
            break;
        case 3:
            static_cast<const GfxRadialShading&>(s).GetColor(0.5, &c);
            break;
        case 4:
        case 5: {
            auto& t = static_cast<const GfxGouraudTriangleShading&>(s);
            // Reads at most 4096 triangles, which bounds the time spent on each input.
            for (int i = 0; i < t.GetTriangleCount() && i < 4096; ++i) {
                double x[3], y[3];
                ColorValue cv[3];
                t.GetTriangle(i, &x[0], &y[0], &cv[0], &x[1], &y[1], &cv[1], &x[2], &y[2], &cv[2]);
            }
            break;
        }
        default: {
            auto& m = static_cast<const GfxPatchMeshShading&>(s);
            for (int i = 0; i < m.GetPatchCount(); ++i) (void)m.GetPatch(i).color[1][1].c[0];
            break;
        }
    }
    // The copy is released when the function returns; only its type is read.
    std::unique_ptr<GfxShading> copy = s.Copy();
    (void)copy->GetType();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    GraphicsFuzzInput input(data, size, 1);
    // An odd byte 0 parses a pattern; only type 2 carries a shading to exercise, and the pattern's
    // copy is released at the end of the scope.
    if (input.Param(0) & 1) {
        std::unique_ptr<GfxPattern> p = GfxPattern::Parse(input.Object());
        if (p) {
            std::unique_ptr<GfxPattern> copy = p->Copy();
            if (p->GetType() == 2) Exercise(*static_cast<GfxShadingPattern&>(*p).GetShading());
        }
        return 0;
    }
    // An even byte 0 parses the object directly as a shading.
    std::unique_ptr<GfxShading> s = GfxShading::Parse(input.Object());
    if (s) Exercise(*s);
    return 0;
}
