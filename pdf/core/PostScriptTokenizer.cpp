/*
 * Splits bytes into PostScript tokens for the CMap readers; the tokenizer pulls bytes through a
 * caller-supplied reader (the memory or file reader here) and keeps one byte of lookahead, so a
 * word ends without consuming the delimiter after it.
 */
#include "pdf/core/PostScriptTokenizer.h"

#include <cstdio>

namespace {
bool IsSpace(int c) {
    return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
}
bool IsDelimiter(int c) {
    return c == '%' || c == '(' || c == ')' || c == '/' || c == '<' || c == '>' || c == '[' ||
           c == ']' || c == '{' || c == '}';
}
}  // namespace

int MemoryCharSource::Read(void* self) {
    auto* s = static_cast<MemoryCharSource*>(self);
    if (s->pos >= s->length) return -1;
    return s->data[s->pos++];
}

int FileCharSourceRead(void* file) {
    int c = std::fgetc(static_cast<std::FILE*>(file));
    return c == EOF ? -1 : c;
}

int PostScriptTokenizer::Peek() {
    if (lookahead_ < 0) lookahead_ = source_(data_);
    return lookahead_;
}

int PostScriptTokenizer::Get() {
    int c = Peek();
    lookahead_ = -1;
    return c;
}

bool PostScriptTokenizer::NextToken(char* buffer, int size, int* length) {
    int c;
    for (;;) {
        c = Get();
        if (c < 0) {
            if (size > 0) buffer[0] = 0;
            *length = 0;
            return false;
        }
        // A comment runs to the line end; that newline is then skipped as whitespace.
        if (c == '%') {
            while ((c = Peek()) >= 0 && c != '\n' && c != '\r') Get();
            continue;
        }
        if (!IsSpace(c)) break;
    }
    int n = 0;
    auto store = [&](int b) {
        // One byte stays free for the terminator: with size 4, "abcdef" is stored as "abc" and
        // length is 3.
        if (n < size - 1) buffer[n++] = static_cast<char>(b);
    };
    store(c);
    if (c == '(') {
        bool backslash = false;
        while ((c = Get()) >= 0) {
            store(c);
            if (c == ')' && !backslash) break;
            backslash = c == '\\';
        }
    } else if (c == '<') {
        // Whitespace inside a hex string is dropped, so "<4 1>" gives "<41>".
        while ((c = Get()) >= 0) {
            if (IsSpace(c)) continue;
            store(c);
            if (c == '>') break;
        }
    } else if (c != '[' && c != ']') {
        while ((c = Peek()) >= 0 && !IsSpace(c) && !IsDelimiter(c)) store(Get());
    }
    if (size > 0) buffer[n] = 0;
    *length = n;
    return true;
}
