// The lexer and parser: every object kind, nesting at the depth limit, stream
// objects with their lengths, and malformed input with its message and fallback.
#include "pdf/core/PdfParser.h"

#include <gtest/gtest.h>

#include <cctype>
#include <charconv>
#include <clocale>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "CommaLocale.h"
#include "pdf/core/ByteString.h"
#include "pdf/core/CrossRefTable.h"
#include "pdf/core/DecryptStream.h"
#include "pdf/core/LibraryError.h"
#include "pdf/core/MemStream.h"
#include "pdf/core/PdfArray.h"
#include "pdf/core/PdfDict.h"
#include "pdf/core/PdfLexer.h"
#include "pdf/core/Stream.h"
#include "tests/pdf/core/StreamTestSupport.h"
#include "tests/support/KompaxTest.h"

namespace {

using PdfParserReports = streamtest::ErrorCapture;

std::string Real(double d) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof(buf), d);
    return std::string(buf, res.ptr);
}

// A compact text form of an object, with every kind told apart.
std::string Show(const PdfObject& obj) {
    // Each kind gets a distinct form so that tables can tell them apart. Reals carry an "r" prefix
    // (so 5 and r5 differ), commands a "cmd:" prefix, and dictionary entries end in ';'.
    switch (obj.GetKind()) {
        case objBool:
            return obj.GetBool() ? "true" : "false";
        case objInt:
            return std::to_string(obj.GetInt());
        case objReal:
            return "r" + Real(obj.GetReal());
        case objString: {
            std::string s = "(";
            const ByteString* str = obj.GetString();
            for (int i = 0; i < str->GetLength(); ++i) {
                unsigned char c = static_cast<unsigned char>(str->GetChar(i));
                // Only printable ASCII other than backslash is kept as is. Everything else becomes
                // \xNN, so "\n" shows as \x0a and a backslash as \x5c.
                if (c >= 0x20 && c < 0x7f && c != '\\') {
                    s += static_cast<char>(c);
                } else {
                    char hex[8];
                    std::snprintf(hex, sizeof(hex), "\\x%02x", c);
                    s += hex;
                }
            }
            return s + ")";
        }
        case objName:
            return std::string("/") + obj.GetName();
        case objNull:
            return "null";
        case objArray: {
            std::string s = "[";
            for (int i = 0; i < obj.ArrayGetLength(); ++i) {
                PdfObject item;
                // The NoFetch variants show stored references as "N G R" instead of trying to
                // resolve them.
                obj.ArrayGetNoFetch(i, &item);
                if (i) s += " ";
                s += Show(item);
                item.Free();
            }
            return s + "]";
        }
        case objDict: {
            std::string s = "<<";
            for (int i = 0; i < obj.DictGetLength(); ++i) {
                PdfObject value;
                obj.DictValueAtNoFetch(i, &value);
                s += std::string("/") + obj.DictKeyAt(i) + " " + Show(value) + ";";
                value.Free();
            }
            return s + ">>";
        }
        case objStream:
            return "<stream>";
        case objRef:
            return std::to_string(obj.GetRefNum()) + " " + std::to_string(obj.GetRefGen()) + " R";
        case objCmd:
            return std::string("cmd:") + obj.GetCmd();
        case objError:
            return "<error>";
        case objEOF:
            return "<eof>";
        case objNone:
            return "<none>";
    }
    return "?";
}

// A parser over bytes that the test keeps alive.
std::unique_ptr<PdfParser> ParserOver(const std::string& bytes, bool allowStreams = true,
                                      PdfParserTableHooks* hooks = nullptr) {
    // Both the lexer and the parser get a null table, so an indirect Length cannot be resolved in
    // parsers made here. The bytes must stay alive as long as the parser.
    auto* mem = new MemStream(bytes.data(), 0, static_cast<uint32_t>(bytes.size()), nullptr);
    return std::make_unique<PdfParser>(nullptr, new PdfLexer(nullptr, mem), allowStreams, hooks);
}

std::string PdfParserReadAll(Stream* s) {
    std::string out;
    // The stream is reset before reading and closed afterwards, so each call reads from the start.
    s->reset();
    for (int c; (c = s->readByte()) >= 0;) out += static_cast<char>(c);
    s->close();
    return out;
}

struct ParseCase {
    const char* input;
    const char* expected;  // Show() of the first object
    const char* messages;  // the reports, joined by "|"
};

class ParseTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTable, FirstObjectAndMessages) {
    const ParseCase& c = GetParam();
    const std::string input = c.input;
    // The capture is created before parsing so that it receives every report the parser makes.
    PdfParserReports reports;
    auto parser = ParserOver(input);
    PdfObject obj;
    parser->GetObject(&obj);
    EXPECT_EQ(Show(obj), c.expected) << "input: " << c.input;
    EXPECT_EQ(reports.Joined(), c.messages) << "input: " << c.input;
    obj.Free();
}

