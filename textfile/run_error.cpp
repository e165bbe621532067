#include "textfile/run_error.h"

#include <cerrno>
#include <cstdio>
#include <utility>

namespace kestrune {

std::uint16_t ErrorNumberFromErrno(int error, IoDirection direction) {
    switch (error) {
        case ENOENT:
            return 2;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return 3;
        case EMFILE:
        case ENFILE:
            return 4;
        case EACCES:
        case EPERM:
        case EISDIR:
        case ETXTBSY:
            return ErrorAccessDenied;
        case EBADF:
            return 6;
        case ENOMEM:
            return 8;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return ErrorDiskFull;
        case EROFS:
            return 150;
        case ENXIO:
        case ENODEV:
            return 152;
        case EIO:
            return direction == IoDirection::Read ? 161 : 160;
        case EPIPE:
            // Nobody reads what is written: as good as a full disk.
            return direction == IoDirection::Write ? ErrorDiskFull : EPIPE;
        default:
            return static_cast<std::uint16_t>(error);
    }
}

std::string RunErrorReport(const RunError& error) {
    char number[8];
    std::snprintf(number, sizeof number, "%03u", static_cast<unsigned>(error.number));
    return "Runtime error " + std::string(number) + " at " + error.location + ".";
}

void Fail(std::uint16_t number, std::string_view operation, std::string_view file) {
    std::string location(operation);
    if (!file.empty()) {
        location += ' ';
        location += file;
    }
    throw RunError{number, std::move(location)};
}

}  // namespace kestrune
