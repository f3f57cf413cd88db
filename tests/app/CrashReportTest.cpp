// The crash report under a real dialog and a server on 127.0.0.1: what the dialog lists is
// exactly what the archive holds, passwords never leave, only a 2xx answer counts as sent,
// failures are bounded and keep the folder, and without a base URL nothing is sent.
#include <sys/stat.h>

#include <wx/button.h>
#include <wx/filedlg.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include "AppTestSupport.h"
#include "app/CrashReportDlg.h"
#include "app/CrashReporting.h"
#include "config/KompaxConfig.h"

namespace {

using namespace Orvane;
using app_test::Click;
using app_test::DialogHook;
using app_test::TestServer;

// The multipart boundary the upload is expected to use, both in the request head and around the
// body.
const char kBoundary[] = "_______________";

// All files of these tests go under the shared scratch directory, and ReportFolders looks for
// report folders there as well.
std::string Scratch() {
    return kompax_test::ScratchDir();
}

// Two configurations with passwords in a settings folder: one XML, one binary.
std::filesystem::path MakeSettings() {
    // One configuration is saved in each form, so password stripping is checked for both. A plain
    // text file and a file with the configuration extension that does not load are added too. The
    // sent report lists only the two that load, so neither of the extra files is copied.
    const std::filesystem::path folder = std::filesystem::path(Scratch()) / "Settings";
    std::filesystem::create_directories(folder);
    KompaxConfig alpha;
    alpha.Name = RString("Alpha");
    alpha.OwnerPassword = "owner-secret-alpha";
    alpha.OpenPassword = "open-secret-alpha";
    EXPECT_TRUE(alpha.Save(folder / "Alpha.pdfkompax5", KompaxConfig::kFormXml));
    KompaxConfig beta;
    beta.Name = RString("Beta");
    beta.OwnerPassword = "owner-secret-beta";
    beta.OpenPassword = "open-secret-beta";
    EXPECT_TRUE(beta.Save(folder / "Beta.pdfkompax5", KompaxConfig::kFormBinary));
    kompax_test::WriteAll(folder / "notes.txt", "not a configuration");
    kompax_test::WriteAll(folder / "Broken.pdfkompax5", "serialization::archive garbage");
    return folder;
}

// Every password that MakeSettings stored; none may appear in the request body, the archive
// entries or the dialog's views.
const char* const kSecrets[] = {"owner-secret-alpha", "open-secret-alpha", "owner-secret-beta",
                                "open-secret-beta"};

// Writes the bytes to a scratch file, then reads each zip entry fully into a map keyed by entry
// name; a later entry of the same name overwrites an earlier one.
std::map<std::string, std::string> Unzip(const std::string& bytes) {
    const std::string path = Scratch() + "/unzip.zip";
    kompax_test::WriteAll(path, bytes);
    std::map<std::string, std::string> entries;
    wxFFileInputStream file(path);
    wxZipInputStream zip(file);
    while (std::unique_ptr<wxZipEntry> entry{zip.GetNextEntry()}) {
        std::string data;
        char buffer[4096];
        while (zip.Read(buffer, sizeof buffer).LastRead() > 0) data.append(buffer, zip.LastRead());
        entries[entry->GetName().ToStdString()] = data;
    }
    return entries;
}

// Report folders are recognised by dbgrpt in their name; an empty result means every report folder
// was removed.
std::vector<std::filesystem::path> ReportFolders() {
    std::vector<std::filesystem::path> folders;
    for (const auto& entry : std::filesystem::directory_iterator(Scratch()))
        if (entry.path().filename().string().find("dbgrpt") != std::string::npos)
            folders.push_back(entry.path());
    return folders;
}

// Parse must accept base, and the empty text gives settings with no base URL. The configuration
// copies come from folder. The limits keep retries short: a two-second timeout and three attempts,
// 20 ms apart.
Crash::ReportSettings SettingsFor(const std::string& base, const std::filesystem::path& folder) {
    Crash::ReportSettings settings;
    EXPECT_TRUE(BaseUrl::Parse(base, settings.base));
    settings.version = "4.5.0.5856";
    settings.addFiles = [folder](wxDebugReport& report) {
        Crash::AddConfigurationCopies(report, folder);
        return true;
    };
    settings.limits.timeoutSeconds = 2;
    settings.limits.attempts = 3;
    settings.limits.pauseMilliseconds = 20;
    return settings;
}

// What the dialogs showed and how they were answered.
struct Seen {
    int crashDialogs = 0;
    int progressDialogs = 0;
    std::vector<wxString> listed;
    std::map<wxString, wxString> views;
    std::vector<std::pair<wxString, wxString>> messages;  // title, text
    // Whether the crash dialog had a Send (wxID_OK) or a Save button when it opened.
    bool hadSend = false;
    bool hadSave = false;
};

// Answers the crash dialog by filling it and pressing `button` inside its own loop.
std::unique_ptr<DialogHook> AnswerCrashDialog(Seen& seen, int button) {
    // Crash dialogs get wxID_NONE, so their own modal loop runs and the queued call presses the
    // button. Message boxes are recorded and answered OK, the progress dialog is counted and left
    // to run, and any other dialog is cancelled. seen is captured by reference and must outlive
    // the hook.
    return std::make_unique<DialogHook>([&seen, button](wxDialog* dialog) -> int {
        if (auto* crash = dynamic_cast<CrashReportDlg*>(dialog)) {
            ++seen.crashDialogs;
            seen.hadSend = crash->FindWindow(wxID_OK) != nullptr;
            seen.hadSave = crash->FindWindow(wxID_SAVE) != nullptr;
            // The fields are filled once the dialog is in its loop, so ListedFiles and ViewText
            // already include the contact and notes files.
            crash->CallAfter([&seen, crash, button] {
                crash->ContactField()->SetValue("Ann Example");
                crash->EmailField()->SetValue("ann@example.org");
                crash->NotesField()->SetValue("Dropped a folder.\nThen it vanished.");
                seen.listed = crash->ListedFiles();
                for (const wxString& name : seen.listed) seen.views[name] = crash->ViewText(name);
                Click(crash, button);
            });
            return wxID_NONE;
        }
        if (auto* message = dynamic_cast<wxMessageDialog*>(dialog)) {
            seen.messages.emplace_back(message->GetTitle(), message->GetMessage());
            return wxID_OK;
        }
        if (dialog->GetTitle() == "Sending crash report") {
            ++seen.progressDialogs;
            return wxID_NONE;
        }
        return wxID_CANCEL;
    });
}

// The record sits in scratch under a fixed name, which the archive is expected to list unchanged.
std::string MakeRecord(const std::string& text) {
    const std::string path = Scratch() + "/crash-1-2.txt";
    kompax_test::WriteAll(path, text);
    return path;
}

// Runs the whole queue-crash path against a server that answers 200, then checks the single
// request byte by byte.
TEST(CrashReport, SentReportIsOnePostHoldingExactlyTheListedFilesAndNoPassword) {
    APP_NEED_DISPLAY();
    TestServer server;
    server.Answer(200, "thanks");
    const auto folder = MakeSettings();
    Seen seen;
    auto hook = AnswerCrashDialog(seen, wxID_OK);
    Queue::CrashContext context;
    context.kind = Queue::CrashContext::kSignal;
    // Signal 8 is SIGFPE, matching the record text.
    context.signal = 8;
    context.recordPath = MakeRecord("signal: SIGFPE (8)\njob name: crash\n");
    const auto outcome =
        Crash::ReportQueueCrash(Queue::CrashRecord(context), SettingsFor(server.BaseUrl(), folder));
    EXPECT_EQ(outcome, Crash::Outcome::kSent);
    EXPECT_EQ(seen.crashDialogs, 1);
    EXPECT_TRUE(seen.hadSend);
    // With a base URL, the dialog offers Send and no Save.
    EXPECT_FALSE(seen.hadSave);
    // The user is told that it went.
    ASSERT_EQ(seen.messages.size(), 1u);
    EXPECT_EQ(seen.messages[0].first, "Crash Report");
    EXPECT_EQ(seen.messages[0].second, "The crash report was sent. Thank you for your help!");

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& post = requests[0];
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.path, "/services/crash_upload.php");
    EXPECT_NE(post.head.find(std::string("Content-Type: multipart/form-data; boundary=") +
                             kBoundary + "\r\n"),
              std::string::npos)
        << post.head;
    // The body must be exactly one file part: this header, the zip bytes, then the closing
    // boundary.
    const std::string start = std::string("--") + kBoundary +
                              "\r\nContent-Disposition: form-data; name=\"crash_upload\"; "
                              "filename=\"PDF Kompax.zip\"\r\n"
                              "Content-Type: application/x-zip-compressed\r\n\r\n";
    const std::string end = std::string("\r\n--") + kBoundary + "--\r\n";
    // The size must be strictly greater, so that the zip between the prefix and the suffix is not
    // empty.
    ASSERT_GT(post.body.size(), start.size() + end.size());
    EXPECT_EQ(post.body.substr(0, start.size()), start);
    EXPECT_EQ(post.body.substr(post.body.size() - end.size()), end);
    for (const char* secret : kSecrets) EXPECT_EQ(post.body.find(secret), std::string::npos);

