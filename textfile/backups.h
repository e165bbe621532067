#pragma once

#include <cstdint>
#include <string>

namespace kestrune {

// How a file that an output replaces is kept. None keeps nothing; Simple
// keeps it as NAME followed by the suffix; Numbered as NAME.~N~, N one above
// the highest present; Existing numbers the backups of a file that has
// numbered ones already and makes a simple one otherwise.
enum class BackupControl : std::uint8_t { None, Numbered, Existing, Simple };

struct BackupPolicy {
    BackupControl control = BackupControl::None;
    std::string suffix = "~";
};

// The name the backup of `existing` (the file's spelling in its directory)
// takes under `policy`, or an empty name when none is made. A suffix that is
// empty or holds a slash would not name a file beside the original: "~"
// stands for it. Returns 0 or the error number of a directory that cannot be
// listed for numbered backups.
[[nodiscard]] std::uint16_t BackupName(const std::string& existing, const BackupPolicy& policy,
                                       std::string& backup);

// A backup is made in two steps, so that an output given up between them
// leaves everything as it was, an earlier backup under the same name
// included: first the old bytes get a temporary name beside the backup, then
// that name becomes the backup's.
struct PreparedBackup {
    // The temporary name; empty when nothing is prepared.
    std::string path;
    // A copy holds its descriptor, and with it its lock, until it is named.
    int fd = -1;
    // A second name of the original itself rather than a copy.
    bool linked = false;
};

// Gives the bytes of the regular file `original` (`existing` itself, or the
// file a link there points to) a temporary name beside `backup`: a hard
// link where the file system allows one, a complete, synced copy with the
// original's protection otherwise. Returns 0 or the error number.
[[nodiscard]] std::uint16_t PrepareBackup(const std::string& original, const std::string& existing,
                                          const std::string& backup, PreparedBackup& prepared);

// Renames the prepared backup to `backup`: whatever stands there is replaced
// by the rename, never written through. Returns 0 or the error number; the
// preparation is used up either way.
[[nodiscard]] std::uint16_t CommitBackup(PreparedBackup& prepared, const std::string& original,
                                         const std::string& existing, const std::string& backup);

// Removes a prepared backup that is not to be made.
void DiscardBackup(PreparedBackup& prepared);

}  // namespace kestrune
