#pragma once

namespace kestrune {

// The interrupt key asks the run to stop. The terminal's signal handler makes
// the request; the console acts on it at its next write or key read, and no
// output is made final while it stands, so a break never leaves a file
// replaced behind it. The one value a signal handler changes.
void RequestBreak() noexcept;
[[nodiscard]] bool BreakRequested() noexcept;
void ClearBreak() noexcept;

}  // namespace kestrune
