// A CFF (Type 1C) font program, parsed far enough for its name, charset and
// built-in encoding: INDEXes, the Top DICT, Private DICTs, FDSelect, charset
// and encoding. No charstrings are read.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "pdf/graphics/FoFiBase.h"

class FoFiType1C : public FoFiBase {
public:
    // Parses data that the caller keeps; null when the program does not parse.
    static std::unique_ptr<FoFiType1C> Make(const unsigned char* data, int length);
    // Reads and parses a whole file; null on failure.
    static std::unique_ptr<FoFiType1C> Load(const char* path);

    // The font name; null when the program has none.
    const char* GetName() const { return hasName_ ? name_.c_str() : nullptr; }
    // 256 glyph names (null where none); null for CID-keyed and synthetic fonts.
    const char* const* GetEncoding() const { return encoding_; }
    bool IsCidKeyed() const { return topDict_.firstOp == 0x0C1E; }
    int GetGlyphCount() const { return glyphCount_; }
    const double* GetFontMatrix() const { return topDict_.fontMatrix; }

private:
    struct Index {
        int64_t pos = 0;
        int count = 0;
        int offSize = 0;
        int64_t dataStart = 0;  // the byte before the first object
        int64_t end = 0;
    };
    struct Operand {
        bool isNumber;
        bool isReal;
        double value;
        int op;
    };
    struct TopDict {
        int firstOp = -1;
        double fontMatrix[6] = {0.001, 0, 0, 0.001, 0, 0};
        bool hasFontMatrix = false;
        int64_t charsetOffset = 0;
        int64_t encodingOffset = 0;
        int64_t charStringsOffset = 0;
        int64_t privateSize = 0;
        int64_t privateOffset = 0;
        int64_t fdArrayOffset = 0;
        int64_t fdSelectOffset = 0;
    };

    FoFiType1C(const unsigned char* data, int length, bool owns);
    bool Parse();
    bool ReadIndex(int64_t pos, Index* index);
    bool GetIndexObject(const Index& index, int i, int64_t* pos, int* length);
    // Reads one DICT into the operand stack, calling onOp for each operator.
    template <typename OnOp>
    bool ReadDict(int64_t pos, int length, OnOp onOp);
    bool ReadOperand(int64_t* pos, int64_t end, Operand* out);
    bool ReadPrivateDict(int64_t offset, int64_t size);
    bool ReadFdSelect();
    bool ReadCharset();
    bool ReadEncoding();
    std::string GetString(int sid);
    // The glyph's SID, or -1 when the charset does not reach that far.
    int GlyphSid(int glyph) const;

    bool hasName_ = false;
    std::string name_;
    Index nameIndex_, topDictIndex_, stringIndex_, gsubrIndex_, charStringsIndex_;
    TopDict topDict_;
    int glyphCount_ = 0;
    int gsubrBias_ = 0;
    std::vector<unsigned char> fdSelect_;
    std::vector<unsigned short> ownedCharset_;
    const unsigned short* charset_ = nullptr;
    int charsetLength_ = 0;
    const char* const* encoding_ = nullptr;
    std::vector<std::string> encodingNames_;
    std::vector<const char*> ownedEncoding_;
    std::vector<Operand> stack_;
};
