#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "run/configuration.h"
#include "textfile/planted_links.h"
#include "textfile/run_error.h"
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
    // The name is found as every open of the run finds it, under the
    // planted-link rule.
    UniqueFd descriptor;
    if (const int error = OpenToRead(settings.configName, descriptor); error != 0) {
        return RefuseFor(settings, error);
    }
    struct stat status {};
    const int statError = fstat(descriptor.Get(), &status) == 0 ? 0 : errno;
    if (statError != 0) {
        return RefuseFor(settings, statError);
    }
    if (S_ISDIR(status.st_mode)) {
        return RefuseFor(settings, EISDIR);
    }
    // The run reads the file from its start again for each output; a device
    // or a pipe would not give the same lines twice.
    if (!S_ISREG(status.st_mode)) {
        return Refuse(settings, "not a regular file", ErrorAccessDenied);
    }
    return 0;
}

}  // namespace kestrune