// Notable cases: a lone "-" is the integer 0 and "." is r0. In "1.-5" the stray minus is reported
// and skipped. "#" not followed by a hex digit stays literal. A bad hex digit counts as 0 ("#4G"
// gives '@'), and an odd trailing digit is padded ("<41 4>"). Octal escapes take at most three
// digits, and "\777" keeps its low byte. "12 0 obj" and "12 0" yield only 12. Integers that do not
// fit in 32 bits become reals.
const ParseCase kCases[] = {
    // Simple kinds.
    {"true", "true", ""},
    {"false", "false", ""},
    {"null", "null", ""},
    {"123", "123", ""},
    {"-17", "-17", ""},
    {"0", "0", ""},
    {"1.5", "r1.5", ""},
    {".5", "r0.5", ""},
    {"-.25", "r-0.25", ""},
    {"5.", "r5", ""},
    {"0.1", "r0.1", ""},
    {"-", "0", ""},
    {".", "r0", ""},
    {"1.-5", "r1.5", "Badly formatted number"},
    {"/Name", "/Name", ""},
    {"/", "/", ""},
    {"/A#42", "/AB", ""},
    {"/A# x", "/A#", ""},
    {"/A#4G", "/A@", "Illegal digit in hex char in name"},
    {"/a/b", "/a", ""},
    {"(abc)", "(abc)", ""},
    {"()", "()", ""},
    {"(a\\053b)", "(a+b)", ""},
    {"(a(b)c)", "(a(b)c)", ""},
    {"(a\\\nb)", "(ab)", ""},
    {"(a\\\r\nb)", "(ab)", ""},
    {"(a\\\rb)", "(ab)", ""},
    {"(\\n\\r\\t\\b\\f)", "(\\x0a\\x0d\\x09\\x08\\x0c)", ""},
    {"(\\q\\(\\))", "(q())", ""},
    {"(\\0053)", "(\\x053)", ""},
    {"(\\777)", "(\\xff)", ""},
    {"(\\7x)", "(\\x07x)", ""},
    {"(abc", "(abc)", "Unterminated string"},
    {"(ab\\", "(ab)", "Unterminated string"},
    {"<41 42\n43>", "(ABC)", ""},
    {"<41 4>", "(A@)", ""},
    {"<>", "()", ""},
    {"<4G>", "(@)", "Illegal character <47> in hex string"},
    {"<4142", "(AB)", "Unterminated hex string"},
    {"12 0 R", "12 0 R", ""},
    {"12 0 obj", "12", ""},
    {"12 0", "12", ""},
    {"[1 2.5 /x (s) [true] null]", "[1 r2.5 /x (s) [true] null]", ""},
    {"[]", "[]", ""},
    {"[1 2", "[1 2]", "End of file inside array"},
    {"[1 0 R 2 0 R]", "[1 0 R 2 0 R]", ""},
    {"<< /A 1 /B [2] /C << /D (x) >> >>", "<</A 1;/B [2];/C <</D (x);>>;>>", ""},
    {"<<>>", "<<>>", ""},
    {"<< 1 /A 2 >>", "<</A 2;>>", "Dictionary key must be a name object"},
    {"<< /A 1", "<</A 1;>>", "End of file inside dictionary"},
    {"<< /A", "<<>>", "End of file inside dictionary"},
    {"<< /A ) >>", "<<>>", "Illegal character ')'"},
    {"<< /Length 5 >>", "<</Length 5;>>", ""},
    {"BT", "cmd:BT", ""},
    {"]", "cmd:]", ""},
    {">>", "cmd:>>", ""},
    {")", "<error>", "Illegal character ')'"},
    {"{", "<error>", "Illegal character '{'"},
    {"}", "<error>", "Illegal character '}'"},
    {"> x", "<error>", "Illegal character '>'"},
    {"", "<eof>", ""},
    {"  % only a comment\n", "<eof>", ""},
    // Numbers that do not fit in 32 bits never become integers, so an object
    // number cannot wrap.
    {"2147483647", "2147483647", ""},
    {"-2147483648", "-2147483648", ""},
    {"2147483648", "r2147483648", ""},
    {"-2147483649", "r-2147483649", ""},
    {"4294967297 0 R", "r4294967297", ""},
    {"99999999999999999999", "r1e+20", ""},
};

INSTANTIATE_TEST_SUITE_P(Objects, ParseTable, ::testing::ValuesIn(kCases));

