// Token numbers of the filter language (the parser's terminal symbols).
#pragma once

enum FilterToken {
    FILTER_END = 0,
    FILTER_PLUS = 1,
    FILTER_MINUS = 2,
    FILTER_AND = 3,
    FILTER_OR = 4,
    FILTER_DIVIDE = 5,
    FILTER_TIMES = 6,
    FILTER_IN = 7,
    FILTER_LESS = 8,
    FILTER_LESS_OR_EQUAL = 9,
    FILTER_GREATER = 10,
    FILTER_GREATER_OR_EQUAL = 11,
    FILTER_EQUALS = 12,
    FILTER_NOT_EQUALS = 13,
    FILTER_LPAREN = 14,
    FILTER_RPAREN = 15,
    FILTER_BEGINS_WITH = 16,
    FILTER_ENDS_WITH = 17,
    FILTER_CONTAINS = 18,
    FILTER_TRUE = 19,
    FILTER_FALSE = 20,
    FILTER_RESERVED = 21,  // never produced; accepted as an operand
    FILTER_INTEGER = 22,
    FILTER_OPERAND = 23,
};

// The operation name a binary operator token appends ("PLUS", "IN", ...); null
// for other tokens.
const char* FilterOperatorName(int token);
