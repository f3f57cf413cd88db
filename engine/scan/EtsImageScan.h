// What the image scan learns from each image placement and how it completes the per-object
// table after the pages: the measuring itself, apart from the device that reports placements.
#pragma once

#include "engine/options/EtsOptions.h"

class CrossRefTable;
class Stream;
struct PdfObject;

// The compression code recorded for an image stream's outermost filter kind (a StreamKind),
// or 0 when such a placement is not recorded.
int ets_compression_code(int streamKind, bool imageMask);

// Records one placement of an image (imageMask false: bits and components as given) or of a
// stencil mask (imageMask true). ref is the image's reference object; ctm the transform from
// image space to device space at 72 dots per inch. Inline images, placements outside the
// table, unrecorded filters and degenerate or non-finite transforms are ignored.
void ets_record_placement(EtsOptions& options, const PdfObject* ref, Stream* str, const double* ctm,
                          int width, int height, int bits, int components, bool imageMask);

// After the pages: flags images that no page draws, and gives masks their owner's resolution.
void ets_scan_post_pass(CrossRefTable* xref, EtsOptions& options);