TEST(PdfParser, WholeSequenceOfObjects) {
    // "1 0 obj" does not form a reference, so it comes back as two integers and a command. The
    // "endobj" after the dictionary is consumed together with it and never returned. The loop cap
    // of 20 stops the test if EOF never arrives.
    const std::string input = "1 0 obj << /Type /Page >> endobj 7 (x) 3 4 R [5]";
    auto parser = ParserOver(input);
    std::vector<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        PdfObject obj;
        parser->GetObject(&obj);
        seen.push_back(Show(obj));
        const bool end = obj.IsEOF();
        obj.Free();
        if (end) break;
    }
    const std::vector<std::string> expected = {
        "1", "0", "cmd:obj", "<</Type /Page;>>", "7", "(x)", "3 4 R", "[5]", "<eof>"};
    EXPECT_EQ(seen, expected);
}

TEST(PdfParser, DictionaryFollowedByEndobjLeavesTheNextTokenCurrent) {
    const std::string input = "<< /A 1 >>\nendobj\n42";
    auto parser = ParserOver(input);
    PdfObject obj;
    parser->GetObject(&obj);
    EXPECT_EQ(Show(obj), "<</A 1;>>");
    // The parser keeps one token of lookahead. After the dictionary and its "endobj", that token
    // is already 42.
    EXPECT_EQ(Show(parser->GetCurrent()), "42");
    obj.Free();
}

TEST(PdfParser, SimpleOnlyReturnsBracketsAsCommands) {
    const std::string input = "[1] << /A 1 >>";
    auto parser = ParserOver(input);
    PdfObject obj;
    // The second argument asks for simple objects only. The '[' comes back as a command instead of
    // being built into an array, and the next call returns its first item.
    parser->GetObject(&obj, true);
    EXPECT_EQ(Show(obj), "cmd:[");
    obj.Free();
    parser->GetObject(&obj, true);
    EXPECT_EQ(Show(obj), "1");
    obj.Free();
}

// Follows the first element of each nested array and counts the levels. An empty array ends the
// walk with null. The last holder is handed to the caller, which must free it.
int ArrayDepth(const PdfObject& obj, PdfObject* innermostFirst) {
    int depth = 0;
    PdfObject cur;
    // It works on a copy so that freeing cur along the way never frees obj itself.
    obj.Copy(&cur);
    while (cur.IsArray()) {
        ++depth;
        PdfObject next;
        if (cur.ArrayGetLength() > 0) {
            cur.ArrayGetNoFetch(0, &next);
        } else {
            next.InitNull();
        }
        cur.Free();
        // Plain assignment hands next's contents to cur without counting, so next is not freed
        // separately.
        cur = next;
    }
    *innermostFirst = cur;
    return depth;
}

TEST(PdfParser, ArraysNestToTheDepthLimitAndNoFurther) {
    // One more '[' than the limit allows. The parser builds kMaxDepth arrays and returns the
    // surplus '[' as a command item. The unmatched final ']' is never read, so nothing is
    // reported.
    const int n = PdfParser::kMaxDepth + 1;
    const std::string input = std::string(n, '[') + std::string(n, ']');
    PdfParserReports reports;
    auto parser = ParserOver(input);
    PdfObject obj;
    parser->GetObject(&obj);
    PdfObject innermost;
    EXPECT_EQ(ArrayDepth(obj, &innermost), PdfParser::kMaxDepth);
    // The next "[" comes back as a command inside the deepest array.
    EXPECT_EQ(Show(innermost), "cmd:[");
    innermost.Free();
    obj.Free();
    EXPECT_TRUE(reports.reports().empty()) << reports.Joined();
}

TEST(PdfParser, DictionariesNestToTheDepthLimit) {
    std::string input;
    const int n = PdfParser::kMaxDepth + 1;
    // Every level is "<</A ", so each dictionary's A holds the next level. The "<<" past the limit
    // ends up as a command stored under the deepest A.
    for (int i = 0; i < n; ++i) input += "<</A ";
    input += "1";
    for (int i = 0; i < n; ++i) input += ">>";
    auto parser = ParserOver(input);
    PdfObject obj;
    parser->GetObject(&obj);
    int depth = 0;
    PdfObject cur;
    obj.Copy(&cur);
    while (cur.IsDict()) {
        ++depth;
        PdfObject next;
        cur.DictLookupNoFetch("A", &next);
        cur.Free();
        cur = next;
    }
    EXPECT_EQ(depth, PdfParser::kMaxDepth);
    EXPECT_EQ(Show(cur), "cmd:<<");
    cur.Free();
    obj.Free();
}

TEST(PdfParser, VeryDeepNestingDoesNotExhaustTheStack) {
    // 200000 unclosed brackets. The report count equals kMaxDepth, which shows that only that many
    // array levels were ever opened.
    const std::string input(200000, '[');
    PdfParserReports reports;
    auto parser = ParserOver(input);
    PdfObject obj;
    parser->GetObject(&obj);
    EXPECT_TRUE(obj.IsArray());
    obj.Free();
    EXPECT_EQ(reports.Count("End of file inside array"), PdfParser::kMaxDepth);
}

