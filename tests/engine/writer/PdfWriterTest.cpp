// The engine's PDF writer: value bytes, object table states, encryption, cross-reference
// forms, write failures, and copies of the corpus checked with qpdf and mutool.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/EtsLog.h"
#include "engine/base/EtsStatusCallbacks.h"
#include "engine/options/EtsOptions.h"
#include "engine/writer/PdfWriter.h"
#include "pdf/core/ByteString.h"
#include "pdf/core/CrossRefTable.h"
#include "pdf/core/Mem.h"
#include "pdf/core/PdfDict.h"
#include "pdf/core/PdfDocument.h"
#include "pdf/core/Stream.h"
#include "tests/engine/EtsTestPdf.h"
#include "tests/pdf/core/CommaLocale.h"
#include "tests/support/KompaxTest.h"
#include "tests/support/ShellCommand.h"

namespace fs = std::filesystem;

namespace {

using kompax_test::Shell;

using kompax_test::HaveTool;

std::string TempPath(const std::string& name) {
    return (fs::temp_directory_path() / ("kompax-writer-" + std::to_string(getpid()) + "-" + name))
        .string();
}

std::string PdfWriterReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A small PDF with correct offsets: objects given as bodies for numbers 1..n.
std::string MakePdf(const std::vector<std::string>& bodies, const std::string& trailerExtra = "") {
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < bodies.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
    }
    const size_t x = pdf.size();
    pdf += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t o : offsets) {
        char line[32];
        std::snprintf(line, sizeof(line), "%010zu 00000 n \n", o);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(bodies.size() + 1) + " /Root 1 0 R " +
           trailerExtra + ">>\nstartxref\n" + std::to_string(x) + "\n%%EOF\n";
    return pdf;
}

std::string WriteTemp(const std::string& name, const std::string& data) {
    const std::string path = TempPath(name);
    std::ofstream(path, std::ios::binary) << data;
    return path;
}

// A three-page document whose content streams are long enough to be recompressed.
std::string SimpleDoc(const std::string& name) {
    std::string content = "BT /F1 12 Tf 72 720 Td (Hello \\(writer\\)) Tj ET\n";
    for (int i = 0; i < 40; ++i) content += "0.5 0.25 0.125 rg 10 10 50 50 re f\n";
    std::vector<std::string> bodies = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 6 0 R /Resources << "
        "/Font << /F1 7 0 R >> >> >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 6 0 R >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 6 0 R /Thumb 8 0 R >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Info (text\\001) >>",
        "[ /Name 1 2.5 (s) ]",
    };
    return WriteTemp(name, MakePdf(bodies));
}

struct Doc {
    explicit Doc(const std::string& path)
        : doc(new PdfDocument(ByteString::CreateFromCString(path.c_str()), nullptr, nullptr)) {
        // What users get; a test that depends on an option sets it.
        ets_options_defaults(&options);
    }
    std::unique_ptr<PdfDocument> doc;
    EtsOptions options;
};

// Value bytes written through a light context.
std::string Serialised(const std::function<void(PdfWriter&)>& write) {
    FILE* f = std::tmpfile();
    {
        PdfWriter w;
        w.InitShared(f);
        write(w);
    }
    std::fflush(f);
    std::rewind(f);
    std::string text;
    char buf[1024];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) text.append(buf, n);
    std::fclose(f);
    return text;
}

TEST(PdfWriterValues, Reals) {
    struct Case {
        double v;
        const char* text;
    } cases[] = {{0.5, "0.5"},
                 {12.0, "12"},
                 {1.234567, "1.234567"},
                 {0.0, "0"},
                 {-0.0, "0"},
                 {-2.5, "-2.5"},
                 {0.000001, "0.000001"},
                 {0.00012345678, "0.00012345678"},
                 {0.7071067814675859, "0.7071067814675859"},
                 {452.54833977952586, "452.54833977952586"},
                 {-187.45165986074505, "-187.45165986074505"},
                 {1e35, nullptr}};
    for (const Case& c : cases) {
        std::string text = Serialised([&](PdfWriter& w) { w.WriteReal(c.v); });
        if (c.text) {
            EXPECT_EQ(text, c.text) << c.v;
        } else {
            // Plain digits that read back as the same double.
            EXPECT_EQ(text.find_first_not_of("0123456789"), std::string::npos) << text;
            EXPECT_EQ(std::strtod(text.c_str(), nullptr), c.v) << text;
        }
    }
}

// A decimal-comma locale (as GTK may set) changes nothing in the file.
TEST(PdfWriterValues, RealsIgnoreTheLocale) {
    CommaLocale comma;
    if (!comma.active()) KOMPAX_SKIP_OR_FAIL("no decimal-comma locale could be built");
    ASSERT_EQ(std::localeconv()->decimal_point[0], ',');
    const std::string text = Serialised([](PdfWriter& w) {
        w.WriteReal(0.75);
        w.Put(" ");
        w.WriteReal(-1234.5);
    });
    EXPECT_EQ(text, "0.75 -1234.5");
}

TEST(PdfWriterValues, NamesStringsArrays) {
    EXPECT_EQ(Serialised([](PdfWriter& w) { w.WriteName("A b*+,-._#\xE9"); }),
              "/A#20b#2A+,-._#23#E9");
    struct Case {
        std::string bytes;
        std::string text;
    } strings[] = {
        {"(a)", "(\\(a\\))"},
        {"back\\slash", "(back\\\\slash)"},
        // A literal carries every other byte as it is, binary ones included: shorter than
        // hexadecimal, which is written only where it is no longer.
        {std::string("\x01\x02\x03\x04x", 5), "(\x01\x02\x03\x04x)"},
        {std::string("\x01\x02\x03\x04\x05", 5), "(\x01\x02\x03\x04\x05)"},
        {std::string("a\0b", 3), std::string("(a\0b)", 5)},
        {"\xE9t\xE9\n\xFF\x80", "(\xE9t\xE9\n\xFF\x80)"},
        // A carriage return would be read as a line feed.
        {"a\rb", "(a\\rb)"},
        {"\r\r\r\r\r", "<0D0D0D0D0D>"},
    };
    for (const Case& c : strings) {
        std::string text = Serialised([&](PdfWriter& w) {
            PdfObject s;
            s.InitString(ByteString::CreateFromBytes(c.bytes.data(), int(c.bytes.size())));
            w.WriteObject(&s);
            s.Free();
        });
        EXPECT_EQ(text, c.text);
        // Our reader reads the bytes back.
        const std::string pdf =
            WriteTemp("string.pdf", MakePdf({"<< /Type /Catalog /Pages 2 0 R /S " + text + " >>",
                                             "<< /Type /Pages /Kids [] /Count 0 >>"}));
        Doc d(pdf);
        ASSERT_TRUE(d.doc->IsOk()) << text;
        PdfObject read;
        d.doc->GetXRef()->Fetch(1, 0, &read);
        PdfObject got;
        read.DictLookup("S", &got);
        ASSERT_TRUE(got.IsString()) << text;
        EXPECT_EQ(std::string(got.GetString()->Data(), size_t(got.GetString()->GetLength())),
                  c.bytes);
        got.Free();
        read.Free();
        fs::remove(pdf);
    }
    std::string array = Serialised([](PdfWriter& w) {
        PdfObject a, item;
        a.InitArrayNoXref();
        a.ArrayAdd(*item.InitName("N"));
        a.ArrayAdd(*item.InitInt(3));
        a.ArrayAdd(*item.InitName("M"));
        PdfObject inner;
        inner.InitArrayNoXref();
        inner.ArrayAdd(*item.InitReal(0.5));
        a.ArrayAdd(inner);
        a.ArrayAdd(*item.InitBool(true));
        a.ArrayAdd(*item.InitRef(4, 0));
        w.WriteObject(&a);
        a.Free();
    });
    EXPECT_EQ(array, "[/N 3/M[0.5] true 4 0 R]");
    // A damaged file's stray operator token never leaves a key without a value.
    std::string dict = Serialised([](PdfWriter& w) {
        PdfObject d, v;
        d.InitDict(nullptr);
        d.DictAdd(MemCopyString("A"), *v.InitCmd("junk"));
        d.DictAdd(MemCopyString("B"), *v.InitInt(1));
        w.WriteObject(&d);
        d.Free();
    });
    EXPECT_EQ(dict, "<</B 1>>");
}

