// The processing phase's decisions: the fate of every input object in the writer's object
// table (copied, removed, rewritten by the image callback) and the removals that the catalog
// and page edits (EtsCatalogEdits.h) make through it.
#pragma once

#include <map>

#include "engine/decisions/EtsImagePlan.h"
#include "engine/options/EtsOptions.h"
#include "engine/writer/PdfWriter.h"

class EtsCheckLatch;

// Whether num is an object number of the input's cross-reference table.
bool ets_in_object_table(PdfWriter& writer, int num);
// An object to edit: the edited one when an earlier step replaced it, else the input's.
PdfObject* ets_fetch_for_edit(PdfWriter& writer, int num, int gen, PdfObject* out);

// Objects taken out by ets_mark_removed, with what their writer entries said before, so that
// an object that kept content still uses can be given back.
class EtsRemovalSet {
public:
    explicit EtsRemovalSet(PdfWriter& writer) : writer_(writer) {}
    ~EtsRemovalSet();
    EtsRemovalSet(const EtsRemovalSet&) = delete;
    EtsRemovalSet& operator=(const EtsRemovalSet&) = delete;

    // Sets the entry Removed, remembering its previous state (once per object).
    void Remove(int num);
    bool Contains(int num) const { return saved_.count(num) != 0; }
    // The entry's state, seen through a removal that may still be given back.
    ObjEntryState StateOf(int num) const;
    // Makes a removal final: the object is not given back even when still referred to.
    void Commit(int num);
    size_t Size() const { return saved_.size(); }

    // Gives back every removed object that an object still written refers to, directly or
    // through other given-back objects.
    void KeepReachable();

private:
    void Restore(int num);

    PdfWriter& writer_;
    std::map<int, ObjEntry> saved_;
};

// Sets Removed on every indirect object reachable from obj through arrays, dictionaries,
// stream dictionaries and references, except through entries keyed skip1 or skip2 (either
// may be null). obj itself is removed when it is a reference. Each object is entered once,
// so cycles end.
void ets_mark_removed(const PdfObject* obj, PdfWriter& writer, EtsRemovalSet& removals,
                      const char* skip1 = nullptr, const char* skip2 = nullptr);

// Every drawn image's plan, by object number. The plan of an image handed to the image
// callback is its callback data, so the plans must outlive the writer's Write.
using EtsImagePlans = std::map<int32_t, EtsImagePlan>;

// The per-object pass over the options' object table. Every drawn image gets its plan in
// plans; one that hands the image over (ets_plan_hands_over) registers imageCallback, which
// carries it out (the image is left copied while it is null). A mask's plan is made again
// once every image is planned, bound to its images' plans as ets_plan_images binds them.
// Messages followed by check go through the latch.
void ets_decide_objects(PdfWriter& writer, EtsOptions& options, EtsCheckLatch& latch,
                        ObjWriteCallback imageCallback, EtsImagePlans& plans);

// Makes the plan of every image in plans handed to the callback from the object table as it
// stands: the images' own first, then each mask's, measured by the finest of its images and
// bound to their plans (ets_follow_owners), and written after them. Made again after a step
// that changes the measures: the duplicate search, after which an image kept for its
// duplicates serves their placements too.
void ets_plan_images(PdfWriter& writer, EtsOptions& options, EtsImagePlans& plans);
