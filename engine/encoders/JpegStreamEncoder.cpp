// libjpeg behind a destination manager that hands full blocks on, and an error manager that
// jumps back out of libjpeg instead of ending the process. Every libjpeg call that can fail
// runs inside one of the small functions below, whose frames hold nothing with a destructor.
#include "engine/encoders/JpegStreamEncoder.h"

#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace {

// Size of the output buffer in State; each full buffer goes to Output whole, so every call but the
// last carries exactly 65536 bytes.
constexpr size_t kBlock = 65536;

// pub must stay first: libjpeg keeps only c->err, a pointer to pub, and ErrorExit casts it back to
// the whole ErrorManager.
struct ErrorManager {
    jpeg_error_mgr pub;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// A fatal libjpeg error formats its text into message, then longjmps to the setjmp of whichever of
// Create, Start, Write or End is running, which then returns false.
void ErrorExit(j_common_ptr c) {
    auto* e = reinterpret_cast<ErrorManager*>(c->err);
    (*c->err->format_message)(c, e->message);
    std::longjmp(e->jump, 1);
}

void QuietMessage(j_common_ptr, int) {}
void QuietOutput(j_common_ptr) {}

}  // namespace

// Allocated on the heap by the encoder; Create points c.client_data at it so the destination
// callbacks find it through Owner. width stays 0 until Setup succeeds.
struct JpegStreamEncoder::State {
    jpeg_compress_struct c;
    ErrorManager err;
    jpeg_destination_mgr dest;
    uint8_t block[kBlock];
    Output out = nullptr;
    void* user = nullptr;
    bool created = false;
    bool started = false;
    bool finished = false;
    bool failed = false;
    int rows = 0;
    int quality = 75;
    int width = 0, height = 0, samples = 0, hSampling = 1, vSampling = 1;
    bool ycc = false;
    std::string error;
};

namespace {

JpegStreamEncoder::State* Owner(j_compress_ptr c) {
    return static_cast<JpegStreamEncoder::State*>(c->client_data);
}

void InitDestination(j_compress_ptr c) {
    c->dest->next_output_byte = Owner(c)->block;
    c->dest->free_in_buffer = kBlock;
}

// libjpeg calls this only with block full, so all kBlock bytes go out whatever free_in_buffer
// says; TRUE means emptied, not suspended.
boolean EmptyOutputBuffer(j_compress_ptr c) {
    JpegStreamEncoder::State* s = Owner(c);
    s->out(s->user, s->block, kBlock);
    c->dest->next_output_byte = s->block;
    c->dest->free_in_buffer = kBlock;
    return TRUE;
}

// Run by jpeg_finish_compress: for a 70000-byte stream 65536 bytes have already gone out and this
// sends the other 4464.
void TermDestination(j_compress_ptr c) {
    JpegStreamEncoder::State* s = Owner(c);
    const size_t n = kBlock - c->dest->free_in_buffer;
    if (n) s->out(s->user, s->block, n);
}

bool Create(JpegStreamEncoder::State* s) {
    // The error manager goes in before jpeg_create_compress, which can fail; then created stays
    // false and the destructor skips jpeg_destroy_compress.
    s->c.err = jpeg_std_error(&s->err.pub);
    s->err.pub.error_exit = ErrorExit;
    s->err.pub.emit_message = QuietMessage;
    s->err.pub.output_message = QuietOutput;
    s->err.message[0] = 0;
    if (setjmp(s->err.jump)) return false;
    jpeg_create_compress(&s->c);
    s->c.client_data = s;
    return true;
}

bool Start(JpegStreamEncoder::State* s) {
    if (setjmp(s->err.jump)) return false;
    j_compress_ptr c = &s->c;
    c->dest = &s->dest;
    s->dest.init_destination = InitDestination;
    s->dest.empty_output_buffer = EmptyOutputBuffer;
    s->dest.term_destination = TermDestination;
    c->image_width = JDIMENSION(s->width);
    c->image_height = JDIMENSION(s->height);
    c->input_components = s->samples;
    // jpeg_set_defaults reads in_color_space, so it is set first; anything not 1 or 3 samples
    // (only 4 passes Setup) is CMYK.
    c->in_color_space = s->samples == 1 ? JCS_GRAYSCALE : (s->samples == 3 ? JCS_RGB : JCS_CMYK);
    jpeg_set_defaults(c);
    jpeg_set_colorspace(c, s->samples == 1   ? JCS_GRAYSCALE
                           : s->samples == 4 ? JCS_CMYK
                           : s->ycc          ? JCS_YCbCr
                                             : JCS_RGB);
    jpeg_set_quality(c, s->quality, TRUE);
    // The marker a PDF reader looks at to know whether the data is colour-converted.
    c->write_JFIF_header = FALSE;
    c->write_Adobe_marker = TRUE;
    c->optimize_coding = TRUE;
    // jpeg_set_colorspace gives YCbCr luma 2x2, so every component is reset to 1x1 and only luma
    // takes the requested factors: 2 and 2 give 4:2:0.
    for (int i = 0; i < c->num_components; ++i) {
        c->comp_info[i].h_samp_factor = 1;
        c->comp_info[i].v_samp_factor = 1;
    }
    if (s->samples == 3 && s->ycc) {
        c->comp_info[0].h_samp_factor = s->hSampling;
        c->comp_info[0].v_samp_factor = s->vSampling;
    }
    jpeg_start_compress(c, TRUE);  // every table into the stream
    return true;
}

bool Write(JpegStreamEncoder::State* s, const uint8_t* row) {
    if (setjmp(s->err.jump)) return false;
    JSAMPROW r = const_cast<JSAMPROW>(row);
    return jpeg_write_scanlines(&s->c, &r, 1) == 1;
}

bool End(JpegStreamEncoder::State* s) {
    if (setjmp(s->err.jump)) return false;
    jpeg_finish_compress(&s->c);
    return true;
}

}  // namespace

