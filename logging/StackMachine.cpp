/*
 * Turns a filter text into a program of operands and evaluates that program against a message's
 * fields. Compile clears program_ and scans the text into keywords, integers, quoted texts and
 * names. It feeds each token to a CFilterParser that is handed the machine itself. Run walks
 * program_ once as a postfix sequence: literals are pushed, names are replaced by field texts or
 * level numbers, and each operator name pops two values and pushes one result. Every failure in
 * scanning or evaluation is thrown as CStackMachineException.
 */
#include "logging/StackMachine.h"

#include <charconv>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <string>

#include "common/VarString.h"
#include "logging/FilterParser.h"
#include "logging/FilterTokens.h"

namespace {

using ValueStack = std::deque<COperand>;
using Operation = void (*)(ValueStack&);

// Keyword texts to tokens, ordered byte-wise; tried in descending order so that
// a keyword wins over its own prefix ("<=" before "<").
const std::map<std::string, int>& Keywords() {
    // Held by a pointer that is never deleted, so the table stays valid through static
    // destruction.
    static const auto* const table = new std::map<std::string, int>{
        {"+", FILTER_PLUS},
        {"-", FILTER_MINUS},
        {"and", FILTER_AND},
        {"&&", FILTER_AND},
        {"or", FILTER_OR},
        {"||", FILTER_OR},
        {"/", FILTER_DIVIDE},
        {"*", FILTER_TIMES},
        {"in", FILTER_IN},
        {"<", FILTER_LESS},
        {"<=", FILTER_LESS_OR_EQUAL},
        {">", FILTER_GREATER},
        {">=", FILTER_GREATER_OR_EQUAL},
        {"==", FILTER_EQUALS},
        {"!=", FILTER_NOT_EQUALS},
        {"(", FILTER_LPAREN},
        {")", FILTER_RPAREN},
        {"begins with", FILTER_BEGINS_WITH},
        {"ends with", FILTER_ENDS_WITH},
        {"contains", FILTER_CONTAINS},
        {"true", FILTER_TRUE},
        {"false", FILTER_FALSE},
    };
    return *table;
}

const std::map<Orvane::VarString, std::int32_t>& Constants() {
    static const auto* const table = [] {
        auto* t = new std::map<Orvane::VarString, std::int32_t>;
        // Each name maps to its position, from 0 for ALF_LEVEL_EMERGENCY to 7 for ALF_LEVEL_DEBUG.
        const char* names[] = {"ALF_LEVEL_EMERGENCY",   "ALF_LEVEL_ALERT",   "ALF_LEVEL_CRITICAL",
                               "ALF_LEVEL_ERROR",       "ALF_LEVEL_WARNING", "ALF_LEVEL_NOTICE",
                               "ALF_LEVEL_INFORMATION", "ALF_LEVEL_DEBUG"};
        for (std::int32_t i = 0; i < 8; ++i)
            t->emplace(Orvane::VarString(names[i], Orvane::VarString::kIntern), i);
        return t;
    }();
    return *table;
}

// The right operand is on top, so it is popped first, which keeps the source order for operations
// that are not commutative.
void PopTwo(ValueStack& stack, COperand& left, COperand& right) {
    if (stack.size() < 2)
        throw CStackMachineException("Not enough values on the stack to perform operation.");
    right = std::move(stack.back());
    stack.pop_back();
    left = std::move(stack.back());
    stack.pop_back();
}

// 32-bit two's complement arithmetic without signed overflow.
std::int32_t Wrap(std::int64_t v) {
    // Going through uint64_t and uint32_t keeps the low 32 bits without signed overflow, so
    // 2147483647 + 1 gives -2147483648.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)));
}

void OpPlus(ValueStack& s) {
    COperand l, r;
    PopTwo(s, l, r);
    // The sum is taken in 64 bits, where no two 32-bit values can overflow, and is then wrapped.
    const std::int64_t a = l.IntegerValue();
    s.emplace_back(Wrap(a + r.IntegerValue()));
}

void OpMinus(ValueStack& s) {
    COperand l, r;
    PopTwo(s, l, r);
    const std::int64_t a = l.IntegerValue();
    s.emplace_back(Wrap(a - r.IntegerValue()));
}

void OpTimes(ValueStack& s) {
    COperand l, r;
    PopTwo(s, l, r);
    // The largest product, (-2^31) squared, is 2^62, which still fits in 64 bits.
    const std::int64_t a = l.IntegerValue();
    s.emplace_back(Wrap(a * r.IntegerValue()));
}

void OpDivide(ValueStack& s) {
    COperand l, r;
    PopTwo(s, l, r);
    const std::int32_t a = l.IntegerValue();
    const std::int32_t b = r.IntegerValue();
    if (b == 0) throw CStackMachineException("Division by zero.");
    // -2147483648 / -1 would be 2147483648, which has no 32-bit form.
    if (a == std::numeric_limits<std::int32_t>::min() && b == -1)
        throw CStackMachineException("Integer overflow in division.");
    // Other quotients truncate toward zero: -7 / 2 gives -3.
    s.emplace_back(static_cast<std::int32_t>(a / b));
}

void OpAnd(ValueStack& s) {
    COperand l, r;
    PopTwo(s, l, r);
    // && stops after a false left side, so "false and 'x'" answers false while "true and 'x'"
    // throws on the text.
    const bool result = l.boolValue() && r.boolValue();
    s.emplace_back(result);
}

void OpOr(ValueStack& s) {
    COperand l, r;
    PopTwo(s, l, r);
    const bool result = l.boolValue() || r.boolValue();
    s.emplace_back(result);
}

void OpIn(ValueStack& s) {
    COperand l, r;
    PopTwo(s, l, r);
    const std::string a = l.StringValue();
    const std::string b = r.StringValue();
    // a IN b tests whether a occurs within b, and an empty left text is found in any text.
    s.emplace_back(b.find(a) != std::string::npos);
}

void OpContains(ValueStack& s) {
    COperand l, r;
    PopTwo(s, l, r);
    const std::string a = l.StringValue();
    const std::string b = r.StringValue();
    // This is the reverse of IN: a CONTAINS b tests whether b occurs within a.
    s.emplace_back(a.find(b) != std::string::npos);
}

void OpBeginsWith(ValueStack& s) {
    COperand l, r;
    PopTwo(s, l, r);
    const std::string a = l.StringValue();
    const std::string b = r.StringValue();
    s.emplace_back(a.size() >= b.size() && a.compare(0, b.size(), b) == 0);
}

void OpEndsWith(ValueStack& s) {
    COperand l, r;
    PopTwo(s, l, r);
    const std::string a = l.StringValue();
    const std::string b = r.StringValue();
    // The size check keeps a.size() - b.size() from wrapping below zero, and an empty right text
    // matches any left text.
    s.emplace_back(a.size() >= b.size() && a.compare(a.size() - b.size(), b.size(), b) == 0);
}

void OpEquals(ValueStack& s) {
    COperand l, r;
    PopTwo(s, l, r);
    bool result;
    // Bools take precedence, then texts, then integers. 1 == true compares as bools, and '03' == 3
    // compares the texts "03" and "3", so it is false.
    if (l.GetKind() == COperand::kBool || r.GetKind() == COperand::kBool) {
        const bool a = l.boolValue();
        result = a == r.boolValue();
    } else if (l.GetKind() == COperand::kString || r.GetKind() == COperand::kString) {
        const std::string a = l.StringValue();
        result = a == r.StringValue();
    } else if (l.GetKind() == COperand::kInteger || r.GetKind() == COperand::kInteger) {
        const std::int32_t a = l.IntegerValue();
        result = a == r.IntegerValue();
    } else {
        // Reached when neither side is a bool, a text or an integer.
        throw CStackMachineException("operation_function_equals");
    }
    s.emplace_back(result);
}

// Decided by the right operand alone, so "x != 3" compares numbers while
// "x == 3" compares texts.
void OpNotEquals(ValueStack& s) {
    COperand l, r;
    PopTwo(s, l, r);
    bool result;
    if (r.GetKind() == COperand::kString) {
        const std::string a = l.StringValue();
        result = a != r.StringValue();
    } else if (r.GetKind() == COperand::kInteger || r.GetKind() == COperand::kBool) {
        const std::int32_t a = l.IntegerValue();
        result = a != r.IntegerValue();
    } else {
        throw CStackMachineException("operation_function_not_equals");
    }
    s.emplace_back(result);
}

// -1, 0 or 1: numbers when either side is a number or bool, else texts byte-wise.
int CompareOperands(const COperand& l, const COperand& r) {
    const auto numeric = [](const COperand& o) {
        return o.GetKind() == COperand::kInteger || o.GetKind() == COperand::kBool;
    };
    // One numeric side makes both sides numbers. The text '10' against 9 compares 10 with 9 and is
    // greater, while '10' against '9' compares bytes and comes first.
    if (numeric(l) || numeric(r)) {
        const std::int32_t a = l.IntegerValue();
        const std::int32_t b = r.IntegerValue();
        return a < b ? -1 : (a > b ? 1 : 0);
    }
    const std::string a = l.StringValue();
    const int c = a.compare(r.StringValue());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// The comparison test is a template argument, so each of the four operations is its own plain
// function that fits the Operation pointer type.
template <bool (*Test)(int)>
void OpCompare(ValueStack& s) {
    COperand l, r;
    PopTwo(s, l, r);
    s.emplace_back(Test(CompareOperands(l, r)));
}

bool IsLess(int c) {
    return c < 0;
}
bool IsLessOrEqual(int c) {
    return c <= 0;
}
bool IsGreater(int c) {
    return c > 0;
}
bool IsGreaterOrEqual(int c) {
    return c >= 0;
}

const std::map<std::string, Operation>& Operations() {
    static const auto* const table = new std::map<std::string, Operation>{
        {"AND", OpAnd},
        {"OR", OpOr},
        {"PLUS", OpPlus},
        {"MINUS", OpMinus},
        {"TIMES", OpTimes},
        {"DIVIDE", OpDivide},
        {"IN", OpIn},
        {"CONTAINS", OpContains},
        {"BEGINS_WITH", OpBeginsWith},
        {"ENDS_WITH", OpEndsWith},
        {"EQUALS", OpEquals},
        {"NOT_EQUALS", OpNotEquals},
        {"LESS", OpCompare<IsLess>},
        {"LESS_OR_EQUAL", OpCompare<IsLessOrEqual>},
        {"GREATER", OpCompare<IsGreater>},
        {"GREATER_OR_EQUAL", OpCompare<IsGreaterOrEqual>},
    };
    return *table;
}

// Builds the tables during static initialisation, before threads exist.
const bool kTablesBuilt = [] {
    Keywords();
    Constants();
    Operations();
    return true;
}();

// These ASCII tests do not depend on the C locale, unlike std::isspace and its kin.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The message carries the whole unscanned rest of the filter, from the failing character on.
[[noreturn]] void NoToken(const char* pos, const char* end) {
    throw CStackMachineException("Could not match token. (" + std::string(pos, end) +
                                 ") remaining.");
}

}  // namespace

bool CStackMachine::LookupConstant(const char* name, std::int32_t& value) {
    const auto& constants = Constants();
    // The name is wrapped in a plain, not interned, VarString only for the lookup.
    auto it = constants.find(Orvane::VarString(name, Orvane::VarString::kPlain));
    if (it == constants.end()) return false;
    value = it->second;
    return true;
}

CStackMachine::CStackMachine(const char* filter) {
    Compile(filter);
}

bool CStackMachine::Compile(const char* filter) {
    // A null or empty filter answers false and leaves program_ as it was. Any other text clears
    // program_ before scanning.
    if (filter == nullptr || *filter == '\0') return false;
    program_.clear();
    CFilterParser parser;
    const char* pos = filter;
    const char* const end = filter + std::strlen(filter);
    const auto& keywords = Keywords();
    while (pos < end) {
        while (pos < end && IsSpace(*pos)) ++pos;
        if (pos == end) break;

        bool matched = false;
        // Every keyword is tried at the current position before numbers, quotes or names are
        // considered.
        for (auto it = keywords.rbegin(); it != keywords.rend(); ++it) {
            const std::string& word = it->first;
            if (static_cast<std::size_t>(end - pos) >= word.size() &&
                std::memcmp(pos, word.data(), word.size()) == 0) {
                pos += word.size();
                parser.Parse(it->second, nullptr, *this);
                matched = true;
                break;
            }
        }
        if (matched) continue;

        // Only runs of unsigned digits are read here, because a '-' before them was already taken
        // by the keyword scan as MINUS.
        if (IsDigit(*pos)) {
            const char* stop = pos;
            while (stop < end && IsDigit(*stop)) ++stop;
            std::int32_t value = 0;
            auto res = std::from_chars(pos, stop, value);
            // A number beyond the 32-bit range is refused rather than guessed.
            if (res.ec != std::errc() || res.ptr != stop) NoToken(pos, end);
            const COperand operand(value);
            pos = stop;
            parser.Parse(FILTER_INTEGER, &operand, *this);
            continue;
        }

        if (*pos == '"' || *pos == '\'') {
            // The quote character that opened the text also closes it, with no escapes. An
            // unclosed quote falls through and ends in NoToken, since a quote is neither a letter
            // nor a digit.
            const void* close = std::memchr(pos + 1, *pos, static_cast<std::size_t>(end - pos - 1));
            if (close != nullptr) {
                const char* closing = static_cast<const char*>(close);
                const COperand operand(std::string(pos + 1, closing));
                pos = closing + 1;
                parser.Parse(FILTER_OPERAND, &operand, *this);
                continue;
            }
        }

        // A name is a letter followed by letters and underscores. A digit ends the name and starts
        // a number token, so "a1" scans as a and 1.
        if (IsLetter(*pos)) {
            const char* stop = pos + 1;
            while (stop < end && (IsLetter(*stop) || *stop == '_')) ++stop;
            const std::string name(pos, stop);
            std::int32_t unused = 0;
            // Names found in the constant table become kConstant operands. All other names become
            // field references, resolved only at Run.
            const COperand operand(
                LookupConstant(name.c_str(), unused) ? COperand::kConstant : COperand::kFieldRef,
                name);
            pos = stop;
            parser.Parse(FILTER_OPERAND, &operand, *this);
            continue;
        }

        NoToken(pos, end);
    }
    parser.Parse(FILTER_END, nullptr, *this);
    return true;
}

// Each call uses its own local stack and leaves program_ unchanged, so Run keeps no state between
// messages.
COperand CStackMachine::Run(const Orvane::LogInfo::Map& fields) const {
    ValueStack stack;
    const auto& operations = Operations();
    for (const COperand& op : program_) {
        switch (op.GetKind()) {
            case COperand::kOperator: {
                auto it = operations.find(op.GetText());
                if (it == operations.end())
                    throw CStackMachineException("Unknown operation " + op.GetText() + ".");
                it->second(stack);
                break;
            }
            case COperand::kFieldRef: {
                // A name never interned cannot be a field; look up without inserting.
                const Orvane::RString name =
                    Orvane::RString::Registry::Instance().FindChars(op.GetText().c_str());
                const Orvane::LogInfo::Value* value = fields.Find(name);
                // Every field enters as text, even a numeric one, and numeric operations read it
                // back through IntegerValue. A Level of 7 pushes "7", so Level < 4 compares 7 with
                // 4. A missing field pushes the empty text, which then throws in a numeric
                // comparison.
                stack.emplace_back(std::string(value != nullptr ? value->ToCStr() : ""));
                break;
            }
            case COperand::kConstant: {
                std::int32_t value = 0;
                // Constants are looked up again by name here rather than stored as integers at
                // compile time.
                if (!LookupConstant(op.GetText().c_str(), value))
                    throw CStackMachineException("Unknown constant " + op.GetText() + ".");
                stack.emplace_back(value);
                break;
            }
            default:
                // Every other kind, the literals included, is pushed unchanged.
                stack.push_back(op);
                break;
        }
    }
    if (stack.empty()) throw CStackMachineException("Stack was empty");
    // Any values left beneath the top are ignored.
    return stack.back();
}
