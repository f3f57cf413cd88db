// The update check against a server on 127.0.0.1: versions compared as numbers, a
// background check silent unless a newer version is there, every failure ending in state 2
// within the limits, the skipped version, and the download page opened in the browser
// (a fake xdg-open first on PATH) with nothing else fetched.
#include <wx/confbase.h>
#include <wx/fileconf.h>
#include <wx/radiobox.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "AppTestSupport.h"
#include "app/UpdateService.h"

namespace {

using namespace Orvane;
using app_test::DialogHook;
using app_test::PumpUntil;
using app_test::TestServer;
using namespace std::chrono_literals;

// Trailing zero parts, leading zeros and surrounding whitespace leave a version unchanged, while a
// fourth part, an empty part, a sign, a letter, trailing text or a part too long to read make it
// unreadable; older and unreadable give the same result, so "4" and "4.x" land in the same case.
TEST(UpdateVersion, ReadsAndComparesAsNumbers) {
    struct Case {
        const char* offered;
        Update::VersionCheck check;  // against 4.5.0
    } cases[] = {
        {"4.6", Update::kNewerVersion},
        {"4.5.1", Update::kNewerVersion},
        {"10.0", Update::kNewerVersion},
        {"4.5", Update::kSameVersion},
        {"4.5.0", Update::kSameVersion},
        {" 4.5.0\n", Update::kSameVersion},
        {"004.05", Update::kSameVersion},
        {"4.4.9", Update::kOlderOrUnreadable},
        {"4", Update::kOlderOrUnreadable},
        {"4.x", Update::kOlderOrUnreadable},
        {"4.5.0.1", Update::kOlderOrUnreadable},
        {"4.1234567890123456789012345", Update::kOlderOrUnreadable},
        {"", Update::kOlderOrUnreadable},
        {".5", Update::kOlderOrUnreadable},
        {"4..5", Update::kOlderOrUnreadable},
        {"4.5.", Update::kOlderOrUnreadable},
        {"-4.5", Update::kOlderOrUnreadable},
        {"4.5 beta", Update::kOlderOrUnreadable},
    };
    for (const auto& c : cases) {
        // Adds the offered string to any failure message, so a failing row can be told apart from
        // the others.
        SCOPED_TRACE(c.offered);
        EXPECT_EQ(Update::CheckVersion(c.offered, "4.5.0"), c.check);
    }
    Update::Version v;
    // A nine-digit part is still read in full.
    EXPECT_TRUE(Update::ParseVersion("999999999.0.1", v));
    EXPECT_EQ(v.part[0], 999999999u);
    EXPECT_FALSE(Update::ParseVersion("4294967296", v));  // ten digits: not read
}

// Builds a description with two packages: first a decoy whose version is higher and whose download
// is on another host, then the package under test with the given id, version and download; the
// defaults give this program's id and a download that is only a path.
std::string Description(const std::string& version, const std::string& id = "PDF Kompax",
                        const std::string& download = "/download/pdf-kompax.deb") {
    return "<?xml version=\"1.0\"?>\n<webupdate version=\"1.0\">\n"
           " <package id=\"Other Tool\"><latest-version>9.9</latest-version>"
           "<latest-download><uri>http://elsewhere.example/x</uri></latest-download></package>\n"
           " <package id=\"" +
           id + "\">\n  <latest-version>" + version +
           "</latest-version>\n  <latest-download><uri>" + download +
           "</uri></latest-download>\n </package>\n</webupdate>\n";
}

TEST(UpdateDescription, FindsThisProgramsPackage) {
    std::vector<Update::Package> packages;
    // FindOwnPackage has to pick the package by its id, not by its position or by the highest
    // version, because the decoy comes first and offers 9.9.
    ASSERT_TRUE(Update::ParseDescription(Description("4.6", "PDF Kompax", "http://h/d"), packages));
    ASSERT_EQ(packages.size(), 2u);
    const Update::Package* own = Update::FindOwnPackage(packages);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->latestVersion, "4.6");
    EXPECT_EQ(own->downloads, std::vector<std::string>{"http://h/d"});
    ASSERT_TRUE(Update::ParseDescription(Description("4.6", "pdf kompax"), packages));
    EXPECT_EQ(Update::FindOwnPackage(packages), nullptr);  // ids compare exactly
    ASSERT_TRUE(Update::ParseDescription(
        "<webupdate><package id=\"PDF Kompax\"><latest-version>5</latest-version>"
        "</package></webupdate>",
        packages));
    EXPECT_EQ(Update::FindOwnPackage(packages), nullptr);  // no download
    // A document whose root is not webupdate, a truncated document and raw control bytes all make
    // ParseDescription return false.
    EXPECT_FALSE(Update::ParseDescription("<rss/>", packages));
    EXPECT_FALSE(Update::ParseDescription("<webupdate><package", packages));
    // The explicit length of 3 keeps the leading zero byte; a plain literal would end before it.
    EXPECT_FALSE(Update::ParseDescription(std::string("\0\1\2", 3), packages));
}

