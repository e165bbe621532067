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

// For every output made final from now on. A suffix that is empty or holds a
// slash would not name a file beside the original: "~" stands for it.
void SetBackupPolicy(const BackupPolicy& policy);

// The name the backup of `existing` (the file's spelling in its directory)
// takes under the policy, or an empty name when none is made. Returns 0 or
// the error number of a directory that cannot be listed for numbered backups.
[[nodiscard]] std::uint16_t BackupName(const std::string& existing, std::string& backup);

// Gives `backup`, the backup name of `existing`, the bytes of the regular
// file `original` (`existing` itself, or the file a link there points to): a
// hard link where the file system allows one, a copy with the original's
// protection otherwise. Whatever stands at `backup` is replaced by a rename,
// never written through. Returns 0 or the error number.
[[nodiscard]] std::uint16_t MakeBackup(const std::string& original, const std::string& existing,
                                       const std::string& backup);

}  // namespace kestrune
