/*
 * Implements the file and folder handles on top of the registry. Each handle owns one state
 * object, bound to a registry record at construction through Attach, and every path query reads
 * the path from that record, so it follows later moves. Renames and moves build a target path and
 * hand the state to FileDB::MoveEntry, which does the registry and disk work; a move updates the
 * handle's parent only after MoveEntry succeeds. Every rename and move runs inside Guarded, so
 * exceptions become failed outcomes. A process-wide holder keeps the per-process temporary folder
 * and makes it again after a fork or once it has vanished from disk.
 */
#include "common/FileManager.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <mutex>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/FileDB.h"
#include "common/LeftoverFolders.h"

namespace fs = std::filesystem;

namespace Orvane {
namespace FileManager {

namespace {

using State = DirEntry::BaseImpl;

// Binds a fresh state to a path given relative to a parent folder (or to the
// initial working folder) and remembers the parent and the name as given.
void Bind(const std::shared_ptr<State>& state, const std::string& path, const Directory* parent) {
    // The handle keeps its own copy of the parent, a separate handle with its own id, so the
    // caller's Directory may go away.
    std::shared_ptr<Directory> parentCopy;
    std::string base;
    if (parent != nullptr) {
        parentCopy = std::make_shared<Directory>(*parent);
        base = parentCopy->GetPath();
    }
    // Example: name "sub/a.txt" with parent "/in" gives "/in/sub/a.txt"; with no parent, base
    // stays empty and the initial working folder is used.
    const std::string full = FileDB::MakeAbsolute(path, base);
    FileDB::Instance().Attach(state, full);
    if (parentCopy) {
        // For the example, RelativeFolder gives "sub" and the stored name becomes "sub/a.txt",
        // which MoveBack later joins to "/in". Without a parent no binding is set, so
        // firstParentPath stays empty.
        std::string relative = PathText::Join(PathText::RelativeFolder(full, base),
                                              fs::path(full).filename().string());
        state->SetBinding(parentCopy, base, std::move(relative));
    }
}

// A new state bound as the other handle is: path, parent, first parent and name.
std::shared_ptr<State> CopyState(const State& other, int kind) {
    // The new state draws its own reference id, so the copy holds no claim even when the other
    // handle does.
    auto state = std::make_shared<State>(kind);
    std::shared_ptr<Directory> parent = other.GetParent();
    std::shared_ptr<Directory> parentCopy = parent ? std::make_shared<Directory>(*parent) : nullptr;
    // Bound to the other's current path, not to where it was first bound, so it attaches to the
    // record that path has now.
    FileDB::Instance().Attach(state, other.GetReference()->GetPath());
    state->SetBinding(std::move(parentCopy), other.GetFirstParentPath(), other.GetRelativeName());
    return state;
}

// Names a rename may give: not empty, ".", ".." and without a "/".
bool IsPlainName(const std::string& name) {
    // The NUL check keeps a name from being cut short when the path is handed to the C file calls.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// madeBy records the process that made the folder, so a forked child can tell that the folder it
// inherited is its parent's.
struct TempFolderHolder {
    std::mutex mutex;
    std::shared_ptr<Directory> folder;
    pid_t madeBy = 0;
};

TempFolderHolder& TempFolder() {
    static TempFolderHolder holder;
    return holder;
}

}  // namespace

// ---- DirEntry ----

DirEntry::DirEntry(const std::string& path, int kind) : impl_(std::make_shared<BaseImpl>(kind)) {
    Bind(impl_, path, nullptr);
}

DirEntry::DirEntry(const std::string& name, const Directory& parent, int kind)
    : impl_(std::make_shared<BaseImpl>(kind)) {
    Bind(impl_, name, &parent);
}

// This kind is the one the subclass passes, so File(const DirEntry&) of a folder handle gives a
// handle of kind file on the same path.
DirEntry::DirEntry(const DirEntry& other, int kind) : impl_(CopyState(*other.impl_, kind)) {}

DirEntry::DirEntry(const DirEntry& other) : impl_(CopyState(*other.impl_, other.impl_->kind)) {}

DirEntry& DirEntry::operator=(const DirEntry& other) {
    Assign(other);
    return *this;
}

DirEntry::~DirEntry() = default;

void DirEntry::Assign(const DirEntry& other) {
    // The fresh state is attached before the old one goes, so a temporary path the two share
    // always has a handle and is not removed in between. Self-assignment works too. The old state
    // is detached when fresh leaves scope.
    std::shared_ptr<BaseImpl> fresh = CopyState(*other.impl_, impl_->kind);
    impl_.swap(fresh);
}

std::string DirEntry::GetPath() const {
    return impl_->GetReference()->GetPath();
}

std::string DirEntry::GetName() const {
    return fs::path(GetPath()).filename().string();
}

std::string DirEntry::GetBaseName() const {
    // stem drops only the last extension: "a.tar.gz" gives "a.tar", and ".bashrc" stays whole.
    return fs::path(GetPath()).stem().string();
}

std::string DirEntry::GetExtension() const {
    return fs::path(GetPath()).extension().string();
}

std::string DirEntry::GetParentPath() const {
    return fs::path(GetPath()).parent_path().string();
}

std::string DirEntry::GetRelativePath() const {
    std::shared_ptr<Directory> parent = impl_->GetParent();
    // A handle bound by absolute path has no parent and so no relative folders.
    if (!parent) return std::string();
    return PathText::RelativeFolder(GetPath(), parent->GetPath());
}

std::shared_ptr<Directory> DirEntry::GetParent() const {
    return impl_->GetParent();
}

std::shared_ptr<Directory> DirEntry::GetDirectory() const {
    // Built from the path text, so it is unrelated to GetParent and is a fresh handle with no
    // claim.
    return std::make_shared<Directory>(GetParentPath());
}

bool DirEntry::Exists() const {
    return fs::exists(GetPath());
}

void DirEntry::SetKeep(bool keep) {
    impl_->GetReference()->SetKeep(keep);
}

bool DirEntry::IsTemporary() const {
    return impl_->GetReference()->IsTemporary();
}

void DirEntry::SetExists(bool exists) {
    impl_->onDisk = exists;
}

bool DirEntry::GetExists() const {
    return impl_->onDisk;
}

bool DirEntry::Claim(bool claim) {
    auto ref = impl_->GetReference();
    // Ownership is kept per reference id, so two handles of one path compete for it even within
    // one thread.
    return claim ? ref->Acquire(impl_->id) : ref->Release(impl_->id);
}

bool DirEntry::HoldsClaim() const {
    return impl_->GetReference()->GetOwner() == impl_->id;
}

int DirEntry::GetReferenceId() const {
    return impl_->id;
}

bool DirEntry::SameEntry(const DirEntry& other) const {
    return impl_->GetReference()->SameEntry(*other.impl_->GetReference());
}

bool DirEntry::Remove() {
    return fs::remove(GetPath());
}

Outcome Outcome::Failed(const char* why) {
    Outcome outcome(false);
    try {
        // The assignment may throw std::bad_alloc; the failed outcome is still returned, only
        // without its text. A null or empty reason becomes "unknown failure".
        outcome.why_ = why != nullptr && *why != '\0' ? why : "unknown failure";
    } catch (...) {
        // Without memory for the text the failure goes without it.
    }
    return outcome;
}

namespace {

// Runs a rename or move, turning what it throws into a failed outcome.
template <typename Operation>
Outcome Guarded(Operation operation) {
    try {
        // The operations nest, as SetBaseName calls Rename, and each level catches what its own
        // steps throw.
        return operation();
    } catch (const std::exception& error) {
        return Outcome::Failed(error.what());
    } catch (...) {
        return Outcome::Failed(nullptr);
    }
}

// A move that did not happen: refused (no reason), or failed on disk with the file
// system's own words (no space, no permission).
Outcome NotMoved(int diskError) {
    // Converts to Outcome(false): a refusal with no reason.
    if (diskError == 0) return false;
    // The errno value becomes the system's text, e.g. ENOSPC gives "No space left on device".
    return Outcome::Failed(std::error_code(diskError, std::generic_category()).message().c_str());
}

}  // namespace

Outcome DirEntry::MoveTo(const Directory& folder, bool flatten, ClashPolicy policy) {
    return Guarded([&]() -> Outcome {
        std::shared_ptr<Directory> parent = impl_->GetParent();
        // Already inside that folder: a refusal, not a failure.
        if (parent && parent->SameEntry(folder)) return false;
        std::string target = folder.GetPath();
        if (!flatten) {
            const std::string relative = GetRelativePath();
            // Example: path "/in/sub/a.txt" with parent "/in" moved into "/out" gives
            // "/out/sub/a.txt"; with flatten set, "/out/a.txt".
            if (!relative.empty()) target = PathText::Join(target, relative);
        }
        target = PathText::Join(target, GetName());
        // A relative folder path that climbs out of the parent would land outside
        // the destination: that is no move into it.
        const std::string folderPath = folder.GetPath();
        const std::string full = FileDB::MakeAbsolute(target, folderPath);
        // A relative path of "../x" yields "/out/../x/a.txt", normalised to "/x/a.txt", which is
        // outside "/out" and so refused.
        if (full == folderPath || !PathText::IsWithin(full, folderPath)) return false;
        auto destination = std::make_shared<Directory>(folder);
        int diskError = 0;
        if (!FileDB::Instance().MoveEntry(impl_, target, policy, impl_->onDisk, &diskError))
            return NotMoved(diskError);
        // The parent is changed only after the move took place; the replaced parent is let go when
        // the lambda returns, outside the state's lock.
        std::shared_ptr<Directory> replaced = impl_->SetParent(std::move(destination));
        return true;
    });
}

Outcome DirEntry::MoveBack(ClashPolicy policy) {
    return Guarded([&]() -> Outcome {
        const std::string firstPath = impl_->GetFirstParentPath();
        // A handle bound without a parent has nowhere to go back to.
        if (firstPath.empty()) return false;
        auto first = std::make_shared<Directory>(firstPath);
        const std::string target = PathText::Join(firstPath, impl_->GetRelativeName());
        int diskError = 0;
        if (!FileDB::Instance().MoveEntry(impl_, target, policy, impl_->onDisk, &diskError))
            return NotMoved(diskError);
        std::shared_ptr<Directory> replaced = impl_->SetParent(std::move(first));
        return true;
    });
}

// ---- File ----

File::File(const std::string& path) : DirEntry(path, kFileKind) {}
File::File(const char* path) : DirEntry(path != nullptr ? path : "", kFileKind) {}
File::File(const std::string& name, const Directory& parent) : DirEntry(name, parent, kFileKind) {}
File::File(const File& other) : DirEntry(other, kFileKind) {}
File::File(const DirEntry& other) : DirEntry(other, kFileKind) {}

std::shared_ptr<std::FILE> File::Open(const char* mode) {
    if (mode == nullptr) return nullptr;
    const bool ownedBefore = HoldsClaim();
    if (!Claim(true)) return nullptr;
    const std::string path = GetPath();
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    // The "e" flag is the glibc fopen extension that opens with O_CLOEXEC, so the stream does not
    // leak into spawned programs. A failure to make the folders skips the open.
    std::FILE* stream = ec ? nullptr : std::fopen(path.c_str(), (std::string(mode) + "e").c_str());
    if (stream == nullptr) {
        // The claim was taken just above for this open: giving it back cannot be refused.
        if (!ownedBefore) static_cast<void>(Claim(false));
        return nullptr;
    }
    SetExists(true);
    // The claim outlives the stream: closing it does not give the claim back.
    return std::shared_ptr<std::FILE>(stream, [](std::FILE* f) { std::fclose(f); });
}

bool File::Create() {
    return Open("w") != nullptr;
}

Outcome File::Rename(const std::string& name, ClashPolicy policy) {
    return Guarded([&]() -> Outcome {
        if (!IsPlainName(name)) return false;
        int diskError = 0;
        if (!FileDB::Instance().MoveEntry(impl_, PathText::Join(GetParentPath(), name), policy,
                                          impl_->onDisk, &diskError))
            return NotMoved(diskError);
        return true;
    });
}

Outcome File::SetBaseName(const std::string& name, ClashPolicy policy) {
    return Guarded([&]() -> Outcome {
        if (!IsPlainName(name)) return false;
        return Rename(name + GetExtension(), policy);
    });
}

Outcome File::ChangeExtension(const std::string& extension, ClashPolicy policy) {
    return Guarded([&]() -> Outcome {
        if (extension.find('/') != std::string::npos) return false;
        std::string name = GetBaseName();
        if (!extension.empty()) name += extension[0] == '.' ? extension : "." + extension;
        return Rename(name, policy);
    });
}

Outcome File::AddSuffix(const std::string& suffix, ClashPolicy policy) {
    return Guarded([&]() -> Outcome {
        if (suffix.find('/') != std::string::npos) return false;
        return Rename(GetBaseName() + suffix + GetExtension(), policy);
    });
}

// ---- Directory ----

Directory::Directory() : DirEntry(std::string(), kDirectoryKind) {}
Directory::Directory(const std::string& path) : DirEntry(path, kDirectoryKind) {}
Directory::Directory(const char* path) : DirEntry(path != nullptr ? path : "", kDirectoryKind) {}
Directory::Directory(const std::string& name, const Directory& parent)
    : DirEntry(name, parent, kDirectoryKind) {}
Directory::Directory(const Directory& other) : DirEntry(other, kDirectoryKind) {}
Directory::Directory(const DirEntry& other) : DirEntry(other, kDirectoryKind) {}

bool Directory::Create() {
    // Another handle's claim makes this false, before anything is made on disk.
    if (!Claim(true)) return false;
    const std::string path = GetPath();
    // create_directories throws on refusal, which reaches the caller of Create.
    if (!fs::is_directory(path)) fs::create_directories(path);
    SetExists(true);
    return true;
}

std::shared_ptr<File> Directory::CreateTempFile() const {
    const std::string folder = GetPath();
    // Only a clash (EEXIST) leads to another name; up to 1001 names are tried.
    for (int attempt = 0; attempt < 1001; ++attempt) {
        const std::string name = "OrvaneFM_" + DrawTempName();
        const std::string path = PathText::Join(folder, name);
        // O_EXCL makes the open fail on any existing path, so a file made by somebody else is
        // never taken over.
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_TRUNC, 0600);
        if (fd >= 0) {
            ::close(fd);
            // Bound by name to this folder, so this folder becomes its first parent and MoveBack
            // returns it here.
            auto file = std::make_shared<File>(name, *this);
            file->SetKeep(false);
            return file;
        }
        if (errno != EEXIST) break;  // no other name would do better
    }
    return nullptr;
}

std::shared_ptr<Directory> Directory::CreateTempDirectory() const {
    const std::string folder = GetPath();
    for (int attempt = 0; attempt < 1001; ++attempt) {
        const std::string name = "OrvaneFM_" + DrawTempName() + "_dir";
        // mkdir fails on any existing path: a folder made by somebody else is
        // never adopted.
        if (::mkdir(PathText::Join(folder, name).c_str(), 0700) == 0) {
            auto made = std::make_shared<Directory>(name, *this);
            made->SetKeep(false);
            // Set so that later moves of the folder also move it on disk.
            made->SetExists(true);
            return made;
        }
        if (errno != EEXIST) break;
    }
    return nullptr;
}

std::shared_ptr<File> Directory::GetFile(const std::string& name) const {
    if (name.empty()) return nullptr;
    for (const fs::path& part : fs::path(name)) {
        // Refused component by component, so "a/../b" is rejected even though it would normalise
        // to a path inside.
        if (part == "..") return nullptr;
    }
    const std::string folder = GetPath();
    const std::string full = FileDB::MakeAbsolute(name, folder);
    // An absolute name such as "/etc/x" fails IsWithin; a name such as "." normalises to the
    // folder itself and is refused.
    if (full == folder || !PathText::IsWithin(full, folder)) return nullptr;
    return std::make_shared<File>(name, *this);
}

std::shared_ptr<File> Directory::GetFileFor(const DirEntry& other, bool flatten,
                                            const char* extension, const char* suffix) const {
    std::string name;
    if (extension == nullptr && suffix == nullptr) {
        name = other.GetName();
    } else {
        name = other.GetBaseName();
        if (suffix != nullptr) name += suffix;
        if (extension == nullptr) {
            name += other.GetExtension();
        } else if (*extension != '\0') {
            // Example: other "/in/sub/pic.png" with parent "/in", suffix "_s" and extension "jpg"
            // gives "pic_s.jpg"; an empty extension gives the bare "pic_s".
            name += *extension == '.' ? std::string(extension) : "." + std::string(extension);
        }
    }
    if (!flatten) {
        const std::string relative = other.GetRelativePath();
        // Here the name becomes "sub/pic_s.jpg"; a relative path with ".." makes GetFile answer
        // empty.
        if (!relative.empty()) name = PathText::Join(relative, name);
    }
    return GetFile(name);
}

// ---- Process-wide folders ----

std::string GetSystemTempPath() {
    const char* dir = std::getenv("TMPDIR");
    // Only an absolute $TMPDIR is used; the error_code keeps a path that cannot be examined from
    // throwing and falls back to "/tmp".
    if (dir != nullptr && *dir == '/') {
        std::error_code ec;
        if (fs::is_directory(dir, ec)) return FileDB::MakeAbsolute(dir);
    }
    return "/tmp";
}

std::shared_ptr<Directory> GetTempDirectory(std::string* why) {
    TempFolderHolder& holder = TempFolder();
    // Declared before the guard, so it is destroyed after the mutex unlocks: dropping the old
    // folder may remove its tree through the registry.
    std::shared_ptr<Directory> replaced;  // let go after the lock
    std::lock_guard<std::mutex> guard(holder.mutex);
    // A forked child makes a folder of its own and leaves its parent's alone; a folder
    // removed behind the program's back (a temporary-files cleaner) is made again.
    if (holder.folder && holder.madeBy == ::getpid()) {
        struct stat info {};
        if (::stat(holder.folder->GetPath().c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            return holder.folder;
    }
    Directory system(GetSystemTempPath());
    std::shared_ptr<Directory> made = system.CreateTempDirectory();
    if (!made) {
        // errno is read before anything else can change it.
        const int error = errno;
        if (why != nullptr)
            *why = "Cannot create the temporary folder in " + system.GetPath() + ": " +
                   std::strerror(error);
        return nullptr;
    }
    // Who made it, so that a later start can tell a folder this process left behind (after
    // kill -9) from the folder of a copy that still runs. Without the record the folder works
    // all the same and is never taken for a leftover, so a record that cannot be written
    // costs at most a folder left behind by a crash.
    static_cast<void>(WriteOwnerRecord(made->GetPath()));
    // The old folder is kept in replaced rather than dropped here, since the registry may remove
    // it once its last handle goes.
    replaced = std::move(holder.folder);
    holder.folder = made;
    holder.madeBy = ::getpid();
    return made;
}

std::shared_ptr<Directory> CreateTempDirectory(std::string* why) {
    const std::shared_ptr<Directory> folder = GetTempDirectory(why);
    if (!folder) return nullptr;
    std::shared_ptr<Directory> made = folder->CreateTempDirectory();
    if (!made && why != nullptr) {
        // The message names the per-process folder the job folder was to go into.
        const int error = errno;
        *why = "Cannot create a temporary folder in " + folder->GetPath() + ": " +
               std::strerror(error);
    }
    return made;
}

}  // namespace FileManager
}  // namespace Orvane
