// The processing phase over documents made here: removals asked by the options checked on the
// output with qpdf, objects that kept content still uses surviving a removal that reaches
// them, fonts, and duplicate images merged only when they look the same.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/EtsEngine.h"
#include "engine/EtsLibrarySteps.h"
#include "engine/EtsScanPhase.h"
#include "engine/base/EtsLog.h"
#include "engine/base/EtsResult.h"
#include "engine/decisions/EtsCatalogEdits.h"
#include "engine/decisions/EtsDecisions.h"
#include "engine/decisions/EtsDuplicates.h"
#include "engine/options/EtsOptionTable.h"
#include "engine/options/EtsTagSet.h"
#include "engine/scan/EtsObjectInfo.h"
#include "engine/writer/PdfWriter.h"
#include "pdf/core/ByteString.h"
#include "pdf/core/CrossRefTable.h"
#include "pdf/core/PdfDocument.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/EtsTestPdf.h"
#include "tests/support/KompaxTest.h"
#include "tests/support/ShellCommand.h"

namespace {

using enginetest::SetDeleter;

using kompax_test::ShellQuiet;

// Lines "obj N", "key N /Key" and "val N /Key value" for every object of a file, from
// qpdf's JSON.
std::string Summary(const std::string& path) {
    // Python for qpdf's JSON (version 2): each top-level key "obj:N G R" gives N from its first
    // word. A stream's keys come from its "dict". Only values that are JSON strings, such as
    // names, get a "val" line; nested dictionaries and arrays get just a "key" line.
    const std::string script =
        "import json,sys\n"
        "d=json.load(sys.stdin)\n"
        "for k,v in d['qpdf'][1].items():\n"
        "  if not k.startswith('obj:'): continue\n"
        "  n=k.split()[0][4:]\n"
        "  t=v['value'] if 'value' in v else v.get('stream',{}).get('dict')\n"
        "  print('obj',n)\n"
        "  if isinstance(t,dict):\n"
        "    for kk,vv in t.items():\n"
        "      print('key',n,kk)\n"
        "      if isinstance(vv,str): print('val',n,kk,vv)\n";
    // The script goes to a temporary file because stdin of python3 is already taken by the qpdf
    // pipe.
    const std::string scriptPath = EtsTestPdf::TempPath("summary.py");
    FILE* f = std::fopen(scriptPath.c_str(), "w");
    std::fputs(script.c_str(), f);
    std::fclose(f);
    // Both paths are wrapped in single quotes for the shell, so a path must not itself contain a
    // single quote.
    std::string out =
        ShellQuiet("qpdf --json=2 --json-key=qpdf '" + path + "' | python3 '" + scriptPath + "'");
    std::remove(scriptPath.c_str());
    // The leading newline lets the first line be found by DecisionsHas, which looks for a newline
    // on both sides.
    return "\n" + out;
}

// Matches whole lines only: "obj 1" does not match inside "obj 12" because the newline must follow
// right after the 1.
bool DecisionsHas(const std::string& summary, const std::string& line) {
    return summary.find("\n" + line + "\n") != std::string::npos;
}

// Status check that only counts its calls in the int behind user; the tests compare that count
// after a run.
int CountCheck(void* user) {
    ++*static_cast<int*>(user);
    return 0;
}

// Runs the whole optimizer on a file with the given tags put over the option table's defaults. A
// failing put is reported but does not stop the run. Log lines go to the caller's collector, or to
// a local one that is thrown away.
int DecisionsOptimize(const std::string& in, const std::string& out,
                      const std::vector<std::pair<std::string, std::string>>& tags,
                      EtsLogCollector* log = nullptr) {
    // SetDeleter frees the tag set on every return path, including after ets_optimize.
    std::unique_ptr<EtsTagSet, SetDeleter> set(etsopt_initialize(ets_option_table(), 0));
    for (const auto& t : tags)
        EXPECT_EQ(etsopt_put(set.get(), t.first.c_str(), t.second.c_str()), 0);
    int checks = 0;
    EtsStatusCallbacks cb;
    cb.user = &checks;
    cb.check = CountCheck;
    // cb and checks live on this stack frame, so they stay valid for the whole ets_optimize call
    // below.
    EXPECT_EQ(etsopt_put_pointer(set.get(), "StatusCallbacks", &cb), 0);
    EtsLogCollector own;
    // Log output is routed to the chosen collector only while this scope is alive, which covers
    // ets_optimize.
    EtsLogScope scope(log ? *log : own);
    return ets_optimize(in.c_str(), out.c_str(), nullptr, nullptr, set.get());
}

// Sets every downsample and encode option for color, gray and mono images to false; tests start
// from a copy of this list and append their own tags.
const std::vector<std::pair<std::string, std::string>> kNoImages = {
    {"DownsampleColorImages", "false"}, {"EncodeColorImages", "false"},
    {"DownsampleGrayImages", "false"},  {"EncodeGrayImages", "false"},
    {"DownsampleMonoImages", "false"},  {"EncodeMonoImages", "false"},
};

// Takes the tags by value so the caller's list, usually kNoImages, stays unchanged.
std::vector<std::pair<std::string, std::string>> With(
    std::vector<std::pair<std::string, std::string>> tags, bool on) {
    const char* v = on ? "true" : "false";
    for (const char* t :
         {"RemoveMetadata", "RemovePieceInfo", "RemoveThumbnails", "RemoveBase14Fonts"})
        tags.emplace_back(t, v);
    // Duplicate merging is always off here, so the two runs of the removal test differ only in the
    // four removal options.
    tags.emplace_back("RemoveDuplicateObjects", "false");
    return tags;
}

// A document with metadata, a job ticket, piece info, a thumbnail that links back to its page,
// an annotation, an outline and fonts with embedded TrueType programs.
std::string RemovalDoc() {
    EtsTestPdf pdf;
    // Objects are numbered in the order they are added, as the trailing numbers show, and the
    // references in the strings rely on that order.
    pdf.Add("<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R /JT 6 0 R /Outlines 12 0 R >>");  // 1
    pdf.Add("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");                               // 2
    // Page 3 carries every page-level item under test: the thumbnail, piece info, the
    // /CREO_PDFVersion key and the annotation.
    pdf.Add(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 7 0 R /Resources "
        "<< /Font << /F1 8 0 R /F2 10 0 R /F3 13 0 R >> /XObject << /Im 15 0 R >> >> "
        "/Thumb 16 0 R /PieceInfo << /Illustrator << /Private 17 0 R >> >> "
        "/CREO_PDFVersion (1) /Annots [18 0 R] >>");  // 3
    // Page 4 shares content stream 7 with page 3 but names only /F1, so it must survive on its
    // own.
    pdf.Add(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 7 0 R /Resources "
        "<< /Font << /F1 8 0 R >> >> >>");                                                    // 4
    pdf.AddStream("<< /Type /Metadata /Subtype /XML >>", "<x:xmpmeta/>");                     // 5
    pdf.Add("<< /Ticket (job) >>");                                                           // 6
    pdf.AddStream("<< >>", "BT /F1 12 Tf 20 100 Td (Hi) Tj ET q 10 0 0 10 0 0 cm /Im Do Q");  // 7
    // A subset-prefixed Helvetica counts as a standard font (see BaseFontNames), so its program 11
    // is what RemoveBase14Fonts should drop.
    pdf.Add(
        "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Helvetica /Encoding "
        "/WinAnsiEncoding /FontDescriptor 9 0 R >>");  // 8
    pdf.Add(
        "<< /Type /FontDescriptor /FontName /ABCDEF+Helvetica /Flags 32 /FontFile2 11 0 R "
        ">>");  // 9
    // Symbol is not accepted by ets_is_base14_font, so this font keeps its program 19.
    pdf.Add(
        "<< /Type /Font /Subtype /TrueType /BaseFont /Symbol /Encoding /WinAnsiEncoding "
        "/FontDescriptor 14 0 R >>");              // 10
    pdf.AddStream("<< >>", "truetype-program-1");  // 11
    pdf.Add("<< /Type /Outlines /Count 0 >>");     // 12
    // Helvetica-Bold with a /ToUnicode map: the test expects its program 22 to be kept.
    pdf.Add(
        "<< /Type /Font /Subtype /TrueType /BaseFont /Helvetica-Bold /ToUnicode 20 0 R "
        "/FontDescriptor 21 0 R >>");                                                     // 13
    pdf.Add("<< /Type /FontDescriptor /FontName /Symbol /Flags 4 /FontFile2 19 0 R >>");  // 14
    pdf.AddStream(
        "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
        "/BitsPerComponent 8 /Metadata 23 0 R >>",
        "abcd");  // 15
    // The thumbnail points back to page 3 through /P, so removing it must not take the page along.
    pdf.AddStream(
        "<< /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /P 3 0 R "
        ">>",
        "z");                                                                            // 16
    // The private data reaches page 3 through /Back, a second back-link the removal must not
    // follow.
    pdf.Add("<< /Data (private) /Back 3 0 R >>");                                        // 17
    pdf.Add("<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /P 3 0 R >>");             // 18
    pdf.AddStream("<< >>", "truetype-program-2");                                        // 19
    pdf.AddStream("<< >>", "/CIDInit");                                                  // 20
    pdf.Add("<< /Type /FontDescriptor /FontName /Helvetica-Bold /FontFile2 22 0 R >>");  // 21
    pdf.AddStream("<< >>", "truetype-program-3");                                        // 22
    pdf.AddStream("<< /Type /Metadata /Subtype /XML >>", "<x:image/>");                  // 23
    return pdf.Write("removals");
}

TEST(EtsDecisions, RemovalsAskedForAndNothingElse) {
    KOMPAX_REQUIRE_TOOL("qpdf");
    const std::string in = RemovalDoc();
    const std::string out = EtsTestPdf::TempPath("removals-out.pdf");
    EtsLogCollector log;
    ASSERT_EQ(DecisionsOptimize(in, out, With(kNoImages, true), &log), ETS_DONE);
    int status = -1;
    // qpdf exits with 2 on errors and 3 on warnings; only 2 fails the test.
    ShellQuiet("qpdf --check '" + out + "'", &status);
    EXPECT_NE(status, 2);
    EXPECT_EQ(ShellQuiet("qpdf --show-npages '" + out + "'"), "2\n");
    const std::string s = Summary(out);
    // Gone: catalog metadata and job ticket, thumbnail, piece info and its private data, the
    // image's metadata, the standard font's TrueType program.
    for (int n : {5, 6, 11, 16, 17, 23})
        EXPECT_FALSE(DecisionsHas(s, "obj " + std::to_string(n))) << n;
    // The referring keys go too, not just the objects, so no reference in the output points at a
    // removed object.
    EXPECT_FALSE(DecisionsHas(s, "key 1 /Metadata"));
    EXPECT_FALSE(DecisionsHas(s, "key 1 /JT"));
    EXPECT_FALSE(DecisionsHas(s, "key 3 /Thumb"));
    EXPECT_FALSE(DecisionsHas(s, "key 3 /PieceInfo"));
    EXPECT_FALSE(DecisionsHas(s, "key 3 /CREO_PDFVersion"));
    EXPECT_FALSE(DecisionsHas(s, "key 9 /FontFile2"));
    // With the program removed, the subset prefix is dropped from both the font's /BaseFont and
    // the descriptor's /FontName.
    EXPECT_TRUE(DecisionsHas(s, "val 8 /BaseFont /Helvetica"));
    EXPECT_TRUE(DecisionsHas(s, "val 9 /FontName /Helvetica"));
    // Kept: pages (reached back from the thumbnail and the private data), the annotation, the
    // outline, the Symbol font's program and that of a font with only a /ToUnicode map.
    for (int n : {1, 2, 3, 4, 12, 15, 18, 19, 22})
        EXPECT_TRUE(DecisionsHas(s, "obj " + std::to_string(n))) << n;
    EXPECT_TRUE(DecisionsHas(s, "key 3 /Annots"));
    EXPECT_TRUE(DecisionsHas(s, "key 1 /Outlines"));
    EXPECT_TRUE(DecisionsHas(s, "key 14 /FontFile2"));
    EXPECT_TRUE(DecisionsHas(s, "key 21 /FontFile2"));
    EXPECT_TRUE(log.Contains("Removing Metadata obj 23"));
    EXPECT_TRUE(log.Contains("Removed XMP metadata"));
    EXPECT_TRUE(log.Contains("Removed Jobticket"));
    EXPECT_TRUE(log.Contains("Removed Thumbnails"));
    EXPECT_TRUE(log.Contains("Removed Illustrator edit data"));
    EXPECT_TRUE(log.Contains("Removed PieceInfo data"));
    std::remove(out.c_str());

    // With the options off nothing is lost.
    ASSERT_EQ(DecisionsOptimize(in, out, With(kNoImages, false)), ETS_DONE);
    const std::string all = Summary(out);
    // All 23 objects are reachable from the catalog, so every one of them must survive this run.
    for (int n = 1; n <= 23; ++n) EXPECT_TRUE(DecisionsHas(all, "obj " + std::to_string(n))) << n;
    EXPECT_TRUE(DecisionsHas(all, "key 1 /Metadata"));
    EXPECT_TRUE(DecisionsHas(all, "key 9 /FontFile2"));
    std::remove(out.c_str());
    std::remove(in.c_str());
}

// Object 3 is a free entry and object 4 an empty object stream.
TEST(EtsDecisions, FreeEntriesAndObjectStreams) {
    EtsTestPdf pdf;
    pdf.Add("<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Add("<< /Type /Pages /Kids [] /Count 0 >>");
    pdf.AddFree();
    pdf.AddStream("<< /Type /ObjStm /N 0 /First 0 >>", "");
    const std::string in = pdf.Write("free");
    const std::string out = EtsTestPdf::TempPath("free-out.pdf");
    // Both cross-reference forms are run on the same input file.
    for (bool xrefStream : {false, true}) {
        EtsLogCollector log;
        auto tags = kNoImages;
        tags.emplace_back("WriteXRefStream", xrefStream ? "true" : "false");
        ASSERT_EQ(DecisionsOptimize(in, out, tags, &log), ETS_DONE);
        EXPECT_TRUE(log.Contains("Removing unused obj 3"));
        // The empty object stream is logged as removed only when a classic xref table is written.
        EXPECT_EQ(log.Contains("Removing ObjStm obj 4"), !xrefStream);
        std::remove(out.c_str());
    }
    std::remove(in.c_str());
}

// The check ignores a six-letter subset prefix but is case-sensitive ("helvetica" fails). Symbol
// is rejected with or without a prefix, and empty and null names also give false.
TEST(EtsDecisions, BaseFontNames) {
    for (const char* n : {"Helvetica", "ABCDEF+Helvetica", "Times-BoldItalic", "ZapfDingbats",
                          "Courier-BoldOblique"})
        EXPECT_TRUE(ets_is_base14_font(n)) << n;
    for (const char* n : {"Symbol", "Helvetica-Narrow", "helvetica", "", "Arial", "ABCDEF+Symbol"})
        EXPECT_FALSE(ets_is_base14_font(n)) << n;
    EXPECT_FALSE(ets_is_base14_font(nullptr));
}

// Images on pages 3..: see the table in the test.
std::string DuplicateDoc() {
    EtsTestPdf pdf;
    pdf.Add("<< /Type /Catalog /Pages 2 0 R >>");                // 1
    pdf.Add("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");  // 2
    // Both pages use the same XObject dictionary, so each names all nine images even though page 3
    // draws all but B and page 4 draws only B.
    const std::string xobjects =
        "/XObject << /A 6 0 R /B 7 0 R /C 8 0 R /D 9 0 R /E 10 0 R /F 11 0 R /G 12 0 R /H 13 0 "
        "R /I 14 0 R >>";
    pdf.Add(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 5 0 R /Resources "
        "<< " +
        xobjects + " >> >>");  // 3
    pdf.Add(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 15 0 R /Resources "
        "<< " +
        xobjects + " >> >>");  // 4
    pdf.AddStream("<< >>",
                  "q 10 0 0 10 0 0 cm /A Do /C Do /D Do /E Do /F Do /G Do /H Do /I Do Q");  // 5
    const std::string gray =
        "/Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace "
        "/DeviceGray /BitsPerComponent 8";
    // 4×4 gray at 8 bits is 16 bytes, so the sample data matches the declared size.
    const std::string data(16, 'a');
    pdf.AddStream("<< " + gray + " >>", data);                  // 6 A
    pdf.AddStream("<< " + gray + " >>", data);                  // 7 B = A
    pdf.AddStream("<< " + gray + " >>", std::string(16, 'b'));  // 8 C: data
    pdf.AddStream("<< " + gray + " /Decode [1 0] >>", data);    // 9 D: decode
    // Indexed with hival 1 holds 2 RGB entries, 6 bytes, written as 12 hex digits; E and F differ
    // only in these bytes.
    const std::string idx =
        "/Type /XObject /Subtype /Image /Width 4 /Height 4 /BitsPerComponent "
        "8 /ColorSpace [/Indexed /DeviceRGB 1 ";
    pdf.AddStream("<< " + idx + "<000000FF0000>] >>", data);                      // 10 E
    pdf.AddStream("<< " + idx + "<00000000FF00>] >>", data);                      // 11 F: palette
    pdf.AddStream("<< " + gray + " /Interpolate true >>", std::string(16, 'z'));  // 12 G
    pdf.AddStream("<< " + gray + " /Interpolate true >>", std::string(16, 'z'));  // 13 H = G
    pdf.AddStream("<< " + gray + " /Interpolate true >>", std::string(16, 'z'));  // 14 I = G
    pdf.AddStream("<< >>", "q 40 0 0 40 0 0 cm /B Do Q");                         // 15
    return pdf.Write("duplicates");
}

// The first part runs the scan phase and the duplicate merge directly on a library document; the
// second runs the full optimizer and inspects the output with qpdf.
TEST(EtsDuplicates, MergesOnlyImagesThatLookTheSame) {
    const std::string in = DuplicateDoc();
    std::unique_ptr<PdfDocument> doc(
        new PdfDocument(ByteString::CreateFromCString(in.c_str()), nullptr, nullptr));
    ASSERT_TRUE(doc->IsOk());
    EtsOptions options;
    EtsLogCollector log;
    EtsLogScope scope(log);
    {
        // The scan steps are destroyed before the writer exists. The scan fills options.objects,
        // which the merge then reads and updates.
        EtsLibraryScanSteps steps(doc.get());
        ASSERT_EQ(ets_scan_phase(options, steps), ETS_DONE);
    }
    options.verbose = true;
    // The callbacks are installed after the scan, so checks counts only calls made during the
    // merge.
    int checks = 0;
    EtsStatusCallbacks cb;
    cb.user = &checks;
    cb.check = CountCheck;
    options.callbacks = &cb;
    {
        PdfWriter writer(doc.get(), &options);
        EXPECT_EQ(ets_remove_duplicate_images(writer), 0);
        auto state = [&](int n) { return writer.StateOf(n); };
        // In each group of equal images the lowest object number stays Copy and the others become
        // Redirect to it: 7 goes to 6, and 13 and 14 go to 12.
        EXPECT_EQ(state(6), Copy);
        EXPECT_EQ(state(7), Redirect);
        EXPECT_EQ(writer.FindEntry(7)->redirectNum, 6);
        // Images that differ in data (8), Decode (9) or palette (10 against 11) all stay separate.
        for (int n : {8, 9, 10, 11, 12}) EXPECT_EQ(state(n), Copy) << n;
        EXPECT_EQ(state(13), Redirect);
        EXPECT_EQ(state(14), Redirect);
        EXPECT_EQ(writer.FindEntry(14)->redirectNum, 12);
        // A drawn at 10 points (28.8 dpi), B at 40 points (7.2 dpi): the kept image serves
        // the larger placement.
        EXPECT_NEAR(options.objects[6].xResolution, 7.2, 1e-9);
        EXPECT_TRUE(log.Contains("Removing duplicate image obj 7 (dup of 6)"));
        EXPECT_EQ(checks, 3);
    }
    // The scan-filled object array is freed through the options' own function and then set to null
    // so nothing frees it twice.
    if (options.objects && options.freeObjects) options.freeObjects(options.objects);
    options.objects = nullptr;
    doc.reset();

    // Everything below needs qpdf; the direct checks above run without it.
    KOMPAX_REQUIRE_TOOL("qpdf");
    {
        const std::string out = EtsTestPdf::TempPath("duplicates-out.pdf");
        auto tags = kNoImages;
        // Merging is turned on here, while the removal tests keep it off.
        tags.emplace_back("RemoveDuplicateObjects", "true");
        ASSERT_EQ(DecisionsOptimize(in, out, tags), ETS_DONE);
        const std::string s = Summary(out);
        // Each merged duplicate is gone from the output, and the image it was merged into is still
        // there.
        EXPECT_FALSE(DecisionsHas(s, "obj 7"));
        EXPECT_FALSE(DecisionsHas(s, "obj 13"));
        EXPECT_TRUE(DecisionsHas(s, "obj 6"));
        // Page 4 draws B: its resources now name the kept image.
        EXPECT_NE(ShellQuiet("qpdf --show-object=4 '" + out + "'").find("/B 6 0 R"),
                  std::string::npos);
        std::remove(out.c_str());
    }
    std::remove(in.c_str());
}

}  // namespace
