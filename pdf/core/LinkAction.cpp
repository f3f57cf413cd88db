/*
 * Both factories pass parsing to the parsers named by the calling thread's run, and answer null
 * when no run is installed or the run names no parser.
 */
#include "pdf/core/LinkAction.h"

LinkAction* LinkAction::Parse(PdfObject* action, const ByteString* baseUri) {
    const RunContext* run = CurrentRunContext();
    LinkActionParser parse = run ? run->parseLinkAction : nullptr;
    return parse ? parse(action, baseUri) : nullptr;
}

LinkAction* LinkAction::ParseDestination(PdfObject* destination) {
    const RunContext* run = CurrentRunContext();
    LinkDestinationParser parse = run ? run->parseLinkDestination : nullptr;
    return parse ? parse(destination) : nullptr;
}
