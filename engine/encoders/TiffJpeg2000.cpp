/*
 * Adds a JPEG 2000 codec to libtiff that gathers the whole image in memory. TIFFInitJPEG2000
 * attaches a Jpeg2000State to the handle under the client-info name JPEG2000 and wraps the
 * handle's field methods; TIFFJPEG2000EncodeRows reads the geometry on first use and copies whole
 * rows in; TIFFJPEG2000PostEncode codes the buffer through JPEG2000Compress and writes it as strip
 * 0. TIFFJPEG2000Release puts the wrapped methods back and frees the state.
 */
#include "engine/encoders/TiffJpeg2000.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "engine/encoders/EtsEncodeJpx.h"

namespace {

constexpr const char* kStateName = "JPEG2000";
// The most the whole-image buffer may hold; a larger image is refused before allocation.
constexpr uint64_t kImageLimit = uint64_t(256) << 20;

// began is true from PreEncode until a successful PostEncode; parentSet and parentGet are the
// handle's methods before wrapping, which receive every other tag.
struct Jpeg2000State {
    uint32_t width = 0, height = 0;
    uint16_t samples = 0;
    tmsize_t scanline = 0;
    std::vector<uint8_t> image;
    uint32_t rows = 0;  // rows gathered
    bool began = false;
    int quality = 0;
    TIFFVSetMethod parentSet = nullptr;
    TIFFVGetMethod parentGet = nullptr;
};

Jpeg2000State* StateOf(TIFF* tif) {
    return static_cast<Jpeg2000State*>(TIFFGetClientInfo(tif, kStateName));
}

char kT88Name[] = "T88Options";
char kQualityName[] = "JPEG2000Quality";
// Both tags are single LONG custom fields.
const TIFFFieldInfo kFields[] = {
    {kTiffTagT88Options, 1, 1, TIFF_LONG, FIELD_CUSTOM, 1, 0, kT88Name},
    {kTiffTagJpeg2000Quality, 1, 1, TIFF_LONG, FIELD_CUSTOM, 1, 0, kQualityName},
};

int VSetField(TIFF* tif, uint32_t tag, va_list ap) {
    Jpeg2000State* state = StateOf(tif);
    if (!state) return 0;
    // The quality pseudo-tag lives only in the state and never reaches the parent; -1 or 101 is
    // refused.
    if (tag == kTiffTagJpeg2000Quality) {
        const int quality = va_arg(ap, int);
        if (quality < 0 || quality > 100) {
            TIFFErrorExtR(tif, "JPEG2000VSetField", "Quality %d is not between 0 and 100", quality);
            return 0;
        }
        state->quality = quality;
        return 1;
    }
    if (tag == kTiffTagT88Options) {
        // T88Options is read from a copy so ap is still unread when the parent takes the value;
        // only 0 and 4 get through.
        va_list copy;
        va_copy(copy, ap);
        const uint32_t options = va_arg(copy, uint32_t);
        va_end(copy);
        if (options != 0 && options != 4) {
            TIFFErrorExtR(tif, "JPEG2000VSetField", "T88Options %u is not 0 or 4",
                          unsigned(options));
            return 0;
        }
    }
    return state->parentSet(tif, tag, ap);
}

int VGetField(TIFF* tif, uint32_t tag, va_list ap) {
    Jpeg2000State* state = StateOf(tif);
    if (!state) return 0;
    if (tag == kTiffTagJpeg2000Quality) {
        *va_arg(ap, int*) = state->quality;
        return 1;
    }
    return state->parentGet(tif, tag, ap);
}

// The image's geometry, read once before the first rows; the whole image is allocated.
bool PreEncode(TIFF* tif, Jpeg2000State* state) {
    static const char module[] = "JPEG2000PreEncode";
    uint32_t width = 0, height = 0;
    uint16_t bits = 0, samples = 0, planar = PLANARCONFIG_CONTIG;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height) || width == 0 || height == 0) {
        TIFFErrorExtR(tif, module, "The image has no size");
        return false;
    }
    // Unset fields take libtiff's defaults, one sample of one bit, so a handle given only a size
    // fails the 8-bit test.
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    if (bits != 8 || samples < 1 || samples > 4 || (samples > 1 && planar != PLANARCONFIG_CONTIG)) {
        TIFFErrorExtR(tif, module,
                      "Only 8-bit images of 1 to 4 contiguous samples can be coded, not %u "
                      "samples of %u bits",
                      unsigned(samples), unsigned(bits));
        return false;
    }
    const uint64_t scanline = TIFFScanlineSize64(tif);
    // The scanline must be exactly width × samples bytes and the image at most 256 MiB:
    // 10000x10000 RGB needs 300,000,000 bytes and is refused.
    if (scanline != uint64_t(width) * samples || scanline * height > kImageLimit) {
        TIFFErrorExtR(tif, module, "No space for the %ux%u image", unsigned(width),
                      unsigned(height));
        return false;
    }
    try {
        state->image.assign(size_t(scanline * height), 0);
    } catch (const std::bad_alloc&) {
        TIFFErrorExtR(tif, module, "No space for the %ux%u image", unsigned(width),
                      unsigned(height));
        return false;
    }
    state->width = width;
    state->height = height;
    state->samples = samples;
    state->scanline = tmsize_t(scanline);
    state->rows = 0;
    state->began = true;
    return true;
}

}  // namespace

