// The annotations of a page: each one's rectangle, flags, border style and appearance
// stream, and whether and how it is drawn through the content interpreter after the
// page's content.
#pragma once

#include <memory>
#include <vector>

#include "pdf/core/ByteString.h"
#include "pdf/core/PdfObject.h"

class ContentInterpreter;
class FontDictionary;
class GfxFont;
class PdfDocument;
class CrossRefTable;

enum AnnotationBorderType : int {
    annotBorderSolid = 0,
    annotBorderDashed = 1,
    annotBorderBeveled = 2,
    annotBorderInset = 3,
    annotBorderUnderlined = 4,
};

struct AnnotationBorderStyle {
    int type = annotBorderSolid;
    double width = 1;
    std::vector<double> dash;
    double r = 0, g = 0, b = 1;
};

class Annotation {
public:
    static constexpr int kFlagHidden = 0x02;
    static constexpr int kFlagPrint = 0x04;
    static constexpr int kFlagNoView = 0x20;

    // dict: the fetched annotation dictionary; num/gen: its identity (-1 -1 when the
    // Annots entry was not a reference).
    Annotation(PdfDocument* document, PdfDict* dict, int num, int gen);
    ~Annotation();
    Annotation(const Annotation&) = delete;
    Annotation& operator=(const Annotation&) = delete;

    bool IsOk() const { return ok_; }
    int GetNum() const { return num_; }
    int GetGen() const { return gen_; }
    const ByteString* GetSubtype() const { return subtype_.get(); }
    const ByteString* GetAppearanceState() const { return appearanceState_.get(); }
    PdfObject* GetAppearance() { return &appearance_; }
    double GetXMin() const { return xMin_; }
    double GetYMin() const { return yMin_; }
    double GetXMax() const { return xMax_; }
    double GetYMax() const { return yMax_; }
    int GetFlags() const { return flags_; }
    const AnnotationBorderStyle& GetBorderStyle() const { return border_; }
    // The annotation dictionary (a reference of its own is held).
    PdfObject* GetDict() { return &dict_; }
    // The text entries, each null unless the dictionary has it as a string:
    // Contents, T (the author), M (the modification date), NM (the name
    // unique on the page), RC (the rich-text contents).
    const ByteString* GetContents() const { return contents_.get(); }
    const ByteString* GetTitle() const { return title_.get(); }
    const ByteString* GetModified() const { return modified_.get(); }
    const ByteString* GetUniqueName() const { return uniqueName_.get(); }
    const ByteString* GetRichContents() const { return richContents_.get(); }
    // C as the dictionary has it, of any kind (null when absent).
    PdfObject* GetColour() { return &colour_; }

    // Whether Draw would draw: the flags and the optional-content entry decide.
    bool IsDrawn(bool printing);
    // Draws the appearance into the rectangle (and, for links, the border).
    void Draw(ContentInterpreter* interp, bool printing);

    // Builds this widget's appearance stream from its field (text, choice and button
    // fields), replacing the appearance in memory.
    void GenerateFieldAppearance(PdfDict* field, PdfDict* annot, PdfDict* acroForm);

    // An entry of a field, inherited through Parent (cycles end) and, at the root,
    // from the AcroForm dictionary; null when none.
    static void LookupFieldEntry(PdfDict* field, PdfDict* acroForm, const char* key,
                                 PdfObject* out);

private:
    // How a field's text is set: its default appearance string, the fonts it may name and the
    // widget's rotation.
    struct FieldTextStyle {
        const ByteString* da = nullptr;
        FontDictionary* fonts = nullptr;
        int rotation = 0;
    };

    void DrawFieldBorder(PdfObject* colour, bool round);
    void DrawButtonField(PdfDict* field, PdfDict* acroForm, int ff, const ByteString* caption,
                         PdfObject* borderColour, const FieldTextStyle& style);
    void DrawTextField(PdfDict* field, PdfDict* acroForm, int ff, const FieldTextStyle& style);
    void DrawChoiceField(PdfDict* field, PdfDict* acroForm, int ff, const FieldTextStyle& style);
    void SetAppearanceStream(PdfObject* resources);
    void SetColour(PdfObject* array, bool fill, int adjust);
    void DrawCircle(double cx, double cy, double r, bool fill);
    void DrawCircleTopLeft(double cx, double cy, double r);
    void DrawCircleBottomRight(double cx, double cy, double r);
    void DrawFieldText(const ByteString* text, const ByteString* da, FontDictionary* fonts,
                       bool multiline, int comb, int quadding, bool textField, bool forceZapf,
                       int rotation);
    void DrawListBox(const std::vector<ByteString>& options, const std::vector<bool>& selected,
                     int top, const ByteString* da, FontDictionary* fonts, int quadding);
    void AppendString(const ByteString& text);

    PdfDocument* document_;
    std::unique_ptr<ByteString> appearBuf_;
    CrossRefTable* table_;
    int num_, gen_;
    std::unique_ptr<ByteString> subtype_;
    std::unique_ptr<ByteString> appearanceState_;
    PdfObject appearance_;
    PdfObject optionalContent_;
    PdfObject dict_;
    PdfObject colour_;
    std::unique_ptr<ByteString> contents_, title_, modified_, uniqueName_, richContents_;
    double xMin_ = 0, yMin_ = 0, xMax_ = 0, yMax_ = 0;
    int flags_ = 0;
    AnnotationBorderStyle border_;
    bool ok_ = true;
};

class AnnotationList {
public:
    // annots: the page's Annots object (fetched); anything but an array gives none.
    AnnotationList(PdfDocument* document, PdfObject* annots);
    ~AnnotationList();
    AnnotationList(const AnnotationList&) = delete;
    AnnotationList& operator=(const AnnotationList&) = delete;

    int GetCount() const { return int(annotations_.size()); }
    Annotation* Get(int i) { return annotations_[size_t(i)].get(); }
    Annotation* FindByReference(int num, int gen);
    // With the AcroForm's NeedAppearances true, generates the appearances of the
    // widgets reached from its Fields.
    void GenerateFormAppearances(PdfObject* acroForm);

private:
    void ScanField(PdfDict* node, int num, int gen, PdfDict* parent, PdfDict* acroForm, int depth,
                   int* budget);
    std::vector<std::unique_ptr<Annotation>> annotations_;
};
