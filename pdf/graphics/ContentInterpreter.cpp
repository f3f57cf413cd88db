/*
 * Runs PDF content streams against an output device. The constructor builds the page's graphics
 * state and base resource scope, tells the device the default transform and clips to the crop box.
 * Display checks the content, opens a parser on it (keeping any outer parser so nested runs
 * resume), and calls Run. Run gathers operands until an operator, then ExecuteOperator finds its
 * table row, checks operand count and types, and calls the member. AddWork tracks work for
 * flushes, progress, abort checks and the page budget that stops drawing, while marked-content
 * operators keep a stack of visibility flags.
 */
#include "pdf/graphics/ContentInterpreter.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "pdf/core/ByteString.h"
#include "pdf/core/LibraryError.h"
#include "pdf/core/LibrarySettings.h"
#include "pdf/core/OptionalContent.h"
#include "pdf/core/PageAttributes.h"
#include "pdf/core/PdfArray.h"
#include "pdf/core/PdfDict.h"
#include "pdf/core/PdfDocument.h"
#include "pdf/core/PdfLexer.h"
#include "pdf/core/PdfParser.h"
#include "pdf/core/RunContext.h"
#include "pdf/core/Stream.h"
#include "pdf/graphics/GfxColorSpace.h"
#include "pdf/graphics/GraphicsState.h"
#include "pdf/graphics/ResourceScope.h"
#include "pdf/graphics/ScopedObject.h"

namespace {

// Operand kinds used in the table's type columns. tProps accepts a dictionary or a name and tSCN a
// number or a name; tNone only fills rows of operators with no operands, so CheckOperand is never
// asked about it.
enum OperandType : unsigned char {
    tBool = 0,
    tInt = 1,
    tNum = 2,
    tString = 3,
    tName = 4,
    tArray = 5,
    tProps = 6,
    tSCN = 7,
    tNone = 8,
};

}  // namespace

