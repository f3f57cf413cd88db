// The PostScript calculator (function type 4): a compiler from program text to
// a flat code array, and a small stack machine that evaluates it.
#include "pdf/graphics/Function.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "pdf/core/ByteString.h"
#include "pdf/core/LibraryError.h"
#include "pdf/core/PdfDict.h"
#include "pdf/core/PdfObject.h"
#include "pdf/core/Stream.h"

namespace {

// The first 40 values follow the order of kOperatorNames, so a name's index in that table is its
// opcode. opIf, opIfelse and opReturn have no name there and are emitted only by the compiler, so
// a bare 'if' in program text is an unknown operator.
enum Opcode {
    opAbs,
    opAdd,
    opAnd,
    opAtan,
    opBitshift,
    opCeiling,
    opCopy,
    opCos,
    opCvi,
    opCvr,
    opDiv,
    opDup,
    opEq,
    opExch,
    opExp,
    opFalse,
    opFloor,
    opGe,
    opGt,
    opIdiv,
    opIndex,
    opLe,
    opLn,
    opLog,
    opLt,
    opMod,
    opMul,
    opNe,
    opNeg,
    opNot,
    opOr,
    opPop,
    opRoll,
    opRound,
    opSin,
    opSqrt,
    opSub,
    opTrue,
    opTruncate,
    opXor,
    opIf,
    opIfelse,
    opReturn
};

// Sorted for binary search; the index is the opcode.
const char* const kOperatorNames[] = {
    "abs",   "add", "and",  "atan",  "bitshift", "ceiling", "copy",  "cos",  "cvi",      "cvr",
    "div",   "dup", "eq",   "exch",  "exp",      "false",   "floor", "ge",   "gt",       "idiv",
    "index", "le",  "ln",   "log",   "lt",       "mod",     "mul",   "ne",   "neg",      "not",
    "or",    "pop", "roll", "round", "sin",      "sqrt",    "sub",   "true", "truncate", "xor"};
// 40 names; LookupOperator searches indices 0 to kOperatorCount - 1.
constexpr int kOperatorCount = sizeof(kOperatorNames) / sizeof(kOperatorNames[0]);

// Reports a syntax error with position -1. Evaluation goes on after the report, so a failing
// operator simply works with the default value its pop returned.
void ReportError(const char* msg) {
    ReportLibraryError(errSyntaxError, -1, msg);
}

// Converts a real to a 32-bit integer by truncation, clamping values outside
// the range (and NaN) first so that the conversion is always defined.
int32_t RealToInt(double x) {
    // NaN fails x == x and maps to 0; for example 3.9 gives 3, -3.9 gives -3 and 1e10 gives
    // INT32_MAX.
    if (!(x == x)) return 0;
    if (x >= 2147483647.0) return INT32_MAX;
    if (x <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(x);
}

// Tokens are at most this long; longer ones are cut (they name no operator
// and no sensible number anyway).
constexpr size_t kMaxTokenLength = 255;

// Splits program text into tokens: '{' and '}' on their own, a number run of digits, '.' and '-',
// or a word that continues through letters and digits. A word may start with any other byte, such
// as "(abc", and such a token later fails as an unknown operator.
class Tokenizer {
public:
    Tokenizer(const unsigned char* data, size_t size) : data_(data), size_(size) {}

    // False at the end of the data.
    bool Next(std::string* tok) {
        tok->clear();
        // Skips whitespace and '%' comments. A comment runs to the next CR or LF, and the line
        // break is then skipped as space on the next pass.
        for (;;) {
            if (pos_ >= size_) return false;
            unsigned char c = data_[pos_];
            if (c == '%') {
                while (pos_ < size_ && data_[pos_] != '\r' && data_[pos_] != '\n') ++pos_;
            } else if (IsSpace(c)) {
                ++pos_;
            } else {
                break;
            }
        }
        unsigned char c = data_[pos_++];
        tok->push_back(static_cast<char>(c));
        if (c == '{' || c == '}') return true;
        // Number runs accept '-' and '.' anywhere, so "1-2" is one token and "1e5" splits into "1"
        // and the word "e5".
        if ((c >= '0' && c <= '9') || c == '.' || c == '-') {
            while (pos_ < size_) {
                unsigned char d = data_[pos_];
                if (!((d >= '0' && d <= '9') || d == '.' || d == '-')) break;
                Add(tok, d);
            }
        } else {
            while (pos_ < size_) {
                unsigned char d = data_[pos_];
                if (!((d >= 'a' && d <= 'z') || (d >= 'A' && d <= 'Z') || (d >= '0' && d <= '9'))) {
                    break;
                }
                Add(tok, d);
            }
        }
        return true;
    }

private:
    // NUL counts as whitespace too.
    static bool IsSpace(unsigned char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0';
    }
    // Bytes past kMaxTokenLength are still consumed but not stored, so an overlong token ends
    // where it would have ended anyway.
    void Add(std::string* tok, unsigned char d) {
        if (tok->size() < kMaxTokenLength) tok->push_back(static_cast<char>(d));
        ++pos_;
    }

    const unsigned char* data_;
    size_t size_;
    size_t pos_ = 0;
};

// Emits a flat vector: numbers become kInt or kReal entries, operators become kOp entries, and
// each block ends with opReturn. A conditional takes three entries before its first block: the
// operator, the else-block start (ifelse only) and the position just past the last block. The
// then-block always starts three entries after the operator.
class Compiler {
public:
    Compiler(Tokenizer* tok, std::vector<PostScriptCodeEntry>* code) : tok_(tok), code_(code) {}

    // Compiles one block; its "{" has been read.
    bool ParseBlock(int depth) {
        // This depth also bounds recursion in Execute, which calls itself once for each nested
        // block it enters.
        if (depth > PostScriptFunction::kMaxBlockDepth) {
            ReportError("Too deeply nested blocks in PostScript function");
            return false;
        }
        std::string tok;
        for (;;) {
            if (!tok_->Next(&tok)) {
                ReportError("Unexpected end of PostScript function stream");
                return false;
            }
            // Checked before each token, leaving room for the three conditional entries a '{'
            // reserves; a number, '}' or operator adds only one entry.
            if (code_->size() + 3 > PostScriptFunction::kMaxCodeSize) {
                ReportError("PostScript function is too long");
                return false;
            }
            // Next always stores at least one byte, so tok[0] exists.
            char c0 = tok[0];
            if ((c0 >= '0' && c0 <= '9') || c0 == '.' || c0 == '-') {
                PostScriptCodeEntry e;
                // Any '.' makes a real: "5" is an int, while "5." and ".5" are reals.
                if (tok.find('.') != std::string::npos) {
                    e.kind = PostScriptCodeEntry::kReal;
                    e.real = ParseReal(tok);
                } else {
                    e.kind = PostScriptCodeEntry::kInt;
                    e.intg = ParseInt(tok);
                }
                code_->push_back(e);
            } else if (tok == "}") {
                Append(PostScriptCodeEntry::kOp, opReturn);
                return true;
            } else if (tok == "{") {
                // Reserves the three conditional entries, which Set fills once the operator after
                // the blocks is known. The first block compiles directly after them at p + 3.
                size_t p = code_->size();
                code_->resize(p + 3);
                if (!ParseBlock(depth + 1)) return false;
                size_t elsePos = 0;
                bool twoBlocks = false;
                // A second '{' right after the first block becomes ifelse's else-block. After one
                // or two blocks, the next token must be if or ifelse.
                bool have = tok_->Next(&tok);
                if (have && tok == "{") {
                    elsePos = code_->size();
                    twoBlocks = true;
                    if (!ParseBlock(depth + 1)) return false;
                    have = tok_->Next(&tok);
                }
                if (!have || (tok != "if" && tok != "ifelse")) {
                    ReportError("Expected if/ifelse operator in PostScript function");
                    return false;
                }
                if (tok == "if") {
                    if (twoBlocks) {
                        ReportError("Got 'if' operator with two blocks in PostScript function");
                        return false;
                    }
                    Set(p, PostScriptCodeEntry::kOp, opIf);
                    // The else slot is unused for if. For "{ true { 2 } if }" the code is: true,
                    // if, 0, 6, 2, return, return. The then-block is at 4, and execution resumes
                    // at 6.
                    Set(p + 1, PostScriptCodeEntry::kBlock, 0);
                    Set(p + 2, PostScriptCodeEntry::kBlock, static_cast<int>(code_->size()));
                } else {
                    if (!twoBlocks) {
                        ReportError("Got 'ifelse' operator with one block in PostScript function");
                        return false;
                    }
                    Set(p, PostScriptCodeEntry::kOp, opIfelse);
                    // elsePos is where the second block's first entry was placed.
                    Set(p + 1, PostScriptCodeEntry::kBlock, static_cast<int>(elsePos));
                    Set(p + 2, PostScriptCodeEntry::kBlock, static_cast<int>(code_->size()));
                }
            } else {
                int op = LookupOperator(tok);
                if (op < 0) {
                    ByteString name(tok.data(), static_cast<int>(tok.size()), 0);
                    ReportLibraryError(errSyntaxError, -1,
                                       "Unknown operator '{0:t}' in PostScript function", name);
                    return false;
                }
                Append(PostScriptCodeEntry::kOp, op);
            }
        }
    }

private:
    // Binary search with strcmp, so kOperatorNames must stay in strcmp order, and -1 means the
    // token names no operator.
    static int LookupOperator(const std::string& tok) {
        int lo = 0, hi = kOperatorCount - 1;
        while (lo <= hi) {
            int mid = (lo + hi) / 2;
            int cmp = std::strcmp(tok.c_str(), kOperatorNames[mid]);
            if (cmp == 0) return mid;
            if (cmp < 0) {
                hi = mid - 1;
            } else {
                lo = mid + 1;
            }
        }
        return -1;
    }

    // Gives 0 when nothing parses, as for "." or "-". from_chars stops at the first unusable byte
    // and the tail is ignored, so "1.2.3" reads as 1.2.
    static double ParseReal(const std::string& tok) {
        double v = 0;
        auto r = std::from_chars(tok.data(), tok.data() + tok.size(), v);
        if (r.ec != std::errc()) {
            // from_chars refuses a lone sign before a point ("-.5"); read the rest.
            if (tok[0] == '-' && tok.size() > 1) {
                double w = 0;
                std::string rest = tok.substr(1);
                if (std::from_chars(rest.data(), rest.data() + rest.size(), w).ec == std::errc()) {
                    return -w;
                }
            }
            return 0;
        }
        return v;
    }

    // Out-of-range text saturates by its sign, so "99999999999" gives INT32_MAX. Text that does
    // not parse, such as "-" or "--", gives 0. "1-2" reads as 1.
    static int ParseInt(const std::string& tok) {
        long long v = 0;
        auto r = std::from_chars(tok.data(), tok.data() + tok.size(), v);
        if (r.ec == std::errc::result_out_of_range) return tok[0] == '-' ? INT32_MIN : INT32_MAX;
        if (r.ec != std::errc()) return 0;
        if (v > INT32_MAX) return INT32_MAX;
        if (v < INT32_MIN) return INT32_MIN;
        return static_cast<int>(v);
    }

    // Execute reads kBlock entries through block, while Append and Set write op, so this depends
    // on op and block naming the same storage.
    void Append(int kind, int value) {
        PostScriptCodeEntry e;
        e.kind = kind;
        e.op = value;
        code_->push_back(e);
    }
    void Set(size_t pos, int kind, int value) {
        (*code_)[pos].kind = kind;
        (*code_)[pos].op = value;
    }

    Tokenizer* tok_;
    std::vector<PostScriptCodeEntry>* code_;
};

// The operand stack of one evaluation.
class PsStack {
public:
    // Each entry is tagged, and the union member in use matches kind.
    enum Kind { kBool, kInt, kReal };
    struct Entry {
        Kind kind;
        union {
            bool b;
            int32_t i;
            double r;
        };
    };
    // Holds at most 100 entries. A push onto a full stack reports overflow and drops the value.
    static constexpr int kSize = 100;

    int Size() const { return sp_; }
    bool Empty() const { return sp_ == 0; }
    bool TopIsInt() const { return sp_ > 0 && stack_[sp_ - 1].kind == kInt; }
    bool TopIsReal() const { return sp_ > 0 && stack_[sp_ - 1].kind == kReal; }
    bool TopTwoAreInts() const {
        return sp_ > 1 && stack_[sp_ - 1].kind == kInt && stack_[sp_ - 2].kind == kInt;
    }
    bool TopTwoAreNums() const {
        return sp_ > 1 && stack_[sp_ - 1].kind != kBool && stack_[sp_ - 2].kind != kBool;
    }

    void PushBool(bool v) {
        if (!Room()) return;
        stack_[sp_].kind = kBool;
        stack_[sp_++].b = v;
    }
    void PushInt(int32_t v) {
        if (!Room()) return;
        stack_[sp_].kind = kInt;
        stack_[sp_++].i = v;
    }
    void PushReal(double v) {
        if (!Room()) return;
        stack_[sp_].kind = kReal;
        stack_[sp_++].r = v;
    }

    // On underflow or a wrong kind, each pop reports the error, returns false, 0 or 0.0, and
    // leaves the stack unchanged, so a mismatched entry stays on top.
    bool PopBool() {
        if (!CheckUnderflow()) return false;
        if (stack_[sp_ - 1].kind != kBool) return Mismatch(), false;
        return stack_[--sp_].b;
    }
    int32_t PopInt() {
        if (!CheckUnderflow()) return 0;
        if (stack_[sp_ - 1].kind != kInt) return Mismatch(), 0;
        return stack_[--sp_].i;
    }
    // Ints widen to double; only bools are refused.
    double PopNum() {
        if (!CheckUnderflow()) return 0.0;
        const Entry& e = stack_[sp_ - 1];
        if (e.kind == kBool) return Mismatch(), 0.0;
        --sp_;
        return e.kind == kInt ? static_cast<double>(e.i) : e.r;
    }

    void Pop() {
        if (CheckUnderflow()) --sp_;
    }

    // Duplicates the top n entries.
    void Copy(int n) {
        // A count of 0 does nothing. For example, a b c with 2 copy gives a b c b c.
        if (n < 0 || n > sp_) {
            ReportError("Stack underflow in PostScript function");
            return;
        }
        if (n > kSize - sp_) {
            ReportError("Stack overflow in PostScript function");
            return;
        }
        for (int i = 0; i < n; ++i) stack_[sp_ + i] = stack_[sp_ - n + i];
        sp_ += n;
    }

    // Pushes a copy of the entry i places below the top.
    void Index(int i) {
        // 0 index duplicates the top entry; for example, a b c with 2 index gives a b c a.
        if (i < 0 || i >= sp_) {
            ReportError("Stack underflow in PostScript function");
            return;
        }
        if (!Room()) return;
        stack_[sp_] = stack_[sp_ - 1 - i];
        ++sp_;
    }

    // Rotates the top n entries by j places toward the top; a negative j rotates the other way.
    // The shift is reduced to [0, n) in 64 bits, so j = INT32_MIN cannot overflow. For a b c with
    // n = 3, j = 1 gives c a b, and j = -1 gives shift 2 and b c a. An invalid n is ignored
    // without a report.
    void Roll(int n, int j) {
        if (n <= 0 || n > kSize || n > sp_) return;
        long long shift = j;
        if (shift >= 0) {
            shift %= n;
        } else {
            shift = n - ((-shift) % n);
            if (shift == n) shift = 0;
        }
        if (shift == 0) return;
        Entry* base = stack_ + sp_ - n;
        // std::rotate moves the entry at base + (n - shift) to base, so the top shift entries move
        // to the bottom of the window.
        std::rotate(base, base + (n - shift), base + n);
    }

private:
    bool Room() {
        if (sp_ >= kSize) {
            ReportError("Stack overflow in PostScript function");
            return false;
        }
        return true;
    }
    bool CheckUnderflow() {
        if (sp_ == 0) {
            ReportError("Stack underflow in PostScript function");
            return false;
        }
        return true;
    }
    static void Mismatch() { ReportError("Type mismatch in PostScript function"); }

    Entry stack_[kSize];
    int sp_ = 0;
};

// The arithmetic is done in uint32_t, so results wrap modulo 2^32 instead of overflowing signed
// int. For example, INT32_MAX + 1 gives INT32_MIN, and WrapNeg(INT32_MIN) stays INT32_MIN.
int32_t WrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t WrapSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
int32_t WrapMul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
int32_t WrapNeg(int32_t a) {
    return static_cast<int32_t>(0u - static_cast<uint32_t>(a));
}

// 180 / pi; sin, cos and atan work in degrees.
constexpr double kDegreesPerRadian = 57.29577951308232;

// Runs code from pos until an opReturn or the end of the array. A conditional pops its bool,
// recurses once into the chosen block, which its opReturn ends, and then jumps to the position
// stored two entries after the operator.
void Execute(const std::vector<PostScriptCodeEntry>& code, size_t pos, PsStack* st) {
    while (pos < code.size()) {
        const PostScriptCodeEntry& e = code[pos];
        switch (e.kind) {
            case PostScriptCodeEntry::kInt:
                st->PushInt(e.intg);
                ++pos;
                continue;
            case PostScriptCodeEntry::kReal:
                st->PushReal(e.real);
                ++pos;
                continue;
            case PostScriptCodeEntry::kOp:
                break;
            // An entry of unknown kind is reported and skipped.
            default:
                ReportLibraryError(errSyntaxError, -1,
                                   "Internal: bad object in PostScript function code");
                ++pos;
                continue;
        }
        int op = e.op;
        if (op == opReturn) return;
        if (op == opIf || op == opIfelse) {
            // The compiler places the branch targets in the two entries after the
            // operator; both lie inside the code array.
            bool cond = st->PopBool();
            if (op == opIf) {
                // When an if's condition is false, no block runs and pos simply jumps past it.
                if (cond) Execute(code, pos + 3, st);
            } else {
                Execute(code, cond ? pos + 3 : static_cast<size_t>(code[pos + 1].block), st);
            }
            pos = static_cast<size_t>(code[pos + 2].block);
            continue;
        }
        ++pos;
        switch (op) {
            // Abs of INT32_MIN wraps back to INT32_MIN.
            case opAbs:
                if (st->TopIsInt()) {
                    int32_t a = st->PopInt();
                    st->PushInt(a < 0 ? WrapNeg(a) : a);
                } else {
                    st->PushReal(std::fabs(st->PopNum()));
                }
                break;
            case opNeg:
                if (st->TopIsInt()) {
                    st->PushInt(WrapNeg(st->PopInt()));
                } else {
                    st->PushReal(-st->PopNum());
                }
                break;
            case opAdd:
            case opSub:
            case opMul:
                // Two ints give an int that wraps. If either operand is real, both are popped as
                // numbers and the result is real. A bool operand is a type mismatch.
                if (st->TopTwoAreInts()) {
                    int32_t b = st->PopInt();
                    int32_t a = st->PopInt();
                    st->PushInt(op == opAdd   ? WrapAdd(a, b)
                                : op == opSub ? WrapSub(a, b)
                                              : WrapMul(a, b));
                } else {
                    double b = st->PopNum();
                    double a = st->PopNum();
                    st->PushReal(op == opAdd ? a + b : op == opSub ? a - b : a * b);
                }
                break;
            // Always pushes a real. A divisor of 0 gives an infinity or NaN from the
            // floating-point division, with no error report.
            case opDiv: {
                double b = st->PopNum();
                double a = st->PopNum();
                st->PushReal(a / b);
                break;
            }
            case opIdiv:
            case opMod: {
                int32_t b = st->PopInt();
                int32_t a = st->PopInt();
                // Both operands must be ints, and results truncate toward zero: -7 2 idiv gives
                // -3, and -7 2 mod gives -1.
                if (b == 0) {
                    ReportError("Division by zero in PostScript function");
                    st->PushInt(0);
                } else if (b == -1) {
                    // INT32_MIN / -1 does not fit; the quotient wraps, the remainder is 0.
                    st->PushInt(op == opIdiv ? WrapNeg(a) : 0);
                } else {
                    st->PushInt(op == opIdiv ? a / b : a % b);
                }
                break;
            }
            case opAnd:
            case opOr:
            case opXor:
                // Two ints combine bitwise; otherwise both operands are popped as bools and
                // combined logically.
                if (st->TopTwoAreInts()) {
                    int32_t b = st->PopInt();
                    int32_t a = st->PopInt();
                    st->PushInt(op == opAnd ? (a & b) : op == opOr ? (a | b) : (a ^ b));
                } else {
                    bool b = st->PopBool();
                    bool a = st->PopBool();
                    st->PushBool(op == opAnd ? (a && b) : op == opOr ? (a || b) : (a != b));
                }
                break;
            case opNot:
                if (st->TopIsInt()) {
                    // Bitwise complement on ints, so 0 not gives -1; on a bool it is logical
                    // negation.
                    st->PushInt(~st->PopInt());
                } else {
                    st->PushBool(!st->PopBool());
                }
                break;
            case opBitshift: {
                int32_t s = st->PopInt();
                uint32_t v = static_cast<uint32_t>(st->PopInt());
                // Shifts of 32 or more in either direction give 0, so no shift by an undefined
                // amount is done. Right shifts are logical on the unsigned value: -8 -1 bitshift
                // gives 2147483644.
                if (s >= 32 || s <= -32) {
                    v = 0;
                } else if (s > 0) {
                    v <<= s;
                } else if (s < 0) {
                    v >>= -s;
                }
                st->PushInt(static_cast<int32_t>(v));
                break;
            }
            case opEq:
            case opNe: {
                bool eq;
                // Two ints compare exactly and mixed numbers compare as doubles, so 1 and 1.0 are
                // equal. Any other pair is popped as bools.
                if (st->TopTwoAreInts()) {
                    int32_t b = st->PopInt();
                    eq = st->PopInt() == b;
                } else if (st->TopTwoAreNums()) {
                    double b = st->PopNum();
                    eq = st->PopNum() == b;
                } else {
                    bool b = st->PopBool();
                    eq = st->PopBool() == b;
                }
                st->PushBool(op == opEq ? eq : !eq);
                break;
            }
            case opGe:
            case opGt:
            case opLe:
            case opLt: {
                int cmp;
                if (st->TopTwoAreInts()) {
                    int32_t b = st->PopInt();
                    int32_t a = st->PopInt();
                    cmp = a < b ? -1 : a > b ? 1 : 0;
                } else {
                    double b = st->PopNum();
                    double a = st->PopNum();
                    // Comparisons with NaN are all false, as for reals.
                    if (!(a == a) || !(b == b)) {
                        st->PushBool(false);
                        break;
                    }
                    cmp = a < b ? -1 : a > b ? 1 : 0;
                }
                bool r = op == opGe   ? cmp >= 0
                         : op == opGt ? cmp > 0
                         : op == opLe ? cmp <= 0
                                      : cmp < 0;
                st->PushBool(r);
                break;
            }
            case opCeiling:
            case opFloor:
            case opTruncate:
            case opRound:
                // An int is already whole and stays on the stack as it is. round uses floor(x +
                // 0.5), so -2.5 becomes -2 and 2.5 becomes 3.
                if (!st->TopIsInt()) {
                    double x = st->PopNum();
                    st->PushReal(op == opCeiling    ? std::ceil(x)
                                 : op == opFloor    ? std::floor(x)
                                 : op == opTruncate ? std::trunc(x)
                                                    : std::floor(x + 0.5));
                }
                break;
            case opCvi:
                // Truncates through RealToInt, so out-of-range reals saturate and NaN gives 0; an
                // int is left as it is.
                if (!st->TopIsInt()) st->PushInt(RealToInt(st->PopNum()));
                break;
            case opCvr:
                if (!st->TopIsReal()) st->PushReal(st->PopNum());
                break;
            // Out-of-domain inputs for sqrt, ln and log give NaN or an infinity from <cmath>, with
            // no error report.
            case opSqrt:
                st->PushReal(std::sqrt(st->PopNum()));
                break;
            case opLn:
                st->PushReal(std::log(st->PopNum()));
                break;
            case opLog:
                st->PushReal(std::log10(st->PopNum()));
                break;
            case opSin:
                st->PushReal(std::sin(st->PopNum() / kDegreesPerRadian));
                break;
            case opCos:
                st->PushReal(std::cos(st->PopNum() / kDegreesPerRadian));
                break;
            case opAtan: {
                double den = st->PopNum();
                double num = st->PopNum();
                // The result is kept in [0, 360): num -1 with den 0 gives -90, which is pushed as
                // 270. The second check catches a sum that rounds up to 360.
                double a = std::atan2(num, den) * kDegreesPerRadian;
                if (a < 0) a += 360;
                if (a >= 360) a = 0;
                st->PushReal(a);
                break;
            }
            case opExp: {
                double ex = st->PopNum();
                double base = st->PopNum();
                st->PushReal(std::pow(base, ex));
                break;
            }
            case opTrue:
                st->PushBool(true);
                break;
            case opFalse:
                st->PushBool(false);
                break;
            case opDup:
                st->Copy(1);
                break;
            case opCopy:
                // The count is popped first. A non-int count yields 0 after a mismatch report, so
                // nothing is copied.
                st->Copy(st->PopInt());
                break;
            case opIndex:
                st->Index(st->PopInt());
                break;
            case opExch:
                // exch is a roll of the top two entries by one.
                st->Roll(2, 1);
                break;
            case opRoll: {
                // In "n j roll" the shift j is on top and the count n lies below it.
                int32_t j = st->PopInt();
                int32_t n = st->PopInt();
                st->Roll(n, j);
                break;
            }
            case opPop:
                st->Pop();
                break;
            default:
                ReportLibraryError(errSyntaxError, -1,
                                   "Internal: bad object in PostScript function code");
                break;
        }
    }
}

}  // namespace

// Init must accept the dict and set hasRange_. Without a range, or when the object is not a
// stream, the constructor returns before any parsing and does not set ok_.
PostScriptFunction::PostScriptFunction(const PdfObject* funcObj, PdfDict* dict) {
    if (!Init(dict)) return;
    if (!hasRange_) {
        ReportError("Type 4 function is missing range");
        return;
    }
    if (!funcObj->IsStream()) {
        ReportError("Type 4 function isn't a stream");
        return;
    }
    Stream* str = funcObj->GetStream();
    std::vector<unsigned char> text;
    str->reset();
    for (int c; (c = str->readByte()) != -1;) {
        // A program never needs anywhere near this much text; stop reading so a
        // decompression bomb cannot hold the parse.
        if (text.size() >= (kMaxCodeSize << 4)) break;
        text.push_back(static_cast<unsigned char>(c));
    }
    str->close();
    // ok_ is the compile result, and a failed compile also leaves code_ empty.
    ok_ = ParseProgram(text.data(), text.size());
}

// The text must open with '{', and ParseBlock then reads up to the matching '}'. Anything after
// that is never read. On failure code_ is emptied, so Transform runs no code.
bool PostScriptFunction::ParseProgram(const unsigned char* data, size_t size) {
    code_.clear();
    Tokenizer tok(data, size);
    std::string first;
    if (!tok.Next(&first) || first != "{") {
        ReportError("Expected '{{' at start of PostScript function");
        return false;
    }
    Compiler compiler(&tok, &code_);
    if (!compiler.ParseBlock(0)) {
        code_.clear();
        return false;
    }
    return true;
}

// The copy is built by the copy constructor and returned as a Function.
std::unique_ptr<Function> PostScriptFunction::Copy() const {
    return std::unique_ptr<Function>(new PostScriptFunction(*this));
}

// Inputs are pushed as reals in order, so in[m_ - 1] ends on top. Outputs are popped top-down into
// out[n_ - 1] first, so the deepest result goes to out[0]. With no code, the topmost inputs come
// back out, clamped. A missing result pops as 0 after an underflow report.
void PostScriptFunction::Transform(const double* in, double* out) const {
    PsStack st;
    for (int i = 0; i < m_; ++i) st.PushReal(in[i]);
    if (!code_.empty()) Execute(code_, 0, &st);
    for (int i = n_ - 1; i >= 0; --i) {
        double v = st.PopNum();
        // A range pair from the file may be reversed; NaN becomes the low end.
        double lo = range_[i][0], hi = range_[i][1];
        // With range [0, 1], 1.5 gives 1, and both -0.2 and NaN give 0.
        out[i] = !(v >= lo) ? lo : v > hi ? hi : v;
    }
}