    // The zip is whatever lies between the part header and the closing boundary.
    const auto entries =
        Unzip(post.body.substr(start.size(), post.body.size() - start.size() - end.size()));
    std::set<std::string> archived, listed;
    for (const auto& entry : entries) archived.insert(entry.first);
    for (const wxString& name : seen.listed) listed.insert(name.ToStdString());
    // Equal sets mean the dialog listed nothing it did not send, and sent nothing it did not list.
    EXPECT_EQ(archived, listed);
    // Besides the record and the two loadable configurations, the report holds a program
    // description and the contact and notes files built from the filled fields.
    EXPECT_EQ(listed, (std::set<std::string>{"crash-1-2.txt", "program.xml", "Alpha.pdfkompax5",
                                             "Beta.pdfkompax5", "Contact.txt", "Notes.txt"}));
    for (const auto& entry : entries)
        for (const char* secret : kSecrets)
            EXPECT_EQ(entry.second.find(secret), std::string::npos) << entry.first;
    for (const auto& view : seen.views)
        for (const char* secret : kSecrets)
            EXPECT_EQ(view.second.find(secret), wxNOT_FOUND) << view.first;
    // Contact.txt has a Name line and an Email line, each with two spaces after the colon;
    // Notes.txt is the field's text unchanged.
    EXPECT_EQ(entries.at("Contact.txt"), "Name:  Ann Example\nEmail:  ann@example.org\n");
    EXPECT_EQ(entries.at("Notes.txt"), "Dropped a folder.\nThen it vanished.");
    EXPECT_EQ(entries.at("crash-1-2.txt"), "signal: SIGFPE (8)\njob name: crash\n");
    const std::string& program = entries.at("program.xml");
    EXPECT_NE(program.find("<program name=\"PDF Kompax\" version=\"4.5.0.5856\"/>"),
              std::string::npos)
        << program;
    // The copies are still configurations: they load, with the passwords empty.
    for (const char* name : {"Alpha.pdfkompax5", "Beta.pdfkompax5"}) {
        // Loading the copies from bytes shows that stripping left each file valid in its own form.
        auto copy = KompaxConfig::LoadBytes(entries.at(name), name);
        ASSERT_TRUE(copy) << name;
        EXPECT_TRUE(copy->OwnerPassword.empty());
        EXPECT_TRUE(copy->OpenPassword.empty());
    }
    // Sent: the report's folder is gone and the record was removed once offered.
    EXPECT_TRUE(ReportFolders().empty());
    EXPECT_FALSE(std::filesystem::exists(context.recordPath));
}

