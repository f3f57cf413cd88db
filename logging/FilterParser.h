// Shift-reduce parser of the filter language. It takes one token at a time and
// appends the expression to a machine's program in reverse Polish order. After a
// complete expression a token that cannot continue it is accepted-and-dropped
// and parsing starts afresh with the next token.
#pragma once

#include <vector>

#include "logging/Operand.h"

class CStackMachine;

class CFilterParser {
public:
    // The stack holds at most this many entries; a shift beyond it empties the
    // stack and drops the token.
    static constexpr int kMaxDepth = 100;

    // Processes one token (FILTER_END for the end of input); throws
    // CStackMachineException("Syntax error.") on a syntax error.
    void Parse(int token, const COperand* operand, CStackMachine& machine);

    bool IsEmpty() const { return stack_.empty(); }

private:
    enum EntryKind { kBottom, kLParen, kRParen, kOperator, kAtom, kExpr };
    struct Entry {
        EntryKind kind;
        int token;
        COperand operand;
    };

    bool Shift(EntryKind kind, int token, const COperand* operand);
    void ReduceBinary(CStackMachine& machine);
    void ReduceAtom(CStackMachine& machine);
    void ReduceParens();

    std::vector<Entry> stack_;
};
