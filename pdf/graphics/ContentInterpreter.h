// Runs PDF content streams (page, form, glyph and annotation content) against
// an output device: the operator loop, the operator table with its operand
// checks, resource scopes, optional-content visibility, images and forms.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "pdf/core/PdfObject.h"
#include "pdf/graphics/OutputDev.h"

class PdfDocument;
class PdfDict;
class PdfParser;
class CrossRefTable;
class GraphicsState;
class GfxColorSpace;
class ResourceScope;
class GfxShading;
class GfxFont;
class Gfx8BitFont;
class ByteString;
class GfxTilingPattern;
class GfxShadingPattern;
struct PdfRectangle;

// Told the progress of a page now and then.
using PageProgressCallback = void (*)(void* data, int pageNum, int percent);

class ContentInterpreter {
public:
    // Operands held before one operator; more are dropped.
    static constexpr int kMaxOperands = 33;
    // Forms (and pattern cells) run nested at most this deep; soft-mask groups
    // start only below kMaxSoftMaskDepth.
    static constexpr int kMaxFormDepth = 100;
    static constexpr int kMaxSoftMaskDepth = 20;
    // The work a page may take before the rest of it is skipped, in operators'
    // worth of time: it bounds what a page can make of little content (forms
    // drawing forms many times over, cells, glyph procedures, shading pieces)
    // and leaves room for busy pages.
    static constexpr uint64_t kDefaultWorkBudget = 20000000;
    // What starting a form, pattern cell, glyph procedure or soft-mask group
    // costs against the budget: far more than one operator (a scope, a state
    // copy, a parser).
    static constexpr uint64_t kFormWork = 100;
    // What an image, drawn or skipped, costs against the budget whatever its
    // size: about a form's start (the object, its colour space, a colour map);
    // reading its samples is the device's work.
    static constexpr uint64_t kImageWork = 100;
    // What one piece of a shading broken into plain fills costs: a path and a
    // colour, about two operators.
    static constexpr uint64_t kShadingPieceWork = 2;
    // Cells of one tiling-pattern fill drawn at most; the rest are left out.
    static constexpr int64_t kMaxPatternCells = 100000;
    // The cells of one tiling-pattern fill may take at most this share of the
    // page's budget (MaxPatternWork). Cells repeat one content, so a fill
    // stopped there has shown everything it draws; it is drawn in part and the
    // page goes on with the rest of its budget.
    static constexpr uint64_t kPatternWorkShare = 10;
    // Type 3 glyph procedures that show Type 3 text nest at most this deep.
    static constexpr int kMaxType3Depth = 8;

    // resources may be null; cropBox may be null. box: x1, y1, x2, y2.
    ContentInterpreter(PdfDocument* document, OutputDev* out, int pageNum, PdfDict* resources,
                       double hDpi, double vDpi, const PdfRectangle* box,
                       const PdfRectangle* cropBox, int rotate, AbortCheckCallback abortCheck,
                       void* abortCheckData, PageProgressCallback progress = nullptr,
                       void* progressData = nullptr);
    ~ContentInterpreter();
    ContentInterpreter(const ContentInterpreter&) = delete;
    ContentInterpreter& operator=(const ContentInterpreter&) = delete;

    // Runs a content stream or an array of content streams.
    void Display(PdfObject* content, bool topLevel);

    void SaveState();
    void RestoreState();
    // Continue on a copy of the state; the result is handed back to restore.
    GraphicsState* SaveStateStack();
    void RestoreStateStack(GraphicsState* saved);
    void PushResources(PdfDict* resources);
    void PopResources();
    long long GetPos();

    GraphicsState* GetState() const { return state_; }
    OutputDev* GetDevice() const { return out_; }
    bool IsVisible() const { return visible_; }
    uint64_t GetWorkTotal() const { return workTotal_; }
    // What the page has spent of its work budget so far.
    uint64_t GetBudgetSpent() const { return budgetSpent_; }
    bool BudgetExceeded() const { return budgetExceeded_; }
    void SetWorkBudget(uint64_t budget) { workBudget_ = budget; }
    uint64_t MaxPatternWork() const { return workBudget_ / kPatternWorkShare; }

    // Runs a form's content with its matrix, box and group; used by forms,
    // soft masks and pattern cells. box: x0, y0, x1, y1.
    void DrawForm(PdfObject* content, PdfDict* resources, const double* matrix, const double* box,
                  bool transparencyGroup = false, bool softMask = false,
                  GfxColorSpace* blendingSpace = nullptr, bool isolated = false,
                  bool knockout = false, bool alpha = false, Function* transfer = nullptr,
                  const ColorValue* backdrop = nullptr);

