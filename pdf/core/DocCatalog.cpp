/*
 * Reads a document's catalog: the page tree root and page count, the destination dictionaries, the
 * base URI, other top-level entries, and the embedded files listed in the name tree. Pages load
 * lazily. ReadPagesRoot sizes pages_ and pageRefs_ from the root's count. GetPage and GetPageRef
 * then call LoadPage, which walks down from pageTree_, fetching and caching each interior node's
 * children with their page counts until it reaches the leaf. Sets of references guard each tree
 * walk against loops and repeated subtrees. When the catalog or page root is unusable, ok_ is
 * false and the other entries stay null.
 */
#include "pdf/core/DocCatalog.h"

#include <climits>
#include <set>
#include <utility>

#include "pdf/core/CrossRefTable.h"
#include "pdf/core/FileUtil.h"
#include "pdf/core/LibraryError.h"
#include "pdf/core/PageAttributes.h"
#include "pdf/core/PdfDocument.h"
#include "pdf/core/PdfPage.h"
#include "pdf/core/PdfTextString.h"

namespace {

using RefSet = std::set<std::pair<int, int>>;

// Name trees nest at most this deep.
constexpr int kMaxNameTreeDepth = 256;

// Whether a page tree node has a /Kids array, that is, is not a page.
bool HasKids(const PdfObject& node) {
    // A missing or non-array /Kids makes the node count as a page.
    PdfObject kids;
    node.DictLookup("Kids", &kids);
    bool has = kids.IsArray();
    kids.Free();
    return has;
}

}  // namespace

PageTreeNode::PageTreeNode(int num, int gen, int count, PageTreeNode* parent)
    : refNum(num), refGen(gen), count(count), parent(parent) {}

PageTreeNode::~PageTreeNode() = default;

DocCatalog::DocCatalog(PdfDocument* document) : document_(document), table_(document->GetXRef()) {
    // Every held object starts null, so each one has a defined value even when construction stops
    // early.
    for (PdfObject* o : {&dests_, &nameTreeDests_, &metadata_, &structTreeRoot_, &outlines_,
                         &acroForm_, &ocProperties_}) {
        o->InitNull();
    }
    table_->Fetch(table_->GetRootNum(), table_->GetRootGen(), &catalogDict_);
    if (!catalogDict_.IsDict()) {
        ReportLibraryError(errSyntaxError, -1, "Catalog object is wrong type ({0:s})",
                           catalogDict_.KindName());
        ok_ = false;
        return;
    }
    if (!ReadPagesRoot()) {
        ok_ = false;
        catalogDict_.Free();
        catalogDict_.InitNull();
        return;
    }

    // Each member is freed before the lookup writes into it.
    dests_.Free();
    catalogDict_.DictLookup("Dests", &dests_);
    PdfObject names;
    catalogDict_.DictLookup("Names", &names);
    if (names.IsDict()) {
        nameTreeDests_.Free();
        names.DictLookup("Dests", &nameTreeDests_);
    }

    PdfObject uri, base;
    base.InitNull();
    catalogDict_.DictLookup("URI", &uri);
    if (uri.IsDict()) {
        base.Free();
        uri.DictLookup("Base", &base);
    }
    // An empty /Base is ignored like a missing one.
    if (base.IsString() && base.GetString()->GetLength() > 0) {
        baseUri_ = *base.GetString();
    } else if (const ByteString* fileName = document_->GetFileName()) {
        ByteString* dir = GetDirPart(fileName->GetCString());
        MakePathAbsolute(dir);
        baseUri_ = ByteString(dir->GetLength() > 0 && dir->GetChar(0) == '/' ? "file://localhost"
                                                                             : "file://localhost/");
        baseUri_.AppendString(dir);
        delete dir;
    } else {
        // Documents without a file name get the bare root.
        baseUri_ = ByteString("file://localhost/");
    }
    uri.Free();
    base.Free();

    metadata_.Free();
    catalogDict_.DictLookup("Metadata", &metadata_);
    structTreeRoot_.Free();
    catalogDict_.DictLookup("StructTreeRoot", &structTreeRoot_);
    outlines_.Free();
    catalogDict_.DictLookup("Outlines", &outlines_);
    acroForm_.Free();
    catalogDict_.DictLookup("AcroForm", &acroForm_);
    ocProperties_.Free();
    catalogDict_.DictLookup("OCProperties", &ocProperties_);

    if (names.IsDict()) {
        PdfObject files;
        names.DictLookup("EmbeddedFiles", &files);
        if (files.IsDict()) {
            embeddedFiles_ = std::make_unique<std::vector<EmbeddedFileEntry>>();
            PdfObject stored;
            // The unfetched entry shows whether the tree root is an indirect object; if it is, its
            // reference starts the visited set, so a kid naming the root is skipped.
            names.DictLookupNoFetch("EmbeddedFiles", &stored);
            RefSet path;
            if (stored.IsRef()) path.insert({stored.GetRefNum(), stored.GetRefGen()});
            stored.Free();
            ReadEmbeddedFileTree(&files, 0, &path);
        }
        files.Free();
    }
    names.Free();
}

