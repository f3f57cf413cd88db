// The action types of links and outline items (go to a destination, open a remote
// file, launch, URI, named, movie, JavaScript, unknown) and explicit destinations.
// Actions are parsed here; nothing executes them. A run that names the parsers in
// its context (UseGraphicsLibrary) has outline items that carry actions.
#pragma once

#include <memory>

#include "pdf/core/ByteString.h"
#include "pdf/core/LinkAction.h"

struct PdfObject;

// The values ActionKind returns; each action class below answers exactly one of them.
enum LinkActionKind : int {
    actionGoTo = 0,
    actionGoToR = 1,
    actionLaunch = 2,
    actionURI = 3,
    actionNamed = 4,
    actionMovie = 5,
    actionJavaScript = 6,
    actionUnknown = 7,
};

// The destination layout that LinkDestination::Parse records. A FitH, FitV, FitBH, FitBV or FitR
// array with an unreadable coordinate is stored as destFit.
enum LinkDestinationKind : int {
    destXYZ = 0,
    destFit = 1,
    destFitH = 2,
    destFitV = 3,
    destFitR = 4,
    destFitB = 5,
    destFitBH = 6,
    destFitBV = 7,
};

// LinkAction::Parse and LinkAction::ParseDestination of this library.
LinkAction* ParseLinkAction(PdfObject* action, const ByteString* baseUri);
// Wraps a bare destination as a GoTo action; null when it cannot be parsed, otherwise owned by the
// caller.
LinkAction* ParseLinkDestination(PdfObject* destination);

// A parsed explicit destination array: the target page, given either by index or by object
// reference, then a layout kind and its coordinates.
class LinkDestination {
public:
    // From an explicit destination array; see IsValid.
    explicit LinkDestination(PdfObject* array);

    bool IsValid() const { return valid_; }
    int GetKind() const { return kind_; }
    // When true, only the reference number and generation describe the page; otherwise only the
    // page number does.
    bool IsPageRef() const { return pageIsRef_; }
    int GetPageNumber() const { return pageNumber_; }  // 1-based
    int GetPageRefNum() const { return pageRefNum_; }
    int GetPageRefGen() const { return pageRefGen_; }
    double GetLeft() const { return left_; }
    double GetBottom() const { return bottom_; }
    double GetRight() const { return right_; }
    double GetTop() const { return top_; }
    double GetZoom() const { return zoom_; }
    // True only when the array gave a number for that position. False means null or absent, so the
    // current view value is kept.
    bool GetChangeLeft() const { return changeLeft_; }
    bool GetChangeTop() const { return changeTop_; }
    bool GetChangeZoom() const { return changeZoom_; }

private:
    void Parse(PdfObject* array);
    // Which coordinate fields mean anything depends on kind_: XYZ uses left, top and zoom; FitH
    // and FitBH use top; FitV and FitBV use left; FitR uses all four edges.
    int kind_ = destXYZ;
    bool pageIsRef_ = false;
    int pageNumber_ = 0;
    int pageRefNum_ = 0;
    int pageRefGen_ = 0;
    double left_ = 0, bottom_ = 0, right_ = 0, top_ = 0, zoom_ = 0;
    bool changeLeft_ = false, changeTop_ = false, changeZoom_ = false;
    bool valid_ = false;
};

class LinkGoTo : public LinkAction {
public:
    explicit LinkGoTo(PdfObject* destination);
    // Valid when either an explicit destination or a destination name was read.
    bool IsValid() const override { return dest_ || name_; }
    int ActionKind() const override { return actionGoTo; }
    const LinkDestination* GetDestination() const { return dest_.get(); }
    const ByteString* GetDestinationName() const { return name_.get(); }

private:
    std::unique_ptr<LinkDestination> dest_;
    std::unique_ptr<ByteString> name_;
};

class LinkGoToR : public LinkAction {
public:
    LinkGoToR(PdfObject* fileSpec, PdfObject* destination);
    // A remote GoTo also needs a file name that LinkFileSpecToName could convert.
    bool IsValid() const override { return fileName_ && (dest_ || name_); }
    int ActionKind() const override { return actionGoToR; }
    const ByteString* GetFileName() const { return fileName_.get(); }
    const LinkDestination* GetDestination() const { return dest_.get(); }
    const ByteString* GetDestinationName() const { return name_.get(); }

private:
    std::unique_ptr<ByteString> fileName_;
    std::unique_ptr<LinkDestination> dest_;
    std::unique_ptr<ByteString> name_;
};

class LinkLaunch : public LinkAction {
public:
    explicit LinkLaunch(PdfObject* action);
    // Launch is valid with a file name alone; parameters exist only when read from the Win
    // dictionary.
    bool IsValid() const override { return fileName_ != nullptr; }
    int ActionKind() const override { return actionLaunch; }
    const ByteString* GetFileName() const { return fileName_.get(); }
    const ByteString* GetParameters() const { return parameters_.get(); }

private:
    std::unique_ptr<ByteString> fileName_;
    std::unique_ptr<ByteString> parameters_;
};

class LinkURI : public LinkAction {
public:
    LinkURI(PdfObject* uri, const ByteString* baseUri);
    bool IsValid() const override { return uri_ != nullptr; }
    int ActionKind() const override { return actionURI; }
    const ByteString* GetURI() const { return uri_.get(); }

private:
    std::unique_ptr<ByteString> uri_;
};

class LinkNamed : public LinkAction {
public:
    explicit LinkNamed(PdfObject* name);
    bool IsValid() const override { return name_ != nullptr; }
    int ActionKind() const override { return actionNamed; }
    const ByteString* GetName() const { return name_.get(); }

private:
    std::unique_ptr<ByteString> name_;
};

class LinkMovie : public LinkAction {
public:
    LinkMovie(PdfObject* annotation, PdfObject* title);
    // Valid with either an annotation reference or a title; annotRefNum_ stays -1 when no
    // reference was given.
    bool IsValid() const override { return annotRefNum_ >= 0 || title_; }
    int ActionKind() const override { return actionMovie; }
    int GetAnnotRefNum() const { return annotRefNum_; }  // -1 when none
    int GetAnnotRefGen() const { return annotRefGen_; }
    const ByteString* GetTitle() const { return title_.get(); }

private:
    int annotRefNum_ = -1;
    int annotRefGen_ = 0;
    std::unique_ptr<ByteString> title_;
};

class LinkJavaScript : public LinkAction {
public:
    explicit LinkJavaScript(PdfObject* action);
    bool IsValid() const override { return script_ != nullptr; }
    int ActionKind() const override { return actionJavaScript; }
    const ByteString* GetScript() const { return script_.get(); }

private:
    std::unique_ptr<ByteString> script_;
};

class LinkUnknown : public LinkAction {
public:
    explicit LinkUnknown(const char* action);
    bool IsValid() const override { return action_ != nullptr; }
    int ActionKind() const override { return actionUnknown; }
    const ByteString* GetAction() const { return action_.get(); }

private:
    std::unique_ptr<ByteString> action_;
};

// The file name that a PDF file reference names (a string, or a dictionary's DOS or F
// string) in Windows form: "/c/docs/a.pdf" becomes "c:\docs\a.pdf" and
// "/server/share/a.pdf" becomes "\\server\share\a.pdf". Null with a warning
// for anything else.
ByteString* LinkFileSpecToName(PdfObject* fileSpec);
