#include "engine/decisions/EtsDecisions.h"

#include <algorithm>
#include <climits>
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
#include "pdf/core/DocCatalog.h"
#include "pdf/core/Mem.h"
#include "pdf/core/PdfDict.h"
#include "pdf/core/PdfDocument.h"

namespace {

CrossRefTable* XrefOf(PdfWriter& writer) {
    return writer.doc ? writer.doc->GetXRef() : nullptr;
}

bool NumberInTable(PdfWriter& writer, int num) {
    CrossRefTable* xref = XrefOf(writer);
    return xref && num > 0 && num <= xref->GetLast();
}

// The entry keeps its own copy of obj (dictionaries and streams are shared, so later edits
// through obj are seen too).
void SetReplaced(PdfWriter& writer, int num, int gen, const PdfObject& obj) {
    if (!NumberInTable(writer, num)) return;
    PdfObject copy;
    obj.Copy(&copy);
    writer.SetReplaced(num, gen, copy, ObjFateReason::CatalogEdit);
}

// An object to edit: the edited one when an earlier step replaced it, else the input's.
PdfObject* FetchForEdit(PdfWriter& writer, int num, int gen, PdfObject* out) {
    const ObjEntry* entry = writer.FindEntry(num);
    if (entry && entry->state == Replaced) {
        out->InitNone();
        return entry->replacement.Copy(out);
    }
    CrossRefTable* xref = XrefOf(writer);
    if (!xref) return out->InitNull();
    return xref->Fetch(num, gen, out);
}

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

void LogInfoIf(bool enabled, const char* text) {
    if (enabled) ets_log_plain(ETS_LOG_INFO, text);
}

}  // namespace

EtsRemovalSet::~EtsRemovalSet() {
    for (auto& s : saved_) {
        if (s.second.state == Replaced) s.second.replacement.Free();
        s.second.state = Copy;
    }
}

