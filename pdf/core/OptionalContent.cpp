/*
 * Builds the document's optional content groups from the catalog's OCProperties, switches off
 * those named in the default configuration's OFF array, and reads its Order array into a tree of
 * OCOrderNode. It then answers whether content tied to a group or a membership dictionary is
 * visible. groupsByRef_ indexes the groups that groups_ owns, and FindGroup resolves references
 * through it in the Order read and in both visibility checks, so the groups are read first.
 * Malformed entries are reported and skipped. Order and visibility expressions share one depth
 * limit and a node budget, so reference cycles end.
 */
#include "pdf/core/OptionalContent.h"

#include "pdf/core/CrossRefTable.h"
#include "pdf/core/DocCatalog.h"
#include "pdf/core/LibraryError.h"
#include "pdf/core/PdfDocument.h"
#include "pdf/core/PdfTextString.h"

OptionalContent::OptionalContent(PdfDocument* document) : table_(document->GetXRef()) {
    DocCatalog* catalog = document->GetCatalog();
    PdfObject* properties = catalog ? catalog->GetOcProperties() : nullptr;
    if (properties && properties->IsDict()) {
        PdfObject ocgs;
        properties->DictLookup("OCGs", &ocgs);
        if (!ocgs.IsArray()) {
            ReportLibraryError(errSyntaxError, -1, "Missing or invalid OCGs");
        } else {
            int n = ocgs.ArrayGetLength();
            for (int i = 0; i < n; ++i) {
                PdfObject item;
                ocgs.ArrayGetNoFetch(i, &item);
                // Groups are keyed by reference, so a reference listed twice is read only once;
                // items that are not references are ignored.
                if (item.IsRef() && !FindGroup(item.GetRef())) {
                    if (auto group = ReadGroup(item.GetRef())) {
                        // The map keeps a non-owning pointer, which stays valid after the
                        // unique_ptr moves into groups_.
                        groupsByRef_[{group->ref.num, group->ref.gen}] = group.get();
                        groups_.push_back(std::move(group));
                    }
                }
                item.Free();
            }
            PdfObject config;
            properties->DictLookup("D", &config);
            if (!config.IsDict()) {
                ReportLibraryError(errSyntaxError, -1, "Missing or invalid default viewing OCCD");
            } else {
                PdfObject off;
                config.DictLookup("OFF", &off);
                int m = off.IsArray() ? off.ArrayGetLength() : 0;
                for (int i = 0; i < m; ++i) {
                    PdfObject item;
                    off.ArrayGetNoFetch(i, &item);
                    // Non-reference items are skipped silently; only references to unknown groups
                    // are reported.
                    if (item.IsRef()) {
                        if (OCGroup* group = FindGroup(item.GetRef())) {
                            // Only OFF is applied here; groups it does not list keep the state
                            // they were read with.
                            group->state = false;
                        } else {
                            ReportLibraryError(
                                errSyntaxError, -1,
                                "Invalid OCG reference in OFF array in default viewing OCCD");
                        }
                    }
                    item.Free();
                }
                off.Free();
                PdfObject order;
                // Not fetched, so ReadOrder can match a direct reference to a group before
                // fetching anything.
                config.DictLookupNoFetch("Order", &order);
                // One budget serves the whole Order tree, so a reference cycle ends after
                // kMaxNodes nodes even when it stays shallow.
                int budget = kMaxNodes;
                if (!order.IsNull()) orderRoot_ = ReadOrder(&order, 0, &budget);
                order.Free();
            }
            config.Free();
        }
        ocgs.Free();
    }
    // Callers always get a root node, even when the document has no optional content or no usable
    // Order.
    if (!orderRoot_) orderRoot_ = std::make_unique<OCOrderNode>();
}

OptionalContent::~OptionalContent() = default;

OCGroup* OptionalContent::FindGroup(PdfRef ref) {
    auto it = groupsByRef_.find({ref.num, ref.gen});
    return it == groupsByRef_.end() ? nullptr : it->second;
}

