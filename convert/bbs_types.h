#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "convert/area_lists.h"
#include "convert/conversion.h"
#include "convert/data_files.h"

namespace kestrune {

// A kind of board the configuration can name, and what a run does for it.
struct BbsType {
    // The text of the configuration's type line from column 20 on, exactly.
    std::string_view configText;
    // The step the title window shows once the type is found.
    std::string_view shownName;
    // The name reports give it.
    std::string_view reportedName;
    // The form its AREAS.BBS takes.
    AreaListForm areaListForm;
    // The outputs a run writes for it, by name; the run takes them in the
    // order of the table of outputs.
    std::span<const std::string_view> outputs;
};

inline constexpr std::array<std::string_view, 2> FidoOutputs = {ExistingAreaListName,
                                                                NodeConfigName};
inline constexpr std::array<std::string_view, 1> QuickBbsOutputs = {ExistingAreaListName};

inline constexpr std::array<BbsType, 2> BbsTypes = {{
    {"Fido", "FIDO", "Fido", AreaListForm::MessagePath, FidoOutputs},
    {"QuickBBS", "QUICK", "QuickBBS", AreaListForm::BoardNumber, QuickBbsOutputs},
}};

// The type reports call `reportedName`, or null.
[[nodiscard]] const BbsType* TypeNamed(std::string_view reportedName);

// Reads the configuration from its first line, even of an empty file, until
// a line whose text from column 20 on is exactly one of the types' texts,
// or its end; that line decides. The type found, or null when the
// configuration names none. cfgFile stays open after the line, line holds it.
[[nodiscard]] const BbsType* ReadBbsType(Conversion& conversion);

// Why a configuration that names no type names none, as far as it can be
// told: the first line that would name a type but for its letter case, a
// trailing blank or its column; or a file of LF line ends only, which reads
// as one line.
struct TypeLineMiss {
    // 1-based; 0 when the reason is the whole file's.
    std::size_t line = 0;
    std::string reason;
};

// Reads the configuration `configName` as a run does. None when no line
// comes close; a failed read throws RunError as in a run.
[[nodiscard]] std::optional<TypeLineMiss> FindTypeLineMiss(std::string_view configName);

}  // namespace kestrune
