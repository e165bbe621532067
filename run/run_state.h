#pragma once

namespace kestrune {

// The BBS type that the configuration names, and whether the output at hand
// may be written: one flag for both outputs, never set back to true between
// the decision on AREAS.BBS and the decision on CONFIG.DOG.
extern bool IsFido;
extern bool IsQuick;
extern bool MayWrite;

}  // namespace kestrune
