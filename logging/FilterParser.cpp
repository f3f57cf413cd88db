/*
 * Parses filter tokens one at a time with an explicit stack that persists across Parse calls, and
 * emits postfix code into a CStackMachine. An atom is appended when it is reduced to an
 * expression, and an operator when its binary reduction happens. Precedence and ShiftsOver decide
 * between shifting and reducing. Each expression starts above a kBottom entry, and clearing the
 * stack on accept or overflow makes the next token begin a new one. Example: "a = 1 and b = 2"
 * followed by FILTER_END appends a, 1, EQUALS, b, 2, EQUALS, AND.
 */
#include "logging/FilterParser.h"

#include "logging/FilterTokens.h"
#include "logging/StackMachine.h"

namespace {

bool IsAtom(int token) {
    return token == FILTER_TRUE || token == FILTER_FALSE || token == FILTER_RESERVED ||
           token == FILTER_INTEGER || token == FILTER_OPERAND;
}

bool IsBinary(int token) {
    return FilterOperatorName(token) != nullptr;
}

// Binding strength; 0 for the text operators, which have none.
int Precedence(int token) {
    // A higher number binds tighter. "+" and "-" bind loosest, even below "and" and "or", so "x +
    // 1 = y" groups as "x + (1 = y)".
    switch (token) {
        case FILTER_PLUS:
        case FILTER_MINUS:
            return 1;
        case FILTER_AND:
        case FILTER_OR:
            return 2;
        case FILTER_TIMES:
        case FILTER_DIVIDE:
            return 3;
        case FILTER_IN:
            return 4;
        case FILTER_LESS:
        case FILTER_LESS_OR_EQUAL:
        case FILTER_GREATER:
        case FILTER_GREATER_OR_EQUAL:
            return 5;
        case FILTER_EQUALS:
        case FILTER_NOT_EQUALS:
            return 6;
        default:
            return 0;
    }
}

// With "left op right" complete and `next` ahead: shift `next` (true) or reduce.
// Every level is left-associative; a choice involving an operator without
// precedence (begins with, ends with, contains) always shifts.
bool ShiftsOver(int op, int next) {
    // Example: with "contains" (precedence 0) on either side, the parser shifts, so "a + b
    // contains c" groups as "a + (b contains c)".
    const int a = Precedence(op);
    const int b = Precedence(next);
    if (a == 0 || b == 0) return true;
    // Equal precedence reduces, so "a or b and c" groups as "(a or b) and c".
    return b > a;
}

}  // namespace

const char* FilterOperatorName(int token) {
    switch (token) {
        case FILTER_PLUS:
            return "PLUS";
        case FILTER_MINUS:
            return "MINUS";
        case FILTER_AND:
            return "AND";
        case FILTER_OR:
            return "OR";
        case FILTER_DIVIDE:
            return "DIVIDE";
        case FILTER_TIMES:
            return "TIMES";
        case FILTER_IN:
            return "IN";
        case FILTER_LESS:
            return "LESS";
        case FILTER_LESS_OR_EQUAL:
            return "LESS_OR_EQUAL";
        case FILTER_GREATER:
            return "GREATER";
        case FILTER_GREATER_OR_EQUAL:
            return "GREATER_OR_EQUAL";
        case FILTER_EQUALS:
            return "EQUALS";
        case FILTER_NOT_EQUALS:
            return "NOT_EQUALS";
        case FILTER_BEGINS_WITH:
            return "BEGINS_WITH";
        case FILTER_ENDS_WITH:
            return "ENDS_WITH";
        case FILTER_CONTAINS:
            return "CONTAINS";
        default:
            return nullptr;
    }
}

bool CFilterParser::Shift(EntryKind kind, int token, const COperand* operand) {
    if (stack_.size() >= static_cast<std::size_t>(kMaxDepth)) {
        // Overflow: drop everything without an error; the next token starts afresh.
        stack_.clear();
        return false;
    }
    // Operators and parentheses carry no value and get a default COperand.
    stack_.push_back(Entry{kind, token, operand != nullptr ? *operand : COperand()});
    return true;
}

void CFilterParser::ReduceAtom(CStackMachine& machine) {
    // The atom's code goes into the machine now. The expression entry that replaces it carries no
    // operand, since its value already lives in the program.
    Entry atom = std::move(stack_.back());
    stack_.pop_back();
    if (atom.token == FILTER_TRUE)
        machine.Append(COperand(true));
    else if (atom.token == FILTER_FALSE)
        machine.Append(COperand(false));
    else
        machine.Append(atom.operand);
    stack_.push_back(Entry{kExpr, 0, COperand()});
}

void CFilterParser::ReduceParens() {
    // This drops "(", the expression and ")", and pushes one expression. Parentheses only group
    // and emit no code.
    stack_.resize(stack_.size() - 3);
    stack_.push_back(Entry{kExpr, 0, COperand()});
}

void CFilterParser::ReduceBinary(CStackMachine& machine) {
    // The stack ends in expression, operator, expression, and both operands are already in the
    // program, so appending the operator gives postfix order.
    const int op = stack_[stack_.size() - 2].token;
    stack_.resize(stack_.size() - 3);
    machine.Append(COperand(COperand::kOperator, FilterOperatorName(op)));
    stack_.push_back(Entry{kExpr, 0, COperand()});
}

void CFilterParser::Parse(int token, const COperand* operand, CStackMachine& machine) {
    // The first token of an expression pushes the bottom marker. An expression entry therefore
    // always has an entry below it, which makes stack_[size - 2] valid.
    if (stack_.empty()) stack_.push_back(Entry{kBottom, 0, COperand()});
    for (;;) {
        const Entry& top = stack_.back();
        switch (top.kind) {
            case kBottom:
            case kLParen:
            case kOperator:
                // An operand is expected.
                if (IsAtom(token)) {
                    Shift(kAtom, token, operand);
                    return;
                }
                if (token == FILTER_LPAREN) {
                    Shift(kLParen, token, nullptr);
                    return;
                }
                // Examples include "a + + b", a leading ")", and FILTER_END where an operand is
                // still expected.
                throw CStackMachineException("Syntax error.");
            case kAtom:
                // Atoms and closing parentheses are reduced before the token is looked at. The
                // loop then re-examines the same token against the new top.
                ReduceAtom(machine);
                continue;
            case kRParen:
                ReduceParens();
                continue;
            case kExpr: {
                const Entry& below = stack_[stack_.size() - 2];
                if (below.kind == kBottom) {
                    if (IsBinary(token)) {
                        Shift(kOperator, token, nullptr);
                        return;
                    }
                    // The whole expression is complete: accept, which empties the
                    // stack and drops this token.
                    stack_.clear();
                    return;
                }
                if (below.kind == kLParen) {
                    if (IsBinary(token)) {
                        Shift(kOperator, token, nullptr);
                        return;
                    }
                    if (token == FILTER_RPAREN) {
                        Shift(kRParen, token, nullptr);
                        return;
                    }
                    throw CStackMachineException("Syntax error.");
                }
                // below is an operator with its left operand under it
                if (IsBinary(token) && ShiftsOver(below.token, token)) {
                    Shift(kOperator, token, nullptr);
                    return;
                }
                ReduceBinary(machine);
                continue;
            }
        }
    }
}