struct PdfWriterWritten {
    bool ok = false;
    std::string path;
};

PdfWriterWritten WriteDoc(Doc& d, const std::string& name,
                          const std::function<void(PdfWriter&)>& prepare = nullptr) {
    PdfWriterWritten out;
    out.path = TempPath(name);
    PdfWriter w(d.doc.get(), &d.options);
    CrossRefTable* xref = d.doc->GetXRef();
    for (int i = 1; i <= xref->GetLast(); ++i) {
        const CrossRefEntry* e = xref->GetEntry(i);
        if (e && e->type == xrefEntryUncompressed && e->gen > 0) w.SetGen(i, e->gen);
    }
    if (prepare) prepare(w);
    out.ok = w.Write(out.path.c_str());
    return out;
}

TEST(PdfWriter, StatesRemovedRedirectAndLengthObjects) {
    KOMPAX_REQUIRE_TOOL("qpdf");
    const std::string in = SimpleDoc("states.pdf");
    Doc d(in);
    ASSERT_TRUE(d.doc->IsOk());
    PdfWriterWritten out = WriteDoc(d, "states-out.pdf", [](PdfWriter& w) {
        // The thumbnail: its dictionary entry goes.
        w.SetFate(8, Removed, ObjFateReason::CatalogEdit);
        // Nothing there: a free entry (null).
        w.SetRedirect(7, 9, 0, ObjFateReason::Duplicate);
        PdfObject replaced;
        replaced.InitInt(42);
        w.SetReplaced(4, 0, replaced, ObjFateReason::CatalogEdit);
    });
    ASSERT_TRUE(out.ok);
    std::string text = PdfWriterReadFile(out.path);
    EXPECT_EQ(text.find("/Thumb"), std::string::npos);
    EXPECT_NE(text.find("/F1 9 0 R"), std::string::npos);
    EXPECT_NE(text.find("4 0 obj\n42\nendobj"), std::string::npos);
    EXPECT_EQ(text.compare(0, 9, "%PDF-1.4\n"), 0);
    EXPECT_EQ(text.substr(text.size() - 5), "%%EOF");
    int status = 0;
    Shell("qpdf --check " + out.path, &status);
    EXPECT_NE(status, 2);
    fs::remove(in);
    fs::remove(out.path);
}

ObjWriteOutcome BiggerImage(PdfWriter* w, int32_t num, int32_t gen, void* data) {
    const int n = *static_cast<int*>(data);
    std::string head = std::to_string(num) + " " + std::to_string(gen) + " obj\n<< /Length " +
                       std::to_string(n) + " >>\nstream\n";
    w->Put(head.data(), head.size());
    std::string body(size_t(n), 'x');
    w->Put(body.data(), body.size());
    w->Put("\nendstream\nendobj\n");
    ObjWriteOutcome outcome;
    outcome.bytes = n;
    outcome.reason = ObjFateReason::ImageRewrite;
    return outcome;
}

// Objects the table does not know keep their input generation instead of being lost.
TEST(PdfWriter, UnlistedObjectsKeepTheirGeneration) {
    KOMPAX_REQUIRE_TOOL("qpdf");
    std::string pdf = PdfWriterReadFile(SimpleDoc("gen-src.pdf"));
    fs::remove(TempPath("gen-src.pdf"));
    pdf.replace(pdf.find("1 0 obj"), 7, "1 2 obj");
    const size_t xref = pdf.find("xref\n");
    pdf.replace(pdf.find("00000 n", xref), 7, "00002 n");
    pdf.replace(pdf.find("/Root 1 0 R"), 11, "/Root 1 2 R");
    const std::string in = WriteTemp("gen.pdf", pdf);
    Doc d(in);
    ASSERT_TRUE(d.doc->IsOk());
    const std::string outPath = TempPath("gen-out.pdf");
    {
        PdfWriter w(d.doc.get(), &d.options);  // an empty table: every object copied
        ASSERT_TRUE(w.Write(outPath.c_str()));
    }
    EXPECT_NE(PdfWriterReadFile(outPath).find("1 2 obj"), std::string::npos);
    EXPECT_EQ(Shell("qpdf --show-npages " + outPath), "3\n");
    fs::remove(in);
    fs::remove(outPath);
}

TEST(PdfWriter, PreventGrowthFallsBackToInput) {
    const std::string in = SimpleDoc("growth.pdf");
    for (int delta : {0, 1}) {
        for (bool prevent : {true, false}) {
            Doc d(in);
            d.options.preventGrowth = prevent;
            d.options.recompressStreams = false;
            PdfObject content;
            d.doc->GetXRef()->Fetch(6, 0, &content);
            int n = content.GetStreamLengthEntry() + delta;
            content.Free();
            PdfWriterWritten out = WriteDoc(d, "growth-out.pdf", [&](PdfWriter& w) {
                w.SetCallback(6, BiggerImage, &n, ObjFateReason::ImageRewrite);
            });
            ASSERT_TRUE(out.ok);
            const bool kept =
                PdfWriterReadFile(out.path).find(std::string(size_t(n), 'x')) != std::string::npos;
            EXPECT_EQ(kept, delta == 0 || !prevent) << delta << prevent;
            fs::remove(out.path);
        }
    }
    fs::remove(in);
}

// An image whose soft mask has /Matte is held to PreventGrowth like any other: the pair never
// changes size, so the input form of one still matches the other.
TEST(PdfWriter, PreventGrowthHoldsForImagesWithMatteMasks) {
    const std::string content(300, 'c');
    const std::string mask(64, 'm');
    const std::string in = WriteTemp(
        "matte.pdf",
        MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
                 "/Resources << /XObject << /Im1 5 0 R >> >> >>",
                 "<< /Length 8 >>\nstream\n/Im1 Do \nendstream",
                 "<< /Type /XObject /Subtype /Image /Width 10 /Height 10 /ColorSpace /DeviceRGB "
                 "/BitsPerComponent 8 /SMask 6 0 R /Length " +
                     std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
                 "<< /Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray "
                 "/BitsPerComponent 8 /Matte [0 0 0] /Length " +
                     std::to_string(mask.size()) + " >>\nstream\n" + mask + "\nendstream"}));
    Doc d(in);
    ASSERT_TRUE(d.doc->IsOk());
    d.options.preventGrowth = true;
    d.options.recompressStreams = false;
    int image = int(content.size()) + 1;
    int matte = int(mask.size()) + 1;
    PdfWriterWritten out = WriteDoc(d, "matte-out.pdf", [&](PdfWriter& w) {
        w.SetCallback(5, BiggerImage, &image, ObjFateReason::ImageRewrite);
        w.SetCallback(6, BiggerImage, &matte, ObjFateReason::ImageRewrite);
    });
    ASSERT_TRUE(out.ok);
    const std::string text = PdfWriterReadFile(out.path);
    for (const auto& [bytes, old] : {std::make_pair(image, content), std::make_pair(matte, mask)}) {
        EXPECT_EQ(text.find(std::string(size_t(bytes), 'x')), std::string::npos);
        EXPECT_NE(text.find(old), std::string::npos);
    }
    fs::remove(out.path);
    fs::remove(in);
}

