// Where the image encoder hands the stream data of one image: the writer's stream path in the
// engine (same operations and numbers as PdfWriter::StreamSink), a buffer in tests.
#pragma once

#include <cstdint>

enum ImageSinkOp : int32_t { ImageSinkBegin = 0, ImageSinkData = 1, ImageSinkEnd = 2 };

class ImageSink {
public:
    virtual ~ImageSink() = default;
    // Begin selects the object (and its encryption key); Data hands bytes, which the sink may
    // change in place (encryption); End closes the stream. The answer is not used.
    virtual int32_t StreamSink(int32_t num, uint8_t* data, int32_t length, int32_t op) = 0;
};
