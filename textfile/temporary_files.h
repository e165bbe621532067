#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

namespace kestrune {

// Outputs and copied backups are written to a temporary file
// ".BASE.kestrune-XXXXXX" in the directory of the file they become, and
// renamed into place once complete. Until then the temporary file is recorded
// for removal on any end of the run, signals included, and held under an
// advisory lock, so that a later run can tell one left by a killed run from
// one being written. The naming is this program's alone: a file of another
// tool's naming (rsync's ".BASE.XXXXXX") is never taken for one of ours.
//
// Every directory is given as a descriptor (it may be O_PATH), opened once
// when the output's name was resolved and checked: no path is looked up from
// the start again. A recorded temporary file's directory descriptor must stay
// open until the file is removed or forgotten.

// Creates, locks and records a new temporary file for `base` in `directory`.
// Returns 0 or the error number.
[[nodiscard]] std::uint16_t CreateTemporary(int directory, const std::string& base, int& fd,
                                            std::string& name);

// Gives the regular file `original` of `from` a second, temporary name for
// `base` in `directory` and records it. Returns 0 or the error number.
[[nodiscard]] std::uint16_t LinkTemporary(int from, const std::string& original, int directory,
                                          const std::string& base, std::string& name);

// The temporary file took its final name: nothing to remove any more.
void ForgetTemporary(int directory, const std::string& name);
// Removes a temporary file and its record.
void RemoveTemporary(int directory, const std::string& name);

// Removes the temporary files of `base` in `directory` that no running
// instance holds: those left by a run that was killed outright.
void RemoveStaleTemporaries(int directory, const std::string& base);

// Gives the file open as `fd` the permission bits of the file it replaces,
// described by `old`, and its owner and group where the process may set
// them. Set-user-ID and set-group-ID are not carried to a new owner.
// Returns 0 or the error number.
[[nodiscard]] std::uint16_t TakeOverProtection(int fd, const struct stat& old);

}  // namespace kestrune