    // Draws an annotation's appearance stream into its rectangle: the
    // appearance box, through its matrix, is scaled onto the rectangle.
    void DrawAnnotation(PdfObject* appearance, double xMin, double yMin, double xMax, double yMax);
    // The border of an annotation, in the current state (which keeps the
    // border's colour, width and dash). dash may be null or empty.
    void DrawAnnotationBorder(const double* rgb, double width, const std::vector<double>* dash,
                              bool underlined, double xMin, double yMin, double xMax, double yMax);

    // One row of the operator table.
    using Operation = void (ContentInterpreter::*)(PdfObject* args, int count);
    struct Operator {
        const char* name;
        int count;               // -n: at most n
        unsigned char types[6];  // positions beyond 5 repeat the last
        Operation op;
    };
    static const Operator* FindOperator(const char* name);
    static const Operator kOperators[];
    static const int kOperatorCount;

private:
    void Run(bool topLevel);
    void ExecuteOperator(PdfObject* cmd, PdfObject* args, int count);
    bool CheckOperand(const PdfObject& arg, int type) const;
    // Adds n to the operator counter and the work total (the flush, progress and
    // abort cadence) and cost to what the page's budget has spent; the first
    // time the budget is exceeded, reports it and skips the rest of the page.
    void AddWork(uint64_t n, uint64_t cost);
    void AddWork(uint64_t n) { AddWork(n, n); }
    bool Drawing() const { return visible_ && !budgetExceeded_; }

    // Graphics state.
    void OpSave(PdfObject*, int);
    void OpRestore(PdfObject*, int);
    void OpConcat(PdfObject* args, int count);
    void OpLineWidth(PdfObject* args, int count);
    void OpLineCap(PdfObject* args, int count);
    void OpLineJoin(PdfObject* args, int count);
    void OpMiterLimit(PdfObject* args, int count);
    void OpDash(PdfObject* args, int count);
    void OpFlat(PdfObject* args, int count);
    void OpNothing(PdfObject*, int) {}
    void OpExtGState(PdfObject* args, int count);
    void DoSoftMask(PdfObject* group, bool alpha, Function* transfer, const ColorValue* backdrop);

    // Paths.
    void OpMoveTo(PdfObject* args, int count);
    void OpLineTo(PdfObject* args, int count);
    void OpCurveTo(PdfObject* args, int count);
    void OpCurveTo1(PdfObject* args, int count);
    void OpCurveTo2(PdfObject* args, int count);
    void OpRect(PdfObject* args, int count);
    void OpClosePath(PdfObject*, int);
    void OpEndPath(PdfObject*, int);
    void OpStroke(PdfObject*, int);
    void OpCloseStroke(PdfObject*, int);
    void OpFill(PdfObject*, int);
    void OpEoFill(PdfObject*, int);
    void OpFillStroke(PdfObject*, int);
    void OpCloseFillStroke(PdfObject*, int);
    void OpEoFillStroke(PdfObject*, int);
    void OpCloseEoFillStroke(PdfObject*, int);
    void OpClip(PdfObject*, int);
    void OpEoClip(PdfObject*, int);
    void DoEndPath();
    // Pattern fills of the current path (stroke: the stroke pattern).
    void DoPatternFill(bool stroke, bool eo);
    // A pattern's matrix in the page's default space (m1) and from the current user space (m);
    // false, with the report of a singular pattern matrix, when there is none.
    bool PatternSpaceToUser(const double* patternMatrix, double* m1, double* m);
    void DoTilingPatternFill(const GfxTilingPattern* pattern, bool stroke, bool eo);
    void DoShadingPatternFill(const GfxShadingPattern* pattern, bool stroke, bool eo);
    void ClipToShadingBoxWithItsSpace(const GfxShading& shading);
    // The fill of a shading's own type: offered to the device, bracketed by
    // SetShadingFillActive.
    void DoShadingTypeFill(GfxShading* shading);
    // An image mask drawn while the fill space is a Pattern space.
    void DoPatternImageMask(PdfObject* ref, Stream* str, int width, int height, bool invert,
                            bool inlineImage);
    // Clips to the path for a pattern fill and clears it.
    void PatternClip(bool stroke, bool eo, bool zeroLineWidth);
    void Paint(bool close, bool fill, bool eo, bool stroke);