// A server that answers with anything but 2xx is asked once: the user reads its answer and
// the report goes (nothing of it stays in the temporary folder). A server that does not
// answer is tried a bounded number of times; then "Unable to connect!" and the folder stays.
TEST(CrashReport, OnlyA2xxAnswerCountsAsSentAndFailuresAreBoundedAndSaySo) {
    APP_NEED_DISPLAY();
    const auto folder = MakeSettings();
    struct Case {
        const char* name;
        int status;  // 0: nothing listens
        const char* reason;
        const char* message;
    } cases[] = {
        {"not implemented", 501, "Not Implemented",
         "The server did not accept the crash report. It answered: 501 Not Implemented."},
        {"server error", 500, "Internal Server Error",
         "The server did not accept the crash report. It answered: 500 Internal Server Error."},
        {"not found", 404, "Not Found",
         "The server did not accept the crash report. It answered: 404 Not Found."},
        {"nothing listening", 0, "", "Unable to connect!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<TestServer> server;
        std::string base;
        // Status 0 uses a port nothing listens on, so every attempt fails to connect.
        if (c.status != 0) {
            server = std::make_unique<TestServer>();
            server->Answer(c.status, "no", c.reason);
            base = server->BaseUrl();
        } else {
            base = "http://127.0.0.1:" + std::to_string(app_test::ClosedPort()) + "/";
        }
        Seen seen;
        auto hook = AnswerCrashDialog(seen, wxID_OK);
        const auto settings = SettingsFor(base, folder);
        std::string zipPath;
        {
            // The report lives in this block, so it is destroyed before the folders are checked. A
            // server that answered is asked once; a silent one is tried as many times as the
            // limits allow.
            wxDebugReportHTTP report(settings.base);
            ASSERT_TRUE(report.IsOk());
            report.AddText("fault.txt", "a fault", "fault record");
            EXPECT_EQ(Crash::ShowReport(report, settings), Crash::Outcome::kFailed);
            EXPECT_EQ(report.GetAttempts(), c.status != 0 ? 1 : settings.limits.attempts);
            // GetLastStatus holds the server's status, or 0 when no connection was made.
            EXPECT_EQ(report.GetLastStatus(), c.status);
            zipPath = report.GetCompressedFileName().ToStdString();
        }
        if (server) {
            EXPECT_EQ(server->Requests().size(), 1u);
        }
        EXPECT_EQ(seen.progressDialogs, 1);
        // A connection failure gives two messages: a generic one titled Message with the connect
        // error, then the note of where the folder was left.
        ASSERT_EQ(seen.messages.size(), c.status != 0 ? 1u : 2u);
        EXPECT_EQ(seen.messages[0].first, c.status != 0 ? "Crash Report" : "Message");
        EXPECT_EQ(seen.messages[0].second, c.message);
        // The report folder is the directory that holds the archive.
        const std::filesystem::path reportFolder = std::filesystem::path(zipPath).parent_path();
        if (c.status != 0) {
            EXPECT_FALSE(std::filesystem::exists(reportFolder));
            EXPECT_TRUE(ReportFolders().empty());
            continue;
        }
        // Nobody answered: the folder and its archive stay for the user, who is told where
        // (the folder holds their name and e-mail) and that the next start removes it.
        EXPECT_EQ(seen.messages[1].first, "Crash Report");
        EXPECT_EQ(seen.messages[1].second,
                  wxString::Format("The crash report was not sent. It was left in the folder\n\n"
                                   "%s\n\nwith what you entered in it. To send it later, keep a "
                                   "copy of \"PDF Kompax.zip\" from there: the folder is removed "
                                   "the next time PDF Kompax starts.",
                                   reportFolder.string()));
        EXPECT_EQ(kompax_test::ReadAll(reportFolder / "Contact.txt"),
                  "Name:  Ann Example\nEmail:  ann@example.org\n");
        EXPECT_TRUE(std::filesystem::exists(zipPath));
        struct stat info {};
        ASSERT_EQ(::stat(reportFolder.c_str(), &info), 0);
        // The kept folder holds personal details, so only its owner may read or enter it.
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        // Removed by hand so the next case starts with no report folder.
        std::filesystem::remove_all(reportFolder);
    }
}

// Cancelling must post nothing and remove the report folder. The contact field starts with the
// full user name only when that name is non-empty and differs from the login id.
TEST(CrashReport, CancelSendsNothingAndTheUserNameEqualToTheLoginLeavesContactEmpty) {
    APP_NEED_DISPLAY();
    TestServer server;
    Seen seen;
    wxString contactAtStart = "unset";
    DialogHook hook([&](wxDialog* dialog) -> int {
        if (auto* crash = dynamic_cast<CrashReportDlg*>(dialog)) {
            ++seen.crashDialogs;
            crash->CallAfter([&, crash] {
                contactAtStart = crash->ContactField()->GetValue();
                Click(crash, wxID_CANCEL);
            });
            return wxID_NONE;
        }
        return wxID_CANCEL;
    });
    const auto settings = SettingsFor(server.BaseUrl(), MakeSettings());
    {
        wxDebugReportHTTP report(settings.base);
        report.AddText("fault.txt", "a fault", "fault record");
        EXPECT_EQ(Crash::ShowReport(report, settings), Crash::Outcome::kCancelled);
    }
    EXPECT_EQ(seen.crashDialogs, 1);
    EXPECT_TRUE(server.Requests().empty());
    const wxString full = wxGetUserName();
    EXPECT_EQ(contactAtStart, full.empty() || full == wxGetUserId() ? wxString() : full);
    EXPECT_TRUE(ReportFolders().empty());
}

// Uses the dialog without a modal loop. The listed files follow the fields as they change, and
// TransferDataFromWindow writes the contact file into the report's directory.
TEST(CrashReport, OnlyAnEmailGivesOneContactLineAndEmptyFieldsGiveNoFiles) {
    APP_NEED_DISPLAY();
    CrashReportDlg dialog;
    wxDebugReportHTTP report;
    report.AddText("fault.txt", "a fault", "fault record");
    dialog.SetReport(&report);
    dialog.Create(nullptr, CrashReportDlg::kId, "Crash Report");
    dialog.ContactField()->SetValue("");
    // With both fields empty, only the added file is listed.
    EXPECT_EQ(dialog.ListedFiles(), std::vector<wxString>{"fault.txt"});
    dialog.EmailField()->SetValue("ann@example.org");
    EXPECT_EQ(dialog.ListedFiles(), (std::vector<wxString>{"fault.txt", "Contact.txt"}));
    // With the name empty, only the Email line appears.
    EXPECT_EQ(dialog.ViewText("Contact.txt"), "Email:  ann@example.org\n");
    ASSERT_TRUE(dialog.TransferDataFromWindow());
    // Two files: the fault text and the contact file, with no Notes.txt since the notes were left
    // empty.
    EXPECT_EQ(report.GetFilesCount(), 2u);
    EXPECT_EQ(kompax_test::ReadAll(std::filesystem::path(report.GetDirectory().ToStdString()) /
                                   "Contact.txt"),
              "Email:  ann@example.org\n");
    dialog.Destroy();
}

// With the empty base, the dialog has Save instead of Send, and the save path comes from a
// replaceable chooser instead of a file dialog.
TEST(CrashReport, WithoutABaseUrlThereIsNoSendAndSaveCopiesTheArchive) {
    APP_NEED_DISPLAY();
    const auto folder = MakeSettings();
    const std::string target = Scratch() + "/saved report.zip";
    Seen seen;
    auto hook = AnswerCrashDialog(seen, wxID_SAVE);
    // The chooser lambda captures nothing, so the target reaches it through a static.
    static std::string chosen;
    chosen = target;
    // The previous chooser is kept and restored right after the report call, so later tests get
    // the usual one back.
    const auto previous = CrashReportDlg::chooseSavePath;
    CrashReportDlg::chooseSavePath = [](wxWindow*, const wxString& name) {
        EXPECT_EQ(name, "PDF Kompax.zip");
        return wxString::FromUTF8(chosen);
    };
    const auto outcome =
        Crash::ReportQueueCrash(Queue::CrashRecord(Queue::CrashContext()), SettingsFor("", folder));
    CrashReportDlg::chooseSavePath = previous;
    EXPECT_EQ(outcome, Crash::Outcome::kSaved);
    EXPECT_FALSE(seen.hadSend);
    EXPECT_TRUE(seen.hadSave);
    const auto entries = Unzip(kompax_test::ReadAll(target));
    std::set<std::string> archived, listed;
    for (const auto& entry : entries) archived.insert(entry.first);
    for (const wxString& name : seen.listed) listed.insert(name.ToStdString());
    EXPECT_EQ(archived, listed);
    EXPECT_EQ(archived.count("fault.txt"), 1u);
    for (const auto& entry : entries)
        for (const char* secret : kSecrets)
            EXPECT_EQ(entry.second.find(secret), std::string::npos) << entry.first;
    // Saving copies the archive out and still removes the report folder.
    EXPECT_TRUE(ReportFolders().empty());
}

// An empty record has no context to read, and ReportQueueCrash throws boost::bad_any_cast, so this
// test needs no display.
TEST(CrashReport, AnEmptyCrashRecordIsABadCast) {
    EXPECT_THROW(Crash::ReportQueueCrash(Queue::CrashRecord(), Crash::ReportSettings()),
                 boost::bad_any_cast);
}

}  // namespace
