#pragma once

namespace kestrune {

// Each asks in a small framed window, with a low buzz, whether the existing
// file may be replaced, and sets MayWrite: a single "N", in either case,
// refuses; every other answer accepts. The window leaves no trace.
void AskOverwriteAreas();
void AskOverwriteConfig();

}  // namespace kestrune
