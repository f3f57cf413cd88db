// Optional content (ISO 32000-1 8.11): the groups of the default configuration with
// their on/off states, the display order tree, and the visibility of content tagged
// with a group or a membership dictionary.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "pdf/core/PdfObject.h"

class CrossRefTable;
class PdfDocument;

struct OCGroup {
    enum UsageState { kOn = 0, kOther = 1, kNotGiven = 2 };

    PdfRef ref;
    std::vector<uint32_t> name;
    int viewState = kNotGiven;
    int printState = kNotGiven;
    bool state = true;
};

struct OCOrderNode {
    std::vector<uint32_t> name;
    OCGroup* group = nullptr;
    std::vector<std::unique_ptr<OCOrderNode>> kids;
};

class OptionalContent {
public:
    // Nesting bound of order trees and visibility expressions.
    static constexpr int kMaxDepth = 50;
    // Work bound of one order tree or one visibility check, so that expressions that
    // share sub-expressions cannot take exponential time.
    static constexpr int kMaxNodes = 100000;

    explicit OptionalContent(PdfDocument* document);
    ~OptionalContent();
    OptionalContent(const OptionalContent&) = delete;
    OptionalContent& operator=(const OptionalContent&) = delete;

    // True when obj is an optional-content object (a known group reference or a
    // membership dictionary), with its visibility in *visible; false, *visible
    // untouched, for anything else.
    bool CheckVisibility(PdfObject* obj, bool* visible);
    OCGroup* FindGroup(PdfRef ref);

    const std::vector<std::unique_ptr<OCGroup>>& GetGroups() const { return groups_; }
    const OCOrderNode* GetOrderRoot() const { return orderRoot_.get(); }

private:
    std::unique_ptr<OCGroup> ReadGroup(PdfRef ref);
    std::unique_ptr<OCOrderNode> ReadOrder(PdfObject* obj, int depth, int* budget);
    bool EvalVisibilityExpression(PdfObject* obj, int depth, int* budget);

    CrossRefTable* table_;
    std::vector<std::unique_ptr<OCGroup>> groups_;
    std::map<std::pair<int, int>, OCGroup*> groupsByRef_;
    std::unique_ptr<OCOrderNode> orderRoot_;
};