std::unique_ptr<OCGroup> OptionalContent::ReadGroup(PdfRef ref) {
    PdfObject dict;
    table_->Fetch(ref.num, ref.gen, &dict);
    // A reference to a non-dictionary is dropped without a report, whereas a missing Name is
    // reported.
    if (!dict.IsDict()) {
        dict.Free();
        return nullptr;
    }
    PdfObject name;
    dict.DictLookup("Name", &name);
    if (!name.IsString()) {
        ReportLibraryError(errSyntaxError, -1, "Missing or invalid Name in OCG");
        name.Free();
        dict.Free();
        return nullptr;
    }
    auto group = std::make_unique<OCGroup>();
    group->ref = ref;
    group->name = DecodeTextString(name.GetString());
    name.Free();
    PdfObject usage;
    dict.DictLookup("Usage", &usage);
    if (usage.IsDict()) {
        PdfObject view, print, state;
        usage.DictLookup("View", &view);
        if (view.IsDict()) {
            view.DictLookup("ViewState", &state);
            // Any name other than ON gives kOther; a missing or non-name entry leaves the group's
            // default.
            if (state.IsName())
                group->viewState = state.IsName("ON") ? OCGroup::kOn : OCGroup::kOther;
            state.Free();
        }
        usage.DictLookup("Print", &print);
        if (print.IsDict()) {
            print.DictLookup("PrintState", &state);
            if (state.IsName()) {
                group->printState = state.IsName("ON") ? OCGroup::kOn : OCGroup::kOther;
            }
            state.Free();
        }
        view.Free();
        print.Free();
    }
    usage.Free();
    dict.Free();
    return group;
}

std::unique_ptr<OCOrderNode> OptionalContent::ReadOrder(PdfObject* obj, int depth, int* budget) {
    // Each call spends one unit, but the report fires only when the budget first reaches -1. With
    // budget 1, the first call leaves 0, the second reports at -1, and later ones go to -2 and
    // below silently. A depth overrun reports every time.
    if (depth > kMaxDepth || --*budget < 0) {
        if (*budget == -1 || depth > kMaxDepth) {
            ReportLibraryError(errSyntaxError, -1, "Loop detected in optional content order");
        }
        return nullptr;
    }
    // A reference to a known group becomes a leaf; any other reference is fetched and must be an
    // array.
    if (obj->IsRef()) {
        if (OCGroup* group = FindGroup(obj->GetRef())) {
            auto node = std::make_unique<OCOrderNode>();
            node->name = group->name;
            node->group = group;
            return node;
        }
    }
    PdfObject array;
    obj->Fetch(table_, &array);
    if (!array.IsArray()) {
        array.Free();
        return nullptr;
    }
    auto node = std::make_unique<OCOrderNode>();
    int n = array.ArrayGetLength();
    int start = 0;
    if (n > 0) {
        PdfObject label;
        array.ArrayGet(0, &label);
        // A leading text string names the node and is not read as a child.
        if (label.IsString()) {
            node->name = DecodeTextString(label.GetString());
            start = 1;
        }
        label.Free();
    }
    // Stops taking siblings once the budget is spent.
    for (int i = start; i < n && *budget >= 0; ++i) {
        PdfObject item;
        array.ArrayGetNoFetch(i, &item);
        std::unique_ptr<OCOrderNode> child = ReadOrder(&item, depth + 1, budget);
        item.Free();
        if (!child) continue;
        // For example, [g1 [g2 g3]] makes g2 and g3 children of g1, while an unnamed array placed
        // first in the list stays a child of its own.
        if (!child->name.empty() || child->group || node->kids.empty()) {
            node->kids.push_back(std::move(child));
        } else {
            // An unnamed nested array lists the children of the entry before it.
            auto& target = node->kids.back()->kids;
            for (auto& grandchild : child->kids) target.push_back(std::move(grandchild));
        }
    }
    array.Free();
    return node;
}