DocCatalog::~DocCatalog() {
    pages_.clear();
    pageTree_.reset();
    for (PdfObject* o : {&dests_, &nameTreeDests_, &metadata_, &structTreeRoot_, &outlines_,
                         &acroForm_, &ocProperties_, &catalogDict_}) {
        o->Free();
    }
    // Each entry owns the file specification reference it took over when the tree was read.
    if (embeddedFiles_) {
        for (EmbeddedFileEntry& entry : *embeddedFiles_) entry.fileSpec.Free();
    }
}

bool DocCatalog::ReadPagesRoot() {
    PdfObject ref;
    // /Pages must be an indirect reference, because its number and generation identify the root
    // node that LoadPage starts from.
    catalogDict_.DictLookupNoFetch("Pages", &ref);
    if (!ref.IsRef()) {
        ReportLibraryError(errSyntaxError, -1, "Top-level pages reference is wrong type ({0:s})",
                           ref.KindName());
        ref.Free();
        return false;
    }
    PdfObject root;
    table_->Fetch(ref.GetRefNum(), ref.GetRefGen(), &root);
    if (!root.IsDict()) {
        ReportLibraryError(errSyntaxError, -1, "Top-level pages object is wrong type ({0:s})",
                           root.KindName());
        root.Free();
        ref.Free();
        return false;
    }
    PdfObject countObj;
    root.DictLookup("Count", &countObj);
    // A non-integer /Count in a node without kids leaves a count of 1.
    long long count = 1;
    if (countObj.IsInt()) {
        count = countObj.GetInt();
    }
    // A zero count, or none at all in a node with kids (the writers of some damaged files
    // leave out /Type and /Count), is counted from the tree itself.
    if (count == 0 || (!countObj.IsInt() && HasKids(root))) {
        // The root counts as seen, so a kid pointing back at it is skipped.
        RefSet seen = {{ref.GetRefNum(), ref.GetRefGen()}};
        count = CountPageTree(&root, 0, &seen);
    }
    countObj.Free();
    root.Free();
    // Only a negative /Count can land here, since the tree count is never negative.
    if (count < 0) {
        ReportLibraryError(errSyntaxError, -1, "Invalid page count");
        numPages_ = 0;
        ref.Free();
        return false;
    }
    // Every page is an object of its own: a count beyond the number of objects is a
    // lie that must not size the page arrays.
    long long maxPages = (long long)table_->GetLast() + 1;
    if (count > maxPages) {
        ReportLibraryError(errSyntaxError, -1,
                           "Page count ({0:d}) larger than the number of objects ({1:d})",
                           (int)count, (int)maxPages);
        // Example: a /Count of 1000 in a file whose last object number is 99 is cut to 100 pages.
        count = maxPages;
    }
    numPages_ = int(count);
    pageTree_ =
        std::make_unique<PageTreeNode>(ref.GetRefNum(), ref.GetRefGen(), numPages_, nullptr);
    // Pages stay null until loaded, and references stay -1, -1 until LoadPage reaches their leaf.
    pages_.resize(size_t(numPages_));
    pageRefs_.assign(size_t(numPages_), PdfRef{-1, -1});
    ref.Free();
    return true;
}