// What became of a callback's object is its fate: kept as rewritten, or copied with the
// reason the callback answered, "failed" when it gave none, or "grew" from the growth check. A
// run that asks for details is told the same in its log.
TEST(PdfWriter, CallbackOutcomesAreTheObjectsFate) {
    const std::string in = SimpleDoc("outcome.pdf");
    struct Script {
        int n;              // the answer; > 0: bytes of data written
        const char* noted;  // the reason the callback answers, or null
    };
    auto callback = [](PdfWriter* w, int32_t num, int32_t gen, void* data) {
        const Script& s = *static_cast<Script*>(data);
        ObjWriteOutcome outcome;
        if (s.n <= 0) {
            w->Put("partial");
            if (s.noted) {
                outcome.reason = ObjFateReason::ImageKept;
                outcome.detail = s.noted;
            }
        } else {
            int n = s.n;
            outcome = BiggerImage(w, num, gen, &n);
        }
        return outcome;
    };
    struct Case {
        int delta;  // the answer's length against the input's
        bool prevent;
        int answer;  // 0: the length, else this
        const char* noted;
        ObjEntryState state;
        ObjFateReason reason;
        std::string detail;  // "*": the input's length is filled in
        std::string logged;  // {new} and {old}: the lengths
    };
    const Case cases[] = {
        {0, true, 0, nullptr, Callback, ObjFateReason::ImageRewrite, "",
         "Rewrote obj 6: {new} bytes against the input's {old}"},
        {1, false, 0, nullptr, Callback, ObjFateReason::ImageRewrite, "",
         "Rewrote obj 6: {new} bytes against the input's {old}"},
        {1, true, 0, nullptr, Copy, ObjFateReason::ImageGrew, "*",
         "Kept obj 6 as it was: the new form had {new} bytes against the input's {old}"},
        {0, true, -1, nullptr, Copy, ObjFateReason::ImageRewriteFailed, "no object written",
         "Kept obj 6 as it was: no object written"},
        {0, false, -2, "colour space \"Lab\"", Copy, ObjFateReason::ImageKept,
         "colour space \"Lab\"", "Kept obj 6 as it was: colour space \"Lab\""},
    };
    EtsStatusCallbacks cb;
    cb.check = [](void*) { return 0; };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.delta) + " " + std::to_string(c.prevent) + " " +
                     std::to_string(c.answer));
        Doc d(in);
        d.options.preventGrowth = c.prevent;
        d.options.recompressStreams = false;
        d.options.verbose = true;
        d.options.callbacks = &cb;
        PdfObject content;
        d.doc->GetXRef()->Fetch(6, 0, &content);
        const int old = content.GetStreamLengthEntry();
        content.Free();
        Script script{c.answer ? c.answer : old + c.delta, c.noted};
        const std::string path = TempPath("outcome-out.pdf");
        PdfWriter w(d.doc.get(), &d.options);
        w.SetCallback(6, callback, &script, ObjFateReason::ImageRewrite);
        EtsLogCollector log;
        {
            EtsLogScope scope(log);
            ASSERT_TRUE(w.Write(path.c_str()));
        }
        const ObjEntry* e = w.FindEntry(6);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->state, c.state);
        EXPECT_EQ(e->reason, c.reason);
        const std::string detail =
            c.detail == "*"
                ? std::to_string(old + 1) + " bytes against the input's " + std::to_string(old)
                : c.detail;
        EXPECT_EQ(e->detail, detail);
        std::string logged = c.logged;
        for (const auto& [field, value] :
             {std::make_pair(std::string("{new}"), std::to_string(old + c.delta)),
              std::make_pair(std::string("{old}"), std::to_string(old))}) {
            const size_t at = logged.find(field);
            if (at != std::string::npos) logged.replace(at, field.size(), value);
        }
        ASSERT_EQ(log.messages.size(), 1u);
        EXPECT_EQ(log.messages[0].level, ETS_LOG_INFO);
        EXPECT_EQ(ets_log_render(log.messages[0]), logged);
        // The file holds what the fate says: the input's content or the callback's.
        const std::string text = PdfWriterReadFile(path);
        EXPECT_EQ(text.find("Hello") != std::string::npos, c.state == Copy);
        EXPECT_EQ(text.find("partial"), std::string::npos);
        fs::remove(path);

        // Without details asked for, the log hears nothing of it.
        Doc q(in);
        q.options.preventGrowth = c.prevent;
        q.options.recompressStreams = false;
        q.options.callbacks = &cb;
        PdfWriter quiet(q.doc.get(), &q.options);
        quiet.SetCallback(6, callback, &script, ObjFateReason::ImageRewrite);
        EtsLogCollector none;
        {
            EtsLogScope scope(none);
            ASSERT_TRUE(quiet.Write(path.c_str()));
        }
        EXPECT_TRUE(none.messages.empty());
        fs::remove(path);
    }
    fs::remove(in);
}

// An object written after others (a mask after its images) is held back until they have had
// their turn, wherever its number falls; its callback then sees what became of them: written
// anew, or copied back by the growth check or a failure, a merged object through the one it was
// merged into. Objects that await one another are all written still. Whatever the order, every
// object reads back from where the cross-reference table puts it.
TEST(PdfWriter, ObjectsWrittenAfterOthersSeeTheirOutcome) {
    const std::string digits = "0123456789";
    std::vector<std::string> bodies = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
    };
    for (int num = 4; num <= 8; ++num)
        bodies.push_back("<< /Length 10 >>\nstream\n" + digits + "\nendstream");
    const std::string in = WriteTemp("after.pdf", MakePdf(bodies));
    // Each callback object's script: the bytes it writes (more than 10 grow, 0 fails), the
    // objects it is written after, and what it saw of them.
    struct Script {
        Script(int b, std::vector<int32_t> a = {}) : bytes(b), after(std::move(a)) {}
        int bytes;
        std::vector<int32_t> after;
        std::string* order = nullptr;
    };
    auto callback = [](PdfWriter* w, int32_t num, int32_t gen, void* data) {
        Script& s = *static_cast<Script*>(data);
        *s.order += std::to_string(num);
        for (int32_t a : s.after) *s.order += w->WrittenAnew(a) ? "+" : "-";
        *s.order += " ";
        if (s.bytes <= 0) return ObjWriteOutcome();
        int n = s.bytes;
        return BiggerImage(w, num, gen, &n);
    };
    struct Case {
        const char* name;
        std::vector<std::pair<int, Script>> scripts;  // by object number
        int mergedFrom = 0;                           // redirected to 6 when set
        const char* order;                            // calls, each with what it saw
    };
    const Case cases[] = {
        {"after a later object written anew", {{4, {5, {6}}}, {6, {5}}}, 0, "6 4+ "},
        {"after a later object that grew", {{4, {5, {6}}}, {6, {20}}}, 0, "6 4- "},
        {"after a later object that failed", {{4, {5, {6}}}, {6, {0}}}, 0, "6 4- "},
        {"after an earlier object", {{8, {5, {6}}}, {6, {5}}}, 0, "6 8+ "},
        {"after two", {{4, {5, {8, 6}}}, {6, {5}}, {8, {20}}}, 0, "6 8 4-+ "},
        {"after a merged object", {{4, {5, {7}}}, {6, {5}}}, 7, "6 4+ "},
        {"after one another", {{4, {5, {6}}}, {6, {5, {4}}}}, 0, "4- 6+ "},
        {"after an object that is copied", {{4, {5, {5}}}}, 0, "4- "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Doc d(in);
        ASSERT_TRUE(d.doc->IsOk());
        d.options.preventGrowth = true;
        d.options.recompressStreams = false;
        std::string order;
        std::vector<std::pair<int, Script>> scripts = c.scripts;
        PdfWriterWritten out = WriteDoc(d, "after-out.pdf", [&](PdfWriter& w) {
            for (auto& [num, script] : scripts) {
                script.order = &order;
                w.SetCallback(num, callback, &script, ObjFateReason::ImageRewrite);
                w.SetWrittenAfter(num, script.after);
            }
            if (c.mergedFrom) w.SetRedirect(c.mergedFrom, 6, 0, ObjFateReason::Duplicate);
        });
        ASSERT_TRUE(out.ok);
        EXPECT_EQ(order, c.order);
        // Every object is where the table says, in the form its outcome says.
        Doc back(out.path);
        ASSERT_TRUE(back.doc->IsOk());
        for (int num = 4; num <= 8; ++num) {
            SCOPED_TRACE(num);
            if (num == c.mergedFrom) continue;
            std::string expect = digits;
            for (const auto& [n, script] : scripts) {
                if (n == num && script.bytes > 0 && script.bytes <= 10)
                    expect = std::string(size_t(script.bytes), 'x');
            }
            PdfObject obj;
            back.doc->GetXRef()->Fetch(num, 0, &obj);
            ASSERT_TRUE(obj.IsStream());
            std::string data;
            Stream* str = obj.GetStream();
            str->reset();
            uint8_t buf[64];
            for (int n; (n = str->ReadBlock(buf, int(sizeof(buf)))) > 0;)
                data.append(reinterpret_cast<const char*>(buf), size_t(n));
            str->close();
            obj.Free();
            EXPECT_EQ(data, expect);
        }
        if (HaveTool("qpdf")) {
            int status = 0;
            const std::string check = Shell("qpdf --check " + out.path, &status);
            EXPECT_EQ(WEXITSTATUS(status), 0) << check;
        }
        fs::remove(out.path);
    }
    fs::remove(in);
}

