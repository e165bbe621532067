#pragma once

#include <string>

#include "run/settings.h"
#include "textfile/unique_fd.h"

namespace kestrune {

// A run that gave up waiting for another run in its directory ends with
// this status, which no other failure gives (sysexits' "try again later").
inline constexpr int DirectoryHeldStatus = 75;

// -C: makes `directory` the current one, as if the program had been started
// there. Returns 0, or, when it cannot be entered, the status to end with
// (3 for a missing directory, as DOS's "path not found"; the errno table
// otherwise) after a message on standard error.
[[nodiscard]] int EnterDirectory(const std::string& directory);

// Runs in one directory take turns: a run holds an exclusive lock on the
// current directory, in `lock`, from before its first output's decision to
// its end. Held by another run, it is waited for up to settings.waitSeconds;
// then "kestrune: another run holds DIR" goes to standard error and
// DirectoryHeldStatus is returned. 0 once held. A directory the runner may
// not read cannot be locked: its runs go on unlocked.
[[nodiscard]] int LockDirectory(const Settings& settings, UniqueFd& lock);

// Whether another run holds the current directory now.
[[nodiscard]] bool DirectoryHeldByAnotherRun();

}  // namespace kestrune
