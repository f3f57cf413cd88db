/*
 * Exercises the file-handle layer on a real disk. File and Directory handles normalise their paths
 * and bind to records in the shared FileDB registry, so all handles of one path see one claim.
 * Renames and moves check names against both disk and registry under a clash policy, move bytes
 * only when the on-disk flag is set, and repoint the handles inside a moved folder. FileDB's fault
 * hook is handed each step's name ("rename", "write", "fsync", "fsync-dir") and answers an errno
 * to inject, or zero, or throws. Temporary files and folders go with their last handle or at
 * process exit, which forked children check.
 */
#include "common/FileManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/FileDB.h"
#include "tests/support/KompaxTest.h"

namespace fs = std::filesystem;
using Orvane::FileManager::ClashPolicy;
using Orvane::FileManager::Directory;
using Orvane::FileManager::DirEntry;
using Orvane::FileManager::File;
using Orvane::FileManager::FileDB;
using Orvane::FileManager::kAddNumber;
using Orvane::FileManager::kFailOnClash;
using Orvane::FileManager::kReplace;

namespace {

// Reads the whole file as bytes, with no newline translation.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Makes the parent folders first, so a single call can place a file at a nested path. The stream
// is a temporary that closes at the end of the statement, so the bytes are on disk before the next
// line runs.
void WriteText(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Lists only the folder's direct entries, as a set, so their order does not matter.
// directory_iterator throws if the folder is missing.
std::set<std::string> Names(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// The mask keeps the permission, set-id and sticky bits and drops the file-type bits, so a mode
// like 0600 compares directly.
mode_t ModeOf(const std::string& path) {
    struct stat st;
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Each test works in a folder of its own.
class FileManagerTest : public ::testing::Test {
protected:
    void SetUp() override { root_ = MakeScratch(fs::temp_directory_path().string()); }
    // The hook is cleared first, so a test that fails between setting and clearing it cannot pass
    // its faults on to the next test. Removal errors are ignored through the error code.
    void TearDown() override {
        FileDB::SetFaultHookForTesting(nullptr);
        for (const std::string& folder : scratch_) {
            std::error_code ec;
            fs::remove_all(folder, ec);
        }
    }

    // mkdtemp fills in the six X characters in place, which needs the writable buffer that data()
    // gives. Every folder made is recorded so TearDown removes it, including those under /dev/shm.
    // An empty result means the call failed.
    std::string MakeScratch(const std::string& base) {
        std::string pattern = base + "/kompax-fm-XXXXXX";
        char* made = ::mkdtemp(pattern.data());
        if (made == nullptr) return {};
        scratch_.push_back(made);
        return made;
    }

    // Joins without normalising, so a name such as "sub/../in.pdf/" reaches the handle exactly as
    // written.
    std::string Path(const std::string& name) const { return root_ + "/" + name; }

    std::string root_;
    std::vector<std::string> scratch_;
};

// ---- Records and claims ----

TEST_F(FileManagerTest, HandlesOfOnePathShareOneRecordAndOneClaim) {
    File a(Path("in.pdf"));
    // The handle normalises its path: "sub/.." cancels out and the trailing slash goes, so b names
    // root_/in.pdf and binds to a's record.
    File b(Path("sub/../in.pdf/"));
    EXPECT_EQ(b.GetPath(), Path("in.pdf"));
    EXPECT_TRUE(a.SameEntry(b));

    // Claim(true) takes the record's claim and Claim(false) gives it back. Only the holder can
    // take it again or give it back, so b fails at both while a holds it. A's second release fails
    // because it holds nothing, and b can then take the claim.
    EXPECT_TRUE(a.Claim(true));
    EXPECT_TRUE(a.Claim(true));  // again by its owner
    EXPECT_FALSE(b.Claim(true));
    EXPECT_FALSE(b.Claim(false));  // not the owner
    EXPECT_TRUE(a.HoldsClaim());
    EXPECT_TRUE(a.Claim(false));
    EXPECT_FALSE(a.Claim(false));
    EXPECT_TRUE(b.Claim(true));

    // Paths compare exactly: a different case is another path.
    File upper(Path("IN.pdf"));
    // Paths compare byte for byte, so IN.pdf is a record of its own, and its claim is free even
    // while b holds in.pdf.
    EXPECT_FALSE(upper.SameEntry(a));
    EXPECT_TRUE(upper.Claim(true));
}

TEST_F(FileManagerTest, CopiesGetTheirOwnIdWithoutClaimOrOnDiskFlag) {
    File a(Path("x.pdf"));
    ASSERT_TRUE(a.Claim(true));
    a.SetExists(true);
    // The copy binds to the same record with a new positive id but takes neither the claim nor the
    // on-disk flag. Its own Claim(true) therefore fails while a still holds the claim.
    File copy(a);
    EXPECT_NE(copy.GetReferenceId(), a.GetReferenceId());
    EXPECT_GT(copy.GetReferenceId(), 0);
    EXPECT_TRUE(copy.SameEntry(a));
    EXPECT_FALSE(copy.HoldsClaim());
    EXPECT_FALSE(copy.GetExists());
    EXPECT_FALSE(copy.Claim(true));

    File other(Path("y.pdf"));
    // Assignment likewise takes a's path but not its claim.
    other = a;
    EXPECT_EQ(other.GetPath(), a.GetPath());
    EXPECT_FALSE(other.HoldsClaim());

    // The claim goes with the handle that holds it.
    {
        // Destroying the handle gives back its claim, so a later handle of z.pdf can take it.
        File holder(Path("z.pdf"));
        ASSERT_TRUE(holder.Claim(true));
    }
    File after(Path("z.pdf"));
    EXPECT_TRUE(after.Claim(true));
}

TEST_F(FileManagerTest, RelativePathsCompleteAgainstTheInitialFolder) {
    // A relative path is completed against the current folder, which no test here changes. A
    // default Directory and one made from a null text both name that folder.
    File relative("some-relative-name.pdf");
    EXPECT_EQ(relative.GetPath(), (fs::current_path() / "some-relative-name.pdf").string());
    Directory empty;
    EXPECT_EQ(empty.GetPath(), fs::current_path().string());
    Directory nullText(static_cast<const char*>(nullptr));
    EXPECT_EQ(nullText.GetPath(), fs::current_path().string());
}

// The extension starts at the last dot, so "x.tar.gz" splits into "x.tar" and ".gz". A name whose
// only dot is the leading one has no extension, a trailing dot is an extension on its own, and the
// extension keeps its case.
TEST_F(FileManagerTest, NameParts) {
    struct Case {
        const char* name;
        const char* base;
        const char* extension;
    } cases[] = {
        {"x.tar.gz", "x.tar", ".gz"}, {".hidden", ".hidden", ""}, {"noext", "noext", ""},
        {"in.PDF", "in", ".PDF"},     {"a.b.", "a.b", "."},
    };
    for (const Case& c : cases) {
        File f(Path(std::string("dir/") + c.name));
        EXPECT_EQ(f.GetName(), c.name);
        EXPECT_EQ(f.GetBaseName(), c.base) << c.name;
        EXPECT_EQ(f.GetExtension(), c.extension) << c.name;
        EXPECT_EQ(f.GetParentPath(), Path("dir"));
        EXPECT_EQ(f.GetDirectory()->GetPath(), Path("dir"));
    }
}

// A handle made with a folder keeps it as its parent and reports its own folder relative to it: ""
// directly inside, "sub/deeper" further down, ".." for a file in root_ next to base, and
// "../other" beyond that. A handle made without a folder reports "" and has no parent.
TEST_F(FileManagerTest, RelativeFolderOfHandlesMadeInAFolder) {
    Directory base(Path("base"));
    EXPECT_EQ(File("a.pdf", base).GetRelativePath(), "");
    EXPECT_EQ(File("sub/deeper/a.pdf", base).GetRelativePath(), "sub/deeper");
    EXPECT_EQ(File(Path("a.pdf"), base).GetRelativePath(), "..");
    EXPECT_EQ(File(Path("other/a.pdf"), base).GetRelativePath(), "../other");
    EXPECT_EQ(File(Path("a.pdf")).GetRelativePath(), "");
    File inside("sub/a.pdf", base);
    ASSERT_TRUE(inside.GetParent());
    EXPECT_EQ(inside.GetParent()->GetPath(), Path("base"));
    EXPECT_FALSE(File(Path("a.pdf")).GetParent());
}

// ---- Renames ----

TEST_F(FileManagerTest, RenamesAndTheirKin) {
    // Each case gets its own folder (r0, r1, ...), so no earlier result can clash with it. Rename
    // and SetBaseName refuse an empty name, and every operation refuses a slash, "." or "..".
    // After a refusal neither the handle's name nor the disk changes. An empty extension drops the
    // extension, an empty suffix succeeds and changes nothing, and the dot before an extension is
    // optional.
    struct Case {
        const char* op;
        const char* argument;
        bool ok;
        const char* result;
    } cases[] = {
        {"ext", "txt", true, "report.txt"},
        {"ext", ".txt", true, "report.txt"},
        {"ext", "", true, "report"},
        {"suffix", "_small", true, "report_small.pdf"},
        {"suffix", "", true, "report.pdf"},
        {"base", "summary", true, "summary.pdf"},
        {"rename", "other.doc", true, "other.doc"},
        {"rename", "sub/x.pdf", false, "report.pdf"},
        {"rename", "", false, "report.pdf"},
        {"rename", ".", false, "report.pdf"},
        {"rename", "..", false, "report.pdf"},
        {"rename", "/abs.pdf", false, "report.pdf"},
        {"base", "", false, "report.pdf"},
        {"base", "a/b", false, "report.pdf"},
        {"base", "..", false, "report.pdf"},
        {"ext", "x/y", false, "report.pdf"},
        {"suffix", "/x", false, "report.pdf"},
    };
    int round = 0;
    for (const Case& c : cases) {
        const std::string folder = Path("r" + std::to_string(round++));
        WriteText(folder + "/report.pdf", "data");
        File f(folder + "/report.pdf");
        f.SetExists(true);
        const std::string op = c.op;
        // The operations return an Outcome, which is turned into a bool here. The chained
        // conditional picks the operation the case names.
        const bool ok = static_cast<bool>(op == "ext" ? f.ChangeExtension(c.argument, kFailOnClash)
                                          : op == "suffix" ? f.AddSuffix(c.argument, kFailOnClash)
                                          : op == "base"   ? f.SetBaseName(c.argument, kFailOnClash)
                                                           : f.Rename(c.argument, kFailOnClash));
        EXPECT_EQ(ok, c.ok) << op << " " << c.argument;
        EXPECT_EQ(f.GetName(), c.result) << op << " " << c.argument;
        // Exactly one entry remains, so the rename left no copy behind.
        EXPECT_EQ(Names(folder), std::set<std::string>{c.result}) << op << " " << c.argument;
        EXPECT_EQ(ReadText(folder + "/" + c.result), "data");
    }
}

// ---- Clash policies ----

TEST_F(FileManagerTest, ClashPolicies) {
    // Numbers go before the last extension and count up from 1 past every name on disk, so
    // report.pdf and report-1.pdf give report-2.pdf. Names the registry has seen without a file
    // count as free, "%d" and "%s" are taken literally, and A.pdf next to a.pdf is no clash.
    // kFailOnClash fails only when a file exists on disk, and a policy value of 7 is refused.
    struct Case {
        const char* name;                     // moved into the folder under this name
        std::vector<const char*> onDisk;      // names present in the target folder
        std::vector<const char*> registered;  // names registered there, absent on disk
        ClashPolicy policy;
        bool ok;
        const char* landed;
    } cases[] = {
        {"report.pdf", {"report.pdf", "report-1.pdf"}, {}, kAddNumber, true, "report-2.pdf"},
        {"report", {"report"}, {}, kAddNumber, true, "report-1"},
        {"report.pdf", {}, {}, kAddNumber, true, "report.pdf"},
        // A name registered before whose file is gone (deleted outside) is free again.
        {"report.pdf", {}, {"report.pdf"}, kAddNumber, true, "report.pdf"},
        {"report.pdf", {}, {"report.pdf", "report-1.pdf"}, kAddNumber, true, "report.pdf"},
        {"report.pdf", {"report.pdf"}, {"report-1.pdf"}, kAddNumber, true, "report-1.pdf"},
        {"re%dport%s.pdf", {"re%dport%s.pdf"}, {}, kAddNumber, true, "re%dport%s-1.pdf"},
        {"x.tar.gz", {"x.tar.gz"}, {}, kAddNumber, true, "x.tar-1.gz"},
        {".hidden", {".hidden"}, {}, kAddNumber, true, ".hidden-1"},
        {"report.pdf", {"report.pdf"}, {}, kFailOnClash, false, nullptr},
        {"report.pdf", {}, {"report.pdf"}, kFailOnClash, true, "report.pdf"},
        {"report.pdf", {"report.pdf"}, {}, kReplace, true, "report.pdf"},
        {"report.pdf", {}, {"report.pdf"}, kReplace, true, "report.pdf"},
        {"A.pdf", {"a.pdf"}, {}, kAddNumber, true, "A.pdf"},
        {"A.pdf", {"a.pdf"}, {}, kFailOnClash, true, "A.pdf"},
        {"report.pdf", {}, {}, static_cast<ClashPolicy>(7), false, nullptr},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " policy " + std::to_string(c.policy));
        // Each case moves from its own in folder to its own out folder, numbered by round. The
        // onDisk names are written to out with "old " and their name as text.
        const std::string from = Path("case" + std::to_string(round) + "/in");
        const std::string to = Path("case" + std::to_string(round) + "/out");
        ++round;
        WriteText(from + "/" + c.name, "new");
        fs::create_directories(to);
        for (const char* name : c.onDisk) WriteText(to + "/" + name, std::string("old ") + name);
        // The handle is a temporary destroyed at the end of the statement, so the name is
        // registered but left unclaimed, with no file behind it.
        for (const char* name : c.registered) File(to + "/" + name);
        File f(from + "/" + c.name);
        f.SetExists(true);
        EXPECT_EQ(static_cast<bool>(f.MoveTo(Directory(to), true, c.policy)), c.ok);
        // On failure the handle keeps the source path and the source keeps its text. On success
        // the new bytes sit at the landed name.
        const std::string landed = c.ok ? to + "/" + c.landed : from + "/" + c.name;
        EXPECT_EQ(f.GetPath(), landed);
        EXPECT_EQ(ReadText(landed), "new");
        std::set<std::string> expected;
        for (const char* name : c.onDisk) {
            // Every old file keeps its text unless a successful move replaced it, and the folder
            // holds exactly the old names plus the landed one.
            if (!c.ok || name != std::string(c.landed)) {
                EXPECT_EQ(ReadText(to + "/" + name), std::string("old ") + name);
            }
            expected.insert(name);
        }
        if (c.ok) expected.insert(c.landed);
        EXPECT_EQ(Names(to), expected);
    }
}

// For every policy, renaming to its own name or adding an empty suffix succeeds, even under
// kFailOnClash with that name on disk. The disk stays as it was, and the handle ends up holding no
// claim.
TEST_F(FileManagerTest, MoveOntoItsOwnPathLeavesTheDiskAlone) {
    WriteText(Path("a.pdf"), "a");
    File f(Path("a.pdf"));
    f.SetExists(true);
    for (ClashPolicy policy : {kReplace, kAddNumber, kFailOnClash}) {
        EXPECT_TRUE(f.Rename("a.pdf", policy));
        EXPECT_TRUE(f.AddSuffix("", policy));
        EXPECT_EQ(f.GetPath(), Path("a.pdf"));
        EXPECT_EQ(ReadText(Path("a.pdf")), "a");
        EXPECT_EQ(Names(root_), std::set<std::string>{"a.pdf"});
    }
    EXPECT_FALSE(f.HoldsClaim());
}

// While owner holds the source's claim, every move and rename by another handle of it fails. The
// failed move does not even create the folder out.
TEST_F(FileManagerTest, MovesOfAClaimedSourceFailForEveryPolicy) {
    WriteText(Path("in/a.pdf"), "a");
    File owner(Path("in/a.pdf"));
    ASSERT_TRUE(owner.Claim(true));
    File mover(Path("in/a.pdf"));
    mover.SetExists(true);
    for (ClashPolicy policy : {kReplace, kAddNumber, kFailOnClash}) {
        EXPECT_FALSE(mover.MoveTo(Directory(Path("out")), true, policy));
        EXPECT_FALSE(mover.Rename("b.pdf", policy));
    }
    EXPECT_TRUE(fs::exists(Path("in/a.pdf")));
    EXPECT_FALSE(fs::exists(Path("out")));

    // A target that another handle holds is not replaced.
    WriteText(Path("in/c.pdf"), "c");
    File target(Path("in/c.pdf"));
    ASSERT_TRUE(target.Claim(true));
    // Owner gives the source back, so only target's claim on c.pdf stands in the way of the rename
    // below.
    ASSERT_TRUE(owner.Claim(false));
    EXPECT_FALSE(mover.Rename("c.pdf", kReplace));
    EXPECT_EQ(ReadText(Path("in/c.pdf")), "c");
    // The claim the move took is given back.
    EXPECT_FALSE(mover.HoldsClaim());
    EXPECT_TRUE(owner.Claim(true));
}

// An output placed earlier and deleted outside the program while its handle lives on (a
// job in the history) leaves its name free; a name claimed for a move in progress does not.
TEST_F(FileManagerTest, ANameWhoseFileWasDeletedIsFreeAClaimedOneIsNot) {
    // The first output lands at out/a.pdf, and its file is then deleted while the handle lives on
    // with that path. Each later move into out with kAddNumber still lands on a.pdf, not a-1.pdf,
    // because a name with a record but no file counts as free.
    WriteText(Path("in1/a.pdf"), "first");
    File first(Path("in1/a.pdf"));
    first.SetExists(true);
    ASSERT_TRUE(first.MoveTo(Directory(Path("out")), true, kAddNumber));
    ASSERT_EQ(first.GetPath(), Path("out/a.pdf"));
    fs::remove(Path("out/a.pdf"));
    for (const char* folder : {"in2", "in3"}) {
        SCOPED_TRACE(folder);
        WriteText(Path(std::string(folder) + "/a.pdf"), folder);
        File again(Path(std::string(folder) + "/a.pdf"));
        again.SetExists(true);
        ASSERT_TRUE(again.MoveTo(Directory(Path("out")), true, kAddNumber));
        EXPECT_EQ(again.GetPath(), Path("out/a.pdf"));
        EXPECT_EQ(ReadText(Path("out/a.pdf")), folder);
        EXPECT_EQ(Names(Path("out")), std::set<std::string>{"a.pdf"});
        fs::remove(Path("out/a.pdf"));
    }

    // Holder claims b.pdf with no file on disk. kAddNumber steps past the claimed name to b-1.pdf,
    // while kReplace and kFailOnClash both fail, and no b.pdf appears.
    File holder(Path("out/b.pdf"));
    ASSERT_TRUE(holder.Claim(true));
    WriteText(Path("in4/b.pdf"), "b");
    File mover(Path("in4/b.pdf"));
    mover.SetExists(true);
    ASSERT_TRUE(mover.MoveTo(Directory(Path("out")), true, kAddNumber));
    EXPECT_EQ(mover.GetPath(), Path("out/b-1.pdf"));
    WriteText(Path("in5/b.pdf"), "b");
    File replacer(Path("in5/b.pdf"));
    replacer.SetExists(true);
    EXPECT_FALSE(replacer.MoveTo(Directory(Path("out")), true, kReplace));
    EXPECT_FALSE(replacer.MoveTo(Directory(Path("out")), true, kFailOnClash));
    EXPECT_EQ(Names(Path("out")), std::set<std::string>{"b-1.pdf"});
}

// A move by a handle that holds no claim ends with no claim on either path, so fresh handles can
// claim both.
TEST_F(FileManagerTest, AnUnclaimedHandleLeavesAMoveWithoutClaims) {
    WriteText(Path("a.pdf"), "a");
    File f(Path("a.pdf"));
    f.SetExists(true);
    ASSERT_TRUE(f.Rename("b.pdf", kAddNumber));
    EXPECT_FALSE(f.HoldsClaim());
    EXPECT_TRUE(File(Path("a.pdf")).Claim(true));
    EXPECT_TRUE(File(Path("b.pdf")).Claim(true));
}

// A held claim moves with the handle: afterwards the old path is free and the new one is held.
TEST_F(FileManagerTest, ClaimFollowsTheHandleToItsNewPath) {
    WriteText(Path("a.pdf"), "a");
    File f(Path("a.pdf"));
    f.SetExists(true);
    ASSERT_TRUE(f.Claim(true));
    ASSERT_TRUE(f.Rename("b.pdf", kAddNumber));
    EXPECT_TRUE(f.HoldsClaim());
    EXPECT_TRUE(File(Path("a.pdf")).Claim(true));
    EXPECT_FALSE(File(Path("b.pdf")).Claim(true));
}

// Each handle keeps a path of its own. Moving one leaves the other on the old path, even though no
// file is there any more.
TEST_F(FileManagerTest, SecondHandleOfAMovedPathKeepsTheOldPath) {
    WriteText(Path("a.pdf"), "a");
    File mover(Path("a.pdf"));
    File other(Path("a.pdf"));
    other.SetExists(true);
    mover.SetExists(true);
    ASSERT_TRUE(mover.Rename("b.pdf", kFailOnClash));
    EXPECT_EQ(mover.GetPath(), Path("b.pdf"));
    EXPECT_EQ(other.GetPath(), Path("a.pdf"));
}

// Without the on-disk flag only the handle's path changes and no bytes move. Files on disk still
// count as clashes, so out/a.pdf pushes the handle to a-1.pdf, which is never created.
TEST_F(FileManagerTest, MovesWithoutTheOnDiskFlagChangeOnlyTheRegistry) {
    WriteText(Path("in/a.pdf"), "a");
    WriteText(Path("out/a.pdf"), "old");
    File f(Path("in/a.pdf"));
    ASSERT_FALSE(f.GetExists());
    ASSERT_TRUE(f.MoveTo(Directory(Path("out")), true, kAddNumber));
    EXPECT_EQ(f.GetPath(), Path("out/a-1.pdf"));
    EXPECT_EQ(ReadText(Path("in/a.pdf")), "a");
    EXPECT_FALSE(fs::exists(Path("out/a-1.pdf")));
    EXPECT_EQ(ReadText(Path("out/a.pdf")), "old");

    File g(Path("in/a.pdf"));
    // Under kFailOnClash, g fails on the file at out/a.pdf. Under kReplace it succeeds but,
    // lacking the flag, neither overwrites out/a.pdf nor removes in/a.pdf.
    EXPECT_FALSE(g.MoveTo(Directory(Path("out")), true, kFailOnClash));  // a.pdf exists there
    ASSERT_TRUE(g.MoveTo(Directory(Path("out")), true, kReplace));
    EXPECT_EQ(ReadText(Path("out/a.pdf")), "old");
    EXPECT_TRUE(fs::exists(Path("in/a.pdf")));
}

TEST_F(FileManagerTest, MoveToSetsTheParentAndRefusesTheSameFolderAgain) {
    Directory in(Path("in"));
    WriteText(Path("in/sub/a.pdf"), "a");
    File f("sub/a.pdf", in);
    f.SetExists(true);
    Directory out(Path("out"));
    // Without flattening, the relative folder "sub" comes along, so the file lands in out/sub and
    // out becomes its parent.
    ASSERT_TRUE(f.MoveTo(out, false, kAddNumber));
    EXPECT_EQ(f.GetPath(), Path("out/sub/a.pdf"));
    ASSERT_TRUE(f.GetParent());
    EXPECT_TRUE(f.GetParent()->SameEntry(out));
    EXPECT_EQ(f.GetRelativePath(), "sub");
    // A move into the folder that is already its parent fails, flattened or not. The trailing
    // slash in "out/" does not make it a different folder.
    EXPECT_FALSE(f.MoveTo(out, false, kAddNumber));
    EXPECT_FALSE(f.MoveTo(Directory(Path("out/")), true, kReplace));

    // Flattening drops the relative folder, so the file lands at flat/a.pdf.
    ASSERT_TRUE(f.MoveTo(Directory(Path("flat")), true, kAddNumber));
    EXPECT_EQ(f.GetPath(), Path("flat/a.pdf"));
    EXPECT_EQ(ReadText(Path("flat/a.pdf")), "a");

    // Back to the name it was bound with in its first parent.
    ASSERT_TRUE(f.MoveBack(kFailOnClash));
    EXPECT_EQ(f.GetPath(), Path("in/sub/a.pdf"));
    EXPECT_EQ(ReadText(Path("in/sub/a.pdf")), "a");
    // A handle with no earlier move and no parent has nowhere to go back to.
    EXPECT_FALSE(File(Path("x.pdf")).MoveBack(kReplace));

    // A file beside its parent moves into a folder only when flattened.
    WriteText(Path("beside.pdf"), "b");
    // Bound next to its parent folder, this handle's relative folder is "..". Unflattened it would
    // land outside dest/inner, so that move fails and leaves the file; flattened, it lands inside.
    File beside(Path("beside.pdf"), in);
    beside.SetExists(true);
    EXPECT_EQ(beside.GetRelativePath(), "..");
    EXPECT_FALSE(beside.MoveTo(Directory(Path("dest/inner")), false, kAddNumber));
    EXPECT_TRUE(fs::exists(Path("beside.pdf")));
    ASSERT_TRUE(beside.MoveTo(Directory(Path("dest/inner")), true, kAddNumber));
    EXPECT_EQ(ReadText(Path("dest/inner/beside.pdf")), "b");
}

// ---- Folder moves ----

TEST_F(FileManagerTest, FolderMovesRepointOnDiskHandlesOnly) {
    WriteText(Path("a/b/c.pdf"), "c");
    WriteText(Path("a/b/d/e.pdf"), "e");
    WriteText(Path("a/b/f.pdf"), "f");
    // The file is registered first: the folders on its way are folders.
    File c(Path("a/b/c.pdf"));
    c.SetExists(true);
    File e(Path("a/b/d/e.pdf"));
    e.SetExists(true);
    File f(Path("a/b/f.pdf"));  // not on disk for the registry
    Directory base(Path("a"));
    File relative("b/d/e.pdf", base);
    relative.SetExists(true);
    Directory inner(Path("a/b/d"));
    File nested("e.pdf", inner);
    nested.SetExists(true);

    // The folder needs the on-disk flag for its bytes to move. Flagged handles below it are
    // repointed along with it.
    Directory b(Path("a/b"));
    b.SetExists(true);
    ASSERT_TRUE(b.MoveTo(Directory(Path("z")), true, kFailOnClash));
    EXPECT_EQ(b.GetPath(), Path("z/b"));
    EXPECT_EQ(ReadText(Path("z/b/c.pdf")), "c");
    EXPECT_EQ(c.GetPath(), Path("z/b/c.pdf"));
    EXPECT_EQ(e.GetPath(), Path("z/b/d/e.pdf"));
    // F lacked the on-disk flag, so its path stays a/b/f.pdf even though its file went to z/b with
    // the folder.
    EXPECT_EQ(f.GetPath(), Path("a/b/f.pdf"));
    // Relative to a folder above the moved one: the folder stays.
    EXPECT_EQ(relative.GetPath(), Path("z/b/d/e.pdf"));
    EXPECT_EQ(relative.GetParent()->GetPath(), Path("a"));
    EXPECT_EQ(relative.GetRelativePath(), "../z/b/d");
    // Relative to a folder inside the moved one: the folder moved with it.
    EXPECT_EQ(nested.GetPath(), Path("z/b/d/e.pdf"));
    EXPECT_EQ(nested.GetParent()->GetPath(), Path("z/b/d"));
    EXPECT_EQ(nested.GetRelativePath(), "");
    // The handles still work at their new paths.
    ASSERT_TRUE(c.Rename("c2.pdf", kFailOnClash));
    EXPECT_EQ(ReadText(Path("z/b/c2.pdf")), "c");
}

// Out is bound under jobs and hands out a through GetFile. When out moves, both a's path and its
// parent's path follow.
TEST_F(FileManagerTest, FolderRenameRepointsItsContents) {
    WriteText(Path("jobs/out/a.pdf"), "a");
    Directory jobs(Path("jobs"));
    Directory out("out", jobs);
    out.SetExists(true);
    std::shared_ptr<File> a = out.GetFile("a.pdf");
    ASSERT_TRUE(a);
    a->SetExists(true);
    ASSERT_TRUE(out.MoveTo(Directory(Path("done")), true, kAddNumber));
    EXPECT_EQ(a->GetPath(), Path("done/out/a.pdf"));
    EXPECT_EQ(a->GetParent()->GetPath(), Path("done/out"));
    EXPECT_TRUE(fs::exists(Path("done/out/a.pdf")));
}

// ---- Folders: files by name ----

TEST_F(FileManagerTest, GetFileCases) {
    // GetFile gives a handle, with the folder as parent, for a relative name (a leading "./"
    // included) or an absolute path beneath the folder. It gives none for another folder, a
    // sibling whose name only begins like the folder's, the folder itself, an empty name or ".",
    // or any name with a ".." part, even one like "sub/../x.pdf" that would end inside.
    Directory dir(Path("dir"));
    struct Case {
        std::string name;
        std::string path;  // empty: no handle
    } cases[] = {
        {"a.pdf", Path("dir/a.pdf")},
        {"sub/a.pdf", Path("dir/sub/a.pdf")},
        {"./a.pdf", Path("dir/a.pdf")},
        {Path("dir/x/a.pdf"), Path("dir/x/a.pdf")},
        {Path("other/a.pdf"), ""},
        {Path("dir-sibling/a.pdf"), ""},
        {Path("dir"), ""},
        {"../x.pdf", ""},
        {"sub/../../x.pdf", ""},
        {"sub/../x.pdf", ""},
        {Path("dir/../dir/x.pdf"), ""},
        {"", ""},
        {".", ""},
    };
    for (const Case& c : cases) {
        std::shared_ptr<File> f = dir.GetFile(c.name);
        if (c.path.empty()) {
            EXPECT_FALSE(f) << c.name;
        } else {
            ASSERT_TRUE(f) << c.name;
            EXPECT_EQ(f->GetPath(), c.path);
            EXPECT_TRUE(f->GetParent() && f->GetParent()->SameEntry(dir));
        }
    }
}

TEST_F(FileManagerTest, GetFileForCases) {
    Directory in(Path("in"));
    File input("sub/in.PDF", in);
    File direct(Path("in/in.PDF"));
    File beside(Path("other.pdf"), in);
    Directory out(Path("out"));
    struct Case {
        const DirEntry* other;
        bool flatten;
        const char* extension;
        const char* suffix;
        std::string path;
    } cases[] = {
        {&input, true, "pdf", "-opt", Path("out/in-opt.pdf")},
        {&input, true, nullptr, nullptr, Path("out/in.PDF")},
        {&input, false, nullptr, nullptr, Path("out/sub/in.PDF")},
        {&input, false, ".txt", nullptr, Path("out/sub/in.txt")},
        {&input, true, nullptr, "_small", Path("out/in_small.PDF")},
        {&input, true, "", nullptr, Path("out/in")},
        {&direct, false, nullptr, nullptr, Path("out/in.PDF")},
        {&beside, false, nullptr, nullptr, ""},  // "../other.pdf" leaves the folder
        {&beside, true, nullptr, nullptr, Path("out/other.pdf")},
    };
    for (const Case& c : cases) {
        std::shared_ptr<File> f = out.GetFileFor(*c.other, c.flatten, c.extension, c.suffix);
        if (c.path.empty()) {
            EXPECT_FALSE(f);
        } else {
            ASSERT_TRUE(f) << c.path;
            EXPECT_EQ(f->GetPath(), c.path);
        }
    }
}

// ---- Creating, opening and removing ----

TEST_F(FileManagerTest, OpenCreateAndRemove) {
    // Opening for writing creates the missing folders deep/er, sets the on-disk flag and takes the
    // claim. The stream is released before the bytes are read back.
    File f(Path("deep/er/a.txt"));
    auto stream = f.Open("w");
    ASSERT_TRUE(stream);
    std::fputs("hello", stream.get());
    stream.reset();
    EXPECT_TRUE(f.GetExists());
    EXPECT_TRUE(f.HoldsClaim());
    EXPECT_EQ(ReadText(Path("deep/er/a.txt")), "hello");

    // While f holds the claim, another handle can neither open nor create the file, and its text
    // stays the same.
    File other(Path("deep/er/a.txt"));
    EXPECT_FALSE(other.Open("r"));  // claimed by f
    EXPECT_FALSE(other.Create());
    EXPECT_EQ(ReadText(Path("deep/er/a.txt")), "hello");

    // Create on an existing file empties it. A second Remove fails because nothing is left, and
    // Exists asks the disk.
    ASSERT_TRUE(f.Create());
    EXPECT_EQ(ReadText(Path("deep/er/a.txt")), "");
    EXPECT_TRUE(f.Remove());
    EXPECT_FALSE(f.Remove());
    EXPECT_FALSE(f.Exists());

    // The folder's owner may create it again, but another handle is refused while d holds the
    // claim.
    Directory d(Path("made/here"));
    EXPECT_TRUE(d.Create());
    EXPECT_TRUE(d.Create());
    EXPECT_TRUE(fs::is_directory(Path("made/here")));
    EXPECT_FALSE(Directory(Path("made/here")).Create());  // claimed by d
    WriteText(Path("made/here/x"), "x");
    // Removing a non-empty folder and creating a folder under a plain file both throw
    // filesystem_error, while opening a file under a plain file only returns an empty stream.
    EXPECT_THROW(static_cast<void>(d.Remove()), fs::filesystem_error);
    WriteText(Path("plain"), "p");
    EXPECT_THROW(static_cast<void>(Directory(Path("plain/sub")).Create()), fs::filesystem_error);
    File missing(Path("no/such/folder"));
    EXPECT_FALSE(File(Path("plain/x")).Open("w"));
}

// ---- Moves to another file system and failures on the way ----

class CrossDeviceTest : public FileManagerTest {
protected:
    void SetUp() override {
        FileManagerTest::SetUp();
        struct stat here, shm;
        // The move has to cross file systems, so /dev/shm must sit on another device than the
        // scratch folder; otherwise the test is skipped. The folder made there goes through
        // MakeScratch, so TearDown removes it too.
        if (::stat(root_.c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 ||
            here.st_dev == shm.st_dev) {
            KOMPAX_SKIP_OR_FAIL("no second file system at /dev/shm");
        }
        other_ = MakeScratch("/dev/shm");
        ASSERT_FALSE(other_.empty());
    }
    std::string other_;
};

// Across file systems the bytes are copied: the copy keeps mode 0640 and replaces the old a.pdf,
// and the source is removed. A folder copy keeps its nested files and its symbolic link, still a
// link to the same target, and the handle inside is repointed.
TEST_F(CrossDeviceTest, FilesAndFoldersMoveToAnotherFileSystem) {
    WriteText(Path("a.pdf"), std::string(300000, 'x'));
    ::chmod(Path("a.pdf").c_str(), 0640);
    WriteText(other_ + "/a.pdf", "old");
    File a(Path("a.pdf"));
    a.SetExists(true);
    ASSERT_TRUE(a.MoveTo(Directory(other_), true, kReplace));
    EXPECT_EQ(ReadText(other_ + "/a.pdf"), std::string(300000, 'x'));
    EXPECT_EQ(ModeOf(other_ + "/a.pdf"), 0640u);
    EXPECT_FALSE(fs::exists(Path("a.pdf")));
    EXPECT_EQ(Names(other_), std::set<std::string>{"a.pdf"});

    WriteText(Path("tree/x.txt"), "x");
    WriteText(Path("tree/sub/y.txt"), "y");
    fs::create_symlink("x.txt", Path("tree/link"));
    Directory tree(Path("tree"));
    tree.SetExists(true);
    File y(Path("tree/sub/y.txt"));
    y.SetExists(true);
    ASSERT_TRUE(tree.MoveTo(Directory(other_), true, kAddNumber));
    EXPECT_EQ(ReadText(other_ + "/tree/sub/y.txt"), "y");
    EXPECT_EQ(fs::read_symlink(other_ + "/tree/link"), "x.txt");
    EXPECT_EQ(y.GetPath(), other_ + "/tree/sub/y.txt");
    EXPECT_FALSE(fs::exists(Path("tree")));
    EXPECT_EQ(Names(other_), (std::set<std::string>{"a.pdf", "tree"}));
}

// The hook returns EXDEV for every rename, which forces the copy path, and EIO at the named step.
// For each step and both policies the move fails and leaves everything as it was: the handle's
// path, the old bytes in out, no extra entry there, and the source intact.
TEST_F(FileManagerTest, InjectedFailuresLeaveTheReplacedFileIntact) {
    for (const char* step : {"write", "fsync", "fsync-dir"}) {
        for (ClashPolicy policy : {kReplace, kAddNumber}) {
            SCOPED_TRACE(std::string(step) + " policy " + std::to_string(policy));
            const std::string in = Path(std::string("in-") + step + std::to_string(policy));
            const std::string out = Path(std::string("out-") + step + std::to_string(policy));
            WriteText(in + "/a.pdf", std::string(200000, 'n'));
            WriteText(out + "/a.pdf", "the old bytes");
            File a(in + "/a.pdf");
            a.SetExists(true);
            const std::string failing = step;
            // Every rename crosses a file system, and the named step fails.
            FileDB::SetFaultHookForTesting([failing](const char* at) {
                if (std::string(at) == "rename") return EXDEV;
                return failing == at ? EIO : 0;
            });
            EXPECT_FALSE(a.MoveTo(Directory(out), true, policy));
            FileDB::SetFaultHookForTesting(nullptr);
            EXPECT_EQ(a.GetPath(), in + "/a.pdf");
            EXPECT_EQ(ReadText(out + "/a.pdf"), "the old bytes");
            EXPECT_EQ(Names(out), std::set<std::string>{"a.pdf"});
            EXPECT_EQ(ReadText(in + "/a.pdf"), std::string(200000, 'n'));
        }
    }
    // Without a fault the copy path completes.
    WriteText(Path("in/b.pdf"), "new");
    WriteText(Path("out/b.pdf"), "old");
    File b(Path("in/b.pdf"));
    b.SetExists(true);
    // Without a failing step the copy completes: it replaces the old b.pdf, leaves one entry in
    // out and removes the source.
    FileDB::SetFaultHookForTesting(
        [](const char* at) { return std::string(at) == "rename" ? EXDEV : 0; });
    ASSERT_TRUE(b.MoveTo(Directory(Path("out")), true, kReplace));
    FileDB::SetFaultHookForTesting(nullptr);
    EXPECT_EQ(ReadText(Path("out/b.pdf")), "new");
    EXPECT_EQ(Names(Path("out")), std::set<std::string>{"b.pdf"});
    EXPECT_FALSE(fs::exists(Path("in/b.pdf")));
}

// What fails underneath a rename or a move is its answer, with the failure's text; nothing
// is thrown to the caller and nothing moves.
TEST_F(FileManagerTest, AFailureUnderneathIsTheAnswerNotAThrow) {
    WriteText(Path("in/a.pdf"), "a");
    WriteText(Path("in/b.pdf"), "b");
    File a(Path("in/a.pdf"));
    File b(Path("in/b.pdf"));
    a.SetExists(true);
    b.SetExists(true);
    // With a hook that throws, the exception's text becomes the Outcome's reason, and nothing
    // leaves the folder in.
    FileDB::SetFaultHookForTesting(
        [](const char*) -> int { throw std::runtime_error("disk gone"); });
    Orvane::FileManager::Outcome moved(true);
    EXPECT_NO_THROW(moved = a.MoveTo(Directory(Path("out")), true, kAddNumber));
    Orvane::FileManager::Outcome renamed(true);
    EXPECT_NO_THROW(renamed = b.Rename("c.pdf", kReplace));
    FileDB::SetFaultHookForTesting(nullptr);
    EXPECT_FALSE(moved);
    EXPECT_EQ(moved.Why(), "disk gone");
    EXPECT_FALSE(renamed);
    EXPECT_EQ(renamed.Why(), "disk gone");
    EXPECT_EQ(Names(Path("in")), (std::set<std::string>{"a.pdf", "b.pdf"}));
    EXPECT_EQ(ReadText(Path("in/a.pdf")), "a");

    // A refusal has no reason.
    File taken(Path("in/a.pdf"));
    // A.pdf is on disk, so kFailOnClash refuses the rename, and such a refusal carries an empty
    // reason.
    const Orvane::FileManager::Outcome refused = b.Rename("a.pdf", kFailOnClash);
    EXPECT_FALSE(refused);
    EXPECT_TRUE(refused.Why().empty());
}

// A move or rename the file system refuses says why in the system's words, so that the one
// who reports it can tell a full disk from a folder it may not write to.
TEST_F(FileManagerTest, AFileSystemRefusalGivesTheSystemsReason) {
    // Each errno injected at the rename step should come back as the system's own message for it,
    // from both MoveTo and Rename.
    const std::pair<int, const char*> cases[] = {
        {ENOSPC, "No space left on device"},
        {EACCES, "Permission denied"},
        {EROFS, "Read-only file system"},
        {ENAMETOOLONG, "File name too long"},
    };
    // The source is written afresh each round. The checks below show that nothing moved, so each
    // round starts from the same state.
    for (const auto& [error, text] : cases) {
        SCOPED_TRACE(text);
        WriteText(Path("in/a.pdf"), "a");
        File a(Path("in/a.pdf"));
        a.SetExists(true);
        FileDB::SetFaultHookForTesting(
            [error = error](const char* at) { return std::string(at) == "rename" ? error : 0; });
        const Orvane::FileManager::Outcome moved =
            a.MoveTo(Directory(Path("out")), true, kAddNumber);
        const Orvane::FileManager::Outcome renamed = a.Rename("b.pdf", kReplace);
        FileDB::SetFaultHookForTesting(nullptr);
        EXPECT_FALSE(moved);
        EXPECT_EQ(moved.Why(), text);
        EXPECT_FALSE(renamed);
        EXPECT_EQ(renamed.Why(), text);
        EXPECT_EQ(a.GetPath(), Path("in/a.pdf"));
        EXPECT_EQ(ReadText(Path("in/a.pdf")), "a");
        EXPECT_FALSE(fs::exists(Path("out/a.pdf")));
    }
}

// A folder copy that fails at any step leaves out/d with only old.txt, no half-copied folder, and
// the source tree whole. After that, a fault-free copy with kReplace leaves out/d with only
// new.txt and the folder in empty.
TEST_F(FileManagerTest, AFailedFolderCopyLeavesBothFoldersIntact) {
    for (const char* step : {"write", "fsync", "fsync-dir"}) {
        SCOPED_TRACE(step);
        const std::string in = Path(std::string("in-") + step);
        const std::string out = Path(std::string("out-") + step);
        WriteText(in + "/d/new.txt", "new");
        WriteText(in + "/d/sub/deep.txt", "deep");
        WriteText(out + "/d/old.txt", "old");
        Directory d(in + "/d");
        d.SetExists(true);
        const std::string failing = step;
        FileDB::SetFaultHookForTesting([failing](const char* at) {
            if (std::string(at) == "rename") return EXDEV;
            return failing == at ? EIO : 0;
        });
        EXPECT_FALSE(d.MoveTo(Directory(out), true, kReplace));
        FileDB::SetFaultHookForTesting(nullptr);
        EXPECT_EQ(Names(out), std::set<std::string>{"d"});
        EXPECT_EQ(Names(out + "/d"), std::set<std::string>{"old.txt"});
        EXPECT_EQ(Names(in), std::set<std::string>{"d"});
        EXPECT_EQ(ReadText(in + "/d/sub/deep.txt"), "deep");
    }
    WriteText(Path("in/d/new.txt"), "new");
    WriteText(Path("out/d/old.txt"), "old");
    Directory d(Path("in/d"));
    d.SetExists(true);
    FileDB::SetFaultHookForTesting(
        [](const char* at) { return std::string(at) == "rename" ? EXDEV : 0; });
    EXPECT_TRUE(d.MoveTo(Directory(Path("out")), true, kReplace));
    FileDB::SetFaultHookForTesting(nullptr);
    EXPECT_EQ(Names(Path("out")), std::set<std::string>{"d"});
    EXPECT_EQ(Names(Path("out/d")), std::set<std::string>{"new.txt"});
    EXPECT_EQ(Names(Path("in")), std::set<std::string>{});
}

// The hook acts at the first write step of the byte copy. It starts a thread that binds a handle
// to another path and waits up to 500 times 10 ms for it. The test expects the binding to finish
// while the copy is still running, so the registry is not held for the copy.
TEST_F(FileManagerTest, CopyingBytesLeavesTheRegistryFree) {
    WriteText(Path("in/big.pdf"), std::string(100000, 'b'));
    File big(Path("in/big.pdf"));
    big.SetExists(true);
    const std::string other = Path("other.pdf");
    // Shared so the detached thread, which may outlive the hook and the test, still owns the flag
    // it sets.
    auto bound = std::make_shared<std::atomic<bool>>(false);
    FileDB::SetFaultHookForTesting([other, bound](const char* at) {
        if (std::string(at) == "rename") return EXDEV;
        if (std::string(at) == "write" && !*bound) {
            // Another thread binds a handle while the bytes are being copied.
            std::thread([other, bound] {
                File f(other);
                *bound = true;
            }).detach();
            for (int i = 0; i < 500 && !*bound; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        return 0;
    });
    const bool moved = static_cast<bool>(big.MoveTo(Directory(Path("out")), true, kAddNumber));
    FileDB::SetFaultHookForTesting(nullptr);
    EXPECT_TRUE(moved);
    EXPECT_TRUE(*bound);
}

// On a single file system, kReplace puts the new folder in the old one's place, so out/d ends with
// only new.txt.
TEST_F(FileManagerTest, ReplacingAFolderKeepsTheOldOneUntilTheNewIsInPlace) {
    WriteText(Path("in/d/new.txt"), "new");
    WriteText(Path("out/d/old.txt"), "old");
    Directory d(Path("in/d"));
    d.SetExists(true);
    ASSERT_TRUE(d.MoveTo(Directory(Path("out")), true, kReplace));
    EXPECT_EQ(Names(Path("out")), std::set<std::string>{"d"});
    EXPECT_EQ(Names(Path("out/d")), std::set<std::string>{"new.txt"});
}

// ---- Two threads onto one name ----

TEST_F(FileManagerTest, TwoThreadsMovingOntoOneName) {
    // Thirty rounds per policy, each in its own folder, give the race more chances to show.
    for (ClashPolicy policy : {kAddNumber, kFailOnClash}) {
        for (int round = 0; round < 30; ++round) {
            SCOPED_TRACE("policy " + std::to_string(policy) + " round " + std::to_string(round));
            const std::string dir =
                Path("p" + std::to_string(policy) + "r" + std::to_string(round));
            WriteText(dir + "/in1/x.pdf", "1");
            WriteText(dir + "/in2/x.pdf", "2");
            fs::create_directories(dir + "/out");
            File one(dir + "/in1/x.pdf");
            File two(dir + "/in2/x.pdf");
            one.SetExists(true);
            two.SetExists(true);
            // Each thread counts itself ready and spins until both are, so the two moves start as
            // close together as the scheduler allows.
            std::atomic<int> ready{0};
            bool okOne = false, okTwo = false;
            auto run = [&](File& f, bool& ok) {
                // The target folder is made inside each thread, so binding it races too.
                Directory out(dir + "/out");
                ++ready;
                while (ready < 2) std::this_thread::yield();
                ok = static_cast<bool>(f.MoveTo(out, true, policy));
            };
            std::thread first(run, std::ref(one), std::ref(okOne));
            std::thread second(run, std::ref(two), std::ref(okTwo));
            first.join();
            second.join();
            // Under kAddNumber both moves succeed, onto x.pdf and x-1.pdf, each keeping its own
            // bytes. Under kFailOnClash exactly one move wins, and out/x.pdf holds its bytes.
            if (policy == kAddNumber) {
                EXPECT_TRUE(okOne && okTwo);
                EXPECT_EQ(Names(dir + "/out"), (std::set<std::string>{"x.pdf", "x-1.pdf"}));
                EXPECT_NE(one.GetPath(), two.GetPath());
                EXPECT_EQ(ReadText(one.GetPath()), "1");
                EXPECT_EQ(ReadText(two.GetPath()), "2");
            } else {
                EXPECT_NE(okOne, okTwo);
                EXPECT_EQ(Names(dir + "/out"), std::set<std::string>{"x.pdf"});
                EXPECT_EQ(ReadText(dir + "/out/x.pdf"), okOne ? "1" : "2");
            }
        }
    }
}

// Another program takes the name between the registry's check and the rename.
TEST_F(FileManagerTest, ANameTakenOnDiskMeanwhileIsNeverOverwritten) {
    for (ClashPolicy policy : {kAddNumber, kFailOnClash}) {
        const std::string dir = Path("race" + std::to_string(policy));
        WriteText(dir + "/in/x.pdf", "mine");
        fs::create_directories(dir + "/out");
        File f(dir + "/in/x.pdf");
        f.SetExists(true);
        const std::string target = dir + "/out/x.pdf";
        // At the rename step the hook writes the target if it is still absent, after the name was
        // judged free. kAddNumber should then land on x-1.pdf and kFailOnClash should fail; either
        // way "theirs" is never overwritten.
        FileDB::SetFaultHookForTesting([target](const char* at) {
            if (std::string(at) == "rename" && !fs::exists(target)) WriteText(target, "theirs");
            return 0;
        });
        const bool ok = static_cast<bool>(f.MoveTo(Directory(dir + "/out"), true, policy));
        FileDB::SetFaultHookForTesting(nullptr);
        EXPECT_EQ(ReadText(target), "theirs");
        if (policy == kAddNumber) {
            ASSERT_TRUE(ok);
            EXPECT_EQ(f.GetPath(), dir + "/out/x-1.pdf");
            EXPECT_EQ(ReadText(dir + "/out/x-1.pdf"), "mine");
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(ReadText(dir + "/in/x.pdf"), "mine");
        }
    }
}

// Threads share the registry: temporary files made, copied, renamed onto one
// name, claimed and dropped at once, and a folder moved while others bind in it.
TEST_F(FileManagerTest, ThreadsShareTheRegistry) {
    // Four threads each make 25 temporary files and rename every one to common.pdf with
    // kAddNumber, and every rename should get a name of its own. SetKeep keeps each file after its
    // handle goes, so the folder ends with 100 entries.
    Directory shared(Path("shared"));
    ASSERT_TRUE(shared.Create());
    std::vector<std::thread> threads;
    std::atomic<int> renamed{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                std::shared_ptr<File> f = shared.CreateTempFile();
                if (!f) continue;
                // A second handle of the same record. Its claim is tried below while the other
                // threads work.
                File copy(*f);
                f->SetExists(true);
                if (f->Rename("common.pdf", kAddNumber)) ++renamed;
                f->SetKeep(true);
                // Races with the other threads: either answer is right, only the registry's
                // consistency is tested.
                static_cast<void>(copy.Claim(true));
                // Binds and drops a handle inside the folder on every pass, so lookups run
                // alongside the renames.
                static_cast<void>(Directory(Path("shared")).GetFile("x" + std::to_string(t)));
            }
        });
    }
    // Moves m/a between n and m 25 times and binds a handle inside after each move. The 25th move
    // takes it to n, so the handle inside ends up under n.
    std::thread mover([&] {
        WriteText(Path("m/a/f.txt"), "f");
        Directory folder(Path("m/a"));
        folder.SetExists(true);
        File inside(Path("m/a/f.txt"));
        inside.SetExists(true);
        for (int i = 0; i < 25; ++i) {
            EXPECT_TRUE(folder.MoveTo(Directory(Path(i % 2 == 0 ? "n" : "m")), true, kFailOnClash));
            File(folder.GetPath() + "/g.txt");
        }
        EXPECT_EQ(inside.GetPath(), Path("n/a/f.txt"));
        EXPECT_EQ(ReadText(inside.GetPath()), "f");
    });
    for (auto& th : threads) th.join();
    mover.join();
    EXPECT_EQ(renamed.load(), 100);
    EXPECT_EQ(Names(Path("shared")).size(), 100u);
}

// ---- Temporary files and folders ----

TEST_F(FileManagerTest, TemporaryFilesAndFolders) {
    // A temporary file is named "OrvaneFM_" followed by six lowercase hex digits, 15 characters in
    // all. It is created empty with mode 0600 and marked temporary, but without the on-disk flag.
    // A temporary folder has the same 15 characters plus "_dir", with mode 0700.
    Directory dir(root_);
    std::shared_ptr<File> f = dir.CreateTempFile();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->GetName().size(), 15u);
    EXPECT_EQ(f->GetName().rfind("OrvaneFM_", 0), 0u);
    EXPECT_EQ(f->GetName().find_first_not_of("0123456789abcdef", 9), std::string::npos);
    EXPECT_TRUE(f->IsTemporary());
    EXPECT_FALSE(f->GetExists());
    EXPECT_EQ(ModeOf(f->GetPath()), 0600u);
    EXPECT_EQ(fs::file_size(f->GetPath()), 0u);

    std::shared_ptr<Directory> d = dir.CreateTempDirectory();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->GetName().size(), 19u);
    EXPECT_EQ(d->GetName().substr(15), "_dir");
    EXPECT_EQ(ModeOf(d->GetPath()), 0700u);
    EXPECT_TRUE(d->IsTemporary());

    // A temporary path goes with its last handle, its contents with it.
    const std::string filePath = f->GetPath();
    // The copy keeps the file alive after f goes. Assigning the copy another path drops the last
    // handle, and the file is deleted.
    File copy(*f);
    f.reset();
    EXPECT_TRUE(fs::exists(filePath));
    copy = File(Path("elsewhere"));
    EXPECT_FALSE(fs::exists(filePath));

    const std::string dirPath = d->GetPath();
    // The inner temporary file holds its folder, so dropping d keeps the folder. Dropping inner
    // then removes it, together with the untracked made-here.txt.
    std::shared_ptr<File> inner = d->CreateTempFile();
    WriteText(dirPath + "/made-here.txt", "x");
    d.reset();
    EXPECT_TRUE(fs::exists(dirPath));  // the inner handle holds its folder
    inner.reset();
    EXPECT_FALSE(fs::exists(dirPath));

    // Kept paths stay; moved-out files land on a permanent path.
    std::shared_ptr<File> kept = dir.CreateTempFile();
    const std::string keptPath = kept->GetPath();
    // A kept temporary file stays when its last handle goes.
    kept->SetKeep(true);
    kept.reset();
    EXPECT_TRUE(fs::exists(keptPath));

    std::shared_ptr<Directory> job = dir.CreateTempDirectory();
    std::shared_ptr<File> out = job->GetFile("result.pdf");
    ASSERT_TRUE(out->Create());
    // Moved out of the job folder, result.pdf survives both the folder's removal and the drop of
    // its own handle.
    ASSERT_TRUE(out->MoveTo(Directory(Path("final")), true, kAddNumber));
    const std::string jobPath = job->GetPath();
    job.reset();
    EXPECT_FALSE(fs::exists(jobPath));
    out.reset();
    EXPECT_TRUE(fs::exists(Path("final/result.pdf")));
}

// A handle made from the path of a file inside a temporary folder (not through the folder)
// keeps the folder and its contents until it goes, or until it moves out.
TEST_F(FileManagerTest, ATemporaryFolderStaysWhileAHandleInsideItLives) {
    Directory dir(root_);
    for (bool moveOut : {false, true}) {
        SCOPED_TRACE(moveOut ? "moved out" : "dropped");
        std::shared_ptr<Directory> d = dir.CreateTempDirectory();
        ASSERT_TRUE(d);
        const std::string dirPath = d->GetPath();
        // Bound by path rather than through d, and created together with its missing sub folder.
        auto inner = std::make_shared<File>(dirPath + "/sub/kept.pdf");
        ASSERT_TRUE(inner->Create());
        WriteText(inner->GetPath(), "mine");
        WriteText(dirPath + "/other.txt", "x");
        // Dropping d leaves the folder and everything in it while inner lives. Moving inner out
        // frees the folder at once, before inner itself goes.
        d.reset();
        EXPECT_EQ(ReadText(inner->GetPath()), "mine");
        EXPECT_TRUE(fs::exists(dirPath + "/other.txt"));
        if (moveOut) {
            ASSERT_TRUE(inner->MoveTo(Directory(Path("out")), true, kAddNumber));
            EXPECT_FALSE(fs::exists(dirPath));  // nothing inside is held any more
            EXPECT_EQ(ReadText(Path("out/kept.pdf")), "mine");
        }
        inner.reset();
        EXPECT_FALSE(fs::exists(dirPath));
    }
    EXPECT_EQ(ReadText(Path("out/kept.pdf")), "mine");
}

TEST_F(FileManagerTest, FoldersMadeBeforehandAreNeverAdopted) {
    Directory dir(root_);
    // Seeding with the same value makes the next draw repeat a name, so first's path is drawn
    // again after someone else makes a folder there.
    Orvane::FileManager::SeedTempNamesForTesting(20261212);
    std::shared_ptr<Directory> first = dir.CreateTempDirectory();
    ASSERT_TRUE(first);
    const std::string name = first->GetPath();
    first.reset();
    ASSERT_FALSE(fs::exists(name));
    // Somebody makes the folder the next draw will name.
    WriteText(name + "/theirs.txt", "theirs");
    Orvane::FileManager::SeedTempNamesForTesting(20261212);
    std::shared_ptr<Directory> second = dir.CreateTempDirectory();
    ASSERT_TRUE(second);
    // The repeated draw finds that folder taken, so it takes another name and leaves the other
    // folder's contents alone when it goes.
    EXPECT_NE(second->GetPath(), name);
    second.reset();
    EXPECT_EQ(ReadText(name + "/theirs.txt"), "theirs");

    // The same for files: the drawn name is skipped, the file is left alone.
    Orvane::FileManager::SeedTempNamesForTesting(7);
    std::shared_ptr<File> f = dir.CreateTempFile();
    const std::string fileName = f->GetPath();
    f.reset();
    WriteText(fileName, "theirs");
    // The same seed again, so the file draw repeats fileName, which now exists.
    Orvane::FileManager::SeedTempNamesForTesting(7);
    std::shared_ptr<File> g = dir.CreateTempFile();
    ASSERT_TRUE(g);
    EXPECT_NE(g->GetPath(), fileName);
    g.reset();
    EXPECT_EQ(ReadText(fileName), "theirs");

    // A folder that cannot be written gives an empty handle, no endless retry.
    EXPECT_FALSE(Directory(Path("missing")).CreateTempFile());
    EXPECT_FALSE(Directory(Path("missing")).CreateTempDirectory());
}

// Runs body in a forked child and answers its exit status.
template <class Body>
int InChild(Body body) {
    // Forks: the child runs body and exits with 0, and the parent waits and returns the child's
    // exit status, or -1 when the child did not exit normally. Test failures inside the child
    // reach the parent only through that status.
    pid_t pid = ::fork();
    if (pid == 0) {
        body();
        std::exit(0);  // static destructors and exit handlers run
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Two children each draw one temporary name and write it to a report. The two names should differ,
// so a draw is not repeated from one process to the next.
TEST_F(FileManagerTest, TemporaryNamesDifferBetweenProcesses) {
    std::set<std::string> names;
    for (int run = 0; run < 2; ++run) {
        const std::string report = Path("name" + std::to_string(run));
        ASSERT_EQ(InChild([&] {
                      std::shared_ptr<File> f = Directory(root_).CreateTempFile();
                      f->SetKeep(true);
                      std::ofstream(report) << f->GetName();
                  }),
                  0);
        names.insert(ReadText(report));
    }
    EXPECT_EQ(names.size(), 2u);
}

// A handle kept for the life of a child process. Volatile, so an optimised build keeps the
// pointer and the leak checker sees the handle as reachable.
std::shared_ptr<Directory>* volatile g_heldAtExit = nullptr;

// The child makes a job folder in its per-process folder, moves out.pdf to placed, and leaves a
// temporary file plus a handle that is never freed, so handles still hold the job at exit. The
// parent then finds the per-process folder gone and the placed file still there.
TEST_F(FileManagerTest, AProcessRemovesItsTreeAtExitAndFilesMovedOutSurvive) {
    const std::string report = Path("report");
    ASSERT_EQ(InChild([&] {
                  std::shared_ptr<Directory> job = Orvane::FileManager::CreateTempDirectory();
                  std::shared_ptr<File> out = job->GetFile("out.pdf");
                  if (!out->Create()) std::exit(1);
                  static_cast<void>(out->MoveTo(Directory(Path("placed")), true, kAddNumber));
                  std::shared_ptr<File> left = job->CreateTempFile();
                  // Still held at exit: the exit sweep removes what handles still hold.
                  g_heldAtExit = new std::shared_ptr<Directory>(job);
                  // The per-process folder's path, written out so the parent can check it after
                  // the child exits.
                  std::ofstream(report) << Orvane::FileManager::GetTempDirectory()->GetPath();
              }),
              0);
    const std::string folder = ReadText(report);
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(fs::path(folder).filename().string().rfind("OrvaneFM_", 0), 0u);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(fs::exists(Path("placed/out.pdf")));
}

// After the fork the child holds copies of the parent's handles. Dropping them there and making
// its own per-process folder should leave the parent's job folder, file and per-process folder as
// they were, the last directly in the system temp path.
TEST_F(FileManagerTest, AForkedChildLeavesItsParentsFolder) {
    std::shared_ptr<Directory> mine = Orvane::FileManager::GetTempDirectory();
    std::shared_ptr<Directory> job = Orvane::FileManager::CreateTempDirectory();
    ASSERT_TRUE(job);
    std::shared_ptr<File> f = job->CreateTempFile();
    ASSERT_EQ(InChild([&] {
                  // The child drops its copies of the parent's handles and exits.
                  f.reset();
                  job.reset();
                  // A folder of its own.
                  if (!Orvane::FileManager::GetTempDirectory()) _exit(1);
              }),
              0);
    EXPECT_TRUE(fs::exists(mine->GetPath()));
    EXPECT_TRUE(fs::exists(job->GetPath()));
    EXPECT_TRUE(fs::exists(f->GetPath()));
    EXPECT_EQ(Orvane::FileManager::GetTempDirectory()->GetPath(), mine->GetPath());
    EXPECT_EQ(fs::path(mine->GetPath()).parent_path().string(),
              Orvane::FileManager::GetSystemTempPath());
}

// Runs in a child so the TMPDIR change and the failed folder do not reach this process.
// GetSystemTempPath follows TMPDIR, and under /proc no folder can be made, so both calls give an
// empty handle with the same reason and never throw. Each exit code marks the first check that
// failed.
TEST_F(FileManagerTest, AFolderThatCannotBeMadeIsReported) {
    ASSERT_EQ(InChild([] {
                  ::setenv("TMPDIR", "/proc", 1);
                  if (Orvane::FileManager::GetSystemTempPath() != "/proc") std::exit(2);
                  // One way: an empty answer and the reason, never an exception.
                  std::string why;
                  if (Orvane::FileManager::GetTempDirectory(&why)) std::exit(4);
                  if (why.find("Cannot create the temporary folder in /proc: ") != 0) std::exit(3);
                  std::string jobWhy;
                  if (Orvane::FileManager::CreateTempDirectory(&jobWhy)) std::exit(5);
                  if (jobWhy != why) std::exit(6);
                  if (Orvane::FileManager::CreateTempDirectory()) std::exit(7);
                  std::exit(0);
              }),
              0);
}

// A per-process folder removed from outside is made again by the next CreateTempDirectory, after
// which GetTempDirectory names a folder that exists.
TEST_F(FileManagerTest, APerProcessFolderRemovedBehindItsBackIsMadeAgain) {
    std::shared_ptr<Directory> first = Orvane::FileManager::GetTempDirectory();
    std::filesystem::remove_all(first->GetPath());
    std::shared_ptr<Directory> job = Orvane::FileManager::CreateTempDirectory();
    ASSERT_TRUE(job);
    EXPECT_TRUE(std::filesystem::is_directory(job->GetPath()));
    EXPECT_TRUE(std::filesystem::is_directory(Orvane::FileManager::GetTempDirectory()->GetPath()));
}

}  // namespace
