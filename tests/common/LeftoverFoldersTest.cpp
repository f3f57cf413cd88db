// Temporary folders left by processes that ended: a folder records its owner, and the sweep
// removes the folders of this user's ended processes (with all they hold) and nothing else:
// not a live process's, not one whose owner cannot be told, not another user's, not a link,
// not a name of another kind.
#include "common/LeftoverFolders.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/FileManager.h"
#include "tests/support/KompaxTest.h"

namespace leftover_test {

namespace fs = std::filesystem;
using Orvane::FileManager::kOwnerRecordName;
using Orvane::FileManager::LeftoverKind;
using Orvane::FileManager::OwnerState;
using Orvane::FileManager::RemoveLeftoverFolders;
using Orvane::FileManager::WriteOwnerRecord;

// The kinds the program sweeps: its per-process folders and the crash reports' folders.
const std::vector<LeftoverKind> kKinds = {{"OrvaneFM_", "_dir", false},
                                          {"PDF Kompax_dbgrpt-", "", true}};

std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A child process that writes its owner record into a folder, then lives until End().
class OwnerProcess {
public:
    explicit OwnerProcess(const fs::path& folder) {
        int ready[2], hold[2];
        if (::pipe(ready) != 0 || ::pipe(hold) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(hold[1]);
            const char answer = WriteOwnerRecord(folder.string()) ? 'y' : 'n';
            (void)!::write(ready[1], &answer, 1);
            char ignored;
            (void)!::read(hold[0], &ignored, 1);  // until the test closes its end
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(hold[0]);
        hold_ = hold[1];
        char answer = 'n';
        recorded_ = ::read(ready[0], &answer, 1) == 1 && answer == 'y';
        ::close(ready[0]);
    }
    ~OwnerProcess() { End(); }
    // Ends the process and reaps it: afterwards no process has its id (barring reuse).
    void End() {
        if (pid_ <= 0) return;
        ::close(hold_);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -pid_;
    }
    pid_t Pid() const { return pid_ > 0 ? pid_ : -pid_; }
    bool Recorded() const { return recorded_; }

private:
    pid_t pid_ = 0;
    int hold_ = -1;
    bool recorded_ = false;
};

// The record this process writes, as key -> value, to build altered records from.
std::map<std::string, std::string> OwnRecord(const fs::path& scratch) {
    const fs::path folder = scratch / "own-record";
    fs::create_directories(folder);
    EXPECT_TRUE(WriteOwnerRecord(folder.string()));
    std::map<std::string, std::string> fields;
    std::istringstream lines(Slurp(folder / kOwnerRecordName));
    std::string line;
    while (std::getline(lines, line)) {
        const auto equals = line.find('=');
        if (equals != std::string::npos) fields[line.substr(0, equals)] = line.substr(equals + 1);
    }
    fs::remove_all(folder);
    return fields;
}

void WriteRecord(const fs::path& folder, const std::map<std::string, std::string>& fields) {
    std::ofstream out(folder / kOwnerRecordName, std::ios::binary);
    for (const auto& field : fields) out << field.first << "=" << field.second << "\n";
}

std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// A folder of the given name in `parent` with partial outputs in it, as a process leaves it.
fs::path MakeFolder(const fs::path& parent, const std::string& name) {
    const fs::path folder = parent / name;
    fs::create_directories(folder / "OrvaneFM_1a2b3c_dir");
    std::ofstream(folder / "OrvaneFM_1a2b3c_dir" / "report-small.pdf") << "%PDF-1.4 partial";
    return folder;
}

TEST(LeftoverFolders, OnlyFoldersOfThisUsersEndedProcessesGo) {
    const fs::path scratch = kompax_test::ScratchDir();
    const fs::path parent = scratch / "tmp";
    fs::create_directories(parent);
    const std::map<std::string, std::string> own = OwnRecord(scratch);
    ASSERT_FALSE(own.at("pid").empty());
    ASSERT_NE(own.at("start"), "0") << "the start time of a process is read from /proc";

    // One ended process and one live one.
    const fs::path endedFolder = MakeFolder(parent, "OrvaneFM_000001_dir");
    OwnerProcess ended(endedFolder);
    ASSERT_TRUE(ended.Recorded());
    ended.End();
    const fs::path liveFolder = MakeFolder(parent, "OrvaneFM_000002_dir");
    OwnerProcess live(liveFolder);
    ASSERT_TRUE(live.Recorded());
    const std::string livePid = std::to_string(live.Pid());
    const std::string endedPid = std::to_string(ended.Pid());
    struct Case {
        std::string name;
        // How its owner is recorded: "ended", "self", "none", or fields over this process's.
        std::string owner;
        std::map<std::string, std::string> changed;
        bool removed;
    };
    const std::vector<Case> cases = {
        {"OrvaneFM_000003_dir", "self", {}, false},
        {"OrvaneFM_000004_dir", "none", {}, false},
        // The live process's id, but another process's start time: the id was used again.
        {"OrvaneFM_000005_dir", "fields", {{"pid", livePid}, {"start", "1"}}, true},
        // Made during another boot: whatever has the id now is not its process.
        {"OrvaneFM_000006_dir", "fields", {{"boot", "another-boot"}}, true},
        // Another process-id namespace: its ids mean nothing here.
        {"OrvaneFM_000007_dir", "fields", {{"pid", endedPid}, {"pidns", "pid:[1]"}}, false},
        {"OrvaneFM_000008_dir", "fields", {{"pid", "x"}}, false},
        {"OrvaneFM_000009", "ended", {}, false},   // not the per-process folder's name
        {"Other_00000a_dir", "ended", {}, false},  // not a name of the program's
        // A report folder names its process: none of that id runs any more.
        {"PDF Kompax_dbgrpt-" + endedPid + "-20250101T120000", "none", {}, true},
        {"PDF Kompax_dbgrpt-" + livePid + "-20250101T120000", "none", {}, false},
        // Its own record counts over the id in its name.
        {"PDF Kompax_dbgrpt-" + livePid + "-20250101T120001", "ended", {}, true},
        {"PDF Kompax_dbgrpt-x" + endedPid, "none", {}, false},
    };
    for (const Case& c : cases) {
        const fs::path folder = MakeFolder(parent, c.name);
        if (c.owner == "ended") {
            fs::copy_file(endedFolder / kOwnerRecordName, folder / kOwnerRecordName);
        } else if (c.owner == "self") {
            ASSERT_TRUE(WriteOwnerRecord(folder.string()));
        } else if (c.owner == "fields") {
            std::map<std::string, std::string> fields = own;
            for (const auto& field : c.changed) fields[field.first] = field.second;
            WriteRecord(folder, fields);
        }
    }
    // A link named like a leftover, to a leftover elsewhere: neither goes.
    const fs::path elsewhere = MakeFolder(scratch, "elsewhere");
    fs::copy_file(endedFolder / kOwnerRecordName, elsewhere / kOwnerRecordName);
    fs::create_directory_symlink(elsewhere, parent / "OrvaneFM_00000b_dir");
    // A file named like a leftover folder.
    std::ofstream(parent / "OrvaneFM_00000c_dir") << "a file";
    const std::set<std::string> before = Names(parent);

    // Swept as another user would sweep: nothing of ours goes.
    EXPECT_TRUE(RemoveLeftoverFolders(parent.string(), kKinds, ::geteuid() + 1).empty());
    EXPECT_EQ(Names(parent), before);

    // Another user's leftover (made theirs where this test may change owners).
    bool othersFolder = false;
    if (::geteuid() == 0) {
        const fs::path theirs = MakeFolder(parent, "OrvaneFM_00000d_dir");
        fs::copy_file(endedFolder / kOwnerRecordName, theirs / kOwnerRecordName);
        othersFolder = ::chown(theirs.c_str(), 65534, 65534) == 0;
    }

    const std::vector<std::string> removed =
        RemoveLeftoverFolders(parent.string(), kKinds, ::geteuid());
    std::set<std::string> expected = {"OrvaneFM_000001_dir"};
    for (const Case& c : cases)
        if (c.removed) expected.insert(c.name);
    std::set<std::string> removedNames;
    for (const std::string& path : removed) {
        EXPECT_EQ(fs::path(path).parent_path(), parent) << path;
        removedNames.insert(fs::path(path).filename().string());
    }
    EXPECT_EQ(removedNames, expected);
    for (const std::string& name : before) {
        SCOPED_TRACE(name);
        EXPECT_EQ(fs::exists(fs::symlink_status(parent / name)), expected.count(name) == 0);
    }
    // The link's target and the other user's folder are untouched, contents and all.
    EXPECT_TRUE(fs::exists(elsewhere / "OrvaneFM_1a2b3c_dir" / "report-small.pdf"));
    if (othersFolder) {
        EXPECT_TRUE(fs::exists(parent / "OrvaneFM_00000d_dir" / "OrvaneFM_1a2b3c_dir"));
    }

    // Once the live process has ended, its folder goes at the next sweep.
    EXPECT_EQ(Orvane::FileManager::FolderOwnerState(liveFolder.string()), OwnerState::kAlive);
    live.End();
    EXPECT_EQ(Orvane::FileManager::FolderOwnerState(liveFolder.string()), OwnerState::kEnded);
    const std::vector<std::string> later =
        RemoveLeftoverFolders(parent.string(), kKinds, ::geteuid());
    std::set<std::string> laterNames;
    for (const std::string& path : later) laterNames.insert(fs::path(path).filename().string());
    EXPECT_EQ(laterNames,
              (std::set<std::string>{"OrvaneFM_000002_dir",
                                     "PDF Kompax_dbgrpt-" + livePid + "-20250101T120000"}));
}

// The per-process temporary folder carries its owner's record: a copy killed with SIGKILL
// leaves it, with its job folder and partial output, and a sweep removes it then, not while
// the copy runs.
TEST(LeftoverFolders, TheFolderOfAKilledProcessGoesAndALiveOnesStays) {
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(60);  // a child the test forgot ends on its own
        ::close(report[0]);
        std::string path;
        if (auto job = Orvane::FileManager::CreateTempDirectory()) {
            std::ofstream(job->GetPath() + "/partial.pdf") << "%PDF-1.4 partial";
            path = Orvane::FileManager::GetTempDirectory()->GetPath();
        }
        path += "\n";
        (void)!::write(report[1], path.data(), path.size());
        for (;;) ::pause();
    }
    ::close(report[1]);
    std::string path;
    char c;
    while (::read(report[0], &c, 1) == 1 && c != '\n') path += c;
    ::close(report[0]);
    ASSERT_FALSE(path.empty());
    const fs::path folder(path);
    EXPECT_EQ(folder.parent_path().string(), Orvane::FileManager::GetSystemTempPath());
    EXPECT_TRUE(fs::exists(folder / kOwnerRecordName));

    const std::string parent = folder.parent_path().string();
    EXPECT_TRUE(RemoveLeftoverFolders(parent, kKinds, ::geteuid()).empty());
    EXPECT_TRUE(fs::is_directory(folder));

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ASSERT_TRUE(fs::is_directory(folder)) << "a killed process removes nothing";
    EXPECT_EQ(RemoveLeftoverFolders(parent, kKinds, ::geteuid()),
              std::vector<std::string>{folder.string()});
    EXPECT_FALSE(fs::exists(folder));
    // This process's own folder is never a leftover.
    const auto mine = Orvane::FileManager::GetTempDirectory();
    ASSERT_TRUE(mine);
    EXPECT_TRUE(RemoveLeftoverFolders(parent, kKinds, ::geteuid()).empty());
    EXPECT_TRUE(fs::is_directory(mine->GetPath()));
}

}  // namespace leftover_test
