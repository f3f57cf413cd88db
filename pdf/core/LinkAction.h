// The action an outline item carries (go to a destination, open a URI, ...). This
// library holds actions only through this base; the action types and their parsing
// belong to the link-action code of the graphics library, which installs its parsers
// here at start-up. Until then no actions are built.
#pragma once

class ByteString;
struct PdfObject;

class LinkAction {
public:
    virtual ~LinkAction() = default;
    virtual bool IsValid() const = 0;
    virtual int ActionKind() const = 0;

    // A valid action from an action dictionary (or bare destination), or null.
    using ParseFunction = LinkAction* (*)(PdfObject* action, const ByteString* baseUri);
    // A valid go-to action from a destination, or null.
    using ParseDestinationFunction = LinkAction* (*)(PdfObject* destination);

    // Installs the parsers (null uninstalls). Call before documents are opened.
    static void InstallParsers(ParseFunction parse, ParseDestinationFunction parseDestination);

    // Null when no parser is installed or the object is not a valid action.
    static LinkAction* Parse(PdfObject* action, const ByteString* baseUri);
    static LinkAction* ParseDestination(PdfObject* destination);
};
