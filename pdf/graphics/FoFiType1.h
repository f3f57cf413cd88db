// A Type 1 font program (PFA text or PFB segments), read only as far as its
// font name, built-in encoding and font matrix.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "pdf/graphics/FoFiBase.h"

class FoFiType1 : public FoFiBase {
public:
    // A parser over data that the caller keeps; never null.
    static std::unique_ptr<FoFiType1> Make(const unsigned char* data, int length);
    // Reads the whole file; null when it cannot be read.
    static std::unique_ptr<FoFiType1> Load(const char* path);

    // The FontName; null when none was found.
    const char* GetName();
    // 256 glyph names (null where none), or null when the program has no
    // encoding the parser understands.
    const char* const* GetEncoding();
    const double* GetFontMatrix() {
        Parse();
        return fontMatrix_;
    }

private:
    FoFiType1(const unsigned char* data, int length, bool owns);
    void UndoPfb();
    void Parse();
    // Reads the lines of an "/Encoding 256 array"; answers where parsing goes on.
    int ParseEncodingLines(int pos);
    void ParseDupLine(const char* line);

    bool parsed_ = false;
    bool hasName_ = false;
    std::string name_;
    const char* const* encoding_ = nullptr;
    std::vector<std::string> ownedNames_;
    std::vector<const char*> ownedEncoding_;
    double fontMatrix_[6] = {0.001, 0, 0, 0.001, 0, 0};
};
