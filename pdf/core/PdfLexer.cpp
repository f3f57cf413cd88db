#include "pdf/core/PdfLexer.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>

#include "pdf/core/ByteString.h"
#include "pdf/core/LibraryError.h"
#include "pdf/core/Mem.h"
#include "pdf/core/PdfArray.h"
#include "pdf/core/Stream.h"

namespace {

int HexValue(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Collects token bytes in the lexer's fixed buffer and moves them to a heap
// string 128 at a time once a token outgrows it; bytes beyond the limit are
// counted but dropped.
class TokenCollector {
public:
    TokenCollector(char* buffer, int size) : buf_(buffer), size_(size) {}
    ~TokenCollector() { delete str_; }

    void Add(char c) {
        if (total_ >= PdfLexer::kMaxTokenLength || refused_) {
            ++total_;
            return;
        }
        if (n_ == size_) {
            // A token that would take its run over its memory is cut; the run ends.
            if (!MemRunAllows(n_)) {
                refused_ = true;
                ++total_;
                return;
            }
            Flush();
        }
        buf_[n_++] = c;
        ++total_;
    }
    bool Truncated() const { return total_ > PdfLexer::kMaxTokenLength; }
    // The collected bytes as a new heap string.
    ByteString* TakeString() {
        Flush();
        ByteString* s = str_;
        str_ = nullptr;
        return s;
    }
    // The collected bytes as a zero-terminated text; valid until the next Add.
    const char* Text() {
        if (!str_ && n_ < size_) {
            buf_[n_] = '\0';
            return buf_;
        }
        Flush();
        return str_->GetCString();
    }

private:
    void Flush() {
        if (!str_) str_ = ByteString::CreateEmpty();
        str_->AppendBytes(buf_, n_);
        n_ = 0;
    }

    char* buf_;
    int size_;
    int n_ = 0;
    long long total_ = 0;
    bool refused_ = false;
    ByteString* str_ = nullptr;
};

// The bytes of a literal string, after its "(", up to its closing ")" (consumed), the end of
// the data, or position end (when not -1). True when it stopped at end: the string is still
// open there.
bool CollectLiteralString(PdfLexer* lexer, TokenCollector* bytes, long long end) {
    auto atEnd = [&] { return end >= 0 && lexer->GetPos() >= end; };
    int depth = 1;
    for (;;) {
        if (atEnd()) return true;
        int c = lexer->GetChar();
        if (c < 0) {
            ReportLibraryError(errSyntaxError, lexer->GetPos(), "Unterminated string");
            return false;
        }
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (--depth == 0) return false;
        } else if (c == '\\') {
            if (atEnd()) return true;  // the escape's byte belongs to what follows
            c = lexer->GetChar();
            switch (c) {
                case -1:
                    continue;  // reported as unterminated on the next round
                case 'n':
                    c = '\n';
                    break;
                case 'r':
                    c = '\r';
                    break;
                case 't':
                    c = '\t';
                    break;
                case 'b':
                    c = '\b';
                    break;
                case 'f':
                    c = '\f';
                    break;
                case '\r':
                    if (!atEnd() && lexer->LookChar() == '\n') lexer->GetChar();
                    continue;
                case '\n':
                    continue;
                default:
                    if (c >= '0' && c <= '7') {
                        int v = c - '0';
                        for (int i = 0; i < 2 && !atEnd(); ++i) {
                            int d = lexer->LookChar();
                            if (d < '0' || d > '7') break;
                            lexer->GetChar();
                            v = v * 8 + (d - '0');
                        }
                        c = v & 0xff;
                    }
                    break;
            }
        }
        bytes->Add(static_cast<char>(c));
    }
}

// The bytes of a hex string, after its "<", up to its closing ">" (consumed), the end of the
// data, or position end (when not -1). True when it stopped at end.
bool CollectHexString(PdfLexer* lexer, TokenCollector* bytes, long long end) {
    int high = -1;
    bool open = false;
    for (;;) {
        if (end >= 0 && lexer->GetPos() >= end) {
            open = true;
            break;
        }
        int c = lexer->GetChar();
        if (c == '>') break;
        if (c < 0) {
            ReportLibraryError(errSyntaxError, lexer->GetPos(), "Unterminated hex string");
            break;
        }
        if (PdfLexer::IsSpace(c)) continue;
        int v = HexValue(c);
        if (v < 0) {
            ReportLibraryError(errSyntaxError, lexer->GetPos(),
                               "Illegal character <{0:02x}> in hex string", c);
            v = 0;
        }
        if (high < 0) {
            high = v;
        } else {
            bytes->Add(static_cast<char>((high << 4) | v));
            high = -1;
        }
    }
    if (high >= 0) bytes->Add(static_cast<char>(high << 4));
    return open;
}

}  // namespace

