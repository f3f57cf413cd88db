// The "gs" operator: every ExtGState entry, its messages, and soft masks and
// transfer functions that refer to themselves.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "InterpTestSupport.h"
#include "TestObjects.h"
#include "pdf/graphics/ContentInterpreter.h"
#include "pdf/graphics/Function.h"
#include "pdf/graphics/GraphicsState.h"
#include "pdf/graphics/PageDisplay.h"

namespace {

// Records the state values the ExtGState updates.
class StateDev : public RecordingDev {
public:
    // Each Note appends key=value and a space, so notes lists the updates in the order the
    // interpreter sends them; the table shows /OP true alone sending OP and then op.
    void UpdateFillOpacity(GraphicsState* s) override { Note("ca", s->GetFillOpacity()); }
    void UpdateStrokeOpacity(GraphicsState* s) override { Note("CA", s->GetStrokeOpacity()); }
    void UpdateFillOverprint(GraphicsState* s) override { Note("op", s->GetFillOverprint()); }
    void UpdateStrokeOverprint(GraphicsState* s) override { Note("OP", s->GetStrokeOverprint()); }
    void UpdateOverprintMode(GraphicsState* s) override { Note("OPM", s->GetOverprintMode()); }
    void UpdateFlatness(GraphicsState* s) override { Note("FL", s->GetFlatness()); }
    void UpdateBlendMode(GraphicsState* s) override { Note("BM", s->GetBlendMode()); }
    // Each dash entry is followed by a comma, then the phase: [[3 1] 2] gives D=3,1,2.
    void UpdateLineDash(GraphicsState* s) override {
        std::ostringstream o;
        for (double d : s->GetLineDash()) o << d << ",";
        o << s->GetLineDashPhase();
        notes += "D=" + o.str() + " ";
    }
    // One character per component 0 to 3: f where a transfer function is set, - where none is.
    void UpdateTransfer(GraphicsState* s) override {
        std::string t;
        for (int i = 0; i < 4; ++i) t += s->GetTransfer(i) ? "f" : "-";
        notes += "TR=" + t + " ";
    }
    // The page's start sends every value once; only what the ExtGState changes counts.
    void UpdateAll(GraphicsState* s) override {
        RecordingDev::UpdateAll(s);
        // Cleared after the base class has recorded the call, so only the updates that follow
        // remain.
        notes.clear();
    }
    // The recorded updates, each key=value with a trailing space, compared whole with Case::notes.
    std::string notes;

private:
    void Note(const char* key, double v) {
        std::ostringstream o;
        o << key << "=" << v << " ";
        notes += o.str();
    }
};

struct Case {
    const char* gs;       // the ExtGState dictionary (object 5); objects 6, 7 follow
    const char* notes;    // the updates, in order
    const char* message;  // the one message expected, or nullptr for none
};

// A type 2 function with C0 0, C1 1 and N 1, so it returns its input on [0, 1]; it becomes object
// 6.
const char* const kIdentityFn = "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>";

TEST(ExtGState, Entries) {
    // Opacities are clamped (ca 1.7 to 1, CA -2 to 0) while FL is reported as given, -2.5 as -2; a
    // dash element that is not a number becomes 0, and a dash without a phase or not nested in an
    // array sends no update; /Identity and /Default clear every transfer component; a TR array
    // needs four entries; a non-null TR2 takes the place of TR.
    const Case cases[] = {
        {"<< /ca 1.7 /CA -2 >>", "ca=1 CA=0 ", nullptr},
        {"<< /OP true >>", "OP=1 op=1 ", nullptr},
        {"<< /op false /OP true >>", "op=0 OP=1 ", nullptr},
        {"<< /OPM 1 /op true >>", "op=1 OPM=1 ", nullptr},
        {"<< /FL 7 >>", "FL=7 ", nullptr},
        {"<< /FL -2.5 >>", "FL=-2 ", nullptr},
        {"<< /FL 400 >>", "FL=400 ", nullptr},
        {"<< /D [[3 1] 2] >>", "D=3,1,2 ", nullptr},
        {"<< /D [[3 /x] 2] >>", "D=3,0,2 ", nullptr},
        {"<< /D [[3 1]] >>", "", nullptr},
        {"<< /D [3 2] >>", "", nullptr},
        {"<< /BM /Multiply >>", "BM=1 ", nullptr},
        {"<< /BM /Nonsense >>", "", "Invalid blend mode in ExtGState"},
        {"<< /BM 5 >>", "", "Invalid blend mode in ExtGState"},
        {"<< /TR /Identity >>", "TR=---- ", nullptr},
        {"<< /TR /Default >>", "TR=---- ", nullptr},
        {"<< /TR 6 0 R >>", "TR=f--- ", nullptr},
        {"<< /TR [6 0 R 6 0 R 6 0 R 6 0 R] >>", "TR=ffff ", nullptr},
        {"<< /TR [6 0 R 6 0 R 6 0 R] >>", "", "Invalid transfer function in ExtGState"},
        {"<< /TR 3 >>", "", "Invalid transfer function in ExtGState"},
        {"<< /TR2 /Identity /TR 6 0 R >>", "TR=---- ", nullptr},
        {"<< /TR2 null /TR 6 0 R >>", "TR=f--- ", nullptr},
        {"<< /SMask 3 >>", "", "Invalid soft mask in ExtGState"},
        {"<< /SMask /Other >>", "", "Invalid soft mask in ExtGState"},
        {"<< /SMask << /S /Luminosity /G 6 0 R >> >>", "",
         "Invalid soft mask in ExtGState - missing group"},
        {"<< /SMask << /S /Alpha /G 7 0 R /TR 3 >> >>", "",
         "Invalid transfer function in soft mask in ExtGState"},
    };
    for (const Case& c : cases) {
        // A fresh capture and document for each case keep one case's messages and state out of the
        // next.
        ErrorCapture errors;
        // Objects are numbered from 1 in order: 4 is the content that applies /G, 5 the case's
        // dictionary, 6 the identity function and 7 a transparency-group form for the soft-mask
        // cases.
        std::vector<std::string> objs = {
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Resources << /ExtGState << "
            "/G 5 0 R >> >> /Contents 4 0 R >>",
            MemoryPdf::StreamObj("", "/G gs"),
            c.gs,
            kIdentityFn,
            MemoryPdf::StreamObj("/Subtype /Form /BBox [0 0 5 5] /Group << /S /Transparency >>",
                                 "0 0 m 1 1 l f")};
        MemoryPdf pdf(objs);
        StateDev dev;
        DisplayPage(pdf.Page(1), &dev, 72, 72, 0, true, false, false, nullptr, nullptr);
        EXPECT_EQ(dev.notes, c.notes) << c.gs;
        if (c.message) {
            EXPECT_TRUE(errors.Has(c.message)) << c.gs;
        } else {
            // gtest streams the message only when the expectation fails, which is when Messages()
            // is non-empty, so [0] is then in range.
            EXPECT_TRUE(errors.Messages().empty()) << c.gs << ": " << errors.Messages()[0];
        }
    }
}

// A soft mask with the unknown subtype /Weird is still set, as a luminosity mask, without any
// message.
TEST(ExtGState, SoftMaskOfAnotherKindIsLuminosityWithItsBackdrop) {
    std::vector<std::string> objs = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Resources << /ExtGState << "
        "/G 5 0 R >> >> /Contents 4 0 R >>",
        MemoryPdf::StreamObj("", "/G gs"),
        "<< /SMask << /S /Weird /BC [0.5] /G 6 0 R /TR /Identity >> >>",
        MemoryPdf::StreamObj("/Subtype /Form /BBox [0 0 5 5] /Group << /S /Transparency /CS "
                             "/DeviceGray >>",
                             "0 0 m 1 1 l f")};
    MemoryPdf pdf(objs);
    ErrorCapture errors;
    RecordingDev dev;
    DisplayPage(pdf.Page(1), &dev, 72, 72, 0, true, false, false, nullptr, nullptr);
    EXPECT_EQ(dev.Count("SetSoftMask luminosity"), 1);
    EXPECT_TRUE(errors.Messages().empty());
}

