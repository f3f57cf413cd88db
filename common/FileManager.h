// Handles of files and folders bound to the process-wide file registry. A handle
// can claim its path (one handle at a time), create, open, rename and move it with
// a name-clash policy, and hands out temporary files and folders, which are
// removed, whole trees, when their last handle goes (and at process exit).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace Orvane {
namespace FileManager {

// Name-clash policies of renames and moves. A target is taken when something is at its
// path on disk or another handle has claimed it; a path that is merely registered is not.
enum ClashPolicy : int {
    kReplace = 0,     // replace an existing target
    kAddNumber = 1,   // use stem + "-N" + extension, N = 1, 2, ...
    kFailOnClash = 2  // fail when the target is taken
};

class Directory;

// The answer of a rename or a move, which never throws. A refusal (the name is taken under
// the policy, a name or a folder the entry may not go to) is false without a reason; a
// failure underneath (the file system, memory) is false with its text as the reason.
class [[nodiscard]] Outcome {
public:
    Outcome(bool done) : done_(done) {}  // NOLINT: operations answer true or false
    static Outcome Failed(const char* why);
    explicit operator bool() const { return done_; }
    // Empty for a success and for a refusal.
    const std::string& Why() const { return why_; }

private:
    bool done_;
    std::string why_;
};

class DirEntry {
public:
    class BaseImpl;

    enum Kind : int { kFileKind = 0, kDirectoryKind = 1 };

    // A copy has its own reference id, no claim, and the on-disk flag false.
    DirEntry(const DirEntry& other);
    DirEntry& operator=(const DirEntry& other);
    virtual ~DirEntry();

    // Rebinds this handle to the other's path and parent (as a copy does).
    void Assign(const DirEntry& other);

    // Removes the path from disk (a file or an empty folder): false when it did
    // not exist; other failures throw std::filesystem::filesystem_error.
    [[nodiscard]] virtual bool Remove();
    // Moves the entry back to the name it was bound with in its first parent.
    virtual Outcome MoveBack(ClashPolicy policy);
    [[nodiscard]] virtual bool Create() = 0;
    // Moves the entry into the folder: under its relative folder path (unless
    // flatten) and its name. False when it already has that folder as parent, or
    // when its relative folder path would climb out of the folder.
    virtual Outcome MoveTo(const Directory& folder, bool flatten, ClashPolicy policy);

    std::string GetPath() const;
    std::string GetName() const;
    std::string GetBaseName() const;   // the name without its last extension
    std::string GetExtension() const;  // the last extension with its ".", or empty
    std::string GetParentPath() const;
    // Folders between the parent and this path ("" directly inside, ".." beside).
    std::string GetRelativePath() const;
    // The folder the path was given relative to (after a move: the destination).
    std::shared_ptr<Directory> GetParent() const;
    // A new handle of the folder that holds this path.
    std::shared_ptr<Directory> GetDirectory() const;
    // Whether the path exists on disk; errors throw std::filesystem::filesystem_error.
    bool Exists() const;

    // False makes the path temporary: removed with everything below it when its
    // last handle goes, or at process exit.
    void SetKeep(bool keep);
    bool IsTemporary() const;
    // The on-disk flag: moves of a handle with the flag set move the path on disk.
    void SetExists(bool exists);
    bool GetExists() const;
    // True claims the path for this handle; false gives the claim back.
    [[nodiscard]] bool Claim(bool claim);
    bool HoldsClaim() const;
    int GetReferenceId() const;
    // Whether both handles are bound to one registry record.
    bool SameEntry(const DirEntry& other) const;

protected:
    DirEntry(const std::string& path, int kind);
    DirEntry(const std::string& name, const Directory& parent, int kind);
    DirEntry(const DirEntry& other, int kind);

    std::shared_ptr<BaseImpl> impl_;

    friend class Directory;
    friend class FileDB;
};

class File : public DirEntry {
public:
    explicit File(const std::string& path);
    explicit File(const char* path);
    File(const std::string& name, const Directory& parent);
    File(const File& other);
    explicit File(const DirEntry& other);
    File& operator=(const File& other) = default;

    // Opens the file with an fopen mode after claiming it (empty when another
    // handle holds the claim or the file cannot be opened); missing parent
    // folders are made. The claim is kept; the stream closes with its last copy.
    [[nodiscard]] std::shared_ptr<std::FILE> Open(const char* mode);
    // Open("w") closed at once: an empty file.
    [[nodiscard]] bool Create() override;

    // Renames within the folder; names that are empty, ".", ".." or hold a "/"
    // are refused.
    virtual Outcome Rename(const std::string& name, ClashPolicy policy);
    virtual Outcome SetBaseName(const std::string& name, ClashPolicy policy);
    // "" renames to the bare base name; a "." is put in front when missing.
    virtual Outcome ChangeExtension(const std::string& extension, ClashPolicy policy);
    virtual Outcome AddSuffix(const std::string& suffix, ClashPolicy policy);
};

class Directory : public DirEntry {
public:
    Directory();  // the initial working folder
    explicit Directory(const std::string& path);
    explicit Directory(const char* path);  // null: the initial working folder
    Directory(const std::string& name, const Directory& parent);
    Directory(const Directory& other);
    explicit Directory(const DirEntry& other);
    Directory& operator=(const Directory& other) = default;

    // Claims the path, then makes it and its missing parents; true at once when
    // it is a folder already. Refusals throw std::filesystem::filesystem_error.
    [[nodiscard]] bool Create() override;

    // A new empty file "OrvaneFM_" + six hex digits, made exclusively with mode
    // 0600 and registered as temporary; empty after 1001 failed attempts.
    [[nodiscard]] std::shared_ptr<File> CreateTempFile() const;
    // A new folder "OrvaneFM_" + six hex digits + "_dir", made with mode 0700
    // (never one that existed) and registered as temporary; empty on failure.
    [[nodiscard]] std::shared_ptr<Directory> CreateTempDirectory() const;
    // A handle of the name inside this folder; empty for a name with a ".."
    // component, for an absolute path outside this folder and for the folder itself.
    [[nodiscard]] std::shared_ptr<File> GetFile(const std::string& name) const;
    // GetFile of a name formed from the other handle: its relative folder path
    // (unless flatten), then its name, or, with an extension or a suffix, its
    // base name + suffix + extension (the other's own when none is given).
    [[nodiscard]] std::shared_ptr<File> GetFileFor(const DirEntry& other, bool flatten,
                                                   const char* extension = nullptr,
                                                   const char* suffix = nullptr) const;
};

// $TMPDIR when it names a folder, else "/tmp".
std::string GetSystemTempPath();
// The per-process temporary folder, made on first use ("OrvaneFM_xxxxxx_dir" in the system
// temporary folder, with this process's owner record in it: LeftoverFolders.h). Empty when it
// cannot be made, with the reason ("Cannot create the temporary folder in <path>: <error>") in
// *why when given.
[[nodiscard]] std::shared_ptr<Directory> GetTempDirectory(std::string* why = nullptr);
// A new temporary folder inside the per-process one (a job folder). Empty when
// that one or the new folder cannot be made, with the reason in *why when given.
[[nodiscard]] std::shared_ptr<Directory> CreateTempDirectory(std::string* why = nullptr);

// Tests only: seeds the generator of temporary names for this process.
void SeedTempNamesForTesting(std::uint32_t seed);

}  // namespace FileManager
}  // namespace Orvane
