/*
 * Reads one page-tree node's boxes, rotation and page-level entries, starting from the parent
 * node's attributes so that inherited values pass down the tree. ReadBox normalises corners; the
 * crop box defaults to the media box, and the bleed, trim and art boxes default to the crop box.
 * ClipBoxes is a separate later step that pulls those boxes into the media box.
 */
#include "pdf/core/PageAttributes.h"

#include <algorithm>

namespace {

// Reads a box of four numbers, normalised; leaves box unchanged and answers false
// for anything else.
bool ReadBox(PdfObject* dict, const char* key, PdfRectangle* box) {
    PdfObject value;
    dict->DictLookup(key, &value);
    // Needs exactly four entries, each a number; otherwise the caller's box keeps its earlier
    // value. Example: [612 792 0 0] becomes x1 0, y1 0, x2 612, y2 792.
    bool ok = value.IsArray() && value.ArrayGetLength() == 4;
    double v[4] = {0, 0, 0, 0};
    for (int i = 0; ok && i < 4; ++i) {
        PdfObject item;
        value.ArrayGet(i, &item);
        if (item.IsNumber()) {
            v[i] = item.GetNumber();
        } else {
            ok = false;
        }
        item.Free();
    }
    value.Free();
    if (!ok) return false;
    box->x1 = std::min(v[0], v[2]);
    box->y1 = std::min(v[1], v[3]);
    box->x2 = std::max(v[0], v[2]);
    box->y2 = std::max(v[1], v[3]);
    return true;
}

}  // namespace

void PdfRectangle::ClipTo(const PdfRectangle& box) {
    // box must be normalised (x1 <= x2, y1 <= y2), as std::clamp requires; a crop x1 of -10 in a
    // media box 0..612 becomes 0, and a box wholly outside collapses onto an edge.
    x1 = std::clamp(x1, box.x1, box.x2);
    x2 = std::clamp(x2, box.x1, box.x2);
    y1 = std::clamp(y1, box.y1, box.y2);
    y2 = std::clamp(y2, box.y1, box.y2);
}

PageAttributes::PageAttributes() {
    mediaBox = {0, 0, 50, 50};
    cropBox = bleedBox = trimBox = artBox = mediaBox;
    for (PdfObject* o : {&lastModified, &boxColorInfo, &group, &metadata, &pieceInfo,
                         &separationInfo, &resources}) {
        o->InitNull();
    }
}

PageAttributes::PageAttributes(const PageAttributes* parent, PdfObject* dict) {
    resources.InitNull();
    if (parent) {
        mediaBox = parent->mediaBox;
        cropBox = parent->cropBox;
        haveCropBox = parent->haveCropBox;
        bleedBox = parent->bleedBox;
        trimBox = parent->trimBox;
        artBox = parent->artBox;
        haveBleedBox = parent->haveBleedBox;
        haveTrimBox = parent->haveTrimBox;
        haveArtBox = parent->haveArtBox;
        rotate = parent->rotate;
        resources.Free();
        // The parent's resources become this node's default; a dictionary of the node's own
        // replaces them further down.
        parent->resources.Copy(&resources);
    } else {
        mediaBox = {0, 0, 612, 792};
    }

    // An absent or malformed /MediaBox keeps the inherited or root value.
    ReadBox(dict, "MediaBox", &mediaBox);
    if (ReadBox(dict, "CropBox", &cropBox)) haveCropBox = true;
    // haveCropBox is inherited, so a node with a new media box but no crop box keeps the parent's
    // crop box when the parent had one, and otherwise follows this node's media box.
    if (!haveCropBox) cropBox = mediaBox;
    if (ReadBox(dict, "BleedBox", &bleedBox)) haveBleedBox = true;
    // The bleed, trim and art defaults use the final crop box, so they must come after it.
    if (!haveBleedBox) bleedBox = cropBox;
    if (ReadBox(dict, "TrimBox", &trimBox)) haveTrimBox = true;
    if (!haveTrimBox) trimBox = cropBox;
    if (ReadBox(dict, "ArtBox", &artBox)) haveArtBox = true;
    if (!haveArtBox) artBox = cropBox;

    PdfObject rotateObj;
    dict->DictLookup("Rotate", &rotateObj);
    if (rotateObj.IsInt()) {
        // Modulo first: a value such as -2147483648 must not loop for long.
        rotate = rotateObj.GetInt() % 360;
        // A non-integer /Rotate keeps the inherited value; -90 gives 270, and -2147483648 % 360 is
        // -128, which gives 232.
        if (rotate < 0) rotate += 360;
    }
    rotateObj.Free();

    // Looked up only in this node's dictionary, so these are never inherited; an absent key gives
    // null.
    dict->DictLookup("LastModified", &lastModified);
    dict->DictLookup("BoxColorInfo", &boxColorInfo);
    dict->DictLookup("Group", &group);
    dict->DictLookup("Metadata", &metadata);
    dict->DictLookup("PieceInfo", &pieceInfo);
    dict->DictLookup("SeparationInfo", &separationInfo);

    PdfObject res;
    dict->DictLookup("Resources", &res);
    // Only a dictionary replaces the inherited resources; any other value is freed and the
    // inherited one stays.
    if (res.IsDict()) {
        resources.Free();
        // resources takes res over, so res is not freed here; the destructor frees it.
        resources = res;
    } else {
        res.Free();
    }
}

PageAttributes::~PageAttributes() {
    for (PdfObject* o : {&lastModified, &boxColorInfo, &group, &metadata, &pieceInfo,
                         &separationInfo, &resources}) {
        o->Free();
    }
}

void PageAttributes::ClipBoxes() {
    cropBox.ClipTo(mediaBox);
    bleedBox.ClipTo(mediaBox);
    trimBox.ClipTo(mediaBox);
    artBox.ClipTo(mediaBox);
}
