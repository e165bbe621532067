#include "textfile/run_error.h"

#include <cerrno>
#include <cstdio>
#include <utility>

#include "textutil/text_routines.h"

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
        case EOVERFLOW:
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

std::array<std::string_view, 4> ReportParts(std::array<char, ReportOpeningSize>& opening,
                                            std::uint16_t number, std::string_view location) {
    const int length = std::snprintf(opening.data(), opening.size(), "Runtime error %03u at ",
                                     static_cast<unsigned>(number));
    return {std::string_view(opening.data(), length > 0 ? static_cast<std::size_t>(length) : 0),
            location, ".", "\n"};
}

std::string RunErrorReport(const RunError& error) {
    std::array<char, ReportOpeningSize> opening{};
    const auto parts =
        ReportParts(opening, static_cast<std::uint16_t>(error.status), error.location);
    // Without the line end.
    return std::string(parts[0]) + std::string(parts[1]) + std::string(parts[2]);
}

void PrintRunErrorReport(std::FILE* stream, std::uint16_t number, std::string_view location) {
    std::array<char, ReportOpeningSize> opening{};
    for (const std::string_view part : ReportParts(opening, number, location)) {
        std::fwrite(part.data(), 1, part.size(), stream);
    }
    std::fflush(stream);
}

void Fail(std::uint16_t number, std::string_view operation, std::string_view file) {
    std::string location(operation);
    if (!file.empty()) {
        location += ' ';
        // A name may come from the configuration or a directory: its
        // control characters must not reach the terminal the report is on.
        location += EscapeControls(file);
    }
    throw RunError{number, std::move(location)};
}

}  // namespace kestrune
