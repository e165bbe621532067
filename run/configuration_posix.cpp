#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "run/configuration.h"
#include "textfile/run_error.h"
#include "textutil/file_names.h"
#include "textutil/text_routines.h"

namespace kestrune {

namespace {

int Refuse(const Settings& settings, const char* reason, int status) {
    std::fprintf(stderr, "kestrune: cannot read configuration '%s': %s\n",
                 EscapeControls(settings.configShown).c_str(), reason);
    return status;
}

int RefuseFor(const Settings& settings, int error) {
    return Refuse(settings, std::strerror(error),
                  error == ENOENT ? ErrorConfigurationMissing
                                  : ErrorNumberFromErrno(error, IoDirection::Read));
}

}  // namespace

int CheckNamedConfiguration(const Settings& settings) {
    // The name is found as every open of the run finds it.
    int listingError = 0;
    const std::string name = ResolveName(settings.configName, listingError);
    if (name.empty()) {
        return RefuseFor(settings, listingError != 0 ? listingError : ENOENT);
    }
    // Not blocking, so that a FIFO given by mistake is refused, not waited on.
    const int descriptor = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (descriptor < 0) {
        return RefuseFor(settings, errno);
    }
    struct stat status {};
    const int statError = fstat(descriptor, &status) == 0 ? 0 : errno;
    close(descriptor);
    if (statError != 0) {
        return RefuseFor(settings, statError);
    }
    if (S_ISDIR(status.st_mode)) {
        return RefuseFor(settings, EISDIR);
    }
    // The run reads the file once for each output; a device or a pipe
    // would not give the same lines twice.
    if (!S_ISREG(status.st_mode)) {
        return Refuse(settings, "not a regular file", ErrorAccessDenied);
    }
    return 0;
}

}  // namespace kestrune
