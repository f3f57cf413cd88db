// The process-wide registry of the paths handled through the file manager, and
// the state of one handle bound to it. Every path has one shared record (node,
// reference, entry) that all its handles point to; the registry knows which
// paths are temporary, lets one handle at a time claim a path, and performs
// every move and rename, on disk and in the registry together.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include <sys/types.h>

#include "common/FileManager.h"

namespace Orvane {
namespace FileManager {

class FileDB {
public:
    // What the registry knows of one path: its kind, whether it is kept, and
    // which handle (by reference id) has claimed it.
    class Entry {
    public:
        Entry(std::string path, int kind) : path_(std::move(path)), kind_(kind) {}

        const std::string& GetPath() const { return path_; }
        int GetKind() const { return kind_; }
        // Fails when another id owns the entry.
        bool Acquire(int id);
        // Fails when id is not the owner.
        bool Release(int id);
        int GetOwner() const;
        void SetKeep(bool keep);
        bool IsTemporary() const;
        // Temporary, and made so by this process (a forked child never removes
        // its parent's temporary paths).
        bool IsRemovableHere() const;

    private:
        mutable std::mutex mutex_;
        const std::string path_;
        const int kind_;
        int keep_ = 1;
        int owner_ = 0;
        pid_t temporaryPid_ = 0;
    };

    // The shared record of a path: its entry and the handles attached to it.
    class Reference {
    public:
        Reference(std::string path, int kind)
            : path_(path), entry_(std::make_shared<Entry>(std::move(path), kind)) {}

        const std::string& GetPath() const { return path_; }
        int GetKind() const { return entry_->GetKind(); }
        // Throws std::filesystem::filesystem_error when the path cannot be examined.
        bool Exists() const;
        bool IsClaimed() const { return entry_->GetOwner() != 0; }
        int GetOwner() const { return entry_->GetOwner(); }
        bool Acquire(int id) { return entry_->Acquire(id); }
        bool Release(int id) { return entry_->Release(id); }
        void SetKeep(bool keep) { entry_->SetKeep(keep); }
        bool IsTemporary() const { return entry_->IsTemporary(); }
        bool IsRemovableHere() const { return entry_->IsRemovableHere(); }

        void AddHandle(const std::shared_ptr<DirEntry::BaseImpl>& state);
        void RemoveHandle(const DirEntry::BaseImpl* state);
        std::vector<std::shared_ptr<DirEntry::BaseImpl>> LiveHandles() const;
        bool HasLiveHandles() const;

        bool SameEntry(const Reference& other) const { return entry_ == other.entry_; }

    private:
        const std::string path_;
        const std::shared_ptr<Entry> entry_;
        // Listed by address as well: removal never makes a strong reference that
        // could turn out to be the last one while locks are held.
        struct Listed {
            const DirEntry::BaseImpl* address;
            std::weak_ptr<DirEntry::BaseImpl> state;
        };
        mutable std::mutex handlesMutex_;
        std::vector<Listed> handles_;
    };

    struct Node {
        std::shared_ptr<Reference> reference;
        std::map<std::string, std::unique_ptr<Node>> children;
    };

    struct LookupResult {
        bool created = false;  // a node was made by this lookup
        bool claimed = false;  // the claim was asked for and obtained
        std::shared_ptr<Reference> reference;
        Node* node = nullptr;
    };

    // Answers an errno value to inject at a step of an on-disk move ("rename",
    // "write", "fsync", "fsync-dir"), or 0.
    using FaultHook = std::function<int(const char* step)>;

    // Built on first use and never destroyed; temporary paths still present at
    // exit are removed then.
    static FileDB& Instance();

    // The path made absolute against base (the initial working folder when
    // empty) and normalised lexically, without a trailing "/".
    static std::string MakeAbsolute(const std::string& path, const std::string& base = {});
    static const std::string& InitialDirectory();
    static int NextReferenceId();

    // The caller holds GetLock(): exclusively when create is set, else at least shared.
    LookupResult Lookup(const std::string& path, int kind, bool create, bool claim, int id);
    LookupResult LookupLocked(const std::string& path, int kind, bool claim, int id);
    std::shared_mutex& GetLock() { return mutex_; }