// Sorted by name in byte order: FindOperator searches it by halves.
const ContentInterpreter::Operator ContentInterpreter::kOperators[] = {
    {"\"", 3, {tNum, tNum, tString}, &ContentInterpreter::OpNextLineShowSpaced},
    {"'", 1, {tString}, &ContentInterpreter::OpNextLineShow},
    {"B", 0, {tNone}, &ContentInterpreter::OpFillStroke},
    {"B*", 0, {tNone}, &ContentInterpreter::OpEoFillStroke},
    {"BDC", 2, {tName, tProps}, &ContentInterpreter::OpBeginMarked},
    {"BI", 0, {tNone}, &ContentInterpreter::OpBeginImage},
    {"BMC", 1, {tName}, &ContentInterpreter::OpBeginMarked},
    {"BT", 0, {tNone}, &ContentInterpreter::OpBeginText},
    {"BX", 0, {tNone}, &ContentInterpreter::OpBeginCompat},
    {"CS", 1, {tName}, &ContentInterpreter::OpSetStrokeColorSpace},
    {"DP", 2, {tName, tProps}, &ContentInterpreter::OpMarkPoint},
    {"Do", 1, {tName}, &ContentInterpreter::OpXObject},
    {"EI", 0, {tNone}, &ContentInterpreter::OpEndImage},
    {"EMC", 0, {tNone}, &ContentInterpreter::OpEndMarked},
    {"ET", 0, {tNone}, &ContentInterpreter::OpEndText},
    {"EX", 0, {tNone}, &ContentInterpreter::OpEndCompat},
    {"F", 0, {tNone}, &ContentInterpreter::OpFill},
    {"G", 1, {tNum}, &ContentInterpreter::OpSetStrokeGray},
    {"ID", 0, {tNone}, &ContentInterpreter::OpImageData},
    {"J", 1, {tInt}, &ContentInterpreter::OpLineCap},
    {"K", 4, {tNum, tNum, tNum, tNum}, &ContentInterpreter::OpSetStrokeCmyk},
    {"M", 1, {tNum}, &ContentInterpreter::OpMiterLimit},
    {"MP", 1, {tName}, &ContentInterpreter::OpMarkPoint},
    {"Q", 0, {tNone}, &ContentInterpreter::OpRestore},
    {"RG", 3, {tNum, tNum, tNum}, &ContentInterpreter::OpSetStrokeRgb},
    {"S", 0, {tNone}, &ContentInterpreter::OpStroke},
    {"SC", -4, {tNum, tNum, tNum, tNum}, &ContentInterpreter::OpSetStrokeColor},
    {"SCN", -33, {tSCN, tSCN, tSCN, tSCN, tSCN, tSCN}, &ContentInterpreter::OpSetStrokeColorN},
    {"T*", 0, {tNone}, &ContentInterpreter::OpNextLine},
    {"TD", 2, {tNum, tNum}, &ContentInterpreter::OpMoveTextLeading},
    {"TJ", 1, {tArray}, &ContentInterpreter::OpShowTextArray},
    {"TL", 1, {tNum}, &ContentInterpreter::OpLeading},
    {"Tc", 1, {tNum}, &ContentInterpreter::OpCharSpace},
    {"Td", 2, {tNum, tNum}, &ContentInterpreter::OpMoveText},
    {"Tf", 2, {tName, tNum}, &ContentInterpreter::OpFont},
    {"Tj", 1, {tString}, &ContentInterpreter::OpShowText},
    {"Tm", 6, {tNum, tNum, tNum, tNum, tNum, tNum}, &ContentInterpreter::OpTextMatrix},
    {"Tr", 1, {tInt}, &ContentInterpreter::OpRender},
    {"Ts", 1, {tNum}, &ContentInterpreter::OpRise},
    {"Tw", 1, {tNum}, &ContentInterpreter::OpWordSpace},
    {"Tz", 1, {tNum}, &ContentInterpreter::OpHorizScaling},
    {"W", 0, {tNone}, &ContentInterpreter::OpClip},
    {"W*", 0, {tNone}, &ContentInterpreter::OpEoClip},
    {"b", 0, {tNone}, &ContentInterpreter::OpCloseFillStroke},
    {"b*", 0, {tNone}, &ContentInterpreter::OpCloseEoFillStroke},
    {"c", 6, {tNum, tNum, tNum, tNum, tNum, tNum}, &ContentInterpreter::OpCurveTo},
    {"cm", 6, {tNum, tNum, tNum, tNum, tNum, tNum}, &ContentInterpreter::OpConcat},
    {"cs", 1, {tName}, &ContentInterpreter::OpSetFillColorSpace},
    {"d", 2, {tArray, tNum}, &ContentInterpreter::OpDash},
    {"d0", 2, {tNum, tNum}, &ContentInterpreter::OpType3Width},
    {"d1", 6, {tNum, tNum, tNum, tNum, tNum, tNum}, &ContentInterpreter::OpType3Box},
    {"f", 0, {tNone}, &ContentInterpreter::OpFill},
    {"f*", 0, {tNone}, &ContentInterpreter::OpEoFill},
    {"g", 1, {tNum}, &ContentInterpreter::OpSetFillGray},
    {"gs", 1, {tName}, &ContentInterpreter::OpExtGState},
    {"h", 0, {tNone}, &ContentInterpreter::OpClosePath},
    {"i", 1, {tNum}, &ContentInterpreter::OpFlat},
    {"j", 1, {tInt}, &ContentInterpreter::OpLineJoin},
    {"k", 4, {tNum, tNum, tNum, tNum}, &ContentInterpreter::OpSetFillCmyk},
    {"l", 2, {tNum, tNum}, &ContentInterpreter::OpLineTo},
    {"m", 2, {tNum, tNum}, &ContentInterpreter::OpMoveTo},
    {"n", 0, {tNone}, &ContentInterpreter::OpEndPath},
    {"q", 0, {tNone}, &ContentInterpreter::OpSave},
    {"re", 4, {tNum, tNum, tNum, tNum}, &ContentInterpreter::OpRect},
    {"rg", 3, {tNum, tNum, tNum}, &ContentInterpreter::OpSetFillRgb},
    {"ri", 1, {tName}, &ContentInterpreter::OpNothing},
    {"s", 0, {tNone}, &ContentInterpreter::OpCloseStroke},
    {"sc", -4, {tNum, tNum, tNum, tNum}, &ContentInterpreter::OpSetFillColor},
    {"scn", -33, {tSCN, tSCN, tSCN, tSCN, tSCN, tSCN}, &ContentInterpreter::OpSetFillColorN},
    {"sh", 1, {tName}, &ContentInterpreter::OpShFill},
    {"v", 4, {tNum, tNum, tNum, tNum}, &ContentInterpreter::OpCurveTo1},
    {"w", 1, {tNum}, &ContentInterpreter::OpLineWidth},
    {"y", 4, {tNum, tNum, tNum, tNum}, &ContentInterpreter::OpCurveTo2},
};
// Row count taken from the array itself, so adding a row (and updating the static_assert) keeps
// FindOperator's bounds right.
const int ContentInterpreter::kOperatorCount = sizeof(kOperators) / sizeof(kOperators[0]);
static_assert(sizeof(ContentInterpreter::kOperators) / sizeof(ContentInterpreter::Operator) == 73,
              "one row per content operator");