TEST(PdfLexer, LongCommandIsCutAt127Bytes) {
    const std::string input = std::string(130, 'a') + " b";
    PdfParserReports reports;
    auto parser = ParserOver(input);
    PdfObject obj;
    parser->GetObject(&obj);
    EXPECT_EQ(Show(obj), "cmd:" + std::string(127, 'a'));
    obj.Free();
    // The 128th byte was dropped; the two after it start the next token.
    parser->GetObject(&obj);
    EXPECT_EQ(Show(obj), "cmd:aa");
    obj.Free();
    // Cutting the token produces exactly one report, even though the remaining bytes form a second
    // token.
    EXPECT_EQ(reports.Joined(), "Command token too long");
}

TEST(PdfLexer, LongNamesAndStringsAreKeptWhole) {
    const std::string longText(1000, 'x');
    const std::string input =
        "/" + longText + " (" + longText + ") <" + std::string(2000, 'a') + ">";
    auto parser = ParserOver(input);
    PdfObject obj;
    parser->GetObject(&obj);
    EXPECT_EQ(Show(obj), "/" + longText);
    obj.Free();
    parser->GetObject(&obj);
    EXPECT_EQ(Show(obj), "(" + longText + ")");
    obj.Free();
    parser->GetObject(&obj);
    ASSERT_TRUE(obj.IsString());
    EXPECT_EQ(obj.GetString()->GetLength(), 1000);
    EXPECT_EQ(static_cast<unsigned char>(obj.GetString()->GetChar(999)), 0xaa);
    obj.Free();
}

TEST(PdfLexer, CountsSkippedWhitespaceAndComments) {
    const std::string input = "1  %c\r\n 5 \t\n\n6";
    auto* mem = new MemStream(input.data(), 0, static_cast<uint32_t>(input.size()), nullptr);
    PdfLexer lexer(nullptr, mem);
    PdfObject tok;
    lexer.GetToken(&tok);
    // Nothing precedes the first token, so the count is 0. Counts are reset for each token.
    EXPECT_EQ(lexer.GetSkippedCount(), 0);
    tok.Free();
    lexer.GetToken(&tok);
    EXPECT_EQ(Show(tok), "5");
    // Two blanks, "%c", CR (the LF after it not counted), one blank.
    EXPECT_EQ(lexer.GetSkippedCount(), 6);
    // Only the two blanks and "%c" come before the first line end, giving 4.
    EXPECT_EQ(lexer.GetSkippedBeforeEolCount(), 4);
    tok.Free();
    lexer.GetToken(&tok);
    // Before "6" are a blank, a tab and two LFs, 4 bytes in all. Only the blank and the tab
    // precede the first LF.
    EXPECT_EQ(lexer.GetSkippedCount(), 4);
    EXPECT_EQ(lexer.GetSkippedBeforeEolCount(), 2);
    tok.Free();
}

TEST(PdfLexer, SkipToEolCountsBytesBeforeTheLineEnd) {
    const std::string input = "ab \r\nX\rY\nZ";
    auto* mem = new MemStream(input.data(), 0, static_cast<uint32_t>(input.size()), nullptr);
    PdfLexer lexer(nullptr, mem);
    // "ab " is 3 bytes. CR LF is consumed as a single line end, so the next byte read is 'X'. A
    // lone CR or a lone LF also ends a line, and at end of input the count is 0 and GetChar gives
    // -1.
    EXPECT_EQ(lexer.SkipToEol(), 3);
    EXPECT_EQ(lexer.GetChar(), 'X');
    EXPECT_EQ(lexer.SkipToEol(), 0);
    EXPECT_EQ(lexer.GetChar(), 'Y');
    EXPECT_EQ(lexer.SkipToEol(), 0);
    EXPECT_EQ(lexer.GetChar(), 'Z');
    EXPECT_EQ(lexer.SkipToEol(), 0);
    EXPECT_EQ(lexer.GetChar(), -1);
}

