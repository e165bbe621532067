#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "console/diagnostics.h"
#include "run/directory.h"
#include "textfile/planted_links.h"
#include "textfile/run_error.h"
#include "textutil/text_routines.h"

namespace kestrune {

namespace {

constexpr int PathNotFound = 3;

// How often a run that waits for the directory tries its lock again.
constexpr std::chrono::milliseconds LockRetry{20};

[[nodiscard]] UniqueFd OpenForLock() {
    return UniqueFd(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// The directory as the operator knows it: as -C named it, else its path.
[[nodiscard]] std::string Shown(const Settings& settings) {
    return settings.directory ? *settings.directory : CurrentDirectoryShown();
}

// The directory resolved a component at a time under the planted-link rule,
// then entered by its descriptor, so that what was checked is what is
// entered. Returns 0 or the errno.
int Enter(const std::string& directory) {
    ReadPlace place;
    if (const int error = ResolveForReading(directory, false, Reach::Search, place); error != 0) {
        return error;
    }
    const UniqueFd entered = OpenDirectoryAt(place.directory.Get(), place.entry.c_str());
    if (!entered.Valid()) {
        return errno;
    }
    return fchdir(entered.Get()) == 0 ? 0 : errno;
}

}  // namespace

int LockDirectory(const Settings& settings, UniqueFd& lock) {
    lock = OpenForLock();
    if (!lock.Valid()) {
        return 0;
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(settings.waitSeconds);
    while (flock(lock.Get(), LOCK_EX | LOCK_NB) != 0) {
        // A file system without locks leaves nothing to take turns by.
        if (errno != EWOULDBLOCK && errno != EINTR) {
            lock.Reset();
            return 0;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            std::fprintf(stderr, "kestrune: another run holds %s\n",
                         EscapeControls(Shown(settings)).c_str());
            return DirectoryHeldStatus;
        }
        std::this_thread::sleep_for(LockRetry);
    }
    return 0;
}

bool DirectoryHeldByAnotherRun() {
    const UniqueFd probe = OpenForLock();
    return probe.Valid() && flock(probe.Get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

int EnterDirectory(const std::string& directory) {
    const int error = Enter(directory);
    if (error == 0) {
        return 0;
    }
    std::fprintf(stderr, "kestrune: cannot change to directory '%s': %s\n",
                 EscapeControls(directory).c_str(), std::strerror(error));
    return error == ENOENT ? PathNotFound : ErrorNumberFromErrno(error, IoDirection::Read);
}

}  // namespace kestrune
