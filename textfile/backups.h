#pragma once

#include <cstdint>
#include <string>

namespace kestrune {

struct DiskCalls;

// How a file that an output replaces is kept. None keeps nothing; Simple
// keeps it as NAME followed by the suffix; Numbered as NAME.~N~, N one above
// the highest present; Existing numbers the backups of a file that has
// numbered ones already and makes a simple one otherwise.
enum class BackupControl : std::uint8_t { None, Numbered, Existing, Simple };

struct BackupPolicy {
    BackupControl control = BackupControl::None;
    std::string suffix = "~";
};

// The name a backup takes in the directory of the entry it keeps.
struct BackupTarget {
    // Empty when no backup is made.
    std::string name;
    // N of a numbered backup, 0 for a simple one.
    std::uint64_t number = 0;
};

// Directories are descriptors opened when the output's name was checked (see
// temporary_files.h); `entry` is the replaced file's name in `directory`.

// The name the backup of `entry` takes under `policy`, or none. A suffix
// that is empty or holds a slash would not name a file beside the original:
// "~" stands for it. Returns 0 or the error number of a directory that
// cannot be listed for numbered backups, or of a number past the highest
// one a name can hold.
[[nodiscard]] std::uint16_t BackupName(int directory, const std::string& entry,
                                       const BackupPolicy& policy, BackupTarget& backup);

// A backup is made in two steps, so that an output given up between them
// leaves everything as it was, an earlier backup under the same name
// included: first the old bytes get a temporary name beside the backup, then
// that name becomes the backup's.
struct PreparedBackup {
    // The directory of the temporary name (not owned), and the name; empty
    // when nothing is prepared.
    int directory = -1;
    std::string name;
    // A copy holds its descriptor, and with it its lock, until it is named.
    int fd = -1;
    // A second name of the original itself rather than a copy.
    bool linked = false;
};

// Gives the bytes of the regular file `original` of `from` (the entry
// itself, or the file a link there points to) a temporary name beside the
// backup of `entry` in `directory`: a hard link where the file system allows
// one, a complete copy with the original's protection otherwise, synced
// before it can take a name. The link and the sync are those of `calls`.
// Returns 0 or the error number.
[[nodiscard]] std::uint16_t PrepareBackup(int from, const std::string& original, int directory,
                                          const std::string& entry, PreparedBackup& prepared,
                                          const DiskCalls& calls);

// Gives the prepared backup the name `backup`, by the rename of `calls`. A
// simple backup replaces whatever stands there by the rename, never writing
// through it; a numbered one replaces nothing: when another run took its
// number first, it takes the next free one, and `backup` says which. Returns
// 0 or the error number; the preparation is used up either way.
[[nodiscard]] std::uint16_t CommitBackup(PreparedBackup& prepared, int from,
                                         const std::string& original, const std::string& entry,
                                         BackupTarget& backup, const DiskCalls& calls);

// Removes a prepared backup that is not to be made.
void DiscardBackup(PreparedBackup& prepared);

// The rename a backup is named by: renameat2's, or a test's in its place.
using RenameCall = int (*)(int fromDirectory, const char* from, int toDirectory, const char* to,
                           unsigned flags);

// Gives the replaced file standing at `name` in `directory` (its
// ReplacedName, see temporary_files.h) the backup's name, `backup` of
// `entry`: a simple one over whatever stands there, a numbered one over
// nothing, taking the next free number when another took this one. The
// replaced file is never removed: on a failure it stays where it stands.
// Returns 0 or the error number.
[[nodiscard]] std::uint16_t NameReplaced(int directory, const std::string& name,
                                         const std::string& entry, BackupTarget& backup,
                                         RenameCall rename);

// What a run killed between an exchange and the backup's naming left for
// `base` in `directory`: a replaced file becomes a backup of `entry` under
// `policy`, or a numbered one when the policy makes none, so that it is
// never lost; a new file that never took its name is removed.
void RecoverReplaced(int directory, const std::string& base, const std::string& entry,
                     const BackupPolicy& policy);

}  // namespace kestrune