TEST(PdfWriter, ObjectsInObjectStreamsAreNeverLost) {
    KOMPAX_REQUIRE_TOOL("qpdf");
    const std::string plain = SimpleDoc("objstm-src.pdf");
    const std::string in = TempPath("objstm.pdf");
    Shell("qpdf --object-streams=generate " + plain + " " + in);
    Doc d(in);
    ASSERT_TRUE(d.doc->IsOk());
    // Find the font dictionary, which qpdf put in an object stream.
    int font = -1;
    for (int i = 1; i <= d.doc->GetXRef()->GetLast(); ++i) {
        const CrossRefEntry* e = d.doc->GetXRef()->GetEntry(i);
        if (!e || e->type != xrefEntryCompressed) continue;
        PdfObject o;
        d.doc->GetXRef()->Fetch(i, 0, &o);
        if (o.IsDict("Font")) font = i;
        o.Free();
    }
    ASSERT_GT(font, 0);
    d.options.writeXRefStream = true;
    PdfWriterWritten out = WriteDoc(d, "objstm-out.pdf", [&](PdfWriter& w) {
        PdfObject replaced;
        replaced.InitName("Replaced");
        w.SetReplaced(font, 0, replaced, ObjFateReason::CatalogEdit);
    });
    ASSERT_TRUE(out.ok);
    int status = 0;
    Shell("qpdf --check " + out.path, &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(
        Shell("qpdf --show-object=" + std::to_string(font) + " " + out.path).find("/Replaced"),
        std::string::npos);
    EXPECT_EQ(Shell("qpdf --show-npages " + out.path), "3\n");
    for (const auto& p : {plain, in, out.path}) fs::remove(p);
}

TEST(PdfWriter, EncryptionIsReadByQpdf) {
    KOMPAX_REQUIRE_TOOL("qpdf");
    const std::string in = SimpleDoc("enc.pdf");
    struct Case {
        int bits;
        uint32_t perms;
        const char* owner;
        const char* user;
        const char* expect;
    } cases[] = {
        {40, 0xFFFu, "own", nullptr, "R = 2\nP = -4\n"},
        {40, ETS_PERMIT_PRINT, "own", "usr", "R = 2\nP = -60\n"},
        {128, 0xFFFu, nullptr, nullptr, "R = 3\nP = -4\n"},
        {128, ETS_PERMIT_COPY | ETS_PERMIT_ACCESS, "own", "usr", "R = 3\nP = -3376\n"},
    };
    for (const Case& c : cases) {
        for (bool xrefStream : {false, true}) {
            Doc d(in);
            d.options.writeXRefStream = xrefStream;
            d.options.recompressStreams = true;
            d.options.recompressLevel = 6;
            PdfWriterWritten out = WriteDoc(d, "enc-out.pdf", [&](PdfWriter& w) {
                w.SetupEncryption(c.perms, c.bits, c.owner, c.user);
            });
            ASSERT_TRUE(out.ok);
            const std::string pw = std::string("--password=") + (c.user ? c.user : "");
            std::string shown = Shell("qpdf --show-encryption " + pw + " " + out.path);
            EXPECT_NE(shown.find(c.expect), std::string::npos) << shown;
            int status = 0;
            std::string check = Shell("qpdf --check " + pw + " " + out.path, &status);
            EXPECT_EQ(status, 0) << check;
            // The decrypted text is the input's.
            std::string decrypted = TempPath("dec.pdf");
            Shell("qpdf --qdf " + pw + " --decrypt " + out.path + " " + decrypted);
            EXPECT_NE(PdfWriterReadFile(decrypted).find("Hello \\(writer\\)"), std::string::npos);
            EXPECT_NE(Shell("qpdf --show-object=7 " + pw + " " + out.path).find("<7465787401>"),
                      std::string::npos);
            fs::remove(decrypted);
            fs::remove(out.path);
        }
    }
    fs::remove(in);
}

// An Indexed image whose 768-byte palette is a literal string, as producers write it: every
// byte as it is but the parentheses, the backslash and the carriage return.
std::string PalettePdf(std::string* palette) {
    palette->clear();
    for (int i = 0; i < 256; ++i) {
        palette->push_back(char(i));
        palette->push_back(char((i * 3) & 255));
        palette->push_back(char(255 - i));
    }
    std::string literal = "(";
    for (char c : *palette) {
        if (c == '\r') {
            literal += "\\r";
            continue;
        }
        if (c == '(' || c == ')' || c == '\\') literal += '\\';
        literal += c;
    }
    literal += ")";
    std::string pixels;
    for (int i = 0; i < 256; ++i) pixels += char(i);
    const std::string content = "q 160 0 0 160 20 20 cm /Im0 Do Q";
    return MakePdf(
        {
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
            "/Resources << /XObject << /Im0 5 0 R >> >> >>",
            "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                "\nendstream",
            "<< /Type /XObject /Subtype /Image /Width 16 /Height 16 /BitsPerComponent 8 "
            "/ColorSpace [/Indexed /DeviceRGB 255 " +
                literal + "] /Length 256 >>\nstream\n" + pixels + "\nendstream",
        },
        "/ID [<00112233445566778899AABBCCDDEEFF> <00112233445566778899AABBCCDDEEFF>] ");
}

// A palette is written no longer than it came in, plain or encrypted (where it is binary
// data), and reads back byte for byte; the image renders as before.
TEST(PdfWriter, PalettesKeepTheirLiteralForm) {
    KOMPAX_REQUIRE_TOOL("qpdf");
    KOMPAX_REQUIRE_TOOL("mutool");
    std::string palette;
    const std::string input = PalettePdf(&palette);
    const std::string in = WriteTemp("palette.pdf", input);
    const std::string want = TempPath("palette-in.ppm");
    Shell("mutool draw -q -r 72 -o " + want + " " + in + " 1");
    ASSERT_TRUE(fs::exists(want));
    size_t plainSize = 0;
    for (int bits : {0, 40, 128}) {
        SCOPED_TRACE("key bits " + std::to_string(bits));
        Doc d(in);
        ASSERT_TRUE(d.doc->IsOk());
        PdfWriterWritten out = WriteDoc(d, "palette-out.pdf", [&](PdfWriter& w) {
            if (bits) w.SetupEncryption(ETS_PERMIT_PRINT, bits, "owner", "open");
        });
        ASSERT_TRUE(out.ok);
        const size_t size = size_t(fs::file_size(out.path));
        if (bits == 0) {
            plainSize = size;
            EXPECT_LE(size, input.size());
        } else {
            // The encryption dictionary (170 bytes) more; a palette in hexadecimal would add
            // 770 more again.
            EXPECT_LT(size, input.size() + 250) << plainSize;
        }
        int status = 0;
        const std::string check = Shell("qpdf --check --password=open " + out.path, &status);
        EXPECT_EQ(status, 0) << check;
        const std::string got = TempPath("palette-out.ppm");
        Shell("mutool draw -q -r 72 -p open -o " + got + " " + out.path + " 1");
        EXPECT_EQ(PdfWriterReadFile(got), PdfWriterReadFile(want));
        fs::remove(got);
        // Our reader gives the palette's bytes back.
        ByteString password("open");
        PdfDocument reread(ByteString::CreateFromCString(out.path.c_str()), nullptr, &password);
        ASSERT_TRUE(reread.IsOk());
        PdfObject image, cs, lookup;
        reread.GetXRef()->Fetch(5, 0, &image);
        ASSERT_TRUE(image.IsStream());
        image.StreamGetDict()->Lookup("ColorSpace", &cs);
        ASSERT_TRUE(cs.IsArray());
        cs.ArrayGet(3, &lookup);
        ASSERT_TRUE(lookup.IsString());
        EXPECT_EQ(std::string(lookup.GetString()->Data(), size_t(lookup.GetString()->GetLength())),
                  palette);
        lookup.Free();
        cs.Free();
        image.Free();
        fs::remove(out.path);
    }
    fs::remove(want);
    fs::remove(in);
}

// Recompression never writes a truncated stream nor one larger than the stored data.
TEST(PdfWriter, RecompressionKeepsStoredBytesWhenItCannotHelp) {
    std::string noise;
    uint32_t x = 12345;
    for (int i = 0; i < 5000; ++i) {
        x = x * 1103515245u + 12345u;
        noise += char(x >> 24);
    }
    const std::string corrupt =
        "this is not deflate data at all, but long enough to be tried: " + std::string(200, 'z');
    std::string text(3000, 'a');
    std::vector<std::string> bodies = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [] /Count 0 >>",
        "<< /Length " + std::to_string(noise.size()) + " >>\nstream\n" + noise + "\nendstream",
        "<< /Length " + std::to_string(corrupt.size()) + " /Filter /FlateDecode >>\nstream\n" +
            corrupt + "\nendstream",
        "<< /Length 3 0 R >>\nstream\n" + text + "\nendstream",
    };
    // Object 5's length is object 3... make it a proper length object instead.
    bodies[4] = "<< /Length 6 0 R >>\nstream\n" + text + "\nendstream";
    bodies.push_back(std::to_string(text.size()));
    const std::string in = WriteTemp("recompress.pdf", MakePdf(bodies));
    Doc d(in);
    ASSERT_TRUE(d.doc->IsOk());
    d.options.recompressStreams = true;
    d.options.recompressLevel = 9;
    PdfWriterWritten out = WriteDoc(d, "recompress-out.pdf");
    ASSERT_TRUE(out.ok);
    const std::string written = PdfWriterReadFile(out.path);
    EXPECT_NE(written.find("<</Length 5000>>\nstream\n" + noise + "endstream"), std::string::npos);
    EXPECT_NE(written.find("/Filter/FlateDecode>>\nstream\n" + corrupt + "endstream"),
              std::string::npos);
    // The long run of "a" is deflated; its length object is no longer written.
    EXPECT_NE(written.find("5 0 obj\n<</Length "), std::string::npos);
    EXPECT_EQ(written.find("6 0 obj"), std::string::npos);
    EXPECT_EQ(written.find(text), std::string::npos);
    fs::remove(in);
    fs::remove(out.path);
}

