#pragma once

#include "textutil/short_string.h"

namespace kestrune {

// AREAS.BBS in the message-path form, in two passes over the configuration:
// the header from the first SYSTEM NAME line (opens CfgFile and creates
// OutFile), then the mail path, the area entries and the closing comments
// from a rescan of the whole file, which also stores MailPath. Both leave the
// files open.
void WriteAreaListHeader();
void WritePathAreaList();

// AREAS.BBS in the board-number form, in one pass; leaves the files open.
void WriteBoardAreaList();

// The mail path that WritePathAreaList would store for the configuration as
// it stands, empty when it would store none. Reads the configuration through
// a file of its own and writes nothing, so CfgFile, OutFile, Line and any
// AREAS.BBS stay as they are.
[[nodiscard]] ShortString StoredMailPath();

}  // namespace kestrune
