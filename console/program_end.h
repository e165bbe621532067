#pragma once

#include <functional>

namespace kestrune {

// Runs the program's body and ends it as every run ends: the terminal put
// back whichever way the body left, a failure reported on standard output
// as "Runtime error NNN at LOCATION.", and the exit status returned: the
// body's own, the break's, or the failure's number. An exception of any
// other kind is a failure too: 203 when memory ran out, 217 otherwise, at
// the exception's own text, with the temporary outputs removed.
[[nodiscard]] int RunToEnd(const std::function<int()>& body);

}  // namespace kestrune
