// Optional-content groups, membership dictionaries, visibility expressions, the
// order tree, and the document outline.
#include "pdf/core/OptionalContent.h"

#include <gtest/gtest.h>

#include <memory>

#include "pdf/core/LinkAction.h"
#include "pdf/core/Outline.h"
#include "pdf/core/RunContext.h"
#include "tests/pdf/core/DocumentTestSupport.h"

namespace {

using namespace pdftest;

// Groups 10 (on), 11 (off) and 12 (on), named A, B and C; extra objects from 20 on.
std::string WithGroups(const std::vector<std::pair<int, std::string>>& extra,
                       const std::string& config = "/OFF [11 0 R]") {
    // The catalog lists four OCG objects, and config is spliced into the /D default configuration.
    // The default "/OFF [11 0 R]" turns group B off, while an empty string leaves every group on.
    // The extra objects are added after the fixed ones.
    PdfBuilder b;
    b.Add(1,
          "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [10 0 R 11 0 R 12 0 R 13 0 R] "
          "/D << " +
              config + " >> >> >>");
    b.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Add(3, "<< /Type /Page /Parent 2 0 R >>");
    b.Add(10,
          "<< /Type /OCG /Name (A) /Usage << /View << /ViewState /ON >> /Print << "
          "/PrintState /OFF >> >> >>");
    b.Add(11, "<< /Type /OCG /Name <FEFF00420069> >>");
    b.Add(12, "<< /Type /OCG /Name (C) >>");
    // Loading drops this object with a warning, so three groups remain out of the four listed.
    b.Add(13, "<< /Type /OCG >>");  // no name: not a group
    for (const auto& [num, body] : extra) b.Add(num, body);
    return b.Build();
}

// Checks which OCGs survive loading, the usage states and names they read, and that
// CheckVisibility returns false without touching its output for objects it cannot judge.
TEST(OptionalContentTest, GroupsAndTheirStates) {
    MessageRecorder messages;
    MemDocument doc(WithGroups({}));
    ASSERT_TRUE(doc->IsOk());
    OptionalContent* oc = doc->GetOptionalContent();
    ASSERT_EQ(oc->GetGroups().size(), 3u);
    EXPECT_EQ(messages.Count("Missing or invalid Name in OCG"), 1);
    OCGroup* a = oc->FindGroup({10, 0});
    OCGroup* b = oc->FindGroup({11, 0});
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->viewState, OCGroup::kOn);
    // The test expects kOther, not an off state, for a /PrintState of /OFF, while a /ViewState of
    // /ON maps to kOn.
    EXPECT_EQ(a->printState, OCGroup::kOther);
    EXPECT_EQ(b->viewState, OCGroup::kNotGiven);
    // The name is a UTF-16BE string with a byte-order mark, and it is stored as code points
    // without that mark.
    EXPECT_EQ(b->name, (std::vector<uint32_t>{'B', 'i'}));
    // Lookup matches the generation as well, so 10 1 R finds nothing.
    EXPECT_EQ(oc->FindGroup({10, 1}), nullptr);

    bool visible = false;
    PdfObject ref;
    // Group 10 is not listed under /OFF, so it is visible; group 11 is listed, so it is not.
    EXPECT_TRUE(oc->CheckVisibility(ref.InitRef(10, 0), &visible));
    EXPECT_TRUE(visible);
    EXPECT_TRUE(oc->CheckVisibility(ref.InitRef(11, 0), &visible));
    EXPECT_FALSE(visible);
    // Null and objects that are neither groups nor membership dictionaries.
    visible = true;
    PdfObject null;
    // Null and page object 3 give false, and visible keeps the true set just before.
    EXPECT_FALSE(oc->CheckVisibility(null.InitNull(), &visible));
    EXPECT_FALSE(oc->CheckVisibility(ref.InitRef(3, 0), &visible));
    EXPECT_TRUE(visible);

    // Without the OFF entry every group is on.
    MemDocument allOn(WithGroups({}, ""));
    // With no /OFF entry, group 11 falls back to on.
    EXPECT_TRUE(allOn->GetOptionalContent()->CheckVisibility(ref.InitRef(11, 0), &visible));
    EXPECT_TRUE(visible);
}

