// Annotations read from small documents made here: rectangles, flags, border styles,
// appearance states, the drawing decision, and page display drawing them.
#include "pdf/graphics/Annotation.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "InterpTestSupport.h"
#include "TestObjects.h"
#include "pdf/core/LibrarySettings.h"
#include "pdf/core/PdfPage.h"
#include "pdf/core/RunContext.h"
#include "pdf/graphics/PageDisplay.h"
#include "pdf/graphics/ScopedObject.h"

namespace {

// A one-page document whose page has Annots [4 0 R ...] for the given annotation
// dictionaries (objects 4 on), followed by the extra objects.
std::unique_ptr<MemoryPdf> PageWithAnnotations(const std::vector<std::string>& annots,
                                               const std::vector<std::string>& extra = {},
                                               const std::string& content = "") {
    // Annotation i becomes object 4 + i, so two annotations give refs "4 0 R 5 0 R " and the
    // page's content stream becomes object 6.
    std::string refs;
    for (size_t i = 0; i < annots.size(); ++i) refs += std::to_string(4 + i) + " 0 R ";
    // The order of the pushes fixes the object numbers: catalog 1, pages 2, page 3, then the
    // annotations, then the content stream, then the extras.
    std::vector<std::string> objs = {
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents " +
            std::to_string(4 + annots.size()) + " 0 R /Annots [" + refs + "] >>"};
    for (const auto& a : annots) objs.push_back(a);
    // The content stream sits between the annotations and the extras, so with one annotation the
    // extras start at 6; with the three of ImageAnnotationPdf the content is 7 and the extras are
    // 8, 9 and 10.
    objs.push_back(MemoryPdf::StreamObj("", content));
    for (const auto& e : extra) objs.push_back(e);
    return std::make_unique<MemoryPdf>(objs);
}

// The expected result for one annotation dictionary: kept false means the list drops it, and rect
// holds xMin, yMin, xMax, yMax after the corners are put in order.
struct ParseCase {
    const char* dict;
    bool kept;
    double rect[4];
    int type;
    double width;
    std::vector<double> dash;
};

// The cases show the expected rules: [100 200 50 20] comes out as 50, 20, 100, 200; a fourth
// Border element that is not an array gives width 0; BS wins over Border (width 3, not 7); a
// string coordinate reads as 0; a Rect of three numbers or no Rect drops the annotation with an
// error.
TEST(AnnotationList, ReadsRectanglesAndBorders) {
    const ParseCase cases[] = {
        {"<< /Rect [100 200 50 20] >>", true, {50, 20, 100, 200}, annotBorderSolid, 1, {}},
        {"<< /Rect [0 0 10 10] /Border [0 0 2 3] >>",
         true,
         {0, 0, 10, 10},
         annotBorderSolid,
         0,
         {}},
        {"<< /Rect [0 0 10 10] /Border [0 0 2 [3 1]] >>",
         true,
         {0, 0, 10, 10},
         annotBorderDashed,
         2,
         {3, 1}},
        {"<< /Rect [0 0 10 10] /Border [0 0] >>", true, {0, 0, 10, 10}, annotBorderSolid, 1, {}},
        {"<< /Rect [0 0 10 10] /BS << /S /U /W 3 >> /Border [0 0 7] >>",
         true,
         {0, 0, 10, 10},
         annotBorderUnderlined,
         3,
         {}},
        {"<< /Rect [0 0 10 10] /BS << /S /D /D [2 /x] >> >>",
         true,
         {0, 0, 10, 10},
         annotBorderDashed,
         1,
         {2, 1}},
        {"<< /Rect [0 0 10 10] /BS << /S /Q >> >>", true, {0, 0, 10, 10}, annotBorderSolid, 1, {}},
        {"<< /Rect [0 (a) 10 10] >>", true, {0, 0, 10, 10}, annotBorderSolid, 1, {}},
        {"<< /Rect [0 0 10] >>", false, {}, 0, 0, {}},
        {"<< /Subtype /Text >>", false, {}, 0, 0, {}},
    };
    for (const ParseCase& c : cases) {
        // A fresh capture for each case, so an error from an earlier case cannot satisfy the Has
        // check of a later one.
        ErrorCapture errors;
        auto pdf = PageWithAnnotations({c.dict});
        PdfPage* page = pdf->Page(1);
        ScopedObject annots;
        // The page's Annots entry is resolved into annots, and the list reads the resolved array.
        page->GetAnnots()->Fetch(page->GetTable(), annots.get());
        AnnotationList list(pdf->Doc(), annots.get());
        if (!c.kept) {
            EXPECT_EQ(list.GetCount(), 0) << c.dict;
            EXPECT_TRUE(errors.Has("Bad bounding box for annotation")) << c.dict;
            continue;
        }
        ASSERT_EQ(list.GetCount(), 1) << c.dict;
        Annotation* a = list.Get(0);
        EXPECT_EQ(a->GetNum(), 4);
        // Lookup by reference matches the generation too, so 4 0 finds the annotation and 4 1
        // finds nothing.
        EXPECT_EQ(list.FindByReference(4, 0), a);
        EXPECT_EQ(list.FindByReference(4, 1), nullptr);
        EXPECT_DOUBLE_EQ(a->GetXMin(), c.rect[0]) << c.dict;
        EXPECT_DOUBLE_EQ(a->GetYMin(), c.rect[1]) << c.dict;
        EXPECT_DOUBLE_EQ(a->GetXMax(), c.rect[2]) << c.dict;
        EXPECT_DOUBLE_EQ(a->GetYMax(), c.rect[3]) << c.dict;
        EXPECT_EQ(a->GetBorderStyle().type, c.type) << c.dict;
        EXPECT_DOUBLE_EQ(a->GetBorderStyle().width, c.width) << c.dict;
        EXPECT_EQ(a->GetBorderStyle().dash, c.dash) << c.dict;
    }
}

TEST(AnnotationList, AppearanceStateAndColour) {
    // Four annotations are objects 4 to 7 and the content is 8, so the two forms are 9 and 10; /On
    // 9 0 R, the lone /Yes 9 0 R and the direct N 9 0 R all resolve to object 9.
    auto pdf = PageWithAnnotations(
        {"<< /Rect [0 0 1 1] /AS /On /AP << /N << /On 9 0 R /Off 10 0 R >> >> /C [1 0.5 (x)] >>",
         "<< /Rect [0 0 1 1] /AP << /N << /Yes 9 0 R >> >> >>",
         "<< /Rect [0 0 1 1] /AP << /N 9 0 R >> /C [1 0] >>",
         "<< /Rect [0 0 1 1] /AP << /N << /On << >> >> >> >>"},
        {MemoryPdf::StreamObj("/Subtype /Form /BBox [0 0 1 1]", ""),
         MemoryPdf::StreamObj("/Subtype /Form /BBox [0 0 1 1]", "")});
    ScopedObject annots;
    pdf->Page(1)->GetAnnots()->Fetch(pdf->Page(1)->GetTable(), annots.get());
    AnnotationList list(pdf->Doc(), annots.get());
    ASSERT_EQ(list.GetCount(), 4);
    EXPECT_STREQ(list.Get(0)->GetAppearanceState()->GetCString(), "On");
    EXPECT_EQ(list.Get(0)->GetAppearance()->GetRefNum(), 9);
    EXPECT_DOUBLE_EQ(list.Get(0)->GetBorderStyle().r, 1);
    EXPECT_DOUBLE_EQ(list.Get(0)->GetBorderStyle().g, 0.5);
    // The third colour entry is a string, so b keeps its default of 1 while r and g take the
    // numbers.
    EXPECT_DOUBLE_EQ(list.Get(0)->GetBorderStyle().b, 1);  // not a number: the default stays
    EXPECT_STREQ(list.Get(1)->GetAppearanceState()->GetCString(), "Yes");
    EXPECT_EQ(list.Get(1)->GetAppearance()->GetRefNum(), 9);
    // With N a direct reference rather than a dictionary of states, the state reads Off.
    EXPECT_STREQ(list.Get(2)->GetAppearanceState()->GetCString(), "Off");
    EXPECT_EQ(list.Get(2)->GetAppearance()->GetRefNum(), 9);
    EXPECT_DOUBLE_EQ(list.Get(2)->GetBorderStyle().r, 0);  // C of two elements is ignored
    // A direct appearance stream is not a reference: no appearance.
    EXPECT_TRUE(list.Get(3)->GetAppearance()->IsNull());
}

// The text entries are kept when they are strings (directly or through a
// reference), C whatever its kind; the dictionary stays readable after the
// page's Annots array is gone.
TEST(AnnotationList, KeepsTheTextEntriesAndColour) {
    // Each text field holds the expected string, or null when the accessor must return null.
    struct Case {
        const char* dict;
        const char* contents;  // null: not kept
        const char* title;
        const char* modified;
        const char* uniqueName;
        const char* rich;
        PdfObjectKind colourKind;
    };
    // The second case gives every text entry a kind other than a string (a name, an integer, an
    // array, a boolean, a reference to a stream), so each is dropped, while C keeps its integer
    // kind; the third reaches the string through reference 7.
    const Case cases[] = {
        {"<< /Subtype /Text /Rect [0 0 1 1] /Contents (Note) /T (Ann) /M (D:20240101120000Z) "
         "/NM (a-1) /RC (<p>Note</p>) /C [1 0 0] >>",
         "Note", "Ann", "D:20240101120000Z", "a-1", "<p>Note</p>", objArray},
        {"<< /Subtype /Text /Rect [0 0 1 1] /Contents /Note /T 5 /M [(D:2024)] /NM true "
         "/RC 6 0 R /C 3 >>",
         nullptr, nullptr, nullptr, nullptr, nullptr, objInt},
        {"<< /Subtype /Text /Rect [0 0 1 1] /Contents 7 0 R /C [0.5] >>", "Indirect", nullptr,
         nullptr, nullptr, nullptr, objArray},
        {"<< /Subtype /Text /Rect [0 0 1 1] >>", nullptr, nullptr, nullptr, nullptr, nullptr,
         objNull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dict);
        // 6: a rich-text stream (not a string), 7: an indirect string.
        auto pdf =
            PageWithAnnotations({c.dict}, {MemoryPdf::StreamObj("", "<p>x</p>"), "(Indirect)"});
        // The list outlives the ScopedObject holding the Annots array, which checks that each
        // annotation holds a dictionary it can still read.
        std::unique_ptr<AnnotationList> list;
        {
            ScopedObject annots;
            pdf->Page(1)->GetAnnots()->Fetch(pdf->Page(1)->GetTable(), annots.get());
            list = std::make_unique<AnnotationList>(pdf->Doc(), annots.get());
        }
        ASSERT_EQ(list->GetCount(), 1);
        Annotation* a = list->Get(0);
        const std::pair<const ByteString*, const char*> texts[] = {
            {a->GetContents(), c.contents}, {a->GetTitle(), c.title},
            {a->GetModified(), c.modified}, {a->GetUniqueName(), c.uniqueName},
            {a->GetRichContents(), c.rich},
        };
        for (const auto& [got, want] : texts) {
            if (!want) {
                EXPECT_EQ(got, nullptr);
            } else {
                ASSERT_NE(got, nullptr) << want;
                EXPECT_EQ(std::string(got->GetCString(), size_t(got->GetLength())), want);
            }
        }
        // The colour keeps its kind as read: an array, an integer, or null when C is absent.
        EXPECT_EQ(a->GetColour()->GetKind(), c.colourKind);
        ASSERT_TRUE(a->GetDict()->IsDict());
        ScopedObject subtype;
        a->GetDict()->DictLookup("Subtype", subtype.get());
        EXPECT_TRUE(subtype->IsName("Text"));
    }
}

// The flag bits are those of the PDF annotation flags: 2 Hidden, 4 Print, 0x20 NoView. Printing
// needs Print, Hidden stops both outputs, and NoView stops only the screen, so 0x24 still prints.
TEST(Annotation, DrawingDecision) {
    struct Case {
        int flags;
        bool printing;
        bool drawn;
    };
    const Case cases[] = {
        {0, false, true}, {2, false, false},    {0, true, false},   {4, true, true},
        {6, true, false}, {0x20, false, false}, {0x24, true, true},
    };
    for (const Case& c : cases) {
        auto pdf =
            PageWithAnnotations({"<< /Rect [0 0 1 1] /F " + std::to_string(c.flags) + " >>"});
        ScopedObject annots;
        pdf->Page(1)->GetAnnots()->Fetch(pdf->Page(1)->GetTable(), annots.get());
        AnnotationList list(pdf->Doc(), annots.get());
        ASSERT_EQ(list.GetCount(), 1);
        EXPECT_EQ(list.Get(0)->IsDrawn(c.printing), c.drawn) << c.flags << " " << c.printing;
    }
}

// A run with settings (from no file) and its own annotation switch, for the test's scope.
class SettingsOn {
public:
    // The settings file named here is not expected to exist, so the defaults apply; scope_ is
    // declared after run_, so it is built after run_ and destroyed before it.
    explicit SettingsOn(bool drawAnnotations)
        : settings_(".kompax-annotation-test-none"), scope_(&run_) {
        run_.UseSettings(&settings_);
        run_.drawAnnotations = drawAnnotations;
    }

private:
    LibrarySettings settings_;
    RunContext run_;
    RunContextScope scope_;
};

// Calls are matched by prefix, so "DrawImage" also counts "DrawImage 9R".
size_t CountCalls(const RecordingDev& dev, const std::string& prefix) {
    return size_t(std::count_if(dev.calls.begin(), dev.calls.end(), [&](const std::string& c) {
        return c.compare(0, prefix.size(), prefix) == 0;
    }));
}

// Object 10 names itself as an XObject and draws itself with "/F Do", so drawing the link's
// appearance must end even though the form recurses.
std::unique_ptr<MemoryPdf> ImageAnnotationPdf() {
    // 4: stamp with an image appearance, 5: hidden stamp, 6: link with a border,
    // 7: page content, 8: appearance form, 9: image, 10: a form that draws itself.
    return PageWithAnnotations(
        {"<< /Subtype /Stamp /Rect [10 10 110 60] /AP << /N 8 0 R >> >>",
         "<< /Subtype /Stamp /F 2 /Rect [10 10 110 60] /AP << /N 8 0 R >> >>",
         "<< /Subtype /Link /Rect [0 0 20 20] /Border [0 0 2] /AP << /N 10 0 R >> >>"},
        {MemoryPdf::StreamObj(
             "/Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /I 9 0 R >> >>", "/I Do"),
         MemoryPdf::StreamObj("/Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
                              "/BitsPerComponent 8",
                              "abcd"),
         MemoryPdf::StreamObj(
             "/Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /F 10 0 R >> >>", "/F Do")},
        "0 0 m 1 1 l S");
}

TEST(PageDisplay, DrawsAnnotationsWhenTheSettingIsOn) {
    SettingsOn settings(true);
    auto pdf = ImageAnnotationPdf();
    RecordingDev dev;
    DisplayPage(pdf->Page(1), &dev, 72, 72, 0, true, false, false, nullptr, nullptr);
    // Stamp 4 draws form 8, which draws image 9; stamp 5 has the Hidden flag (2) and is skipped,
    // so the image is drawn once.
    EXPECT_EQ(CountCalls(dev, "DrawImage 9R"), 1u);  // the hidden stamp is not drawn
    // One stroke comes from the page content "S" and the other from the link's Border of width 2.
    EXPECT_EQ(CountCalls(dev, "Stroke"), 2u);        // the content and the link's border
    ASSERT_GE(dev.calls.size(), 2u);
    EXPECT_EQ(dev.calls[dev.calls.size() - 2], "Flush");  // then the interpreter ends the page
    EXPECT_EQ(dev.calls.back(), "EndPage");
}

TEST(PageDisplay, LeavesAnnotationsAloneWhenTheSettingIsOff) {
    SettingsOn settings(false);
    auto pdf = ImageAnnotationPdf();
    RecordingDev dev;
    DisplayPage(pdf->Page(1), &dev, 72, 72, 0, true, false, false, nullptr, nullptr);
    EXPECT_EQ(CountCalls(dev, "DrawImage"), 0u);
    // With the switch off only the content's stroke remains and no appearance is drawn.
    EXPECT_EQ(CountCalls(dev, "Stroke"), 1u);
}

TEST(PageDisplay, PrintCommandsLines) {
    // The process id in the name keeps parallel test processes from sharing one settings file.
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("kompax-print-commands-" + std::to_string(getpid())))
                                 .string();
    // The settings turn on printCommands, so the interpreter writes its page headers to stdout,
    // where the capture picks them up.
    std::ofstream(path) << "printCommands yes\ndrawAnnotations yes\nerrQuiet yes\n";
    {
        LibrarySettings settings(path.c_str());
        RunContext run;
        run.UseSettings(&settings);
        auto scope = std::make_unique<RunContextScope>(&run);
        auto pdf = ImageAnnotationPdf();
        RecordingDev dev;
        testing::internal::CaptureStdout();
        DisplayPage(pdf->Page(1), &dev, 72, 72, 0, true, false, false, nullptr, nullptr);
        // Flushing stdout before reading the capture makes sure every buffered line reaches it.
        std::fflush(stdout);
        const std::string out = testing::internal::GetCapturedStdout();
        // The run's scope ends here, while run and settings are still alive.
        scope.reset();
        // The page header must be the very first output, at position 0.
        EXPECT_EQ(out.find("***** page 1 *****\n"), 0u) << out;
        EXPECT_NE(out.find("***** MediaBox = ll:0,0 ur:200,200\n"), std::string::npos) << out;
        EXPECT_NE(out.find("***** CropBox = ll:0,0 ur:200,200\n"), std::string::npos) << out;
        EXPECT_NE(out.find("***** Rotate = 0\n"), std::string::npos) << out;
        EXPECT_NE(out.find("***** Annotations\n"), std::string::npos) << out;
    }
    // The file is removed once the block has destroyed the settings that read it.
    std::remove(path.c_str());
}

}  // namespace
