// Undoes PNG row prediction and TIFF predictor 2 on the output of an LZW or
// Flate decoder, one row at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "pdf/core/RunAllocator.h"

class Stream;

class RowPredictor {
public:
    // source is the owning decoder, read through getRawChar.
    RowPredictor(Stream* source, int predictor, int width, int components, int bits);

    // False when the parameters cannot describe a row; the decoder then drops
    // the predictor and delivers its bytes as they are.
    bool IsOk() const { return ok_; }

    int ReadByte() {
        if (readIndex_ >= rowLength_ && !NextRow()) return -1;
        return row_[readIndex_++];
    }
    int PeekByte() {
        if (readIndex_ >= rowLength_ && !NextRow()) return -1;
        return row_[readIndex_];
    }
    // Starts over with an empty previous row (the decoder's reset).
    void Restart();
    // True once a row was cut short by the end of the data.
    bool RowWasCut() const { return rowWasCut_; }
    int Predictor() const { return predictor_; }

private:
    bool NextRow();
    void UndoTiffPredictor();

    Stream* source_;
    int predictor_;
    int components_;
    int bits_;
    int valuesPerRow_ = 0;
    int bytesPerPixel_ = 0;
    int rowLength_ = 0;
    RunVector<uint8_t> row_;
    RunVector<uint8_t> previous_;
    int readIndex_ = 0;
    bool ok_ = false;
    bool rowWasCut_ = false;
};
