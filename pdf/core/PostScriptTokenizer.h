// The small PostScript-syntax tokenizer that reads CMap and ToUnicode text.
#pragma once

// A source of bytes: the next byte 0-255, or -1 at the end.
using CharSourceFunc = int (*)(void* data);

class PostScriptTokenizer {
public:
    PostScriptTokenizer(CharSourceFunc source, void* data) : source_(source), data_(data) {}

    // The next token into buffer (at most size - 1 bytes, zero-terminated; the
    // rest of a longer token is consumed and dropped). False with an empty
    // token at the end of the data.
    bool NextToken(char* buffer, int size, int* length);

private:
    int Peek();
    int Get();

    CharSourceFunc source_;
    void* data_;
    int lookahead_ = -1;
};

// Byte sources over memory and over an open file (binary).
struct MemoryCharSource {
    const unsigned char* data;
    long long length;
    long long pos;
    static int Read(void* self);
};
int FileCharSourceRead(void* file);  // file is a std::FILE*
