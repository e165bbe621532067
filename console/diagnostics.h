#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "textfile/run_error.h"

namespace kestrune {

struct Console;

// What went wrong, told as GNU tools tell it, one line each on standard
// error: "kestrune: " and the line. A run writes them whenever standard
// error is not the terminal that shows the screen (a log, a pipe, or a
// terminal while the screen goes to a file), so that a run nobody watches
// says why it failed; in front of the screen, the screen says it all and
// nothing is added. Names and directories in them are escaped for display.
inline constexpr std::string_view DiagnosticPrefix = "kestrune: ";

// The run ended by the operator's break.
inline constexpr std::string_view BreakDiagnostic = "interrupted (Ctrl-C)";

// A run-time error: "AREAS.BBS: cannot create in /srv/bbs: Permission denied
// (run-time error 005)". A file's name is the one it has on disk, or the one
// it is created under, in the directory it stands in; a console stream's
// failure names the stream.
[[nodiscard]] std::string DescribeRunError(const RunError& error);

// An error number as the messages and reports give it, three digits at
// least: "005".
[[nodiscard]] std::string ErrorCode(std::uint16_t number);

// The current directory as a message names it, "." when it cannot be told.
[[nodiscard]] std::string CurrentDirectoryShown();

// Whether the run writes diagnostics: worth the work of telling why.
[[nodiscard]] bool Diagnoses(const Console& console);

// Leaves `line` (without the prefix and the line end) for the end of the
// run, after the screen's last print and any report; nothing without
// diagnostics.
void Diagnose(Console& console, std::string line);

// At the end: the lines left, then `last` unless it is empty, each written
// and flushed at once. A diagnostic that cannot be written is lost; the
// status is the run's.
void WriteDiagnostics(Console& console, std::string_view last = {});

}  // namespace kestrune
