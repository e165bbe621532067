#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

namespace kestrune {

// Every early end of the program is thrown as a ProgramEnd and caught once,
// at the top, which exits with its status.
struct ProgramEnd {
    int status;
};

// The first failed operation ends the run: the top of the program reports it
// as "Runtime error NNN at LOCATION." and exits with the number.
struct RunError : ProgramEnd {
    RunError(std::uint16_t number, std::string where, int systemError = 0)
        : ProgramEnd{number}, location(std::move(where)), error(systemError) {}
    // "OpenWrite Areas.BBs": the operation and the file as the program spells
    // it; a console stream's name alone; an exception's text.
    std::string location;
    // The errno behind the number, 0 when none is known (a check of the
    // program's own failed).
    int error = 0;
    // A file operation's parts of the location: the operation, and the file
    // as the program spells it (a path, for a name given with one); empty
    // for a location of another kind.
    std::string operation;
    std::string file;
};

// An orderly end that is not a failure (the operator's break): the top of the
// program exits with this status and prints no report.
struct ProgramExit : ProgramEnd {
    explicit ProgramExit(int exitStatus) : ProgramEnd{exitStatus} {}
};

// The error numbers, kept as DOS programs of the time reported them, since
// batch files test them.
inline constexpr std::uint16_t ErrorFileNotFound = 2;
inline constexpr std::uint16_t ErrorPathNotFound = 3;
inline constexpr std::uint16_t ErrorTooManyOpenFiles = 4;
inline constexpr std::uint16_t ErrorAccessDenied = 5;
inline constexpr std::uint16_t ErrorInvalidHandle = 6;
inline constexpr std::uint16_t ErrorOutOfMemory = 8;
// The program's own: started where there is no configuration.
inline constexpr std::uint16_t ErrorConfigurationMissing = 10;
inline constexpr std::uint16_t ErrorDiskFull = 101;
inline constexpr std::uint16_t ErrorNotOpenForInput = 104;
inline constexpr std::uint16_t ErrorNotOpenForOutput = 105;
inline constexpr std::uint16_t ErrorWriteProtected = 150;
inline constexpr std::uint16_t ErrorDriveNotReady = 152;
inline constexpr std::uint16_t ErrorWriteFault = 160;
inline constexpr std::uint16_t ErrorReadFault = 161;
inline constexpr std::uint16_t ErrorHeapOverflow = 203;
inline constexpr std::uint16_t ErrorUnexpected = 217;
// The operator's break: the exit status of a run it ended, and what an
// output device returns when it refuses to make an output final while a
// break stands.
inline constexpr std::uint16_t BreakStatus = 255;

enum class IoDirection { Read, Write };

// Maps an errno value onto the number reported for it. The value is kept
// as errno is, for the thread's next Fail: the number a device returns then
// still tells its system error (see Fail).
[[nodiscard]] std::uint16_t ErrorNumberFromErrno(int error, IoDirection direction);

// Keeps `error` as the errno behind the number of the thread's next Fail, as
// ErrorNumberFromErrno does: for a device whose failure came to it as a
// RunError that knew its errno.
void NoteSystemError(int error);

// The system's reason for a failure: strerror of its errno; where that is
// not known, of the errno the number stands for (EACCES for 5, ENOSPC for
// 101, ...), or the program's own words for a number no errno gives.
// Takes no memory.
[[nodiscard]] const char* FailureReason(std::uint16_t number, int error);

// The report and its line end in parts: "Runtime error 002 at ", the
// location, ".", "\n". The first is made in `opening`; nothing takes
// memory, for a writer that must write the report its own way.
inline constexpr std::size_t ReportOpeningSize = 32;
[[nodiscard]] std::array<std::string_view, 4> ReportParts(
    std::array<char, ReportOpeningSize>& opening, std::uint16_t number, std::string_view location);

// "Runtime error 002 at OpenRead Daziriv.cfg." without the line end.
[[nodiscard]] std::string RunErrorReport(const RunError& error);

// The same report and a line end, written to `stream` and flushed. Takes no
// memory, so it serves where memory is what ran out.
void PrintRunErrorReport(std::FILE* stream, std::uint16_t number, std::string_view location);

// Throws the RunError of `operation` on `file`. Its errno is the one the
// thread last mapped onto a number, when that errno gives this number: the
// devices return only numbers, and the one that failed mapped its errno last.
[[noreturn]] void Fail(std::uint16_t number, std::string_view operation, std::string_view file);

}  // namespace kestrune