// Binary search by strcmp, which is why the table must stay in byte order: uppercase names sort
// before lowercase, so "W*" comes before "b". Each step halves lo..hi; an unknown name ends with
// lo > hi and returns nullptr.
const ContentInterpreter::Operator* ContentInterpreter::FindOperator(const char* name) {
    int lo = 0, hi = kOperatorCount - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        int c = std::strcmp(name, kOperators[mid].name);
        if (c == 0) return &kOperators[mid];
        if (c < 0) {
            hi = mid - 1;
        } else {
            lo = mid + 1;
        }
    }
    return nullptr;
}

ContentInterpreter::ContentInterpreter(PdfDocument* document, OutputDev* out, int pageNum,
                                       PdfDict* resources, double hDpi, double vDpi,
                                       const PdfRectangle* box, const PdfRectangle* cropBox,
                                       int rotate, AbortCheckCallback abortCheck,
                                       void* abortCheckData, PageProgressCallback progress,
                                       void* progressData)
    : document_(document),
      table_(document ? document->GetXRef() : nullptr),
      out_(out),
      pageNum_(pageNum),
      abortCheck_(abortCheck),
      abortCheckData_(abortCheckData),
      progress_(progress),
      progressData_(progressData) {
    // Without library settings, command printing stays off.
    if (const LibrarySettings* settings = RunLibrarySettings()) {
        printCommands_ = settings->GetPrintCommands();
    }
    // The page's own scope has no enclosing scope, which is what PopResources uses to keep it.
    scope_ = new ResourceScope(table_, resources, nullptr);
    // A missing box falls back to 612 by 792, a US Letter page in points.
    PdfRectangle page = box ? *box : PdfRectangle{0, 0, 612, 792};
    state_ = new GraphicsState(hDpi, vDpi, page.x1, page.y1, page.x2, page.y2, rotate,
                               out_->IsUpsideDown());
    // The device must start the page before it is given the default transform and the full state.
    out_->StartPage(pageNum_, state_);
    const double* ctm = state_->GetTransform();
    out_->SetDefaultTransform(ctm[0], ctm[1], ctm[2], ctm[3], ctm[4], ctm[5]);
    out_->UpdateAll(state_);
    // Keeps the CTM as it was before any content ran.
    for (int i = 0; i < 6; ++i) baseMatrix_[i] = ctm[i];
    if (progress_) progress_(progressData_, pageNum_, 0);
    // The crop box is added as a closed path, made the clip in both state and device, then cleared
    // so the content's first path starts empty.
    if (cropBox) {
        state_->MoveTo(cropBox->x1, cropBox->y1);
        state_->LineTo(cropBox->x2, cropBox->y1);
        state_->LineTo(cropBox->x2, cropBox->y2);
        state_->LineTo(cropBox->x1, cropBox->y2);
        state_->ClosePath();
        state_->ClipToPath();
        out_->Clip(state_);
        state_->ClearPath();
    }
}