bool TIFFRegisterJPEG2000() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Registers only when 34712 is absent or bound to another init function; the lookup after
        // call_once gives the answer on every call, not just the first.
        const TIFFCodec* present = TIFFFindCODEC(kTiffJpeg2000Scheme);
        if (!present || present->init != TIFFInitJPEG2000)
            TIFFRegisterCODEC(kTiffJpeg2000Scheme, "JPEG2000", TIFFInitJPEG2000);
    });
    const TIFFCodec* codec = TIFFFindCODEC(kTiffJpeg2000Scheme);
    return codec && codec->init == TIFFInitJPEG2000;
}

int TIFFInitJPEG2000(TIFF* tif, int scheme) {
    if (scheme != kTiffJpeg2000Scheme) return 0;
    if (StateOf(tif)) return 1;  // chosen again: the state and fields are in place
    // Fields are merged only when T88Options is not yet known to the handle; a failed merge leaves
    // the handle without state.
    if (!TIFFFindField(tif, kTiffTagT88Options, TIFF_ANY) &&
        TIFFMergeFieldInfo(tif, kFields, sizeof(kFields) / sizeof(kFields[0])) != 0) {
        TIFFErrorExtR(tif, "TIFFInitJPEG2000", "Merging JPEG2000 codec-specific tags failed");
        return 0;
    }
    auto* state = new (std::nothrow) Jpeg2000State;
    if (!state) {
        TIFFErrorExtR(tif, "TIFFInitJPEG2000", "No space for JPEG2000 state block");
        return 0;
    }
    // The handle's current field methods are saved and replaced, so VSetField and VGetField see
    // each tag first and pass the rest on.
    TIFFTagMethods* methods = TIFFAccessTagMethods(tif);
    state->parentSet = methods->vsetfield;
    state->parentGet = methods->vgetfield;
    methods->vsetfield = VSetField;
    methods->vgetfield = VGetField;
    TIFFSetClientInfo(tif, state, kStateName);
    return 1;
}

