#pragma once

#include <cstdint>
#include <functional>

namespace kestrune {

struct Console;

// Runs the program's body and ends it as every run ends: the console's
// terminal put back whichever way the body left, a failure reported on
// standard output as "Runtime error NNN at LOCATION.", and the exit status
// returned: the body's own, the break's, or the failure's number; a write of
// the screen that fails once the break has come (its mark, the last print)
// ends the run as the break, with no report. A break
// that ended the run outside any console operation (an output refused its
// final name while the request stood) is first marked on the console as a
// console write marks it. An exception of any other kind is a failure too:
// 203 when memory ran out, 217 otherwise, at the exception's own text, with
// the temporary outputs removed. However the body ends, the outputs it made
// final are made durable first (SyncFinalDirectories).
//
// Reports go to standard error instead where standard output holds what the
// body was asked for (--print), and always where writing the screen failed.
// Last come the console's diagnostics (diagnostics.h): those the body left,
// then the failure's, or the break's.
enum class Reports : std::uint8_t { OnScreen, OnStandardError };

[[nodiscard]] int RunToEnd(Console& console, const std::function<int()>& body,
                           Reports reports = Reports::OnScreen);

}  // namespace kestrune
