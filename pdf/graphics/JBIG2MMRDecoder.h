// MMR (T.6 two-dimensional) coded bitmaps in JBIG2 regions and dictionaries.
#pragma once

#include "pdf/graphics/JBIG2Huffman.h"

class JBIG2Bitmap;

class JBIG2MMRDecoder {
public:
    // errorPos: the position reported with messages.
    explicit JBIG2MMRDecoder(long long errorPos) : errorPos_(errorPos) {}

    // Decodes bitmap's rows (1 = black) from reader. With endOfBlock the
    // 24-bit end-of-block code must follow the last row and is consumed;
    // met where a row would start, it ends the rows early.
    // Answers false when the data was broken (messages reported; what was
    // decoded stays).
    bool Decode(JBIG2BitReader* reader, JBIG2Bitmap* bitmap, bool endOfBlock);

private:
    int ReadRun(JBIG2BitReader* reader, bool black);

    long long errorPos_;
    bool broken_ = false;
};
