// The engine's image callback: carries out the plan the per-object decisions made for one
// drawn image object (EtsImagePlan.h), writing it anew at the writer's position, downsampled
// and re-encoded as the plan says. It makes no choices of its own.
#pragma once

#include <cstdint>

#include "engine/decisions/EtsImagePlan.h"
#include "engine/writer/PdfWriter.h"

// Writes object num anew as the plan in data (the image's EtsImagePlan) says. The outcome is
// the stream data bytes written, or the input object is left to the writer, which copies it
// as it was, with the reason: the plan keeps the image, a mask's image was not written in its
// new form, the data is unlike the plan, or the rewrite failed partway.
ObjWriteOutcome ets_write_image(PdfWriter* writer, int32_t num, int32_t gen, void* data);