// Each case puts an OCMD at object 20. visible starts at the opposite of the expected value, so a
// call that left it untouched fails the check.
TEST(OptionalContentTest, MembershipDictionaries) {
    struct Case {
        const char* dict;
        bool visible;
    };
    // A and C are on, B is off. With no /P the dictionary acts as AnyOn. A single reference in
    // /OCGs counts as a one-element array. Unknown groups are skipped, so AllOff over them holds.
    // An unknown policy falls back to AnyOn. /VE wins over /OCGs: A and not B is true even though
    // AnyOn over B alone is false.
    const Case cases[] = {
        {"<< /Type /OCMD /OCGs [10 0 R 11 0 R] /P /AnyOn >>", true},
        {"<< /Type /OCMD /OCGs [10 0 R 11 0 R] >>", true},
        {"<< /Type /OCMD /OCGs [10 0 R 11 0 R] /P /AllOn >>", false},
        {"<< /Type /OCMD /OCGs [10 0 R 12 0 R] /P /AllOn >>", true},
        {"<< /Type /OCMD /OCGs [10 0 R 12 0 R] /P /AnyOff >>", false},
        {"<< /Type /OCMD /OCGs [10 0 R 11 0 R] /P /AnyOff >>", true},
        {"<< /Type /OCMD /OCGs [11 0 R] /P /AllOff >>", true},
        {"<< /Type /OCMD /OCGs 11 0 R /P /AnyOn >>", false},
        {"<< /Type /OCMD /OCGs 11 0 R /P /AllOff >>", true},
        {"<< /Type /OCMD /OCGs [98 0 R 99 0 R] /P /AllOff >>", true},  // unknown groups
        {"<< /Type /OCMD /OCGs [11 0 R] /P /Bogus >>", false},         // policy AnyOn
        {"<< /Type /OCMD /VE [/And 10 0 R [/Not 11 0 R]] /OCGs [11 0 R] >>", true},
        {"<< /Type /OCMD /VE [/Or 11 0 R [/Not 10 0 R]] >>", false},
        {"<< /Type /OCMD /VE [/Not 10 0 R 11 0 R] >>", true},  // invalid: visible
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dict);
        MemDocument doc(WithGroups({{20, c.dict}}));
        ASSERT_TRUE(doc->IsOk());
        bool visible = !c.visible;
        PdfObject ref;
        EXPECT_TRUE(doc->GetOptionalContent()->CheckVisibility(ref.InitRef(20, 0), &visible));
        EXPECT_EQ(visible, c.visible);
    }
}

TEST(OptionalContentTest, VisibilityExpressionLimits) {
    // 51 nested /Not levels are cut; an expression naming itself ends.
    std::string nested = "10 0 R";
    // Each pass wraps the previous string in a new array, so after 52 passes the reference sits 52
    // arrays deep; evaluation still returns true and reports the loop once.
    for (int i = 0; i < 52; ++i) nested = "[/Not " + nested + "]";
    {
        MessageRecorder messages;
        MemDocument doc(WithGroups({{20, "<< /Type /OCMD /VE " + nested + " >>"}}));
        bool visible = false;
        PdfObject ref;
        EXPECT_TRUE(doc->GetOptionalContent()->CheckVisibility(ref.InitRef(20, 0), &visible));
        EXPECT_EQ(messages.Count("Loop detected in optional content visibility expression"), 1);
    }
    {
        MessageRecorder messages;
        // Object 21 is an expression that contains a reference to itself, so evaluation stops with
        // the same loop message rather than recursing without end.
        MemDocument doc(WithGroups({{20, "<< /Type /OCMD /VE 21 0 R >>"}, {21, "[/Not 21 0 R]"}}));
        bool visible = false;
        PdfObject ref;
        EXPECT_TRUE(doc->GetOptionalContent()->CheckVisibility(ref.InitRef(20, 0), &visible));
        EXPECT_EQ(messages.Count("Loop detected in optional content visibility expression"), 1);
    }
    // Shared sub-expressions 40 levels deep would take 2^40 steps without a bound.
    {
        // Objects 30 to 69 each /And the next object twice, and object 70 is a one-operand /Or
        // over group A. The whole expression is therefore true, and the test checks that
        // evaluation ends and yields that value.
        std::vector<std::pair<int, std::string>> extra = {{20, "<< /Type /OCMD /VE 30 0 R >>"}};
        for (int n = 30; n < 70; ++n) {
            extra.emplace_back(
                n, "[/And " + std::to_string(n + 1) + " 0 R " + std::to_string(n + 1) + " 0 R]");
        }
        extra.emplace_back(70, "[/Or 10 0 R]");
        MessageRecorder messages;
        MemDocument doc(WithGroups(extra));
        bool visible = false;
        PdfObject ref;
        EXPECT_TRUE(doc->GetOptionalContent()->CheckVisibility(ref.InitRef(20, 0), &visible));
        EXPECT_TRUE(visible);
    }
}

