#include "app/Termination.h"

#include <signal.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/msgdlg.h>
#include <wx/thread.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace kompax_test {
extern bool g_haveDisplay;
}

namespace {

#define NEED_DISPLAY()                                                               \
    do {                                                                             \
        if (!kompax_test::g_haveDisplay) GTEST_SKIP() << "no display (set DISPLAY)"; \
    } while (0)

struct Seen {
    int signals = 0;
    bool onGuiThread = false;
    bool dialogOpen = false;
};
Seen gSeen;

// What the program's handler does first: note the signal, end the open dialogs.
void EndDialogsOnSignal(int) {
    ++gSeen.signals;
    gSeen.onGuiThread = wxThread::IsMain();
    gSeen.dialogOpen = Orvane::OpenModalDialogs::Get().Any();
    Orvane::OpenModalDialogs::Get().EndAll();
}

// A dialog of the toolkit's own (its own modal loop) whose OK button, once shown, opens
// `inner` when there is one.
class OwnDialog : public wxDialog {
public:
    explicit OwnDialog(std::function<int()> inner = nullptr)
        : wxDialog(nullptr, wxID_ANY, "Own dialog"), inner_(std::move(inner)) {
        new wxButton(this, wxID_OK, "OK");
        Bind(wxEVT_INIT_DIALOG, [this](wxInitDialogEvent& event) {
            event.Skip();
            if (inner_) CallAfter([this] { innerAnswer = inner_(); });
        });
    }
    int innerAnswer = 0;

private:
    std::function<int()> inner_;
};

TEST(Termination, SignalsReachTheHandlerOnTheGuiThreadAndEndANativeDialog) {
    NEED_DISPLAY();
    Orvane::OpenModalDialogs::Get();
    ASSERT_TRUE(Orvane::InstallTerminationHandler(EndDialogsOnSignal));
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        gSeen = Seen();
        wxMessageDialog question(nullptr, "Cancel all jobs?", "Question",
                                 wxYES_NO | wxNO_DEFAULT | wxICON_EXCLAMATION);
        wxTheApp->CallAfter([signal] { ::raise(signal); });
        const int answer = question.ShowModal();
        EXPECT_NE(answer, wxID_YES) << "signal " << signal;
        EXPECT_EQ(gSeen.signals, 1) << "signal " << signal;
        EXPECT_TRUE(gSeen.onGuiThread);
        EXPECT_TRUE(gSeen.dialogOpen);
        EXPECT_FALSE(Orvane::OpenModalDialogs::Get().Any());
    }
}

TEST(Termination, EndsTheToolkitsOwnDialogAsCancelled) {
    NEED_DISPLAY();
    OwnDialog dialog;
    wxTheApp->CallAfter([] {
        EXPECT_TRUE(Orvane::OpenModalDialogs::Get().Any());
        Orvane::OpenModalDialogs::Get().EndAll();
    });
    EXPECT_EQ(dialog.ShowModal(), wxID_CANCEL);
    EXPECT_FALSE(Orvane::OpenModalDialogs::Get().Any());
}

// A message box over a dialog: both end, the inner one first.
TEST(Termination, EndsNestedDialogsInnermostFirst) {
    NEED_DISPLAY();
    OwnDialog outer([] {
        wxMessageDialog box(nullptr, "Inner", "Inner", wxOK | wxCANCEL);
        wxTheApp->CallAfter([] { Orvane::OpenModalDialogs::Get().EndAll(); });
        return box.ShowModal();
    });
    EXPECT_EQ(outer.ShowModal(), wxID_CANCEL);
    EXPECT_EQ(outer.innerAnswer, wxID_CANCEL);
    EXPECT_FALSE(Orvane::OpenModalDialogs::Get().Any());
}

}  // namespace
