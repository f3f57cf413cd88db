// The document outline (bookmarks): the top-level items of the catalog's /Outlines
// with their titles and actions. Nothing walks the items' children.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "pdf/core/LinkAction.h"
#include "pdf/core/PdfObject.h"

class CrossRefTable;

class OutlineItem {
public:
    OutlineItem(PdfObject* dict, CrossRefTable* table);
    ~OutlineItem();
    OutlineItem(const OutlineItem&) = delete;
    OutlineItem& operator=(const OutlineItem&) = delete;

    // The items from first to last along their /Next links; a list that runs into an
    // item read before is cut there.
    static std::vector<std::unique_ptr<OutlineItem>> ReadList(PdfObject* first, PdfObject* last,
                                                              CrossRefTable* table);

    const std::vector<uint32_t>& GetTitle() const { return title_; }
    LinkAction* GetAction() const { return action_.get(); }
    const PdfObject* GetFirst() const { return &first_; }
    const PdfObject* GetLast() const { return &last_; }
    const PdfObject* GetNext() const { return &next_; }
    bool StartsOpen() const { return startsOpen_; }

private:
    std::vector<uint32_t> title_;
    std::unique_ptr<LinkAction> action_;
    PdfObject first_, last_, next_;
    bool startsOpen_ = false;
};

class DocOutline {
public:
    DocOutline(PdfObject* outlines, CrossRefTable* table);
    ~DocOutline();

    // Null when the document has no outline.
    const std::vector<std::unique_ptr<OutlineItem>>* GetItems() const {
        return hasItems_ ? &items_ : nullptr;
    }

private:
    std::vector<std::unique_ptr<OutlineItem>> items_;
    bool hasItems_ = false;
};
