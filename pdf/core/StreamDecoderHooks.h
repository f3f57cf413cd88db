// Decoders that MakeFilter builds but that live above this library (JBIG2 and
// JPEG 2000, in the graphics library) plug in here. Until a factory is set,
// those filters are built as an EOFStream with an "Unimplemented Feature" report.
#pragma once

#include "pdf/core/Stream.h"

// globals is the resolved /JBIG2Globals value (kind none when absent); the
// factory copies what it keeps. Both take over source and never answer null
// (an EOFStream over source where they cannot decode).
using JBIG2StreamFactory = Stream* (*)(Stream* source, const PdfObject* globals);
using JPXStreamFactory = Stream* (*)(Stream* source);

// Process-wide; set once at start-up, before documents are read.
void SetJBIG2StreamFactory(JBIG2StreamFactory factory);
void SetJPXStreamFactory(JPXStreamFactory factory);
