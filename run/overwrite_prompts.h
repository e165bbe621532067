#pragma once

#include "console/console.h"

namespace kestrune {

struct Console;

// Each asks in a small framed window, with a low buzz, whether the existing
// file may be replaced: a single "N", in either case, refuses (false); every
// other answer accepts. The window leaves no trace.
[[nodiscard]] bool AskOverwriteAreas(Console& console);
[[nodiscard]] bool AskOverwriteConfig(Console& console);

}  // namespace kestrune
