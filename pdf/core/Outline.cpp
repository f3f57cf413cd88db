/*
 * Builds outline items from the catalog's /Outlines dictionary. DocOutline takes the root's /First
 * and /Last references and hands them to ReadList, which fetches each item dictionary in turn and
 * follows the /Next reference that each OutlineItem keeps unresolved. Each item decodes its title,
 * takes its destination or else its /A action, and records whether a positive /Count marks it
 * open. A set of visited references stops a /Next chain that loops.
 */
#include "pdf/core/Outline.h"

#include <set>
#include <utility>

#include "pdf/core/CrossRefTable.h"
#include "pdf/core/LibraryError.h"
#include "pdf/core/PdfTextString.h"

OutlineItem::OutlineItem(PdfObject* dict, CrossRefTable* table) {
    (void)table;
    PdfObject title;
    dict->DictLookup("Title", &title);
    if (title.IsString()) title_ = DecodeTextString(title.GetString());
    title.Free();

    PdfObject dest;
    dict->DictLookup("Dest", &dest);
    // /Dest wins: /A is consulted only when /Dest is absent or null.
    if (!dest.IsNull()) {
        action_.reset(LinkAction::ParseDestination(&dest));
    } else {
        PdfObject action;
        dict->DictLookup("A", &action);
        if (!action.IsNull()) action_.reset(LinkAction::Parse(&action, nullptr));
        action.Free();
    }
    dest.Free();

    // Kept unresolved so ReadList can compare /Next with /Last and with visited references without
    // fetching.
    dict->DictLookupNoFetch("First", &first_);
    dict->DictLookupNoFetch("Last", &last_);
    dict->DictLookupNoFetch("Next", &next_);
    PdfObject count;
    dict->DictLookup("Count", &count);
    // Absent, non-integer, zero or negative counts all mean closed; for example Count -3 gives
    // false.
    startsOpen_ = count.IsInt() && count.GetInt() > 0;
    count.Free();
}

OutlineItem::~OutlineItem() {
    first_.Free();
    last_.Free();
    next_.Free();
}

std::vector<std::unique_ptr<OutlineItem>> OutlineItem::ReadList(PdfObject* first, PdfObject* last,
                                                                CrossRefTable* table) {
    std::vector<std::unique_ptr<OutlineItem>> items;
    // A direct (non-reference) first item gives an empty list.
    if (!first->IsRef()) return items;
    // Seeded with the first reference so a /Next pointing back to it is caught too.
    std::set<std::pair<int, int>> visited = {{first->GetRefNum(), first->GetRefGen()}};
    PdfRef p = first->GetRef();
    for (;;) {
        PdfObject dict;
        table->Fetch(p.num, p.gen, &dict);
        // A reference that does not resolve to a dictionary ends the list, keeping the items
        // already read.
        if (!dict.IsDict()) {
            dict.Free();
            break;
        }
        items.push_back(std::make_unique<OutlineItem>(&dict, table));
        dict.Free();
        // The list stops at the item matching /Last even when that item still has a /Next.
        if (last->IsRef() && last->GetRefNum() == p.num && last->GetRefGen() == p.gen) break;
        const PdfObject* next = items.back()->GetNext();
        if (!next->IsRef()) break;
        p = next->GetRef();
        if (!visited.insert({p.num, p.gen}).second) {
            ReportLibraryError(errSyntaxError, -1, "Loop detected in outline item list");
            break;
        }
    }
    return items;
}

DocOutline::DocOutline(PdfObject* outlines, CrossRefTable* table) {
    if (!outlines->IsDict()) return;
    PdfObject first, last;
    outlines->DictLookupNoFetch("First", &first);
    outlines->DictLookupNoFetch("Last", &last);
    // Without two references hasItems_ stays false and GetItems answers null; with them the list
    // may still come out empty.
    if (first.IsRef() && last.IsRef()) {
        items_ = OutlineItem::ReadList(&first, &last, table);
        hasItems_ = true;
    }
    first.Free();
    last.Free();
}

DocOutline::~DocOutline() = default;
