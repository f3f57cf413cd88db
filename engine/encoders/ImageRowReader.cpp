/*
 * Fills each row from the stream in as few ReadBlock calls as the stream allows, zero-pads a short
 * row, and applies the invert flag to the whole padded row. Once the stream ends, every later row
 * is all zero, or all 0xFF when inverted.
 */
#include "engine/encoders/ImageRowReader.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "pdf/core/Stream.h"

ImageRowReader::ImageRowReader(Stream* stream, size_t rowBytes, bool invert)
    : stream_(stream), rowBytes_(rowBytes), invert_(invert) {}

bool ImageRowReader::ReadRow(uint8_t* row) {
    size_t got = 0;
    while (!endedEarly_ && got < rowBytes_) {
        // ReadBlock takes an int, so a single request is capped at INT_MAX bytes.
        const int want = int(std::min<size_t>(rowBytes_ - got, INT_MAX));
        const int n = stream_->ReadBlock(row + got, want);
        if (n <= 0) {
            endedEarly_ = true;
            break;
        }
        got += size_t(n);
    }
    if (got < rowBytes_) std::memset(row + got, 0, rowBytes_ - got);
    if (invert_) {
        for (size_t i = 0; i < rowBytes_; ++i) row[i] = uint8_t(~row[i]);
    }
    return got == rowBytes_;
}

void ImageRowReader::KeepHighBytes(const uint8_t* in, size_t count, uint8_t* out) {
    for (size_t i = 0; i < count; ++i) out[i] = in[2 * i];
}
