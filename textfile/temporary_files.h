#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

namespace kestrune {

// Outputs and copied backups are written to a temporary file ".BASE.XXXXXX"
// in the directory of the file they become, and renamed into place once
// complete. Until then the temporary file is recorded for removal on any end
// of the run, signals included, and held under an advisory lock, so that a
// later run can tell one left by a killed run from one being written.

[[nodiscard]] std::string DirectoryOf(const std::string& path);
[[nodiscard]] std::string BaseOf(const std::string& path);

// Creates, locks and records a new temporary file for `directory`/`base`.
// Returns 0 or the error number.
[[nodiscard]] std::uint16_t CreateTemporary(const std::string& directory, const std::string& base,
                                            int& fd, std::string& path);

// Gives the regular file `original` a second, temporary name beside
// `directory`/`base` and records it. Returns 0 or the error number.
[[nodiscard]] std::uint16_t LinkTemporary(const std::string& original, const std::string& directory,
                                          const std::string& base, std::string& path);

// The temporary file took its final name: nothing to remove any more.
void ForgetTemporary(const std::string& path);
// Removes a temporary file and its record.
void RemoveTemporary(const std::string& path);

// Removes the temporary files of `directory`/`base` that no running
// instance holds: those left by a run that was killed outright.
void RemoveStaleTemporaries(const std::string& directory, const std::string& base);

// Gives the file open as `fd` the permission bits of the file it replaces,
// described by `old`, and its owner and group where the process may set
// them. Set-user-ID and set-group-ID are not carried to a new owner.
// Returns 0 or the error number.
[[nodiscard]] std::uint16_t TakeOverProtection(int fd, const struct stat& old);

}  // namespace kestrune
