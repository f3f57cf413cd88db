// The About and Preferences dialogs, opened by the main window's commands.
#include <signal.h>
#include <sys/resource.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/display.h>
#include <wx/modalhook.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "ShellTestSupport.h"
#include "tests/support/KompaxTest.h"
#include "ui/AboutKompax.h"
#include "ui/PreferencesDlg.h"

namespace {

namespace fs = std::filesystem;
using app_test::App;
using app_test::AppTest;
using app_test::ExpectDialog;
using app_test::PumpUntil;

class AboutBox : public AppTest {};

// wxTEST_DIALOG runs the About command and expects the About box as its next modal dialog; the
// lambda checks it and its return value becomes the dialog's result, and `shown` proves afterwards
// that the check ran at all.
TEST_F(AboutBox, ShowsBothLogosAndTheVersionLine) {
    bool shown = false;
    wxTEST_DIALOG(app_test::Command(wxID_ABOUT), ExpectDialog<AboutKompax>([&](AboutKompax* about) {
                      shown = true;
                      EXPECT_EQ(about->GetId(), AboutKompax::ID_DIALOG);
                      EXPECT_EQ(about->GetTitle(), "About PDFKompax");
                      EXPECT_EQ(about->m_versionText->GetLabel(), "Version 4.5 (build 5856)");
                      EXPECT_TRUE(about->m_makerLogo->GetBitmap().IsOk());
                      EXPECT_EQ(about->m_makerLogo->GetBitmap().GetSize(), wxSize(100, 39));
                      EXPECT_TRUE(about->m_productLogo->GetBitmap().IsOk());
                      EXPECT_EQ(about->m_productLogo->GetBitmap().GetSize(), wxSize(64, 64));
                      // The box takes the size of its content, not the 400 x 300 asked for.
                      EXPECT_NE(about->GetSize(), wxSize(400, 300));
                      // The box is not on screen while the expectation runs, so it is shown for
                      // the screenshot and the centring check and hidden again before the result
                      // is returned.
                      about->Show();
                      EXPECT_TRUE(app_test::SaveScreenshot(about, app_test::ShotPath("about-box")));
                      const wxRect screen = wxDisplay(0u).GetClientArea();
                      const wxRect box = about->GetScreenRect();
                      // The box's centre must lie within 40 pixels of the centre of the first
                      // display's client area, checked along each axis on its own.
                      EXPECT_NEAR(box.x + box.width / 2, screen.x + screen.width / 2, 40);
                      EXPECT_NEAR(box.y + box.height / 2, screen.y + screen.height / 2, 40);
                      about->Hide();
                      return wxID_OK;
                  }));
    EXPECT_TRUE(shown);
    // With release 2 the line carries it.
    App().SetVersion(4, 5, 2);
    // VersionLine is read straight from the application's version, so it follows the change at
    // once without reopening the box.
    EXPECT_EQ(AboutKompax::VersionLine(), "Version 4.5.2 (build 5856)");
    // The version belongs to the whole application, so it goes back to release 0 for the tests
    // that follow.
    App().SetVersion(4, 5, 0);
}

// As the dialog's OK button does it: validate, then take the controls' values.
int PressOk(wxDialog* dialog) {
    // Fails when either step refuses: wxID_NONE then reaches the expectation as the result, and
    // the test's checks on the stored values show it.
    return dialog->Validate() && dialog->TransferDataFromWindow() ? wxID_OK : wxID_NONE;
}

class PreferencesFourteenDays : public AppTest {
protected:
    // Runs before the application starts, so these preferences are the ones it reads at startup.
    void BeforeStart() override {
        // An update server (nothing listens there): the update check box is offered.
        app_test::WritePrefs(home,
                             "base_url=http://127.0.0.1:9/\n[updates]\ndays_between_checks=14\n");
    }
};

TEST_F(PreferencesFourteenDays, OpensAtWeeklyAndOkStoresSeven) {
    // Confirms that the file written before start was read, so the dialog really opens with 14
    // days.
    ASSERT_EQ(App().GetKompaxPrefs()->daysBetweenChecks, 14);
    bool shown = false;
    wxTEST_DIALOG(
        app_test::Command(wxID_PREFERENCES),
        ExpectDialog<PreferencesDlg>([&](PreferencesDlg* dialog) {
            shown = true;
            EXPECT_EQ(dialog->GetId(), PreferencesDlg::ID_DIALOG);
            EXPECT_EQ(dialog->GetTitle(), "Preferences");
            // 14 is none of the choices: the choice stays at Weekly.
            EXPECT_FALSE(dialog->TransferDataToWindow());
            EXPECT_EQ(dialog->m_interval->GetStringSelection(), "Weekly");
            EXPECT_TRUE(dialog->m_checkUpdates->GetValue());
            EXPECT_FALSE(dialog->m_skipEncrypted->GetValue());
            dialog->Show();
            EXPECT_TRUE(app_test::SaveScreenshot(dialog, app_test::ShotPath("preferences")));
            dialog->Hide();
            // Weekly is still selected, so OK stores 7 days, not the 14 the dialog opened with.
            return PressOk(dialog);
        }));
    EXPECT_TRUE(shown);
    EXPECT_EQ(App().GetKompaxPrefs()->daysBetweenChecks, 7);
    EXPECT_NE(kompax_test::ReadAll(app_test::ConfigFile(home)).find("days_between_checks=7"),
              std::string::npos);
}

class PreferencesMonthly : public AppTest {
protected:
    void BeforeStart() override {
        app_test::WritePrefs(
            home, "base_url=http://127.0.0.1:9/\n[updates]\ndays_between_checks=30\ncheck=1\n");
    }
};

TEST_F(PreferencesMonthly, CancelChangesNothingAfterTheControlsChanged) {
    // The file as it was before the dialog; Cancel must leave it byte for byte unchanged.
    const std::string before = kompax_test::ReadAll(app_test::ConfigFile(home));
    wxTEST_DIALOG(app_test::Command(wxID_PREFERENCES),
                  ExpectDialog<PreferencesDlg>([](PreferencesDlg* dialog) {
                      EXPECT_TRUE(dialog->TransferDataToWindow());
                      EXPECT_EQ(dialog->m_interval->GetStringSelection(), "Monthly");
                      dialog->m_checkUpdates->SetValue(false);
                      // Selection 0 is Daily, the choice that stores 1 day.
                      dialog->m_interval->SetSelection(0);
                      dialog->m_skipEncrypted->SetValue(true);
                      return wxID_CANCEL;
                  }));
    KompaxPrefs* prefs = App().GetKompaxPrefs();
    EXPECT_TRUE(prefs->checkForUpdates);
    EXPECT_EQ(prefs->daysBetweenChecks, 30);
    EXPECT_FALSE(prefs->skipEncrypted);
    EXPECT_EQ(kompax_test::ReadAll(app_test::ConfigFile(home)), before);
}

TEST_F(PreferencesMonthly, TheIntervalFollowsTheUpdateCheckBox) {
    wxTEST_DIALOG(app_test::Command(wxID_PREFERENCES),
                  ExpectDialog<PreferencesDlg>([](PreferencesDlg* dialog) {
                      dialog->TransferDataToWindow();
                      // Runs the update-UI handlers now rather than at the next idle time, so the
                      // interval's enabled state follows the check box at once.
                      dialog->UpdateWindowUI(wxUPDATE_UI_RECURSE);
                      EXPECT_TRUE(dialog->m_interval->IsEnabled());
                      dialog->m_checkUpdates->SetValue(false);
                      dialog->UpdateWindowUI(wxUPDATE_UI_RECURSE);
                      EXPECT_FALSE(dialog->m_interval->IsEnabled());
                      dialog->m_checkUpdates->SetValue(true);
                      dialog->UpdateWindowUI(wxUPDATE_UI_RECURSE);
                      EXPECT_TRUE(dialog->m_interval->IsEnabled());
                      // Daily, skip encrypted, OK: all three stored.
                      dialog->m_interval->SetSelection(0);
                      dialog->m_skipEncrypted->SetValue(true);
                      return PressOk(dialog);
                  }));
    KompaxPrefs* prefs = App().GetKompaxPrefs();
    EXPECT_EQ(prefs->daysBetweenChecks, 1);
    EXPECT_TRUE(prefs->skipEncrypted);
    const std::string file = kompax_test::ReadAll(app_test::ConfigFile(home));
    EXPECT_NE(file.find("days_between_checks=1"), std::string::npos);
    EXPECT_NE(file.find("skip_encrypted=1"), std::string::npos);
}

// Answers message boxes only, recording their texts; other dialogs show as usual.
class MessageAnswers : public wxModalDialogHook {
public:
    MessageAnswers() { Register(); }
    ~MessageAnswers() override { Unregister(); }
    std::vector<wxString> texts;

protected:
    // Any dialog that is not a message box gets wxID_NONE and is shown as usual.
    int Enter(wxDialog* dialog) override {
        auto* message = dynamic_cast<wxMessageDialog*>(dialog);
        if (message == nullptr) return wxID_NONE;
        texts.push_back(message->GetMessage());
        return wxID_OK;
    }
    void Exit(wxDialog*) override {}
};

// OK with a preferences file that cannot be written: the refusal is reported and the
// dialog stays open; Cancel then leaves.
TEST_F(PreferencesMonthly, OkReportsAPreferenceThatCannotBeWritten) {
    MessageAnswers answers;
    bool stillOpen = false;
    bool ran = false;
    // Queued before the command: the command's modal dialog runs its own event loop, which runs
    // this callback while the dialog is open and modal.
    App().CallAfter([&] {
        PreferencesDlg* dialog = nullptr;
        // The dialog is found among the top-level windows, since the command does not hand it
        // back.
        for (wxWindow* window : wxTopLevelWindows)
            if (auto* found = dynamic_cast<PreferencesDlg*>(window)) dialog = found;
        ASSERT_NE(dialog, nullptr);
        ran = true;
        EXPECT_TRUE(dialog->IsModal());
        EXPECT_EQ(dialog->m_interval->GetStringSelection(), "Monthly");
        dialog->m_skipEncrypted->SetValue(true);
        {
            rlimit old{};
            getrlimit(RLIMIT_FSIZE, &old);
            // With SIGXFSZ ignored, a write past the size limit fails with an error instead of
            // ending the test process.
            const sighandler_t handler = signal(SIGXFSZ, SIG_IGN);
            rlimit small = old;
            // A 16-byte limit on file size makes writing the preferences file fail.
            small.rlim_cur = 16;
            setrlimit(RLIMIT_FSIZE, &small);
            wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
            ok.SetEventObject(dialog->FindWindow(wxID_OK));
            // The button event goes through the dialog's own OK handling; the failed save shows a
            // message box, which MessageAnswers answers and records.
            dialog->FindWindow(wxID_OK)->GetEventHandler()->ProcessEvent(ok);
            // Limit and handler are put back at once, so later writes in this process are not cut
            // short.
            setrlimit(RLIMIT_FSIZE, &old);
            signal(SIGXFSZ, handler);
        }
        stillOpen = dialog->IsModal();
        // Ending the modal loop lets the preferences command, and so this test, go on.
        dialog->EndModal(wxID_CANCEL);
    });
    app_test::Command(wxID_PREFERENCES);
    // Without this the checks below would say nothing, since the callback might never have run
    // inside the dialog.
    ASSERT_TRUE(ran);
    EXPECT_TRUE(stillOpen);
    ASSERT_EQ(answers.texts.size(), 1u);
    EXPECT_NE(answers.texts[0].Find("could not be saved"), wxNOT_FOUND) << answers.texts[0];
    // The refused save leaves the in-memory preference unchanged as well as the file.
    EXPECT_FALSE(App().GetKompaxPrefs()->skipEncrypted);
    EXPECT_EQ(kompax_test::ReadAll(app_test::ConfigFile(home)).find("skip_encrypted=1"),
              std::string::npos);
}

}  // namespace