TEST(PdfLexer, ContentStreamsAreReadInOrderButTokensNeverSpanTwo) {
    // "12" ends the first stream and "34" starts the second. They come back as two tokens, never
    // as 1234. The empty stream adds nothing.
    const std::string a = "1 2 BT 12";
    const std::string b = "34 ET";
    const std::string c = "";
    const std::string d = "(x)";
    PdfObject contents;
    contents.InitArray(nullptr);
    for (const std::string* s : {&a, &b, &c, &d}) {
        PdfObject item;
        item.InitStream(new MemStream(s->data(), 0, static_cast<uint32_t>(s->size()), nullptr));
        contents.GetArray()->Add(item);
    }
    // A stray non-stream item is skipped.
    PdfObject stray;
    stray.InitInt(5);
    contents.GetArray()->Add(stray);

    // The third argument is false, so no stream objects are built from this content.
    // PdfLexer::CreateFromContents walks the array's items in order.
    PdfParser parser(nullptr, PdfLexer::CreateFromContents(nullptr, &contents), false);
    // The lexer keeps the array alive on its own.
    contents.Free();
    std::vector<std::string> seen;
    for (;;) {
        PdfObject obj;
        parser.GetObject(&obj);
        seen.push_back(Show(obj));
        const bool end = obj.IsEOF();
        obj.Free();
        if (end) break;
    }
    const std::vector<std::string> expected = {"1",  "2",      "cmd:BT", "12",
                                               "34", "cmd:ET", "(x)",    "<eof>"};
    EXPECT_EQ(seen, expected);
}

TEST(PdfParser, InlineImageDataIsLeftToTheReader) {
    const std::string input = "BI /W 1 ID xyz EI Q";
    auto* mem = new MemStream(input.data(), 0, static_cast<uint32_t>(input.size()), nullptr);
    PdfLexer* lexer = new PdfLexer(nullptr, mem);
    PdfParser parser(nullptr, lexer, false);
    std::vector<std::string> seen;
    // Reading the "1" already pulls "ID" in as the lookahead token, so ID is current after three
    // objects.
    for (int i = 0; i < 3; ++i) {
        PdfObject obj;
        parser.GetObject(&obj);
        seen.push_back(Show(obj));
        obj.Free();
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"cmd:BI", "/W", "1"}));
    EXPECT_TRUE(parser.GetCurrent().IsCmd("ID"));
    // The one whitespace after "ID" is consumed; the data comes next.
    EXPECT_EQ(lexer->GetChar(), 'x');
    EXPECT_EQ(lexer->GetChar(), 'y');
    EXPECT_EQ(lexer->GetChar(), 'z');
    PdfObject obj;
    parser.GetObject(&obj);  // "ID" itself
    EXPECT_EQ(Show(obj), "cmd:ID");
    obj.Free();
    parser.GetObject(&obj);  // tokens are read afresh after the data
    EXPECT_EQ(Show(obj), "cmd:EI");
    obj.Free();
    parser.GetObject(&obj);
    EXPECT_EQ(Show(obj), "cmd:Q");
    obj.Free();
}

TEST(PdfParser, RealsIgnoreTheProcessLocale) {
    // The lexer never asks the C library to convert numbers; a locale whose
    // decimal separator is a comma must change nothing.
    CommaLocale comma;
    if (!comma.active()) KOMPAX_SKIP_OR_FAIL("could not build a comma locale");
    char probe[16];
    // The probe confirms that C formatting really uses a comma now. Otherwise the check below
    // would prove nothing.
    std::snprintf(probe, sizeof(probe), "%.1f", 1.5);
    ASSERT_STREQ(probe, "1,5") << "the comma locale is not in force";
    const std::string input = "3.25 -0.5 7.";
    auto parser = ParserOver(input);
    PdfObject obj;
    parser->GetObject(&obj);
    // 3.25, -0.5 and 7 are exact in binary, so exact equality is meaningful.
    EXPECT_EQ(obj.GetReal(), 3.25);
    obj.Free();
    parser->GetObject(&obj);
    EXPECT_EQ(obj.GetReal(), -0.5);
    obj.Free();
    parser->GetObject(&obj);
    EXPECT_EQ(obj.GetReal(), 7.0);
    obj.Free();
}

// ---- Stream objects ----

class FakeTable : public PdfParserTableHooks {
public:
    // strict drives IsStrictConformance. With hasEnd set, end is offered as the recorded end of
    // the stream data, but only if it does not lie before streamStart.
    bool strict = false;
    bool hasEnd = false;
    uint64_t end = 0;
    bool IsStrictConformance() override { return strict; }
    bool GetStreamEnd(uint64_t streamStart, uint64_t* streamEnd) override {
        if (!hasEnd || end < streamStart) return false;
        *streamEnd = end;
        return true;
    }
};

struct StreamResult {
    std::string kind;
    std::string data;
    std::string next;  // Show() of the parser's current token afterwards
    std::string messages;
};

// The stream data and the lookahead token are read before obj is freed. The capture lives only
// inside this call, so its messages are the ones from this parse.
StreamResult ParseStream(const std::string& input, PdfParserTableHooks* hooks = nullptr) {
    PdfParserReports reports;
    auto parser = ParserOver(input, true, hooks);
    PdfObject obj;
    parser->GetObject(&obj);
    StreamResult r;
    r.kind = obj.KindName();
    if (obj.IsStream()) r.data = PdfParserReadAll(obj.GetStream());
    r.next = Show(parser->GetCurrent());
    r.messages = reports.Joined();
    obj.Free();
    return r;
}

