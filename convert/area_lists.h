#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "convert/conversion.h"
#include "textutil/short_string.h"

namespace kestrune {

// The widths an entry's first two columns are filled to with blanks: the
// message path or the board number, then the echo name.
inline constexpr std::uint8_t PathWidth = 25;
inline constexpr std::uint8_t BoardWidth = 4;
inline constexpr std::uint8_t EchoNameWidth = 20;

// An entry's first two columns: the message path or the board number filled
// to its width, a blank, the echo name filled to its width, all of it cut
// to a short string's room.
[[nodiscard]] ShortString EntryStart(std::string_view first, std::uint8_t firstWidth,
                                     std::string_view echoName);

// What writing an area list found, for the report and for CONFIG.DOG.
struct AreaListFindings {
    std::size_t areaCount = 0;
    // The mail path the message-path form stored; empty when it stored none.
    ShortString mailPath;
    // The message-path form met a SYSTEM NAME line and wrote the header.
    bool hasHeader = false;
};

// The two forms of AREAS.BBS: each entry starts with the area's message
// path, or with its message board's number.
enum class AreaListForm : std::uint8_t { MessagePath, BoardNumber };

// AREAS.BBS in the message-path form, from cfgFile (just opened) to outFile
// (just created), in two passes over the configuration: the header from the
// first SYSTEM NAME line, then the mail path, the area entries and the
// closing comments from a rescan of the whole file.
[[nodiscard]] AreaListFindings WritePathAreaList(Conversion& conversion);

// AREAS.BBS in the board-number form, in one pass.
[[nodiscard]] AreaListFindings WriteBoardAreaList(Conversion& conversion);

// AREAS.BBS in `form`.
[[nodiscard]] AreaListFindings WriteAreaList(Conversion& conversion, AreaListForm form);

// The mail path that WritePathAreaList would store for the run's
// configuration, empty when it would store none. Reads cfgFile on its
// descriptor (opened by the configuration's name when it is not open yet)
// and writes nothing, so the run's output and any AREAS.BBS stay
// as they are; cfgFile is then read from its start again.
[[nodiscard]] ShortString StoredMailPath(Conversion& conversion);

}  // namespace kestrune