PdfLexer::PdfLexer(CrossRefTable* table, Stream* stream) {
    streams_ = new PdfArray(table);
    PdfObject obj;
    obj.InitStream(stream);
    streams_->Add(obj);
    OpenStream();
}

PdfLexer* PdfLexer::CreateFromContents(CrossRefTable* table, const PdfObject* object) {
    PdfLexer* lexer = new PdfLexer();
    if (object->IsArray()) {
        lexer->streams_ = object->GetArray();
        lexer->streams_->IncRef();
    } else {
        lexer->streams_ = new PdfArray(table);
        PdfObject copy;
        object->Copy(&copy);
        lexer->streams_->Add(copy);
    }
    lexer->OpenStream();
    return lexer;
}

PdfLexer::~PdfLexer() {
    if (current_.IsStream()) current_.GetStream()->close();
    current_.Free();
    if (streams_ && streams_->DecRef() == 0) delete streams_;
}

void PdfLexer::OpenStream() {
    current_.Free();
    while (streamIndex_ < streams_->GetLength()) {
        PdfObject obj;
        streams_->Get(streamIndex_, &obj);
        if (obj.IsStream()) {
            current_ = obj;
            current_.GetStream()->reset();
            return;
        }
        obj.Free();
        ++streamIndex_;
    }
}

int PdfLexer::GetChar() {
    while (current_.IsStream()) {
        int c = current_.GetStream()->readByte();
        if (c >= 0 || lastStream_) return c;
        // Move on only when another stream follows: the last one stays, so that
        // its position can still be read and set (the parser repositions it to
        // look for a stream's real end).
        int next = streamIndex_ + 1;
        PdfObject obj;
        for (; next < streams_->GetLength(); ++next) {
            streams_->Get(next, &obj);
            if (obj.IsStream()) break;
            obj.Free();
        }
        if (next >= streams_->GetLength()) {
            lastStream_ = true;
            return -1;
        }
        current_.GetStream()->close();
        current_.Free();
        current_ = obj;
        streamIndex_ = next;
        current_.GetStream()->reset();
    }
    return -1;
}

int PdfLexer::LookChar() {
    return current_.IsStream() ? current_.GetStream()->peekByte() : -1;
}

long long PdfLexer::GetPos() {
    return current_.IsStream() ? current_.GetStream()->currentPos() : -1;
}

int PdfLexer::SkipToEol() {
    int n = 0;
    for (;;) {
        int c = GetChar();
        if (c < 0 || c == '\n') return n;
        if (c == '\r') {
            if (LookChar() == '\n') GetChar();
            return n;
        }
        ++n;
    }
}

