#include "common/FileDB.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace Orvane {
namespace FileManager {

namespace {

std::mutex& FaultMutex() {
    static std::mutex mutex;
    return mutex;
}

FileDB::FaultHook& FaultHookSlot() {
    static FileDB::FaultHook hook;
    return hook;
}

int Fault(const char* step) {
    std::lock_guard<std::mutex> guard(FaultMutex());
    const FileDB::FaultHook& hook = FaultHookSlot();
    return hook ? hook(step) : 0;
}

// Splits an absolute, normalised path into "/" and its names.
std::vector<std::string> Components(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t pos = 0;
    if (!path.empty() && path[0] == '/') {
        parts.emplace_back("/");
        pos = 1;
    }
    while (pos < path.size()) {
        std::size_t next = path.find('/', pos);
        if (next == std::string::npos) next = path.size();
        if (next > pos) parts.push_back(path.substr(pos, next - pos));
        pos = next + 1;
    }
    return parts;
}

// ---- Disk operations of moves: each answers 0 or an errno value. ----

int LastError() {
    return errno != 0 ? errno : EIO;
}

int FsyncPath(const std::string& path, bool directory, const char* step) {
    if (int fault = Fault(step)) return fault;
    int fd = ::open(path.c_str(), (directory ? O_DIRECTORY : 0) | O_RDONLY | O_CLOEXEC);
    if (fd < 0) return LastError();
    int rc = ::fsync(fd) == 0 ? 0 : LastError();
    ::close(fd);
    // Some file systems do not sync folders; that is no failure of the move.
    if (directory && (rc == EINVAL || rc == EBADF)) rc = 0;
    return rc;
}

std::string ParentOf(const std::string& path) {
    std::string parent = fs::path(path).parent_path().string();
    return parent.empty() ? std::string("/") : parent;
}

// Runs make(candidate) with fresh temporary names in folder until it does not
// answer EEXIST; the name taken goes into taken.
template <class Make>
int WithFreshName(const std::string& folder, std::string& taken, Make make) {
    for (int attempt = 0; attempt < 1001; ++attempt) {
        std::string candidate = PathText::Join(folder, "OrvaneFM_" + DrawTempName());
        int rc = make(candidate);
        if (rc == 0) {
            taken = candidate;
            return 0;
        }
        if (rc != EEXIST) return rc;
    }
    return EEXIST;
}

// Renames without ever replacing: EEXIST when the target is taken.
int ExclusiveRename(const std::string& from, const std::string& to, bool directory) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    int rc = LastError();
    if (rc != EINVAL && rc != ENOSYS) return rc;
    // File systems without RENAME_NOREPLACE: take the name exclusively first.
    if (directory) {
        if (::mkdir(to.c_str(), 0700) != 0) return LastError();
        if (::rename(from.c_str(), to.c_str()) == 0) return 0;  // over the empty folder
        rc = LastError();
        ::rmdir(to.c_str());
        return rc;
    }
    if (::link(from.c_str(), to.c_str()) != 0) return LastError();
    ::unlink(from.c_str());
    return 0;
}

// Puts from at to. With replace, an existing target is replaced atomically (a
// file) or set aside first (a folder); what it held is kept in backup until
// Commit or Rollback. Without replace, a taken target answers EEXIST.
int Place(const std::string& from, const std::string& to, bool directory, bool replace,
          std::string& backup) {
    backup.clear();
    if (!replace) return ExclusiveRename(from, to, directory);
    struct stat st;
    if (::lstat(to.c_str(), &st) != 0) {
        if (errno != ENOENT) return LastError();
        return ExclusiveRename(from, to, directory);
    }
    const std::string folder = ParentOf(to);
    if (S_ISDIR(st.st_mode)) {
        if (!directory) return EISDIR;
        int rc = WithFreshName(folder, backup, [&](const std::string& name) {
            return ExclusiveRename(to, name, true);
        });
        if (rc != 0) return rc;
        rc = ExclusiveRename(from, to, true);
        if (rc != 0) {
            ::rename(backup.c_str(), to.c_str());
            backup.clear();
        }
        return rc;
    }
    if (directory) return ENOTDIR;
    // A second name for the replaced file keeps it until the move is complete.
    if (WithFreshName(folder, backup, [&](const std::string& name) {
            return ::link(to.c_str(), name.c_str()) == 0 ? 0 : LastError();
        }) != 0) {
        backup.clear();
    }
    if (::rename(from.c_str(), to.c_str()) != 0) {
        int rc = LastError();
        if (!backup.empty()) ::unlink(backup.c_str());
        backup.clear();
        return rc;
    }
    return 0;
}

// Undoes a Place: the placed path goes and the replaced one comes back.
void Rollback(const std::string& to, const std::string& backup) {
    std::error_code ec;
    fs::remove_all(to, ec);
    if (!backup.empty()) ::rename(backup.c_str(), to.c_str());
}

void Commit(const std::string& backup) {
    if (backup.empty()) return;
    std::error_code ec;
    fs::remove_all(backup, ec);
}

int CopyFileData(const std::string& from, const std::string& to, bool& made) {
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return LastError();
    struct stat st;
    if (::fstat(in, &st) != 0) {
        int rc = LastError();
        ::close(in);
        return rc;
    }
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        int rc = LastError();
        ::close(in);
        return rc;
    }
    made = true;
    int rc = 0;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            rc = LastError();
            break;
        }
        if (got == 0) break;
        if ((rc = Fault("write")) != 0) break;
        const char* data = buffer.data();
        while (got > 0) {
            ssize_t put = ::write(out, data, static_cast<std::size_t>(got));
            if (put < 0) {
                if (errno == EINTR) continue;
                rc = LastError();
                break;
            }
            data += put;
            got -= put;
        }
        if (rc != 0) break;
    }
    if (rc == 0 && ::fchmod(out, st.st_mode & 07777) != 0) rc = LastError();
    if (rc == 0) {
        rc = Fault("fsync");
        if (rc == 0 && ::fsync(out) != 0) rc = LastError();
    }
    if (::close(out) != 0 && rc == 0) rc = LastError();
    ::close(in);
    return rc;
}

