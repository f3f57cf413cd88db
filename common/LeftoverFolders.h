// Temporary folders that outlive the process that made them (ended by kill -9, a crash, a
// power cut): each such folder records its owner process, and a start of the program removes
// the folders of this user's processes that have ended, never those of a process that runs.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace Orvane {
namespace FileManager {

// The owner record's file name inside a folder: "OrvaneFM_owner".
extern const char kOwnerRecordName[];

// Writes the calling process's owner record into `folder`, a folder it has just made: its
// process id, its start time (clock ticks after boot), the boot's id and the process-id
// namespace, so that a later process with the same id is not taken for it. False when the
// record cannot be written (the folder is then never taken for a leftover).
[[nodiscard]] bool WriteOwnerRecord(const std::string& folder);

enum class OwnerState {
    kAlive,   // the owner runs (or may: nothing says otherwise)
    kEnded,   // the owner has ended: the folder is a leftover
    kUnknown  // nothing tells who owns it (no record, or one of another namespace)
};

// The state of the process that owns `folder`: by its owner record; without one, by
// `namedPid` (the process id the folder's name holds, 0 for none), which counts as ended only
// when no process of this user has that id.
OwnerState FolderOwnerState(const std::string& folder, pid_t namedPid = 0);

// Which entries of a temporary folder can be leftovers.
struct LeftoverKind {
    std::string prefix;  // "OrvaneFM_"
    std::string suffix;  // "_dir"; empty for none
    // The name goes on after the prefix with the owner's process id, then "-" or its end
    // (the toolkit's debug reports: "PDF Kompax_dbgrpt-<pid>-<time>").
    bool pidAfterPrefix = false;
};

// Removes from `parent` each folder (not a link to one) of kind `kinds` that belongs to `user`
// and whose owner has ended, with all it holds. Answers the paths removed; a folder that
// cannot be removed is left where it is.
std::vector<std::string> RemoveLeftoverFolders(const std::string& parent,
                                               const std::vector<LeftoverKind>& kinds, uid_t user);

}  // namespace FileManager
}  // namespace Orvane
