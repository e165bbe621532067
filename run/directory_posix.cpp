#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "run/directory.h"
#include "textfile/run_error.h"
#include "textutil/text_routines.h"

namespace kestrune {

namespace {

constexpr int PathNotFound = 3;

}  // namespace

int EnterDirectory(const std::string& directory) {
    if (chdir(directory.c_str()) == 0) {
        return 0;
    }
    const int error = errno;
    std::fprintf(stderr, "kestrune: cannot change to directory '%s': %s\n",
                 EscapeControls(directory).c_str(), std::strerror(error));
    return error == ENOENT ? PathNotFound : ErrorNumberFromErrno(error, IoDirection::Read);
}

}  // namespace kestrune
