// Generated form-field appearances, byte for byte. The fields have no DR fonts, so
// every character is half the font size wide and the numbers can be checked by hand.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <memory>
#include <string>
#include <vector>

#include "InterpTestSupport.h"
#include "TestObjects.h"
#include "pdf/core/DocCatalog.h"
#include "pdf/core/PdfPage.h"
#include "pdf/core/Stream.h"
#include "pdf/graphics/Annotation.h"
#include "pdf/graphics/ScopedObject.h"
#include "tests/support/KompaxTest.h"

namespace {

// A document whose AcroForm (NeedAppearances true) lists the widget object 4 as its
// only field; widget is the widget's dictionary (without Type and Subtype).
struct Generated {
    std::string content;  // the generated appearance stream's data
    std::string bbox;
    // Messages reported while the annotations were loaded and their appearances generated, in
    // order.
    std::vector<std::string> messages;
};

// Builds the document, generates appearances for page 1's annotations, and returns the first
// annotation's appearance bytes and BBox along with the messages. Extra objects are numbered from
// 5, and acroFormExtra is spliced into the AcroForm dictionary. When the list does not hold
// exactly one annotation, or its appearance is not a stream, only the messages are returned, so
// empty content means either no stream or an empty one.
Generated Generate(const std::string& widget, const std::string& acroFormExtra = "",
                   const std::vector<std::string>& extra = {}) {
    std::vector<std::string> objs = {
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /NeedAppearances true /Fields [4 0 R] " +
            acroFormExtra + " >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R] >>",
        "<< /Type /Annot /Subtype /Widget " + widget + " >>"};
    for (const auto& e : extra) objs.push_back(e);
    MemoryPdf pdf(objs);
    ErrorCapture errors;
    PdfPage* page = pdf.Page(1);
    ScopedObject annots;
    page->GetAnnots()->Fetch(page->GetTable(), annots.get());
    AnnotationList list(pdf.Doc(), annots.get());
    list.GenerateFormAppearances(pdf.Doc()->GetCatalog()->GetAcroForm());
    Generated g;
    g.messages = errors.Messages();
    if (list.GetCount() != 1) return g;
    PdfObject* ap = list.Get(0)->GetAppearance();
    if (!ap->IsStream()) return g;
    Stream* s = ap->GetStream();
    // Reset before reading; readByte returns -1 at the stream's end.
    s->reset();
    for (int c; (c = s->readByte()) != -1;) g.content += char(c);
    ScopedObject box;
    s->getStreamDict()->Lookup("BBox", box.get());
    for (int i = 0; i < box->ArrayGetLength(); ++i) {
        ScopedObject n;
        box->ArrayGet(i, n.get());
        // Each number is followed by a space, so Rect [10 10 110 30] is expected as 0 0 100 20
        // with a trailing space.
        g.bbox += Num(n->GetNumber()) + " ";
    }
    return g;
}

struct FieldCase {
    const char* name;
    std::string widget;
    std::string expected;
};

// Each character here is half the size wide and text starts 3 from the left. An automatic size
// becomes the height minus 2 (18 for 20, 38 for 40), and in a 20-high field the baseline is 10 -
// 0.4 * size: 6.00 at 10, 2.80 at 18. Centred abcd is 20 wide, x = (100 - 20) / 2 = 40;
// right-aligned ab gives 100 - 10 - 3 = 87. Comb cells are (100 - 2) / MaxLen wide, 19.60 for 5,
// and three characters centred in five cells start one cell in, 3 + 19.60 = 22.60.
TEST(FieldAppearance, Table) {
    // A circle of radius 9.5 about (10, 10), which is half of 20 less half the 1.00 line width,
    // with control points 5.25 (about 9.5 * 0.5523) from the ends.
    const std::string circle95 =
        "19.50 10.00 m\n"
        "19.50 15.25 15.25 19.50 10.00 19.50 c\n"
        "4.75 19.50 0.50 15.25 0.50 10.00 c\n"
        "0.50 4.75 4.75 0.50 10.00 0.50 c\n"
        "15.25 0.50 19.50 4.75 19.50 10.00 c\n";
    // The filled dot, radius 4 about the same centre; 12.21 is 10 + 4 * 0.5523 rounded.
    const std::string circle4 =
        "14.00 10.00 m\n"
        "14.00 12.21 12.21 14.00 10.00 14.00 c\n"
        "7.79 14.00 6.00 12.21 6.00 10.00 c\n"
        "6.00 7.79 7.79 6.00 10.00 6.00 c\n"
        "12.21 6.00 14.00 7.79 14.00 10.00 c\n";
    // Multiline text at size 10 in a 30-wide field puts aa, bb and cc on separate lines, though aa
    // bb is only 25 wide, stepping down 10 per line. High bytes become three-digit octal escapes,
    // 0xE9 as \351. The stroked border is inset by half its width (0.5 for width 1) and the clip
    // by the whole width (2 for the width-2 underline, giving 2 2 96 16).
    const FieldCase cases[] = {
        {"single line, automatic size", "/FT /Tx /Rect [0 0 100 20] /DA (/Helv 0 Tf 0 g) /V (Hi)",
         "/Tx BMC\nq\nBT\n/Helv 18.00 Tf 0 g 1 0 0 1 3.00 2.80 Tm\n(Hi) Tj\nET\nQ\nEMC\n"},
        {"centred", "/FT /Tx /Q 1 /Rect [0 0 100 20] /DA (/Helv 10 Tf 0 g) /V (abcd)",
         "/Tx BMC\nq\nBT\n/Helv 10 Tf 0 g 1 0 0 1 40.00 6.00 Tm\n(abcd) Tj\nET\nQ\nEMC\n"},
        {"right, with Tm in DA",
         "/FT /Tx /Q 2 /Rect [0 0 100 20] /DA (/Helv 10 Tf 1 0 0 1 0 0 Tm) /V (ab)",
         "/Tx BMC\nq\nBT\n/Helv 10 Tf 1 0 0 1 87.00 6.00 Tm (ab) Tj\nET\nQ\nEMC\n"},
        {"default value", "/FT /Tx /Rect [0 0 100 20] /DA (/Helv 10 Tf) /V 3 /DV (d)",
         "/Tx BMC\nq\nBT\n/Helv 10 Tf 1 0 0 1 3.00 6.00 Tm\n(d) Tj\nET\nQ\nEMC\n"},
        {"comb, centred",
         "/FT /Tx /Ff 16777216 /MaxLen 5 /Q 1 /Rect [0 0 100 20] /DA (/Helv 0 Tf) /V (abc)",
         "/Tx BMC\nq\nBT\n/Helv 18.00 Tf 1 0 0 1 22.60 2.80 Tm\n(a) Tj\n19.60 0 Td\n(b) "
         "Tj\n19.60 0 Td\n(c) Tj\nET\nQ\nEMC\n"},
        {"multiline, with Tm in DA",
         "/FT /Tx /Ff 4096 /Rect [0 0 30 40] /DA (/Helv 10 Tf 1 0 0 1 5 5 Tm 0 g) /V (aa)",
         "/Tx BMC\nq\nBT\n/Helv 10 Tf 1 0 0 1 0 37.00 Tm 0 g 3.00 -10.00 Td\n(aa) "
         "Tj\nET\nQ\nEMC\n"},
        {"comb, with Tm in DA",
         "/FT /Tx /Ff 16777216 /MaxLen 2 /Rect [0 0 100 20] /DA (/Helv 10 Tf 1 0 0 1 0 0 Tm) "
         "/V (ab)",
         "/Tx BMC\nq\nBT\n/Helv 10 Tf 1 0 0 1 3.00 6.00 Tm (a) Tj\n49.00 0 Td\n(b) "
         "Tj\nET\nQ\nEMC\n"},
        {"multiline", "/FT /Tx /Ff 4096 /Rect [0 0 30 40] /DA (/Helv 10 Tf) /V (aa bb cc)",
         "/Tx BMC\nq\nBT\n/Helv 10 Tf 1 0 0 1 0 37.00 Tm\n3.00 -10.00 Td\n(aa) Tj\n0.00 -10.00 "
         "Td\n(bb) Tj\n0.00 -10.00 Td\n(cc) Tj\nET\nQ\nEMC\n"},
        {"escapes and UTF-16",
         "/FT /Tx /Rect [0 0 100 20] /DA (/Helv 10 Tf) /V <FEFF0041010000280029>",
         "/Tx BMC\nq\nBT\n/Helv 10 Tf 1 0 0 1 3.00 6.00 Tm\n(A?\\(\\)) Tj\nET\nQ\nEMC\n"},
        {"high bytes in octal", "/FT /Tx /Rect [0 0 100 20] /DA (/Helv 10 Tf) /V <E90A>",
         "/Tx BMC\nq\nBT\n/Helv 10 Tf 1 0 0 1 3.00 6.00 Tm\n(\\351\\012) Tj\nET\nQ\nEMC\n"},
        {"background and solid border",
         "/FT /Tx /Rect [0 0 100 20] /MK << /BG [0.5] /BC [0 0 1] >> /DA (/Helv 10 Tf 0 g) /V "
         "(Hi)",
         "0.50 g\n0 0 100.00 20.00 re f\n1.00 w\n0.00 0.00 1.00 RG\n0.50 0.50 99.00 19.00 re "
         "s\n1.00 1.00 98.00 18.00 re W n\n/Tx BMC\nq\nBT\n/Helv 10 Tf 0 g 1 0 0 1 3.00 6.00 "
         "Tm\n(Hi) Tj\nET\nQ\nEMC\n"},
        {"underlined border in CMYK",
         "/FT /Tx /Rect [0 0 100 20] /BS << /S /U /W 2 >> /MK << /BC [0 0 0 1] >> /DA (/Helv 10 "
         "Tf)",
         "2.00 w\n0.00 0.00 0.00 1.00 K\n0 0 m 100.00 0 l s\n2.00 2.00 96.00 16.00 re W n\n"},
        {"check box on", "/FT /Btn /Rect [0 0 20 20] /AS /Yes /V /Yes /DA (/ZaDb 0 Tf 0 g)",
         "q\nBT\n/ZaDb 18.00 Tf 0 g 1 0 0 1 5.50 2.80 Tm\n(3) Tj\nET\nQ\n"},
        {"check box forces ZapfDingbats",
         "/FT /Btn /Rect [0 0 20 20] /AS /Yes /V /Yes /DA (/Helv 10 Tf)",
         "q\nBT\n/ZaDb 10 Tf 1 0 0 1 7.50 6.00 Tm\n(3) Tj\nET\nQ\n"},
        {"check box off", "/FT /Btn /Rect [0 0 20 20] /AS /Off /V /Off /DA (/ZaDb 0 Tf 0 g)", ""},
        {"radio button on",
         "/FT /Btn /Ff 32768 /Rect [0 0 20 20] /AS /On /V /On /MK << /BC [1 0 0] >>",
         "1.00 w\n1.00 0.00 0.00 RG\n" + circle95 + "s\n1.00 0.00 0.00 rg\n" + circle4 + "f\n"},
        {"radio button of another state",
         "/FT /Btn /Ff 32768 /Rect [0 0 20 20] /AS /Off /V /On /MK << /BC [1 0 0] >>",
         "1.00 w\n1.00 0.00 0.00 RG\n" + circle95 + "s\n"},
        {"push button caption",
         "/FT /Btn /Ff 65536 /Rect [0 0 40 20] /MK << /CA (Go) >> /DA (/Helv 10 Tf)",
         "q\nBT\n/Helv 10 Tf 1 0 0 1 15.00 6.00 Tm\n(Go) Tj\nET\nQ\n"},
        {"combo box", "/FT /Ch /Ff 131072 /Rect [0 0 100 20] /DA (/Helv 10 Tf) /V (x)",
         "/Tx BMC\nq\nBT\n/Helv 10 Tf 1 0 0 1 3.00 6.00 Tm\n(x) Tj\nET\nQ\nEMC\n"},
        {"list box",
         "/FT /Ch /Rect [0 0 50 40] /DA (/Helv 10 Tf 0 g) /Opt [(one) [(e2) (two)] 5] /V (two)",
         "q\nBT\n/Helv 10 Tf 0 g 1 0 0 1 3.00 29.00 Tm\n(one) Tj\nET\nQ\n"
         "q\n0 g f\n1.00 16.00 48.00 11.00 re f\nBT\n/Helv 10 Tf 0 g 1 0 0 1 3.00 18.00 Tm\n1 "
         "g\n(two) Tj\nET\nQ\n"
         "q\nBT\n/Helv 10 Tf 0 g 1 0 0 1 3.00 7.00 Tm\n() Tj\nET\nQ\n"},
        {"list box, negative TI",
         "/FT /Ch /Rect [0 0 50 40] /DA (/Helv 10 Tf) /Opt [(one)] /V [(one)] /TI -5",
         "q\n0 g f\n1.00 27.00 48.00 11.00 re f\nBT\n/Helv 10 Tf 1 0 0 1 3.00 29.00 Tm\n1 "
         "g\n(one) Tj\nET\nQ\n"},
        {"list box from the second option",
         "/FT /Ch /Rect [0 0 50 40] /DA (/Helv 10 Tf) /Opt [(one) (two)] /TI 1",
         "q\nBT\n/Helv 10 Tf 1 0 0 1 3.00 29.00 Tm\n(two) Tj\nET\nQ\n"},
        {"list box, automatic size, with Tm in DA",
         "/FT /Ch /Rect [0 0 50 40] /DA (/Helv 0 Tf 1 0 0 1 0 0 Tm) /Opt [(ab) (c)] /V (c)",
         "q\nBT\n/Helv 38.00 Tf 1 0 0 1 3.00 -1.80 Tm (ab) Tj\nET\nQ\n"
         "q\n0 g f\n1.00 -51.20 48.00 41.80 re f\nBT\n/Helv 38.00 Tf 1 0 0 1 3.00 -43.60 Tm 1 "
         "g\n(c) Tj\nET\nQ\n"},
        {"list box without Tf", "/FT /Ch /Rect [0 0 50 40] /DA (0 g) /Opt [(one)]",
         "q\nBT\n0 g 1 0 0 1 3.00 8.10 Tm\n(one) Tj\nET\nQ\n"},
        {"signature", "/FT /Sig /Rect [0 0 50 40]", ""},
    };
    // Button marks and captions are centred: the check mark is 9 wide at 18, (20 - 9) / 2 = 5.50,
    // and 5 wide at 10, giving 7.50; Go is 10 wide in 40, giving 15.00. List box rows at size 10
    // lie 11 apart from y 29, the selected one over an 11-high bar 2 below its baseline; a
    // two-string option shows its second string and a non-string one shows (), /TI -5 starts at
    // the first option and /TI 1 at the second.
    for (const FieldCase& c : cases) {
        Generated g = Generate(c.widget);
        EXPECT_EQ(g.content, c.expected) << c.name;
    }
}

// BBox is the Rect moved to the origin; an empty DR font dictionary leaves Helv unknown.
TEST(FieldAppearance, StreamDictionaryAndMessages) {
    Generated g =
        Generate("/FT /Tx /Rect [10 10 110 30] /DA (/Helv 10 Tf) /V (a)", "/DR << /Font << >> >>");
    EXPECT_EQ(g.bbox, "0 0 100 20 ");
    ASSERT_EQ(g.messages.size(), 1u);
    EXPECT_EQ(g.messages[0], "Unknown font in field's DA string");

    g = Generate("/FT /Tx /Rect [0 0 10 10] /DA (0 g) /V (a)");
    EXPECT_EQ(g.messages, std::vector<std::string>{"Missing 'Tf' operator in field's DA string"});
    // Helv without a slash is not a name.
    g = Generate("/FT /Tx /Rect [0 0 10 10] /DA (Helv 1 Tf) /V (a)");
    EXPECT_EQ(g.messages,
              std::vector<std::string>{"Invalid font name in 'Tf' operator in field's DA string"});
    // List boxes read their DA as text fields do.
    g = Generate("/FT /Ch /Rect [0 0 10 10] /DA (0 g) /Opt [(a)]");
    EXPECT_EQ(g.messages, std::vector<std::string>{"Missing 'Tf' operator in field's DA string"});
    g = Generate("/FT /Ch /Rect [0 0 10 10] /DA (Helv 1 Tf) /Opt [(a)]");
    EXPECT_EQ(g.messages,
              std::vector<std::string>{"Invalid font name in 'Tf' operator in field's DA string"});
    // With an empty DR font dictionary, a list box reports the unknown font too.
    g = Generate("/FT /Ch /Rect [0 0 10 10] /DA (/Helv 1 Tf) /Opt [(a)]", "/DR << /Font << >> >>");
    EXPECT_EQ(g.messages, std::vector<std::string>{"Unknown font in field's DA string"});
    g = Generate("/FT /Zz /Rect [0 0 10 10]");
    EXPECT_EQ(g.messages, std::vector<std::string>{"Unknown field type"});
    // DA from the AcroForm when the field has none.
    g = Generate("/FT /Tx /Rect [0 0 100 20] /V (a)", "/DA (/Helv 10 Tf)");
    EXPECT_EQ(g.content, "/Tx BMC\nq\nBT\n/Helv 10 Tf 1 0 0 1 3.00 6.00 Tm\n(a) Tj\nET\nQ\nEMC\n");
}

TEST(FieldAppearance, InheritedEntriesAndCyclesEnd) {
    // The widget (4) is the kid of field 5, whose Parent is itself; 5's Kids also
    // lead back to 5. Every walk ends.
    std::vector<std::string> objs = {
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /NeedAppearances true /Fields [5 0 R] >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R] >>",
        "<< /Type /Annot /Subtype /Widget /Rect [0 0 100 20] >>",
        "<< /FT /Tx /DA (/Helv 10 Tf) /V (p) /Kids [4 0 R 5 0 R] /Parent 5 0 R >>"};
    MemoryPdf pdf(objs);
    PdfPage* page = pdf.Page(1);
    ScopedObject annots;
    page->GetAnnots()->Fetch(page->GetTable(), annots.get());
    AnnotationList list(pdf.Doc(), annots.get());
    list.GenerateFormAppearances(pdf.Doc()->GetCatalog()->GetAcroForm());
    ASSERT_EQ(list.GetCount(), 1);
    PdfObject* ap = list.Get(0)->GetAppearance();
    ASSERT_TRUE(ap->IsStream());
    Stream* s = ap->GetStream();
    s->reset();
    std::string content;
    for (int c; (c = s->readByte()) != -1;) content += char(c);
    EXPECT_EQ(content, "/Tx BMC\nq\nBT\n/Helv 10 Tf 1 0 0 1 3.00 6.00 Tm\n(p) Tj\nET\nQ\nEMC\n");

