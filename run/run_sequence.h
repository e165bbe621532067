#pragma once

namespace kestrune {

// The whole run, once from top to bottom; returns the exit status of an
// orderly end. A failed operation throws RunError and the break throws
// ProgramExit; the caller reports and ends.
[[nodiscard]] int RunSequence();

}  // namespace kestrune
