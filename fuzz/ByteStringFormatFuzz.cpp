// The numbered-placeholder formatter and the byte string's edits on arbitrary
// input: no crash, no unbounded output, no hang.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "pdf/core/ByteString.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Layout: 8 bytes of argument material, then the format text.
    uint8_t raw[8] = {};
    size_t head = size < 8 ? size : 8;
    std::memcpy(raw, data, head);
    int64_t i64;
    std::memcpy(&i64, raw, 8);
    double d;
    std::memcpy(&d, raw, 8);
    std::string format(reinterpret_cast<const char*>(data + head), size - head);

    ByteString text(format.c_str());
    std::unique_ptr<ByteString> out(ByteString::Format(
        format.c_str(), static_cast<int>(i64), i64, static_cast<unsigned>(i64), d,
        static_cast<char>(raw[0]), "text", &text, static_cast<short>(i64), static_cast<float>(d)));
    if (out->GetLength() > (1 << 22)) __builtin_trap();
    if (out->GetCString()[out->GetLength()] != 0) __builtin_trap();

    // Edits driven by the same bytes.
    ByteString s(format.data(), static_cast<int>(format.size()), 0);
    s.InsertCString(static_cast<int>(raw[1]) - 8, "ab");
    s.Erase(static_cast<int>(raw[2]) - 8, static_cast<int>(raw[3]) - 8);
    s.AppendString(&s);
    s.UpperCase();
    ByteString t(format.c_str());
    (void)s.Compare(&t);
    (void)s.CompareCString(format.c_str());
    return 0;
}
