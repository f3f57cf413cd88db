/*
 * Carries out the removals that the options ask for on the catalog and on every page, repairing
 * the page tree on the way. Each object is fetched through ets_fetch_for_edit, so an object that
 * an earlier edit replaced is edited from that replacement rather than from the file. Its
 * dictionary is changed in place and then recorded through SetReplaced. Data that a removed key
 * referred to goes through ets_mark_removed into the run's removal set. The catalog, and the page
 * tree repair with it, runs only for removeMetadata; the per-page pass runs only when at least one
 * page option is set.
 */
#include "engine/decisions/EtsCatalogEdits.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "engine/base/EtsLog.h"
#include "pdf/core/CrossRefTable.h"
#include "pdf/core/DocCatalog.h"
#include "pdf/core/Mem.h"
#include "pdf/core/PdfDict.h"
#include "pdf/core/PdfDocument.h"

// Null gives false. Only the text after the first '+' is compared, exactly and case-sensitively,
// so "ABCDEF+Helvetica" matches while "Helvetica,Bold" does not.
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

namespace {

// Null when the writer has no document; every caller checks before using it.
CrossRefTable* XrefOf(PdfWriter& writer) {
    return writer.doc ? writer.doc->GetXRef() : nullptr;
}

// The entry keeps its own copy of obj (dictionaries and streams are shared, so later edits
// through obj are seen too).
void SetReplaced(PdfWriter& writer, int num, int gen, const PdfObject& obj) {
    // An object number outside the object table is ignored silently, so an edit to such an object
    // is never written.
    if (!ets_in_object_table(writer, num)) return;
    PdfObject copy;
    obj.Copy(&copy);
    writer.SetReplaced(num, gen, copy, ObjFateReason::CatalogEdit);
}

// Callers pass whether options.callbacks is set, so a run without callbacks logs none of these
// lines.
void LogInfoIf(bool enabled, const char* text) {
    if (enabled) ets_log_plain(ETS_LOG_INFO, text);
}

// Removes key from dict when its stored value is a reference: the referenced data is marked
// removed. Answers whether the key was removed.
bool RemoveReferencedKey(PdfWriter& writer, EtsRemovalSet& removals, PdfDict* dict, const char* key,
                         const char* skip = nullptr) {
    // LookupNoFetch sees the stored value itself, so a key holding a direct value stays in the
    // dictionary and the answer is false.
    PdfObject value;
    dict->LookupNoFetch(key, &value);
    const bool isRef = value.IsRef();
    if (isRef) {
        // Values stored under the key skip are not followed, so whatever they refer to is not
        // marked removed.
        ets_mark_removed(&value, writer, removals, skip);
        dict->Remove(key);
    }
    value.Free();
    return isRef;
}

// Lookup resolves references, so a reference to a missing or null object counts as absent and the
// key stays. Nothing it refers to is marked removed.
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
    ets_fetch_for_edit(writer, num, gen, &node);
    PdfDict* dict = node.GetDict();
    PdfObject kids;
    if (dict) dict->Lookup("Kids", &kids);
    if (!dict || !kids.IsArray()) {
        kids.Free();
        node.Free();
        // A dictionary without a /Kids array counts as one page; a kid that does not resolve to a
        // dictionary counts as none.
        return dict ? 1 : 0;
    }
    long long total = 0;
    for (int i = 0; i < kids.ArrayGetLength(); ++i) {
        PdfObject item;
        kids.ArrayGetNoFetch(i, &item);
        // Only referenced kids are followed, and direct kids count nothing. The seen set stops
        // cycles, and a node reached twice is counted only the first time.
        if (item.IsRef() && depth < kMaxRepairDepth &&
            seen.insert({item.GetRefNum(), item.GetRefGen()}).second) {
            total +=
                RepairPageTreeNode(writer, item.GetRefNum(), item.GetRefGen(), depth + 1, seen);
        }
        item.Free();
    }
    kids.Free();
    // Clamped so that the int written as /Count below cannot overflow.
    total = std::min<long long>(total, INT_MAX);
    PdfObject type, count;
    dict->Lookup("Type", &type);
    dict->Lookup("Count", &count);
    // A /Count that is already an integer is kept even when it disagrees with the total; only
    // /Type is rewritten then. Example: a node lacking /Count, with one leaf kid and one kid
    // holding three leaves, gets /Count 4.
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

// Only a referenced /Pages is repaired. Its root is put in seen first, so a kid pointing back at
// the root is not walked again.
void RepairPageTree(PdfWriter& writer, PdfDict* catalog) {
    PdfObject pages;
    catalog->LookupNoFetch("Pages", &pages);
    if (pages.IsRef()) {
        std::set<std::pair<int, int>> seen = {{pages.GetRefNum(), pages.GetRefGen()}};
        RepairPageTreeNode(writer, pages.GetRefNum(), pages.GetRefGen(), 0, seen);
    }
    pages.Free();
}

// The caller has already checked that xref is not null.
void EditCatalog(PdfWriter& writer, EtsOptions& options, EtsRemovalSet& removals) {
    CrossRefTable* xref = XrefOf(writer);
    PdfObject catalog;
    ets_fetch_for_edit(writer, xref->GetRootNum(), xref->GetRootGen(), &catalog);
    PdfDict* dict = catalog.GetDict();
    if (dict) {
        const bool callbacks = options.callbacks != nullptr;
        // The page tree nodes are replaced on their own; the repair does not make the catalog
        // count as changed.
        RepairPageTree(writer, dict);
        bool changed = false;
        if (!dict->IsType("Catalog")) {
            // A catalog found by a rebuild among the objects may lack its /Type.
            PdfObject type;
            type.InitName("Catalog");
            dict->Set(MemCopyString("Type"), type);
            changed = true;
        }
        // The data under Enfocus's /P key is not followed, so the objects it refers to stay.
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
        // The catalog is written again only when one of its own keys changed.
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

// Answers only whether the page dictionary changed. The XObjects it edits are replaced here
// directly.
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
        // Any /PieceInfo dictionary is dropped from the page. Only these four first keys also mark
        // what it refers to removed; for any other first key the referenced objects are not
        // marked.
        const std::string first = FirstKey(info);
        if (first == "MarkedPDF") {
            ets_mark_removed(&stored, writer, removals);
        } else if (first == "Illustrator") {
            ets_mark_removed(&stored, writer, removals);
            LogInfoIf(callbacks, "Removed Illustrator edit data");
        } else if (first == "AdobePhotoshop") {
            // Values under /XObject and /CompositeImage are not followed, so the images they refer
            // to stay.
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
            // Only XObjects held by reference, with numbers in the object table, are looked at;
            // direct ones are skipped.
            xobjects.DictValueAtNoFetch(i, &ref);
            if (ref.IsRef() && ets_in_object_table(writer, ref.GetRefNum())) {
                PdfObject xobj;
                ets_fetch_for_edit(writer, ref.GetRefNum(), ref.GetRefGen(), &xobj);
                PdfDict* sdict = xobj.StreamGetDict();
                PdfObject xinfo;
                // An XObject that is not a stream has no stream dictionary and is left as it is.
                if (sdict) sdict->Lookup("PieceInfo", &xinfo);
                // Any /PieceInfo is removed from the XObject, but only Illustrator's also has its
                // data marked removed.
                if (xinfo.IsDict()) {
                    if (FirstKey(xinfo) == "Illustrator") {
                        PdfObject stored;
                        sdict->LookupNoFetch("PieceInfo", &stored);
                        ets_mark_removed(&stored, writer, removals);
                        stored.Free();
                        LogInfoIf(callbacks, "Removed Illustrator edit data");
                    }
                    sdict->Remove("PieceInfo");
                    // The XObject is an object separate from the page, so it is recorded as
                    // replaced here and does not count as a page change.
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
        // Example: a font with no /Encoding and a /ToUnicode stream is left with its program.
        const bool unicodeOnly = (encoding.IsNull() || encoding.IsNone()) && toUnicode.IsStream();
        const char* name = baseFont.GetName();
        if (font.IsDict() && name && !unicodeOnly &&
            (options.removeAllFonts || ets_is_base14_font(name))) {
            font.DictLookupNoFetch("FontDescriptor", &descRef);
            font.DictLookup("FontDescriptor", &desc);
            if (desc.IsDict()) desc.DictLookupNoFetch("FontFile2", &program);
            // Only /FontFile2 is taken out, and only while the removal set still sees it copied as
            // it stands. Commit drops any saved entry, so KeepReachable cannot give the program
            // back.
            if (program.IsRef() && ets_in_object_table(writer, program.GetRefNum()) &&
                removals.StateOf(program.GetRefNum()) == Copy) {
                writer.SetFate(program.GetRefNum(), Removed, ObjFateReason::CatalogEdit);
                removals.Commit(program.GetRefNum());
                desc.DictRemove("FontFile2");
                // The font dictionary is rewritten only when the font is a referenced object that
                // is still copied as it stands.
                const bool fontIsCopied =
                    fontRef.IsRef() && removals.StateOf(fontRef.GetRefNum()) == Copy;
                bool fontChanged = false;
                // The subset prefix is dropped from the names, e.g. "ABCDEF+Arial" becomes
                // "Arial". The descriptor's /FontName changes even when the font's /BaseFont
                // cannot.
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
                // A referenced descriptor is replaced on its own; a direct one is written with the
                // font through the check above.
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
    // Without a document or an object table nothing is edited.
    if (!xref || !writer.doc) return;
    if (options.removeMetadata) EditCatalog(writer, options, removals);
    const bool fonts = options.removeBase14Fonts || options.removeAllFonts;
    // Without any page option the page loop is skipped; the catalog edit above may still have run.
    if (!(options.removePieceInfo || options.removeMetadata || options.removeThumbnails || fonts))
        return;
    DocCatalog* catalog = writer.doc->GetCatalog();
    // The page count and page references come from the reading library's catalog. A page whose
    // number lies outside the object table is skipped.
    const int pages = catalog ? catalog->GetNumPages() : 0;
    const bool callbacks = options.callbacks != nullptr;
    for (int n = 1; n <= pages; ++n) {
        const PdfRef ref = catalog->GetPageRef(n);
        if (!ets_in_object_table(writer, ref.num)) continue;
        PdfObject pageObj;
        ets_fetch_for_edit(writer, ref.num, ref.gen, &pageObj);
        PdfDict* page = pageObj.GetDict();
        if (page) {
            bool changed = false;
            if (options.removeMetadata) {
                changed |= RemoveResolvedKey(page, "CREO_PDFVersion");
                // These keys are removed, and their data marked removed, whether the value is
                // stored directly or by reference.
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
            // The page is written again only when its own dictionary changed; the font edits
            // record their own objects.
            if (changed) SetReplaced(writer, ref.num, ref.gen, pageObj);
        }
        pageObj.Free();
    }
}
