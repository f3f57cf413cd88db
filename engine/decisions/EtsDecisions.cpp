#include "engine/decisions/EtsDecisions.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/EtsCheckLatch.h"
#include "engine/base/EtsLog.h"
#include "engine/scan/EtsImageParams.h"
#include "engine/scan/EtsObjectInfo.h"
#include "pdf/core/CrossRefTable.h"
#include "pdf/core/PdfDict.h"
#include "pdf/core/PdfDocument.h"

namespace {

CrossRefTable* XrefOf(PdfWriter& writer) {
    return writer.doc ? writer.doc->GetXRef() : nullptr;
}

}  // namespace

bool ets_in_object_table(PdfWriter& writer, int num) {
    CrossRefTable* xref = XrefOf(writer);
    return xref && num > 0 && num <= xref->GetLast();
}

PdfObject* ets_fetch_for_edit(PdfWriter& writer, int num, int gen, PdfObject* out) {
    const ObjEntry* entry = writer.FindEntry(num);
    if (entry && entry->state == Replaced) {
        out->InitNone();
        return entry->replacement.Copy(out);
    }
    CrossRefTable* xref = XrefOf(writer);
    if (!xref) return out->InitNull();
    return xref->Fetch(num, gen, out);
}

namespace {

bool IsSkipKey(const char* key, const char* skip1, const char* skip2) {
    return key &&
           ((skip1 && std::strcmp(key, skip1) == 0) || (skip2 && std::strcmp(key, skip2) == 0));
}

// Pushes the stored values found directly inside value (not through references).
void PushChildren(const PdfObject& value, std::vector<PdfObject>& work, const char* skip1,
                  const char* skip2) {
    PdfObject item;
    if (value.IsArray()) {
        for (int i = 0; i < value.ArrayGetLength(); ++i) {
            value.ArrayGetNoFetch(i, &item);
            work.push_back(item);
        }
        return;
    }
    PdfDict* dict = value.IsDict() ? value.GetDict() : value.StreamGetDict();
    if (!dict) return;
    for (int i = 0; i < dict->GetLength(); ++i) {
        if (IsSkipKey(dict->KeyAt(i), skip1, skip2)) continue;
        dict->ValueAtNoFetch(i, &item);
        work.push_back(item);
    }
}

}  // namespace

EtsRemovalSet::~EtsRemovalSet() {
    for (auto& s : saved_) {
        if (s.second.state == Replaced) s.second.replacement.Free();
        s.second.state = Copy;
    }
}

void EtsRemovalSet::Remove(int num) {
    if (!ets_in_object_table(writer_, num)) return;
    // Removed by an earlier decision: not ours to undo.
    if (writer_.StateOf(num) == Removed) return;
    if (saved_.count(num)) return;
    saved_[num] = writer_.TakeEntry(num);
    writer_.SetFate(num, Removed, ObjFateReason::CatalogEdit);
}

ObjEntryState EtsRemovalSet::StateOf(int num) const {
    const ObjEntryState current = writer_.StateOf(num);
    auto saved = saved_.find(num);
    return (current == Removed && saved != saved_.end()) ? saved->second.state : current;
}

void EtsRemovalSet::Commit(int num) {
    auto it = saved_.find(num);
    if (it == saved_.end()) return;
    if (it->second.state == Replaced) it->second.replacement.Free();
    it->second.state = Copy;
    saved_.erase(it);
}

void EtsRemovalSet::Restore(int num) {
    auto it = saved_.find(num);
    if (it == saved_.end()) return;
    writer_.PutEntry(num, std::move(it->second));
    saved_.erase(it);
}

void EtsRemovalSet::KeepReachable() {
    CrossRefTable* xref = XrefOf(writer_);
    if (saved_.empty() || !xref) return;
    // Every object still written is a root; a removed object it refers to is given back and
    // looked through in turn. Each object is looked at once.
    std::deque<int> queue;
    for (int num = 1; num <= xref->GetLast(); ++num) {
        const ObjEntryState state = writer_.StateOf(num);
        if (state != Removed && state != Redirect) queue.push_back(num);
    }
    PdfObject trailerRoot;
    std::vector<PdfObject> work;
    PdfDict* trailer = xref->GetTrailerDict()->GetDict();
    if (trailer) {
        for (const char* key : {"Root", "Info"}) {
            trailer->LookupNoFetch(key, &trailerRoot);
            work.push_back(trailerRoot);
        }
    }
    std::set<int> seen;
    auto drain = [&]() {
        while (!work.empty()) {
            PdfObject item = work.back();
            work.pop_back();
            if (item.IsRef()) {
                const int num = item.GetRefNum();
                if (Contains(num) && writer_.StateOf(num) == Removed) {
                    Restore(num);
                    queue.push_back(num);
                }
            } else {
                PushChildren(item, work, nullptr, nullptr);
            }
            item.Free();
        }
    };
    drain();
    while (!queue.empty()) {
        const int num = queue.front();
        queue.pop_front();
        if (!seen.insert(num).second) continue;
        PdfObject obj;
        const ObjEntry* entry = writer_.FindEntry(num);
        const int gen = entry ? entry->gen : 0;
        ets_fetch_for_edit(writer_, num, gen, &obj);
        PushChildren(obj, work, nullptr, nullptr);
        obj.Free();
        drain();
    }
    for (auto& s : saved_) {
        if (s.second.state == Replaced) s.second.replacement.Free();
        s.second.state = Copy;
    }
    saved_.clear();
}