// made tells whether to was created (and so is ours to remove on failure).
int CopyTree(const std::string& from, const std::string& to, bool& made) {
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0) return LastError();
    if (S_ISREG(st.st_mode)) return CopyFileData(from, to, made);
    if (S_ISLNK(st.st_mode)) {
        std::error_code ec;
        fs::path target = fs::read_symlink(from, ec);
        if (ec) return ec.value();
        if (::symlink(target.c_str(), to.c_str()) != 0) return LastError();
        made = true;
        return 0;
    }
    if (!S_ISDIR(st.st_mode)) return ENOTSUP;
    if (::mkdir(to.c_str(), 0700) != 0) return LastError();
    made = true;
    std::error_code ec;
    for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        bool inner = false;
        int rc = CopyTree(PathText::Join(from, name), PathText::Join(to, name), inner);
        if (rc != 0) return rc == EEXIST ? EIO : rc;
    }
    if (ec) return ec.value();
    if (int rc = FsyncPath(to, true, "fsync-dir")) return rc;
    return ::chmod(to.c_str(), st.st_mode & 07777) == 0 ? 0 : LastError();
}

// A move to another file system: copy to a fresh name beside the target, sync,
// put it in place, sync the folder, and only then remove the source.
int CopyAcross(const std::string& from, const std::string& to, bool directory, bool replace) {
    const std::string folder = ParentOf(to);
    std::string temporary;
    int rc = WithFreshName(folder, temporary, [&](const std::string& name) {
        bool made = false;
        int copied = CopyTree(from, name, made);
        if (copied != 0 && made) {
            // No partial copy stays behind.
            std::error_code ec;
            fs::remove_all(name, ec);
            if (copied == EEXIST) copied = EIO;
        }
        return copied;
    });
    if (rc != 0) return rc;
    std::string backup;
    rc = Place(temporary, to, directory, replace, backup);
    if (rc != 0) {
        std::error_code ec;
        fs::remove_all(temporary, ec);
        return rc;
    }
    rc = FsyncPath(folder, true, "fsync-dir");
    if (rc == 0) {
        // The source goes in one step: a folder is first renamed aside, so that a
        // removal failing half-way never leaves half a source behind the copy.
        std::string aside;
        if (directory) {
            rc = WithFreshName(ParentOf(from), aside, [&](const std::string& name) {
                return ExclusiveRename(from, name, true);
            });
        } else {
            std::error_code ec;
            fs::remove(from, ec);
            rc = ec.value();
        }
        if (rc == 0 && !aside.empty()) {
            std::error_code ec;
            fs::remove_all(aside, ec);
        }
    }
    if (rc != 0) {
        Rollback(to, backup);
        return rc;
    }
    Commit(backup);
    return 0;
}

