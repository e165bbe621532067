#pragma once

#include "convert/conversion.h"
#include "textutil/short_string.h"

namespace kestrune {

// CONFIG.DOG, from cfgFile (just opened) to outFile (just created), in three
// scans of the configuration (ZONE, INBOUND FILES PATH, ALIAS), with
// `mailPath` as its MAIL line.
void WriteNodeConfig(Conversion& conversion, const ShortString& mailPath);

// An index of the lines those scans look for, for a pass over the whole
// configuration to fill before them.
[[nodiscard]] LineIndex NodeConfigSearches();

}  // namespace kestrune
