// The engine's image callback: rewrites one drawn image object at the writer's position,
// downsampled and re-encoded as its class's options ask. The decisions are made by
// ets_plan_image (EtsImagePlan.h); this carries a plan out.
#pragma once

#include <cstdint>

#include "engine/images/EtsImagePlan.h"

class CrossRefTable;
class PdfWriter;
struct EtsObjectInfo;
struct EtsOptions;
struct PdfObject;

// Writes object num anew; answers the stream data bytes written, or -1 / -2 when the image is
// left to the writer, which then copies the input object as it was. Every way the image is
// left records its reason as the object's fate (PdfWriter::NoteOutcome).
int32_t ets_write_image(PdfWriter* writer, int32_t num, int32_t gen, void* data);

// What the plan needs to know about the image object obj (number num): its dictionary's facts
// and the resolution at which it is drawn, from the object table (a mask's from its owner's);
// for a mask, its owner's parameters, read through xref.
EtsImageFacts ets_read_image_facts(EtsOptions& options, CrossRefTable* xref, const PdfObject& obj,
                                   int32_t num);