    // A Parent chain that loops finds nothing and ends.
    ObjectPool pool;
    PdfObject* field = pool.Parse("<< /T (x) >>");
    ScopedObject out;
    // A dictionary with neither FT nor Parent gives a null result.
    Annotation::LookupFieldEntry(field->GetDict(), nullptr, "FT", out.get());
    EXPECT_TRUE(out->IsNull());
}

// Without NeedAppearances in the AcroForm, the widget keeps a null appearance even though it has
// FT, V and DA.
TEST(FieldAppearance, NothingWithoutNeedAppearances) {
    std::vector<std::string> objs = {
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R] >>",
        "<< /Type /Annot /Subtype /Widget /Rect [0 0 100 20] /FT /Tx /V (a) /DA (/Helv 1 Tf) >>"};
    MemoryPdf pdf(objs);
    ScopedObject annots;
    pdf.Page(1)->GetAnnots()->Fetch(pdf.Page(1)->GetTable(), annots.get());
    AnnotationList list(pdf.Doc(), annots.get());
    list.GenerateFormAppearances(pdf.Doc()->GetCatalog()->GetAcroForm());
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_TRUE(list.Get(0)->GetAppearance()->IsNull());
}

// Switches the process to a German locale (decimal comma), made with localedef in a
// temporary folder, and back to "C" afterwards.
class GermanLocale {
public:
    // Builds the de_DE locale with localedef, points LOCPATH at its folder and switches LC_ALL;
    // Active stays false if localedef or setlocale fails.
    GermanLocale() {
        folder_ = std::filesystem::temp_directory_path() / "kompax-field-appearance-locale";
        std::filesystem::create_directories(folder_);
        const std::string make =
            "localedef -i de_DE -f UTF-8 '" + folder_.string() + "/de_DE.UTF-8' > /dev/null 2>&1";
        // A locale left by an earlier run is reused; otherwise a failed localedef returns early
        // with LOCPATH untouched.
        if (!std::filesystem::exists(folder_ / "de_DE.UTF-8") && system(make.c_str()) != 0) return;
        // LOCPATH makes glibc look for the compiled locale in this folder.
        setenv("LOCPATH", folder_.c_str(), 1);
        active_ = setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    }
    // Resets to C rather than to the locale in force before, and removes LOCPATH even when the
    // constructor never set it.
    ~GermanLocale() {
        setlocale(LC_ALL, "C");
        unsetenv("LOCPATH");
    }
    bool Active() const { return active_; }

private:
    std::filesystem::path folder_;
    bool active_ = false;
};

TEST(FieldAppearance, NumbersIgnoreTheLocale) {
    GermanLocale german;
    if (!german.Active()) KOMPAX_SKIP_OR_FAIL("no German locale could be made");
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%.1f", 1.5);
    ASSERT_STREQ(buffer, "1,5");  // the locale is in force
    // With the decimal comma in force, the output must still use points: 10.5, and 5.80 = 10 - 0.4
    // * 10.5.
    Generated g = Generate("/FT /Tx /Rect [0 0 100 20] /DA (/Helv 10.5 Tf) /V (ab)");
    EXPECT_EQ(g.content,
              "/Tx BMC\nq\nBT\n/Helv 10.5 Tf 1 0 0 1 3.00 5.80 Tm\n(ab) Tj\nET\nQ\nEMC\n");
}

}  // namespace
