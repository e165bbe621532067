#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "run/directory.h"
#include "textfile/planted_links.h"
#include "textfile/run_error.h"
#include "textutil/text_routines.h"

namespace kestrune {

namespace {

constexpr int PathNotFound = 3;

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