JpegStreamEncoder::JpegStreamEncoder(Output out, void* user) : s_(new State) {
    s_->out = out;
    s_->user = user;
    s_->created = Create(s_.get());
    if (!s_->created) s_->error = s_->err.message;
}

JpegStreamEncoder::~JpegStreamEncoder() {
    if (s_->created) jpeg_destroy_compress(&s_->c);
}

bool JpegStreamEncoder::Setup(int width, int height, int samples, bool ycc, int hSampling,
                              int vSampling) {
    // Only records the layout; libjpeg sees it when the first row runs Start.
    if (!s_->created || width < 1 || height < 1 || width > JPEG_MAX_DIMENSION ||
        height > JPEG_MAX_DIMENSION || (samples != 1 && samples != 3 && samples != 4) ||
        hSampling < 1 || hSampling > 2 || vSampling < 1 || vSampling > 2) {
        s_->error = "JPEG: unsupported image layout";
        return false;
    }
    s_->width = width;
    s_->height = height;
    s_->samples = samples;
    s_->ycc = ycc && samples == 3;
    s_->hSampling = hSampling;
    s_->vSampling = vSampling;
    return true;
}

bool JpegStreamEncoder::SetQuality(int quality) {
    if (s_->started) return false;
    // 0 becomes 1 and 150 becomes 100; refused after the first row because the tables are fixed
    // then.
    s_->quality = quality < 1 ? 1 : (quality > 100 ? 100 : quality);
    return true;
}

bool JpegStreamEncoder::WriteRow(const uint8_t* row) {
    // Rows past height are refused here, not by libjpeg.
    if (s_->failed || s_->finished || s_->width == 0 || s_->rows >= s_->height) return false;
    if (!s_->started) {
        // started is set before Start, so a failed Start is never retried; failed then refuses
        // every later row and Finish.
        s_->started = true;
        if (!Start(s_.get())) {
            s_->failed = true;
            s_->error = std::string("JPEG: ") + s_->err.message;
            return false;
        }
    }
    if (!Write(s_.get(), row)) {
        s_->failed = true;
        s_->error = std::string("JPEG: ") + s_->err.message;
        return false;
    }
    ++s_->rows;
    return true;
}

bool JpegStreamEncoder::Finish() {
    // Too few rows are libjpeg's to refuse (through the error manager).
    if (s_->failed || !s_->started || s_->finished) return false;
    // Set before End, so a repeated Finish answers false even after a failure.
    s_->finished = true;
    if (!End(s_.get())) {
        s_->failed = true;
        s_->error = std::string("JPEG: ") + s_->err.message;
        return false;
    }
    return true;
}

const std::string& JpegStreamEncoder::Error() const {
    return s_->error;
}
