#pragma once

#include "run/settings.h"

namespace kestrune {

// -c: the configuration named on the command line, checked before anything
// is drawn, read or written, so that a script learns of a wrong name on
// standard error, not on a screen. Returns 0 for a regular file that can be
// opened for reading. Otherwise it writes "kestrune: cannot read
// configuration 'FILE': REASON" on standard error and returns the status to
// end with: 10 when there is no such file, as for a missing DAZIRIV.CFG; the
// errno table's number otherwise (5 for a name that is not a regular file).
[[nodiscard]] int CheckNamedConfiguration(const Settings& settings);

}  // namespace kestrune