// Ends the page, reports 100 percent, then unwinds saves the content left open before freeing the
// state and the current scope.
ContentInterpreter::~ContentInterpreter() {
    out_->EndPage();
    if (progress_) progress_(progressData_, pageNum_, 100);
    while (state_->HasSaves()) RestoreState();
    delete state_;
    delete scope_;
}

// The device is told before the state is pushed, so it sees the state being saved; saveDepth_
// counts the saves now open.
void ContentInterpreter::SaveState() {
    out_->SaveState(state_);
    state_ = state_->Save();
    ++saveDepth_;
}

// saveDepth_ drops only when a save exists, so an unmatched restore cannot push it below zero; the
// device then gets the restored state.
void ContentInterpreter::RestoreState() {
    if (state_->HasSaves()) --saveDepth_;
    state_ = state_->Restore();
    out_->RestoreState(state_);
}

// Work continues on a copy of the current state; the caller keeps the returned original and must
// pass it to RestoreStateStack.
GraphicsState* ContentInterpreter::SaveStateStack() {
    out_->SaveState(state_);
    GraphicsState* saved = state_;
    state_ = state_->Copy(true);
    return saved;
}

// Pops any saves made on the copy, frees the copy and makes the saved state current again, for
// both interpreter and device.
void ContentInterpreter::RestoreStateStack(GraphicsState* saved) {
    while (state_->HasSaves()) RestoreState();
    delete state_;
    state_ = saved;
    out_->RestoreState(state_);
}

// The new scope links to the current one as its enclosing scope, so lookups can fall back outward.
void ContentInterpreter::PushResources(PdfDict* resources) {
    scope_ = new ResourceScope(table_, resources, scope_);
}

// TakeEnclosing returns null only for the page's base scope, so unbalanced pops stop there instead
// of freeing it.
void ContentInterpreter::PopResources() {
    ResourceScope* enclosing = scope_->TakeEnclosing();
    if (!enclosing) return;  // the page's own scope stays
    delete scope_;
    scope_ = enclosing;
}

// -1 when no content stream is being parsed.
long long ContentInterpreter::GetPos() {
    return parser_ ? parser_->GetPos() : -1;
}

// Once the budget is exceeded, no further content runs. For an array, every item must be a stream
// before any is run; one bad item rejects the whole content.
void ContentInterpreter::Display(PdfObject* content, bool topLevel) {
    if (budgetExceeded_) return;
    if (content->IsArray()) {
        for (int i = 0; i < content->ArrayGetLength(); ++i) {
            ScopedObject item;
            content->ArrayGet(i, item.get());
            if (!item->IsStream()) {
                ReportLibraryError(errSyntaxError, -1, "Weird page contents");
                return;
            }
        }
    } else if (!content->IsStream()) {
        ReportLibraryError(errSyntaxError, -1, "Weird page contents");
        return;
    }
    PdfLexer* lexer = PdfLexer::CreateFromContents(table_, content);
    // The outer parser is kept so a nested Display (a form inside a page) restores it after its
    // own run.
    PdfParser* outer = parser_;
    parser_ = new PdfParser(table_, lexer, false);
    int outerFloor = saveFloor_;
    // A top-level run sets the floor to the saves open now, so its content cannot restore past
    // them; the outer floor comes back afterwards.
    if (topLevel) saveFloor_ = saveDepth_;
    Run(topLevel);
    saveFloor_ = outerFloor;
    delete parser_;
    parser_ = outer;
}

// The budget check uses cost while the cadence counters use n. For example, starting a form costs
// kFormWork, 100, so 200,000 form starts exhaust the default 20,000,000 budget. The error is
// reported only on the first overrun.
void ContentInterpreter::AddWork(uint64_t n, uint64_t cost) {
    opCounter_ += static_cast<int>(n);
    workTotal_ += n;
    budgetSpent_ += cost;
    if (budgetSpent_ > workBudget_ && !budgetExceeded_) {
        budgetExceeded_ = true;
        ReportLibraryError(errSyntaxError, GetPos(),
                           "Page content exceeds its work budget; the rest of the page is skipped");
    }
}

