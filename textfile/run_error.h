#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace kestrune {

// The first failed operation ends the run: it is thrown as a RunError and
// caught once, at the top of the program, which reports it as
// "Runtime error NNN at LOCATION." and exits with the number.
struct RunError {
    std::uint16_t number;
    std::string location;
};

// An orderly end that is not a failure (the operator's break): the top of the
// program exits with this status and prints no report.
struct ProgramExit {
    int status;
};

// Error numbers that batch files test, so each keeps its number.
inline constexpr std::uint16_t ErrorNotOpenForInput = 104;
inline constexpr std::uint16_t ErrorNotOpenForOutput = 105;
inline constexpr std::uint16_t ErrorDiskFull = 101;
inline constexpr std::uint16_t ErrorHeapOverflow = 203;
inline constexpr std::uint16_t ErrorAccessDenied = 5;

enum class IoDirection { Read, Write };

// Maps an errno value onto the number reported for it.
[[nodiscard]] std::uint16_t ErrorNumberFromErrno(int error, IoDirection direction);

// "Runtime error 002 at OpenRead Daziriv.cfg." without the line end.
[[nodiscard]] std::string RunErrorReport(const RunError& error);

// The same report and a line end, written to `stream` and flushed. Takes no
// memory, so it serves where memory is what ran out.
void PrintRunErrorReport(std::FILE* stream, std::uint16_t number, std::string_view location);

[[noreturn]] void Fail(std::uint16_t number, std::string_view operation, std::string_view file);

}  // namespace kestrune
