#pragma once

#include <string_view>

namespace kestrune {

// The files of a run, all in the current directory, spelled as the program
// hands them to the system (names are matched without regard to case). The
// run looks for the area list as AREAS.BBS, the writers create it as
// Areas.BBs, the name an error report shows.
inline constexpr std::string_view ConfigName = "Daziriv.cfg";
inline constexpr std::string_view AreaListName = "Areas.BBs";
inline constexpr std::string_view ExistingAreaListName = "AREAS.BBS";
inline constexpr std::string_view NodeConfigName = "CONFIG.DOG";

}  // namespace kestrune
