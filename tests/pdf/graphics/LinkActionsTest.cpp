/*
 * Tests how link destinations and actions are read from PDF objects, how URIs are joined to a base
 * and how file specs become Windows names, and ends with outline items that carry actions. Most
 * tests are tables: each row's PDF text is parsed in a fresh ObjectPool, and the parsed result and
 * every message captured by ErrorCapture are checked together. A row that expects no message fails
 * if any message at all is reported. The last test builds a small in-memory document and reads its
 * outline.
 */
#include "pdf/graphics/LinkActions.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "InterpTestSupport.h"
#include "TestObjects.h"
#include "pdf/core/Outline.h"
#include "pdf/core/RunContext.h"
#include "pdf/graphics/GraphicsRun.h"

namespace {

// Turns a possibly null ByteString into std::string, using the stored length rather than the C
// string. A null result becomes "<null>", so a row that expects text shows the missing value in
// the failure message.
std::string Text(const ByteString* s) {
    return s ? std::string(s->GetCString(), size_t(s->GetLength())) : "<null>";
}

struct DestCase {
    const char* array;
    bool valid;
    // Compared only when valid is true, so rows for invalid destinations can put any kind here.
    int kind;
    const char* message;  // expected warning, or nullptr for none
};

// Each row gets its own pool and capture, so messages from one row never count for the next. The
// rows show a bad position value falling back to destFit with a warning while the destination
// stays valid. A missing page reference or an unknown type makes the destination invalid.
TEST(LinkDestination, Table) {
    const DestCase cases[] = {
        {"[3 /XYZ null 700 0]", true, destXYZ, nullptr},
        {"[1 0 R /FitR 10 20 (x) 40]", true, destFit, "Bad annotation destination position"},
        {"[1 0 R /Fit]", true, destFit, nullptr},
        {"[1 0 R /FitB]", true, destFitB, nullptr},
        {"[1 0 R]", false, destXYZ, "Annotation destination array is too short"},
        {"[1 0 R /Zoom]", false, destXYZ, "Unknown annotation destination type"},
        {"[1 0 R 5]", false, destXYZ, "Unknown annotation destination type"},
        {"[(p) /Fit]", false, destXYZ, "Bad annotation destination"},
        {"[1 0 R /FitH]", false, destFitH, "Annotation destination array is too short"},
        {"[1 0 R /FitH /x]", true, destFit, "Bad annotation destination position"},
        {"[1 0 R /FitBV 30]", true, destFitBV, nullptr},
        {"[1 0 R /FitR 1 2 3]", false, destFitR, "Annotation destination array is too short"},
        {"[1 0 R /XYZ (a)]", false, destXYZ, "Bad annotation destination position"},
        {"[0 /XYZ]", true, destXYZ, nullptr},
    };
    for (const DestCase& c : cases) {
        ObjectPool pool;
        ErrorCapture errors;
        LinkDestination dest(pool.Parse(c.array));
        EXPECT_EQ(dest.IsValid(), c.valid) << c.array;
        if (c.valid) {
            EXPECT_EQ(dest.GetKind(), c.kind) << c.array;
        }
        if (c.message) {
            EXPECT_TRUE(errors.Has(c.message)) << c.array;
        } else {
            EXPECT_TRUE(errors.Messages().empty()) << c.array;
        }
        // Every message reported while a destination is read must be a syntax warning, never a
        // stronger category.
        for (ErrorCategory category : errors.Categories()) EXPECT_EQ(category, errSyntaxWarning);
    }
}

// An integer page index is reported as a one-based page number: index 3 gives page 4. A null
// coordinate clears its change flag, while a zoom of 0 still sets GetChangeZoom.
TEST(LinkDestination, Values) {
    ObjectPool pool;
    LinkDestination xyz(pool.Parse("[3 /XYZ null 700 0]"));
    EXPECT_FALSE(xyz.IsPageRef());
    EXPECT_EQ(xyz.GetPageNumber(), 4);
    EXPECT_FALSE(xyz.GetChangeLeft());
    EXPECT_TRUE(xyz.GetChangeTop());
    EXPECT_DOUBLE_EQ(xyz.GetTop(), 700);
    EXPECT_TRUE(xyz.GetChangeZoom());
    EXPECT_DOUBLE_EQ(xyz.GetZoom(), 0);

    // FitR's four numbers are read in the order left, bottom, right, top, so 10 20 30.5 40 gives
    // left 10, bottom 20, right 30.5 and top 40.
    LinkDestination rect(pool.Parse("[7 2 R /FitR 10 20 30.5 40]"));
    EXPECT_TRUE(rect.IsPageRef());
    EXPECT_EQ(rect.GetPageRefNum(), 7);
    EXPECT_EQ(rect.GetPageRefGen(), 2);
    EXPECT_EQ(rect.GetKind(), destFitR);
    EXPECT_DOUBLE_EQ(rect.GetLeft(), 10);
    EXPECT_DOUBLE_EQ(rect.GetBottom(), 20);
    EXPECT_DOUBLE_EQ(rect.GetRight(), 30.5);
    EXPECT_DOUBLE_EQ(rect.GetTop(), 40);

    // A null FitV position still gives a valid destination; it only clears the left flag.
    LinkDestination fitv(pool.Parse("[0 /FitV null]"));
    EXPECT_TRUE(fitv.IsValid());
    EXPECT_FALSE(fitv.GetChangeLeft());

    // A page index at the top of the int range does not overflow.
    LinkDestination big(pool.Parse("[2147483647 /Fit]"));
    EXPECT_TRUE(big.IsValid());
}

struct ActionCase {
    const char* object;
    int kind;          // -1: no action
    const char* text;  // the action's main text (file name, URI, name, ...), or nullptr
    // Expected message, or nullptr to require that no message is reported at all.
    const char* message;
};

// The rows show that an unrecognised /S name gives an actionUnknown that keeps the name. A Named
// action whose /N is a string, and a JavaScript action without /JS, return null without any
// message. Every other rejected action reports its own message.
TEST(LinkAction, Table) {
    const ActionCase cases[] = {
        {"<< /S /SubmitForm >>", actionUnknown, "SubmitForm", nullptr},
        {"<< /S /GoTo /D [0 /Fit] >>", actionGoTo, nullptr, nullptr},
        {"<< /S /GoTo /D (chapter1) >>", actionGoTo, "chapter1", nullptr},
        {"<< /S /GoTo /D /name >>", actionGoTo, "name", nullptr},
        {"<< /S /GoTo /D [1 0 R /Zoom] >>", -1, nullptr, "Unknown annotation destination type"},
        {"<< /S /GoTo /D 5 >>", -1, nullptr, "Illegal annotation destination"},
        {"<< /S /GoToR /F (/c/docs/a.pdf) /D [0 /Fit] >>", actionGoToR, "c:\\docs\\a.pdf", nullptr},
        {"<< /S /GoToR /F (a.pdf) >>", -1, nullptr, "Illegal annotation destination"},
        {"<< /S /GoToR /D (x) >>", -1, nullptr, "Illegal file spec in link"},
        {"<< /S /Launch /F (/server/share/a.pdf) >>", actionLaunch, "\\\\server\\share\\a.pdf",
         nullptr},
        {"<< /S /Launch /F << /DOS (d.exe) /F (f.exe) >> >>", actionLaunch, "d.exe", nullptr},
        {"<< /S /Launch /F << /F (f.exe) >> >>", actionLaunch, "f.exe", nullptr},
        {"<< /S /Launch /Win << /F (w.exe) /P (-x) >> >>", actionLaunch, "w.exe", nullptr},
        {"<< /S /Launch >>", -1, nullptr, "Bad launch-type link action"},
        {"<< /S /Launch /F 3 >>", -1, nullptr, "Illegal file spec in link"},
        {"<< /S /URI /URI (http://x.org/a) >>", actionURI, "http://x.org/a", nullptr},
        {"<< /S /URI /URI /name >>", -1, nullptr, "Illegal URI-type link"},
        {"<< /S /Named /N /NextPage >>", actionNamed, "NextPage", nullptr},
        {"<< /S /Named /N (NextPage) >>", -1, nullptr, nullptr},
        {"<< /S /Movie /Annot 12 0 R >>", actionMovie, nullptr, nullptr},
        {"<< /S /Movie /T (clip) >>", actionMovie, "clip", nullptr},
        {"<< /S /Movie >>", -1, nullptr, "Movie action is missing both the Annot and T keys"},
        {"<< /S /JavaScript /JS (app.alert\\(1\\)) >>", actionJavaScript, "app.alert(1)", nullptr},
        {"<< /S /JavaScript >>", -1, nullptr, nullptr},
        {"<< /S (GoTo) >>", -1, nullptr, "Bad annotation action"},
        {"<< /D [0 /Fit] >>", -1, nullptr, "Bad annotation action"},
        {"[0 /Fit]", -1, nullptr, "Bad annotation action"},
    };
    for (const ActionCase& c : cases) {
        ObjectPool pool;
        ErrorCapture errors;
        std::unique_ptr<LinkAction> action(ParseLinkAction(pool.Parse(c.object), nullptr));
        if (c.message) {
            EXPECT_TRUE(errors.Has(c.message)) << c.object;
        } else {
            EXPECT_TRUE(errors.Messages().empty()) << c.object;
        }
        // A kind of -1 means the parser must return null, and the remaining checks do not apply.
        if (c.kind < 0) {
            EXPECT_EQ(action, nullptr) << c.object;
            continue;
        }
        ASSERT_NE(action, nullptr) << c.object;
        EXPECT_TRUE(action->IsValid());
        EXPECT_EQ(action->ActionKind(), c.kind) << c.object;
        // Rows without text, such as a GoTo with an array destination or a Movie given only by
        // Annot, stop after the kind check.
        if (!c.text) continue;
        std::string text;
        // The downcast is picked by c.kind, which the EXPECT above compared with ActionKind. Each
        // kind reads the accessor that holds its main text.
        switch (c.kind) {
            case actionGoTo:
                text = Text(static_cast<LinkGoTo*>(action.get())->GetDestinationName());
                break;
            case actionGoToR:
                text = Text(static_cast<LinkGoToR*>(action.get())->GetFileName());
                break;
            case actionLaunch:
                text = Text(static_cast<LinkLaunch*>(action.get())->GetFileName());
                break;
            case actionURI:
                text = Text(static_cast<LinkURI*>(action.get())->GetURI());
                break;
            case actionNamed:
                text = Text(static_cast<LinkNamed*>(action.get())->GetName());
                break;
            case actionMovie:
                text = Text(static_cast<LinkMovie*>(action.get())->GetTitle());
                break;
            case actionJavaScript:
                text = Text(static_cast<LinkJavaScript*>(action.get())->GetScript());
                break;
            case actionUnknown:
                text = Text(static_cast<LinkUnknown*>(action.get())->GetAction());
                break;
        }
        EXPECT_EQ(text, c.text) << c.object;
    }
}

// Unlike the destination warnings, a Movie action with neither Annot nor T reports exactly one
// message, in the syntax-error category.
TEST(LinkAction, CategoriesAndDetails) {
    ObjectPool pool;
    ErrorCapture errors;
    std::unique_ptr<LinkAction> movie(ParseLinkAction(pool.Parse("<< /S /Movie >>"), nullptr));
    ASSERT_EQ(errors.Categories().size(), 1u);
    EXPECT_EQ(errors.Categories()[0], errSyntaxError);

    // When both Annot and T are present, the annotation reference 12 3 is kept and the title stays
    // null.
    std::unique_ptr<LinkAction> m(
        ParseLinkAction(pool.Parse("<< /S /Movie /Annot 12 3 R /T (t) >>"), nullptr));
    ASSERT_NE(m, nullptr);
    auto* mv = static_cast<LinkMovie*>(m.get());
    EXPECT_EQ(mv->GetAnnotRefNum(), 12);
    EXPECT_EQ(mv->GetAnnotRefGen(), 3);
    EXPECT_EQ(mv->GetTitle(), nullptr);

    std::unique_ptr<LinkAction> launch(
        ParseLinkAction(pool.Parse("<< /S /Launch /Win << /F (w.exe) /P (-x) >> >>"), nullptr));
    ASSERT_NE(launch, nullptr);
    EXPECT_EQ(Text(static_cast<LinkLaunch*>(launch.get())->GetParameters()), "-x");

    // ParseLinkDestination wraps a destination array in a LinkGoTo. Index 4 becomes page number 5
    // here, and FitH's single number is read as the top.
    std::unique_ptr<LinkAction> goTo(ParseLinkDestination(pool.Parse("[4 /FitH 100]")));
    ASSERT_NE(goTo, nullptr);
    const LinkDestination* d = static_cast<LinkGoTo*>(goTo.get())->GetDestination();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->GetPageNumber(), 5);
    EXPECT_DOUBLE_EQ(d->GetTop(), 100);
    // An unknown destination type, or an object that is not an array, gives null rather than an
    // invalid action.
    EXPECT_EQ(ParseLinkDestination(pool.Parse("[4 /Nope]")), nullptr);
    EXPECT_EQ(ParseLinkDestination(pool.Parse("17")), nullptr);
}

