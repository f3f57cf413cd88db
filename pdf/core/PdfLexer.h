// Turns the bytes of one stream, or of an array of content streams read one
// after the other, into PDF tokens; also counts the whitespace skipped before
// each token for the conformance checks.
#pragma once

#include <cstdint>

#include "pdf/core/PdfObject.h"

class ByteString;
class CrossRefTable;
class PdfArray;
class Stream;

class PdfLexer {
public:
    // Takes over the caller's reference to stream and resets it.
    PdfLexer(CrossRefTable* table, Stream* stream);
    // object is a stream object, or an array of content streams read in order
    // (items that turn out not to be streams are skipped). The first stream is
    // fetched and reset.
    static PdfLexer* CreateFromContents(CrossRefTable* table, const PdfObject* object);
    ~PdfLexer();
    PdfLexer(const PdfLexer&) = delete;
    PdfLexer& operator=(const PdfLexer&) = delete;

    // The next token into out (which must hold nothing); returns out.
    PdfObject* GetToken(PdfObject* out);

    // The next byte 0..255, moving on to the next stream at the end of one; -1
    // when every stream is used up (the last one stays current).
    int GetChar();
    // The next byte of the current stream without consuming it; -1 at its end
    // (also when more streams follow: a token never spans two streams).
    int LookChar();
    // The current stream's position, -1 when there is none.
    long long GetPos();
    // Consumes bytes up to and including the next end of line (LF, CR, or CR LF)
    // and returns how many bytes stood before it.
    int SkipToEol();
    // The current stream, or null when every stream is used up.
    Stream* GetStream() { return current_.IsStream() ? current_.GetStream() : nullptr; }

    // pos is where the next object's header begins (a lexer reading one object of a file
    // whose table was rebuilt; -1: not known). A string begun before it and still open
    // there ends with its object: before the first "endobj" keyword after its start (the
    // end of line in front of the keyword dropped), else before the whitespace in front of
    // the header; reading goes on at that keyword or header. Strings that close before pos
    // are read whole, and strings begun at or after it are not limited.
    void SetObjectEnd(long long pos) { objectEnd_ = pos; }

    // Bytes (whitespace and comments) skipped before the last token, an LF
    // directly after a CR not counted; and the part of it before the first end
    // of line.
    int GetSkippedCount() const { return skippedCount_; }
    int GetSkippedBeforeEolCount() const { return skippedBeforeEolCount_; }

    static bool IsSpace(int c) {
        return c == 0x00 || c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20;
    }
    static bool IsDelimiter(int c) {
        return c == '%' || c == '(' || c == ')' || c == '/' || c == '<' || c == '>' || c == '[' ||
               c == ']' || c == '{' || c == '}';
    }

    // Strings and names longer than this are cut (the rest of the token is read
    // and dropped), so a hostile file cannot grow one token without bound.
    static constexpr int kMaxTokenLength = 256 << 20;

private:
    PdfLexer() = default;
    // Makes current_ the stream of item streamIndex_ onwards (skipping items that
    // are not streams) and resets it; none when the items are used up.
    void OpenStream();

    PdfObject* ReadNumber(int c, PdfObject* out);
    // A literal string (after its "(") or a hex string (after its "<").
    PdfObject* ReadString(bool hex, PdfObject* out);
    // Where a string begun at start and still open at objectEnd_ ends: *dataEnd, where its
    // bytes end; *resume, where reading goes on (see SetObjectEnd).
    void FindOpenStringEnd(long long start, long long* dataEnd, long long* resume);
    PdfObject* ReadName(PdfObject* out);
    PdfObject* ReadCommand(int c, PdfObject* out);

    // The lexer holds a counted reference to the array, also to a caller's
    // array of content streams, so it never outlives it.
    PdfArray* streams_ = nullptr;
    int streamIndex_ = 0;
    PdfObject current_;
    bool lastStream_ = false;  // no stream follows the current one
    char tokenBuffer_[128];
    int skippedCount_ = 0;
    int skippedBeforeEolCount_ = 0;
    long long objectEnd_ = -1;
};