int DocCatalog::CountPageTree(PdfObject* node, int depth, RefSet* seen) {
    // A non-dictionary counts nothing, and a dictionary without /Kids counts as one page.
    if (!node->IsDict()) return 0;
    PdfObject kids;
    node->DictLookup("Kids", &kids);
    if (!kids.IsArray()) {
        kids.Free();
        return 1;
    }
    long long total = 0;
    int n = kids.ArrayGetLength();
    for (int i = 0; i < n; ++i) {
        PdfObject item, kid;
        kids.ArrayGetNoFetch(i, &item);
        // Every node is counted once: loops end, and trees that name the same
        // subtree many times cannot multiply the work.
        bool skip = depth + 1 > kMaxPageTreeDepth;
        if (item.IsRef() && !skip) {
            // Direct kids, which are not references, are never skipped as already seen.
            skip = !seen->insert({item.GetRefNum(), item.GetRefGen()}).second;
        }
        if (!skip) {
            kids.ArrayGet(i, &kid);
            total += CountPageTree(&kid, depth + 1, seen);
            kid.Free();
            // The sum is capped at each step, so the int returned can never overflow.
            if (total > INT_MAX) {
                ReportLibraryError(errSyntaxError, -1, "Page tree contains too many pages");
                total = INT_MAX;
            }
        }
        item.Free();
    }
    kids.Free();
    return int(total);
}

PdfPage* DocCatalog::GetPage(int n) {
    // Pages are numbered from 1; a number out of range gives null.
    if (n < 1 || n > numPages_) return nullptr;
    if (!pages_[size_t(n - 1)]) LoadPage(n);
    return pages_[size_t(n - 1)].get();
}

PdfRef DocCatalog::GetPageRef(int n) {
    if (n < 1 || n > numPages_) return PdfRef{-1, -1};
    if (!pages_[size_t(n - 1)]) LoadPage(n);
    return pageRefs_[size_t(n - 1)];
}

void DocCatalog::LoadPage(int pageNum) {
    // The slot stays empty on any failure until the end, where a page built only from the document
    // and the page number fills it.
    std::unique_ptr<PdfPage>& slot = pages_[size_t(pageNum - 1)];
    PageTreeNode* node = pageTree_.get();
    int relPage = pageNum - 1;
    // References on the way down from the root: a node that names one of them again
    // would loop.
    RefSet path;
    for (int depth = 0;; ++depth) {
        // relPage is the page's index within the subtree of node, and it must fall inside that
        // node's count.
        if (relPage >= node->count) {
            ReportLibraryError(errSyntaxError, -1, "Internal error in page tree");
            break;
        }
        std::pair<int, int> ref(node->refNum, node->refGen);
        if (!node->loaded) {
            // Only unloaded nodes are checked here, because loaded nodes are reached through
            // cached children and not by fetching references.
            if (path.count(ref)) {
                ReportLibraryError(errSyntaxError, -1, "Loop in Pages tree");
                break;
            }
            if (depth > kMaxPageTreeDepth) {
                ReportLibraryError(errSyntaxError, -1, "Page tree is nested too deeply");
                break;
            }
            PdfObject dict;
            table_->Fetch(node->refNum, node->refGen, &dict);
            if (!dict.IsDict()) {
                ReportLibraryError(errSyntaxError, -1, "Page tree object is wrong type ({0:s})",
                                   dict.KindName());
                dict.Free();
                break;
            }
            // Attributes chain to the parent node's, so a page sees values inherited from anywhere
            // above it.
            auto attrs = std::make_unique<PageAttributes>(
                node->parent ? node->parent->attrs.get() : nullptr, &dict);
            PdfObject kids;
            dict.DictLookup("Kids", &kids);
            // A node without /Kids is the page itself: its reference is recorded and the page is
            // built from it, and a page that is not ok leaves the slot empty.
            if (!kids.IsArray()) {
                kids.Free();
                pageRefs_[size_t(pageNum - 1)] = PdfRef{node->refNum, node->refGen};
                auto page = std::make_unique<PdfPage>(document_, pageNum, &dict, attrs.release());
                dict.Free();
                if (page->IsOk()) slot = std::move(page);
                break;
            }
            // Interior nodes keep their attributes and children, so later loads of pages beneath
            // them skip the fetch.
            node->attrs = std::move(attrs);
            node->loaded = true;
            int n = kids.ArrayGetLength();
            for (int i = 0; i < n; ++i) {
                PdfObject item;
                kids.ArrayGetNoFetch(i, &item);
                if (!item.IsRef()) {
                    ReportLibraryError(errSyntaxError, -1,
                                       "Page tree reference is wrong type ({0:s})",
                                       item.KindName());
                    item.Free();
                    continue;
                }
                PdfObject kid;
                table_->Fetch(item.GetRefNum(), item.GetRefGen(), &kid);
                if (kid.IsDict()) {
                    PdfObject kidCount;
                    kid.DictLookup("Count", &kidCount);
                    // A negative /Count becomes 0, and a missing one becomes 1.
                    int count = kidCount.IsInt() ? std::max(kidCount.GetInt(), 0) : 1;
                    // A kid with /Kids but no integer /Count is counted from its own subtree, with
                    // the path, the current node and the kid already marked as seen.
                    if (!kidCount.IsInt() && HasKids(kid)) {
                        RefSet seen = path;
                        seen.insert(ref);
                        seen.insert({item.GetRefNum(), item.GetRefGen()});
                        count = CountPageTree(&kid, depth + 1, &seen);
                    }
                    kidCount.Free();
                    node->kids.push_back(std::make_unique<PageTreeNode>(
                        item.GetRefNum(), item.GetRefGen(), count, node));
                } else {
                    // A kid that is not a dictionary gets no node and holds no pages in the
                    // descent.
                    ReportLibraryError(errSyntaxError, -1, "Page tree object is wrong type ({0:s})",
                                       kid.KindName());
                }
                kid.Free();
                item.Free();
            }
            kids.Free();
            dict.Free();
        }
        // The node joins the path after loading, so a descendant that names it again is caught as
        // a loop.
        path.insert(ref);
        // The child holding relPage is found by subtracting the counts of the children before it.
        // Example: children with counts 3 and 5 and a relPage of 5 lead to the second child with
        // relPage 2.
        PageTreeNode* next = nullptr;
        for (const auto& kid : node->kids) {
            if (relPage < kid->count) {
                next = kid.get();
                break;
            }
            relPage -= kid->count;
        }
        // Child counts that add up to less than the node's own count leave no child to descend
        // into.
        if (!next) {
            ReportLibraryError(errSyntaxError, -1, "Invalid page count in page tree");
            break;
        }
        node = next;
    }
    if (!slot) slot = std::make_unique<PdfPage>(document_, pageNum);
}

