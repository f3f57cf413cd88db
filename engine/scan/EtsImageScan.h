// What the image scan learns from each image placement and how it completes the per-object
// table after the pages: the measuring itself, apart from the device that reports placements.
#pragma once

#include "engine/options/EtsOptions.h"

class CrossRefTable;
class PdfDict;
class Stream;
struct PdfObject;

// Records one placement of an image (imageMask false: bits and components as given) or of a
// stencil mask (imageMask true). ref is the image's reference object; ctm the transform from
// image space to device space at 72 dots per inch. The compression code recorded is the codec
// row's that names the stream's outermost filter (ets_codec_for_input). Inline images,
// placements outside the table, unrecorded filters and degenerate or non-finite transforms
// are ignored.
void ets_record_placement(EtsOptions& options, const PdfObject* ref, Stream* str, const double* ctm,
                          int width, int height, int bits, int components, bool imageMask);

// A page whose interpretation stopped early (its work budget ran out): every image its
// resources can draw (through forms, patterns, soft-mask groups and Type 3 fonts) is
// flagged like an image no page draws, so it is copied as it is: placements after the cut
// were never measured. Logs which page was cut.
void ets_keep_page_images(EtsOptions& options, PdfDict* resources, int page);

// After the pages: flags images that no page draws, and marks the masks of drawn images with
// their owner (an image whose /SMask or /Mask names them), leaving their own measure theirs.
void ets_scan_post_pass(CrossRefTable* xref, EtsOptions& options);