void ets_mark_removed(const PdfObject* obj, PdfWriter& writer, EtsRemovalSet& removals,
                      const char* skip1, const char* skip2) {
    CrossRefTable* xref = XrefOf(writer);
    if (!obj || !xref) return;
    std::vector<PdfObject> work;
    std::set<int> entered;
    PdfObject start;
    obj->Copy(&start);
    work.push_back(start);
    // An explicit stack: a long chain of objects must not exhaust the call stack.
    while (!work.empty()) {
        PdfObject item = work.back();
        work.pop_back();
        if (item.IsRef()) {
            const int num = item.GetRefNum();
            if (ets_in_object_table(writer, num) && entered.insert(num).second) {
                PdfObject target;
                xref->Fetch(num, item.GetRefGen(), &target);
                PushChildren(target, work, skip1, skip2);
                target.Free();
                removals.Remove(num);
            }
        } else {
            PushChildren(item, work, skip1, skip2);
        }
        item.Free();
    }
}

namespace {

// The object that a reference to num is written as: the image a duplicate was merged into.
int WrittenAs(const PdfWriter& writer, int num) {
    const ObjEntry* entry = writer.FindEntry(num);
    return entry && entry->state == Redirect ? entry->redirectNum : num;
}

// An image that names a mask, with what the mask's plan reads of it: its parameters and its
// own measure (EtsMaskImage; where it draws the mask's pixels depends on the mask's size).
struct OwnerFacts {
    int32_t num = 0;
    EtsMaskImage image;
};

// Per mask, as it is written, the images whose /Mask or /SMask names it (in number order). A
// merged duplicate is not one of them: it names the masks of the image it was merged into.
std::map<int32_t, std::vector<OwnerFacts>> MaskOwners(const PdfWriter& writer, EtsOptions& options,
                                                      CrossRefTable* xref) {
    std::map<int32_t, std::vector<OwnerFacts>> owners;
    for (int num = 1; num < options.objectCount; ++num) {
        const EtsObjectInfo& row = options.objects[num];
        if (!row.inUse || !row.drawn || writer.StateOf(num) == Redirect) continue;
        PdfObject obj;
        xref->Fetch(num, row.generation, &obj);
        if (PdfDict* dict = obj.StreamGetDict()) {
            OwnerFacts owner;
            owner.num = num;
            bool read = false;  // the image's parameters, read once it names a mask
            for (const char* key : {"SMask", "Mask"}) {
                PdfObject ref;
                dict->LookupNoFetch(key, &ref);
                if (ref.IsRef()) {
                    std::vector<OwnerFacts>& list = owners[WrittenAs(writer, ref.GetRefNum())];
                    if (std::none_of(list.begin(), list.end(),
                                     [num](const OwnerFacts& o) { return o.num == num; })) {
                        if (!read) {
                            owner.image.params = ets_read_image_params(&obj);
                            owner.image.xdpi = row.xResolution;
                            owner.image.ydpi = row.yResolution;
                            read = true;
                        }
                        list.push_back(owner);
                    }
                }
                ref.Free();
            }
        }
        obj.Free();
    }
    return owners;
}

// Makes the plans of the images handed to the callback again: the images' own when their
// measures changed since their plans were made (remeasured), then each mask's, which follows
// those of its images.
void PlanHandedOver(PdfWriter& writer, EtsOptions& options, EtsImagePlans& plans, bool remeasured) {
    CrossRefTable* xref = XrefOf(writer);
    if (!xref || !options.objects) return;
    // Only the plans of the images handed to the callback are made again: the others keep
    // their images before the rewriting, for what the measures do not change.
    auto handedOver = [&writer](int32_t num) { return writer.StateOf(num) == Callback; };
    if (std::none_of(plans.begin(), plans.end(),
                     [&](const auto& entry) { return handedOver(entry.first); }))
        return;
    const std::map<int32_t, std::vector<OwnerFacts>> owners = MaskOwners(writer, options, xref);
    // Images first: a mask's plan follows those of its images.
    for (auto& [num, plan] : plans) {
        if (remeasured && handedOver(num) && owners.count(num) == 0)
            plan = ets_plan_image(ets_read_image_facts(options, xref, num), options);
    }
    for (auto& [num, plan] : plans) {
        const auto found = owners.find(num);
        if (!handedOver(num) || found == owners.end()) continue;
        // A mask is planned for each of its images with that image's class: where the image
        // is drawn (a merged duplicate's placement counts through the image kept), and where
        // it draws the mask's own pixels, at its measure times the mask's side over its own (a
        // mask with fewer pixels than its image is drawn coarser than the image). Its own
        // placements, if pages draw it too, stay its own measure. A page image that a merged
        // copy made a mask (byte for byte another image's soft mask) is a mask from here on.
        EtsImageFacts facts = ets_read_image_facts(options, xref, num);
        std::vector<EtsMaskOwner> images;
        for (const OwnerFacts& owner : found->second) {
            EtsMaskImage image = owner.image;
            const EtsObjectInfo& row = options.objects[owner.num];
            if (row.width > 0 && row.height > 0 && image.xdpi > 0 && image.ydpi > 0) {
                image.pixelXdpi = image.xdpi * facts.params.width / row.width;
                image.pixelYdpi = image.ydpi * facts.params.height / row.height;
            }
            facts.maskImages.push_back(image);
            EtsMaskOwner bound;
            bound.num = owner.num;
            const auto ownerPlan = plans.find(owner.num);
            if (ownerPlan != plans.end() && writer.StateOf(owner.num) == Callback)
                bound.plan = &ownerPlan->second;
            images.push_back(bound);
        }
        plan = ets_plan_image(facts, options);
        ets_follow_owners(plan, images);
        writer.SetWrittenAfter(num, plan.owners);
    }
}

}  // namespace

