// The engine's image callback: rewrites one drawn image object at the writer's position,
// downsampled and re-encoded as its class's options ask.
#pragma once

#include <cstdint>

class PdfWriter;
struct EtsObjectInfo;
struct EtsOptions;

// Writes object num anew; answers the stream data bytes written, or -1 / -2 when the image is
// left to the writer, which then copies the input object as it was.
int32_t ets_write_image(PdfWriter* writer, int32_t num, int32_t gen, void* data);

// One side of a downsampled image: side / dpi x target, truncated once floating-point noise is
// allowed for (a result within 1e-6 of an integer is that integer); at least 1, and 1 for a
// side of 1. May be far above any usable size; the caller bounds it.
double ets_downsampled_side(int side, double dpi, double target);
