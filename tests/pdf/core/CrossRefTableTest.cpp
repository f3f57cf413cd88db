// The cross-reference table: classic tables and streams, update chains, object
// streams, the rebuild of damaged files and the reservation of object numbers.
#include "pdf/core/CrossRefTable.h"

#include <gtest/gtest.h>

#include "pdf/core/DocCatalog.h"
#include "pdf/core/PdfDict.h"
#include "pdf/core/PdfPage.h"
#include "tests/pdf/core/DocumentTestSupport.h"

namespace {

using namespace pdftest;

// Catalog, page tree and one page: objects 1 to 3.
PdfBuilder MinimalPdf() {
    PdfBuilder b;
    b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>");
    return b;
}

// Fetches one object, renders it with Describe and frees it, so a call leaves nothing held; gen
// defaults to 0, the generation every builder object here is written with.
std::string FetchText(CrossRefTable* table, int num, int gen = 0) {
    PdfObject obj;
    table->Fetch(num, gen, &obj);
    std::string text = Describe(obj);
    obj.Free();
    return text;
}

// Appends an incremental update that redefines or adds objects; prevExtra is
// added to the new trailer after /Prev.
std::string AppendUpdate(const std::string& base, size_t prevXref,
                         const std::vector<std::pair<int, std::string>>& objects,
                         const std::string& prev, const std::string& trailerExtra = "") {
    std::string out = base;
    std::vector<std::pair<int, size_t>> offsets;
    for (const auto& [num, body] : objects) {
        // The offset is taken before the header is written, so each entry points at the "N 0 obj"
        // line itself.
        offsets.emplace_back(num, out.size());
        out += std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
    }
    size_t xref = out.size();
    out += "xref\n";
    for (const auto& [num, offset] : offsets) {
        char line[48];
        // Each object gets a one-entry subsection of its own followed by a 20-byte entry
        // (ten-digit offset, space, five-digit generation, space, "n", space, newline); object 4
        // at offset 512 gives "4 1\n0000000512 00000 n \n".
        std::snprintf(line, sizeof line, "%d 1\n%010zu 00000 n \n", num, offset);
        out += line;
    }
    // /Prev is pasted in as text, so a caller can pass a plain offset or a reference such as "812
    // 0 R"; startxref names the new section written above.
    out += "trailer\n<< /Size 20 /Root 1 0 R /Prev " + prev + trailerExtra + " >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    (void)prevXref;
    return out;
}

TEST(CrossRefTableTest, FetchesObjectsStampedWithNumberAndGeneration) {
    MessageRecorder messages;
    MemDocument doc(Fixture("base.pdf"));
    ASSERT_TRUE(doc->IsOk());
    CrossRefTable* table = doc->GetXRef();
    EXPECT_EQ(table->GetLast(), 9);
    EXPECT_FALSE(table->WasRebuilt());
    PdfObject obj;
    // Fetch fills obj and also answers it, which lets the lines below chain ->IsNull() on the same
    // reused object.
    table->Fetch(9, 0, &obj);
    ASSERT_TRUE(obj.IsDict());
    EXPECT_EQ(obj.originNum, 9);
    EXPECT_EQ(obj.originGen, 0);
    obj.Free();
    // Another generation, a free entry and numbers outside the table are null.
    EXPECT_TRUE(table->Fetch(9, 1, &obj)->IsNull());
    // Entry 0 is the free head of the list with generation 65535; asking for it by that generation
    // still gives null.
    EXPECT_TRUE(table->Fetch(0, 65535, &obj)->IsNull());
    EXPECT_TRUE(table->Fetch(-1, 0, &obj)->IsNull());
    // 1 << 30 lies far past the last entry (9), so no table lookup can succeed.
    EXPECT_TRUE(table->Fetch(1 << 30, 0, &obj)->IsNull());
    EXPECT_EQ(FetchText(table, 6), "stream:BT /F1 12 Tf 72 600 Td (Second page text) Tj ET\n");
    EXPECT_TRUE(messages.Messages().empty()) << messages.All();
    // An unencrypted document may always be changed.
    EXPECT_TRUE(table->OkToChange(false));
    EXPECT_TRUE(table->OkToChange(true));
}

TEST(CrossRefTableTest, MissingStartxrefIsRebuilt) {
    MessageRecorder messages;
    // Changing one letter's case makes the keyword unfindable while keeping every byte offset of
    // the fixture unchanged.
    MemDocument doc(Replace(Fixture("base.pdf"), "startxref", "startxreF"));
    ASSERT_TRUE(doc->IsOk()) << messages.All();
    EXPECT_EQ(messages.Count("Unable to locate 'startxref'"), 1);
    EXPECT_TRUE(doc->GetXRef()->WasRebuilt());
    EXPECT_EQ(doc->GetNumPages(), 2);
    // The rebuilt stream runs up to its "endstream" line, end of line included.
    EXPECT_EQ(FetchText(doc->GetXRef(), 6),
              "stream:BT /F1 12 Tf 72 600 Td (Second page text) Tj ET\n\n");
}

TEST(CrossRefTableTest, RebuildReportsAnObjectNumberTheTableCannotHold) {
    MessageRecorder messages;
    std::string pdf = Replace(Fixture("base.pdf"), "startxref", "startxreF");
    // The appended header comes after the file's end; its number does not fit in an int, so the
    // rebuild must report it and go on with the rest.
    pdf += "\n99999999999 0 obj\n<< >>\nendobj\n";
    MemDocument doc(pdf);
    ASSERT_TRUE(doc->IsOk()) << messages.All();
    EXPECT_EQ(messages.Count("Bad object number"), 1);
    EXPECT_EQ(doc->GetNumPages(), 2);
}

TEST(CrossRefTableTest, TableStartingAtOneIsReadFromZero) {
    PdfBuilder b = MinimalPdf();
    std::string pdf = b.Build();
    // "0 4" with the free head entry becomes "1 4": the entries still mean 0..3.
    pdf = Replace(pdf, "xref\n0 4\n", "xref\n1 4\n");
    MessageRecorder messages;
    MemDocument doc(pdf);
    ASSERT_TRUE(doc->IsOk()) << messages.All();
    // The warning comes once, and the table is read rather than rebuilt, so the shift is absorbed
    // while parsing.
    EXPECT_EQ(messages.Count("xref starts at 1 instead of 0"), 1);
    EXPECT_FALSE(doc->GetXRef()->WasRebuilt());
    EXPECT_EQ(doc->GetXRef()->GetLast(), 3);
    EXPECT_EQ(doc->GetXRef()->GetEntry(0)->type, xrefEntryFree);
    EXPECT_EQ(FetchText(doc->GetXRef(), 3),
              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>");
}

TEST(CrossRefTableTest, UpdatesChainedByPrevNewestWins) {
    PdfBuilder b = MinimalPdf();
    b.Add(4, "(old four)");
    b.Add(5, "(only in the original)");
    std::string base = b.Build();
    // The update redefines object 4 and points /Prev at the original section, so both sections are
    // read.
    std::string updated =
        AppendUpdate(base, b.xrefOffset, {{4, "(new four)"}}, std::to_string(b.xrefOffset));
    MessageRecorder messages;
    MemDocument doc(updated);
    ASSERT_TRUE(doc->IsOk());
    EXPECT_FALSE(doc->GetXRef()->WasRebuilt());
    // The newest section's entry for 4 wins over the original's.
    EXPECT_EQ(FetchText(doc->GetXRef(), 4), "(new four)");
    // Object 5 has no entry in the update and is reached only through the /Prev chain.
    EXPECT_EQ(FetchText(doc->GetXRef(), 5), "(only in the original)");
    EXPECT_TRUE(messages.Messages().empty()) << messages.All();
}

TEST(CrossRefTableTest, PrevGivenAsReferenceIsFollowed) {
    PdfBuilder b = MinimalPdf();
    b.Add(5, "(only in the original)");
    std::string base = b.Build();
    // /Prev is written as an indirect reference to the offset rather than as a number.
    std::string updated =
        AppendUpdate(base, b.xrefOffset, {{4, "(four)"}}, std::to_string(b.xrefOffset) + " 0 R");
    MessageRecorder messages;
    MemDocument doc(updated);
    ASSERT_TRUE(doc->IsOk());
    // The message text is built from the same offset so the count below matches it exactly.
    const std::string expected = "use of /Pref " + std::to_string(b.xrefOffset) +
                                 " 0 R instead of /Prev " + std::to_string(b.xrefOffset);
    ASSERT_EQ(messages.Count(expected), 1) << messages.All();
    // The warning carries position 0 and category errPdfA rather than pointing into the file.
    EXPECT_EQ(messages.Find(expected)->position, 0);
    EXPECT_EQ(messages.Find(expected)->category, errPdfA);
    EXPECT_EQ(FetchText(doc->GetXRef(), 5), "(only in the original)");
}

TEST(CrossRefTableTest, PrevLoopsEnd) {
    // A section whose /Prev is its own offset.
    {
        PdfBuilder b = MinimalPdf();
        std::string pdf = b.Build();
        // /Prev names the section's own offset, so following it once would revisit the same table.
        pdf = Replace(pdf, "/Root 1 0 R", "/Root 1 0 R /Prev " + std::to_string(b.xrefOffset));
        MessageRecorder messages;
        MemDocument doc(pdf);
        ASSERT_TRUE(doc->IsOk());
        EXPECT_EQ(messages.Count("Infinite loop in xref table"), 1) << messages.All();
        // The loop is cut after one warning and the single page is still found.
        EXPECT_EQ(doc->GetNumPages(), 1);
    }
    // Two sections naming each other: the older one's /Prev points at the newer one.
    {
        PdfBuilder b = MinimalPdf();
        b.Add(5, "(five)");
        // A seven-digit placeholder is written first so that it can later be swapped for a
        // seven-digit offset without moving any byte of the file.
        b.trailerExtra = " /Prev 9999999";
        std::string base = b.Build();
        std::string updated =
            AppendUpdate(base, b.xrefOffset, {{4, "(four)"}}, std::to_string(b.xrefOffset));
        // rfind finds the newer section's table; + 1 steps past the newline to the "x" of "xref".
        size_t newXref = updated.rfind("\nxref\n") + 1;
        char padded[16];
        // Zero padding to seven digits keeps the replacement as long as "9999999", so every
        // recorded offset and the startxref value stay right.
        std::snprintf(padded, sizeof padded, "%07zu", newXref);
        std::string looped = Replace(updated, "/Prev 9999999", std::string("/Prev ") + padded);
        MessageRecorder messages;
        MemDocument doc(looped);
        ASSERT_TRUE(doc->IsOk());
        EXPECT_EQ(messages.Count("Infinite loop in xref table"), 1) << messages.All();
        // Despite the loop, objects from both the newer section (4) and the older one (5) are
        // still reachable.
        EXPECT_EQ(FetchText(doc->GetXRef(), 4), "(four)");
        EXPECT_EQ(FetchText(doc->GetXRef(), 5), "(five)");
    }
}

TEST(CrossRefTableTest, OlderIdentifiersAreAppendedToTheTrailerNewestFirst) {
    PdfBuilder b = MinimalPdf();
    b.trailerExtra = " /ID [<01> <01>]";
    std::string v1 = b.Build();
    // Each version's /ID starts with the byte of its version number: 1, 2, then 3.
    size_t xref1 = b.xrefOffset;
    std::string v2 =
        AppendUpdate(v1, xref1, {{4, "(4)"}}, std::to_string(xref1), " /ID [<02> <02>]");
    // The offset of v2's own table, which v3's /Prev must name.
    size_t xref2 = v2.rfind("\nxref\n") + 1;
    std::string v3 =
        AppendUpdate(v2, xref2, {{5, "(5)"}}, std::to_string(xref2), " /ID [<03> <03>]");
    MemDocument doc(v3);
    ASSERT_TRUE(doc->IsOk());
    CrossRefTable* table = doc->GetXRef();
    PdfObject id;
    table->GetTrailerDict()->DictLookup("ID", &id);
    // Answers the first byte of an array's first element, or -1 when that element is not a string.
    auto firstByte = [](const PdfObject& array) {
        PdfObject item;
        array.ArrayGet(0, &item);
        int c = item.IsString() ? item.GetString()->GetChar(0) : -1;
        item.Free();
        return c;
    };
    // The trailer's own /ID is the newest one, from v3.
    EXPECT_EQ(firstByte(id), 3);
    id.Free();
    // Size Root Prev ID, then one entry per older trailer's /ID, the newest first.
    PdfObject* trailer = table->GetTrailerDict();
    // Four keys of v3's trailer plus one for each of the two older /ID arrays.
    ASSERT_EQ(trailer->DictGetLength(), 6);
    for (int i = 4; i < 6; ++i) {
        // Both older identifiers are stored under the same key name, so they are told apart only
        // by position.
        EXPECT_STREQ(trailer->DictKeyAt(i), "ID<#1>");
        PdfObject older;
        trailer->DictValueAt(i, &older);
        // Position 4 holds v2's identifier (byte 2) and position 5 holds v1's (byte 1), the newest
        // first.
        EXPECT_EQ(firstByte(older), 6 - i);
        older.Free();
    }
    EXPECT_FALSE(table->WasRebuilt());
}

TEST(CrossRefTableTest, HybridFileReadsTheStreamSection) {
    PdfBuilder b = MinimalPdf();
    b.Add(4, "(listed only in the stream section)");
    std::string body = b.Build();
    // Object 4's offset, written into the stream entry below.
    size_t four = b.offsets[4];
    // Cut the classic table and trailer; write a table without object 4 and a
    // cross-reference stream (object 5) that lists it.
    std::string pdf = body.substr(0, b.xrefOffset);
    size_t streamOffset = pdf.size();
    // One entry in the /W [1 2 1] layout: type 1 (uncompressed), a two-byte big-endian offset and
    // generation 0; an offset of 300 gives the bytes 1, 1, 44, 0, so the offset must stay below
    // 65536.
    std::string data = {char(1), char(four >> 8), char(four & 255), char(0)};
    // /Index [4 1] makes the single entry describe object 4, and /Length 4 matches the four data
    // bytes.
    pdf += "5 0 obj\n<< /Type /XRef /Size 6 /W [1 2 1] /Index [4 1] /Length 4 >>\nstream\n" + data +
           "\nendstream\nendobj\n";
    size_t xref = pdf.size();
    char line[64];
    // The classic table covers objects 0 to 3 only, so object 4 can be found only through
    // /XRefStm.
    pdf += "xref\n0 4\n0000000000 65535 f \n";
    for (int n = 1; n <= 3; ++n) {
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", b.offsets[n]);
        pdf += line;
    }
    // /XRefStm points at the stream object's offset, which is where the reader goes to find the
    // extra entries.
    pdf += "trailer\n<< /Size 6 /Root 1 0 R /XRefStm " + std::to_string(streamOffset) +
           " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    MessageRecorder messages;
    MemDocument doc(pdf);
    ASSERT_TRUE(doc->IsOk());
    EXPECT_FALSE(doc->GetXRef()->WasRebuilt()) << messages.All();
    EXPECT_EQ(FetchText(doc->GetXRef(), 4), "(listed only in the stream section)");
    // The trailer stays the table's: the stream's dictionary is not taken.
    PdfObject type;
    doc->GetXRef()->GetTrailerDict()->DictLookup("Type", &type);
    EXPECT_TRUE(type.IsNull());
}

TEST(CrossRefTableTest, ObjectStreamsAndCompressedObjects) {
    // Objects 10 and 11 live in object stream 4 at indices 0 and 1; only the pairs in the second
    // list are given compressed entries.
    std::string pdf = BuildWithXrefStream(
        {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
         {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
         {3, "<< /Type /Page /Parent 2 0 R >>"},
         {4, ObjectStreamBody({{10, "<< /A [1 2] /B 11 0 R >>"}, {11, "(eleven)"}})}},
        {{10, {4, 0}}, {11, {4, 1}}});
    MessageRecorder messages;
    MemDocument doc(pdf);
    ASSERT_TRUE(doc->IsOk()) << messages.All();
    CrossRefTable* table = doc->GetXRef();
    EXPECT_TRUE(table->HasXrefStreams());
    EXPECT_EQ(FetchText(table, 10), "<< /A [1 2] /B 11 0 R >>");
    // Any generation fetches a compressed object; it is stamped with the one asked for.
    PdfObject obj;
    // Generation 7 appears nowhere in the file, yet the compressed object is still returned.
    table->Fetch(11, 7, &obj);
    EXPECT_EQ(Describe(obj), "(eleven)");
    EXPECT_EQ(obj.originNum, 11);
    EXPECT_EQ(obj.originGen, 7);
    obj.Free();
    // The trailer is a dictionary of its own, not the stream's.
    PdfObject type;
    table->GetTrailerDict()->DictLookup("Type", &type);
    EXPECT_TRUE(type.IsName("XRef"));
    type.Free();
    EXPECT_TRUE(table->GetTrailerDict()->IsDict());
    EXPECT_TRUE(messages.Messages().empty()) << messages.All();
}

TEST(CrossRefTableTest, ObjectStreamWithTooManyObjectsIsRefused) {
    // /N claims a million and one objects while the stream holds only one.
    std::string objstm = Replace(ObjectStreamBody({{10, "(ten)"}}), "/N 1 ", "/N 1000001 ");
    std::string pdf = BuildWithXrefStream({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                           {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                                           {3, "<< /Type /Page /Parent 2 0 R >>"},
                                           {4, objstm}},
                                          {{10, {4, 0}}});
    MessageRecorder messages;
    MemDocument doc(pdf);
    ASSERT_TRUE(doc->IsOk());
    PdfObject obj;
    // The claimed count is refused before anything is read, so the fetch answers null.
    EXPECT_TRUE(doc->GetXRef()->Fetch(10, 0, &obj)->IsNull());
    EXPECT_EQ(messages.Count("Too many objects in an object stream"), 1);
    // A broken object stream is not rebuilt again for every fetch.
    EXPECT_TRUE(doc->GetXRef()->Fetch(10, 0, &obj)->IsNull());
    EXPECT_EQ(messages.Count("Too many objects in an object stream"), 1);
}

TEST(CrossRefTableTest, ObjectStreamWhoseLengthLiesInsideItselfEnds) {
    // Object 4 is an object stream whose /Length is object 11, which it holds.
    std::string head = "10 0 11 6 ";
    // "(ten) " is six bytes, so object 11 is the integer 20 that /Length would resolve to.
    std::string body = "(ten) 20 ";
    std::string objstm = "<< /Type /ObjStm /N 2 /First " + std::to_string(head.size()) +
                         " /Length 11 0 R >>\nstream\n" + head + body + "\nendstream";
    std::string pdf = BuildWithXrefStream({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                           {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                                           {3, "<< /Type /Page /Parent 2 0 R >>"},
                                           {4, objstm}},
                                          {{10, {4, 0}}, {11, {4, 1}}});
    MessageRecorder messages;
    MemDocument doc(pdf);
    ASSERT_TRUE(doc->IsOk());
    PdfObject obj;
    // Both fetches end with null instead of recursing between the stream and its own length.
    EXPECT_TRUE(doc->GetXRef()->Fetch(10, 0, &obj)->IsNull());
    EXPECT_TRUE(doc->GetXRef()->Fetch(11, 0, &obj)->IsNull());
}

TEST(CrossRefTableTest, InvalidObjectStreamEntry) {
    std::string pdf = BuildWithXrefStream({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                           {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                                           {3, "<< /Type /Page /Parent 2 0 R >>"}},
                                          {{10, {99, 0}}, {11, {0, 0}}});
    MessageRecorder messages;
    MemDocument doc(pdf);
    ASSERT_TRUE(doc->IsOk());
    PdfObject obj;
    EXPECT_TRUE(doc->GetXRef()->Fetch(10, 0, &obj)->IsNull());
    EXPECT_TRUE(doc->GetXRef()->Fetch(11, 0, &obj)->IsNull());
    // One report for each of the two fetches.
    EXPECT_EQ(messages.Count("Invalid object stream"), 2);
}

TEST(CrossRefTableTest, AddEntryReservesTheNextNumber) {
    PdfBuilder b = MinimalPdf();
    // Object 99 leaves a gap of unused numbers and makes 99 the last one.
    b.Add(99, "(ninety-nine)");
    MemDocument doc(b.Build());
    ASSERT_TRUE(doc->IsOk());
    CrossRefTable* table = doc->GetXRef();
    EXPECT_EQ(table->GetLast(), 99);
    for (int expected = 100; expected < 1100; ++expected) {
        // Each call adds exactly one entry, numbered one past the previous last, marked
        // uncompressed.
        table->AddEntry();
        ASSERT_EQ(table->GetLast(), expected);
        ASSERT_EQ(table->GetEntry(expected)->type, xrefEntryUncompressed);
    }
    PdfObject obj;
    // A reserved number has no object behind it yet, so fetching it gives null.
    EXPECT_TRUE(table->Fetch(100, 0, &obj)->IsNull());
    EXPECT_EQ(FetchText(table, 99), "(ninety-nine)");
}

TEST(CrossRefTableTest, RebuildSkipsImplausibleObjectNumbers) {
    PdfBuilder b = MinimalPdf();
    // The stream data holds lines that look like object headers: one with a very large number and
    // one that overflows, both of which a scan of the raw bytes will see.
    b.Add(4, PdfBuilder::StreamBody("", "junk\n2000000000 0 obj\n99999999999999999999 0 obj\n"));
    std::string pdf = Replace(b.Build(), "startxref", "startxreF");
    MessageRecorder messages;
    MemDocument doc(pdf);
    ASSERT_TRUE(doc->IsOk());
    EXPECT_TRUE(doc->GetXRef()->WasRebuilt());
    // Neither header may grow the table: its size stays within the limit and below a million
    // entries.
    EXPECT_LE(doc->GetXRef()->GetSize(), doc->GetXRef()->MaxEntries());
    EXPECT_LT(doc->GetXRef()->GetSize(), 1 << 20);
    // Only the real objects 1 to 4 remain.
    EXPECT_EQ(doc->GetXRef()->GetLast(), 4);
    EXPECT_EQ(doc->GetNumPages(), 1);
}

TEST(CrossRefTableTest, RebuildUsesStreamEndsForWrongLengths) {
    PdfBuilder b = MinimalPdf();
    // /Length 3 is far shorter than the data, so the rebuilt object must read up to "endstream".
    b.Add(4, "<< /Length 3 >>\nstream\nThe whole stream data\nendstream");
    std::string pdf = Replace(b.Build(), "startxref", "startxreF");
    MemDocument doc(pdf);
    ASSERT_TRUE(doc->IsOk());
    std::string text = FetchText(doc->GetXRef(), 4);
    // Seven bytes of "stream:" plus the 21 of "The whole stream data" give 28, so all of the data
    // was read, not just three bytes.
    EXPECT_EQ(text.substr(0, 28), "stream:The whole stream data");
}

TEST(CrossRefTableTest, OversizedSectionsFallBackToTheRebuild) {
    struct Case {
        const char* name;
        std::string from, to;
    };
    // Each case damages the table so that parsing fails and the rebuild takes over.
    const Case cases[] = {
        {"huge subsection", "xref\n0 4\n", "xref\n0 2000000000\n"},
        {"huge first number", "xref\n0 4\n", "xref\n2147483000 4\n"},
        {"negative count", "xref\n0 4\n", "xref\n0 -4\n"},
        {"garbage entry", "00000 n", "00000 x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MessageRecorder messages;
        // Every case starts from a fresh minimal file with one replacement.
        MemDocument doc(Replace(MinimalPdf().Build(), c.from, c.to));
        ASSERT_TRUE(doc->IsOk());
        EXPECT_TRUE(doc->GetXRef()->WasRebuilt());
        EXPECT_EQ(messages.Count("Couldn't read xref table"), 1);
        EXPECT_EQ(doc->GetNumPages(), 1);
        // The size is checked so that a huge declared count never becomes a huge allocation.
        EXPECT_LT(doc->GetXRef()->GetSize(), 1 << 20);
    }
}

TEST(CrossRefTableTest, XrefStreamWithHugeSizeFallsBackToTheRebuild) {
    std::string pdf = BuildWithXrefStream({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                           {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                                           {3, "<< /Type /Page /Parent 2 0 R >>"}},
                                          {});
    // A /Size of two billion in the stream dictionary must not be honoured.
    pdf = Replace(pdf, "/Type /XRef /Size 5", "/Type /XRef /Size 2000000000");
    MessageRecorder messages;
    MemDocument doc(pdf);
    ASSERT_TRUE(doc->IsOk()) << messages.All();
    EXPECT_TRUE(doc->GetXRef()->WasRebuilt());
    EXPECT_EQ(doc->GetNumPages(), 1);
}

TEST(CrossRefTableTest, RebuildIndexesObjectStreamsAndTakesTheXrefStreamTrailer) {
    // qpdf's object-stream output with its startxref destroyed: the catalog and
    // pages live in an object stream, the trailer in the cross-reference stream.
    std::string pdf = Replace(Fixture("objstm.pdf"), "startxref", "startxreF");
    MessageRecorder messages;
    MemDocument doc(pdf);
    ASSERT_TRUE(doc->IsOk()) << messages.All();
    EXPECT_TRUE(doc->GetXRef()->WasRebuilt());
    EXPECT_EQ(doc->GetNumPages(), 2);
    MemDocument reference(Fixture("objstm.pdf"));
    ASSERT_TRUE(reference->IsOk());
    // Every object the intact file can read must read the same from the rebuilt one.
    for (int n = 1; n <= reference->GetXRef()->GetLast(); ++n) {
        const CrossRefEntry* entry = reference->GetXRef()->GetEntry(n);
        if (entry->type == xrefEntryFree) continue;
        // Compressed entries hold a stream index rather than a generation, so they are fetched
        // with 0.
        int gen = entry->type == xrefEntryCompressed ? 0 : entry->gen;
        PdfObject obj;
        reference->GetXRef()->Fetch(n, gen, &obj);
        // Only objects that are neither streams nor the cross-reference stream dictionary are
        // compared as text.
        if (!obj.IsDict("XRef") && !obj.IsStream()) {
            EXPECT_EQ(FetchText(doc->GetXRef(), n, gen), Describe(obj)) << n;
        }
        obj.Free();
    }
}

TEST(CrossRefTableTest, ShiftedOffsetsAreRepairedWhenTheCatalogCannotBeRead) {
    // Bytes inserted after the header move every object; the table still parses.
    std::string pdf = Fixture("base.pdf");
    size_t lineEnd = pdf.find('\n');
    // The inserted comment line follows the header, so every offset in the table now points 47
    // bytes too early.
    pdf.insert(lineEnd + 1, "% some inserted bytes that shift every offset\n");
    MessageRecorder messages;
    MemDocument doc(pdf);
    ASSERT_TRUE(doc->IsOk()) << messages.All();
    EXPECT_TRUE(doc->GetXRef()->WasRebuilt());
    EXPECT_EQ(doc->GetNumPages(), 2);
    // Page 2's media box, as given in the fixture, shows that the rebuild found the right page
    // object.
    EXPECT_EQ(doc->GetCatalog()->GetPage(2)->GetMediaBox(), (PdfRectangle{0, 0, 300, 400}));
}

// A "Hello" page: catalog, page tree, page 3, content 4, font 5.
std::string HelloPdf() {
    PdfBuilder b;
    b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Add(3,
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R\n"
          "/Resources << /Font << /F1 5 0 R >> >> >>");
    b.Add(4, PdfBuilder::StreamBody("", "BT /F1 24 Tf 72 700 Td (Hello PDF-world!) Tj ET"));
    b.Add(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    return b.Build();
}

// FetchText's rendering of object 4 from HelloPdf, with the "stream:" prefix.
const char* const kHelloContent = "stream:BT /F1 24 Tf 72 700 Td (Hello PDF-world!) Tj ET";

TEST(CrossRefTableTest, MisplacedObjectsAreFoundByScanning) {
    // Object 3 gained a stray "%%EOF" line after the table was written: the objects after it
    // lie six bytes past their recorded offsets, while the catalog and the page tree still
    // read, so no rebuild happens.
    std::string pdf = HelloPdf();
    const std::string at = "/Contents 4 0 R\n";
    // Six bytes inserted inside object 3 push objects 4 and 5 past their recorded offsets.
    pdf.insert(pdf.find(at) + at.size(), "%%EOF\n");
    // The table itself is found where "startxref" says.
    const size_t startxref = pdf.rfind("startxref\n") + 10;
    const size_t end = pdf.find('\n', startxref);
    // The number is rewritten to the table's new offset so only the objects, not the table, are
    // misplaced.
    pdf.replace(startxref, end - startxref, std::to_string(pdf.rfind("xref\n0 ")));
    MessageRecorder messages;
    MemDocument doc(pdf);
    ASSERT_TRUE(doc->IsOk()) << messages.All();
    CrossRefTable* table = doc->GetXRef();
    EXPECT_FALSE(table->WasRebuilt());
    EXPECT_EQ(FetchText(table, 4), kHelloContent);
    PdfObject obj;
    table->Fetch(5, 0, &obj);
    ASSERT_TRUE(obj.IsDict());
    EXPECT_EQ(obj.originNum, 5);
    obj.Free();
    // Objects 4 and 5 were each located by scanning, one message apiece.
    EXPECT_EQ(messages.CountContaining("found by scanning"), 2) << messages.All();
    // What no header in the file names stays null.
    EXPECT_TRUE(table->Fetch(4, 1, &obj)->IsNull());
}

TEST(CrossRefTableTest, EntryNamingAnotherObjectFindsTheRightOne) {
    // The entries of objects 4 and 5 swapped: each offset holds the other object's header.
    std::string pdf = HelloPdf();
    // Entries start after the "0 6\n" subsection header; entry k lies k * 20 bytes in.
    const size_t entries = pdf.find("0 6\n", pdf.rfind("xref\n")) + 4;
    // Entry 4 is kept aside so that the two entries can be swapped.
    const std::string four = pdf.substr(entries + 4 * 20, 20);
    pdf.replace(entries + 4 * 20, 20, pdf.substr(entries + 5 * 20, 20));
    pdf.replace(entries + 5 * 20, 20, four);
    MemDocument doc(pdf);
    ASSERT_TRUE(doc->IsOk());
    CrossRefTable* table = doc->GetXRef();
    EXPECT_FALSE(table->WasRebuilt());
    // Object 4 is still found although its entry now points at object 5's header.
    EXPECT_EQ(FetchText(table, 4), kHelloContent);
    PdfObject font;
    table->Fetch(5, 0, &font);
    ASSERT_TRUE(font.IsDict());
    // Object 5 likewise resolves to the font, not to the content stream.
    EXPECT_TRUE(font.GetDict()->IsType("Font"));
    font.Free();
}

TEST(CrossRefTableTest, TruncatedFiles) {
    std::string base = Fixture("base.pdf");
    // Without its table and trailer the catalog is found among the objects (as MuPDF
    // does).
    {
        MessageRecorder messages;
        // The cut keeps only the header and objects, before the first "xref".
        MemDocument doc(base.substr(0, base.find("xref\n")));
        ASSERT_TRUE(doc->IsOk());
        EXPECT_EQ(doc->GetNumPages(), 2);
        EXPECT_EQ(messages.Count("Using object 1 as the catalog"), 1);
    }
    // Cut inside the table: the trailer is gone, too.
    {
        // Ten bytes before "trailer" ends inside the table's entries.
        MemDocument doc(base.substr(0, base.find("trailer") - 10));
        ASSERT_TRUE(doc->IsOk());
        EXPECT_EQ(doc->GetNumPages(), 2);
    }
    // Without a trailer and a catalog a file has nothing to rebuild from.
    {
        MessageRecorder messages;
        // A lone page tree object with no catalog and no trailer.
        MemDocument doc("%PDF-1.4\n1 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n");
        EXPECT_FALSE(doc->IsOk());
        // The document reports damage instead of opening.
        EXPECT_EQ(doc->GetErrorCode(), docErrDamaged);
        EXPECT_EQ(messages.Count("Couldn't find trailer dictionary"), 1);
    }
    // Cut after the trailer (no startxref): rebuilt.
    {
        // The table and trailer survive but nothing says where the table is.
        MemDocument doc(base.substr(0, base.find("startxref")));
        ASSERT_TRUE(doc->IsOk());
        EXPECT_EQ(doc->GetNumPages(), 2);
    }
    // A PDF 1.5 file cut after its cross-reference stream object.
    {
        std::string objstm = Fixture("objstm.pdf");
        // The cut drops the startxref that names the cross-reference stream.
        MemDocument doc(objstm.substr(0, objstm.find("startxref")));
        ASSERT_TRUE(doc->IsOk());
        EXPECT_EQ(doc->GetNumPages(), 2);
    }
}

TEST(CrossRefTableTest, GetStreamEnd) {
    PdfBuilder b = MinimalPdf();
    b.Add(4, PdfBuilder::StreamBody("", "a"));
    b.Add(5, PdfBuilder::StreamBody("", "b"));
    // The rebuild is forced, since GetStreamEnd is checked on a rebuilt table here.
    std::string pdf = Replace(b.Build(), "startxref", "startxreF");
    MemDocument doc(pdf);
    ASSERT_TRUE(doc->IsOk());
    uint64_t end = 0;
    // The offsets of the first and second "endstream", expected for objects 4 and 5.
    size_t first = pdf.find("endstream"), second = pdf.find("endstream", first + 1);
    // From the data of each stream: its own "endstream".
    const size_t data4 = pdf.find("stream\n", pdf.find("4 0 obj")) + 7;
    const size_t data5 = pdf.find("stream\n", pdf.find("5 0 obj")) + 7;
    EXPECT_TRUE(doc->GetXRef()->GetStreamEnd(data4, &end));
    EXPECT_EQ(end, first);
    EXPECT_TRUE(doc->GetXRef()->GetStreamEnd(data5, &end));
    EXPECT_EQ(end, second);
    // Before object 4's header: that object begins first, so the "endstream" is not this one's.
    EXPECT_FALSE(doc->GetXRef()->GetStreamEnd(0, &end));
    // Past the last "endstream" there is no stream end to answer.
    EXPECT_FALSE(doc->GetXRef()->GetStreamEnd(uint32_t(second + 1), &end));
}

}  // namespace