PdfObject* PdfLexer::GetToken(PdfObject* out) {
    skippedCount_ = 0;
    skippedBeforeEolCount_ = 0;
    bool inComment = false;
    bool seenEol = false;
    bool afterCr = false;
    int c;
    for (;;) {
        c = GetChar();
        if (c < 0) return out->InitEOF();
        const bool eol = c == '\r' || c == '\n';
        if (inComment) {
            if (eol) inComment = false;
        } else if (c == '%') {
            inComment = true;
        } else if (!IsSpace(c)) {
            break;
        }
        if (!(c == '\n' && afterCr)) {
            ++skippedCount_;
            if (eol) seenEol = true;
            if (!seenEol) ++skippedBeforeEolCount_;
        }
        afterCr = c == '\r';
    }

    if ((c >= '0' && c <= '9') || c == '-' || c == '.') return ReadNumber(c, out);
    switch (c) {
        case '(':
            return ReadString(false, out);
        case '/':
            return ReadName(out);
        case '<':
            if (LookChar() == '<') {
                GetChar();
                return out->InitCmd("<<");
            }
            return ReadString(true, out);
        case '>':
            if (LookChar() == '>') {
                GetChar();
                return out->InitCmd(">>");
            }
            ReportLibraryError(errSyntaxError, GetPos(), "Illegal character '>'");
            return out->InitError();
        case '[':
            return out->InitCmd("[");
        case ']':
            return out->InitCmd("]");
        case ')':
        case '{':
        case '}':
            ReportLibraryError(errSyntaxError, GetPos(), "Illegal character '{0:c}'",
                               static_cast<char>(c));
            return out->InitError();
        default:
            return ReadCommand(c, out);
    }
}

PdfObject* PdfLexer::ReadNumber(int c, PdfObject* out) {
    // The digits are kept as text and converted at the end: the value is then
    // the correctly rounded one and never depends on the process locale.
    char text[128];
    int n = 0;
    bool negative = false;
    bool real = false;
    int droppedIntDigits = 0;  // integer digits beyond the text buffer
    if (c == '-') {
        negative = true;
    } else if (c == '.') {
        real = true;
        text[n++] = '.';
    } else {
        text[n++] = static_cast<char>(c);
    }
    for (;;) {
        c = LookChar();
        if (c >= '0' && c <= '9') {
            GetChar();
            if (n < static_cast<int>(sizeof(text)) - 1) {
                text[n++] = static_cast<char>(c);
            } else if (!real) {
                ++droppedIntDigits;
            }
        } else if (c == '.' && !real) {
            GetChar();
            real = true;
            if (n < static_cast<int>(sizeof(text)) - 1) text[n++] = '.';
        } else if (c == '-' && real) {
            ReportLibraryError(errSyntaxWarning, GetPos(), "Badly formatted number");
            GetChar();
        } else {
            break;
        }
    }
    text[n] = '\0';

    if (!real) {
        // An integer that does not fit in 32 bits becomes a real, so that it can
        // never pass for an object number or a count.
        long long value = 0;
        bool fits = droppedIntDigits == 0 && n <= 10;
        for (int i = 0; i < n && fits; ++i) value = value * 10 + (text[i] - '0');
        if (fits) {
            if (negative) value = -value;
            if (value >= INT32_MIN && value <= INT32_MAX) {
                return out->InitInt(static_cast<int>(value));
            }
        }
    }
    double value = 0;
    const char* start = text;
    // from_chars wants at least one digit; "." and "-." read as 0.
    if (n > 0 && !(n == 1 && text[0] == '.')) {
        auto res = std::from_chars(start, text + n, value, std::chars_format::fixed);
        if (res.ec == std::errc::result_out_of_range) value = DBL_MAX;
    }
    if (droppedIntDigits > 0) {
        value *= std::pow(10.0, droppedIntDigits);
        if (!std::isfinite(value)) value = DBL_MAX;
    }
    return out->InitReal(negative ? -value : value);
}

PdfObject* PdfLexer::ReadString(bool hex, PdfObject* out) {
    const long long start = GetPos();
    const long long limit = objectEnd_ >= 0 && start >= 0 && start < objectEnd_ ? objectEnd_ : -1;
    long long end = limit;
    long long resume = -1;
    for (;;) {
        TokenCollector bytes(tokenBuffer_, sizeof(tokenBuffer_));
        const bool open =
            hex ? CollectHexString(this, &bytes, end) : CollectLiteralString(this, &bytes, end);
        if (open && resume < 0) {
            // Still open where the next object begins: the string ends with its own object,
            // read again up to where that ends (the bytes read so far may be more).
            ReportLibraryError(errSyntaxError, start, "String not closed at the object's end");
            long long dataEnd = limit;
            FindOpenStringEnd(start, &dataEnd, &resume);
            GetStream()->setPos(uint64_t(start));
            end = dataEnd;
            continue;
        }
        if (resume >= 0) GetStream()->setPos(uint64_t(resume));
        if (bytes.Truncated()) {
            ReportLibraryError(errSyntaxError, GetPos(), "String too long: cut to {0:d} bytes",
                               kMaxTokenLength);
        }
        return out->InitString(bytes.TakeString());
    }
}

