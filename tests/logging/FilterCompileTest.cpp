/*
 * Tests CStackMachine::Compile, which turns filter text into a postfix program of operands, or
 * throws CStackMachineException. Program shows each result as the operands' Describe texts joined
 * by ", ", or as "error: " plus the exception text. The cases record how the parser groups
 * operators, how it reads literals, names and level constants, which tokens it rejects, the
 * integer range, and the nesting limit.
 */
#include <gtest/gtest.h>

#include <string>

#include "logging/StackMachine.h"

namespace {

std::string Program(const char* text) {
    CStackMachine machine;
    try {
        machine.Compile(text);
    } catch (const CStackMachineException& e) {
        return std::string("error: ") + e.what();
    }
    std::string out;
    for (const COperand& op : machine.GetProgram()) {
        if (!out.empty()) out += ", ";
        out += op.Describe();
    }
    return out;
}

}  // namespace

TEST(FilterCompileTest, Programs) {
    struct Case {
        const char* text;
        const char* program;
    } cases[] = {
        {"1 + 2 * 3", "1, 2, 3, TIMES, PLUS"},
        {"1 - 2 - 3", "1, 2, MINUS, 3, MINUS"},
        {"(1 - 2) * 3", "1, 2, MINUS, 3, TIMES"},
        {"a or b and c", "@a, @b, OR, @c, AND"},
        {"x in y == z", "@x, @y, @z, EQUALS, IN"},
        {"(a contains b) and c", "@a, @b, CONTAINS, @c, AND"},
        {"a contains b and c", "@a, @b, @c, AND, CONTAINS"},
        {"a == b contains c", "@a, @b, @c, CONTAINS, EQUALS"},
        {"a contains b and c or d", "@a, @b, @c, AND, @d, OR, CONTAINS"},
        {"a begins with b ends with c", "@a, @b, @c, ENDS_WITH, BEGINS_WITH"},
        {"1 + 2 == 3", "1, 2, 3, EQUALS, PLUS"},
        {"a and b * c", "@a, @b, @c, TIMES, AND"},
        {"1 + 2 and 3", "1, 2, 3, AND, PLUS"},
        {"a < b == c", "@a, @b, @c, EQUALS, LESS"},
        {"a * b in c", "@a, @b, @c, IN, TIMES"},
        {"a != b >= c", "@a, @b, NOT_EQUALS, @c, GREATER_OR_EQUAL"},
        {"a > b <= c", "@a, @b, GREATER, @c, LESS_OR_EQUAL"},
        {"a / b / c", "@a, @b, DIVIDE, @c, DIVIDE"},
        {"true", "true"},
        {"false || true", "false, true, OR"},
        {"a && b", "@a, @b, AND"},
        {"Level<=3", "@Level, 3, LESS_OR_EQUAL"},
        {"Level == ALF_LEVEL_ERROR", "@Level, #ALF_LEVEL_ERROR, EQUALS"},
        {"Level == alf_level_error", "@Level, #alf_level_error, EQUALS"},
        {"Level == ALF_LEVEL_ERRORS", "@Level, @ALF_LEVEL_ERRORS, EQUALS"},
        {"Host in 'PC1 PC2'", "@Host, 'PC1 PC2', IN"},
        {"'say \"hi\"' == \"it's\"", "'say \"hi\"', 'it's', EQUALS"},
        {" \t\r\n Level == 3 \f\v ", "@Level, 3, EQUALS"},
        {"a andb", "@a, @b, AND"},  // keywords need no separator
        {"My_Field == 1", "@My_Field, 1, EQUALS"},
        // A complete expression followed by a token that cannot continue it is
        // accepted; the token is dropped and parsing starts afresh.
        {"a ( b", "@a, @b"},
        {"a ) b", "@a, @b"},
        {"((((a))))", "@a"},
    };
    // Level constant names match without regard to case, while "ALF_LEVEL_ERRORS" is read as a
    // field name. Single or double quotes both give string literals.
    for (const Case& c : cases) EXPECT_EQ(Program(c.text), c.program) << c.text;
}

TEST(FilterCompileTest, Errors) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"1 2", "error: Syntax error."},
        {"1 +", "error: Syntax error."},
        {"+ 1", "error: Syntax error."},
        {"- 1", "error: Syntax error."},
        {"()", "error: Syntax error."},
        {"(a", "error: Syntax error."},
        {"(a b)", "error: Syntax error."},
        {"Level ==", "error: Syntax error."},
        {"x2", "error: Syntax error."},
        {"index", "error: Syntax error."},  // reads as IN, then the name dex
        {"   ", "error: Syntax error."},
        {"Level # 3", "error: Could not match token. (# 3) remaining."},
        {"a = b", "error: Could not match token. (= b) remaining."},
        {"!a", "error: Could not match token. (!a) remaining."},
        {"a & b", "error: Could not match token. (& b) remaining."},
        {"a | b", "error: Could not match token. (| b) remaining."},
        {"a.b", "error: Could not match token. (.b) remaining."},
        {"Host == 'PC1", "error: Could not match token. ('PC1) remaining."},
        {"_x", "error: Could not match token. (_x) remaining."},
        {"2147483647 == 1", "2147483647, 1, EQUALS"},
        {"2147483648 == 1", "error: Could not match token. (2147483648 == 1) remaining."},
        {"99999999999999999999999",
         "error: Could not match token. (99999999999999999999999) remaining."},
    };
    for (const Case& c : cases) EXPECT_EQ(Program(c.text), c.error) << c.text;
}

TEST(FilterCompileTest, EmptyTextCompilesNothing) {
    CStackMachine machine;
    // Empty or null text returns false and leaves the program empty. Each successful Compile
    // replaces the previous program.
    EXPECT_FALSE(machine.Compile(""));
    EXPECT_FALSE(machine.Compile(nullptr));
    EXPECT_TRUE(machine.GetProgram().empty());
    EXPECT_TRUE(machine.Compile("1"));
    EXPECT_EQ(machine.GetProgram().size(), 1u);
    EXPECT_TRUE(machine.Compile("2 + 3"));
    EXPECT_EQ(machine.GetProgram().size(), 3u);  // cleared before compiling
}

TEST(FilterCompileTest, DeepNestingNeverOverflowsTheProcessStack) {
    // Beyond the parser's depth the stack is emptied and parsing restarts; the
    // expression then ends in a syntax error, never a crash.
    for (int depth : {97, 98, 99, 100, 150, 5000}) {
        // With a depth of 97, the text compiles to "@a". From 98 on, the stack overflows and
        // parsing restarts, which ends in a syntax error.
        const std::string text = std::string(depth, '(') + "a" + std::string(depth, ')');
        const std::string result = Program(text.c_str());
        if (depth <= 97)
            EXPECT_EQ(result, "@a") << depth;
        else
            EXPECT_EQ(result, "error: Syntax error.") << depth;
    }
    std::string chain = "a";
    for (int i = 0; i < 20000; ++i) chain += " + a";
    CStackMachine machine(chain.c_str());
    // 20001 operands plus 20000 PLUS operators gives 40001 entries. A long flat chain compiles
    // fully; only nesting has a limit.
    EXPECT_EQ(machine.GetProgram().size(), 40001u);
}