// A preferences store of the test's own.
class PrefsHere {
public:
    // Installs a new file config, kept in a scratch file, as the global wxConfigBase and deletes
    // the one set before it, so each test starts from empty preferences; the prefs object is
    // created only after this.
    explicit PrefsHere(const std::string& baseUrl) {
        path_ = kompax_test::ScratchDir() + "/prefs.conf";
        // Removing the file first keeps a skipped version or a last-check date left by an earlier
        // test out of this one.
        std::filesystem::remove(path_);
        delete wxConfigBase::Set(new wxFileConfig("PDF Kompax", "Orvane", path_, wxEmptyString,
                                                  wxCONFIG_USE_LOCAL_FILE));
        prefs = std::make_unique<KompaxPrefs>();
        // SetBaseUrl must accept both a server URL and the empty string that
        // WithoutABaseUrlNothingRuns passes.
        EXPECT_TRUE(prefs->SetBaseUrl(baseUrl));
    }
    ~PrefsHere() {
        // The prefs go first, while the config they were built on is still installed.
        prefs.reset();
        // Set(nullptr) hands back the test's config, which is deleted here, so no config is left
        // installed.
        delete wxConfigBase::Set(nullptr);
    }
    std::unique_ptr<KompaxPrefs> prefs;

private:
    std::string path_;
};

// A service with short limits whose dialog goes with it.
struct ServiceHere {
    // 4.5.0 is passed as the running version, and every Description case is compared against it.
    explicit ServiceHere(wxOrvaneAppBase::Prefs* prefs) : service(prefs, "4.5.0") {
        Update::FetchLimits limits;
        // One second per wait and two in all keep even the silent-server case well inside the 10
        // second bound the tests check.
        limits.timeoutSeconds = 1;
        limits.totalSeconds = 2;
        service.SetLimits(limits);
    }
    // Deleting a null pointer does nothing, so a service that never made a dialog is also handled.
    ~ServiceHere() { delete service.GetDialog(); }
    // Runs a background check to its end (state 2 or 3) and the events after it.
    int Background() {
        // false makes the check non-interactive, so a dialog appears only when a newer version is
        // found.
        EXPECT_TRUE(service.CheckForUpdates(nullptr, false));
        // The check runs in the background, so the event loop is pumped until it ends, for at most
        // 20 seconds.
        EXPECT_TRUE(PumpUntil([this] { return !service.IsCheckingForUpdates(); }, 20s));
        // Handles the events queued when the check ends, so any dialog the result brings has been
        // shown before the state is read.
        app_test::ProcessPending();
        return service.GetDialog()->GetState();
    }
    UpdateService service;
};

