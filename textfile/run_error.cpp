#include "textfile/run_error.h"

#include <cerrno>
#include <cstdio>
#include <utility>

namespace kestrune {

std::uint16_t ErrorNumberFromErrno(int error, IoDirection direction) {
    switch (error) {
        case ENOENT:
            return ErrorFileNotFound;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return ErrorPathNotFound;
        case EMFILE:
        case ENFILE:
            return ErrorTooManyOpenFiles;
        case EACCES:
        case EPERM:
        case EISDIR:
        case ETXTBSY:
            return ErrorAccessDenied;
        case EBADF:
            return ErrorInvalidHandle;
        case ENOMEM:
            return ErrorOutOfMemory;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return ErrorDiskFull;
        case EROFS:
            return ErrorWriteProtected;
        case ENXIO:
        case ENODEV:
            return ErrorDriveNotReady;
        case EIO:
            return direction == IoDirection::Read ? ErrorReadFault : ErrorWriteFault;
        case EPIPE:
            // Nobody reads what is written: as good as a full disk.
            return direction == IoDirection::Write ? ErrorDiskFull : EPIPE;
        default:
            return static_cast<std::uint16_t>(error);
    }
}

namespace {

constexpr char ReportFormat[] = "Runtime error %03u at %.*s.";

}  // namespace

std::string RunErrorReport(const RunError& error) {
    const auto number = static_cast<unsigned>(error.status);
    const int length = static_cast<int>(error.location.size());
    const int size = std::snprintf(nullptr, 0, ReportFormat, number, length, error.location.data());
    std::string report(static_cast<std::size_t>(size), '\0');
    std::snprintf(report.data(), report.size() + 1, ReportFormat, number, length,
                  error.location.data());
    return report;
}

void PrintRunErrorReport(std::FILE* stream, std::uint16_t number, std::string_view location) {
    std::fprintf(stream, ReportFormat, static_cast<unsigned>(number),
                 static_cast<int>(location.size()), location.data());
    std::fputc('\n', stream);
    std::fflush(stream);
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