// opCounter_ is shared with nested runs: a form's Run resets it to 1, so the outer stream's flush
// and progress cadence continues from the nested count.
void ContentInterpreter::Run(bool topLevel) {
    opCounter_ = 1;
    uint64_t lastAbortCheck = workTotal_;
    PdfObject args[kMaxOperands];
    int count = 0;
    for (;;) {
        if (budgetExceeded_) break;
        PdfObject obj;
        parser_->GetObject(&obj);
        // End of stream ends the run; operands still held are handled after the loop.
        if (obj.IsEOF()) {
            obj.Free();
            break;
        }
        if (!obj.IsCmd()) {
            // Once 33 operands are held, further ones are freed and dropped while the earlier ones
            // are kept for the next operator.
            if (count < kMaxOperands) {
                args[count++] = obj;
            } else {
                ReportLibraryError(errSyntaxError, GetPos(), "Too many args in content stream");
                if (printCommands_) {
                    std::fputs("throwing away arg: ", stdout);
                    obj.Print(stdout);
                    std::fputc('\n', stdout);
                    std::fflush(stdout);
                }
                obj.Free();
            }
            continue;
        }
        // Progress every 50 operators. Example: 3000 bytes read past the stream start with /Length
        // 12000 gives 25 percent; reading past /Length is clamped to 100.
        if (progress_ && opCounter_ % 50 == 0) {
            long long consumed = 0, total = 0;
            if (Stream* str = parser_->GetLexer()->GetStream()) {
                BaseStream* base = str->getBase();
                consumed = static_cast<long long>(str->currentPos()) -
                           (base ? static_cast<long long>(base->getStart()) : 0);
                if (PdfDict* dict = str->getStreamDict()) {
                    ScopedObject length;
                    dict->Lookup("Length", length.get());
                    if (length->IsInt()) total = length->GetInt();
                }
            }
            // A missing or zero /Length gives no fraction to report.
            int percent = 0;
            if (total > 0 && consumed > 0) {
                long long p = consumed * 100 / total;
                percent = p > 100 ? 100 : static_cast<int>(p);
            }
            progress_(progressData_, pageNum_, percent);
        }
        if (printCommands_) {
            obj.Print(stdout);
            for (int i = 0; i < count; ++i) {
                std::fputc(' ', stdout);
                args[i].Print(stdout);
            }
            std::fputc('\n', stdout);
            std::fflush(stdout);
        }
        // The operator and all its operands are freed whether or not the operator ran, so the next
        // operator starts with none.
        ExecuteOperator(&obj, args, count);
        obj.Free();
        for (int i = 0; i < count; ++i) args[i].Free();
        count = 0;
        AddWork(1);
        // Every 20000 operators of work the device is flushed and the count restarts.
        if (opCounter_ >= 20000) {
            out_->Flush();
            opCounter_ = 0;
        }
        // Checks for abort only once more than 10 units of work have passed since the last check;
        // an abort ends this run only, and an enclosing run goes on to its own check.
        if (abortCheck_ && workTotal_ - lastAbortCheck > 10) {
            if (abortCheck_(abortCheckData_)) break;
            lastAbortCheck = workTotal_;
        }
    }
    // Operands with no operator after them are reported and freed.
    if (count > 0) {
        ReportLibraryError(errSyntaxError, GetPos(), "Leftover args in content stream");
        if (printCommands_) {
            std::printf("%d leftovers:", count);
            for (int i = 0; i < count; ++i) {
                std::fputc(' ', stdout);
                args[i].Print(stdout);
            }
            std::fputc('\n', stdout);
            std::fflush(stdout);
        }
        for (int i = 0; i < count; ++i) args[i].Free();
    }
    // Only a top-level run flushes at its end, and only if operators ran since the last flush.
    if (topLevel && opCounter_ > 0) out_->Flush();
}

// Maps a table type code to the operand kinds it accepts; any other code, tNone included, accepts
// nothing.
bool ContentInterpreter::CheckOperand(const PdfObject& arg, int type) const {
    switch (type) {
        case tBool:
            return arg.IsBool();
        case tInt:
            return arg.IsInt();
        case tNum:
            return arg.IsNumber();
        case tString:
            return arg.IsString();
        case tName:
            return arg.IsName();
        case tArray:
            return arg.IsArray();
        case tProps:
            return arg.IsDict() || arg.IsName();
        case tSCN:
            return arg.IsNumber() || arg.IsName();
        default:
            return false;
    }
}

