// A JBIG2 generic-region encoder: the page as one immediate generic region (template 0 with
// the nominal adaptive pixels, arithmetic coding by the MQ coder, no typical prediction),
// framed as the page information, region and end-of-page segments of an embedded stream (what
// PDF's JBIG2Decode reads, no file header). Rows are coded as they arrive; an input 1 bit is a
// JBIG2 1 (black) pixel, so a PDF image of these bits carries /Decode [1 0].
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The MQ arithmetic encoder with its 65,536 adaptive contexts (16-bit template contexts).
class MqEncoder {
public:
    MqEncoder();
    void Encode(uint32_t context, int bit);
    // Ends the code: the final bytes and the 0xFF 0xAC marker.
    void Flush();
    const std::vector<uint8_t>& Bytes() const { return out_; }
    void Reset();

private:
    void ByteOut();
    void RenormE();

    uint32_t a_ = 0x8000, c_ = 0;
    int ct_ = 12;
    bool started_ = false;  // whether out_ holds the byte B (the first byte is virtual)
    std::vector<uint8_t> out_;
    std::vector<uint8_t> index_;  // per context: state index
    std::vector<uint8_t> mps_;    // per context: more probable symbol
};

class Jbig2GenericEncoder {
public:
    bool Setup(int width, int height);
    // One packed row, most significant bit first, ceil(width / 8) bytes.
    bool WriteRow(const uint8_t* row);
    // The embedded stream (segments); valid after every row has been written.
    bool Finish(std::vector<uint8_t>* stream);

private:
    int width_ = 0, height_ = 0, row_ = 0;
    // Three unpacked rows (y - 2, y - 1, y) with 4 blank pixels each side.
    std::vector<uint8_t> rows_[3];
    MqEncoder mq_;
};
