// The document catalog: the page tree, loaded lazily page by page, and the catalog
// entries other parts read (destinations, metadata, outline, forms, optional content,
// embedded files).
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "pdf/core/ByteString.h"
#include "pdf/core/PdfObject.h"

class CrossRefTable;
class PageAttributes;
class PdfDocument;
class PdfPage;

struct PageTreeNode {
    int refNum, refGen;
    int count;  // pages below the node
    PageTreeNode* parent;
    bool loaded = false;  // kids (for an internal node) have been read
    std::vector<std::unique_ptr<PageTreeNode>> kids;
    std::unique_ptr<PageAttributes> attrs;  // internal nodes only

    PageTreeNode(int num, int gen, int count, PageTreeNode* parent);
    ~PageTreeNode();
};

struct EmbeddedFileEntry {
    std::vector<uint32_t> name;  // Unicode values
    PdfObject fileSpec;          // the reference under /EF /F
};

class DocCatalog {
public:
    // Page trees nest at most this deep.
    static constexpr int kMaxPageTreeDepth = 256;

    explicit DocCatalog(PdfDocument* document);
    ~DocCatalog();
    DocCatalog(const DocCatalog&) = delete;
    DocCatalog& operator=(const DocCatalog&) = delete;

    bool IsOk() const { return ok_; }
    int GetNumPages() const { return numPages_; }
    // Page n (1-based), loaded on first use; a page that cannot be loaded is an
    // empty page. Null for n outside 1..GetNumPages().
    PdfPage* GetPage(int n);
    // The reference of page n; (-1, -1) for an empty page or n out of range.
    PdfRef GetPageRef(int n);

    PdfObject* GetCatalogDict() { return &catalogDict_; }
    PdfObject* GetDests() { return &dests_; }
    PdfObject* GetNameTreeDests() { return &nameTreeDests_; }
    const ByteString& GetBaseUri() const { return baseUri_; }
    PdfObject* GetMetadata() { return &metadata_; }
    PdfObject* GetStructTreeRoot() { return &structTreeRoot_; }
    PdfObject* GetOutlines() { return &outlines_; }
    PdfObject* GetAcroForm() { return &acroForm_; }
    PdfObject* GetOcProperties() { return &ocProperties_; }
    // Null when the catalog has no /Names /EmbeddedFiles.
    const std::vector<EmbeddedFileEntry>* GetEmbeddedFiles() const { return embeddedFiles_.get(); }

private:
    bool ReadPagesRoot();
    int CountPageTree(PdfObject* node, int depth, std::set<std::pair<int, int>>* seen);
    void LoadPage(int pageNum);
    void ReadEmbeddedFileTree(PdfObject* node, int depth, std::set<std::pair<int, int>>* seen);

    PdfDocument* document_;
    CrossRefTable* table_;
    std::unique_ptr<PageTreeNode> pageTree_;
    std::vector<std::unique_ptr<PdfPage>> pages_;
    std::vector<PdfRef> pageRefs_;
    int numPages_ = 0;
    PdfObject dests_, nameTreeDests_;
    ByteString baseUri_;
    PdfObject metadata_, structTreeRoot_, outlines_, acroForm_, ocProperties_;
    std::unique_ptr<std::vector<EmbeddedFileEntry>> embeddedFiles_;
    bool ok_ = true;
    PdfObject catalogDict_;
};
