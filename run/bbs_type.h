#pragma once

#include <cstdint>

#include "convert/program_state.h"

namespace kestrune {

enum class BbsType : std::uint8_t { None, Fido, Quick };

// Reads the configuration from its first line, even of an empty file, until
// a line whose text from column 20 on is exactly "Fido" or "QuickBBS", or its
// end; that line decides. CfgFile stays open after the line, Line holds it.
[[nodiscard]] BbsType ReadBbsType(Conversion& run);

}  // namespace kestrune