int MoveOnDisk(const std::string& from, const std::string& to, bool directory, bool replace) {
    std::error_code ec;
    fs::create_directories(ParentOf(to), ec);
    if (ec) return ec.value();
    int rc = Fault("rename");
    std::string backup;
    if (rc == 0) rc = Place(from, to, directory, replace, backup);
    if (rc == EXDEV) return CopyAcross(from, to, directory, replace);
    if (rc != 0) return rc;
    FsyncPath(ParentOf(to), true, "fsync-dir");
    Commit(backup);
    return 0;
}

// The "-N" candidate: folder, stem, "-", N and the extension, all literal.
std::string Numbered(const std::string& path, long number) {
    fs::path p(path);
    return PathText::Join(
        ParentOf(path), p.stem().string() + "-" + std::to_string(number) + p.extension().string());
}

bool PresentOnDisk(const std::string& path) {
    // A dangling link still takes the name.
    return fs::exists(fs::symlink_status(path));
}

void SweepAtExit() {
    FileDB::Instance().Sweep();
}

}  // namespace

// ---- Path helpers ----

namespace PathText {

std::string Join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

bool IsWithin(const std::string& path, const std::string& prefix) {
    if (path.compare(0, prefix.size(), prefix) != 0) return false;
    if (path.size() == prefix.size()) return true;
    return prefix.back() == '/' || path[prefix.size()] == '/';
}

std::string RelativeFolder(const std::string& path, const std::string& parent) {
    std::vector<std::string> own = Components(path);
    std::vector<std::string> base = Components(parent);
    std::size_t common = 0;
    while (common < own.size() && common < base.size() && own[common] == base[common]) ++common;
    std::string result;
    auto add = [&result](const std::string& part) {
        if (!result.empty()) result += '/';
        result += part;
    };
    for (std::size_t i = common; i < base.size(); ++i) add("..");
    for (std::size_t i = common; i + 1 < own.size(); ++i) add(own[i]);
    return result;
}

}  // namespace PathText

// ---- Temporary names ----

namespace {

// Seeded from the system's random source, not with a fixed seed: with a fixed seed every
// process would draw the same names, and anyone sharing the system's temporary folder could
// make them beforehand (exclusive creation skips a taken name, but a guessable next name is
// still an invitation). The names stay six hexadecimal digits after "OrvaneFM_".
struct NameGenerator {
    std::mutex mutex;
    std::mt19937 engine;
    pid_t seededFor = 0;
};

NameGenerator& Generator() {
    static NameGenerator* const generator = new NameGenerator();
    return *generator;
}

}  // namespace

std::string DrawTempName() {
    NameGenerator& gen = Generator();
    std::uint32_t value;
    {
        std::lock_guard<std::mutex> guard(gen.mutex);
        if (gen.seededFor != ::getpid()) {
            std::random_device device;
            std::seed_seq seeds{device(), device(), device(), device(),
                                static_cast<unsigned>(::getpid())};
            gen.engine.seed(seeds);
            gen.seededFor = ::getpid();
        }
        value = std::uniform_int_distribution<std::uint32_t>(0, 0xFFFFFF)(gen.engine);
    }
    char text[8];
    std::snprintf(text, sizeof text, "%06x", static_cast<unsigned>(value));
    return text;
}

void SeedTempNamesForTesting(std::uint32_t seed) {
    NameGenerator& gen = Generator();
    std::lock_guard<std::mutex> guard(gen.mutex);
    gen.engine.seed(seed);
    gen.seededFor = ::getpid();
}

// ---- Entry and reference ----

bool FileDB::Entry::Acquire(int id) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (owner_ != 0 && owner_ != id) return false;
    owner_ = id;
    return true;
}

bool FileDB::Entry::Release(int id) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (owner_ != id || id == 0) return false;
    owner_ = 0;
    return true;
}

int FileDB::Entry::GetOwner() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return owner_;
}

