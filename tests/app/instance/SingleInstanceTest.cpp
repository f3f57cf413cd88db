/*
 * Tests the single-instance channel: where its folder is placed, how that folder is made or
 * refused, and how copies of the program meet on a socket inside it. Most tests spawn Peer
 * processes that each run the start as a separate copy and print their role and received files to
 * a file, which the test polls. The test process itself then plays the other copy, through
 * SingleInstance, SendExecute or a raw wxClient. ShortFolder, EnvSetting and Peer undo their work
 * in their destructors, so a test leaves no scratch folder, changed variable or unreaped child
 * behind.
 */
#include "app/SingleInstance.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <wx/ipc.h>
#include <wx/log.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/ChannelFolder.h"

// Declared so posix_spawn can hand each peer the test process's current environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Orvane::Instance::Limits;
using Orvane::Instance::SingleInstance;
using Clock = std::chrono::steady_clock;
using Role = SingleInstance::Role;

// A short folder of the test's own: socket paths must fit in 108 bytes.
class ShortFolder {
public:
    ShortFolder() {
        // mkdtemp rewrites the six X's in place, so the pattern has to be a writable array rather
        // than a pointer to a literal.
        char pattern[] = "/tmp/ksi-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        EXPECT_NE(made, nullptr);
        // If mkdtemp fails, the test is marked failed and the path falls back to /tmp, so later
        // code still has a path to use.
        path_ = made != nullptr ? made : "/tmp";
    }
    ~ShortFolder() {
        // The error_code overload keeps the destructor from throwing, and any removal error is
        // ignored.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    // Joins with a single slash: base / "chan" gives the random folder followed by "/chan".
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

std::string ReadFile(const std::string& path) {
    // A file that is missing or cannot be opened reads as an empty string, because the iterators
    // start on a failed stream.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A stand-in program copy in a process of its own, its standard output kept in a file.
class Peer {
public:
    // Arguments are taken by value, so adding argv[0] and pointing into the strings leaves the
    // caller's vector unchanged; the pointers stay valid until posix_spawn returns.
    Peer(const std::string& outputFile, std::vector<std::string> arguments) : output_(outputFile) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The open is done in the child only, on descriptor 1. The peer's standard output
        // therefore goes to the truncated file with mode 0600, while the test's own output is
        // untouched.
        posix_spawn_file_actions_addopen(&actions, 1, output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        // The program path is also argv[0], so {folder, "2"} runs as "INSTANCE_PEER folder 2".
        arguments.insert(arguments.begin(), INSTANCE_PEER);
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&pid_, INSTANCE_PEER, &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Peer() {
        // Kills and reaps a peer that is still known, so none outlives its test or stays a zombie.
        // WaitExit sets pid_ to -1 once it has reaped the child, which skips this step.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    std::string Output() const { return ReadFile(output_); }

    // Polls the output for `text`, up to the limit.
    bool WaitFor(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(20)) {
        const Clock::time_point end = Clock::now() + limit;
        // The whole file is read again every 20 ms, and the match is a substring. Output only
        // grows, so "role first\n" is found even after later lines have been appended.
        while (Output().find(text) == std::string::npos) {
            if (Clock::now() >= end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    // The exit status, or -1 when the process has not ended within the limit.
    int WaitExit(std::chrono::seconds limit = std::chrono::seconds(20)) {
        const Clock::time_point end = Clock::now() + limit;
        for (;;) {
            int status = 0;
            // WNOHANG polls without blocking, so the time limit can be checked between tries.
            const pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                // Once the child is reaped, its pid is forgotten, so the destructor cannot signal
                // an unrelated process that reuses the number.
                pid_ = -1;
                // A death by signal is reported the way a shell does: 128 plus the signal number.
                // A SIGKILL gives 128 + 9 = 137.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            // On timeout pid_ is kept, so the destructor still kills and reaps the child.
            if (Clock::now() >= end) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    void Signal(int signal) const { ::kill(pid_, signal); }

private:
    std::string output_;
    pid_t pid_ = -1;
};

mode_t ModeOf(const std::string& path) {
    struct stat info {};
    // lstat describes a link itself, not its target. A failed stat fails the test and returns a
    // zeroed mode.
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode;
}

bool Exists(const std::string& path) {
    struct stat info {};
    // Because of lstat, a link whose target is gone still counts as existing.
    return ::lstat(path.c_str(), &info) == 0;
}

// Sets an environment variable for the scope (or unsets it for a null value).
class EnvSetting {
public:
    EnvSetting(const char* name, const char* value) : name_(name) {
        // The old value is copied before setenv, because the pointer from getenv may not survive
        // the change.
        const char* old = std::getenv(name);
        // had_ records whether the variable was set at all, so an empty old value is restored as
        // empty rather than removed.
        had_ = old != nullptr;
        if (had_) old_ = old;
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~EnvSetting() {
        if (had_)
            ::setenv(name_.c_str(), old_.c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }

private:
    std::string name_, old_;
    bool had_ = false;
};

// The effective uid in decimal, as the fallback folder names carry it.
const std::string kUid = std::to_string(static_cast<unsigned long>(::geteuid()));

TEST(ChannelFolder, PathFollowsTheRuntimeFolderElseTheTemporaryFolder) {
    struct Case {
        const char* runtime;
        const char* tmp;
        std::string expected;
    };
    // Each case expects the runtime folder when it is an absolute path, otherwise TMPDIR when
    // absolute with its trailing slash dropped, otherwise /tmp. Relative or empty values count as
    // unset.
    const Case cases[] = {
        {"/run/user/5", "/var/tmp", "/run/user/5/PDF Kompax"},
        {nullptr, "/var/tmp", "/var/tmp/pdfkompax-" + kUid},
        {nullptr, "/var/tmp/", "/var/tmp/pdfkompax-" + kUid},
        {"relative/run", nullptr, "/tmp/pdfkompax-" + kUid},
        {"", "also-relative", "/tmp/pdfkompax-" + kUid},
    };
    for (const Case& c : cases) {
        // Both settings end with each iteration, so no case sees the variables of the one before
        // it.
        EnvSetting runtime("XDG_RUNTIME_DIR", c.runtime);
        EnvSetting tmp("TMPDIR", c.tmp);
        EXPECT_EQ(Orvane::Instance::ChannelFolderPath(), c.expected)
            << (c.runtime ? c.runtime : "(unset)") << " " << (c.tmp ? c.tmp : "(unset)");
    }
}

TEST(ChannelFolder, IsMadeWithMode0700WhateverTheUmask) {
    ShortFolder base;
    // A umask of 0277 would strip the owner's write and search bits from a plain mkdir, so 0700
    // under every mask shows that the mode does not follow the umask.
    for (mode_t mask : {mode_t(0), mode_t(022), mode_t(0277)}) {
        // The mask is printed in decimal, giving folders m0, m18 and m191 for 0, 022 and 0277.
        const std::string folder = base / ("m" + std::to_string(mask));
        const mode_t old = ::umask(mask);
        std::string why;
        const bool ok = Orvane::Instance::PrepareChannelFolder(folder, &why);
        ::umask(old);
        EXPECT_TRUE(ok) << why;
        EXPECT_EQ(ModeOf(folder) & 07777, 0700u) << "umask " << mask;
    }
}

// A folder another user could write into, or one reached through a link, is never used:
// the copy runs alone, says why, and makes nothing there.
TEST(ChannelFolder, AFolderThatIsNotPrivatelyOursIsNotUsed) {
    ShortFolder base;
    struct Case {
        const char* name;
        std::string folder;
        const char* reason;
    };
    std::vector<Case> cases;

    const std::string wide = base / "wide";
    ASSERT_EQ(::mkdir(wide.c_str(), 0700), 0);
    // Created private, then widened by chmod, so the mode is exactly 0755 whatever the umask.
    ASSERT_EQ(::chmod(wide.c_str(), 0755), 0);
    cases.push_back({"mode 0755", wide, "mode 0755"});

    const std::string target = base / "target";
    ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
    const std::string link = base / "link";
    // The link points at a private folder, so a refusal has to come from the link itself and not
    // from its target's mode.
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    cases.push_back({"symbolic link", link, "symbolic link"});

    const std::string file = base / "file";
    std::ofstream(file).put('x');
    cases.push_back({"plain file", file, "not a folder"});

    const std::string foreign = base / "foreign";
    ASSERT_EQ(::mkdir(foreign.c_str(), 0700), 0);
    // Only root can chown. Otherwise this case is skipped with a note, and the remaining cases
    // still run.
    if (::geteuid() == 0) {
        // Hands the folder to an owner id different from root's, which is the test's own id on
        // this branch.
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
        cases.push_back({"another user's", foreign, "another user"});
    } else {
        std::cerr << "not root: the folder of another user is not tried\n";
    }

    for (const Case& c : cases) {
        SingleInstance instance;
        const Role role =
            instance.Start(c.folder, {"/x/a.pdf"}, "/x", [](const auto&) { return true; });
        EXPECT_EQ(role, Role::Alone) << c.name;
        EXPECT_NE(instance.Why().find(c.reason), std::string::npos)
            << c.name << ": " << instance.Why();
        // The link's target is checked too, so nothing was made through the link either.
        for (const std::string& made :
             {c.folder + "/PDF Kompax.socket", c.folder + "/PDF Kompax.lock",
              target + "/PDF Kompax.socket", target + "/PDF Kompax.lock"})
            EXPECT_FALSE(Exists(made)) << c.name << ": " << made;
    }
    // A refused folder is not tightened or otherwise changed.
    EXPECT_EQ(ModeOf(wide) & 07777, 0755u) << "a refused folder is left as it was";
}

TEST(SingleInstance, ASocketPathTooLongForTheAddressRunsAlone) {
    ShortFolder base;
    // Fifteen bytes of base, a slash, 100 d's and the 18-byte "/PDF Kompax.socket" make 134 bytes,
    // past the 108 a socket address holds.
    const std::string folder = base / std::string(100, 'd');
    SingleInstance instance;
    EXPECT_EQ(instance.Start(folder, {}, "/", [](const auto&) { return true; }), Role::Alone);
    EXPECT_NE(instance.Why().find("too long"), std::string::npos) << instance.Why();
}

TEST(SingleInstance, ASecondCopyHandsItsFilesToTheFirstAndEnds) {
    ShortFolder base;
    const std::string folder = base / "chan";
    // The "2" makes the peer serve two hand-overs before it releases the channel.
    Peer first(base / "first.out", {folder, "2"});
    ASSERT_TRUE(first.WaitFor("role first\n")) << first.Output();
    const std::string socket = folder + "/PDF Kompax.socket";
    const std::string lock = folder + "/PDF Kompax.lock";
    EXPECT_TRUE(S_ISSOCK(ModeOf(socket)));
    EXPECT_TRUE(Exists(lock));
    EXPECT_EQ(ModeOf(folder) & 07777, 0700u);

    {
        SingleInstance second;
        // The relative name is joined to the working folder "/work". The expected line ends
        // "c.pdf\n", so the name with a newline in it must not arrive at all.
        const Role role = second.Start(folder, {"sub/../a.pdf", "/abs/b c.pdf", "bad\nname.pdf"},
                                       "/work", [](const auto&) { return true; });
        EXPECT_EQ(role, Role::HandedOver) << second.Why();
    }
    // The step up is passed on as given, for the first copy's system to resolve.
    ASSERT_TRUE(first.WaitFor("files:/work/sub/../a.pdf|/abs/b c.pdf\n")) << first.Output();
    // Ending the second copy's scope must not remove the lock the first copy holds.
    EXPECT_TRUE(Exists(lock)) << "a second copy leaves the first's lock alone";

    // Without files: an empty list (the first copy raises its window).
    {
        SingleInstance third;
        EXPECT_EQ(third.Start(folder, {}, "/work", [](const auto&) { return true; }),
                  Role::HandedOver)
            << third.Why();
    }
    // The empty hand-over prints a bare "files:". It is the peer's second one, so it then
    // releases.
    ASSERT_TRUE(first.WaitFor("files:\nreleased\n")) << first.Output();
    EXPECT_EQ(first.WaitExit(), 0);
    // Releasing the channel removes both the socket and the lock.
    EXPECT_FALSE(Exists(socket));
    EXPECT_FALSE(Exists(lock));
}

TEST(SingleInstance, OnlyTheChannelsOwnTopicIsServed) {
    ShortFolder base;
    const std::string folder = base / "chan";
    Peer first(base / "first.out", {folder, "1"});
    ASSERT_TRUE(first.WaitFor("role first\n")) << first.Output();
    // Keeps the toolkit's errors for refused connections out of the test output while it is in
    // scope.
    wxLogNull quiet;
    wxClient client;
    const wxString service = folder + "/PDF Kompax.socket";
    // A change of case, one trailing space or a different name is each refused; only the exact
    // topic is served.
    for (const char* topic : {"pdf kompax", "PDF Kompax ", "Other"}) {
        wxConnectionBase* connection = client.MakeConnection("localhost", service, topic);
        EXPECT_EQ(connection, nullptr) << topic;
        Orvane::Instance::DeleteConnection(connection);
    }
    wxConnectionBase* connection = client.MakeConnection("localhost", service, "PDF Kompax");
    ASSERT_NE(connection, nullptr);
    // Carriage return, relative name, empty line, then an absolute name. Only "/a.pdf" and
    // "/b.pdf" may come through: the CR is stripped and the relative name and the blank line are
    // not passed on.
    const std::string text = "/a.pdf\r\nrelative.pdf\n\n/b.pdf";
    EXPECT_TRUE(connection->Execute(text.data(), text.size(), wxIPC_UTF8TEXT));
    connection->Disconnect();
    Orvane::Instance::DeleteConnection(connection);
    ASSERT_TRUE(first.WaitFor("files:/a.pdf|/b.pdf\nreleased\n")) << first.Output();
    EXPECT_EQ(first.WaitExit(), 0);
}

// The running copy may end the connection before the sending side disconnects (it had all it
// wanted): the sender's goodbye then cannot be written, and deleting its connection must not
// touch the socket the toolkit has already let go.
TEST(SingleInstance, AConnectionTheRunningCopyClosedFirstIsDeletedSafely) {
    // Repeated five times, so a fault that shows up only now and then has more chances to appear.
    for (int round = 0; round < 5; ++round) {
        ShortFolder base;
        const std::string folder = base / "chan";
        Peer first(base / "first.out", {folder, "1"});
        ASSERT_TRUE(first.WaitFor("role first\n")) << first.Output();
        wxLogNull quiet;
        wxClient client;
        wxConnectionBase* connection =
            client.MakeConnection("localhost", folder + "/PDF Kompax.socket", "PDF Kompax");
        ASSERT_NE(connection, nullptr);
        const std::string text = "/a.pdf\n";
        EXPECT_TRUE(connection->Execute(text.data(), text.size(), wxIPC_UTF8TEXT));
        ASSERT_TRUE(first.WaitFor("files:/a.pdf\nreleased\n")) << first.Output();
        // The peer has already exited here, so Disconnect and DeleteConnection run against a
        // socket whose other end is gone.
        EXPECT_EQ(first.WaitExit(), 0);
        connection->Disconnect();
        Orvane::Instance::DeleteConnection(connection);
    }
}

// A copy killed outright leaves its lock file and socket behind; the next copy finds no copy
// running, replaces the socket and serves.
TEST(SingleInstance, TheChannelOfACopyThatDiedIsTakenOver) {
    ShortFolder base;
    const std::string folder = base / "chan";
    const std::string socket = folder + "/PDF Kompax.socket";
    {
        Peer dead(base / "dead.out", {folder, "1"});
        ASSERT_TRUE(dead.WaitFor("role first\n")) << dead.Output();
        // SIGKILL gives the peer no chance to remove its socket or lock, which the next checks
        // confirm.
        dead.Signal(SIGKILL);
        EXPECT_EQ(dead.WaitExit(), 128 + SIGKILL);
    }
    ASSERT_TRUE(Exists(socket));
    ASSERT_TRUE(Exists(folder + "/PDF Kompax.lock"));

    Peer next(base / "next.out", {folder, "1"});
    ASSERT_TRUE(next.WaitFor("role first\n")) << next.Output();
    std::string why;
    // This can succeed only if the new copy replaced the stale socket file with a live one.
    EXPECT_TRUE(Orvane::Instance::SendExecute(socket, "/c.pdf\n", Limits(), &why)) << why;
    ASSERT_TRUE(next.WaitFor("files:/c.pdf\n")) << next.Output();
    EXPECT_EQ(next.WaitExit(), 0);
}

// A first copy that cannot serve runs alone and lets the lock go, so a later copy is not
// left retrying against a copy that will never answer.
TEST(SingleInstance, AFirstCopyThatCannotServeRunsAloneAndLetsTheLockGo) {
    ShortFolder base;
    const std::string folder = base / "chan";
    std::string why;
    ASSERT_TRUE(Orvane::Instance::PrepareChannelFolder(folder, &why)) << why;
    // A folder with a file in it, where the socket belongs, is not replaced by a socket.
    ASSERT_EQ(::mkdir((folder + "/PDF Kompax.socket").c_str(), 0700), 0);
    std::ofstream(folder + "/PDF Kompax.socket/kept").put('x');
    SingleInstance first;
    EXPECT_EQ(first.Start(folder, {}, "/", [](const auto&) { return true; }), Role::Alone);
    EXPECT_NE(first.Why().find("cannot serve"), std::string::npos) << first.Why();
    // Running alone, the first copy has not kept the lock.
    EXPECT_FALSE(Exists(folder + "/PDF Kompax.lock"));

    EXPECT_TRUE(Exists(folder + "/PDF Kompax.socket/kept"));
    fs::remove_all(folder + "/PDF Kompax.socket");
    // With a count of "0", the peer takes the first role and releases at once without running its
    // loop. This shows the lock was free.
    Peer next(base / "next.out", {folder, "0"});
    EXPECT_TRUE(next.WaitFor("role first\nreleased\n")) << next.Output();
    EXPECT_EQ(next.WaitExit(), 0);
}

// A first copy that holds the channel but does not answer (stopped) does not hang the
// second: it gives up within its bound and runs alone.
TEST(SingleInstance, AHungFirstCopyDoesNotHangTheSecond) {
    ShortFolder base;
    const std::string folder = base / "chan";
    Peer hung(base / "hung.out", {folder, "1"});
    ASSERT_TRUE(hung.WaitFor("role first\n")) << hung.Output();
    // Stopped, the hung copy still holds the lock and its socket, but nothing serves requests on
    // them.
    hung.Signal(SIGSTOP);

    Limits limits;
    // A hand-over limit of 1500 ms is what Why reports as "1.5 s". The 4 s check below leaves room
    // above that bound.
    limits.connectRetry = std::chrono::milliseconds(500);
    limits.handOver = std::chrono::milliseconds(1500);
    SingleInstance second;
    const Clock::time_point start = Clock::now();
    const Role role = second.Start(
        folder, {"/a.pdf"}, "/", [](const auto&) { return true; }, limits);
    const auto took = Clock::now() - start;
    EXPECT_EQ(role, Role::Alone);
    EXPECT_NE(second.Why().find("within 1.5 s"), std::string::npos) << second.Why();
    EXPECT_LT(took, std::chrono::seconds(4));
    // The second copy ran alone. Releasing it must leave the stopped copy's lock and socket in
    // place.
    second.Release();
    EXPECT_TRUE(Exists(folder + "/PDF Kompax.lock")) << "the hung copy's lock is kept";
    EXPECT_TRUE(Exists(folder + "/PDF Kompax.socket"));
    // Resumes the stopped copy before the Peer destructor kills and reaps it.
    hung.Signal(SIGCONT);
}

// The first copy holds the lock a moment before it serves: a copy started together with it
// retries until the socket answers.
TEST(SingleInstance, ASecondCopyWaitsForAFirstCopyStillStarting) {
    ShortFolder base;
    const std::string folder = base / "chan";
    const std::string socket = folder + "/PDF Kompax.socket";
    // The peer sleeps 800 ms before it starts at all, so the first connection attempts find no
    // socket. The default Limits must retry past that delay.
    Peer late(base / "late.out", {folder, "1", "--delay-ms", "800"});
    std::string why;
    EXPECT_TRUE(Orvane::Instance::SendExecute(socket, "/late.pdf\n", Limits(), &why)) << why;
    ASSERT_TRUE(late.WaitFor("files:/late.pdf\n")) << late.Output();
    EXPECT_EQ(late.WaitExit(), 0);

    // Nobody serving at all: the retries end at their bound.
    Limits limits;
    // With the peer gone, nothing serves. A 400 ms retry bound must end in failure well within 3
    // s.
    limits.connectRetry = std::chrono::milliseconds(400);
    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(Orvane::Instance::SendExecute(socket, "/x.pdf\n", limits, &why));
    EXPECT_NE(why.find("no running copy answered"), std::string::npos) << why;
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
}

TEST(SingleInstance, TwoCopiesStartedTogetherEndAsOne) {
    for (int round = 0; round < 3; ++round) {
        ShortFolder base;
        const std::string folder = base / "chan";
        // Both copies start at once, each with one file and a count of 1, so they race for the
        // channel.
        Peer a(base / "a.out", {folder, "1", "/one.pdf"});
        Peer b(base / "b.out", {folder, "1", "/two.pdf"});
        ASSERT_EQ(a.WaitExit(), 0) << "A: " << a.Output() << "B: " << b.Output();
        ASSERT_EQ(b.WaitExit(), 0) << "A: " << a.Output() << "B: " << b.Output();
        const std::string outA = a.Output(), outB = b.Output();
        // Which copy won is read from the output, since either may take the first role.
        const bool aFirst = outA.find("role first") != std::string::npos;
        const std::string& first = aFirst ? outA : outB;
        const std::string& second = aFirst ? outB : outA;
        // The winner must have received the loser's file right after printing its role.
        EXPECT_NE(first.find("role first\nfiles:" + std::string(aFirst ? "/two.pdf" : "/one.pdf")),
                  std::string::npos)
            << "round " << round << "\nA: " << outA << "B: " << outB;
        // An exact match: the copy that handed over prints nothing but its role.
        EXPECT_EQ(second, "role handed\n") << "round " << round << "\nA: " << outA << "B: " << outB;
    }
}

}  // namespace
