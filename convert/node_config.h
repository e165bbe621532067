#pragma once

#include "convert/program_state.h"

namespace kestrune {

// CONFIG.DOG from three scans of the configuration (ZONE, INBOUND FILES
// PATH, ALIAS), with MailPath as its MAIL line. Leaves CfgFile and OutFile
// open.
void WriteNodeConfig(Conversion& run);

// The zone of CONFIG.DOG's NODE line, word 2 of the first ZONE line, empty
// without one. Reads the configuration through a file of its own.
[[nodiscard]] ShortString ConfiguredZone();

}  // namespace kestrune