void FileDB::Entry::SetKeep(bool keep) {
    std::lock_guard<std::mutex> guard(mutex_);
    keep_ = keep ? 1 : 0;
    temporaryPid_ = keep ? 0 : ::getpid();
}

bool FileDB::Entry::IsTemporary() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return keep_ == 0;
}

bool FileDB::Entry::IsRemovableHere() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return keep_ == 0 && temporaryPid_ == ::getpid();
}

bool FileDB::Reference::Exists() const {
    return fs::exists(path_);
}

void FileDB::Reference::AddHandle(const std::shared_ptr<DirEntry::BaseImpl>& state) {
    std::lock_guard<std::mutex> guard(handlesMutex_);
    // Entries of handles that are gone are dropped on the way.
    handles_.erase(std::remove_if(handles_.begin(), handles_.end(),
                                  [](const Listed& listed) { return listed.state.expired(); }),
                   handles_.end());
    for (const Listed& listed : handles_) {
        if (listed.address == state.get()) return;
    }
    handles_.push_back(Listed{state.get(), state});
}

void FileDB::Reference::RemoveHandle(const DirEntry::BaseImpl* state) {
    std::lock_guard<std::mutex> guard(handlesMutex_);
    handles_.erase(std::remove_if(handles_.begin(), handles_.end(),
                                  [state](const Listed& listed) {
                                      return listed.address == state || listed.state.expired();
                                  }),
                   handles_.end());
}

std::vector<std::shared_ptr<DirEntry::BaseImpl>> FileDB::Reference::LiveHandles() const {
    std::vector<std::shared_ptr<DirEntry::BaseImpl>> live;
    std::lock_guard<std::mutex> guard(handlesMutex_);
    for (const Listed& listed : handles_) {
        if (auto state = listed.state.lock()) live.push_back(std::move(state));
    }
    return live;
}

bool FileDB::Reference::HasLiveHandles() const {
    std::lock_guard<std::mutex> guard(handlesMutex_);
    return std::any_of(handles_.begin(), handles_.end(),
                       [](const Listed& listed) { return !listed.state.expired(); });
}

// ---- Registry ----

FileDB& FileDB::Instance() {
    // Never destroyed: handles held by statics or leaked objects may go after
    // the exit sweep has run.
    static FileDB* const registry = [] {
        auto* made = new FileDB();
        InitialDirectory();
        std::atexit(&SweepAtExit);
        return made;
    }();
    return *registry;
}

namespace {
// Built during static initialisation, so that relative paths are completed
// against the folder the process started in.
const bool kRegistryBuilt = (FileDB::Instance(), true);
}  // namespace

const std::string& FileDB::InitialDirectory() {
    static const std::string directory = [] {
        std::error_code ec;
        fs::path cwd = fs::current_path(ec);
        return ec ? std::string("/") : cwd.lexically_normal().string();
    }();
    return directory;
}

std::string FileDB::MakeAbsolute(const std::string& path, const std::string& base) {
    fs::path p(path);
    if (!p.is_absolute()) p = fs::path(base.empty() ? InitialDirectory() : base) / p;
    std::string text = p.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

int FileDB::NextReferenceId() {
    static std::mutex mutex;
    static int next = 1;
    std::lock_guard<std::mutex> guard(mutex);
    return next++;
}

FileDB::LookupResult FileDB::Lookup(const std::string& path, int kind, bool create, bool claim,
                                    int id) {
    LookupResult result;
    std::vector<std::string> parts = Components(path);
    if (parts.empty()) return result;
    std::map<std::string, std::unique_ptr<Node>>* level = &roots_;
    Node* node = nullptr;
    std::string fullPath;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        fullPath = i == 0 ? parts[0] : PathText::Join(fullPath, parts[i]);
        auto it = level->find(parts[i]);
        if (it == level->end()) {
            if (!create) return LookupResult();
            auto made = std::make_unique<Node>();
            // Folders on the way are folders, whatever the kind of the path.
            const bool last = i + 1 == parts.size();
            made->reference =
                std::make_shared<Reference>(fullPath, last ? kind : DirEntry::kDirectoryKind);
            it = level->emplace(parts[i], std::move(made)).first;
            if (last) result.created = true;
        }
        node = it->second.get();
        level = &node->children;
    }
    result.node = node;
    result.reference = node->reference;
    if (claim) result.claimed = result.reference->Acquire(id);
    return result;
}