struct UriCase {
    const char* uri;
    const char* base;
    const char* expected;
};

// A relative URI is joined to the base with one slash, even when the URI starts with a slash and
// the base ends with one. A base ending in '?' is followed directly by the URI. A colon before the
// first slash, as in mailto:, marks an absolute URI that is kept as it is. A colon after a slash
// does not, and a null base leaves the URI unchanged.
TEST(LinkURI, BaseJoin) {
    const UriCase cases[] = {
        {"a/b.html", "http://x.org", "http://x.org/a/b.html"},
        {"/a/b.html", "http://x.org/", "http://x.org/a/b.html"},
        {"a", "http://x.org/q?", "http://x.org/q?a"},
        {"mailto:me@x.org", "http://x.org", "mailto:me@x.org"},
        {"a/b:c", "http://x.org", "http://x.org/a/b:c"},
        {"a/b", nullptr, "a/b"},
    };
    for (const UriCase& c : cases) {
        ObjectPool pool;
        std::unique_ptr<ByteString> base(c.base ? ByteString::CreateFromCString(c.base) : nullptr);
        // Wrapping the URI in parentheses makes it a PDF string literal, so the pool parses it as
        // a string object.
        LinkURI uri(pool.Parse(std::string("(") + c.uri + ")"), base.get());
        EXPECT_EQ(Text(uri.GetURI()), c.expected) << c.uri;
    }
}