// Unknown operators are reported only outside BX/EX sections, and are skipped either way.
void ContentInterpreter::ExecuteOperator(PdfObject* cmd, PdfObject* args, int count) {
    const char* name = cmd->GetCmd();
    const Operator* op = FindOperator(name);
    if (!op) {
        if (compatDepth_ == 0) {
            ReportLibraryError(errSyntaxError, GetPos(), "Unknown operator '{0:s}'", name);
        }
        return;
    }
    PdfObject* used = args;
    int n = count;
    // A fixed count uses the last count operands and ignores extra leading ones: "1 2 3 l" runs l
    // with 2 and 3. Too few is an error and the operator is skipped.
    if (op->count >= 0) {
        if (count < op->count) {
            ReportLibraryError(errSyntaxError, GetPos(), "Too few ({0:d}) args to '{1:s}' operator",
                               count, name);
            return;
        }
        used = args + (count - op->count);
        n = op->count;
    } else if (count > -op->count) {
        ReportLibraryError(errSyntaxError, GetPos(), "Too many ({0:d}) args to '{1:s}' operator",
                           count, name);
        return;
    }
    for (int i = 0; i < n; ++i) {
        // Positions past 5 reuse the sixth type, which lets SCN and scn rows check up to 33
        // operands with six entries.
        int type = op->types[i < 6 ? i : 5];
        if (!CheckOperand(used[i], type)) {
            ReportLibraryError(errSyntaxError, GetPos(),
                               "Arg #{0:d} to '{1:s}' operator is wrong type ({2:s})", i, name,
                               used[i].KindName());
            return;
        }
    }
    (this->*op->op)(used, n);
}

// Marked content and optional-content visibility.

void ContentInterpreter::OpBeginMarked(PdfObject* args, int count) {
    // Dumps the tag and, for BDC, its properties when command printing is on.
    if (printCommands_) {
        std::printf("  marked content: %s ", args[0].GetName());
        if (count == 2) args[1].Print(stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
    // Only "/OC /name" changes visibility: the named property is looked up without fetching it,
    // and visible_ takes the optional-content result. With no optional content, a failed check or
    // a missing property, visible_ keeps its current value.
    if (args[0].IsName("OC") && count == 2 && args[1].IsName()) {
        ScopedObject props;
        if (scope_->LookupPropertiesNoFetch(args[1].GetName(), props.get())) {
            OptionalContent* oc = document_ ? document_->GetOptionalContent() : nullptr;
            bool visible = true;
            if (oc && oc->CheckVisibility(props.get(), &visible)) visible_ = visible;
        }
    }
    // Each BMC and BDC pushes a flag, optional content or not, so every EMC pops one; plain
    // sections inherit the enclosing visibility.
    markedContent_.push_back(visible_);
}

void ContentInterpreter::OpMarkPoint(PdfObject* args, int count) {
    // Mark points only print; they change no state.
    if (!printCommands_) return;
    std::printf("  mark point: %s ", args[0].GetName());
    if (count == 2) args[1].Print(stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void ContentInterpreter::OpEndMarked(PdfObject*, int) {
    // An EMC with nothing open is a warning and changes nothing.
    if (markedContent_.empty()) {
        ReportLibraryError(errSyntaxWarning, GetPos(), "Mismatched EMC operator");
        return;
    }
    markedContent_.pop_back();
    // Returns to the visibility of the enclosing section, or to visible when none is open.
    visible_ = markedContent_.empty() ? true : markedContent_.back();
}

// Reaching ID or EI as an operator is only reported as an internal error; it draws nothing.
void ContentInterpreter::OpImageData(PdfObject*, int) {
    ReportLibraryError(errInternal, GetPos(), "Got 'ID' operator");
}

void ContentInterpreter::OpEndImage(PdfObject*, int) {
    ReportLibraryError(errInternal, GetPos(), "Got 'EI' operator");
}