    // Colour.
    void OpSetFillGray(PdfObject* args, int count);
    void OpSetStrokeGray(PdfObject* args, int count);
    void OpSetFillRgb(PdfObject* args, int count);
    void OpSetStrokeRgb(PdfObject* args, int count);
    void OpSetFillCmyk(PdfObject* args, int count);
    void OpSetStrokeCmyk(PdfObject* args, int count);
    void OpSetFillColorSpace(PdfObject* args, int count);
    void OpSetStrokeColorSpace(PdfObject* args, int count);
    void OpSetFillColor(PdfObject* args, int count);
    void OpSetStrokeColor(PdfObject* args, int count);
    void OpSetFillColorN(PdfObject* args, int count);
    void OpSetStrokeColorN(PdfObject* args, int count);
    void SetDeviceColor(bool fill, int mode, PdfObject* args, int count);
    void SetColorSpace(bool fill, PdfObject* name);
    void SetColor(bool fill, PdfObject* args, int count, bool allowPattern);
    void OpShFill(PdfObject* args, int count);
    void OpType3Width(PdfObject* args, int count);
    void OpType3Box(PdfObject* args, int count);

    // Text.
    void OpBeginText(PdfObject*, int);
    void OpEndText(PdfObject*, int);
    void OpCharSpace(PdfObject* args, int count);
    void OpWordSpace(PdfObject* args, int count);
    void OpHorizScaling(PdfObject* args, int count);
    void OpLeading(PdfObject* args, int count);
    void OpFont(PdfObject* args, int count);
    void OpRender(PdfObject* args, int count);
    void OpRise(PdfObject* args, int count);
    void OpMoveText(PdfObject* args, int count);
    void OpMoveTextLeading(PdfObject* args, int count);
    void OpTextMatrix(PdfObject* args, int count);
    void OpNextLine(PdfObject*, int);
    void OpShowText(PdfObject* args, int count);
    void OpShowTextArray(PdfObject* args, int count);
    void OpNextLineShow(PdfObject* args, int count);
    void OpNextLineShowSpaced(PdfObject* args, int count);
    // Reports message and answers false without a font; tells the device a
    // changed font.
    bool CheckFont(const char* message);
    void ShowString(const PdfObject& str);
    void DoShowText(const ByteString* s);
    void DoType3Text(Gfx8BitFont* font, const char* s, int len);
    // The fill pattern painted through the clip that pattern text set up.
    void DoPatternText();
    void MoveText(double tx, double ty);

    // XObjects, images and marked content.
    void OpXObject(PdfObject* args, int count);
    void OpBeginImage(PdfObject*, int);
    void OpImageData(PdfObject*, int);
    void OpEndImage(PdfObject*, int);
    void OpBeginMarked(PdfObject* args, int count);
    void OpEndMarked(PdfObject*, int);
    void OpMarkPoint(PdfObject* args, int count);
    void OpBeginCompat(PdfObject*, int) { ++compatDepth_; }
    void OpEndCompat(PdfObject*, int) {
        if (compatDepth_ > 0) --compatDepth_;
    }
    void DoImage(PdfObject* ref, Stream* str, bool inlineImage);
    void DoForm(PdfObject* form);
    Stream* BuildInlineImageStream();

    PdfDocument* document_;
    bool printCommands_ = false;
    CrossRefTable* table_;
    OutputDev* out_;
    int pageNum_;
    ResourceScope* scope_ = nullptr;
    GraphicsState* state_ = nullptr;
    int opCounter_ = 0;
    uint64_t workTotal_ = 0;
    uint64_t workBudget_ = kDefaultWorkBudget;
    uint64_t budgetSpent_ = 0;
    bool budgetExceeded_ = false;
    bool fontChanged_ = false;
    int pendingClip_ = 0;
    int compatDepth_ = 0;
    double baseMatrix_[6] = {1, 0, 0, 1, 0, 0};
    int formDepth_ = 0;
    int type3Depth_ = 0;
    // Set while pattern text is painted: the clip is the text's, not a path.
    bool patternText_ = false;
    // Saves open now, and the count below which page content may not restore
    // (page display's own save around the content).
    int saveDepth_ = 0;
    int saveFloor_ = 0;
    bool visible_ = true;
    std::vector<bool> markedContent_;
    PdfParser* parser_ = nullptr;
    AbortCheckCallback abortCheck_;
    void* abortCheckData_;
    PageProgressCallback progress_;
    void* progressData_;
};