// /OFF also names object 99, which does not exist; loading must still succeed and build the order
// tree from /Order.
TEST(OptionalContentTest, OrderTree) {
    MemDocument doc(WithGroups({{20, "[10 0 R [11 0 R] (Label) 12 0 R]"}},
                               "/OFF [11 0 R 99 0 R] /Order [20 0 R [(Named) 12 0 R]]"));
    ASSERT_TRUE(doc->IsOk());
    const OCOrderNode* root = doc->GetOptionalContent()->GetOrderRoot();
    ASSERT_NE(root, nullptr);
    // Root: the unnamed array 20 and the labelled array.
    ASSERT_EQ(root->kids.size(), 2u);
    const OCOrderNode* first = root->kids[0].get();
    EXPECT_TRUE(first->name.empty());
    // In 20, the unnamed [11 0 R] gives its child to group A's node; "(Label)" is a
    // string, not an array, so it makes no node.
    ASSERT_EQ(first->kids.size(), 2u);
    EXPECT_EQ(first->kids[0]->group->ref.num, 10);
    ASSERT_EQ(first->kids[0]->kids.size(), 1u);
    EXPECT_EQ(first->kids[0]->kids[0]->group->ref.num, 11);
    EXPECT_EQ(first->kids[1]->group->ref.num, 12);
    // A nested array that starts with a string becomes a node named by that string.
    EXPECT_EQ(root->kids[1]->name, (std::vector<uint32_t>{'N', 'a', 'm', 'e', 'd'}));

    MessageRecorder messages;
    // Array 20 contains itself, so building the tree reports a loop at least once yet still
    // produces a root.
    MemDocument looped(WithGroups({{20, "[10 0 R 20 0 R]"}}, "/Order 20 0 R"));
    ASSERT_TRUE(looped->IsOk());
    EXPECT_GE(messages.Count("Loop detected in optional content order"), 1);
    EXPECT_NE(looped->GetOptionalContent()->GetOrderRoot(), nullptr);
}

// OCProperties has no /OCGs, which gives one warning but lets the document open. Object 4 is an
// OCMD whose only member is a page, not a group.
TEST(OptionalContentTest, MissingParts) {
    PdfBuilder b;
    b.Add(1, "<< /Type /Catalog /Pages 2 0 R /OCProperties << /D << >> >> >>");
    b.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Add(3, "<< /Type /Page /Parent 2 0 R >>");
    b.Add(4, "<< /Type /OCMD /OCGs [3 0 R] >>");
    MessageRecorder messages;
    MemDocument doc(b.Build());
    ASSERT_TRUE(doc->IsOk());
    EXPECT_EQ(messages.Count("Missing or invalid OCGs"), 1);
    // A membership dictionary over no known group is visible.
    bool visible = false;
    PdfObject ref;
    // With no known group among its members, the OCMD counts as visible.
    EXPECT_TRUE(doc->GetOptionalContent()->CheckVisibility(ref.InitRef(4, 0), &visible));
    EXPECT_TRUE(visible);
}

// Stand-ins for the graphics library's actions.
class TestAction : public LinkAction {
public:
    // A minimal LinkAction that reports the number it was built with. This lets the tests tell
    // which parser made an item's action: 1 for an /A dictionary, 2 for a destination.
    explicit TestAction(int kind) : kind_(kind) {}
    bool IsValid() const override { return true; }
    int ActionKind() const override { return kind_; }

private:
    int kind_;
};

// Any dictionary becomes a kind-1 action and anything else becomes null; the second argument is
// ignored.
LinkAction* ParseTestAction(PdfObject* action, const ByteString*) {
    return action->IsDict() ? new TestAction(1) : nullptr;
}
// Arrays and names become kind-2 destinations.
LinkAction* ParseTestDestination(PdfObject* destination) {
    return destination->IsArray() || destination->IsName() ? new TestAction(2) : nullptr;
}

