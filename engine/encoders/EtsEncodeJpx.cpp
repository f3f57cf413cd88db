/*
 * Codes one 8-bit image of one, three or four components as JPEG 2000 with OpenJPEG, into a byte
 * vector. ets_encode_jpx checks the layout and the buffer's size, turns lossless requests into a
 * zero rate, and calls ets_jpx_code. That function copies the interleaved pixels into one plane
 * per component, sets the coder up, and streams its output into JpxMemoryTarget through the static
 * callbacks below. The library's first error message wins; otherwise the failing step names the
 * failure.
 */
#include "engine/encoders/EtsEncodeJpx.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include <openjpeg.h>

// Writes at the current position, which a Seek may have moved back, so box lengths are overwritten
// in place. An allocation failure turns into false, so no exception crosses into the C library.
bool JpxMemoryTarget::Write(const uint8_t* bytes, size_t count) {
    try {
        const uint64_t end = position_ + count;
        if (end > out_->size()) out_->resize(size_t(end));
        std::memcpy(out_->data() + position_, bytes, count);
        position_ = end;
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Only positions within the bytes written so far are accepted.
bool JpxMemoryTarget::Seek(uint64_t position) {
    if (position > out_->size()) return false;
    position_ = position;
    return true;
}

// A backward skip past the start is refused. A forward skip past the end grows the buffer with
// zero bytes.
bool JpxMemoryTarget::Skip(int64_t count) {
    if (count < 0 && uint64_t(-count) > position_) return false;
    const uint64_t to = position_ + uint64_t(count);
    if (to > out_->size()) {
        try {
            out_->resize(size_t(to), 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    position_ = to;
    return true;
}

// The rate is read as bits per pixel, and one eighth of that is bytes. For example, rate 0.5 on
// 100 x 80 gives 0.5 * 8000 * 0.125 = 500 bytes. A rate that is zero, negative, NaN or exactly 1
// gives 0, meaning no budget.
uint64_t ets_jpx_budget(float rate, int width, int height) {
    if (!(rate > 0.0f) || rate == 1.0f) return 0;
    return uint64_t(double(rate) * width * height * 0.125);
}

namespace {

// A failed write answers (OPJ_SIZE_T)-1 rather than a short count.
OPJ_SIZE_T StreamWrite(void* buffer, OPJ_SIZE_T n, void* user) {
    auto* t = static_cast<JpxMemoryTarget*>(user);
    return t->Write(static_cast<const uint8_t*>(buffer), n) ? n : OPJ_SIZE_T(-1);
}

OPJ_OFF_T StreamSkip(OPJ_OFF_T n, void* user) {
    auto* t = static_cast<JpxMemoryTarget*>(user);
    return t->Skip(n) ? n : -1;
}

OPJ_BOOL StreamSeek(OPJ_OFF_T pos, void* user) {
    auto* t = static_cast<JpxMemoryTarget*>(user);
    return pos >= 0 && t->Seek(uint64_t(pos)) ? OPJ_TRUE : OPJ_FALSE;
}

// Keeps only the first message, without its trailing line breaks, so the root cause is not
// replaced by later follow-on errors.
void KeepError(const char* msg, void* user) {
    auto* e = static_cast<std::string*>(user);
    if (e->empty() && msg) {
        *e = msg;
        while (!e->empty() && (e->back() == '\n' || e->back() == '\r')) e->pop_back();
    }
}

void Ignore(const char*, void*) {}

// These deleters let every early return in ets_jpx_code release the image, the codec and the
// stream.
struct CodecDeleter {
    void operator()(opj_codec_t* c) const { opj_destroy_codec(c); }
};
struct StreamDeleter {
    void operator()(opj_stream_t* s) const { opj_stream_destroy(s); }
};
struct ImageDeleter {
    void operator()(opj_image_t* i) const { opj_image_destroy(i); }
};

}  // namespace

int ets_jpx_code(int components, int width, int height, const uint8_t* buffer, size_t rowStride,
                 size_t pixelBytes, float rate, bool jp2, std::vector<uint8_t>* out,
                 std::string* message) {
    auto fail = [&](const char* why) {
        if (message->empty()) *message = why;
        return -1;
    };
    const OPJ_COLOR_SPACE space = components == 3   ? OPJ_CLRSPC_SRGB
                                  : components == 4 ? OPJ_CLRSPC_CMYK
                                                    : OPJ_CLRSPC_GRAY;
    opj_cparameters_t params;
    opj_set_default_encoder_parameters(&params);
    // One quality layer, sized by a compression ratio in tcp_rates[0].
    params.tcp_numlayers = 1;
    params.cp_disto_alloc = 1;
    const uint64_t budget = ets_jpx_budget(rate, width, height);
    const double raw = double(width) * height * components;
    // A lossy ratio is set only when the budget is below the raw size. For example, 100 x 80 RGB
    // is 24000 raw bytes; a budget of 500 gives ratio 48. A budget at or above the raw size codes
    // reversibly.
    if (budget > 0 && double(budget) < raw) {
        params.irreversible = 1;
        params.tcp_rates[0] = float(raw / double(budget));
    } else {
        params.irreversible = 0;
        params.tcp_rates[0] = 0;  // lossless
    }
    // The multiple-component transform applies to three-component images only.
    params.tcp_mct = components == 3 ? 1 : 0;
    // Adds levels while the shorter side, halved that many times, stays at least 1, up to 6. A
    // shorter side of 5 gives 3 levels; a side of 1 keeps 1.
    int resolutions = 1;
    while (resolutions < 6 && (std::min(width, height) >> resolutions) >= 1) ++resolutions;
    params.numresolution = resolutions;

    // Four entries, so components must not exceed 4.
    opj_image_cmptparm_t cmpt[4];
    std::memset(cmpt, 0, sizeof(cmpt));
    for (int c = 0; c < components; ++c) {
        cmpt[c].dx = 1;
        cmpt[c].dy = 1;
        cmpt[c].w = OPJ_UINT32(width);
        cmpt[c].h = OPJ_UINT32(height);
        cmpt[c].prec = 8;
        cmpt[c].sgnd = 0;
    }
    std::unique_ptr<opj_image_t, ImageDeleter> image(
        opj_image_create(OPJ_UINT32(components), cmpt, space));
    if (!image) return fail("out of memory");
    image->x0 = 0;
    image->y0 = 0;
    image->x1 = OPJ_UINT32(width);
    image->y1 = OPJ_UINT32(height);
    // Sample c of pixel x in row y is read from y * rowStride + x * pixelBytes + c; any extra
    // bytes per pixel are skipped.
    for (int c = 0; c < components; ++c) {
        OPJ_INT32* dst = image->comps[c].data;
        for (int y = 0; y < height; ++y) {
            const uint8_t* src = buffer + size_t(y) * rowStride + c;
            OPJ_INT32* d = dst + size_t(y) * size_t(width);
            for (int x = 0; x < width; ++x) d[x] = src[size_t(x) * pixelBytes];
        }
    }

    std::unique_ptr<opj_codec_t, CodecDeleter> codec(
        opj_create_compress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
    if (!codec) return fail("cannot create the coder");
    // The handler writes straight into *message; fail() then leaves that text in place.
    opj_set_error_handler(codec.get(), KeepError, message);
    opj_set_warning_handler(codec.get(), Ignore, nullptr);
    opj_set_info_handler(codec.get(), Ignore, nullptr);
    if (!opj_setup_encoder(codec.get(), &params, image.get())) return fail("setup refused");

    JpxMemoryTarget target(out);
    std::unique_ptr<opj_stream_t, StreamDeleter> stream(
        opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE));
    if (!stream) return fail("cannot create the stream");
    opj_stream_set_user_data(stream.get(), &target, nullptr);
    opj_stream_set_write_function(stream.get(), StreamWrite);
    opj_stream_set_skip_function(stream.get(), StreamSkip);
    opj_stream_set_seek_function(stream.get(), StreamSeek);
    if (!opj_start_compress(codec.get(), image.get(), stream.get())) return fail("start failed");
    if (!opj_encode(codec.get(), stream.get())) return fail("encoding failed");
    if (!opj_end_compress(codec.get(), stream.get())) return fail("end failed");
    stream.reset();
    // A run that reports success but wrote nothing still counts as a failure.
    if (out->empty()) return fail("no output");
    return 0;
}

int ets_encode_jpx(int components, int width, int height, int bits, size_t rowStride, int pixelBits,
                   const uint8_t* buffer, size_t bufferSize, float rate, std::vector<uint8_t>* out,
                   const std::string& colorSpace, std::string* error) {
    std::string message;
    auto fail = [&](const char* why) {
        // Prefixes the coder's own message when there is one, else the step's reason.
        if (error) *error = std::string("JPEG 2000: ") + (message.empty() ? why : message);
        return -1;
    };
    if (!out || !buffer || width < 1 || height < 1 || bits != 8 ||
        (components != 1 && components != 3 && components != 4))
        return fail("unsupported image layout");
    // Pixels must be whole bytes and hold every component. rowStride is checked to be non-zero
    // before the division, and dividing avoids overflowing rowStride * height. For example,
    // rowStride 400 and height 100 need at least 40000 bytes.
    const size_t pixelBytes = size_t(pixelBits) / 8;
    if (pixelBits % 8 != 0 || pixelBytes < size_t(components) ||
        rowStride < size_t(width) * pixelBytes || bufferSize / rowStride < size_t(height))
        return fail("buffer too small for the image");

    // Both 0 and 1.0 mean lossless: the budget treats 0 as no budget.
    if (rate == 1.0f) rate = 0.0f;
    // Palette indexes must survive exactly. The colour space follows the component count.
    if (colorSpace == "Indexed") rate = 0.0f;
    // Always written as a JP2 file, never a bare codestream.
    if (ets_jpx_code(components, width, height, buffer, rowStride, pixelBytes, rate, true, out,
                     &message) != 0)
        return fail("coding failed");
    return 0;
}
