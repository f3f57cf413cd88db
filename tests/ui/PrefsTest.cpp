// Preferences on real files: defaults, legacy keys, writes flushed at once, refused writes.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/confbase.h>
#include <wx/fileconf.h>
#include <wx/log.h>
#include <wx/utils.h>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <vector>

#include "UiTestSupport.h"
#include "tests/support/KompaxTest.h"
#include "ui/Prefs.h"

namespace {

using kompax_test::ReadAll;
using kompax_test::Scratch;
using kompax_test::WriteAll;

// Installs a file store at a path as the process's store for the test's lifetime.
class StoreAt {
public:
    // wxConfigBase::Set returns the store it replaces, so deleting that result leaves none from an
    // earlier test; wxCONFIG_USE_LOCAL_FILE makes the given path the only file the store reads and
    // writes.
    explicit StoreAt(const std::filesystem::path& file) {
        delete wxConfigBase::Set(new wxFileConfig("PDF Kompax", "Orvane", file.string(),
                                                  wxEmptyString, wxCONFIG_USE_LOCAL_FILE));
    }
    // Detaching and deleting the store here keeps any later test from reading or writing this
    // scratch file through it.
    ~StoreAt() { delete wxConfigBase::Set(nullptr); }
};

// Constructing KompaxPrefs over a store whose file does not exist only reads, so the last check
// proves that loading defaults creates no file.
TEST(Prefs, EmptyStoreGivesDefaultsAndWritesNothing) {
    Scratch scratch("prefs-empty");
    const auto file = scratch / "prefs.conf";
    StoreAt store(file);
    KompaxPrefs prefs;
    EXPECT_FALSE(prefs.showDebug);
    EXPECT_TRUE(prefs.checkForUpdates);
    EXPECT_EQ(prefs.daysBetweenChecks, 7);
    // The default for lastCheck is a fixed day long past, at midnight, which the tests below use
    // to mean the updates were never checked.
    EXPECT_TRUE(prefs.lastCheck.IsSameDate(wxDateTime(4, wxDateTime::Feb, 1969)));
    EXPECT_EQ(prefs.lastCheck.GetHour(), 0);
    EXPECT_TRUE(prefs.skippedVersion.empty());
    EXPECT_TRUE(prefs.defaultConfig.empty());
    EXPECT_FALSE(prefs.dumpOptions);
    EXPECT_FALSE(prefs.skipEncrypted);
    // The output folder defaults to the working directory as it is when KompaxPrefs is
    // constructed.
    EXPECT_EQ(prefs.lastOutputDir, wxGetCwd());
    EXPECT_FALSE(std::filesystem::exists(file));
}

// Old top-level keys are read, copied under their new names and removed from the file, which the
// inner scope flushes before the file is read back.
TEST(Prefs, LegacyKeyMovesToTheNewKey) {
    Scratch scratch("prefs-legacy");
    const auto file = scratch / "prefs.conf";
    WriteAll(file,
             "days_between_update_checks=14\nskipped_update_version=5.1\n"
             "last_update_check=2024-03-05\n");
    {
        StoreAt store(file);
        KompaxPrefs prefs;
        EXPECT_EQ(prefs.daysBetweenChecks, 14);
        EXPECT_EQ(prefs.skippedVersion, "5.1");
        EXPECT_TRUE(prefs.lastCheck.IsSameDate(wxDateTime(5, wxDateTime::Mar, 2024)));
        EXPECT_TRUE(prefs.checkForUpdates);  // absent in both: default, nothing written
    }
    const std::string text = ReadAll(file);
    EXPECT_EQ(text.find("days_between_update_checks"), std::string::npos) << text;
    EXPECT_EQ(text.find("skipped_update_version"), std::string::npos) << text;
    EXPECT_NE(text.find("days_between_checks=14"), std::string::npos) << text;
    EXPECT_NE(text.find("last_check=2024-03-05"), std::string::npos) << text;
    // The leading newline matters: "last_check=" also contains "check=", but there it follows an
    // underscore, so only an entry at the start of a line matches.
    EXPECT_EQ(text.find("\ncheck="), std::string::npos) << "a default was written";
    // A second load from the rewritten file shows that the new key alone now carries the value.
    StoreAt again(file);
    KompaxPrefs next;
    EXPECT_EQ(next.daysBetweenChecks, 14);
}

// With both keys present, the new key's 0 overrides the legacy 1, and the legacy entry is neither
// rewritten nor deleted.
TEST(Prefs, NewKeyWinsAndTheLegacyEntryStays) {
    Scratch scratch("prefs-both");
    const auto file = scratch / "prefs.conf";
    WriteAll(file, "check_for_updates=1\n[updates]\ncheck=0\n");
    StoreAt store(file);
    KompaxPrefs prefs;
    EXPECT_FALSE(prefs.checkForUpdates);
    EXPECT_NE(ReadAll(file).find("check_for_updates=1"), std::string::npos);
    // Get(false) returns the installed store without creating one, so this looks at the store in
    // memory, not the file.
    EXPECT_TRUE(wxConfigBase::Get(false)->HasEntry("check_for_updates"));
}

TEST(Prefs, UnparsableLastCheckMeansNeverChecked) {
    Scratch scratch("prefs-never");
    const auto file = scratch / "prefs.conf";
    // A word, an empty value and a date with month 13 and day 45 all fall back to the
    // never-checked day.
    for (const char* text : {"never", "", "2024-13-45"}) {
        WriteAll(file, std::string("[updates]\nlast_check=") + text + "\n");
        // The store is built anew in each pass so the file just written is read again; it is
        // destroyed at the end of the pass, before the next write.
        StoreAt store(file);
        KompaxPrefs prefs;
        EXPECT_TRUE(prefs.lastCheck.IsSameDate(wxDateTime(4, wxDateTime::Feb, 1969))) << text;
    }
}

// Setters answer true on success and write the file before they return, which the reads below do
// while the store is still alive.
TEST(Prefs, AChangeIsOnDiskAtOnceAndTheSameValueWritesNothing) {
    Scratch scratch("prefs-flush");
    const auto file = scratch / "prefs.conf";
    StoreAt store(file);
    KompaxPrefs prefs;
    // Setting the value already held answers true and writes nothing, so the file still does not
    // exist.
    EXPECT_TRUE(prefs.SetSkipEncrypted(false));  // its present value
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(prefs.SetSkipEncrypted(true));
    EXPECT_TRUE(prefs.skipEncrypted);
    EXPECT_NE(ReadAll(file).find("skip_encrypted=1"), std::string::npos);
    EXPECT_TRUE(prefs.SetLastOutputDir("/tmp/out dir"));
    EXPECT_TRUE(prefs.SetDefaultConfig("Web"));
    EXPECT_TRUE(prefs.SetDumpOptions(true));
    EXPECT_TRUE(prefs.SetShowDebug(true));
    EXPECT_TRUE(prefs.SetCheckForUpdates(false));
    EXPECT_TRUE(prefs.SetDaysBetweenChecks(30));
    EXPECT_TRUE(prefs.SetSkippedVersion("5.2"));
    const std::string text = ReadAll(file);
    // Each setter lands under its own key; "check" is the new name that checkForUpdates is stored
    // under.
    for (const char* entry :
         {"last_output_dir=/tmp/out dir", "default_config=Web", "dump_options=1", "show_debug=1",
          "check=0", "days_between_checks=30", "skipped_version=5.2"})
        EXPECT_NE(text.find(entry), std::string::npos) << entry << "\n" << text;
    // A case change is a change.
    EXPECT_TRUE(prefs.SetDefaultConfig("web"));
    EXPECT_NE(ReadAll(file).find("default_config=web"), std::string::npos);
}

// A second call on the same day answers true but writes nothing.
TEST(Prefs, LastCheckTodayWritesOncePerDay) {
    Scratch scratch("prefs-today");
    const auto file = scratch / "prefs.conf";
    StoreAt store(file);
    KompaxPrefs prefs;
    EXPECT_TRUE(prefs.SetLastCheckToday());
    EXPECT_TRUE(prefs.lastCheck.IsSameDate(wxDateTime::Today()));
    EXPECT_NE(
        ReadAll(file).find("last_check=" + KompaxFormatDay(wxDateTime::Today()).ToStdString()),
        std::string::npos);
    // With the file gone, any second write would create it again.
    std::filesystem::remove(file);
    EXPECT_TRUE(prefs.SetLastCheckToday());
    EXPECT_FALSE(std::filesystem::exists(file)) << "the second call wrote again";
}

// Every refused setter answers false and leaves its member at the value it had.
TEST(Prefs, ARefusedWriteAnswersFalseAndKeepsTheOldValue) {
    // A folder that cannot be made even by root: its parent is a regular file.
    Scratch scratch("prefs-refused");
    WriteAll(scratch / "plain", "x");
    const auto file = scratch / "plain" / "prefs.conf";
    // The store's path lies inside a regular file, so its folder can never be made.
    StoreAt store(file);
    KompaxPrefs prefs;
    EXPECT_FALSE(prefs.SetSkipEncrypted(true));
    EXPECT_FALSE(prefs.skipEncrypted);
    EXPECT_FALSE(prefs.SetDaysBetweenChecks(3));
    EXPECT_EQ(prefs.daysBetweenChecks, 7);
    EXPECT_FALSE(prefs.SetLastOutputDir("/elsewhere"));
    EXPECT_EQ(prefs.lastOutputDir, wxGetCwd());
    EXPECT_FALSE(prefs.SetLastCheckToday());
    EXPECT_TRUE(prefs.lastCheck.IsSameDate(wxDateTime(4, wxDateTime::Feb, 1969)));
    // The store in memory does not keep the refused value either.
    EXPECT_FALSE(wxConfigBase::Get(false)->HasEntry("skip_encrypted"));
}

// The legacy value is still read, but because the save fails the migration is not completed and
// the legacy entry is kept.
TEST(Prefs, ALegacyKeyStaysWhenItsNewKeyCannotBeWritten) {
    Scratch scratch("prefs-legacy-refused");
    const auto good = scratch / "prefs.conf";
    WriteAll(good, "days_between_update_checks=14\n");
    // Read the file's entries, then point the store at a place it cannot write.
    wxFileConfig* config = new wxFileConfig("PDF Kompax", "Orvane", good.string(), wxEmptyString,
                                            wxCONFIG_USE_LOCAL_FILE);
    // The store has already read the file's entries when it is constructed; the file is then
    // replaced by a folder of the same name.
    delete wxConfigBase::Set(config);
    std::filesystem::remove(good);
    std::filesystem::create_directory(good);  // the save's rename onto a folder fails
    {
        KompaxPrefs prefs;
        EXPECT_EQ(prefs.daysBetweenChecks, 14);
        EXPECT_TRUE(wxConfigBase::Get(false)->HasEntry("days_between_update_checks"));
    }
    // The store was handed to Set, so deleting what Set(nullptr) returns frees it.
    delete wxConfigBase::Set(nullptr);
}

// Numbers and dates must be written and read without the locale's formatting; 1234567 is long
// enough that any digit grouping would break the match.
TEST(Prefs, ADecimalCommaLocaleChangesNothing) {
    // A German locale made in a folder of the test's own (LOCPATH), as the system may have
    // none installed.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / "kompax-ui-locale-prefs";
    std::filesystem::create_directories(folder);
    const std::string make =
        "localedef -i de_DE -f UTF-8 '" + folder.string() + "/de_DE.UTF-8' > /dev/null 2>&1";
    // The locale is built once and reused by later runs; if localedef fails, the test is skipped
    // or fails.
    if (!std::filesystem::exists(folder / "de_DE.UTF-8") && std::system(make.c_str()) != 0)
        KOMPAX_SKIP_OR_FAIL("no German locale could be made");
    // The name is copied at once, because the next setlocale call may overwrite the string that
    // setlocale returns.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    // LOCPATH must be set before setlocale so the C library looks for the locale in this folder.
    setenv("LOCPATH", folder.c_str(), 1);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    // This confirms that the decimal-comma locale really took effect before anything is written.
    ASSERT_EQ(*std::localeconv()->decimal_point, ',');
    Scratch scratch("prefs-locale");
    const auto file = scratch / "prefs.conf";
    {
        StoreAt store(file);
        KompaxPrefs prefs;
        EXPECT_TRUE(prefs.SetDaysBetweenChecks(1234567));
        EXPECT_TRUE(prefs.SetLastCheckToday());
    }
    const std::string text = ReadAll(file);
    EXPECT_NE(text.find("days_between_checks=1234567"), std::string::npos) << text;
    const wxDateTime today = wxDateTime::Today();
    // The expected day is built with snprintf rather than KompaxFormatDay; the month gets +1
    // because wxDateTime numbers its months from zero.
    char day[32];
    std::snprintf(day, sizeof day, "%04d-%02d-%02d", today.GetYear(),
                  static_cast<int>(today.GetMonth()) + 1, static_cast<int>(today.GetDay()));
    EXPECT_NE(text.find(std::string("last_check=") + day), std::string::npos) << text;
    {
        StoreAt store(file);
        KompaxPrefs prefs;
        EXPECT_EQ(prefs.daysBetweenChecks, 1234567);
        EXPECT_TRUE(prefs.lastCheck.IsSameDate(today));
    }
    std::setlocale(LC_ALL, previous.c_str());
    unsetenv("LOCPATH");
}

// With no store installed, KompaxPrefs makes its own, with its file under XDG_CONFIG_HOME in a
// folder and file named after the application.
TEST(Prefs, WithoutAStoreTheFileLivesUnderXdgConfigHome) {
    Scratch scratch("prefs-xdg");
    // Removing any installed store forces KompaxPrefs to make the default one.
    delete wxConfigBase::Set(nullptr);
    wxString old;
    const bool hadOld = wxGetEnv("XDG_CONFIG_HOME", &old);
    wxSetEnv("XDG_CONFIG_HOME", scratch.Path().string());
    {
        KompaxPrefs prefs;
        EXPECT_TRUE(prefs.SetShowDebug(true));
    }
    const auto file = scratch / "PDF Kompax" / "PDF Kompax.conf";
    EXPECT_NE(ReadAll(file).find("show_debug=1"), std::string::npos);
    // This deletes the default store KompaxPrefs made, so later tests do not write into this
    // scratch folder.
    delete wxConfigBase::Set(nullptr);
    if (hadOld)
        wxSetEnv("XDG_CONFIG_HOME", old);
    else
        wxUnsetEnv("XDG_CONFIG_HOME");
}

// Copies of the program started together (files opened at once from a file manager) all make
// the store's folder on a first run. None reports an error for a folder another made first: a
// copy that hands its files over ends only once its queued errors are shown, in a box of
// their own that nobody expects. Each round starts copies at once on a folder three levels
// deep that is not there yet; every folder made is the user's alone.
TEST(Prefs, CopiesMakingTheStoreFolderAtOnceReportNoError) {
    Scratch scratch("prefs-together");
    // Each of the 100 rounds runs 8 copies at once.
    constexpr int kRounds = 100;
    constexpr int kCopies = 8;
    // Counts what the toolkit's log receives at warning level or worse.
    class Complaints : public wxLog {
    public:
        // Read after the store is made; the copy exits with 1 when this is non-zero.
        int count = 0;

    protected:
        void DoLogRecord(wxLogLevel level, const wxString&, const wxLogRecordInfo&) override {
            // wxLogLevel values fall as severity rises (fatal, error, warning, ...), so this
            // counts errors and warnings.
            if (level <= wxLOG_Warning) ++count;
        }
    };
    for (int round = 0; round < kRounds; ++round) {
        // A fresh path for each round means that none of round-N, a or b exists when the copies
        // start.
        const std::filesystem::path home = scratch / ("round-" + std::to_string(round)) / "a" / "b";
        int start[2];
        // The pipe is a starting gate: each copy blocks in read until the parent closes its write
        // end.
        ASSERT_EQ(::pipe(start), 0);
        std::vector<pid_t> copies;
        for (int i = 0; i < kCopies; ++i) {
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                ::close(start[1]);
                char go;
                // Status 3 marks a failed read, so the parent can tell it apart from a complaint
                // (1).
                if (::read(start[0], &go, 1) < 0) ::_exit(3);
                Complaints* complaints = new Complaints;
                // The counting log is installed before the store is made, so every warning raised
                // while making it is counted.
                wxLog::SetActiveTarget(complaints);
                ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
                // This drops the store pointer inherited from the parent without deleting it, so
                // KompaxPreferenceStore makes a new one under home.
                wxConfigBase::Set(nullptr);
                // The store is made only for the folders it creates; _exit then ends the copy
                // without running any destructors or test teardown inherited from the parent.
                KompaxPreferenceStore();
                ::_exit(complaints->count == 0 ? 0 : 1);
            }
            copies.push_back(pid);
        }
        ::close(start[0]);
        ::close(start[1]);  // every copy reads end of file at once
        int complained = 0;
        for (const pid_t pid : copies) {
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            ASSERT_TRUE(WIFEXITED(status)) << status;
            ASSERT_NE(WEXITSTATUS(status), 3);
            // Each status is 0 or 1 once 3 is ruled out, so the sum is the number of copies that
            // complained.
            complained += WEXITSTATUS(status);
        }
        EXPECT_EQ(complained, 0) << "round " << round;
        // Checks a, b and the store's own folder; 0700 means only the owner may enter, read or
        // write them.
        for (const auto& folder : {home.parent_path(), home, home / "PDF Kompax"}) {
            struct stat info {};
            ASSERT_EQ(::stat(folder.c_str(), &info), 0) << folder;
            EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
        }
        // The rounds stop after the first one that fails, so one fault does not repeat a hundred
        // times.
        if (complained != 0) break;
    }
}

}  // namespace
