// A page's boxes, rotation and page-level entries, with the inheritance of the page
// tree applied.
#pragma once

#include "pdf/core/PdfObject.h"

struct PdfRectangle {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;

    bool operator==(const PdfRectangle& o) const {
        return x1 == o.x1 && y1 == o.y1 && x2 == o.x2 && y2 == o.y2;
    }
    // Moves every coordinate into the range of box.
    void ClipTo(const PdfRectangle& box);
};

class PageAttributes {
public:
    // The attributes of an empty page: a 50 x 50 media box, every other box equal
    // to it, no objects.
    PageAttributes();
    // Starts from parent's values (or, without a parent, the page-tree root's
    // defaults: a US Letter media box) and applies dict's own entries.
    PageAttributes(const PageAttributes* parent, PdfObject* dict);
    ~PageAttributes();
    PageAttributes(const PageAttributes&) = delete;
    PageAttributes& operator=(const PageAttributes&) = delete;

    // Moves the crop, bleed, trim and art boxes into the media box.
    void ClipBoxes();

    PdfRectangle mediaBox, cropBox;
    bool haveCropBox = false;
    PdfRectangle bleedBox, trimBox, artBox;
    int rotate = 0;
    // The node's own entries, resolved; null when absent (not inherited).
    PdfObject lastModified, boxColorInfo, group, metadata, pieceInfo, separationInfo;
    bool haveBleedBox = false, haveTrimBox = false, haveArtBox = false;
    // A dictionary or null; inherited.
    PdfObject resources;
};
