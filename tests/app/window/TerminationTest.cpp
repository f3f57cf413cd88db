#include "app/Termination.h"
#include "tests/support/KompaxTest.h"

#include <signal.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/msgdlg.h>
#include <wx/thread.h>
#include <wx/timer.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace kompax_test {
extern bool g_haveDisplay;
}

namespace {

#define NEED_DISPLAY()                                                                    \
    do {                                                                                  \
        if (!kompax_test::g_haveDisplay) KOMPAX_SKIP_OR_FAIL("no display (set DISPLAY)"); \
    } while (0)

// Runs the action once the modal loop that is about to start is running: a one-shot timer
// fires inside whichever loop runs (pending calls queued before the loop may wait for it).
class Soon : public wxTimer {
public:
    explicit Soon(std::function<void()> action) : action_(std::move(action)) { StartOnce(20); }
    void Notify() override { action_(); }

private:
    std::function<void()> action_;
};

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
        if (inner_) opener_ = std::make_unique<Soon>([this] { innerAnswer = inner_(); });
    }
    int innerAnswer = 0;

private:
    std::function<int()> inner_;
    std::unique_ptr<Soon> opener_;
};

TEST(Termination, SignalsReachTheHandlerOnTheGuiThreadAndEndANativeDialog) {
    NEED_DISPLAY();
    Orvane::OpenModalDialogs::Get();
    ASSERT_TRUE(Orvane::InstallTerminationHandler(EndDialogsOnSignal));
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        gSeen = Seen();
        wxMessageDialog question(nullptr, "Cancel all jobs?", "Question",
                                 wxYES_NO | wxNO_DEFAULT | wxICON_EXCLAMATION);
        Soon raiseIt([signal] { ::raise(signal); });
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
    Orvane::OpenModalDialogs::Get();  // watching from before the dialog opens
    OwnDialog dialog;
    Soon end([] {
        EXPECT_TRUE(Orvane::OpenModalDialogs::Get().Any());
        Orvane::OpenModalDialogs::Get().EndAll();
    });
    EXPECT_EQ(dialog.ShowModal(), wxID_CANCEL);
    EXPECT_FALSE(Orvane::OpenModalDialogs::Get().Any());
}

// A message box over a dialog: both end, the inner one first.
TEST(Termination, EndsNestedDialogsInnermostFirst) {
    NEED_DISPLAY();
    Orvane::OpenModalDialogs::Get();
    OwnDialog outer([] {
        wxMessageDialog box(nullptr, "Inner", "Inner", wxOK | wxCANCEL);
        Soon end([] { Orvane::OpenModalDialogs::Get().EndAll(); });
        return box.ShowModal();
    });
    EXPECT_EQ(outer.ShowModal(), wxID_CANCEL);
    EXPECT_EQ(outer.innerAnswer, wxID_CANCEL);
    EXPECT_FALSE(Orvane::OpenModalDialogs::Get().Any());
}

}  // namespace