// A file whose one object stream holds objects 4..403 (an array of references to the others,
// then 399 small dictionaries), indexed by a cross-reference stream.
std::string WideObjectStreamPdf() {
    const int count = 400;
    std::string header, body;
    std::string list = "[";
    for (int i = 5; i < 4 + count; ++i) list += std::to_string(i) + " 0 R ";
    list += "]";
    std::vector<std::string> objs = {list};
    for (int i = 1; i < count; ++i) objs.push_back("<< /Item " + std::to_string(i) + " >>");
    for (int i = 0; i < count; ++i) {
        header += std::to_string(4 + i) + " " + std::to_string(body.size()) + " ";
        body += objs[size_t(i)] + "\n";
    }
    std::string pdf = "%PDF-1.5\n";
    std::vector<size_t> offsets;
    offsets.push_back(pdf.size());
    pdf += "1 0 obj\n<< /Type /Catalog /Pages 2 0 R /Extra 4 0 R >>\nendobj\n";
    offsets.push_back(pdf.size());
    pdf += "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n";
    offsets.push_back(pdf.size());
    const std::string data = header + body;
    pdf += "3 0 obj\n<< /Type /ObjStm /N " + std::to_string(count) + " /First " +
           std::to_string(header.size()) + " /Length " + std::to_string(data.size()) +
           " >>\nstream\n" + data + "\nendstream\nendobj\n";
    const size_t x = pdf.size();
    const int size = 4 + count + 1;
    std::string rows;
    auto row = [&](int type, uint32_t f2, int f3) {
        rows += char(type);
        for (int b = 3; b >= 0; --b) rows += char((f2 >> (8 * b)) & 255);
        rows += char((f3 >> 8) & 255);
        rows += char(f3 & 255);
    };
    row(0, 0, 65535);
    for (size_t o : offsets) row(1, uint32_t(o), 0);
    for (int i = 0; i < count; ++i) row(2, 3, i);
    row(1, uint32_t(x), 0);
    pdf += std::to_string(size - 1) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(size) +
           " /W [1 4 2] /Root 1 0 R /Length " + std::to_string(rows.size()) + " >>\nstream\n" +
           rows + "\nendstream\nendobj\nstartxref\n" + std::to_string(x) + "\n%%EOF\n";
    return pdf;
}

// With a cross-reference stream, the objects of an input object stream are packed again into
// object streams of the writer's own, at most a few hundred each, whether one of them changed
// or not. A classic table, for readers that know no object streams, has every object in the
// open. Nothing is lost either way.
TEST(PdfWriter, InputObjectStreamsArePackedOnlyWithAnXRefStream) {
    KOMPAX_REQUIRE_TOOL("qpdf");
    const std::string in = WriteTemp("wide.pdf", WideObjectStreamPdf());
    for (bool change : {false, true}) {
        for (bool xrefStream : {false, true}) {
            SCOPED_TRACE(std::string(change ? "changed" : "unchanged") +
                         (xrefStream ? ", stream" : ", classic"));
            Doc d(in);
            ASSERT_TRUE(d.doc->IsOk());
            ASSERT_EQ(d.doc->GetXRef()->GetEntry(403)->type, xrefEntryCompressed);
            d.options.writeXRefStream = xrefStream;
            PdfWriterWritten out = WriteDoc(d, "wide-out.pdf", [&](PdfWriter& w) {
                if (change) w.SetFate(300, Removed, ObjFateReason::CatalogEdit);
            });
            ASSERT_TRUE(out.ok);
            int status = 0;
            std::string check = Shell("qpdf --check " + out.path, &status);
            EXPECT_EQ(status, 0) << check;
            const std::string text = PdfWriterReadFile(out.path);
            EXPECT_EQ(text.rfind("%PDF-1.5", 0), 0u);
            EXPECT_EQ(text.find("/Type/XRef") != std::string::npos, xrefStream);
            EXPECT_EQ(text.find("\nxref\n") == std::string::npos, xrefStream);
            // 402 objects (401 after the change): in three object streams of at most 200, or
            // none.
            const std::string xrefText = Shell("qpdf --show-xref " + out.path);
            size_t packed = 0;
            for (size_t at = 0; (at = xrefText.find("compressed; stream", at)) != std::string::npos;
                 ++at) {
                ++packed;
            }
            EXPECT_EQ(packed, !xrefStream ? 0u : change ? 401u : 402u) << xrefText;
            size_t streams = 0;
            for (size_t at = 0; (at = text.find("/Type/ObjStm", at)) != std::string::npos; ++at) {
                EXPECT_LE(std::atoi(text.c_str() + at + 15), 200);
                ++streams;
            }
            EXPECT_EQ(streams, xrefStream ? 3u : 0u);
            EXPECT_NE(Shell("qpdf --show-object=403 " + out.path).find("/Item 399"),
                      std::string::npos);
            EXPECT_EQ(
                Shell("qpdf --show-object=300 " + out.path).find("/Item") == std::string::npos,
                change);
            if (xrefStream) {
                EXPECT_LT(text.size(), WideObjectStreamPdf().size());
            }
            fs::remove(out.path);
        }
    }
    fs::remove(in);
}