void ets_decide_objects(PdfWriter& writer, EtsOptions& options, EtsCheckLatch& latch,
                        ObjWriteCallback imageCallback, EtsImagePlans& plans) {
    CrossRefTable* xref = XrefOf(writer);
    if (!xref || !options.objects) return;
    const bool chatty = options.verbose && options.callbacks;
    for (int num = 1; num < options.objectCount; ++num) {
        const EtsObjectInfo& row = options.objects[num];
        if (!row.inUse) {
            ets_log(ets_log_template_message(ETS_LOG_INFO, "Removing unused obj %[obj_num]")
                        .Int("obj_num", num));
            writer.SetFate(num, Removed, ObjFateReason::Unused);
            continue;
        }
        writer.SetGen(num, row.generation);
        if (row.drawn) {
            // Every drawn image's plan: one that keeps the image before the rewriting leaves it
            // copied as it stands, and a verbose run is told why; the others are registered
            // and planned again below once every image is (a mask follows its images).
            EtsImagePlan& plan = plans[num];
            const EtsImageFacts facts = ets_read_image_facts(options, xref, num);
            plan = ets_plan_image(facts, options);
            if (!ets_plan_hands_over(plan) && chatty && !plan.message.text.empty())
                latch.LogAndCheck(plan.message);
            // An image skipped for the bits it is drawn with is not looked at: its metadata
            // stays.
            if (options.removeMetadata && plan.keep != EtsImageKeepReason::DrawnBits &&
                ets_in_object_table(writer, facts.metadataRef)) {
                latch.LogAndCheck(
                    ets_log_template_message(ETS_LOG_INFO, "Removing Metadata obj %[obj_num]")
                        .Int("obj_num", facts.metadataRef));
                writer.SetFate(facts.metadataRef, Removed, ObjFateReason::Metadata);
            }
            if (ets_plan_hands_over(plan) && imageCallback) {
                // A plan that keeps the image in the rewriting still goes through the
                // callback, which leaves the input to the writer with the reason.
                writer.SetCallback(num, imageCallback, &plan, ObjFateReason::ImageRewrite);
                if (ets_in_object_table(writer, facts.lengthRef))
                    writer.SetFate(facts.lengthRef, Removed, ObjFateReason::DirectLength);
            }
        } else {
            PdfObject obj;
            xref->Fetch(num, row.generation, &obj);
            PdfDict* dict = obj.StreamGetDict();
            if (dict) {
                PdfObject type;
                dict->LookupNoFetch("Type", &type);
                if (type.IsName("XRef") || (type.IsName("ObjStm") && !options.writeXRefStream)) {
                    latch.LogAndCheck(
                        ets_log_template_message(ETS_LOG_INFO, "Removing ObjStm obj %[obj_num]")
                            .Int("obj_num", num));
                    writer.SetFate(num, Removed, ObjFateReason::ObjectStream);
                }
                type.Free();
            }
            obj.Free();
        }
    }
    // The images' plans above are made from the measures as they stand; the masks' follow
    // them once every image is planned.
    PlanHandedOver(writer, options, plans, false);
}

void ets_plan_images(PdfWriter& writer, EtsOptions& options, EtsImagePlans& plans) {
    PlanHandedOver(writer, options, plans, true);
}