    // Binds a fresh handle state to a path and lists it with the path.
    void Attach(const std::shared_ptr<DirEntry::BaseImpl>& state, const std::string& path);
    // A handle state goes: its claim is given back, it leaves the path's list,
    // and a temporary path left without handles is removed from disk.
    void Detach(DirEntry::BaseImpl& state);

    // Moves or renames the handle's path to newPath with the clash policy; on disk
    // as well when onDisk is set. When the file system refused the move, its errno value
    // goes into *diskError (when given); a refusal under the policy leaves it 0.
    [[nodiscard]] bool MoveEntry(const std::shared_ptr<DirEntry::BaseImpl>& state,
                                 const std::string& newPath, ClashPolicy policy, bool onDisk,
                                 int* diskError = nullptr);

    // Removes every temporary path of this process that still exists.
    void Sweep();

    static void SetFaultHookForTesting(FaultHook hook);

private:
    FileDB() = default;

    // Re-points the on-disk handles of the paths below a moved folder. Handle
    // states touched are put into hold, to be let go after the registry lock.
    void MoveChildren(const Reference& oldRef, const Reference& newRef,
                      std::vector<std::shared_ptr<DirEntry::BaseImpl>>& hold);
    void MoveHandles(Node& node, const std::string& oldPrefix, const std::string& newPrefix,
                     std::vector<std::shared_ptr<DirEntry::BaseImpl>>& hold);
    void Repoint(const std::shared_ptr<DirEntry::BaseImpl>& state, Reference& from,
                 const std::string& newPath, int kind);
    // Registry lock held: removes the temporary path, and the temporary folders above it,
    // that no handle uses any more, on itself or below it.
    void RemoveIfUnused(const Reference& ref);
    static bool HandlesBelow(const Node& node);

    std::shared_mutex mutex_;
    std::map<std::string, std::unique_ptr<Node>> roots_;
};

// The state of one handle: never shared between handles.
class DirEntry::BaseImpl {
public:
    explicit BaseImpl(int kind) : id(FileDB::NextReferenceId()), kind(kind) {}
    BaseImpl(const BaseImpl&) = delete;
    BaseImpl& operator=(const BaseImpl&) = delete;
    ~BaseImpl() { FileDB::Instance().Detach(*this); }

    std::shared_ptr<FileDB::Reference> GetReference() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return reference_;
    }
    void SetReference(std::shared_ptr<FileDB::Reference> reference) {
        std::lock_guard<std::mutex> guard(mutex_);
        reference_ = std::move(reference);
    }
    std::shared_ptr<Directory> GetParent() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return parent_;
    }
    std::string GetFirstParentPath() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return firstParentPath_;
    }
    std::string GetRelativeName() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return relativeName_;
    }
    // Answers the parent replaced, to be let go by the caller outside any lock.
    std::shared_ptr<Directory> SetParent(std::shared_ptr<Directory> parent) {
        std::lock_guard<std::mutex> guard(mutex_);
        std::swap(parent_, parent);
        return parent;
    }
    void SetBinding(std::shared_ptr<Directory> parent, std::string firstParentPath,
                    std::string relativeName) {
        std::lock_guard<std::mutex> guard(mutex_);
        parent_ = std::move(parent);
        firstParentPath_ = std::move(firstParentPath);
        relativeName_ = std::move(relativeName);
    }

    const int id;
    const int kind;
    std::atomic<bool> onDisk{false};

private:
    // Guards the fields below; never held while another lock is taken.
    mutable std::mutex mutex_;
    std::shared_ptr<FileDB::Reference> reference_;
    std::shared_ptr<Directory> parent_;
    // The folder the path was first given relative to, kept as a path: a handle
    // would keep a temporary folder alive long after its contents moved out.
    std::string firstParentPath_;
    std::string relativeName_;
};

// Path helpers shared by the registry and the handles.
namespace PathText {
// The folders between parent and path: ".." for each component of parent not
// shared, then the remaining components of path but its last.
std::string RelativeFolder(const std::string& path, const std::string& parent);
// path equals prefix or lies below it.
bool IsWithin(const std::string& path, const std::string& prefix);
std::string Join(const std::string& folder, const std::string& name);
}  // namespace PathText

// The temporary-name generator: six hexadecimal digits from a Mersenne Twister
// seeded from the system's random source (again in a forked child).
std::string DrawTempName();

}  // namespace FileManager
}  // namespace Orvane