void DocCatalog::ReadEmbeddedFileTree(PdfObject* node, int depth, RefSet* path) {
    // Nodes deeper than the limit are ignored, which ends the recursion on very deep trees.
    if (depth > kMaxNameTreeDepth) return;
    PdfObject kids;
    node->DictLookup("Kids", &kids);
    if (kids.IsArray()) {
        int n = kids.ArrayGetLength();
        for (int i = 0; i < n; ++i) {
            PdfObject item, kid;
            kids.ArrayGetNoFetch(i, &item);
            // Every node is read once: loops end and shared subtrees are not repeated.
            bool seen = item.IsRef() && !path->insert({item.GetRefNum(), item.GetRefGen()}).second;
            if (!seen) {
                kids.ArrayGet(i, &kid);
                // Only dictionary kids are read.
                if (kid.IsDict()) ReadEmbeddedFileTree(&kid, depth + 1, path);
                kid.Free();
            }
            item.Free();
        }
        kids.Free();
        return;
    }
    // A node with /Kids is treated only as interior, so its /Names are not read.
    kids.Free();
    PdfObject names;
    node->DictLookup("Names", &names);
    if (names.IsArray()) {
        int n = names.ArrayGetLength();
        // Each adjacent pair of items is tried as a name followed by its file specification. A
        // pair adds nothing unless it is a string then a dictionary whose /EF dictionary holds an
        // indirect /F.
        for (int i = 1; i < n; ++i) {
            PdfObject name, fileDict, ef, f;
            names.ArrayGet(i - 1, &name);
            names.ArrayGet(i, &fileDict);
            f.InitNull();
            ef.InitNull();
            if (name.IsString() && fileDict.IsDict()) {
                ef.Free();
                fileDict.DictLookup("EF", &ef);
                if (ef.IsDict()) {
                    f.Free();
                    ef.DictLookupNoFetch("F", &f);
                }
            }
            if (f.IsRef()) {
                EmbeddedFileEntry entry;
                // The name is decoded as a text string, and the /F reference itself is kept rather
                // than the fetched stream.
                entry.name = DecodeTextString(name.GetString());
                entry.fileSpec = f;
                // f is emptied after the copy, so its Free below leaves the entry's reference
                // alone.
                f.InitNone();
                embeddedFiles_->push_back(std::move(entry));
            }
            name.Free();
            fileDict.Free();
            ef.Free();
            f.Free();
        }
    }
    names.Free();
}