// Each row runs against its own server, prefs and service; equal and older versions end in kFound
// without a dialog, while unreadable versions, a missing package, a 1 MiB answer, a 404 and a
// silent server all end in kFailed.
TEST(UpdateCheck, ABackgroundCheckShowsADialogOnlyForANewerVersion) {
    APP_NEED_DISPLAY();
    struct Case {
        const char* name;
        std::string answer;
        int status;
        bool silent;
        int state;
        bool dialog;
    } cases[] = {
        {"newer", Description("4.6"), 200, false, UpdateDlg::kFound, true},
        {"equal", Description("4.5.0"), 200, false, UpdateDlg::kFound, false},
        {"equal written shorter", Description("4.5"), 200, false, UpdateDlg::kFound, false},
        {"older", Description("4.4.9"), 200, false, UpdateDlg::kFound, false},
        {"not a number", Description("4.x"), 200, false, UpdateDlg::kFailed, false},
        {"four parts", Description("4.5.0.1"), 200, false, UpdateDlg::kFailed, false},
        {"25 digits", Description("4.1234567890123456789012345"), 200, false, UpdateDlg::kFailed,
         false},
        {"no package of ours", Description("4.6", "PDF Kompax Pro"), 200, false, UpdateDlg::kFailed,
         false},
        {"1 MiB answer", std::string(1 << 20, ' ') + Description("4.6"), 200, false,
         UpdateDlg::kFailed, false},
        {"not found", "", 404, false, UpdateDlg::kFailed, false},
        {"silent server", "", 200, true, UpdateDlg::kFailed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestServer server;
        server.Answer(c.status, c.answer);
        server.SetSilent(c.silent);
        PrefsHere prefs(server.BaseUrl());
        int dialogs = 0;
        wxString status;
        // Every dialog is answered with Cancel so none stays open; only update dialogs are
        // counted, and their status text is captured.
        DialogHook hook([&](wxDialog* dialog) {
            if (auto* update = dynamic_cast<UpdateDlg*>(dialog)) {
                ++dialogs;
                status = update->StatusText()->GetLabel();
            }
            return wxID_CANCEL;
        });
        ServiceHere here(prefs.prefs.get());
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(here.Background(), c.state);
        // The 10 second bound holds for every row, including the silent server, which is ended by
        // the 2 second total limit.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
        EXPECT_EQ(dialogs, c.dialog ? 1 : 0);
        if (c.dialog) {
            EXPECT_EQ(status, "New version available.");
        }
        const auto requests = server.Requests();
        // Exactly one request per check: finding a newer version fetches nothing further.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, "GET");
        EXPECT_EQ(requests[0].path, "/rss/PDF_Kompax_Linux.xml");
        // A check that found this program's package is recorded; a failed one is due again.
        EXPECT_EQ(prefs.prefs->lastCheck.IsSameDate(wxDateTime::Today()),
                  c.state == UpdateDlg::kFound);
    }
}

// Skipping 4.6 silences 4.6 however it is written, but a later 4.7 still brings the dialog, and
// choosing Later then leaves the skipped version as it was.
TEST(UpdateCheck, SkippingSilencesThatVersionNotANewerOne) {
    APP_NEED_DISPLAY();
    TestServer server;
    PrefsHere prefs(server.BaseUrl());
    int dialogs = 0;
    // Read each time a dialog closes, so changing it between checks changes the answer given.
    int choice = UpdateDlg::kSkip;
    DialogHook hook([&](wxDialog* dialog) {
        auto* update = dynamic_cast<UpdateDlg*>(dialog);
        if (update == nullptr) return wxID_CANCEL;
        ++dialogs;
        EXPECT_TRUE(update->ChoiceBox()->IsShown());
        update->SetChoice(choice);
        return wxID_OK;
    });
    ServiceHere here(prefs.prefs.get());
    server.Answer(200, Description("4.6"));
    here.Background();
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(prefs.prefs->skippedVersion, "4.6");

    server.Answer(200, Description("4.6.0"));  // the same version, written otherwise
    here.Background();
    // Still one dialog: 4.6.0 equals the skipped 4.6 when compared as numbers.
    EXPECT_EQ(dialogs, 1);

    choice = UpdateDlg::kLater;
    server.Answer(200, Description("4.7"));
    here.Background();
    // 4.7 is newer than the skipped version, so the dialog appears again.
    EXPECT_EQ(dialogs, 2);
    EXPECT_EQ(prefs.prefs->skippedVersion, "4.6");
}

// Puts an xdg-open of the test's own first on PATH; it writes its arguments to a file.
class FakeBrowser {
public:
    // Writes a shell script named xdg-open into a scratch bin directory and puts that directory at
    // the front of PATH, so it is found before the system one; the script appends each of its
    // arguments, one per line, to a log file.
    FakeBrowser() {
        const std::string bin = kompax_test::ScratchDir() + "/bin";
        std::filesystem::create_directories(bin);
        log_ = kompax_test::ScratchDir() + "/xdg-open.log";
        kompax_test::WriteAll(bin + "/xdg-open",
                              "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + log_ + "'\n");
        // owner_all gives the owner read, write and execute rights, which the script needs in
        // order to run.
        std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
        const char* path = std::getenv("PATH");
        // An unset PATH is stored as the empty string and is put back as empty.
        oldPath_ = path != nullptr ? path : "";
        setenv("PATH", (bin + ":" + oldPath_).c_str(), 1);
        // The desktop's own launchers must not be tried first.
        for (const char* name : {"BROWSER", "GNOME_DESKTOP_SESSION_ID", "KDE_FULL_SESSION"})
            unsetenv(name);
    }
    // Only PATH is restored; the variables unset in the constructor stay unset.
    ~FakeBrowser() { setenv("PATH", oldPath_.c_str(), 1); }
    std::string Calls() const { return kompax_test::ReadAll(log_); }

private:
    std::string log_;
    std::string oldPath_;
};

// The dialog must offer kOpenPage as its default choice, shown first in the box; accepting it with
// OK opens the download page through the fake xdg-open, and the server still sees only the
// description request.
TEST(UpdateCheck, OpeningTheDownloadPageRunsTheBrowserAndFetchesNothingElse) {
    APP_NEED_DISPLAY();
    FakeBrowser browser;
    TestServer server;
    PrefsHere prefs(server.BaseUrl());
    DialogHook hook([&](wxDialog* dialog) {
        auto* update = dynamic_cast<UpdateDlg*>(dialog);
        if (update == nullptr) return wxID_CANCEL;
        EXPECT_EQ(update->GetChoice(), UpdateDlg::kOpenPage);
        EXPECT_EQ(wxStripMenuCodes(update->ChoiceBox()->GetString(0)), "Open the download page");
        return wxID_OK;
    });
    ServiceHere here(prefs.prefs.get());
    const std::string page = server.BaseUrl() + "download/pdf-kompax-4.6.deb";
    server.Answer(200, Description("4.6", "PDF Kompax", page));
    here.Background();
    // The browser script runs as a process of its own, so the test waits until it has written to
    // the log.
    EXPECT_TRUE(PumpUntil([&] { return !browser.Calls().empty(); }, 10s));
    // A single line holding the page URL shows the browser was run once, with just that argument.
    EXPECT_EQ(browser.Calls(), page + "\n");
    EXPECT_EQ(server.Requests().size(), 1u);

    // A page on another host is not opened.
    server.Answer(200, Description("4.7", "PDF Kompax", "http://elsewhere.example/x.deb"));
    {
        // Keeps any log message raised by this check from reaching the screen.
        wxLogNull quiet;
        here.Background();
    }
    app_test::ProcessPending();
    // The log is unchanged, so the page on another host was not opened, even though the
    // description was still fetched, making two requests in all.
    EXPECT_EQ(browser.Calls(), page + "\n");
    EXPECT_EQ(server.Requests().size(), 2u);
}

// The hook leaves the dialog open, and an idle handler inspects it once the check reaches kFound
// or kFailed, then ends it with OK.
TEST(UpdateCheck, InteractiveCheckOfTheSameVersionSaysSoAndOffersOnlyOk) {
    APP_NEED_DISPLAY();
    TestServer server;
    server.Answer(200, Description("4.5"));
    PrefsHere prefs(server.BaseUrl());
    wxString status, detail;
    bool cancelShown = true, okEnabled = false, choiceShown = true;
    DialogHook hook([&](wxDialog* dialog) {
        auto* update = dynamic_cast<UpdateDlg*>(dialog);
        if (update == nullptr) return wxID_CANCEL;
        // Bound to the dialog itself so that it runs while the dialog is modal; Skip lets other
        // idle handlers run as well.
        update->Bind(wxEVT_IDLE, [&, update](wxIdleEvent& event) {
            event.Skip();
            if (update->GetState() != UpdateDlg::kFound && update->GetState() != UpdateDlg::kFailed)
                return;
            status = update->StatusText()->GetLabel();
            detail = update->DetailText()->GetLabel();
            cancelShown = update->FindWindow(wxID_CANCEL)->IsShown();
            okEnabled = update->FindWindow(wxID_OK)->IsEnabled();
            choiceShown = update->ChoiceBox()->IsShown();
            update->EndModal(wxID_OK);
        });
        return wxID_NONE;
    });
    ServiceHere here(prefs.prefs.get());
    // true makes the check interactive; the values captured by the idle handler are read right
    // after this call returns.
    EXPECT_TRUE(here.service.CheckForUpdates(nullptr, true));
    EXPECT_EQ(status, "No update available.");
    EXPECT_EQ(detail, "You have the latest version of PDF Kompax.");
    // For the same version only OK is offered: Cancel is hidden and so is the choice box.
    EXPECT_FALSE(cancelShown);
    EXPECT_TRUE(okEnabled);
    EXPECT_FALSE(choiceShown);
    EXPECT_TRUE(prefs.prefs->skippedVersion.empty());
    // An interactive check that finds the package also records today as the last check, and it
    // skips no version.
    EXPECT_TRUE(prefs.prefs->lastCheck.IsSameDate(wxDateTime::Today()));
}

TEST(UpdateCheck, InteractiveCheckThatFailsEndsInStateTwo) {
    APP_NEED_DISPLAY();
    // No server listens at this base URL, so the fetch fails and the dialog moves to kFailed.
    PrefsHere prefs("http://127.0.0.1:" + std::to_string(app_test::ClosedPort()) + "/");
    wxString status;
    DialogHook hook([&](wxDialog* dialog) {
        auto* update = dynamic_cast<UpdateDlg*>(dialog);
        if (update == nullptr) return wxID_CANCEL;
        update->Bind(wxEVT_IDLE, [&, update](wxIdleEvent& event) {
            event.Skip();
            if (update->GetState() != UpdateDlg::kFailed) return;
            status = update->StatusText()->GetLabel();
            // Clicking Cancel in the failed state leaves the dialog in kCancelled and makes
            // CheckForUpdates return false.
            app_test::Click(update, wxID_CANCEL);
        });
        return wxID_NONE;
    });
    ServiceHere here(prefs.prefs.get());
    wxLogNull quiet;
    EXPECT_FALSE(here.service.CheckForUpdates(nullptr, true));
    EXPECT_EQ(status, "Update check failed");
    // Nothing is left running in the background once the dialog is closed.
    EXPECT_FALSE(here.service.IsCheckingForUpdates());
    EXPECT_EQ(here.service.GetDialog()->GetState(), UpdateDlg::kCancelled);
}

// An empty base URL turns checking off: neither kind of check runs, no dialog is created and
// nothing is left in progress.
TEST(UpdateCheck, WithoutABaseUrlNothingRuns) {
    APP_NEED_DISPLAY();
    PrefsHere prefs("");
    UpdateService service(prefs.prefs.get(), "4.5.0");
    EXPECT_FALSE(service.CanCheck());
    EXPECT_FALSE(service.CheckForUpdates(nullptr, false));
    EXPECT_FALSE(service.CheckForUpdates(nullptr, true));
    EXPECT_EQ(service.GetDialog(), nullptr);
    EXPECT_FALSE(service.IsCheckingForUpdates());
}

}  // namespace
