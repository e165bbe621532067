#pragma once

#include <array>
#include <string_view>

#include "convert/area_lists.h"
#include "convert/conversion.h"

namespace kestrune {

// A kind of board the configuration can name, and what a run does for it.
struct BbsType {
    // The text of the configuration's type line from column 20 on, exactly.
    std::string_view configText;
    // The step the title window shows once the type is found.
    std::string_view shownName;
    // The name reports give it.
    std::string_view reportedName;
    // Writes its AREAS.BBS.
    AreaListFindings (*writeAreaList)(Conversion& conversion);
    // It also gets CONFIG.DOG, and the run ends with "Finished!" and a pause.
    bool hasNodeFile;
};

inline constexpr std::array<BbsType, 2> BbsTypes = {{
    {"Fido", "FIDO", "Fido", WritePathAreaList, true},
    {"QuickBBS", "QUICK", "QuickBBS", WriteBoardAreaList, false},
}};

// Reads the configuration from its first line, even of an empty file, until
// a line whose text from column 20 on is exactly one of the types' texts,
// or its end; that line decides. The type found, or null when the
// configuration names none. cfgFile stays open after the line, line holds it;
// for a type with a node file, it has the node file's index attached.
[[nodiscard]] const BbsType* ReadBbsType(Conversion& conversion);

}  // namespace kestrune
