#include "engine/encoders/Jbig2GenericEncoder.h"

#include <algorithm>
#include <cstring>

namespace {

struct QeEntry {
    uint16_t qe;
    uint8_t nmps, nlps, swtch;
};

// The probability estimation table of the MQ coder.
const QeEntry kQe[47] = {
    {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},
    {0x0521, 5, 29, 0},  {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},
    {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0}, {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0},
    {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1}, {0x5401, 16, 14, 0},
    {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0},
    {0x1C01, 25, 22, 0}, {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0},
    {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0}, {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0},
    {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0}, {0x02A1, 36, 33, 0},
    {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0},
    {0x0005, 45, 42, 0}, {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
};

void Put32(std::vector<uint8_t>* v, uint32_t x) {
    v->push_back(uint8_t(x >> 24));
    v->push_back(uint8_t(x >> 16));
    v->push_back(uint8_t(x >> 8));
    v->push_back(uint8_t(x));
}

// A segment header: number, type, no referred-to segments, page 1, data length.
void SegmentHeader(std::vector<uint8_t>* v, uint32_t number, uint8_t type, uint32_t length) {
    Put32(v, number);
    v->push_back(type);
    v->push_back(0);
    v->push_back(1);
    Put32(v, length);
}

constexpr int kPad = 4;

}  // namespace

MqEncoder::MqEncoder() {
    Reset();
}

void MqEncoder::Reset() {
    a_ = 0x8000;
    c_ = 0;
    ct_ = 12;
    started_ = false;
    out_.clear();
    index_.assign(65536, 0);
    mps_.assign(65536, 0);
}

void MqEncoder::ByteOut() {
    // out_.back() is the byte B; before the first byte out, B is a virtual 0 that never
    // receives a carry (the code value is below 2^27 at the first byte out).
    if (started_ && out_.back() == 0xFF) {
        out_.push_back(uint8_t(c_ >> 20));
        c_ &= 0xFFFFF;
        ct_ = 7;
        return;
    }
    if (c_ < 0x8000000) {
        out_.push_back(uint8_t(c_ >> 19));
        c_ &= 0x7FFFF;
        ct_ = 8;
    } else {
        if (started_) ++out_.back();
        if (started_ && out_.back() == 0xFF) {
            c_ &= 0x7FFFFFF;
            out_.push_back(uint8_t(c_ >> 20));
            c_ &= 0xFFFFF;
            ct_ = 7;
        } else {
            out_.push_back(uint8_t(c_ >> 19));
            c_ &= 0x7FFFF;
            ct_ = 8;
        }
    }
    if (!started_) {
        // The first real byte follows the virtual one.
        started_ = true;
    }
}

void MqEncoder::RenormE() {
    do {
        a_ <<= 1;
        c_ <<= 1;
        if (--ct_ == 0) ByteOut();
    } while ((a_ & 0x8000) == 0);
}

void MqEncoder::Encode(uint32_t cx, int bit) {
    const QeEntry& e = kQe[index_[cx]];
    const uint32_t qe = e.qe;
    if (bit == mps_[cx]) {
        a_ -= qe;
        if ((a_ & 0x8000) == 0) {
            if (a_ < qe)
                a_ = qe;
            else
                c_ += qe;
            index_[cx] = e.nmps;
            RenormE();
        } else {
            c_ += qe;
        }
    } else {
        a_ -= qe;
        if (a_ < qe)
            c_ += qe;
        else
            a_ = qe;
        if (e.swtch) mps_[cx] = uint8_t(1 - mps_[cx]);
        index_[cx] = e.nlps;
        RenormE();
    }
}

void MqEncoder::Flush() {
    // Set as many trailing bits to 1 as the interval allows.
    const uint32_t top = c_ + a_;
    c_ |= 0xFFFF;
    if (c_ >= top) c_ -= 0x8000;
    c_ <<= ct_;
    ByteOut();
    c_ <<= ct_;
    ByteOut();
    if (!started_ || out_.back() != 0xFF) out_.push_back(0xFF);
    out_.push_back(0xAC);
}

bool Jbig2GenericEncoder::Setup(int width, int height) {
    if (width < 1 || height < 1 || width > (1 << 24) || height > (1 << 24)) return false;
    width_ = width;
    height_ = height;
    row_ = 0;
    for (auto& r : rows_) r.assign(size_t(width) + 2 * kPad, 0);
    mq_.Reset();
    return true;
}

bool Jbig2GenericEncoder::WriteRow(const uint8_t* row) {
    if (width_ == 0 || row_ >= height_) return false;
    // Rotate: rows_[0] is y - 2, rows_[1] y - 1, rows_[2] the new row.
    std::swap(rows_[0], rows_[1]);
    std::swap(rows_[1], rows_[2]);
    uint8_t* cur = rows_[2].data() + kPad;
    for (int x = 0; x < width_; ++x) cur[x] = (row[x >> 3] >> (7 - (x & 7))) & 1;
    const uint8_t* r2 = rows_[0].data() + kPad;
    const uint8_t* r1 = rows_[1].data() + kPad;
    // Template 0 with the nominal adaptive pixels (3,-1), (-3,-1), (2,-2), (-2,-2): five
    // pixels of row y-2 (x-2..x+2), seven of row y-1 (x-3..x+3), four of row y (x-4..x-1).
    uint32_t c2 = (uint32_t(r2[-2]) << 4) | (r2[-1] << 3) | (r2[0] << 2) | (r2[1] << 1);
    uint32_t c1 = (uint32_t(r1[-3]) << 6) | (r1[-2] << 5) | (r1[-1] << 4) | (r1[0] << 3) |
                  (r1[1] << 2) | (r1[2] << 1);
    uint32_t c0 = 0;
    c2 >>= 1;
    c1 >>= 1;
    for (int x = 0; x < width_; ++x) {
        c2 = ((c2 << 1) | r2[x + 2]) & 0x1F;
        c1 = ((c1 << 1) | r1[x + 3]) & 0x7F;
        const int bit = cur[x];
        mq_.Encode((c2 << 11) | (c1 << 4) | c0, bit);
        c0 = ((c0 << 1) | uint32_t(bit)) & 0xF;
    }
    ++row_;
    return true;
}

bool Jbig2GenericEncoder::Finish(std::vector<uint8_t>* stream) {
    if (width_ == 0 || row_ != height_) return false;
    mq_.Flush();
    const std::vector<uint8_t>& coded = mq_.Bytes();
    stream->clear();
    // Page information: size, unknown resolution, eventually lossless, default pixel 0.
    SegmentHeader(stream, 0, 48, 19);
    Put32(stream, uint32_t(width_));
    Put32(stream, uint32_t(height_));
    Put32(stream, 0);
    Put32(stream, 0);
    stream->push_back(0x01);
    stream->push_back(0);
    stream->push_back(0);
    // Immediate generic region covering the page.
    const uint32_t regionLength = 17 + 1 + 8 + uint32_t(coded.size());
    SegmentHeader(stream, 1, 38, regionLength);
    Put32(stream, uint32_t(width_));
    Put32(stream, uint32_t(height_));
    Put32(stream, 0);
    Put32(stream, 0);
    stream->push_back(0);  // combination operator OR
    stream->push_back(0);  // arithmetic coding, template 0, no typical prediction
    const int8_t at[8] = {3, -1, -3, -1, 2, -2, -2, -2};
    for (int8_t v : at) stream->push_back(uint8_t(v));
    stream->insert(stream->end(), coded.begin(), coded.end());
    // End of page.
    SegmentHeader(stream, 2, 49, 0);
    return true;
}