struct StreamCase {
    const char* name;
    const char* input;
    const char* kind;
    const char* data;
    const char* next;
    const char* messages;
};

class StreamTable : public ::testing::TestWithParam<StreamCase> {};

TEST_P(StreamTable, DataTokensAndMessages) {
    const StreamCase& c = GetParam();
    StreamResult r = ParseStream(c.input);
    EXPECT_EQ(r.kind, c.kind) << c.name;
    EXPECT_EQ(r.data, c.data) << c.name;
    EXPECT_EQ(r.next, c.next) << c.name;
    EXPECT_EQ(r.messages, c.messages) << c.name;
}

// Where the Length disagrees with the data, the data is cut at the actual "endstream" or, failing
// that, at "endobj" or the next object's header, and "Missing 'endstream'" is reported. With no
// marker at all, the Length is kept ("hel"). A missing, negative, non-numeric or unresolvable
// Length gives an error object, and the lookahead is then the ">>" command.
const StreamCase kStreamCases[] = {
    {"exact length", "<< /Length 5 >>\nstream\nhello\nendstream\nendobj", "stream", "hello",
     "cmd:endobj", ""},
    {"CR LF after stream", "<< /Length 5 >>stream\r\nhello\r\nendstream endobj", "stream", "hello",
     "cmd:endobj", ""},
    {"empty data", "<< /Length 0 >>\nstream\n\nendstream\nendobj", "stream", "", "cmd:endobj", ""},
    {"binary data holding endstream", "<< /Length 12 >>\nstream\nab endstream\nendstream\nendobj",
     "stream", "ab endstream", "cmd:endobj", ""},
    // A wrong length is mended from where "endstream" really is, rather than
    // stretched by a margin that would drag the next object's bytes along.
    {"length too short", "<< /Length 2 >>\nstream\nhello\nendstream\nendobj", "stream", "hello",
     "cmd:endobj", "Missing 'endstream'"},
    {"length too long", "<< /Length 50 >>\nstream\nhello\r\nendstream\nendobj\n2 0 obj", "stream",
     "hello", "cmd:endobj", "Missing 'endstream'"},
    {"length past the end of everything", "<< /Length 5000 >>\nstream\nhello\nendstream", "stream",
     "hello", "<eof>", "Missing 'endstream'"},
    {"no endstream before endobj", "<< /Length 2 >>\nstream\nhello\nendobj\n9", "stream", "hello",
     "cmd:endobj", "Missing 'endstream'"},
    {"no endstream before the next object", "<< /Length 1 >>\nstream\nhello world\n12 0 obj\n<< >>",
     "stream", "hello world", "12", "Missing 'endstream'"},
    {"no end marker at all", "<< /Length 3 >>\nstream\nhello world", "stream", "hel", "<eof>",
     "Missing 'endstream'"},
    {"negative length", "<< /Length -5 >>\nstream\nhello\nendstream\nendobj", "error", "", "cmd:>>",
     "Bad 'Length' attribute in stream"},
    {"length not a number", "<< /Length /Five >>\nstream\nhello\nendstream\nendobj", "error", "",
     "cmd:>>", "Bad 'Length' attribute in stream"},
    {"no length", "<< >>\nstream\nhello\nendstream\nendobj", "error", "", "cmd:>>",
     "Bad 'Length' attribute in stream"},
    // Without a cross-reference table an indirect length cannot be resolved.
    {"indirect length without a table", "<< /Length 8 0 R >>\nstream\nhello\nendstream\nendobj",
     "error", "", "cmd:>>", "Bad 'Length' attribute in stream"},
    {"largest length", "<< /Length 2147483647 >>\nstream\nhello\nendstream\nendobj", "stream",
     "hello", "cmd:endobj", "Missing 'endstream'"},
};

INSTANTIATE_TEST_SUITE_P(Streams, StreamTable, ::testing::ValuesIn(kStreamCases),
                         [](const ::testing::TestParamInfo<StreamCase>& info) {
                             // Builds each test name from the case name, replacing every
                             // non-alphanumeric character with '_'.
                             std::string n;
                             for (const char* p = info.param.name; *p; ++p) {
                                 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             }
                             return n;
                         });

TEST(PdfParserStreams, StreamDictionaryIsKept) {
    const std::string input = "<< /Length 3 /Type /XObject >>\nstream\nabc\nendstream\nendobj";
    auto parser = ParserOver(input);
    PdfObject obj;
    parser->GetObject(&obj);
    ASSERT_TRUE(obj.IsStream());
    PdfDict* dict = obj.GetStream()->getStreamDict();
    ASSERT_NE(dict, nullptr);
    PdfObject type;
    dict->Lookup("Type", &type);
    EXPECT_TRUE(type.IsName("XObject"));
    type.Free();
    EXPECT_EQ(obj.GetStreamLengthEntry(), 3);
    obj.Free();
}

