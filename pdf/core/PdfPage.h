// One page of a document: its attributes (boxes, rotation, resources) and its
// annotations, contents and additional actions as stored.
#pragma once

#include <memory>

#include "pdf/core/PageAttributes.h"
#include "pdf/core/PdfObject.h"

class CrossRefTable;
class PdfDocument;

class PdfPage {
public:
    // A page read from its dictionary; takes over attrs. A page whose /Annots,
    // /Contents or /AA has the wrong kind is not ok.
    PdfPage(PdfDocument* document, int num, PdfObject* dict, PageAttributes* attrs);
    // An empty page: default attributes, no contents, no annotations.
    PdfPage(PdfDocument* document, int num);
    ~PdfPage();
    PdfPage(const PdfPage&) = delete;
    PdfPage& operator=(const PdfPage&) = delete;

    bool IsOk() const { return ok_; }
    int GetNum() const { return num_; }
    PageAttributes* GetAttrs() const { return attrs_.get(); }
    const PdfRectangle& GetMediaBox() const { return attrs_->mediaBox; }
    const PdfRectangle& GetCropBox() const { return attrs_->cropBox; }
    int GetRotate() const { return attrs_->rotate; }
    // As stored: references are not resolved.
    PdfObject* GetAnnots() { return &annots_; }
    PdfObject* GetContents() { return &contents_; }
    PdfObject* GetActions() { return &actions_; }
    PdfDocument* GetDocument() const { return document_; }
    CrossRefTable* GetTable() const { return table_; }

private:
    PdfDocument* document_;
    CrossRefTable* table_;
    int num_;
    std::unique_ptr<PageAttributes> attrs_;
    PdfObject annots_;
    PdfObject contents_;
    PdfObject actions_;
    bool ok_ = true;
};
