// libtiff's "JPEG2000" codec (compression 34712): a whole image gathered from its rows and coded
// by OpenJPEG into one JPEG 2000 codestream, which becomes the image's only strip.
//
// libtiff lets a program put a codec into its table (TIFFRegisterCODEC) but keeps the row
// encoder hooks of a handle to itself, so this codec is driven through the functions below
// where libtiff's own codecs are driven through TIFFWriteScanline and TIFFFlush:
//   TIFFSetField(tif, TIFFTAG_COMPRESSION, 34712)   runs TIFFInitJPEG2000 on the handle;
//   TIFFJPEG2000EncodeRows(tif, rows, bytes)         gathers whole rows;
//   TIFFJPEG2000PostEncode(tif)                      codes the image and writes the strip;
//   TIFFJPEG2000Close(tif)                           frees the codec's state and closes.
// The image encoder's own JPEG 2000 path does not use this codec (it buffers the image itself).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <tiffio.h>

constexpr uint16_t kTiffJpeg2000Scheme = 34712;
// Stored in the directory only; 0 or 4 (the default).
constexpr uint32_t kTiffTagT88Options = 34690;
// The quality pseudo-tag (never written to a file): 0 to 100, 0 (the default) and 100 lossless.
constexpr uint32_t kTiffTagJpeg2000Quality = 65537;

// Puts the codec into libtiff's codec table (once per process). Answers whether it is there.
bool TIFFRegisterJPEG2000();

// The codec's set-up on a handle whose compression becomes 34712: its state block, its fields.
int TIFFInitJPEG2000(TIFF* tif, int scheme);

// Copies the whole rows of `bytes` (a multiple of the scanline size; the rest is discarded
// with a warning) into the image. Answers 1, or 0 with libtiff's error reported.
int TIFFJPEG2000EncodeRows(TIFF* tif, const void* rows, tmsize_t bytes);

// Codes the gathered image with JPEG2000Compress and writes the codestream as strip 0.
// Answers 1, or 0 with libtiff's error reported.
int TIFFJPEG2000PostEncode(TIFF* tif);

// Frees the codec's state of the handle (the handle stays open).
void TIFFJPEG2000Release(TIFF* tif);
// Release, then TIFFClose.
void TIFFJPEG2000Close(TIFF* tif);

// One 8-bit image (components 1 to 4, interleaved, rowStride bytes per row) as a JPEG 2000
// codestream. rate = quality / 100; 0 or 1 code it reversibly (lossless) with no byte budget,
// otherwise the first quality layer gets rate bits per pixel. The colour space comes from the
// component count (3 sRGB, 4 CMYK, else grey). Answers 0 on success; a failure of the coder
// answers non-zero with its reason in *error.
int JPEG2000Compress(int components, int width, int height, const uint8_t* buffer, size_t rowStride,
                     float rate, std::vector<uint8_t>* out, std::string* error = nullptr);
