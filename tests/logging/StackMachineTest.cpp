/*
 * Tests the filter expression machine. CStackMachine is built from expression text, or appended
 * operands in postfix order, and Run evaluates it against a field map. The table covers operator
 * precedence, truncating division, case-sensitive text operators, short-circuit and/or, and
 * text-versus-number comparison. It also covers 32-bit wrap-around arithmetic and the exceptions
 * for division by zero, overflow and bad conversions. COperand's strict integer parsing and
 * case-insensitive level constants are checked separately.
 */
#include "logging/StackMachine.h"

#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>
#include <string>

using Orvane::LogInfo::Map;

namespace {

Map Fields() {
    // The map is built with level 3, so Level holds the text "3"; Zero holds "03" to separate text
    // comparison from number comparison.
    Map m(3);
    m["Message"] = "disk full";
    m["Host"] = "PC1";
    m["Zero"] = "03";
    return m;
}

// Evaluation failures are turned into text, so the table can expect an error message just as it
// expects a result; a machine exception keeps its message, and any other exception collapses to
// "other error".
std::string Eval(const char* text, const Map& fields) {
    try {
        CStackMachine machine(text);
        return machine.Run(fields).Describe();
    } catch (const CStackMachineException& e) {
        return std::string("machine error: ") + e.what();
    } catch (const std::exception& e) {
        return "other error";
    }
}

}  // namespace

TEST(StackMachineTest, EvaluationTable) {
    struct Case {
        const char* text;
        const char* result;
    } cases[] = {
        {"1 + 2 * 3", "7"},
        {"7 / 2", "3"},
        {"(0 - 7) / 2", "-3"},
        {"0 - 7 * 2", "-14"},
        {"Message contains 'disk'", "true"},
        {"Message begins with 'disk'", "true"},
        {"Message ends with 'full'", "true"},
        {"Message ends with 'disk'", "false"},
        {"'disk' in Message", "true"},
        {"'DISK' in Message", "false"},
        {"'' in Message", "true"},
        {"Message begins with 'disk full and more'", "false"},
        {"false and Message", "false"},
        {"true or Message", "true"},
        {"true == 1", "true"},
        {"true != 1", "false"},
        {"false == 0", "true"},
        {"Missing == ''", "true"},
        {"Missing in 'abc'", "true"},
        {"Message ( Host", "'PC1'"},
        {"Level == 3", "true"},
        {"Level == 03", "true"},  // a string on the left: texts 3 and 3
        {"Zero == 3", "false"},   // texts 03 and 3
        {"Zero != 3", "false"},   // numbers 3 and 3
        {"Zero != '3'", "true"},  // texts again
        {"3 == 03", "true"},
        {"Level <= ALF_LEVEL_WARNING", "true"},
        {"Level > alf_level_error", "false"},
        {"Host in 'PC1 PC2'", "true"},
        {"Host == 'pc1'", "false"},
        {"'abc' < 'abd'", "true"},
        {"'ab' < 'abc'", "true"},
        {"'b' > 'abc'", "true"},
        {"'b' >= 'b'", "true"},
        {"Level", "'3'"},
        {"2147483647 + 1", "-2147483648"},
        {"0 - 2147483647 - 2", "2147483647"},
        {"65536 * 65536", "0"},
        {"2147483647 * 2147483647", "1"},
        {"(0 - 2147483647 - 1) / 1", "-2147483648"},
        {"1 / 0", "machine error: Division by zero."},
        {"Level / (Level - 3)", "machine error: Division by zero."},
        {"(0 - 2147483647 - 1) / (0 - 1)", "machine error: Integer overflow in division."},
        {"Message + 1", "machine error: cannot read an integer from \"disk full\""},
        {"Message and true", "machine error: COperand::boolValue() cannot get a bool."},
        {"Message == true", "machine error: COperand::boolValue() cannot get a bool."},
    };
    const Map fields = Fields();
    for (const Case& c : cases) EXPECT_EQ(Eval(c.text, fields), c.result) << c.text;
}

TEST(StackMachineTest, RunErrors) {
    const Map fields = Fields();
    // Running a machine with no operands throws; the operator-with-one-value program below is
    // appended in postfix order and fails for lack of a second value.
    CStackMachine empty;
    try {
        empty.Run(fields);
        FAIL();
    } catch (const CStackMachineException& e) {
        EXPECT_STREQ(e.what(), "Stack was empty");
    }
    CStackMachine lonely;
    lonely.Append(COperand(1));
    lonely.Append(COperand(COperand::kOperator, "PLUS"));
    try {
        lonely.Run(fields);
        FAIL();
    } catch (const CStackMachineException& e) {
        EXPECT_STREQ(e.what(), "Not enough values on the stack to perform operation.");
    }
}

TEST(StackMachineTest, OperandConversions) {
    // StringValue of a bool gives "1", and of a field reference gives the field's name; a default
    // operand has no string and throws.
    EXPECT_EQ(COperand(true).StringValue(), "1");
    EXPECT_EQ(COperand(-12).StringValue(), "-12");
    EXPECT_EQ(COperand(COperand::kFieldRef, "Level").StringValue(), "Level");
    EXPECT_THROW(COperand().StringValue(), CStackMachineException);
    EXPECT_TRUE(COperand(5).boolValue());
    EXPECT_FALSE(COperand(false).boolValue());
    try {
        COperand("1").boolValue();
        FAIL();
    } catch (const CStackMachineException& e) {
        EXPECT_STREQ(e.what(), "COperand::boolValue() cannot get a bool.");
    }
    struct Case {
        const char* text;
        bool ok;
        int value;
    } cases[] = {
        {"5", true, 5},
        {"+5", true, 5},
        {"-5", true, -5},
        {"007", true, 7},
        {"-2147483648", true, INT_MIN},
        {" 5", false, 0},
        {"5 ", false, 0},
        {"5x", false, 0},
        {"", false, 0},
        {"+", false, 0},
        {"+-5", false, 0},
        {"2.5", false, 0},
        {"2147483648", false, 0},
    };
    for (const Case& c : cases) {
        if (c.ok) {
            EXPECT_EQ(COperand(c.text).IntegerValue(), c.value) << c.text;
        } else {
            EXPECT_THROW(COperand(c.text).IntegerValue(), CStackMachineException) << c.text;
        }
    }
    try {
        // A named constant operand does not convert to an integer by itself, so IntegerValue
        // throws.
        COperand(COperand::kConstant, "ALF_LEVEL_ERROR").IntegerValue();
        FAIL();
    } catch (const CStackMachineException& e) {
        EXPECT_STREQ(e.what(), "COperand::StringValue() cannot get an integer.");
    }
}

TEST(StackMachineTest, ConstantsIgnoreCase) {
    std::int32_t value = -1;
    // LookupConstant matches the whole name, ignoring case, and writes the level into value. A
    // name that is only a prefix returns false.
    EXPECT_TRUE(CStackMachine::LookupConstant("ALF_LEVEL_DEBUG", value));
    EXPECT_EQ(value, 7);
    EXPECT_TRUE(CStackMachine::LookupConstant("Alf_Level_Emergency", value));
    EXPECT_EQ(value, 0);
    EXPECT_FALSE(CStackMachine::LookupConstant("ALF_LEVEL", value));
}