bool OptionalContent::CheckVisibility(PdfObject* obj, bool* visible) {
    // Null means the content is not marked; false leaves *visible unchanged.
    if (obj->IsNull()) return false;
    if (obj->IsRef()) {
        if (OCGroup* group = FindGroup(obj->GetRef())) {
            *visible = group->state;
            return true;
        }
    }
    PdfObject dict;
    obj->Fetch(table_, &dict);
    // Anything but an OCMD dictionary is not understood here, so false is returned.
    if (!dict.IsDict("OCMD")) {
        dict.Free();
        return false;
    }
    PdfObject ve;
    dict.DictLookup("VE", &ve);
    // A VE expression overrides both P and OCGs.
    if (ve.IsArray()) {
        int budget = kMaxNodes;
        *visible = EvalVisibilityExpression(&ve, 0, &budget);
        ve.Free();
        dict.Free();
        return true;
    }
    ve.Free();

    enum Policy { kAllOn, kAnyOn, kAnyOff, kAllOff } policy = kAnyOn;
    PdfObject p;
    dict.DictLookup("P", &p);
    if (p.IsName("AllOn")) policy = kAllOn;
    if (p.IsName("AnyOff")) policy = kAnyOff;
    if (p.IsName("AllOff")) policy = kAllOff;
    p.Free();

    PdfObject ocgs;
    dict.DictLookupNoFetch("OCGs", &ocgs);
    // For a single reference in OCGs, AllOn and AnyOn show the group's state, while AnyOff and
    // AllOff show its inverse.
    OCGroup* single = ocgs.IsRef() ? FindGroup(ocgs.GetRef()) : nullptr;
    if (single) {
        *visible = (policy == kAllOn || policy == kAnyOn) ? single->state : !single->state;
    } else {
        PdfObject list;
        ocgs.Fetch(table_, &list);
        int listed = 0, on = 0;
        int n = list.IsArray() ? list.ArrayGetLength() : 0;
        for (int i = 0; i < n; ++i) {
            PdfObject item;
            list.ArrayGetNoFetch(i, &item);
            // References to unknown groups count neither as listed nor as on.
            if (OCGroup* group = item.IsRef() ? FindGroup(item.GetRef()) : nullptr) {
                ++listed;
                if (group->state) ++on;
            }
            item.Free();
        }
        list.Free();
        // With no known group listed, the content stays visible. Otherwise, 3 listed with 1 on
        // gives AllOn false, AnyOn true, AnyOff true and AllOff false.
        if (listed == 0) {
            *visible = true;
        } else {
            switch (policy) {
                case kAllOn:
                    *visible = on == listed;
                    break;
                case kAnyOn:
                    *visible = on > 0;
                    break;
                case kAnyOff:
                    *visible = on < listed;
                    break;
                case kAllOff:
                    *visible = on == 0;
                    break;
            }
        }
    }
    ocgs.Free();
    dict.Free();
    return true;
}

bool OptionalContent::EvalVisibilityExpression(PdfObject* obj, int depth, int* budget) {
    // Same guard as ReadOrder, but exhaustion and every failure below answer true, so malformed
    // expressions leave content visible.
    if (depth > kMaxDepth || --*budget < 0) {
        if (depth > kMaxDepth || *budget == -1) {
            ReportLibraryError(errSyntaxError, -1,
                               "Loop detected in optional content visibility expression");
        }
        return true;
    }
    if (obj->IsRef()) {
        // A reference to an unknown group is fetched and must hold an array expression.
        if (OCGroup* group = FindGroup(obj->GetRef())) return group->state;
    }
    PdfObject expr;
    obj->Fetch(table_, &expr);
    if (!expr.IsArray() || expr.ArrayGetLength() == 0) {
        ReportLibraryError(errSyntaxError, -1, "Invalid optional content visibility expression");
        expr.Free();
        return true;
    }
    PdfObject op;
    expr.ArrayGet(0, &op);
    int n = expr.ArrayGetLength();
    bool result = true;
    bool valid = true;
    if (op.IsName("Not")) {
        if (n != 2) {
            valid = false;
        } else {
            PdfObject operand;
            expr.ArrayGetNoFetch(1, &operand);
            result = !EvalVisibilityExpression(&operand, depth + 1, budget);
            operand.Free();
        }
    } else if (op.IsName("And") || op.IsName("Or")) {
        bool isAnd = op.IsName("And");
        // And starts true and stops at the first false operand; Or starts false and stops at the
        // first true one. With no operands, And is true and Or is false.
        result = isAnd;
        for (int i = 1; i < n; ++i) {
            PdfObject operand;
            expr.ArrayGetNoFetch(i, &operand);
            bool value = EvalVisibilityExpression(&operand, depth + 1, budget);
            operand.Free();
            if (value != isAnd) {
                result = value;
                break;
            }
        }
    } else {
        valid = false;
    }
    // A Not without exactly one operand, or an unknown operator, is reported and treated as
    // visible.
    if (!valid) {
        ReportLibraryError(errSyntaxError, -1, "Invalid optional content visibility expression");
        result = true;
    }
    op.Free();
    expr.Free();
    return result;
}