void PdfLexer::FindOpenStringEnd(long long start, long long* dataEnd, long long* resume) {
    Stream* s = GetStream();
    s->setPos(uint64_t(start));
    // The last bytes read, newest at the end: "endobj" and the three bytes before it.
    constexpr int kWindow = 9;
    unsigned char window[kWindow] = {};
    long long pos = start;        // position of the next byte
    long long afterText = start;  // just after the last byte that is not whitespace
    while (pos < objectEnd_) {
        const int c = s->readByte();
        if (c < 0) break;
        std::memmove(window, window + 1, kWindow - 1);
        window[kWindow - 1] = static_cast<unsigned char>(c);
        ++pos;
        if (!IsSpace(c)) afterText = pos;
        const long long at = pos - 6;  // where "endobj" would begin
        if (at < start || std::memcmp(window + kWindow - 6, "endobj", 6) != 0) continue;
        // A keyword: a whitespace or delimiter (or the string's start) before it, and one
        // (or the header) after it.
        const int before = window[kWindow - 7];
        if (at > start && !IsSpace(before) && !IsDelimiter(before)) continue;
        const int next = pos < objectEnd_ ? s->peekByte() : -1;
        if (next >= 0 && !IsSpace(next) && !IsDelimiter(next)) continue;
        long long end = at;
        if (end > start && before == '\n') {
            --end;
            if (end > start && window[kWindow - 8] == '\r') --end;
        } else if (end > start && before == '\r') {
            --end;
        }
        *dataEnd = end;
        *resume = at;
        return;
    }
    *dataEnd = afterText;
    *resume = objectEnd_;
}

PdfObject* PdfLexer::ReadName(PdfObject* out) {
    TokenCollector bytes(tokenBuffer_, sizeof(tokenBuffer_));
    for (;;) {
        int c = LookChar();
        if (c < 0 || IsSpace(c) || IsDelimiter(c)) break;
        GetChar();
        if (c == '#') {
            int hi = HexValue(LookChar());
            if (hi >= 0) {
                GetChar();
                int second = LookChar();
                int lo = HexValue(second);
                if (lo < 0) {
                    ReportLibraryError(errSyntaxError, GetPos(),
                                       "Illegal digit in hex char in name");
                    lo = 0;
                }
                // The second byte goes with the escape even when it is bad.
                if (second >= 0) GetChar();
                c = (hi << 4) | lo;
            }
        }
        bytes.Add(static_cast<char>(c));
    }
    if (bytes.Truncated()) {
        ReportLibraryError(errSyntaxError, GetPos(), "Name too long: cut to {0:d} bytes",
                           kMaxTokenLength);
    }
    return out->InitName(bytes.Text());
}

PdfObject* PdfLexer::ReadCommand(int c, PdfObject* out) {
    int n = 0;
    tokenBuffer_[n++] = static_cast<char>(c);
    for (;;) {
        c = LookChar();
        if (c < 0 || IsSpace(c) || IsDelimiter(c)) break;
        GetChar();
        if (n == static_cast<int>(sizeof(tokenBuffer_)) - 1) {
            ReportLibraryError(errSyntaxError, GetPos(), "Command token too long");
            break;
        }
        tokenBuffer_[n++] = static_cast<char>(c);
    }
    tokenBuffer_[n] = '\0';
    if (std::strcmp(tokenBuffer_, "true") == 0) return out->InitBool(true);
    if (std::strcmp(tokenBuffer_, "false") == 0) return out->InitBool(false);
    if (std::strcmp(tokenBuffer_, "null") == 0) return out->InitNull();
    return out->InitCmd(tokenBuffer_);
}
