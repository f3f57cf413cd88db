// What the graphics library adds to a run of the reading library: its JBIG2 and JPEG 2000
// decoders and its link-action parsers, named in the run's context.
#pragma once

#include "pdf/core/RunContext.h"

// Sets the decoder factories and link-action parsers of context to this library's.
void UseGraphicsLibrary(RunContext* context);
