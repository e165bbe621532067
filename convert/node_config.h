#pragma once

#include "convert/program_state.h"

namespace kestrune {

// CONFIG.DOG from three scans of the configuration (ZONE, INBOUND FILES
// PATH, ALIAS), with MailPath as its MAIL line. Leaves CfgFile and OutFile
// open.
void WriteNodeConfig(Conversion& run);

}  // namespace kestrune
