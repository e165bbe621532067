#pragma once

namespace kestrune::bench {

// The conversion of a "Fido" run in which both outputs may be written, on
// Daziriv.cfg in the current directory: AREAS.BBS in the message-path form,
// then CONFIG.DOG, each step's files closed after it as the run closes them.
// Without the run's closing pause.
void ConvertFido();

}  // namespace kestrune::bench
