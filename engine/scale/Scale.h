// The image resampler: changes the width, height and sample depth of a raster by separable
// filtering in integer arithmetic, row by row, so that an image is never held whole. Plain
// functions over a plain record; integer answers, no exceptions, diagnostics on stderr.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// One entry of the filter table: the kernel, its name and the support beyond which the
// window computation takes it as zero.
struct scale_filter {
    double (*kernel)(double x, int param);
    const char* name;
    int param;
    float support;
};

// The input indexes and integer weights (summing to 16383) of one output column or row.
// The weights live in the resampler's shared pool, at `weights`.
struct scale_contrib {
    int first = 0;
    int end = 0;
    size_t weights = 0;
};

struct scale_state;

// The table entry for `name` (exact, case-sensitive), or null. The answer is owned by the
// caller, who frees it with delete (scale_free does so for the resampler's own).
scale_filter* scale_find_filter(const char* name);

// The geometry of a resampler: where the output grid starts over the input, the layouts of
// the input and output rows, the sizes and scales, and the filter. Sizes or scales of 0 are
// found from the others (see the geometry rule in Scale.cpp). Input forms:
//   0  packed samples, rows of inBitsPerRow bits;
//   1  run-length: per run a count field of runBits bits (big-endian, whole bytes, not 0)
//      and one pixel of inBitsPerPixel bits, which must be 8;
//   3  run-length over a colour table: per run a count field and one byte indexing the
//      table set with scale_set_colour_table, whose entries give one 8-bit sample per
//      plane; the last plane comes out as 0 (below 121) or 240.
// Run-length rows follow one another; inBitsPerRow is the room of one row, and a call of
// scale_do reads at most rowCount x inBitsPerRow / 8 bytes.
struct scale_geometry {
    int xOrigin = 0;  // the input position (in input pixels) of the output grid's origin
    int yOrigin = 0;
    int inBitsPerSample = 8;
    int inBitsPerPixel = 8;
    int inBitsPerRow = 0;
    int runBits = 0;  // forms 1 and 3: bits of a run's count field
    int inForm = 0;
    int inHeight = 0;
    int inWidth = 0;
    int outHeight = 0;
    int outWidth = 0;
    double hScale = 0;  // output pixels per input pixel; 0: from the sizes
    double vScale = 0;
    const char* filterName = nullptr;  // a name of the filter table
    int outBitsPerSample = 8;
    int outBitsPerPixel = 8;
    int outBitsPerRow = 0;
    int samples = 1;  // samples (planes) per pixel
};

// Builds a resampler for the geometry. Answers null (with a diagnostic on stderr for the
// run-length layouts) when the geometry cannot be resolved, the filter is unknown, a layout is
// inconsistent or memory runs out.
scale_state* scale_init(const scale_geometry& geometry);

// The same with the geometry's values in their traditional order; reserved and firstOutRow
// are not used (0).
scale_state* scale_init(int xOrigin, int yOrigin, int inBitsPerSample, int inBitsPerPixel,
                        int inBitsPerRow, int runBits, int inForm, int inHeight, int inWidth,
                        int outHeight, int outWidth, double hScale, double vScale,
                        const char* filterName, int reserved, int firstOutRow, int outBitsPerSample,
                        int outBitsPerPixel, int outBitsPerRow, int samples);

// Feeds rowCount input rows starting at row index firstRow (index 0 restarts the row state).
// The output rows the call completes are written one after another into *out, each
// outBitsPerRow / 8 bytes; with *out null the resampler allocates (and keeps) a buffer and
// stores it in *out. The bit steps are the distance in bits between the samples of
// consecutive planes in one pixel. Answers 1, or 0 on failure.
[[nodiscard]] int scale_do(scale_state* s, const uint8_t* rows, int inBitStep, int firstRow,
                           int rowCount, uint8_t** out, int outBitStep, int* firstOutRow,
                           int* outRowCount);

// Writes the pending output row from the sums gathered so far when some but not all output
// rows have been produced; then resets the row state. Answers 1, or 0 on failure.
[[nodiscard]] int scale_flush(scale_state* s, uint8_t** out, int outBitStep, int* firstOutRow,
                              int* outRowCount);

void scale_free(scale_state* s);

// The colour table of input form 3: `entries` (1 to 256) entries of one byte per plane.
// Answers 1, or 0 for another form or a bad table. Needed before the first scale_do.
[[nodiscard]] int scale_set_colour_table(scale_state* s, const uint8_t* table, int entries);

// The most output rows that one call of scale_do with a single input row can complete: the
// caller sizes its output buffer with it.
int scale_max_rows_per_input(const scale_state* s);

// The output value of an input sample v (of inBitsPerSample bits, clamped to their range) that
// a resampler with the point filter writes wherever it carries that sample: the point filter
// gives each output sample one input sample at the whole weight on both axes, so this is the
// depth change of every point-filtered sample. Never decreasing in v. 0 for depths outside
// 1 to 16.
int64_t scale_point_sample(int inBitsPerSample, int outBitsPerSample, int64_t v);

// Read access for tests and callers.
int scale_out_width(const scale_state* s);
int scale_out_height(const scale_state* s);
const scale_contrib& scale_column(const scale_state* s, int j);
const scale_contrib& scale_row(const scale_state* s, int k);
const int32_t* scale_weights(const scale_state* s, const scale_contrib& c);