FileDB::LookupResult FileDB::LookupLocked(const std::string& path, int kind, bool claim, int id) {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    return Lookup(path, kind, true, claim, id);
}

void FileDB::Attach(const std::shared_ptr<DirEntry::BaseImpl>& state, const std::string& path) {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    LookupResult found = Lookup(path, state->kind, true, false, state->id);
    state->SetReference(found.reference);
    found.reference->AddHandle(state);
}

bool FileDB::HandlesBelow(const Node& node) {
    for (const auto& child : node.children) {
        const Node& below = *child.second;
        if ((below.reference && below.reference->HasLiveHandles()) || HandlesBelow(below))
            return true;
    }
    return false;
}

void FileDB::RemoveIfUnused(const Reference& ref) {
    // The path and the folders above it, nearest first. A temporary folder goes only when
    // no handle lives on it or anywhere below it: a handle to a file inside, made from the
    // file's own path, would otherwise lose its file with the folder's last handle. Such a
    // folder goes later, with the last handle inside it.
    std::vector<const Node*> chain;
    std::map<std::string, std::unique_ptr<Node>>* level = &roots_;
    for (const std::string& part : Components(ref.GetPath())) {
        auto it = level->find(part);
        if (it == level->end()) break;
        chain.push_back(it->second.get());
        level = &it->second->children;
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const Reference* here = (*it)->reference.get();
        if (here == nullptr) continue;
        // Every folder above a live handle holds it below itself: nothing there may go.
        if (here->HasLiveHandles()) return;
        if (!here->IsRemovableHere()) continue;
        if (HandlesBelow(**it)) return;
        std::error_code ec;
        fs::remove_all(here->GetPath(), ec);  // a tree still in use elsewhere stays
    }
}

void FileDB::Detach(DirEntry::BaseImpl& state) {
    std::shared_ptr<Reference> ref = state.GetReference();
    if (!ref) return;
    ref->Release(state.id);
    std::unique_lock<std::shared_mutex> lock(mutex_);
    ref->RemoveHandle(&state);
    RemoveIfUnused(*ref);
}

void FileDB::Repoint(const std::shared_ptr<DirEntry::BaseImpl>& state, Reference& from,
                     const std::string& newPath, int kind) {
    const bool owned = from.GetOwner() == state->id;
    LookupResult found = Lookup(newPath, kind, true, owned, state->id);
    if (owned) from.Release(state->id);
    from.RemoveHandle(state.get());
    state->SetReference(found.reference);
    found.reference->AddHandle(state);
}

void FileDB::MoveHandles(Node& node, const std::string& oldPrefix, const std::string& newPrefix,
                         std::vector<std::shared_ptr<DirEntry::BaseImpl>>& hold) {
    for (auto& [name, child] : node.children) {
        Reference& ref = *child->reference;
        const std::string newPath = newPrefix + ref.GetPath().substr(oldPrefix.size());
        for (const auto& state : ref.LiveHandles()) {
            hold.push_back(state);
            if (!state->onDisk || state->GetReference().get() != &ref) continue;
            Repoint(state, ref, newPath, ref.GetKind());
            // A parent inside the moved folder moved with it; one above it did not.
            std::shared_ptr<Directory> parent = state->GetParent();
            if (!parent) continue;
            std::shared_ptr<DirEntry::BaseImpl> parentState = parent->impl_;
            hold.push_back(parentState);
            std::shared_ptr<Reference> parentRef = parentState->GetReference();
            if (!parentRef || !PathText::IsWithin(parentRef->GetPath(), oldPrefix)) continue;
            Repoint(parentState, *parentRef,
                    newPrefix + parentRef->GetPath().substr(oldPrefix.size()),
                    DirEntry::kDirectoryKind);
        }
        MoveHandles(*child, oldPrefix, newPrefix, hold);
    }
}

void FileDB::MoveChildren(const Reference& oldRef, const Reference& newRef,
                          std::vector<std::shared_ptr<DirEntry::BaseImpl>>& hold) {
    LookupResult found = Lookup(oldRef.GetPath(), oldRef.GetKind(), false, false, 0);
    if (found.node == nullptr) return;
    MoveHandles(*found.node, oldRef.GetPath(), newRef.GetPath(), hold);
}

