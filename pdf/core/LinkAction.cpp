#include "pdf/core/LinkAction.h"

#include <atomic>

namespace {

std::atomic<LinkAction::ParseFunction> gParse{nullptr};
std::atomic<LinkAction::ParseDestinationFunction> gParseDestination{nullptr};

}  // namespace

void LinkAction::InstallParsers(ParseFunction parse, ParseDestinationFunction parseDestination) {
    gParse = parse;
    gParseDestination = parseDestination;
}

LinkAction* LinkAction::Parse(PdfObject* action, const ByteString* baseUri) {
    ParseFunction parse = gParse;
    return parse ? parse(action, baseUri) : nullptr;
}

LinkAction* LinkAction::ParseDestination(PdfObject* destination) {
    ParseDestinationFunction parse = gParseDestination;
    return parse ? parse(destination) : nullptr;
}
