// The action an outline item carries (go to a destination, open a URI, ...). This
// library holds actions only through this base; the action types and their parsing
// belong to the link-action code of the graphics library, whose parsers the calling
// thread's run names (RunContext). Without them no actions are built.
#pragma once

#include "pdf/core/RunContext.h"

class LinkAction {
public:
    virtual ~LinkAction() = default;
    virtual bool IsValid() const = 0;
    virtual int ActionKind() const = 0;

    // Null when the run names no parser or the object is not a valid action.
    static LinkAction* Parse(PdfObject* action, const ByteString* baseUri);
    static LinkAction* ParseDestination(PdfObject* destination);
};
