// Displays one page on an output device: chooses the page box, runs the
// page's content through a content interpreter and closes the page. The
// page's annotations follow when the calling thread's run asks for them
// (RunContext::drawAnnotations).
#pragma once

#include "pdf/graphics/ContentInterpreter.h"
#include "pdf/graphics/OutputDev.h"

class PdfPage;

// rotate is added to the page's own rotation. With useMediaBox the media box
// is the page box, else the crop box (and crop is then not applied again).
// Answers false when the page's work budget ran out, so that the rest of the
// page (content or annotations) was not interpreted; true otherwise.
bool DisplayPage(PdfPage* page, OutputDev* out, double hDpi, double vDpi, int rotate,
                 bool useMediaBox, bool crop, bool printing, AbortCheckCallback abortCheck,
                 void* abortCheckData, PageProgressCallback progress = nullptr,
                 void* progressData = nullptr,
                 uint64_t workBudget = ContentInterpreter::kDefaultWorkBudget);
