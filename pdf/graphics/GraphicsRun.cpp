/*
 * Points the run context's JBIG2 and JPEG 2000 stream factories and its link-action and
 * destination parsers at this library's implementations.
 */
#include "pdf/graphics/GraphicsRun.h"

#include "pdf/graphics/JBIG2Stream.h"
#include "pdf/graphics/JPXStream.h"
#include "pdf/graphics/LinkActions.h"

void UseGraphicsLibrary(RunContext* context) {
    context->jbig2Factory = &JBIG2Stream::Make;
    context->jpxFactory = &MakeJPXStream;
    context->parseLinkAction = &ParseLinkAction;
    context->parseLinkDestination = &ParseLinkDestination;
}
