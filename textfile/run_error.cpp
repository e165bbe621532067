/*
 * Translates system errors into the program's error numbers, and builds the reports and exceptions
 * that carry them. Mapping an errno also stores it for the current thread, so that Fail, which is
 * handed just a number, can put the errno back into the RunError it throws. The report text is
 * assembled from views over a caller's buffer, which lets printing work without allocating.
 */
#include "textfile/run_error.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "textutil/text_routines.h"

namespace kestrune {

namespace {

// The errno ErrorNumberFromErrno mapped last on this thread, for Fail.
thread_local int LastMappedError = 0;

// Has no side effects, so Fail can use it to test an errno without disturbing the stored one. The
// direction matters just for EIO and EPIPE.
std::uint16_t NumberFor(int error, IoDirection direction) {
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
            // An errno without a case keeps its own value as the reported number.
            return static_cast<std::uint16_t>(error);
    }
}

// The errno a number stands for when the one behind it is not known.
int ErrnoFor(std::uint16_t number) {
    // Several errnos share a number, so this picks one of them: ELOOP maps to 3, and 3 comes back
    // as ENOTDIR.
    switch (number) {
        case ErrorFileNotFound:
            return ENOENT;
        case ErrorPathNotFound:
            return ENOTDIR;
        case ErrorTooManyOpenFiles:
            return EMFILE;
        case ErrorAccessDenied:
            return EACCES;
        case ErrorInvalidHandle:
            return EBADF;
        case ErrorOutOfMemory:
        case ErrorHeapOverflow:
            return ENOMEM;
        case ErrorDiskFull:
            return ENOSPC;
        case ErrorWriteProtected:
            return EROFS;
        case ErrorDriveNotReady:
            return ENXIO;
        case ErrorWriteFault:
        case ErrorReadFault:
            return EIO;
        default:
            // Any other errno is reported as its own value.
            return number;
    }
}

}  // namespace

std::uint16_t ErrorNumberFromErrno(int error, IoDirection direction) {
    NoteSystemError(error);
    return NumberFor(error, direction);
}

void NoteSystemError(int error) {
    LastMappedError = error;
}

const char* FailureReason(std::uint16_t number, int error) {
    // A known errno wins over the number, since it is the more exact reason.
    if (error != 0) {
        return std::strerror(error);
    }
    switch (number) {
        case ErrorNotOpenForInput:
            return "file not open for input";
        case ErrorNotOpenForOutput:
            return "file not open for output";
        case ErrorUnexpected:
            return "unexpected internal error";
        default:
            return std::strerror(ErrnoFor(number));
    }
}

std::array<std::string_view, 4> ReportParts(std::array<char, ReportOpeningSize>& opening,
                                            std::uint16_t number, std::string_view location) {
    // The longest opening, with a five-digit number, takes 23 characters and the terminator, so it
    // fits the 32 bytes and `length` is never more than was written. The number 2 is padded to
    // "002".
    const int length = std::snprintf(opening.data(), opening.size(), "Runtime error %03u at ",
                                     static_cast<unsigned>(number));
    // The views point into `opening` and `location`, so both must outlive the parts.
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
    // Taking the value also clears it, so that an old errno cannot be attached to a later failure.
    const int mapped = std::exchange(LastMappedError, 0);
    // The direction is not known here, so both are tried. A stored EIO with number 160 matches as
    // a write and is kept; a stored ENOENT with number 104 matches neither, and the error gets 0.
    const bool behind = mapped != 0 && (NumberFor(mapped, IoDirection::Read) == number ||
                                        NumberFor(mapped, IoDirection::Write) == number);
    RunError error{number, std::move(location), behind ? mapped : 0};
    // `file` is stored as given, without the escaping used in the location. Without a file, both
    // parts stay empty and the location holds the operation alone.
    if (!file.empty()) {
        error.operation = operation;
        error.file = file;
    }
    throw error;
}

}  // namespace kestrune