int TIFFJPEG2000EncodeRows(TIFF* tif, const void* rows, tmsize_t bytes) {
    static const char module[] = "JPEG2000Encode";
    Jpeg2000State* state = StateOf(tif);
    if (!state) {
        TIFFErrorExtR(tif, module, "The handle's compression is not JPEG2000");
        return 0;
    }
    // The first call reads the geometry and allocates; with a 300-byte scanline, 750 bytes store
    // two rows and drop the last 150.
    if (!state->began && !PreEncode(tif, state)) return 0;
    if (bytes < 0 || (bytes > 0 && !rows)) return 0;
    if (bytes % state->scanline != 0) TIFFWarningExtR(tif, module, "fractional scanline discarded");
    const uint8_t* in = static_cast<const uint8_t*>(rows);
    for (tmsize_t n = bytes / state->scanline; n > 0; --n, in += state->scanline) {
        // A row beyond height fails the call, though the rows before it in the same call stay
        // copied.
        if (state->rows >= state->height) {
            TIFFErrorExtR(tif, module, "More rows than the image's %u", unsigned(state->height));
            return 0;
        }
        std::memcpy(state->image.data() + size_t(state->rows) * size_t(state->scanline), in,
                    size_t(state->scanline));
        ++state->rows;
    }
    return 1;
}

int TIFFJPEG2000PostEncode(TIFF* tif) {
    static const char module[] = "JPEG2000PostEncode";
    Jpeg2000State* state = StateOf(tif);
    if (!state) {
        TIFFErrorExtR(tif, module, "The handle's compression is not JPEG2000");
        return 0;
    }
    // With no rows sent, the image is still allocated here, zero-filled, and coded.
    if (!state->began && !PreEncode(tif, state)) return 0;
    std::vector<uint8_t> codestream;
    std::string why;
    // Quality becomes the rate: the default 0 gives 0 and 100 gives 1, both lossless; 50 gives
    // 0.5.
    if (JPEG2000Compress(state->samples, int(state->width), int(state->height), state->image.data(),
                         size_t(state->scanline), float(state->quality) / 100.0f, &codestream,
                         &why) != 0) {
        TIFFErrorExtR(tif, module, "%s", why.c_str());
        return 0;
    }
    // On success the buffer is freed and began cleared, so another image on the handle reads its
    // geometry afresh; on failure both stay.
    state->image.clear();
    state->image.shrink_to_fit();
    state->began = false;
    const tmsize_t size = tmsize_t(codestream.size());
    return TIFFWriteRawStrip(tif, 0, codestream.data(), size) == size ? 1 : 0;
}

void TIFFJPEG2000Release(TIFF* tif) {
    Jpeg2000State* state = StateOf(tif);
    if (!state) return;
    TIFFTagMethods* methods = TIFFAccessTagMethods(tif);
    // Each method is put back only if it is still this codec's, so one replaced since by other
    // code is left alone.
    if (methods->vsetfield == VSetField) methods->vsetfield = state->parentSet;
    if (methods->vgetfield == VGetField) methods->vgetfield = state->parentGet;
    TIFFSetClientInfo(tif, nullptr, kStateName);
    delete state;
}

void TIFFJPEG2000Close(TIFF* tif) {
    if (!tif) return;
    TIFFJPEG2000Release(tif);
    TIFFClose(tif);
}

int JPEG2000Compress(int components, int width, int height, const uint8_t* buffer, size_t rowStride,
                     float rate, std::vector<uint8_t>* out, std::string* error) {
    std::string message;
    auto fail = [&](const char* why) {
        if (error) *error = std::string("JPEG 2000: ") + (message.empty() ? why : message);
        return -1;
    };
    // rowStride must cover width × components bytes: a 100-pixel RGB row needs at least 300.
    if (!out || !buffer || width < 1 || height < 1 || components < 1 || components > 4 ||
        rowStride < size_t(width) * size_t(components))
        return fail("unsupported image layout");
    // Rate bits per pixel for the first layer; 0 and 1 are reversible, without a budget. A
    // bare codestream: the TIFF strip holds no JP2 boxes.
    if (ets_jpx_code(components, width, height, buffer, rowStride, size_t(components), rate, false,
                     out, &message) != 0)
        return fail("coding failed");
    return 0;
}
