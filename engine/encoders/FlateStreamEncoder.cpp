/*
 * Deflates image rows in zlib format, starting deflate at the first row so that a level set
 * beforehand still applies. Each row may be differenced, then pumped through a 64 KiB block whose
 * filled part goes to the output callback. Finish drains deflate to the end of the stream. Once a
 * step fails, every later row and Finish answer false.
 */
#include "engine/encoders/FlateStreamEncoder.h"

#include <zlib.h>

namespace {
constexpr size_t kBlock = 65536;
}

struct FlateStreamEncoder::Stream {
    z_stream z{};
    bool open = false;
};

FlateStreamEncoder::FlateStreamEncoder(Output out, void* user)
    : z_(new Stream), out_(out), user_(user) {}

// deflate is ended only if its set-up succeeded.
FlateStreamEncoder::~FlateStreamEncoder() {
    if (z_->open) deflateEnd(&z_->z);
}

bool FlateStreamEncoder::Setup(size_t rowBytes, int samples, bool predictor) {
    if (rowBytes == 0 || samples < 1) return false;
    rowBytes_ = rowBytes;
    samples_ = samples;
    predictor_ = predictor;
    return true;
}

bool FlateStreamEncoder::SetLevel(int level) {
    if (started_) return false;
    level_ = level;
    return true;
}

// Without finishing, the loop stops once the input is consumed and the block was not filled, so
// deflate has nothing pending. With Z_FINISH it repeats until the end of the stream. Z_BUF_ERROR
// there only means no progress in that round.
bool FlateStreamEncoder::Pump(int flush) {
    for (;;) {
        z_->z.next_out = block_.data();
        z_->z.avail_out = uInt(block_.size());
        const int rc = deflate(&z_->z, flush);
        if (rc == Z_STREAM_ERROR) return false;
        const size_t n = block_.size() - z_->z.avail_out;
        if (n) out_(user_, block_.data(), n);
        if (flush == Z_FINISH) {
            if (rc == Z_STREAM_END) return true;
            if (rc != Z_OK && rc != Z_BUF_ERROR) return false;
            continue;
        }
        if (z_->z.avail_in == 0 && z_->z.avail_out != 0) return true;
    }
}

bool FlateStreamEncoder::WriteRow(const uint8_t* row) {
    if (failed_ || rowBytes_ == 0) return false;
    if (!started_) {
        started_ = true;
        block_.resize(kBlock);
        // windowBits 15 gives the zlib wrapper; memLevel 9 gives deflate its largest internal
        // state.
        if (deflateInit2(&z_->z, level_, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
            failed_ = true;
            return false;
        }
        z_->open = true;
        if (predictor_) diff_.resize(rowBytes_);
    }
    const uint8_t* in = row;
    if (predictor_) {
        const size_t s = size_t(samples_);
        // The first `samples` bytes pass unchanged; each later byte minus the one `samples` before
        // it, modulo 256. For samples 3, the row 10,20,30,12,25,28 becomes 10,20,30,2,5,254.
        for (size_t i = 0; i < s && i < rowBytes_; ++i) diff_[i] = row[i];
        for (size_t i = s; i < rowBytes_; ++i) diff_[i] = uint8_t(row[i] - row[i - s]);
        in = diff_.data();
    }
    z_->z.next_in = const_cast<Bytef*>(in);
    z_->z.avail_in = uInt(rowBytes_);
    if (!Pump(Z_NO_FLUSH)) failed_ = true;
    return !failed_;
}

bool FlateStreamEncoder::Finish() {
    // Finishing before any row answers false, and no stream end is written.
    if (failed_ || !started_) return false;
    z_->z.next_in = nullptr;
    z_->z.avail_in = 0;
    if (!Pump(Z_FINISH)) failed_ = true;
    return !failed_;
}