void EtsRemovalSet::Remove(int num) {
    if (!NumberInTable(writer_, num)) return;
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
        FetchForEdit(writer_, num, gen, &obj);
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
            if (NumberInTable(writer, num) && entered.insert(num).second) {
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

bool ets_is_base14_font(const char* name) {
    static const char* const kNames[] = {
        "Courier",     "Courier-Bold",   "Courier-BoldOblique", "Courier-Oblique",
        "Helvetica",   "Helvetica-Bold", "Helvetica-Oblique",   "Helvetica-BoldOblique",
        "Times-Roman", "Times-Bold",     "Times-BoldItalic",    "Times-Italic",
        "ZapfDingbats"};
    if (!name) return false;
    if (const char* plus = std::strchr(name, '+')) name = plus + 1;
    for (const char* n : kNames) {
        if (std::strcmp(name, n) == 0) return true;
    }
    return false;
}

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
        if (row.drawn && (row.bits == 1 || row.bits == 8 || row.bits == 16)) {
            PdfObject obj;
            xref->Fetch(num, row.generation, &obj);
            PdfDict* dict = obj.StreamGetDict();
            if (dict && options.removeMetadata) {
                PdfObject meta;
                dict->LookupNoFetch("Metadata", &meta);
                if (meta.IsRef() && NumberInTable(writer, meta.GetRefNum())) {
                    latch.LogAndCheck(
                        ets_log_template_message(ETS_LOG_INFO, "Removing Metadata obj %[obj_num]")
                            .Int("obj_num", meta.GetRefNum()));
                    writer.SetFate(meta.GetRefNum(), Removed, ObjFateReason::Metadata);
                }
                meta.Free();
            }
            if (dict && !row.unused) {
                const EtsImageParams params = ets_read_image_params(&obj);
                const EtsImageClassOptions& cls =
                    ets_class_options(options, ets_tested_class(params));
                if ((cls.downsample || cls.encode) && imageCallback) {
                    // The image's plan, made below once every image is registered; a plan
                    // that keeps the image still goes through the callback, which leaves the
                    // input to the writer with the reason.
                    EtsImagePlan& plan = plans[num];
                    writer.SetCallback(num, imageCallback, &plan, ObjFateReason::ImageRewrite);
                    PdfObject length;
                    dict->LookupNoFetch("Length", &length);
                    if (length.IsRef() && NumberInTable(writer, length.GetRefNum()))
                        writer.SetFate(length.GetRefNum(), Removed, ObjFateReason::DirectLength);
                    length.Free();
                }
            }
            obj.Free();
        } else if (row.drawn) {
            if (chatty) {
                latch.LogAndCheck(
                    ets_log_template_message(
                        ETS_LOG_INFO,
                        "Skipping image %[image_num] because it isn't 1, 8 or 16 bits per pixel "
                        "(%[bits])")
                        .Int("image_num", num)
                        .Int("bits", row.bits));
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
    ets_plan_images(writer, options, plans);
}

namespace {

// The object that a reference to num is written as: the image a duplicate was merged into.
int WrittenAs(const PdfWriter& writer, int num) {
    const ObjEntry* entry = writer.FindEntry(num);
    return entry && entry->state == Redirect ? entry->redirectNum : num;
}

// Per mask, as it is written, the images whose /Mask or /SMask names it (in number order). A
// merged duplicate is not one of them: it names the masks of the image it was merged into.
std::map<int32_t, std::vector<int32_t>> MaskOwners(const PdfWriter& writer, EtsOptions& options,
                                                   CrossRefTable* xref) {
    std::map<int32_t, std::vector<int32_t>> owners;
    for (int num = 1; num < options.objectCount; ++num) {
        const EtsObjectInfo& row = options.objects[num];
        if (!row.inUse || !row.drawn || writer.StateOf(num) == Redirect) continue;
        PdfObject obj;
        xref->Fetch(num, row.generation, &obj);
        if (PdfDict* dict = obj.StreamGetDict()) {
            for (const char* key : {"SMask", "Mask"}) {
                PdfObject ref;
                dict->LookupNoFetch(key, &ref);
                if (ref.IsRef()) {
                    std::vector<int32_t>& list = owners[WrittenAs(writer, ref.GetRefNum())];
                    if (std::find(list.begin(), list.end(), num) == list.end()) list.push_back(num);
                }
                ref.Free();
            }
        }
        obj.Free();
    }
    return owners;
}

EtsImageFacts FactsOf(EtsOptions& options, CrossRefTable* xref, int32_t num) {
    PdfObject obj;
    const EtsObjectInfo* row = ets_object_row(options, num);
    xref->Fetch(num, row ? row->generation : 0, &obj);
    EtsImageFacts facts = ets_read_image_facts(options, xref, obj, num);
    obj.Free();
    return facts;
}

}  // namespace

void ets_plan_images(PdfWriter& writer, EtsOptions& options, EtsImagePlans& plans) {
    CrossRefTable* xref = XrefOf(writer);
    if (!xref || !options.objects || plans.empty()) return;
    const std::map<int32_t, std::vector<int32_t>> owners = MaskOwners(writer, options, xref);
    // Images first: a mask's plan follows those of its images.
    for (auto& [num, plan] : plans) {
        if (owners.count(num) == 0) plan = ets_plan_image(FactsOf(options, xref, num), options);
    }
    for (auto& [num, plan] : plans) {
        const auto found = owners.find(num);
        if (found == owners.end()) continue;
        // A mask is measured by the finest of its images' measures: the one that needs the
        // most pixels (a merged duplicate's placement counts through the image kept).
        EtsImageFacts facts = FactsOf(options, xref, num);
        double xdpi = -1, ydpi = -1;
        std::vector<EtsMaskOwner> images;
        for (int32_t owner : found->second) {
            if (const EtsObjectInfo* row = ets_object_row(options, owner)) {
                if (row->xResolution > 0 && (xdpi < 0 || row->xResolution < xdpi))
                    xdpi = row->xResolution;
                if (row->yResolution > 0 && (ydpi < 0 || row->yResolution < ydpi))
                    ydpi = row->yResolution;
            }
            EtsMaskOwner image;
            image.num = owner;
            const auto ownerPlan = plans.find(owner);
            if (ownerPlan != plans.end() && writer.StateOf(owner) == Callback)
                image.plan = &ownerPlan->second;
            images.push_back(image);
        }
        if (xdpi > 0 && ydpi > 0) {
            facts.xdpi = xdpi;
            facts.ydpi = ydpi;
        }
        plan = ets_plan_image(facts, options);
        ets_follow_owners(plan, images);
        writer.SetWrittenAfter(num, plan.owners);
    }
}

namespace {

// Removes key from dict when its stored value is a reference: the referenced data is marked
// removed. Answers whether the key was removed.
bool RemoveReferencedKey(PdfWriter& writer, EtsRemovalSet& removals, PdfDict* dict, const char* key,
                         const char* skip = nullptr) {
    PdfObject value;
    dict->LookupNoFetch(key, &value);
    const bool isRef = value.IsRef();
    if (isRef) {
        ets_mark_removed(&value, writer, removals, skip);
        dict->Remove(key);
    }
    value.Free();
    return isRef;
}

bool RemoveResolvedKey(PdfDict* dict, const char* key) {
    PdfObject value;
    dict->Lookup(key, &value);
    const bool present = !value.IsNull() && !value.IsNone();
    value.Free();
    if (present) dict->Remove(key);
    return present;
}

// Page tree nodes nest at most this deep; deeper ones are left as they are.
constexpr int kMaxRepairDepth = 256;

// The pages below the page tree node num (a node with /Kids), counted as the reading
// library counts them: every node once, a kid without /Kids one page. A node without
// /Type or a whole /Count (damaged files leave them out) is written with them.
long long RepairPageTreeNode(PdfWriter& writer, int num, int gen, int depth,
                             std::set<std::pair<int, int>>& seen) {
    PdfObject node;
    FetchForEdit(writer, num, gen, &node);
    PdfDict* dict = node.GetDict();
    PdfObject kids;
    if (dict) dict->Lookup("Kids", &kids);
    if (!dict || !kids.IsArray()) {
        kids.Free();
        node.Free();
        return dict ? 1 : 0;
    }
    long long total = 0;
    for (int i = 0; i < kids.ArrayGetLength(); ++i) {
        PdfObject item;
        kids.ArrayGetNoFetch(i, &item);
        if (item.IsRef() && depth < kMaxRepairDepth &&
            seen.insert({item.GetRefNum(), item.GetRefGen()}).second) {
            total +=
                RepairPageTreeNode(writer, item.GetRefNum(), item.GetRefGen(), depth + 1, seen);
        }
        item.Free();
    }
    kids.Free();
    total = std::min<long long>(total, INT_MAX);
    PdfObject type, count;
    dict->Lookup("Type", &type);
    dict->Lookup("Count", &count);
    if (!type.IsName("Pages") || !count.IsInt()) {
        PdfObject value;
        value.InitName("Pages");
        dict->Set(MemCopyString("Type"), value);
        if (!count.IsInt()) {
            value.InitInt(int(total));
            dict->Set(MemCopyString("Count"), value);
        }
        SetReplaced(writer, num, gen, node);
    }
    type.Free();
    count.Free();
    node.Free();
    return total;
}

void RepairPageTree(PdfWriter& writer, PdfDict* catalog) {
    PdfObject pages;
    catalog->LookupNoFetch("Pages", &pages);
    if (pages.IsRef()) {
        std::set<std::pair<int, int>> seen = {{pages.GetRefNum(), pages.GetRefGen()}};
        RepairPageTreeNode(writer, pages.GetRefNum(), pages.GetRefGen(), 0, seen);
    }
    pages.Free();
}

void EditCatalog(PdfWriter& writer, EtsOptions& options, EtsRemovalSet& removals) {
    CrossRefTable* xref = XrefOf(writer);
    PdfObject catalog;
    FetchForEdit(writer, xref->GetRootNum(), xref->GetRootGen(), &catalog);
    PdfDict* dict = catalog.GetDict();
    if (dict) {
        const bool callbacks = options.callbacks != nullptr;
        RepairPageTree(writer, dict);
        bool changed = false;
        if (!dict->IsType("Catalog")) {
            // A catalog found by a rebuild among the objects may lack its /Type.
            PdfObject type;
            type.InitName("Catalog");
            dict->Set(MemCopyString("Type"), type);
            changed = true;
        }
        changed |= RemoveReferencedKey(writer, removals, dict, "FICL:Enfocus", "P");
        changed |= RemoveResolvedKey(dict, "CREO_AlternateDocSize");
        changed |= RemoveResolvedKey(dict, "CREO_ViewAlternatesExist");
        if (RemoveReferencedKey(writer, removals, dict, "Metadata")) {
            changed = true;
            LogInfoIf(callbacks, "Removed XMP metadata");
        }
        if (RemoveReferencedKey(writer, removals, dict, "JT")) {
            changed = true;
            LogInfoIf(callbacks, "Removed Jobticket");
        }
        if (changed) SetReplaced(writer, xref->GetRootNum(), xref->GetRootGen(), catalog);
    }
    catalog.Free();
}

// A dictionary's first key, or "".
std::string FirstKey(const PdfObject& dictObj) {
    PdfDict* dict = dictObj.GetDict();
    const char* key = dict && dict->GetLength() > 0 ? dict->KeyAt(0) : nullptr;
    return key ? std::string(key) : std::string();
}

bool RemovePagePieceInfo(PdfWriter& writer, EtsOptions& options, EtsRemovalSet& removals,
                         PdfDict* page) {
    const bool callbacks = options.callbacks != nullptr;
    bool pageChanged = false;
    bool anyRemoved = false;
    PdfObject info;
    page->Lookup("PieceInfo", &info);
    if (info.IsDict()) {
        PdfObject stored;
        page->LookupNoFetch("PieceInfo", &stored);
        const std::string first = FirstKey(info);
        if (first == "MarkedPDF") {
            ets_mark_removed(&stored, writer, removals);
        } else if (first == "Illustrator") {
            ets_mark_removed(&stored, writer, removals);
            LogInfoIf(callbacks, "Removed Illustrator edit data");
        } else if (first == "AdobePhotoshop") {
            ets_mark_removed(&stored, writer, removals, "XObject", "CompositeImage");
            LogInfoIf(callbacks, "Removed Photoshop edit data");
        } else if (first == "PDFWP") {
            ets_mark_removed(&stored, writer, removals);
            LogInfoIf(callbacks, "Removed Acrobat text edit data");
        }
        stored.Free();
        page->Remove("PieceInfo");
        LogInfoIf(callbacks, "Removed PieceInfo data");
        pageChanged = anyRemoved = true;
    }
    info.Free();

    PdfObject resources, xobjects;
    page->Lookup("Resources", &resources);
    if (resources.IsDict()) resources.DictLookup("XObject", &xobjects);
    if (xobjects.IsDict()) {
        for (int i = 0; i < xobjects.DictGetLength(); ++i) {
            PdfObject ref;
            xobjects.DictValueAtNoFetch(i, &ref);
            if (ref.IsRef() && NumberInTable(writer, ref.GetRefNum())) {
                PdfObject xobj;
                FetchForEdit(writer, ref.GetRefNum(), ref.GetRefGen(), &xobj);
                PdfDict* sdict = xobj.StreamGetDict();
                PdfObject xinfo;
                if (sdict) sdict->Lookup("PieceInfo", &xinfo);
                if (xinfo.IsDict()) {
                    if (FirstKey(xinfo) == "Illustrator") {
                        PdfObject stored;
                        sdict->LookupNoFetch("PieceInfo", &stored);
                        ets_mark_removed(&stored, writer, removals);
                        stored.Free();
                        LogInfoIf(callbacks, "Removed Illustrator edit data");
                    }
                    sdict->Remove("PieceInfo");
                    SetReplaced(writer, ref.GetRefNum(), ref.GetRefGen(), xobj);
                    anyRemoved = true;
                }
                xinfo.Free();
                xobj.Free();
            }
            ref.Free();
        }
    }
    xobjects.Free();
    resources.Free();
    if (anyRemoved) LogInfoIf(callbacks, "Removed PieceInfo data");
    return pageChanged;
}

void RemoveFontPrograms(PdfWriter& writer, EtsOptions& options, EtsRemovalSet& removals,
                        PdfDict* page) {
    PdfObject resources, fonts;
    page->Lookup("Resources", &resources);
    if (resources.IsDict()) resources.DictLookup("Font", &fonts);
    for (int i = 0; fonts.IsDict() && i < fonts.DictGetLength(); ++i) {
        PdfObject fontRef, font;
        fonts.DictValueAtNoFetch(i, &fontRef);
        fonts.DictValueAt(i, &font);
        PdfObject baseFont, encoding, toUnicode, descRef, desc, program;
        if (font.IsDict()) {
            font.DictLookup("BaseFont", &baseFont);
            font.DictLookup("Encoding", &encoding);
            font.DictLookup("ToUnicode", &toUnicode);
        }
        const bool unicodeOnly = (encoding.IsNull() || encoding.IsNone()) && toUnicode.IsStream();
        const char* name = baseFont.GetName();
        if (font.IsDict() && name && !unicodeOnly &&
            (options.removeAllFonts || ets_is_base14_font(name))) {
            font.DictLookupNoFetch("FontDescriptor", &descRef);
            font.DictLookup("FontDescriptor", &desc);
            if (desc.IsDict()) desc.DictLookupNoFetch("FontFile2", &program);
            if (program.IsRef() && NumberInTable(writer, program.GetRefNum()) &&
                removals.StateOf(program.GetRefNum()) == Copy) {
                writer.SetFate(program.GetRefNum(), Removed, ObjFateReason::CatalogEdit);
                removals.Commit(program.GetRefNum());
                desc.DictRemove("FontFile2");
                const bool fontIsCopied =
                    fontRef.IsRef() && removals.StateOf(fontRef.GetRefNum()) == Copy;
                bool fontChanged = false;
                if (const char* plus = std::strchr(name, '+')) {
                    const std::string plain(plus + 1);
                    if (fontIsCopied) {
                        PdfObject value;
                        value.InitName(plain.c_str());
                        font.DictSet(MemCopyString("BaseFont"), value);
                        fontChanged = true;
                    }
                    PdfObject value;
                    value.InitName(plain.c_str());
                    desc.DictSet(MemCopyString("FontName"), value);
                }
                // A descriptor written inside the font dictionary changes with the font.
                if (fontIsCopied && !descRef.IsRef()) fontChanged = true;
                if (fontChanged) {
                    SetReplaced(writer, fontRef.GetRefNum(), fontRef.GetRefGen(), font);
                }
                if (descRef.IsRef()) {
                    SetReplaced(writer, descRef.GetRefNum(), descRef.GetRefGen(), desc);
                }
            }
        }
        program.Free();
        desc.Free();
        descRef.Free();
        toUnicode.Free();
        encoding.Free();
        baseFont.Free();
        font.Free();
        fontRef.Free();
    }
    fonts.Free();
    resources.Free();
}

}  // namespace

void ets_edit_catalog_and_pages(PdfWriter& writer, EtsOptions& options, EtsRemovalSet& removals) {
    CrossRefTable* xref = XrefOf(writer);
    if (!xref || !writer.doc) return;
    if (options.removeMetadata) EditCatalog(writer, options, removals);
    const bool fonts = options.removeBase14Fonts || options.removeAllFonts;
    if (!(options.removePieceInfo || options.removeMetadata || options.removeThumbnails || fonts))
        return;
    DocCatalog* catalog = writer.doc->GetCatalog();
    const int pages = catalog ? catalog->GetNumPages() : 0;
    const bool callbacks = options.callbacks != nullptr;
    for (int n = 1; n <= pages; ++n) {
        const PdfRef ref = catalog->GetPageRef(n);
        if (!NumberInTable(writer, ref.num)) continue;
        PdfObject pageObj;
        FetchForEdit(writer, ref.num, ref.gen, &pageObj);
        PdfDict* page = pageObj.GetDict();
        if (page) {
            bool changed = false;
            if (options.removeMetadata) {
                changed |= RemoveResolvedKey(page, "CREO_PDFVersion");
                for (const char* key : {"HDAG_Tools", "CREO_Tools"}) {
                    PdfObject value;
                    page->LookupNoFetch(key, &value);
                    if (!value.IsNull() && !value.IsNone()) {
                        ets_mark_removed(&value, writer, removals);
                        page->Remove(key);
                        changed = true;
                    }
                    value.Free();
                }
            }
            if (options.removePieceInfo)
                changed |= RemovePagePieceInfo(writer, options, removals, page);
            if (options.removeThumbnails) {
                PdfObject thumb;
                page->LookupNoFetch("Thumb", &thumb);
                if (!thumb.IsNull() && !thumb.IsNone()) {
                    ets_mark_removed(&thumb, writer, removals);
                    page->Remove("Thumb");
                    changed = true;
                    LogInfoIf(callbacks, "Removed Thumbnails");
                }
                thumb.Free();
            }
            if (fonts) RemoveFontPrograms(writer, options, removals, page);
            if (changed) SetReplaced(writer, ref.num, ref.gen, pageObj);
        }
        pageObj.Free();
    }
}