// With a cross-reference stream, the non-stream objects of generation 0 go into object streams;
// streams, objects of a later generation and the encryption dictionary stay outside, and the
// strings inside object streams are encrypted with the object stream, not on their own.
TEST(PdfWriter, ObjectStreamsOfItsOwnAndTheirEncryption) {
    KOMPAX_REQUIRE_TOOL("qpdf");
    KOMPAX_REQUIRE_TOOL("mutool");
    // SimpleDoc with its thumbnail array (object 8) at generation 2.
    std::string bytes = PdfWriterReadFile(SimpleDoc("own-objstm-src.pdf"));
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"\n8 0 obj", "\n8 2 obj"},
                                   {"/Thumb 8 0 R", "/Thumb 8 2 R"}}) {
        bytes.replace(bytes.find(from), from.size(), to);
    }
    const size_t row = bytes.find("xref\n0 9\n") + 9 + 20 * 8 + 11;  // entry 8, its generation
    bytes.replace(row, 5, "00002");
    const std::string in = WriteTemp("own-objstm.pdf", bytes);
    std::string reference;
    for (int bits : {0, 40, 128}) {
        Doc d(in);
        d.options.writeXRefStream = true;
        d.options.recompressStreams = true;
        d.options.recompressLevel = 9;
        PdfWriterWritten out = WriteDoc(d, "own-objstm-out.pdf", [&](PdfWriter& w) {
            if (bits) w.SetupEncryption(0xFFFu, bits, "own", nullptr);
        });
        ASSERT_TRUE(out.ok);
        int status = 0;
        std::string check = Shell("qpdf --check " + out.path, &status);
        EXPECT_EQ(status, 0) << bits << "\n" << check;
        const std::string xrefText = Shell("qpdf --show-xref " + out.path);
        auto kind = [&](int num) {
            const std::string key = std::to_string(num) + "/";
            const size_t at = xrefText.find("\n" + key);
            const size_t from = at == std::string::npos ? xrefText.find(key) : at + 1;
            if (from == std::string::npos) return std::string();
            return xrefText.substr(from, xrefText.find('\n', from) - from);
        };
        for (int num : {1, 2, 3, 4, 5, 7}) {
            EXPECT_NE(kind(num).find("compressed"), std::string::npos) << bits << " " << num;
            EXPECT_EQ(kind(num).find("uncompressed"), std::string::npos) << bits << " " << num;
        }
        EXPECT_NE(kind(8).find("uncompressed"), std::string::npos) << xrefText;  // generation 2
        EXPECT_NE(kind(6).find("uncompressed"), std::string::npos) << xrefText;  // a stream
        if (bits) {
            EXPECT_NE(kind(9).find("uncompressed"), std::string::npos) << xrefText;  // /Encrypt
        }
        // The font's string reads back as written, whatever the encryption.
        EXPECT_NE(Shell("qpdf --show-object=7 " + out.path).find("<7465787401>"), std::string::npos)
            << bits;
        const std::string page = Shell("mutool draw -q -r 36 -F pgm -o - " + out.path);
        if (bits == 0) {
            reference = page;
            EXPECT_FALSE(reference.empty());
        } else {
            EXPECT_TRUE(page == reference) << bits;
        }
        fs::remove(out.path);
    }
    fs::remove(in);
}

// A damaged object whose array and dictionary hold streams (their "stream" keyword where a
// value belongs): a stream exists only as a whole object, so they are written as null and
// the object stays readable.
TEST(PdfWriter, StreamsInsideValuesAreWrittenAsNull) {
    KOMPAX_REQUIRE_TOOL("qpdf");
    const std::string in = WriteTemp(
        "nested.pdf",
        MakePdf({"<< /Type /Catalog /Pages 2 0 R /Extra 4 0 R >>",
                 "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>",
                 "<< /A [1 2 << /Length 3 >>\nstream\nabc\nendstream\n] /B << /C << /Length 3 "
                 ">>\nstream\nxyz\nendstream\n>> >>"}));
    Doc d(in);
    ASSERT_TRUE(d.doc->IsOk());
    PdfWriterWritten out = WriteDoc(d, "nested-out.pdf");
    ASSERT_TRUE(out.ok);
    EXPECT_NE(PdfWriterReadFile(out.path).find("4 0 obj\n<</A[1 2 null]/B<</C null>>>>"),
              std::string::npos)
        << PdfWriterReadFile(out.path);
    int status = 0;
    const std::string check = Shell("qpdf --check " + out.path, &status);
    EXPECT_EQ(status, 0) << check;
    fs::remove(in);
    fs::remove(out.path);
}

