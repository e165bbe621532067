#pragma once

#include <functional>

namespace kestrune {

// Runs the program's body and ends it as every run ends: the terminal put
// back whichever way the body left, a failure reported on standard output
// as "Runtime error NNN at LOCATION.", and the exit status returned: the
// body's own, the break's, or the failure's number.
[[nodiscard]] int RunToEnd(const std::function<int()>& body);

}  // namespace kestrune
