// A file drag source for window tests, as a file manager is one: a small window that starts
// a drag of the files named on its command line when the left button is pressed on it and
// the pointer moves (xdotool drives the pointer). It is a program of its own, so the drop
// reaches the program under test through the X server's drag-and-drop protocol exactly as a
// drop from another application does.
//
//   kompax-drag-source [--at=X,Y] FILE...
//
// Once shown it prints "ready X Y W H" (its area on the screen) on standard output, and
// "dragging" when the drag starts; after the drag it prints "dropped copy", "dropped none" or the
// like and exits: 0 when the target took the files, 1 when it did not, 3 when nothing was dragged
// within a minute, another on bad use.
#include <wx/app.h>
#include <wx/dataobj.h>
#include <wx/dnd.h>
#include <wx/filename.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include <cstdio>
#include <cstdlib>

namespace {

// The exit status: set once the drag has ended or timed out.
int g_status = 3;

const char* ResultName(wxDragResult result) {
    switch (result) {
        case wxDragCopy:
            return "copy";
        case wxDragMove:
            return "move";
        case wxDragLink:
            return "link";
        case wxDragCancel:
            return "cancel";
        case wxDragError:
            return "error";
        default:
            return "none";
    }
}

class SourceFrame : public wxFrame {
public:
    SourceFrame(const wxPoint& at, const wxArrayString& files)
        : wxFrame(nullptr, wxID_ANY, "Kompax drag source", at, wxSize(160, 100),
                  wxCAPTION | wxSTAY_ON_TOP),
          files_(files) {
        panel_ = new wxPanel(this);
        panel_->SetBackgroundColour(wxColour(40, 120, 200));
        new wxStaticText(panel_, wxID_ANY, wxString::Format("%zu file(s)", files.size()),
                         wxPoint(10, 10));
        panel_->Bind(wxEVT_LEFT_DOWN, &SourceFrame::OnLeftDown, this);
        panel_->Bind(wxEVT_MOTION, &SourceFrame::OnMotion, this);
        timeout_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Finish("timeout", 3); });
        timeout_.StartOnce(60000);
        placement_.Bind(wxEVT_TIMER, &SourceFrame::OnPlacementTimer, this);
        placement_.Start(100);
    }

private:
    // Announced once shown at its full size and in the same place for a few rounds (a window
    // manager places and frames it after the first showing).
    void OnPlacementTimer(wxTimerEvent&) {
        if (announced_) return;
        const wxRect area = panel_->GetScreenRect();
        const bool settled = panel_->IsShownOnScreen() && area.width >= 100 && area.height >= 50 &&
                             area == lastArea_;
        lastArea_ = area;
        steadyRounds_ = settled ? steadyRounds_ + 1 : 0;
        if (steadyRounds_ < 3) return;
        announced_ = true;
        placement_.Stop();
        std::printf("ready %d %d %d %d\n", area.x, area.y, area.width, area.height);
        std::fflush(stdout);
    }

    void OnLeftDown(wxMouseEvent& event) {
        pressedAt_ = event.GetPosition();
        pressed_ = true;
        event.Skip();
    }

    void OnMotion(wxMouseEvent& event) {
        event.Skip();
        if (!pressed_ || !event.LeftIsDown() || dragging_) return;
        const wxPoint moved = event.GetPosition() - pressedAt_;
        if (std::abs(moved.x) + std::abs(moved.y) < 4) return;
        dragging_ = true;
        std::printf("dragging\n");
        std::fflush(stdout);
        wxFileDataObject data;
        for (const wxString& file : files_) data.AddFile(file);
        wxDropSource source(data, panel_);
        const wxDragResult result = source.DoDragDrop(wxDrag_CopyOnly);
        Finish(wxString("dropped ") + ResultName(result),
               result == wxDragCopy || result == wxDragMove ? 0 : 1);
    }

    void Finish(const wxString& what, int status) {
        if (finished_) return;
        finished_ = true;
        g_status = status;
        std::printf("%s\n", what.utf8_string().c_str());
        std::fflush(stdout);
        CallAfter([this] { Destroy(); });
    }

    wxArrayString files_;
    wxPanel* panel_ = nullptr;
    wxTimer timeout_;
    wxTimer placement_;
    wxRect lastArea_;
    int steadyRounds_ = 0;
    wxPoint pressedAt_;
    bool pressed_ = false;
    bool dragging_ = false;
    bool announced_ = false;
    bool finished_ = false;
};

class SourceApp : public wxApp {
public:
    bool OnInit() override {
        wxPoint at(40, 40);
        wxArrayString files;
        for (int i = 1; i < argc; ++i) {
            const wxString arg = argv[i];
            long x = 0, y = 0;
            if (arg.StartsWith("--at=")) {
                const wxString rest = arg.Mid(5);
                if (!rest.BeforeFirst(',').ToLong(&x) || !rest.AfterFirst(',').ToLong(&y)) {
                    std::fprintf(stderr, "kompax-drag-source: bad %s\n", arg.utf8_str().data());
                    return false;
                }
                at = wxPoint(static_cast<int>(x), static_cast<int>(y));
            } else {
                wxFileName name(arg);
                name.MakeAbsolute();
                files.Add(name.GetFullPath());
            }
        }
        if (files.empty()) {
            std::fprintf(stderr, "usage: kompax-drag-source [--at=X,Y] FILE...\n");
            return false;
        }
        (new SourceFrame(at, files))->Show();
        return true;
    }
    int OnRun() override {
        wxApp::OnRun();
        return g_status;
    }
};

}  // namespace

wxIMPLEMENT_APP(SourceApp);