// The catalog's /Outlines points at object 9, whose body is the outlines argument; by default it
// names items 10 and 12 as first and last.
std::string WithOutline(const std::vector<std::pair<int, std::string>>& items,
                        const std::string& outlines = "<< /First 10 0 R /Last 12 0 R >>") {
    PdfBuilder b;
    b.Add(1, "<< /Type /Catalog /Pages 2 0 R /Outlines 9 0 R >>");
    b.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Add(3, "<< /Type /Page /Parent 2 0 R >>");
    b.Add(9, outlines);
    for (const auto& [num, body] : items) b.Add(num, body);
    return b.Build();
}

TEST(OutlineTest, ItemsTitlesAndActions) {
    RunContext run;
    // The parsers are installed through RunContext, and the scope is dropped right after the
    // document is built. The actions checked later must therefore have been parsed while the
    // document loaded.
    run.parseLinkAction = &ParseTestAction;
    run.parseLinkDestination = &ParseTestDestination;
    std::unique_ptr<RunContextScope> scope = std::make_unique<RunContextScope>(&run);
    // Items 10, 11 and 12 are chained by /Next, and 12 points back to 10. Object 12 has neither a
    // title nor an action.
    MemDocument doc(WithOutline(
        {{10,
          "<< /Title <FEFF00480069> /Dest [3 0 R /Fit] /A << /S /URI >> /Next 11 0 R /Count 2 "
          "/First 20 0 R /Last 21 0 R >>"},
         {11, "<< /Title (Caf\xe9\x80) /A << /S /URI >> /Next 12 0 R /Count -1 >>"},
         {12, "<< /Next 10 0 R >>"}}));
    scope.reset();
    ASSERT_TRUE(doc->IsOk());
    const auto* items = doc->GetOutline()->GetItems();
    ASSERT_NE(items, nullptr);
    ASSERT_EQ(items->size(), 3u);
    const OutlineItem& first = *(*items)[0];
    EXPECT_EQ(first.GetTitle(), (std::vector<uint32_t>{0x48, 0x69}));
    ASSERT_NE(first.GetAction(), nullptr);
    EXPECT_EQ(first.GetAction()->ActionKind(), 2);  // the destination wins over /A
    // A positive /Count (here 2) makes the item start open, while the -1 on item 11 makes it start
    // closed.
    EXPECT_TRUE(first.StartsOpen());
    EXPECT_EQ(first.GetFirst()->GetRefNum(), 20);
    const OutlineItem& second = *(*items)[1];
    // A title without the FEFF mark is read one byte per code point. The expected vector shows
    // 0xE9 kept as it is and 0x80 mapped to 0x2022.
    EXPECT_EQ(second.GetTitle(), (std::vector<uint32_t>{'C', 'a', 'f', 0xE9, 0x2022}));
    EXPECT_EQ(second.GetAction()->ActionKind(), 1);
    EXPECT_FALSE(second.StartsOpen());
    // Following /Next back to item 10 ends the list, leaving three items.
    EXPECT_TRUE((*items)[2]->GetTitle().empty());
    EXPECT_EQ((*items)[2]->GetAction(), nullptr);
}

TEST(OutlineTest, LoopsAreCut) {
    // The last item is not the one /Last names, and its /Next leads back to the first.
    MessageRecorder messages;
    MemDocument doc(
        WithOutline({{10, "<< /Title (a) /Next 11 0 R >>"}, {11, "<< /Title (b) /Next 10 0 R >>"}},
                    "<< /First 10 0 R /Last 12 0 R >>"));
    ASSERT_TRUE(doc->IsOk());
    // The chain never reaches object 12, which /Last names, so only the two real items remain.
    ASSERT_EQ(doc->GetOutline()->GetItems()->size(), 2u);
    EXPECT_EQ(messages.Count("Loop detected in outline item list"), 1);
    // Without actions installed, items carry none.
    EXPECT_EQ((*doc->GetOutline()->GetItems())[0]->GetAction(), nullptr);

    // /First names an object that does not exist, which gives a null item list rather than an
    // empty one.
    MemDocument none(WithOutline({}, "<< /First 10 0 R >>"));
    ASSERT_TRUE(none->IsOk());
    EXPECT_EQ(none->GetOutline()->GetItems(), nullptr);
}

}  // namespace