TEST(PdfParserStreams, FiltersNamedByTheDictionaryAreApplied) {
    const std::string input =
        "<< /Length 8 /Filter /ASCIIHexDecode >>\nstream\n4142 43>\nendstream\nendobj";
    auto parser = ParserOver(input);
    PdfObject obj;
    parser->GetObject(&obj);
    ASSERT_TRUE(obj.IsStream());
    // The Filter entry wraps the raw bytes in an ASCIIHex decoder. Length 8 counts the encoded
    // bytes "4142 43>", which decode to "ABC". getUndecoded still reads the raw form.
    EXPECT_EQ(obj.GetStream()->getStreamKind(), kindASCIIHex);
    EXPECT_EQ(PdfParserReadAll(obj.GetStream()), "ABC");
    EXPECT_EQ(PdfParserReadAll(obj.GetStream()->getUndecoded()), "4142 43>");
    obj.Free();
}

TEST(PdfParserStreams, WithoutStreamsTheDictionaryComesBackAlone) {
    const std::string input = "<< /Length 5 >>\nstream\nhello\nendstream";
    // With streams disallowed, the dictionary is returned alone and the "stream" keyword stays as
    // the current token.
    auto parser = ParserOver(input, false);
    PdfObject obj;
    parser->GetObject(&obj);
    EXPECT_EQ(Show(obj), "<</Length 5;>>");
    obj.Free();
    EXPECT_TRUE(parser->GetCurrent().IsCmd("stream"));
}

TEST(PdfParserStreams, RecordedStreamEndOverridesTheLength) {
    const std::string input = "<< /Length 2 >>\nstream\nhello\nendstream\nendobj";
    FakeTable table;
    table.hasEnd = true;
    // The recorded end lies just past "hello". It replaces the Length of 2, and nothing is
    // reported.
    table.end = static_cast<uint32_t>(input.find("hello") + 5);
    StreamResult r = ParseStream(input, &table);
    EXPECT_EQ(r.data, "hello");
    EXPECT_EQ(r.messages, "");
    EXPECT_EQ(r.next, "cmd:endobj");
}

TEST(PdfParserStreams, StrictModeReportsWhitespaceFindings) {
    struct Case {
        const char* input;
        const char* messages;
    };
    // In strict mode, "stream" must be followed by exactly one line end, where CR LF counts as
    // one. "endstream" must be preceded by exactly one line end. "endobj" may have no extra
    // whitespace before or after it.
    const Case cases[] = {
        {"<< /Length 5 >>\nstream\r\nhello\nendstream\nendobj", ""},
        {"<< /Length 5 >>\nstream \r\nhello\nendstream\nendobj",
         "stream tag not followed by single EOL"},
        {"<< /Length 5 >>\nstream\nhello\n\nendstream\nendobj",
         "endstream not preceeded by single EOL"},
        {"<< /A 1 >>\nendobj\n", ""},
        {"<< /A 1 >>\n\nendobj\n", "'endobj' preceded by excess whitespace"},
        {"<< /A 1 >>\nendobj  \n", "'endobj' followed by excess whitespace"},
    };
    for (const Case& c : cases) {
        FakeTable strict;
        strict.strict = true;
        StreamResult r = ParseStream(c.input, &strict);
        EXPECT_EQ(r.messages, c.messages) << c.input;
        // The same input is silent outside the strict mode.
        FakeTable lax;
        EXPECT_EQ(ParseStream(c.input, &lax).messages, "") << c.input;
    }
}

TEST(PdfParserStreams, StrictFindingsAreConformanceCategory) {
    FakeTable strict;
    strict.strict = true;
    const std::string input = "<< /Length 5 >>\nstream \nhello\nendstream\nendobj";
    PdfParserReports reports;
    auto parser = ParserOver(input, true, &strict);
    PdfObject obj;
    parser->GetObject(&obj);
    obj.Free();
    ASSERT_EQ(reports.reports().size(), 1u);
    // The strict findings belong to the errPdfA category rather than the ordinary one.
    EXPECT_EQ(reports.reports()[0].category, errPdfA);
}

// ---- Indirect lengths through a cross-reference table ----

