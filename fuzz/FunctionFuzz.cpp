// Function parsing and evaluation: bytes 0-3 choose the inputs; the rest is
// the function object (a stream for sampled and calculator functions).
#include <cstddef>
#include <cstdint>
#include <memory>

#include "fuzz/GraphicsFuzzInput.h"
#include "pdf/graphics/Function.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    GraphicsFuzzInput input(data, size, 4);
    std::unique_ptr<Function> f = Function::Parse(input.Object(), 0);
    if (!f) return 0;
    double in[kMaxFunctionInputs];
    double out[kMaxFunctionOutputs];
    for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < kMaxFunctionInputs; ++i) {
            in[i] = (static_cast<int>(input.Param((i + round) % 4)) - 64) / 64.0;
        }
        f->Transform(in, out);
    }
    std::unique_ptr<Function> copy = f->Copy();
    copy->Transform(in, out);
    return 0;
}
