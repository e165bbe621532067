#pragma once

#include <sys/stat.h>

#include <signal.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kestrune {

struct DiskCalls;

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

// Creates, locks and records a new temporary file for `base` in `directory`,
// its name drawn from the random bytes of `calls`: never over anything that
// stands at a name drawn, which is left as it is for the next name. Returns
// 0 or the error number.
[[nodiscard]] std::uint16_t CreateTemporary(int directory, const std::string& base, int& fd,
                                            std::string& name, const DiskCalls& calls);

// Gives the regular file `original` of `from` a second, temporary name for
// `base` in `directory`, by the link of `calls` and with its name drawn as
// CreateTemporary's is, and records it. Returns 0 or the error number.
[[nodiscard]] std::uint16_t LinkTemporary(int from, const std::string& original, int directory,
                                          const std::string& base, std::string& name,
                                          const DiskCalls& calls);

// The temporary file took its final name: nothing to remove any more.
void ForgetTemporary(int directory, const std::string& name);
// The recorded temporary file `from` was renamed `to`: the record follows.
// Call it with the signals held, with the rename.
void RenameTemporary(int directory, const std::string& from, const std::string& to);

// Every signal that could end the run waits while it is held (SIGKILL
// excepted): for the steps that must happen together, a temporary file
// created and recorded, a name taken and the record changed.
class SignalsHeld {
  public:
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

  private:
    sigset_t previous_{};
};

// A file an output replaces is exchanged with the new one in one step, the
// old file coming out under a name of its own that says which new file it
// was exchanged with: ".BASE.kestrune-old-N", N the new file's inode. Before
// the exchange that name holds the new file itself (inode N), after it the
// replaced one (any other inode), which then takes its backup's name. A run
// killed in between (SIGKILL) leaves the replaced file there, and a later
// run tells the two apart by the inode.
[[nodiscard]] std::string ReplacedName(const std::string& base, std::uint64_t newInode);

struct ReplacedFile {
    std::string name;
    // The inode of the new file it was, or was exchanged with.
    std::uint64_t newInode;
};

// The entries of that naming for `base` in `directory`.
[[nodiscard]] std::vector<ReplacedFile> FindReplaced(int directory, const std::string& base);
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