bool FileDB::MoveEntry(const std::shared_ptr<DirEntry::BaseImpl>& state, const std::string& newPath,
                       ClashPolicy policy, bool onDisk, int* diskError) {
    if (diskError != nullptr) *diskError = 0;
    if (policy < kReplace || policy > kFailOnClash) return false;
    const int id = state->id;
    std::shared_ptr<Reference> current = state->GetReference();
    if (!current) return false;
    const std::string target = MakeAbsolute(newPath, ParentOf(current->GetPath()));
    const bool ownedBefore = current->GetOwner() == id;
    if (!current->Acquire(id)) return false;
    auto giveBack = [&] {
        if (!ownedBefore) current->Release(id);
    };
    // A move onto its own path changes nothing.
    if (target == current->GetPath()) {
        giveBack();
        return true;
    }
    const int kind = current->GetKind();
    const bool directory = kind == DirEntry::kDirectoryKind;
    std::vector<std::shared_ptr<DirEntry::BaseImpl>> hold;
    long number = 0;  // 0: the name asked for; then the "-N" candidates
    for (;;) {
        std::shared_ptr<Reference> dest;
        {
            std::unique_lock<std::shared_mutex> lock(mutex_);
            try {
                if (number == 0) {
                    LookupResult found = Lookup(target, kind, true, true, id);
                    // A name is taken when a file is there or another handle has claimed it
                    // (a move in progress). A name registered earlier whose file has gone
                    // since (deleted outside the program) is free again, as every "-N"
                    // candidate below is.
                    const bool clash = !found.claimed || PresentOnDisk(target);
                    if (!clash) {
                        dest = found.reference;
                    } else if (policy == kReplace) {
                        if (!found.claimed) {
                            giveBack();
                            return false;
                        }
                        dest = found.reference;
                    } else if (policy == kAddNumber) {
                        if (found.claimed) found.reference->Release(id);
                        number = 1;
                    } else {
                        if (!found.claimed) {
                            giveBack();
                            return false;
                        }
                        if (PresentOnDisk(target)) {
                            found.reference->Release(id);
                            giveBack();
                            return false;
                        }
                        dest = found.reference;
                    }
                }
                for (; !dest && number > 0; ++number) {
                    if (number > 1000000) {
                        giveBack();
                        return false;
                    }
                    const std::string candidate = Numbered(target, number);
                    LookupResult found = Lookup(candidate, kind, true, true, id);
                    if ((found.created || found.claimed) && !PresentOnDisk(candidate)) {
                        dest = found.reference;
                        break;
                    }
                    if (found.claimed) found.reference->Release(id);
                }
            } catch (const fs::filesystem_error&) {
                giveBack();
                return false;
            }
        }
        // The bytes move without the registry lock; the target is claimed.
        if (onDisk) {
            int rc = MoveOnDisk(current->GetPath(), dest->GetPath(), directory, policy == kReplace);
            if (rc != 0) {
                dest->Release(id);
                if (rc == EEXIST && policy == kAddNumber) {
                    // Another program took the name meanwhile: try the next one.
                    ++number;
                    continue;
                }
                if (diskError != nullptr) *diskError = rc;
                giveBack();
                return false;
            }
        }
        {
            std::unique_lock<std::shared_mutex> lock(mutex_);
            if (onDisk && directory) MoveChildren(*current, *dest, hold);
            current->RemoveHandle(state.get());
            state->SetReference(dest);
            dest->AddHandle(state);
            current->Release(id);
            if (!ownedBefore) dest->Release(id);
            RemoveIfUnused(*current);
        }
        return true;
    }
}

void FileDB::Sweep() {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    // Children first, so that a temporary folder's temporary contents go before it.
    std::function<void(Node&)> visit = [&visit](Node& node) {
        for (auto& entry : node.children) visit(*entry.second);
        if (node.reference && node.reference->IsRemovableHere()) {
            std::error_code ec;
            fs::remove_all(node.reference->GetPath(), ec);
        }
    };
    for (auto& entry : roots_) visit(*entry.second);
}

void FileDB::SetFaultHookForTesting(FaultHook hook) {
    std::lock_guard<std::mutex> guard(FaultMutex());
    FaultHookSlot() = std::move(hook);
}

}  // namespace FileManager
}  // namespace Orvane