TEST(LinkFileSpec, WindowsNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"(/c/docs/a.pdf)", "c:\\docs\\a.pdf"},
        {"(/server/share/a.pdf)", "\\\\server\\share\\a.pdf"},
        {"(/c)", "c:"},
        {"(//x/y)", "\\x\\y"},
        {"(/abc)", "\\abc"},
        {"(/c/a\\\\/b)", "c:\\a/b"},
        {"(docs/a.pdf)", "docs/a.pdf"},
        {"(/)", "\\"},
    };
    for (const auto& c : cases) {
        ObjectPool pool;
        // The returned name is owned by the caller. Text also covers a null result.
        std::unique_ptr<ByteString> name(LinkFileSpecToName(pool.Parse(c.first)));
        EXPECT_EQ(Text(name.get()), c.second) << c.first;
    }
}

}  // namespace

namespace {

// MemoryPdf numbers its objects from 1 in list order, as the references 2 0 R to 6 0 R show. Item
// a has a /Dest array and must carry a GoTo action; item b has an /A dictionary and must carry a
// URI action.
TEST(LinkAction, OutlineItemsCarryActionsInARunThatNamesTheParsers) {
    RunContext run;
    UseGraphicsLibrary(&run);
    RunContextScope scope(&run);
    MemoryPdf pdf({"<< /Type /Catalog /Pages 2 0 R /Outlines 4 0 R >>",
                   "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>",
                   "<< /First 5 0 R /Last 6 0 R /Count 2 >>",
                   "<< /Title (a) /Parent 4 0 R /Next 6 0 R /Dest [3 0 R /Fit] >>",
                   "<< /Title (b) /Parent 4 0 R /Prev 5 0 R /A << /S /URI /URI (http://x) >> >>"});
    DocOutline* outline = pdf.Doc()->GetOutline();
    ASSERT_NE(outline, nullptr);
    const auto* items = outline->GetItems();
    ASSERT_NE(items, nullptr);
    ASSERT_EQ(items->size(), 2u);
    ASSERT_NE((*items)[0]->GetAction(), nullptr);
    EXPECT_EQ((*items)[0]->GetAction()->ActionKind(), actionGoTo);
    ASSERT_NE((*items)[1]->GetAction(), nullptr);
    EXPECT_EQ((*items)[1]->GetAction()->ActionKind(), actionURI);
}

}  // namespace