// References to objects the input does not have (beyond its table) still name no object in
// the output: written as they stood, they named the object streams, the cross-reference stream
// or the encryption dictionary that the writer numbers after the input's objects.
TEST(PdfWriter, ReferencesToMissingObjectsNameNoObject) {
    KOMPAX_REQUIRE_TOOL("qpdf");
    KOMPAX_REQUIRE_TOOL("mutool");
    const std::string content = "0 0 1 rg 20 20 160 160 re f";
    const std::string in = WriteTemp(
        "dangling.pdf",
        MakePdf({"<< /Type /Catalog /Pages 2 0 R /Outlines 5 0 R /Extra [7 0 R 1 0 R] >>",
                 "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>",
                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
                 "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                     "\nendstream"}));
    const std::string reference = Shell("mutool draw -q -r 36 -F pgm -o - " + in + " 1");
    ASSERT_FALSE(reference.empty());
    // qpdf warns of the missing page, in the input as in the outputs (status 3), and finds
    // no error.
    int inputStatus = 0;
    Shell("qpdf --check " + in, &inputStatus);
    ASSERT_EQ(inputStatus, 3);
    // The number a reference in `text` after `before` names.
    auto named = [](const std::string& text, const std::string& before) {
        const size_t at = text.find(before);
        return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + before.size());
    };
    for (const bool xrefStream : {false, true}) {
        for (const int bits : {0, 128}) {
            Doc d(in);
            ASSERT_TRUE(d.doc->IsOk());
            d.options.writeXRefStream = xrefStream;
            PdfWriterWritten out = WriteDoc(d, "dangling-out.pdf", [&](PdfWriter& w) {
                if (bits) w.SetupEncryption(0xFFFu, bits, "owner", nullptr);
            });
            ASSERT_TRUE(out.ok);
            const std::string where = std::to_string(xrefStream) + " " + std::to_string(bits);
            int status = 0;
            const std::string check = Shell("qpdf --check " + out.path + " 2>&1", &status);
            EXPECT_EQ(status, inputStatus) << where << "\n" << check;
            // A dictionary's entry is left out; an array's item names an unused number.
            const std::string catalog = Shell("qpdf --show-object=1 " + out.path);
            EXPECT_EQ(catalog.find("/Outlines"), std::string::npos) << where << " " << catalog;
            const std::string pages = Shell("qpdf --show-object=2 " + out.path);
            for (const int num : {named(catalog, "/Extra [ "), named(pages, "/Kids [ 3 0 R "),
                                  named(catalog, "/Encrypt ")}) {
                if (num < 0) continue;
                EXPECT_EQ(Shell("qpdf --show-object=" + std::to_string(num) + " " + out.path +
                                " 2>/dev/null"),
                          "null\n")
                    << where << " " << num << "\n"
                    << catalog << pages;
            }
            EXPECT_GT(named(catalog, "/Extra [ "), 0) << catalog;
            EXPECT_GT(named(pages, "/Kids [ 3 0 R "), 0) << pages;
            EXPECT_TRUE(Shell("mutool draw -q -r 36 -F pgm -o - " + out.path + " 1") == reference)
                << where;
            fs::remove(out.path);
        }
    }
    fs::remove(in);
}

TEST(PdfWriter, ProgressRisesToOneAndBeginEndPair) {
    const std::string in = SimpleDoc("progress.pdf");
    Doc d(in);
    struct Seen {
        std::vector<double> progress;
        int begin = 0, end = 0;
    } seen;
    EtsStatusCallbacks cb;
    cb.user = &seen;
    cb.begin = [](void* u) { return ++static_cast<Seen*>(u)->begin, 0; };
    cb.end = [](void* u) { return ++static_cast<Seen*>(u)->end, 0; };
    cb.progress = [](void* u, double f) {
        static_cast<Seen*>(u)->progress.push_back(f);
        return 0;
    };
    d.options.callbacks = &cb;
    PdfWriterWritten out = WriteDoc(d, "progress-out.pdf");
    ASSERT_TRUE(out.ok);
    EXPECT_EQ(seen.begin, 1);
    EXPECT_EQ(seen.end, 1);
    ASSERT_GE(seen.progress.size(), 2u);
    EXPECT_TRUE(std::is_sorted(seen.progress.begin(), seen.progress.end()));
    EXPECT_GE(seen.progress.front(), 0.01);
    EXPECT_EQ(seen.progress.back(), 1.0);
    fs::remove(in);
    fs::remove(out.path);
}

TEST(PdfWriter, CancelledWriteLeavesNoFile) {
    const std::string in = SimpleDoc("cancel.pdf");
    Doc d(in);
    EtsStatusCallbacks cb;
    cb.progress = [](void*, double) { return 1; };
    d.options.callbacks = &cb;
    PdfWriterWritten out = WriteDoc(d, "cancel-out.pdf");
    EXPECT_FALSE(out.ok);
    EXPECT_FALSE(fs::exists(out.path));
    fs::remove(in);
}

TEST(PdfWriter, FullFileSystemFailsAndRemovesOutput) {
    // Large enough that the writer's buffer reaches the limit before the end.
    std::string big;
    for (int i = 0; i < 20000; ++i) big += std::to_string(i) + " 0 0 RG 1 2 m 3 4 l S\n";
    std::vector<std::string> bodies = {
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
        "<< /Length " + std::to_string(big.size()) + " >>\nstream\n" + big + "\nendstream"};
    const std::string in = WriteTemp("full.pdf", MakePdf(bodies));
    const std::string outPath = TempPath("full-out.pdf");
    fs::remove(outPath);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{65536, 65536};
        setrlimit(RLIMIT_FSIZE, &limit);
        Doc d(in);
        d.options.recompressStreams = false;
        PdfWriter w(d.doc.get(), &d.options);
        _exit(w.Write(outPath.c_str()) ? 0 : 4);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 4);
    EXPECT_FALSE(fs::exists(outPath));
    fs::remove(in);
}

// Every object copied, in both cross-reference forms, with and without recompression: qpdf
// finds no error the input did not have, the page count stays, and a few files render the
// same as their input at 72 dpi.
// Streams longer than the writer keeps in memory go out in a second pass through fixed
// buffers, recompressed or stored, encrypted or not: qpdf reads back the same data.
TEST(PdfWriter, LongStreamsAreWrittenInASecondPass) {
    KOMPAX_REQUIRE_TOOL("qpdf");
    // 12 MiB of digits (deflates to about half: still more than is kept in memory) and
    // 6 MiB of noise (does not deflate: the stored form is copied).
    std::string digits, noise;
    uint32_t x = 12345;
    for (int i = 0; i < (12 << 20); ++i) {
        x = x * 1103515245u + 12345u;
        digits += char('0' + (x >> 16) % 10);
    }
    for (int i = 0; i < (6 << 20); ++i) {
        x = x * 1103515245u + 12345u;
        noise += char(x >> 24);
    }
    std::vector<std::string> bodies = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Digits 4 0 R /Noise 5 0 R >>",
        "<< /Length " + std::to_string(digits.size()) + " >>\nstream\n" + digits + "\nendstream",
        "<< /Length " + std::to_string(noise.size()) + " >>\nstream\n" + noise + "\nendstream",
    };
    const std::string in = WriteTemp("long.pdf", MakePdf(bodies));
    for (int bits : {0, 128}) {
        SCOPED_TRACE(bits ? "encrypted" : "plain");
        Doc d(in);
        d.options.recompressStreams = true;
        d.options.recompressLevel = 6;
        PdfWriterWritten out = WriteDoc(d, "long-out.pdf", [&](PdfWriter& w) {
            if (bits) w.SetupEncryption(ETS_PERMIT_PRINT, bits, "owner", "open");
        });
        ASSERT_TRUE(out.ok);
        const std::string pw = bits ? " --password=open " : " ";
        const std::string d4 = TempPath("d4"), d5 = TempPath("d5");
        Shell("qpdf" + pw + "--show-object=4 --filtered-stream-data " + out.path + " > " + d4);
        Shell("qpdf" + pw + "--show-object=5 --filtered-stream-data " + out.path + " > " + d5);
        EXPECT_TRUE(PdfWriterReadFile(d4) == digits);
        EXPECT_TRUE(PdfWriterReadFile(d5) == noise);
        const std::string dict4 = Shell("qpdf" + pw + "--show-object=4 " + out.path);
        const std::string dict5 = Shell("qpdf" + pw + "--show-object=5 " + out.path);
        EXPECT_NE(dict4.find("/FlateDecode"), std::string::npos) << dict4;
        EXPECT_EQ(dict5.find("/Filter"), std::string::npos) << dict5;
        fs::remove(out.path);
    }
}

// A file whose numbers jump from 3 to 60000, listed in two subsections of its own table.
std::string SparseDoc(const std::string& name) {
    const std::vector<std::pair<int, std::string>> objects = {
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3,
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << /F1 "
         "60000 0 R >> >> >>"},
        {60000, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
    };
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (const auto& o : objects) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(o.first) + " 0 obj\n" + o.second + "\nendobj\n";
    }
    const size_t x = pdf.size();
    pdf += "xref\n0 4\n0000000000 65535 f \n";
    char line[32];
    for (size_t i = 0; i < 3; ++i) {
        std::snprintf(line, sizeof(line), "%010zu 00000 n \n", offsets[i]);
        pdf += line;
    }
    std::snprintf(line, sizeof(line), "%010zu 00000 n \n", offsets[3]);
    pdf += std::string("60000 1\n") + line;
    pdf += "trailer\n<< /Size 60001 /Root 1 0 R >>\nstartxref\n" + std::to_string(x) + "\n%%EOF\n";
    return WriteTemp(name, pdf);
}

// Sparse numbering costs nothing: only the numbers in use are listed, in both forms, and
// the result reads back (our reader and qpdf).
TEST(PdfWriter, SparseNumbersListOnlyWhatIsUsed) {
    KOMPAX_REQUIRE_TOOL("qpdf");
    const std::string in = SparseDoc("sparse.pdf");
    for (bool stream : {false, true}) {
        SCOPED_TRACE(stream ? "cross-reference stream" : "classic table");
        Doc d(in);
        ASSERT_TRUE(d.doc->IsOk());
        d.options.writeXRefStream = stream;
        PdfWriterWritten out = WriteDoc(d, stream ? "sparse-stm.pdf" : "sparse-classic.pdf");
        ASSERT_TRUE(out.ok);
        const std::string text = PdfWriterReadFile(out.path);
        EXPECT_LT(text.size(), 2000u);
        if (!stream) {
            EXPECT_NE(text.find("xref\n0 4\n0000000000 65535 f \n"), std::string::npos);
            EXPECT_NE(text.find("\n60000 1\n"), std::string::npos);
            EXPECT_NE(text.find("/Size 60001"), std::string::npos);
        } else {
            // Objects 1-3 and 60000 in an object stream (60001), then the cross-reference stream.
            EXPECT_NE(text.find("/Index[0 4 60000 3]"), std::string::npos) << text;
        }
        int status = 0;
        const std::string check = Shell("qpdf --check " + out.path, &status);
        EXPECT_EQ(status, 0) << check;
        Doc back(out.path);
        ASSERT_TRUE(back.doc->IsOk());
        PdfObject font;
        back.doc->GetXRef()->Fetch(60000, 0, &font);
        EXPECT_TRUE(font.IsDict("Font"));
        font.Free();
    }
}

std::time_t WriterNow() {
    return 1700000000;
}
unsigned WriterSerial() {
    return 7;
}

// With the identifier's clock and counter fixed, two writes of one input are the same bytes;
// without, the second identifier differs.
TEST(PdfWriter, FixedIdentifierSourceMakesOutputsRepeatable) {
    const std::string in = SimpleDoc("repeat.pdf");
    static const FileIdSource fixed{WriterNow, WriterSerial};
    auto writeOnce = [&](const char* name, const FileIdSource* ids) {
        Doc d(in);
        d.options.fileIdSource = ids;
        d.options.recompressStreams = true;
        d.options.recompressLevel = 9;
        PdfWriterWritten out = WriteDoc(d, name);
        EXPECT_TRUE(out.ok);
        return PdfWriterReadFile(out.path);
    };
    const std::string a = writeOnce("repeat-a.pdf", &fixed);
    const std::string b = writeOnce("repeat-b.pdf", &fixed);
    const std::string c = writeOnce("repeat-c.pdf", nullptr);
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(a.size(), c.size());
}

