#pragma once

#include <cstdint>

#include "convert/program_state.h"
#include "textutil/short_string.h"

namespace kestrune {

// The widths an entry's first two columns are filled to with blanks: the
// message path or the board number, then the echo name.
inline constexpr std::uint8_t PathWidth = 25;
inline constexpr std::uint8_t BoardWidth = 4;
inline constexpr std::uint8_t EchoNameWidth = 20;

// AREAS.BBS in the message-path form, in two passes over the configuration:
// the header from the first SYSTEM NAME line (opens CfgFile and creates
// OutFile), then the mail path, the area entries and the closing comments
// from a rescan of the whole file, which also stores MailPath and counts the
// entries in AreaCount. Both leave the files open.
void WriteAreaListHeader(Conversion& run);
void WritePathAreaList(Conversion& run);

// AREAS.BBS in the board-number form, in one pass, its entries counted in
// AreaCount; leaves the files open.
void WriteBoardAreaList(Conversion& run);

// The mail path that WritePathAreaList would store for the configuration as
// it stands, empty when it would store none. Reads the configuration through
// files of its own and writes nothing, so the run's state and any AREAS.BBS
// stay as they are.
[[nodiscard]] ShortString StoredMailPath();

}  // namespace kestrune