// A small PDF file with a correct cross-reference table over the given object
// bodies (object i + 1 is bodies[i]).
std::string PdfParserMakePdf(const std::vector<std::string>& bodies) {
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < bodies.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    // These entries end in CR LF with no space before it: the other 20-byte form, as against the
    // "n \n" entries in the fetch test.
    pdf += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f\r\n";
    for (size_t off : offsets) {
        char entry[32];
        std::snprintf(entry, sizeof(entry), "%010zu 00000 n\r\n", off);
        pdf += entry;
    }
    pdf += "trailer\n<< /Size " + std::to_string(bodies.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

TEST(PdfParserIndirectLength, LengthIsFetchedThroughTheTable) {
    // Object 2's Length points at object 3, which holds 5, the size of "hello".
    const std::string pdf = PdfParserMakePdf({
        "<< /Type /Catalog >>",
        "<< /Length 3 0 R >>\nstream\nhello\nendstream",
        "5",
        // A length that names its own object: the chain of look-ups ends at
        // the depth limit instead of recursing forever.
        "<< /Length 4 0 R >>\nstream\nabc\nendstream",
        // A length naming a missing object.
        "<< /Length 99 0 R >>\nstream\nabc\nendstream",
    });
    auto* file = new MemStream(pdf.data(), 0, static_cast<uint32_t>(pdf.size()), nullptr);
    PdfParserReports reports;
    {
        CrossRefTable table(file, nullptr);
        ASSERT_TRUE(table.IsOk());
        PdfObject obj;
        table.Fetch(2, 0, &obj);
        ASSERT_TRUE(obj.IsStream()) << reports.Joined();
        EXPECT_EQ(PdfParserReadAll(obj.GetStream()), "hello");
        obj.Free();
        // Resolving the indirect Length produces no report at all.
        EXPECT_EQ(reports.Joined(), "");

        table.Fetch(4, 0, &obj);
        EXPECT_FALSE(obj.IsStream());
        obj.Free();
        // The self-referencing Length ends as a Bad 'Length' report and yields no stream.
        EXPECT_GT(reports.Count("Bad 'Length' attribute in stream"), 0);

        table.Fetch(5, 0, &obj);
        EXPECT_FALSE(obj.IsStream());
        obj.Free();
    }
    // The inner block destroys the table before the file it reads from is deleted.
    delete file;
}

// ---- Decryption ----

const uint8_t kFileKey[5] = {0x01, 0x23, 0x45, 0x67, 0x89};

// Encrypts or decrypts text with the shared file key, a key length of 5 and the given object
// number and generation. The unique_ptr frees the returned ByteString.
std::string Rc4(const std::string& text, int num, int gen) {
    ByteString in(text.data(), static_cast<int>(text.size()), 0);
    std::unique_ptr<ByteString> out(
        DecryptStream::DecryptString(&in, kFileKey, kCipherRC4, 5, num, gen));
    return std::string(out->Data(), out->GetLength());
}

std::string HexOf(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (unsigned char c : bytes) {
        // High nibble first, then low nibble, so each byte becomes two lowercase hex digits.
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}

TEST(PdfParserDecryption, StringsAndStreamsAreDecryptedWithTheObjectKey) {
    // RC4 is its own inverse, so the decryptor also makes the stored bytes.
    const std::string secret = "secret text";
    const std::string data = "stream data";
    // The same encrypted string appears once directly and once inside an array, so both paths are
    // checked. The stream's encrypted bytes have the plaintext's length, which is why Length is
    // data.size().
    const std::string input = "<< /S <" + HexOf(Rc4(secret, 7, 0)) + "> /A [<" +
                              HexOf(Rc4(secret, 7, 0)) + ">] /Length " +
                              std::to_string(data.size()) + " >>\nstream\n" + Rc4(data, 7, 0) +
                              "\nendstream\nendobj";
    auto parser = ParserOver(input);
    PdfObject obj;
    // The parser gets the same key, cipher, key length and object 7 generation 0 that were used to
    // encrypt, so strings and stream data come back as plain text.
    parser->GetObject(&obj, false, kFileKey, kCipherRC4, 5, 7, 0);
    ASSERT_TRUE(obj.IsStream());
    EXPECT_EQ(PdfParserReadAll(obj.GetStream()), data);
    PdfDict* dict = obj.GetStream()->getStreamDict();
    PdfObject s;
    dict->Lookup("S", &s);
    EXPECT_EQ(Show(s), "(" + secret + ")");
    s.Free();
    PdfObject a;
    dict->Lookup("A", &a);
    EXPECT_EQ(Show(a), "[(" + secret + ")]");
    a.Free();
    obj.Free();
}

TEST(PdfParserDecryption, WithoutAKeyStringsStayAsStored) {
    const std::string input = "(abc)";
    auto parser = ParserOver(input);
    PdfObject obj;
    parser->GetObject(&obj);
    // With no key given, the string bytes are left exactly as read.
    EXPECT_EQ(Show(obj), "(abc)");
    obj.Free();
}

}  // namespace