// A file updated twice, each revision's trailer with an /ID of its own (first byte 1, 2, 3):
// the output keeps the newest first identifier, and the older ones, which the reader adds to
// the trailer under a key of their own, are not written.
TEST(PdfWriter, OlderIdentifiersAreNotWritten) {
    KOMPAX_REQUIRE_TOOL("qpdf");
    std::string pdf =
        MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"},
                "/ID [<01> <01>] ");
    for (int k = 2; k <= 3; ++k) {
        const size_t prev = size_t(std::atol(pdf.c_str() + pdf.rfind("startxref\n") + 10));
        const size_t at = pdf.size();
        pdf += "3 0 obj\n(revision " + std::to_string(k) + ")\nendobj\n";
        const size_t x = pdf.size();
        char entry[32];
        std::snprintf(entry, sizeof(entry), "%010zu 00000 n \n", at);
        pdf += std::string("xref\n3 1\n") + entry + "trailer\n<< /Size 4 /Root 1 0 R /Prev " +
               std::to_string(prev) + " /ID [<0" + std::to_string(k) + "> <0" + std::to_string(k) +
               ">] >>\nstartxref\n" + std::to_string(x) + "\n%%EOF\n";
    }
    const std::string in = WriteTemp("updated.pdf", pdf);
    Doc d(in);
    ASSERT_TRUE(d.doc->IsOk());
    ASSERT_TRUE(d.doc->GetXRef()->GetTrailerDict()->GetDict()->FindEntry("ID<#1>"));
    PdfWriterWritten out = WriteDoc(d, "updated-out.pdf");
    ASSERT_TRUE(out.ok);
    const std::string text = PdfWriterReadFile(out.path);
    EXPECT_EQ(text.find("/ID#3C"), std::string::npos);
    EXPECT_NE(text.find("/ID[<03>"), std::string::npos);
    int status = 0;
    const std::string check = Shell("qpdf --check " + out.path, &status);
    EXPECT_EQ(status, 0) << check;
    fs::remove(out.path);
    fs::remove(in);
}

// Every fate goes through the table's setters with its reason; a replacement is freed when
// the fate changes again, and a taken entry comes back whole.
TEST(PdfWriter, FatesCarryTheirReason) {
    PdfWriter w;
    PdfObject replacement;
    replacement.InitString(ByteString::CreateFromCString("new"));
    w.SetReplaced(5, 2, replacement, ObjFateReason::CatalogEdit);
    ASSERT_NE(w.FindEntry(5), nullptr);
    EXPECT_EQ(w.StateOf(5), Replaced);
    EXPECT_EQ(w.GenOf(5), 2);
    ObjEntry taken = w.TakeEntry(5);
    EXPECT_EQ(w.StateOf(5), Copy);
    EXPECT_EQ(taken.state, Replaced);
    EXPECT_TRUE(taken.replacement.IsString());
    w.SetFate(5, Removed, ObjFateReason::Unused);
    EXPECT_EQ(w.FindEntry(5)->reason, ObjFateReason::Unused);
    w.PutEntry(5, std::move(taken));
    EXPECT_EQ(w.StateOf(5), Replaced);
    EXPECT_EQ(w.FindEntry(5)->reason, ObjFateReason::CatalogEdit);
    w.SetRedirect(5, 9, 0, ObjFateReason::Duplicate);  // frees the replacement (ASan checks)
    EXPECT_EQ(w.StateOf(5), Redirect);
    EXPECT_EQ(w.FindEntry(5)->redirectNum, 9);
    EXPECT_EQ(w.StateOf(6), Copy);
    EXPECT_EQ(w.FindEntry(6), nullptr);
}

TEST(PdfWriterCorpus, CopiesCheckAndRender) {
    const fs::path corpus = KOMPAX_CORPUS_DIR;
    KOMPAX_REQUIRE_CORPUS();
    KOMPAX_REQUIRE_TOOL("qpdf");
    KOMPAX_REQUIRE_TOOL("mutool");
    const bool mutool = true;
    std::ifstream manifest(corpus / "MANIFEST.tsv");
    std::string line;
    std::vector<std::pair<std::string, long>> files;
    std::getline(manifest, line);
    while (std::getline(manifest, line)) {
        std::stringstream fields(line);
        std::string path, bytes, source, features, check;
        std::getline(fields, path, '\t');
        std::getline(fields, bytes, '\t');
        std::getline(fields, source, '\t');
        std::getline(fields, features, '\t');
        std::getline(fields, check, '\t');
        long size = std::atol(bytes.c_str());
        if (check == "ok" && size < 3000000) files.emplace_back(path, size);
    }
    // A fixed spread: every eighth file.
    std::vector<std::string> sample;
    for (size_t i = 0; i < files.size(); i += 8) sample.push_back(files[i].first);
    int rendered = 0, copied = 0;
    for (size_t k = 0; k < sample.size(); ++k) {
        const std::string in = (corpus / sample[k]).string();
        const int variant = int(k % 4);
        Doc d(in);
        if (!d.doc->IsOk()) continue;
        d.options.writeXRefStream = (variant & 1) != 0;
        d.options.recompressStreams = (variant & 2) != 0;
        d.options.recompressLevel = 6;
        PdfWriterWritten out = WriteDoc(d, "corpus-out.pdf", [&](PdfWriter& w) {
            PdfObject encrypt;
            d.doc->GetXRef()->GetTrailerDict()->DictLookupNoFetch("Encrypt", &encrypt);
            if (encrypt.IsRef())
                w.SetFate(encrypt.GetRefNum(), Removed, ObjFateReason::InputEncryption);
            encrypt.Free();
        });
        ASSERT_TRUE(out.ok) << in;
        ++copied;
        int inStatus = 0, outStatus = 0;
        Shell("qpdf --check '" + in + "'", &inStatus);
        std::string check = Shell("qpdf --check " + out.path, &outStatus);
        if (inStatus != 2) {
            EXPECT_NE(outStatus, 2) << in << " variant " << variant << check;
        }
        EXPECT_EQ(Shell("qpdf --show-npages '" + in + "'"), Shell("qpdf --show-npages " + out.path))
            << in;
        if (mutool && k % 5 == 0) {
            const std::string a = TempPath("ra.ppm"), b = TempPath("rb.ppm");
            Shell("mutool draw -q -r 72 -o " + a + " '" + in + "' 1");
            Shell("mutool draw -q -r 72 -o " + b + " " + out.path + " 1");
            if (fs::exists(a)) {
                EXPECT_EQ(PdfWriterReadFile(a), PdfWriterReadFile(b))
                    << in << " variant " << variant;
                ++rendered;
                // The same copy encrypted renders the same with its open password.
                Doc e(in);
                e.options.writeXRefStream = d.options.writeXRefStream;
                const int bits = (k / 5) % 2 ? 128 : 40;
                PdfWriterWritten enc = WriteDoc(e, "corpus-enc.pdf", [&](PdfWriter& w) {
                    PdfObject encrypt;
                    e.doc->GetXRef()->GetTrailerDict()->DictLookupNoFetch("Encrypt", &encrypt);
                    if (encrypt.IsRef())
                        w.SetFate(encrypt.GetRefNum(), Removed, ObjFateReason::InputEncryption);
                    encrypt.Free();
                    w.SetupEncryption(ETS_PERMIT_PRINT, bits, "owner", "open");
                });
                ASSERT_TRUE(enc.ok);
                const std::string c = TempPath("rc.ppm");
                Shell("mutool draw -q -r 72 -p open -o " + c + " " + enc.path + " 1");
                EXPECT_EQ(PdfWriterReadFile(a), PdfWriterReadFile(c))
                    << in << " encrypted " << bits;
                int encStatus = 0;
                Shell("qpdf --check --password=open " + enc.path, &encStatus);
                if (inStatus != 2) {
                    EXPECT_NE(encStatus, 2) << in << " encrypted " << bits;
                }
                fs::remove(c);
                fs::remove(enc.path);
            }
            fs::remove(a);
            fs::remove(b);
        }
        fs::remove(out.path);
    }
    EXPECT_GT(copied, 0);
    std::printf("copied %d corpus files, compared %d renderings\n", copied, rendered);
}

}  // namespace