TEST(ExtGState, SelfReferringSoftMaskEndsSilentlyAtTheSoftMaskDepth) {
    // The mask's group sets the same ExtGState again.
    std::vector<std::string> objs = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Resources << /ExtGState << "
        "/G 5 0 R >> >> /Contents 4 0 R >>",
        MemoryPdf::StreamObj("", "/G gs"),
        "<< /SMask << /S /Alpha /G 6 0 R >> >>",
        MemoryPdf::StreamObj("/Subtype /Form /BBox [0 0 5 5] /Group << /S /Transparency >> "
                             "/Resources << /ExtGState << /G 5 0 R >> >>",
                             "/G gs 0 0 m 1 1 l f")};
    MemoryPdf pdf(objs);
    ErrorCapture errors;
    RecordingDev dev;
    DisplayPage(pdf.Page(1), &dev, 72, 72, 0, true, false, false, nullptr, nullptr);
    // Masks start at form depths 0 to 20: 21 of them.
    EXPECT_EQ(dev.Count("SetSoftMask"), ContentInterpreter::kMaxSoftMaskDepth + 1);
    // The same holds here: Messages()[0] is read only when a message exists.
    EXPECT_TRUE(errors.Messages().empty()) << errors.Messages()[0];
    // The last call is EndPage, so the page finished once the nesting stopped.
    EXPECT_EQ(dev.calls.back(), "EndPage");
}

TEST(ExtGState, SelfReferringTransferFunctionEndsWithAMessage) {
    // A stitching function whose only part is itself.
    std::vector<std::string> objs = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Resources << /ExtGState << "
        "/G 5 0 R >> >> /Contents 4 0 R >>",
        MemoryPdf::StreamObj("", "/G gs"),
        "<< /TR 6 0 R >>",
        "<< /FunctionType 3 /Domain [0 1] /Functions [6 0 R] /Bounds [] /Encode [0 1] >>"};
    MemoryPdf pdf(objs);
    ErrorCapture errors;
    StateDev dev;
    DisplayPage(pdf.Page(1), &dev, 72, 72, 0, true, false, false, nullptr, nullptr);
    // A message is required, but no particular one.
    EXPECT_FALSE(errors.Messages().empty());
    // No transfer update is sent when the function fails to load.
    EXPECT_EQ(dev.notes, "");
}

}  // namespace
